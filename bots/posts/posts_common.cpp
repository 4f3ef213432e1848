/*
 * Measures how far graph nodes lie from a start on foot, picks the best of them per compass
 * sector, tests whether a point sits in a passage, and keys and empties the result caches.
 * walk_field returns its nodes in ascending index order; find_walk_step needs that order for its
 * binary search and best_node_per_sector for its tie rule. The one thing changed here for the
 * caller beyond its own list is the GuardPostState given to reset_post_cache. Node ids go through
 * a checked lookup before they index a per-node array.
 */
#include "bots/posts/posts_common.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <queue>
#include <set>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::bots::posts {

namespace {

// A queue key: the distance truncated to u32, saturating, NaN as 0.
std::uint32_t post_walk_key(float distance) {
    // Negated so that NaN, which fails every ordered comparison, leaves here too. The cast below
    // is undefined for NaN and for values outside the u32 range, so both tests must come first.
    if (!(distance > 0.0f)) return 0;
    if (distance >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(distance);
}

struct PostWalkEntry {
    std::uint32_t key;
    std::uint32_t node;
};

// The heap's top is the smallest key, the larger node among equal keys.
struct PostWalkEntryAfter {
    // std::priority_queue keeps on top the entry that comes after no other, so true here means "a
    // leaves later". With (15, node 1) and (15, node 2), node 2 is popped first.
    bool operator()(const PostWalkEntry& a, const PostWalkEntry& b) const {
        return a.key != b.key ? a.key > b.key : a.node < b.node;
    }
};

constexpr float POST_FULL_TURN = 6.2831855f;

// f32 to u64, truncating and saturating: NaN and negatives give 0.
std::uint64_t post_sector_index(float s) {
    if (!(s > 0.0f)) return 0;
    if (s >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(s);
}

constexpr float POST_CHOKE_HALF = 30.0f;
constexpr float POST_CHOKE_HALF_HEIGHT = 70.0f;
constexpr int POST_CHOKE_STEPS = 12;

bool in_choke_box(const math::Vec3& p, const math::Vec3& centre) {
    return std::fabs(p[0] - centre[0]) < POST_CHOKE_HALF && std::fabs(p[1] - centre[1]) < POST_CHOKE_HALF &&
           std::fabs(p[2] - centre[2]) < POST_CHOKE_HALF_HEIGHT;
}

// Whether the segment from a to b meets the square of half width 30 around
// `centre` in plan: the parameter interval narrowed on x, then y.
bool segment_meets_square(const math::Vec3& a, const math::Vec3& b, const math::Vec3& centre) {
    // t0 to t1 is the part of the segment still inside. From x = -100 to 100 around 0, d = 200 and
    // o = -100 give 0.35 to 0.65.
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (int axis = 0; axis < 2; ++axis) {
        const float d = b[axis] - a[axis];
        const float o = a[axis] - centre[axis];
        // A segment that barely moves on this axis would divide by nearly zero. It is either
        // within the band for its whole length or never.
        if (std::fabs(d) < 0.000001f) {
            if (!(std::fabs(o) < POST_CHOKE_HALF)) return false;
            continue;
        }
        float lo = (-POST_CHOKE_HALF - o) / d;
        float hi = (POST_CHOKE_HALF - o) / d;
        if (lo > hi) std::swap(lo, hi);
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
        // The strict test rejects a segment that only touches a corner, matching the strict bounds
        // of in_choke_box.
        if (!(t0 < t1)) return false;
    }
    return true;
}

}  // namespace

const math::Vec3& area_centre(const PostArea& area) {
    return std::visit([](const auto& a) -> const math::Vec3& { return a.centre; }, area);
}

const math::Vec3& area_search_point(const PostArea& area) {
    if (const auto* cylinder = std::get_if<Cylinder>(&area)) return cylinder->start;
    return area_centre(area);
}

PostCacheKey post_cache_key(const PostArea& area, std::uint32_t parameter_tag) {
    // Comparing bits makes 0.0 and -0.0 different keys, while a NaN still equals the same NaN.
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    PostCacheKey key;
    if (const auto* ring = std::get_if<Ring>(&area)) {
        key.words = {bits(1.0f), bits(ring->centre[0]), bits(ring->centre[1]), bits(ring->centre[2]),
                     bits(ring->inner), bits(ring->outer), 0, 0, parameter_tag};
    } else if (const auto* box = std::get_if<Box>(&area)) {
        key.words = {bits(2.0f),        bits(box->mins[0]), bits(box->mins[1]), bits(box->mins[2]), bits(box->maxs[0]),
                     bits(box->maxs[1]), bits(box->maxs[2]), 0,                  parameter_tag};
    } else {
        // Ring and Box are ruled out by now. A fourth kind added to PostArea would land here and
        // make std::get throw.
        const Cylinder& cylinder = std::get<Cylinder>(area);
        key.words = {bits(3.0f),
                     bits(cylinder.centre[0]),
                     bits(cylinder.centre[1]),
                     bits(cylinder.centre[2]),
                     bits(cylinder.radius),
                     bits(cylinder.half_height),
                     0,
                     0,
                     parameter_tag};
    }
    return key;
}

void reset_post_cache(GuardPostState& state, std::uint64_t identity) {
    // An empty optional equals no identity, so the first call on a fresh state stores its identity
    // and clears.
    if (state.graph_identity == identity) return;
    state.graph_identity = identity;
    state.area_cache.clear();
    state.approach_cache.clear();
    state.memory.clear();
}

float distance_3d(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    // Float addition is not associative: regrouping the sum can change the last bit, and with it
    // ties and exact comparisons in the walk search.
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

float horizontal_distance(const math::Vec3& a, const math::Vec3& b) { return math::hypotf(a[0] - b[0], a[1] - b[1]); }

math::Vec3 raised(const math::Vec3& point, float height) { return {point[0], point[1], point[2] + height}; }

bool near_any_point(const std::vector<math::Vec3>& points, const math::Vec3& p, float limit) {
    return std::any_of(points.begin(), points.end(), [&](const math::Vec3& q) { return distance_3d(p, q) < limit; });
}

void sort_best_first(PostList& posts) {
    std::stable_sort(posts.begin(), posts.end(), [](const PostCandidate& a, const PostCandidate& b) {
        // std::stable_sort needs a strict weak order, which a plain > on floats loses once a NaN
        // is among the scores.
        return nav::float_order_key(a.score) > nav::float_order_key(b.score);
    });
}

const math::Vec3& node_position(const nav::NavGraph& graph, std::uint32_t node) { return brov::at(graph.positions, node); }

const WalkStep* find_walk_step(const WalkField& field, std::uint32_t node) {
    const auto found = std::lower_bound(field.begin(), field.end(), node,
                                        [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    // The pointer leads into `field` and lasts only as long as that list lives unchanged.
    return found != field.end() && found->first == node ? &found->second : nullptr;
}

WalkField walk_field(const nav::NavGraph& graph, std::uint32_t start, float limit) {
    // Per node of the graph while searching; the field is read off in node
    // order at the end.
    const std::size_t count = graph.positions.size();
    // Called only for its check: `start` indexes both vectors unchecked below. An empty graph also
    // ends here.
    node_position(graph, start);
    std::vector<WalkStep> steps(count);
    std::vector<bool> reached(count, false);
    steps[start] = WalkStep{0.0f, start};
    reached[start] = true;
    std::size_t reached_count = 1;
    std::priority_queue<PostWalkEntry, std::vector<PostWalkEntry>, PostWalkEntryAfter> queue;
    queue.push({0, start});
    while (!queue.empty()) {
        const PostWalkEntry entry = queue.top();
        queue.pop();
        const float stored = steps[entry.node].distance;
        // Truncation puts a key up to 1 below its distance, hence the slack. Once a node is at
        // 15.5, an old entry with key 20 is skipped (20 > 16.5), but one with key 15 or 16 is
        // expanded with the improved distance.
        if (static_cast<float>(entry.key) > stored + 1.0f) continue;
        const math::Vec3& from = node_position(graph, entry.node);
        const std::vector<nav::NavEdge>& edges = brov::at(graph.edges, entry.node);
        for (const nav::NavEdge& edge : edges) {
            const std::uint32_t v = edge.target;
            // The first edge to a target decides whether it is followed.
            const auto first = std::find_if(edges.begin(), edges.end(),
                                            [v](const nav::NavEdge& e) { return e.target == v; });
            if (first->flag3) continue;
            // Checks v against the node list before it indexes anything.
            const float d = distance_3d(from, node_position(graph, v)) + stored;
            // Negated so that a NaN distance is dropped rather than stored.
            if (!(d <= limit)) continue;
            // An equal distance does not replace the step, so the predecessor found first stays.
            if (reached[v] && !(d < steps[v].distance)) continue;
            if (!reached[v]) ++reached_count;
            reached[v] = true;
            steps[v] = WalkStep{d, entry.node};
            // Entries already queued for v are not removed; the stale test above deals with them
            // when they are popped.
            queue.push({post_walk_key(d), v});
        }
    }
    WalkField field;
    field.reserve(reached_count);
    for (std::uint32_t node = 0; node < count; ++node) {
        if (reached[node]) field.emplace_back(node, steps[node]);
    }
    return field;
}

std::uint32_t post_sector(const math::Vec3& point, const math::Vec3& centre) {
    float a = math::atan2f(point[1] - centre[1], point[0] - centre[0]);
    a = std::fmod(a, POST_FULL_TURN);
    // atan2f gives negative angles below the x axis. For the offset (2, -1), -0.464 becomes 5.820,
    // s is 7.41 and the sector 7.
    if (a < 0.0f) a += POST_FULL_TURN;
    const float s = a / POST_FULL_TURN * 8.0f;
    // A tiny negative angle plus the turn can round to the full turn, making s exactly 8; the mask
    // brings that back to 0.
    return static_cast<std::uint32_t>(post_sector_index(s) & 7U);
}

SectorPick best_node_per_sector(const WalkField& field, const nav::NavGraph& graph, const math::Vec3& centre,
                                float min_distance, const SectorScore& rule) {
    SectorPick best{};
    for (const auto& [node, step] : field) {
        if (step.distance < min_distance) continue;
        const std::uint32_t sector = post_sector(node_position(graph, node), centre);
        const float score = std::fabs((step.distance - rule.first) - rule.second);
        std::optional<SectorBest>& slot = best[sector];
        // Strictly less, and the field runs in ascending node order, so the lower index keeps a
        // tie.
        if (!slot || score < slot->score) slot = SectorBest{node, score};
    }
    return best;
}

bool is_chokepoint(const nav::NavGraph& graph, const math::Vec3& point) {
    const float g = graph.spacing;
    // An edge can cross the box with both nodes outside it, so the search reaches past 30 and 70
    // by a margin that grows with the spacing: 126 and 118 at a spacing of 48.
    const std::vector<std::uint32_t> near = nav::nodes_within_radius(graph, point, 2.0f * g + 30.0f, g + 70.0f);
    std::set<std::pair<std::uint32_t, std::uint32_t>> crossing;
    std::vector<std::uint32_t> outside;
    for (const std::uint32_t l : near) {
        const math::Vec3& lp = node_position(graph, l);
        const bool l_inside = in_choke_box(lp, point);
        for (const nav::NavEdge& edge : brov::at(graph.edges, l)) {
            const math::Vec3& tp = node_position(graph, edge.target);
            const bool t_inside = in_choke_box(tp, point);
            const bool crosses =
                l_inside || t_inside ||
                (std::min(std::fabs(lp[2] - point[2]), std::fabs(tp[2] - point[2])) < POST_CHOKE_HALF_HEIGHT &&
                 segment_meets_square(lp, tp, point));
            if (!crosses) continue;
            // Pairs are directed, from source to target, and are looked up below in the direction
            // of travel.
            crossing.emplace(l, edge.target);
            if (!l_inside) outside.push_back(l);
            if (!t_inside) outside.push_back(edge.target);
        }
    }
    // A node with several crossing edges was pushed several times. Removing repeats makes the size
    // a count of distinct nodes, and the sorting serves the binary search below.
    std::sort(outside.begin(), outside.end());
    outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
    // Also taken when every crossing edge has both ends inside the box.
    if (outside.empty()) return false;

    // The search stops as soon as every outside node is reached: the answer
    // is then known, and in open ground that takes a few steps of twelve.
    std::set<std::uint32_t> visited{outside.front()};
    // A single outside node leaves 0 here, so a dead end is not a chokepoint.
    std::size_t outside_left = outside.size() - 1;
    std::vector<std::uint32_t> frontier{outside.front()};
    // Each pass expands one whole layer, so `step` counts edges walked from the first outside
    // node.
    for (int step = 0; step < POST_CHOKE_STEPS && !frontier.empty() && outside_left > 0; ++step) {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t u : frontier) {
            for (const nav::NavEdge& edge : brov::at(graph.edges, u)) {
                const std::uint32_t v = edge.target;
                if (in_choke_box(node_position(graph, v), point) || crossing.count({u, v}) != 0) continue;
                // A node is accepted once only; otherwise outside_left could be lowered twice for
                // the same node and wrap below zero.
                if (!visited.insert(v).second) continue;
                next.push_back(v);
                if (std::binary_search(outside.begin(), outside.end(), v)) --outside_left;
            }
        }
        frontier = std::move(next);
    }
    return outside_left > 0;
}

}  // namespace brov::bots::posts

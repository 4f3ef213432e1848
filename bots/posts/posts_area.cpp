/*
 * Turns one objective area into a scored, cached list of guard posts. A walk field grown from the
 * node nearest the area supplies both the approach points outside and the nodes inside; the inside
 * nodes are filtered, thinned nearest first, then scored by tracing lines from the raised approach
 * points. The scoring reads those raised points, so they are gathered before it. The shape helpers
 * at the end decide radius and membership for each kind of area.
 */
#include "bots/posts/posts_area.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "math/math.h"

namespace brov::bots::posts {

namespace {

// The height above a post's node that its sight tests aim at, and the lower
// one tried when that is blocked.
constexpr float AREA_POST_HEAD = 40.0f;
constexpr float AREA_POST_LOW = 26.666668f;

AreaPosts area_posts(const nav::NavGraph& graph, LineClear line_clear, const PostArea& area) {
    AreaPosts result;
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, area_search_point(area));
    if (!start) return result;
    const float r = area_radius(area);
    const math::Vec3& centre = area_centre(area);
    const WalkField field = walk_field(graph, *start, 700.0f + r);
    const SectorPick sectors = best_node_per_sector(field, graph, centre, r + 200.0f, SectorScore{r, 400.0f});
    for (const std::optional<SectorBest>& sector : sectors) {
        if (!sector) continue;
        const math::Vec3& p = node_position(graph, sector->node);
        result.approach_points.push_back(p);
        result.approach_eyes.push_back(raised(p, 60.0f));
    }

    std::vector<std::pair<float, std::uint32_t>> nodes;
    const float detour_base = 2.0f * graph.spacing;
    for (const auto& [node, step] : field) {
        const math::Vec3& p = node_position(graph, node);
        if (!in_post_area(area, p)) continue;
        // The allowance grows with the straight distance: at spacing 50, a node 150 from the
        // centre may cost up to 100 + 240 = 340 on foot. The negated test also drops a NaN
        // distance.
        if (!(step.distance <= detour_base + 1.6f * horizontal_distance(p, centre))) continue;
        nodes.emplace_back(step.distance, node);
    }
    // Equal distances fall back to the node number, so the order, and with it the choice of nodes
    // that survive thinning, does not depend on the field's own order.
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        const std::int32_t ka = nav::float_order_key(a.first);
        const std::int32_t kb = nav::float_order_key(b.first);
        return ka != kb ? ka < kb : a.second < b.second;
    });
    // Spacing comes before scoring: a node dropped below still keeps others
    // away from it.
    std::vector<math::Vec3> accepted;
    for (const auto& [distance, node] : nodes) {
        if (accepted.size() >= AREA_POST_LIMIT) break;
        const math::Vec3& p = node_position(graph, node);
        if (near_any_point(accepted, p, 40.0f)) continue;
        // A chokepoint is skipped before it is accepted, so unlike a node dropped later it does
        // not push others away.
        if (is_chokepoint(graph, p)) continue;
        accepted.push_back(p);
    }

    const bool ring = std::holds_alternative<Ring>(area);
    const std::size_t n = result.approach_eyes.size();
    for (const math::Vec3& p : accepted) {
        const math::Vec3 head = raised(p, AREA_POST_HEAD);
        if (ring && !line_clear(head, raised(centre, AREA_POST_HEAD))) continue;
        std::size_t blind = 0;
        for (const math::Vec3& eye : result.approach_eyes) {
            // An eye counts as blind only when both heights are blocked; the low line is traced
            // only after the high one fails.
            if (!line_clear(eye, head) && !line_clear(eye, raised(p, AREA_POST_LOW))) ++blind;
        }
        // With no eyes the divisor becomes 1 and the score 0; 3 blind eyes of 8 give 0.375.
        const float score = static_cast<float>(blind) / static_cast<float>(n == 0 ? 1 : n);
        result.posts.push_back(PostCandidate{p, score, centre, NO_ROUTE, n >= 1 && 2 * blind >= n});
    }
    sort_best_first(result.posts);
    return result;
}

}  // namespace

float area_radius(const PostArea& area) {
    if (const auto* ring = std::get_if<Ring>(&area)) return ring->outer;
    if (const auto* box = std::get_if<Box>(&area)) {
        return 0.5f * math::hypotf(box->maxs[0] - box->mins[0], box->maxs[1] - box->mins[1]);
    }
    return std::get<Cylinder>(area).radius;
}

bool in_post_area(const PostArea& area, const math::Vec3& pos) {
    if (const auto* box = std::get_if<Box>(&area)) {
        return box->mins[0] + 8.0f <= pos[0] && pos[0] <= box->maxs[0] - 8.0f && box->mins[1] + 8.0f <= pos[1] &&
               pos[1] <= box->maxs[1] - 8.0f && pos[2] <= box->maxs[2] && box->mins[2] <= pos[2] + 70.0f;
    }
    const float h = horizontal_distance(pos, area_centre(area));
    if (const auto* ring = std::get_if<Ring>(&area)) {
        return ring->inner <= h && h <= ring->outer && std::fabs(pos[2] - ring->centre[2]) < 160.0f;
    }
    const Cylinder& cylinder = std::get<Cylinder>(area);
    return h < cylinder.radius && std::fabs(pos[2] - cylinder.centre[2]) < cylinder.half_height;
}

std::shared_ptr<const AreaPosts> collect_area_posts(GuardPostState& state, std::uint64_t graph_identity,
                                                    const nav::NavGraph& graph, LineClear line_clear,
                                                    const PostArea& area) {
    // The key describes the area and not the graph, so posts of another graph must be cleared
    // before the lookup.
    reset_post_cache(state, graph_identity);
    const PostCacheKey key = post_cache_key(area, 0);
    return cached_or_built(state.area_cache, key, [&] { return area_posts(graph, line_clear, area); });
}

}  // namespace brov::bots::posts

/*
 * Picks a point for a bot to move to, either a fallback from a list of candidates or a graph node
 * out of a threat's sight. Both searches first try to keep the previous answer, then find the
 * graph node nearest the bot and run walking_distances from it. plan_retreat uses the returned
 * distances to rank its candidates, while flee_search ignores them and decides inside the visit
 * callback, where it can stop the walk early.
 */
#include "bots/retreat.h"

#include <cmath>
#include <limits>
#include <queue>
#include <utility>

#include "world/collision/query.h"

namespace brov::bots {

namespace {

// A distance as a heap cost: truncated, 0 below zero, the largest value
// above the 32-bit range.
std::uint32_t walk_cost(float distance) {
    // Written as a negation so that NaN also gives 0; casting NaN to an integer would be
    // undefined.
    if (!(distance > 0.0f)) return 0;
    // As a float this constant is 4294967040, the last value below 2^32. Anything above it is out
    // of range for the cast on the next line.
    if (distance > 4.294967e9f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(distance);
}

// Whether the first edge of `edges` to `target` is a damaging drop.
bool first_edge_drops(const std::vector<nav::NavEdge>& edges, std::uint32_t target) {
    for (const nav::NavEdge& edge : edges) {
        // The first match decides for the pair: when it is a drop, a later harmless edge to the
        // same target does not help.
        if (edge.target == target) return edge.flag3;
    }
    return false;
}

}  // namespace

// Dijkstra's algorithm with a heap that is never updated in place: a shorter path pushes a second
// entry, and the outdated one is dropped when it surfaces. A start outside the graph leaves the
// whole result at infinity.
std::vector<float> walking_distances(const nav::NavGraph& graph, std::uint32_t start, float limit,
                                     const std::function<bool(std::uint32_t)>& visit) {
    std::vector<float> dist(graph.positions.size(), std::numeric_limits<float>::infinity());
    if (start >= dist.size()) return dist;
    using Entry = std::pair<std::uint32_t, std::uint32_t>;
    // std::greater puts the smallest cost on top. Costs are whole units, so 10.2 and 10.9 tie at
    // 10 and the lower node number goes first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    dist[start] = 0.0f;
    heap.push({0, start});
    while (!heap.empty()) {
        const auto [cost, node] = heap.top();
        heap.pop();
        // Drops an entry left from a longer path: pushed at 50, with the distance since lowered to
        // 20, it fails as 50 > 21. A current entry passes, since truncation keeps its cost at or
        // below its distance.
        if (static_cast<float>(cost) > dist[node] + 1.0f) continue;
        // Stopping here leaves the nodes still in the heap with provisional distances, so the
        // result is only final when the walk was not cut short.
        if (visit && visit(node)) break;
        // The edge table may be shorter than the position table; a node without a row is a dead
        // end.
        if (node >= graph.edges.size()) continue;
        const std::vector<nav::NavEdge>& edges = graph.edges[node];
        for (const nav::NavEdge& edge : edges) {
            const std::uint32_t target = edge.target;
            if (target >= dist.size() || first_edge_drops(edges, target)) continue;
            const math::Vec3 d = math::sub(graph.positions[node], graph.positions[target]);
            const float walked = dist[node] + std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // The limit itself is still walkable. Requiring a strict improvement keeps cycles and
            // zero-length edges from refilling the heap forever.
            if (walked <= limit && walked < dist[target]) {
                dist[target] = walked;
                heap.push({walk_cost(walked), target});
            }
        }
    }
    return dist;
}

namespace {

constexpr float RETREAT_WALK = 2400.0f;
constexpr float FLEE_WALK = 1200.0f;
constexpr float FLEE_CLEARANCE = 200.0f;
constexpr std::uint32_t FLEE_EXPOSED_LIMIT = 299;

float across(const math::Vec3& a, const math::Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

float distance_3d(const math::Vec3& a, const math::Vec3& b) {
    const math::Vec3 d = math::sub(a, b);
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Whether the start node's component reaches the node at `point`; a point
// with no node near it counts as reached.
bool start_reaches(const nav::NavGraph& graph, std::uint32_t start, const math::Vec3& point) {
    const std::optional<std::uint32_t> node = nav::nearest_usable_node(graph, point);
    if (!node) return true;
    const std::vector<std::uint32_t>& component = graph.node_component;
    // Guards each index used below. Without component data for either node, or a reach row for the
    // start's component, the point counts as not reached.
    if (!(*node < component.size() && start < component.size() && component[start] < graph.component_reach.size())) {
        return false;
    }
    return nav::component_bit(graph.component_reach[component[start]], component[*node]);
}

// Whether the threat at `threat` sees neither 60 nor 40 units above `point`.
bool hidden_from(const world::CollisionWorld& world, const math::Vec3& threat, const math::Vec3& point) {
    // A fraction below 1 means the trace stopped before its end. Both heights must be blocked; one
    // clear line is enough to be seen.
    return world::trace_point_world(world, threat, {point[0], point[1], point[2] + 60.0f}).fraction < 1.0f &&
           world::trace_point_world(world, threat, {point[0], point[1], point[2] + 40.0f}).fraction < 1.0f;
}

}  // namespace

std::vector<nav::RetreatPoint> retreat_candidates(std::span<const math::Vec3> candidates, const math::Vec3& origin,
                                                  const nav::NavGraph* graph, std::optional<std::uint32_t> start) {
    return nav::reachable_retreat_points(candidates, origin, graph, start);
}

std::optional<math::Vec3> plan_retreat(std::int32_t health, std::int32_t max_health, const math::Vec3& origin,
                                       std::span<const math::Vec3> candidates,
                                       const std::optional<math::Vec3>& previous, const nav::NavGraph* graph) {
    // 64-bit products keep large health values from overflowing. With a maximum of 100, health 70
    // gives 7000 >= 7000 and no retreat, while 69 gives 6900 and goes on.
    if (std::int64_t{health} * 100 >= std::int64_t{max_health} * 70) return std::nullopt;
    std::optional<std::uint32_t> start;
    if (graph != nullptr) start = nav::nearest_node(*graph, origin);
    if (previous) {
        bool listed = false;
        // Exact comparison: the caller has to hand back the point it was given, unrounded.
        for (const math::Vec3& candidate : candidates) listed = listed || candidate == *previous;
        if (listed && across(*previous, origin) < RETREAT_WALK &&
            (graph == nullptr || !start || start_reaches(*graph, *start, *previous))) {
            return previous;
        }
    }
    const std::vector<nav::RetreatPoint> kept = retreat_candidates(candidates, origin, graph, start);
    if (kept.empty()) return std::nullopt;
    if (graph != nullptr && kept.size() > 1 && start) {
        const std::vector<float> dist = walking_distances(*graph, *start, RETREAT_WALK);
        std::size_t best = 0;
        bool best_reached = false;
        float best_value = 0.0f;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bool reached = false;
            // The straight distance stands in until a finite walk replaces it. The walk adds the
            // leg from the candidate to its nearest node, which the 2400 limit does not cover.
            float value = kept[i].distance;
            if (const std::optional<std::uint32_t> m = nav::nearest_node(*graph, kept[i].point); m && *m < dist.size()) {
                const float walked = distance_3d(kept[i].point, graph->positions[*m]) + dist[*m];
                if (std::isfinite(walked)) {
                    reached = true;
                    value = walked;
                }
            }
            // A reached candidate beats an unreached one whatever the numbers, so 300 walked wins
            // over 100 straight. Within the same group the smaller value wins, and a tie keeps the
            // earlier candidate.
            const bool better = i == 0 || (reached && !best_reached) ||
                                (reached == best_reached && value < best_value);
            if (better) {
                best = i;
                best_reached = reached;
                best_value = value;
            }
        }
        return kept[best].point;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i].distance < kept[best].distance) best = i;
    }
    return kept[best].point;
}

std::optional<math::Vec3> flee_search(const nav::NavGraph& graph, const world::CollisionWorld& world,
                                      const math::Vec3& bot, const math::Vec3& threat,
                                      const std::optional<math::Vec3>& previous) {
    // A kept point is tested only for clearance and cover. It need not be nearer the bot than the
    // threat, and this works even when the graph has no nodes.
    if (previous && distance_3d(*previous, threat) > FLEE_CLEARANCE && hidden_from(world, threat, *previous)) {
        return previous;
    }
    const std::optional<std::uint32_t> start = nav::nearest_node(graph, bot);
    if (!start) return std::nullopt;
    std::optional<math::Vec3> found;
    std::uint32_t exposed = 0;
    // Nodes arrive in order of walking cost, so the first one accepted is the nearest to within a
    // unit. The answer leaves through found.
    walking_distances(graph, *start, FLEE_WALK, [&](std::uint32_t node) {
        const math::Vec3& position = graph.positions[node];
        const float from_threat = distance_3d(position, threat);
        // A node that fails on distance is walked through without counting as exposed. For
        // example, one 210 from the threat but 344 from the bot is passed over.
        if (!(from_threat > FLEE_CLEARANCE && from_threat > distance_3d(position, bot))) return false;
        if (hidden_from(world, threat, position)) {
            found = position;
            return true;
        }
        // The 300th exposed node gives up.
        if (++exposed > FLEE_EXPOSED_LIMIT) return true;
        return false;
    });
    return found;
}

}  // namespace brov::bots

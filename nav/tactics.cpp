/*
 * Answers place-finding questions for bot tactics from the graph or the collision world. Side-step
 * and hunt queries share one path: find the node nearest the point, gather nodes within two edges
 * of it that lie across a direction, sort them by distance, and take the first that passes the
 * clearance tests. The other queries filter retreat points by component reach, collect nodes and
 * edges around points, or run box traces.
 */
#include "nav/tactics.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "nav/follower_core.h"
#include "nav/probe_params.h"
#include "nav/walk.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

constexpr float TACTICS_RING_STEP = 18.0f;
constexpr float TACTICS_NEAREST = 24.0f;
constexpr float TACTICS_FARTHEST = 128.0f;
constexpr float TACTICS_CLEARANCE = 30.0f;
constexpr float TACTICS_HUNT_STEP = 64.0f;
constexpr float TACTICS_RETREAT_REACH = 1200.0f;
constexpr float TACTICS_RETREAT_HEIGHT = 200.0f;

// A zero vector gives an infinite inverse, and one whose squares overflow gives 0; both become (0,
// 0), as does NaN. (3, 4) has inverse 0.2 and gives (0.6, 0.8).
Direction2 tactics_normalised(float x, float y) {
    const float inv = 1.0f / std::sqrt(x * x + y * y);
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f};
    return {x * inv, y * inv};
}

float tactics_flat_distance(const SideStepCandidate& c, const math::Vec3& p) {
    return horizontal_distance({c.x, c.y, c.z}, p);
}

}  // namespace

std::vector<SideStepCandidate> side_step_candidates(const NavGraph& graph, const math::Vec3& p, std::uint32_t start,
                                                    const Direction2& d) {
    std::vector<std::uint32_t> visited{start};
    std::vector<std::uint32_t> frontier{start};
    for (int ring = 0; ring < 2; ++ring) {
        std::vector<std::uint32_t> next;
        for (const std::uint32_t i : frontier) {
            const float zi = at(graph.positions, i)[2];
            for (const NavEdge& edge : at(graph.edges, i)) {
                const std::uint32_t t = edge.target;
                if (std::find(visited.begin(), visited.end(), t) != visited.end()) continue;
                // Height is compared with the node the edge leaves, so two steps of 18 may end 36
                // above the start. A refused edge leaves its target unvisited, and another edge
                // can still reach it.
                if (std::fabs(zi - at(graph.positions, t)[2]) > TACTICS_RING_STEP || edge.flag0 || edge.flag3) continue;
                visited.push_back(t);
                next.push_back(t);
            }
        }
        frontier = std::move(next);
    }
    std::vector<SideStepCandidate> kept;
    for (const std::uint32_t q : visited) {
        const math::Vec3& pos = at(graph.positions, q);
        const float distance = horizontal_distance(pos, p);
        if (!(distance >= TACTICS_NEAREST && distance <= TACTICS_FARTHEST)) continue;
        const float vx = pos[0] - p[0];
        const float vy = pos[1] - p[1];
        // Cross product against dot product: the offset must be over 45 degrees from d and from
        // its reverse. With d = (1, 0), (10, -60) gives 60 > 10 and stays, while (-30, 30) ties
        // and goes. A zero d makes both sides 0, so nothing passes.
        if (!(std::fabs(d[1] * vx - vy * d[0]) > std::fabs(vy * d[1] + vx * d[0]))) continue;
        kept.push_back({distance, pos[0], pos[1], pos[2]});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SideStepCandidate& a, const SideStepCandidate& b) {
        return float_order_key(a.distance) < float_order_key(b.distance);
    });
    return kept;
}

std::optional<math::Vec3> nearest_nodes_sorted(const NavGraph& graph, const math::Vec3& p, const Direction2& d,
                                               const math::Vec3& line_point, const Direction2& line_dir,
                                               const math::Vec3& avoid) {
    return nearest_nodes_sorted_filtered(graph, p, d, [&](const math::Vec3& c) {
        // This is the distance from the line only if line_dir has length 1; unlike d, it is used
        // as given.
        const float off = (c[0] - line_point[0]) * line_dir[1] - (c[1] - line_point[1]) * line_dir[0];
        return std::fabs(off) > TACTICS_CLEARANCE && horizontal_distance(c, avoid) > TACTICS_CLEARANCE;
    });
}

std::optional<math::Vec3> nearest_nodes_sorted_filtered(const NavGraph& graph, const math::Vec3& p,
                                                        const Direction2& d, const SpotTest& accept) {
    const std::optional<std::uint32_t> start = nearest_node(graph, p);
    if (!start) return std::nullopt;
    for (const SideStepCandidate& c : side_step_candidates(graph, p, *start, tactics_normalised(d[0], d[1]))) {
        const math::Vec3 point{c.x, c.y, c.z};
        if (accept(point)) return point;
    }
    return std::nullopt;
}

math::Vec3 hunt_graph_query(const NavGraph& graph, const math::Vec3& p, const math::Vec3& t,
                            std::span<const math::Vec3> points) {
    const Direction2 away = tactics_normalised(p[0] - t[0], p[1] - t[1]);
    // The segments run t -> points[0], points[0] -> points[1], ...
    const auto segment_start = [&](std::size_t k) -> const math::Vec3& { return k == 0 ? t : points[k - 1]; };
    Direction2 search = away;
    std::optional<std::size_t> nearest;
    std::int32_t nearest_key = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const std::int32_t key = float_order_key(horizontal_segment_distance(p, segment_start(k), points[k]));
        if (!nearest || key < nearest_key) {
            nearest = k;
            nearest_key = key;
        }
    }
    if (nearest) {
        const math::Vec3& a = segment_start(*nearest);
        const math::Vec3& b = points[*nearest];
        // A leg of 1 unit or less is too short to give a direction, so the one away from t stays.
        if (horizontal_distance(a, b) > 1.0f) search = {b[0] - a[0], b[1] - a[1]};
    }
    if (const std::optional<std::uint32_t> start = nearest_node(graph, p)) {
        for (const SideStepCandidate& c :
             side_step_candidates(graph, p, *start, tactics_normalised(search[0], search[1]))) {
            // Needed apart from the segment loop, which checks nothing when points is empty.
            if (!(tactics_flat_distance(c, t) > TACTICS_CLEARANCE)) continue;
            const math::Vec3 point{c.x, c.y, c.z};
            bool clear = true;
            for (std::size_t k = 0; k < points.size() && clear; ++k) {
                clear = horizontal_segment_distance(point, segment_start(k), points[k]) > TACTICS_CLEARANCE;
            }
            if (clear) return point;
        }
    }
    // The fallback keeps p's height and is not checked against graph or world. With p = (0, 0, 5)
    // and t = (-10, 0, 0) it is (64, 0, 5); when both share x and y, away is zero and it is p
    // itself.
    return {p[0] + TACTICS_HUNT_STEP * away[0], p[1] + TACTICS_HUNT_STEP * away[1], p[2]};
}

std::vector<RetreatPoint> reachable_retreat_points(std::span<const math::Vec3> points, const math::Vec3& bot,
                                                   const NavGraph* graph, std::optional<std::uint32_t> bot_node) {
    std::vector<RetreatPoint> passed;
    for (const math::Vec3& x : points) {
        const float h = horizontal_distance(x, bot);
        if (!(h < TACTICS_RETREAT_REACH && std::fabs(x[2] - bot[2]) < TACTICS_RETREAT_HEIGHT)) continue;
        std::optional<std::uint32_t> node;
        // A missing graph or bot node, or no usable node near the point, is not held against it:
        // the point then passes on distance and height alone.
        if (graph != nullptr && bot_node) node = nearest_usable_node(*graph, x);
        if (node) {
            const std::vector<std::uint32_t>& component = graph->node_component;
            if (!(*node < component.size() && *bot_node < component.size())) continue;
            // Reach goes one way: the bit asks whether the bot's component leads to the point's,
            // so a point that can only get to the bot is dropped.
            const ComponentBits& reach = at(graph->component_reach, component[*bot_node]);
            if (!component_bit(reach, component[*node])) continue;
        }
        passed.push_back({h, x});
    }
    return passed;
}

std::vector<std::uint32_t> blocked_nodes_near(const NavGraph& graph, const world::CollisionWorld& world,
                                              const math::Vec3& p, float r) {
    // Rounds up so the window of cells covers the full radius: spacing 32 and r = 100 give 3.125,
    // so 4 cells. Nodes in the window but beyond r are dropped by the exact test below.
    const std::int32_t k = saturate_to_i32(std::ceil(r / graph.spacing));
    const std::shared_ptr<const MoveProbe> probe = active_move_probe();
    std::vector<std::uint32_t> blocked;
    walk_cell_window(graph, cell_of_point(graph, p), k, [&](std::uint32_t id) {
        const math::Vec3& q = at(graph.positions, id);
        if (!(horizontal_distance(q, p) <= r && std::fabs(q[2] - p[2]) <= r)) return;
        // Lifted so that the box does not begin in contact with a floor at the node's height.
        const math::Vec3 s{q[0], q[1], q[2] + 0.125f};
        ProbeState state;
        init_probe_state(state, s, 0.0f);
        const math::Vec3 maxs = probe->player_box(state.body, state.cache).maxs;
        // Start and end are the same, so this only asks whether the box fits where it stands.
        if (world::trace_box_player_solid(world, s, s, {-15.0f, -15.0f, 0.0f}, maxs).startsolid != 0) {
            blocked.push_back(id);
        }
    });
    return blocked;
}

std::vector<NodePair> edge_pairs_near_iter(const NavGraph& graph, std::span<const KeyedPoint> keyed, std::uint32_t key,
                                           std::span<const math::Vec3> points) {
    std::vector<NodePair> pairs;
    const auto add_edges_near = [&](const math::Vec3& point, float half_width) {
        for (const std::uint32_t n : nodes_within_radius(graph, point, half_width, 200.0f)) {
            for (const NavEdge& edge : at(graph.edges, n)) {
                // Ordering the ends makes 1 -> 0 and 0 -> 1 both (0, 1); where both edges are
                // stored, the pair can appear twice.
                pairs.push_back({std::min(n, edge.target), std::max(n, edge.target)});
            }
        }
    };
    for (const KeyedPoint& entry : keyed) {
        if (entry.key == key) add_edges_near(entry.point, 600.0f);
    }
    for (const math::Vec3& point : points) add_edges_near(point, 300.0f);
    return pairs;
}

std::vector<std::uint32_t> near_nodes_iter(const NavGraph& graph, std::span<const math::Vec3> points) {
    std::vector<std::uint32_t> ids;
    for (const math::Vec3& point : points) {
        const std::vector<std::uint32_t> near = nodes_within_radius(graph, point, 30.0f, 18.0f);
        ids.insert(ids.end(), near.begin(), near.end());
        // Added even when the search above already found it, and it can supply a node that search
        // missed, such as one 50 units below the point.
        if (const std::optional<std::uint32_t> nearest = nearest_node(graph, point)) ids.push_back(*nearest);
    }
    return ids;
}

bool nearest_node_in_keyed_list(std::span<const KeyedNodeList> entries, const NavGraph& graph, std::uint64_t key,
                                const math::Vec3& point) {
    const std::optional<std::uint32_t> nearest = nearest_node(graph, point);
    if (!nearest) return false;
    // Keys may repeat, so a miss in one entry does not end the search.
    return std::any_of(entries.begin(), entries.end(), [&](const KeyedNodeList& entry) {
        return entry.key == key && node_in_list(entry.nodes, *nearest);
    });
}

float cube_trace_fraction(const world::CollisionWorld& world, std::uint32_t mask, const math::Vec3& a,
                          const math::Vec3& b) {
    // The cube stops when a face touches: going from z = 100 to 4 over a floor at 0, its bottom
    // meets the floor after about 92 of the 96 units.
    return world::trace_box(world, a, b, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, mask).fraction;
}

}  // namespace brov::nav

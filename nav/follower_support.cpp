/*
 * Answers the route follower's questions about nearby graph nodes by scanning a window of grid
 * cells, ranking what it finds by node score and, where the graph alone cannot tell, trying walks
 * through the probe memo. Ranking uses integer keys made from the floats with the lower id on
 * ties, so the same input gives the same node. The graph is only read; the state touched here is
 * the thread's pair of probe flags, which a scope object raises around single walks.
 */
#include "nav/follower_support.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "nav/memo_backends.h"
#include "nav/probe.h"
#include "nav/probe_params.h"

namespace brov::nav {
namespace {

// Half-size in cells: 2 on each side of the point's own cell gives the 5 × 5 window.
constexpr std::int32_t SUPPORT_NEAR_WINDOW = 2;
constexpr float SUPPORT_CLIMB_RISE = 39.0f;
constexpr float SUPPORT_DROP_BELOW = 39.0f;
constexpr float SUPPORT_PLAIN_STEP = 18.0f;
constexpr std::size_t SUPPORT_PASS_SIZE = 8;

// A node with the value it is sorted by.
struct SupportCandidate {
    float value = 0.0f;
    std::uint32_t id = 0;
};

// By value in the floats' total order, then by id; stable.
void support_sort(std::vector<SupportCandidate>& list) {
    // Comparing integer keys keeps this a valid ordering even for a NaN score, which a plain float
    // comparison would not.
    std::stable_sort(list.begin(), list.end(), [](const SupportCandidate& a, const SupportCandidate& b) {
        const std::int32_t ka = float_order_key(a.value);
        const std::int32_t kb = float_order_key(b.value);
        return ka != kb ? ka < kb : a.id < b.id;
    });
}

float support_distance_2d(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The list must be ascending, as support_sorted_unique leaves it.
bool support_has(const std::vector<std::uint32_t>& sorted, std::uint32_t id) {
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

void support_sorted_unique(std::vector<std::uint32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// True when b's component is reachable from a's; false when either id is not
// a node.
bool support_reaches(const NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    // Tested before the lookups below, so an id out of range answers false here instead of failing
    // in them. The question is directed: a reaching b says nothing about b reaching a.
    if (a >= graph.node_component.size() || b >= graph.node_component.size()) return false;
    return component_bit(at(graph.component_reach, graph.node_component[a]), graph.node_component[b]);
}

// Both probe flags raised for the scope and lowered at its end.
class SupportFlaggedWalk {
public:
    SupportFlaggedWalk() {
        set_probe_stall_jump(true);
        set_probe_free_jump(true);
    }
    // Runs on an exception too, so a walk that throws does not leave the flags raised for the
    // thread's next walks. It sets them to false and does not restore earlier values, so these
    // scopes must not be nested.
    ~SupportFlaggedWalk() {
        set_probe_stall_jump(false);
        set_probe_free_jump(false);
    }
    SupportFlaggedWalk(const SupportFlaggedWalk&) = delete;
    SupportFlaggedWalk& operator=(const SupportFlaggedWalk&) = delete;
};

// No start velocity and a zero start velocity are different requests, and the callers use both.
WalkResult support_walk_to(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& node,
                           std::optional<math::Vec3> start_velocity) {
    WalkRequest request;
    request.start = point;
    request.initial_motion = start_velocity;
    request.target_x = node[0];
    request.target_y = node[1];
    request.arrival_mode = 1;
    request.target_z = node[2];
    request.style = WalkStyle::Walk;
    return memo_walk(world, request);
}

}  // namespace

std::vector<std::uint32_t> nodes_by_cell_lists(const NavGraph& graph, const math::Vec3& point) {
    std::vector<std::uint32_t> window;
    walk_cell_window(graph, cell_of_point(graph, point), SUPPORT_NEAR_WINDOW,
                     [&](std::uint32_t id) { window.push_back(id); });
    std::vector<std::uint32_t> ends;
    std::vector<std::uint32_t> standing;
    for (const std::uint32_t i : window) {
        const math::Vec3& foot = at(graph.positions, i);
        for (const NavEdge& edge : at(graph.edges, i)) {
            if (edge.flag4 || edge.flag0) continue;
            const float top = at(graph.positions, edge.target)[2];
            // Strictly more than 39: a rise from 0 to 39 is no climb. Edges leading down fail here
            // as well, so a climb is found from its foot, and the foot must be in the window.
            if (!(foot[2] + SUPPORT_CLIMB_RISE < top)) continue;
            ends.push_back(i);
            ends.push_back(edge.target);
            // The height range includes the foot and leaves out the top, so on a climb from 0 to
            // 120 a point at 120 no longer stands on it. The distance is measured across, to the
            // foot alone.
            if (graph.spacing > support_distance_2d(point, foot) && foot[2] <= point[2] && point[2] < top) {
                standing.push_back(i);
                standing.push_back(edge.target);
            }
        }
    }
    // Sorted for the binary search below; the result takes its order from the window. The same
    // pass drops a climb's top that lies outside the window.
    std::vector<std::uint32_t>& chosen = standing.empty() ? ends : standing;
    support_sorted_unique(chosen);
    std::vector<std::uint32_t> out;
    for (const std::uint32_t id : window) {
        if (support_has(chosen, id)) out.push_back(id);
    }
    return out;
}

std::optional<std::uint32_t> snap_point_to_graph(const NavGraph& graph, const math::Vec3& point) {
    std::vector<SupportCandidate> ends;
    for (const std::uint32_t id : nodes_by_cell_lists(graph, point)) {
        ends.push_back({node_score(at(graph.positions, id), point), id});
    }
    // The nearest node may be missing too, in which case the caller gets none.
    if (ends.empty()) return nearest_node(graph, point);
    support_sort(ends);
    return ends.front().id;
}

RoutePlan plan_follow_route(const NavGraph& graph, const world::CollisionWorld& world, const math::Vec3& point,
                            const std::function<bool(std::uint32_t)>& accept) {
    std::vector<SupportCandidate> all;
    walk_cell_window(graph, cell_of_point(graph, point), SUPPORT_NEAR_WINDOW,
                     [&](std::uint32_t id) { all.push_back({node_score(at(graph.positions, id), point), id}); });
    std::vector<SupportCandidate> kept;
    for (const SupportCandidate& c : all) {
        if (!accept || accept(c.id)) kept.push_back(c);
    }
    // A filter that takes no node is ignored as a whole. The full list is not needed after this,
    // so it can be moved.
    if (kept.empty()) kept = std::move(all);
    if (kept.empty()) return {0, RoutePlanCode::NoCandidate};
    support_sort(kept);
    const std::size_t first = std::min(SUPPORT_PASS_SIZE, kept.size());

    const auto plain = [&](std::uint32_t id) {
        const WalkResult walk = support_walk_to(world, point, at(graph.positions, id), std::nullopt);
        // An arrival that needed a jump does not count here; it is left to the flagged pass.
        return walk.status == WalkStatus::Arrived && !walk.jumped;
    };
    for (std::size_t i = 0; i < first; ++i) {
        if (plain(kept[i].id)) return {kept[i].id, RoutePlanCode::Walked};
    }

    std::vector<SupportCandidate> drops;
    // Starts after the first eight, so no node is walked twice with the same request. At z 50, a
    // node at 10 counts as a drop and one at 11 does not.
    for (std::size_t i = first; i < kept.size(); ++i) {
        const math::Vec3& q = at(graph.positions, kept[i].id);
        if (q[2] < point[2] - SUPPORT_DROP_BELOW) drops.push_back({support_distance_2d(q, point), kept[i].id});
    }
    // Drops are ranked by distance across, so the depth of a drop does not push it back.
    support_sort(drops);
    for (std::size_t i = 0; i < drops.size() && i < SUPPORT_PASS_SIZE; ++i) {
        if (plain(drops[i].id)) return {drops[i].id, RoutePlanCode::Walked};
    }

    for (std::size_t i = 0; i < first; ++i) {
        WalkResult walk;
        {
            // The inner block lowers the flags as soon as the walk ends, before the result is
            // looked at.
            const SupportFlaggedWalk flags;
            walk = support_walk_to(world, point, at(graph.positions, kept[i].id), math::Vec3{});
        }
        // An arrival without a jump is passed over and the next node is tried.
        if (walk.status == WalkStatus::Arrived && walk.jumped)
            return {kept[i].id, RoutePlanCode::FlaggedWalk};
    }
    return {kept.front().id, RoutePlanCode::BestCandidate};
}

NodeRecheck node_recheck_walk(bool enabled, std::uint32_t goal, const NavGraph& graph,
                              const world::CollisionWorld* world, const math::Vec3& from,
                              const math::Vec3& goal_point) {
    if (world == nullptr || !enabled) return {false, goal};
    const std::optional<std::uint32_t> n = nearest_usable_node(graph, goal_point);
    if (!n) return {false, goal};
    // The walk test comes last, so it is not run when the graph alone settles the answer. The new
    // node is reported even when no new route is called for.
    if (*n == goal || !support_reaches(graph, goal, *n)) return {false, *n};
    return {!walk_straight_check(*world, from, at(graph.positions, *n)), *n};
}

// The node itself lies in its own window, so it can be the answer unless the caller excludes it.
std::optional<std::uint32_t> replacement_node_near(const NavGraph& graph, std::uint32_t node,
                                                   std::span<const std::uint32_t> excluded, std::uint32_t start,
                                                   std::int32_t window) {
    const math::Vec3& p = at(graph.positions, node);
    std::optional<std::uint32_t> best;
    std::int32_t best_key = 0;
    walk_cell_window(graph, cell_of_point(graph, p), window, [&](std::uint32_t m) {
        const std::int32_t key = float_order_key(node_score(at(graph.positions, m), p));
        // The cheap comparison runs first, so the two lookups below are spent only on nodes that
        // would win. A node they refuse leaves the best one as it was.
        if (best && !(best_key > key || (best_key == key && m < *best))) return;
        if (std::binary_search(excluded.begin(), excluded.end(), m)) return;
        if (!support_reaches(graph, start, m)) return;
        best = m;
        best_key = key;
    });
    return best;
}

bool path_index_next(std::span<const std::uint32_t> route, std::span<const BlockedEdge> blocked_edges,
                     const NavGraph& graph, std::size_t i) {
    // The first test keeps the unsigned subtraction from wrapping when i is past the end.
    if (i >= route.size() || route.size() - i < 2) return true;
    const std::uint32_t a = route[i];
    const std::uint32_t b = route[i + 1];
    for (const NavEdge& edge : at(graph.edges, a)) {
        if (edge.target != b) continue;
        if (edge.flag0 || edge.flag1 || edge.flag2 || edge.flag3 || edge.flag4) return false;
        // Only the first edge to b is looked at. Without one, the height and the blocked list
        // decide.
        break;
    }
    if (std::fabs(at(graph.positions, a)[2] - at(graph.positions, b)[2]) > SUPPORT_PLAIN_STEP) return false;
    // Matches the direction as well, so a block from 5 to 4 leaves 4 to 5 open. The frame in
    // `until` is not read: an entry blocks for as long as it is in the list.
    return std::none_of(blocked_edges.begin(), blocked_edges.end(),
                        [&](const BlockedEdge& e) { return e.from == a && e.to == b; });
}

}  // namespace brov::nav

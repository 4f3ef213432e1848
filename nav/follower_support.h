#pragma once
// The graph questions of the route follower that need more than a nearest
// node: which end of a climb a bot on a ladder is at, which nearby node a bot
// off the lattice should walk to first (proved by walk tests), whether the
// goal point now calls for a new route, which node can stand in for a goal
// the bot must avoid, and whether a step of the route is plain enough to be
// cut. They read the shared graph and change nothing in it; the walks go
// through the probe memo (memo_backends.h), which on the bots' threads
// simulates each one.
//
// Node ids come from the finished graph and the follower's route, in range by
// the graph's invariants; one that is not is an internal error, except where
// a query tests the bound itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::nav {

// An edge the follower will not route over before frame `until`.
struct BlockedEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t until = 0;
    bool operator==(const BlockedEdge&) const = default;
};

// The ends of the climbs (edges rising more than 39 units, neither jump nor
// mantle) out of the 5 × 5 window around the point: those of the climbs the
// point stands on (within a spacing of the foot, between its two heights)
// when there are any, else all of them; only nodes of the window, in window
// order.
std::vector<std::uint32_t> nodes_by_cell_lists(const NavGraph& graph, const math::Vec3& point);

// The node a bot on a ladder or a climb is at: the climb end with the least
// node score (lower id on ties), else the nearest node.
std::optional<std::uint32_t> snap_point_to_graph(const NavGraph& graph, const math::Vec3& point);

enum class RoutePlanCode : std::uint8_t {
    Walked = 0,        // a plain walk from the point reaches the node
    FlaggedWalk = 1,   // only the walk with both probe flags raised reaches it, jumping
    BestCandidate = 2, // no walk reached; the best window node
    NoCandidate = 255, // nothing in the window; the node means nothing
};

struct RoutePlan {
    std::uint32_t node = 0;
    RoutePlanCode code = RoutePlanCode::NoCandidate;
    bool operator==(const RoutePlan&) const = default;
};

// The node a bot at `point` should walk to first: among the window's nodes
// (only those `accept` takes, unless it takes none), the nearest eight by
// node score tried with a plain walk, then up to eight lower ones (more than
// 39 below) with the same walk, then the eight with both probe flags raised.
// At most 24 walks; the thread's probe flags are clear when it returns. An
// empty `accept` takes every node.
RoutePlan plan_follow_route(const NavGraph& graph, const world::CollisionWorld& world, const math::Vec3& point,
                            const std::function<bool(std::uint32_t)>& accept);

struct NodeRecheck {
    bool new_route = false;
    // The node that would stand for the goal point; `goal` itself when the
    // check is off or the point has no usable node.
    std::uint32_t node = 0;
    bool operator==(const NodeRecheck&) const = default;
};

// Whether the goal point now calls for a new route: its usable node is
// another node than `goal`, reachable from it in principle, yet a standing
// player cannot slide straight to it from `from`. Off (false, goal) without
// a world or with `enabled` false.
NodeRecheck node_recheck_walk(bool enabled, std::uint32_t goal, const NavGraph& graph,
                              const world::CollisionWorld* world, const math::Vec3& from,
                              const math::Vec3& goal_point);

// The node nearest to `node` (least node score, lower id on ties) in the
// window of half-size `window` around its cell that is not in `excluded`
// (ascending) and lies in a component `start` reaches; none when there is
// none.
std::optional<std::uint32_t> replacement_node_near(const NavGraph& graph, std::uint32_t node,
                                                   std::span<const std::uint32_t> excluded, std::uint32_t start,
                                                   std::int32_t window);

// Whether the step from route[i] to route[i + 1] may be cut: true past the
// route's end; false over an edge with any flag, over more than 18 units of
// height, or over a blocked edge. A missing edge is not special by itself.
bool path_index_next(std::span<const std::uint32_t> route, std::span<const BlockedEdge> blocked_edges,
                     const NavGraph& graph, std::size_t i);

}  // namespace brov::nav

#pragma once
// The small questions the follower drivers ask every frame about a bot's
// route where it stands and about the other bots: the teammates' route pairs
// the search is to avoid, the other bots' motion, where to stand and face to
// take a ladder, how long the straight stretch ahead is, where to launch a
// jump edge and whether it still walks from there, whether a drop ahead
// walks; and a route's points and pairs for the bot code to publish.
//
// The current edge is (path[path_index - 1], path[path_index]), defined when
// 1 <= path_index < length. Each query reads the graph and the state; only
// `recheck_launch_edge` and the cached walk checks write to the state. Node
// ids on the path are graph nodes; one that is not is an internal error.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

// One bot's published route: its consecutive node pairs.
struct BotRoute {
    std::uint64_t client = 0;
    std::uint32_t team = 0;
    std::vector<NodePair> pairs;
};

// One bot's position and velocity.
struct BotPeerMotion {
    std::uint64_t client = 0;
    math::Vec3 position{};
    math::Vec3 velocity{};
};

struct PeerMotion {
    math::Vec3 position{};
    math::Vec3 velocity{};
    bool operator==(const PeerMotion&) const = default;
};

// The move-state facts the launch query reads.
struct LaunchMoveState {
    bool on_ground = false;
    bool on_ladder = false;
    float ms_since_stamp = 0.0f;
    bool stall_exempt = false;
};

struct LadderDescent {
    float yaw = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const LadderDescent&) const = default;
};

// The pairs, as (low, high), sorted and without repeats, of the routes of
// the bot's teammates (other clients of `team`) that are in `spread_set`.
std::vector<NodePair> team_route_pairs_in_set(std::span<const BotRoute> routes, std::span<const std::uint64_t> spread_set,
                                              std::uint64_t client, std::uint32_t team);
// The same for every teammate.
std::vector<NodePair> team_route_pairs(std::span<const BotRoute> routes, std::uint64_t client, std::uint32_t team);

// Whether the path from `start` crosses a pair of `new_pairs` that
// `old_pairs` lacks; both lists sorted.
bool path_meets_new_pairs(std::span<const std::uint32_t> path, std::size_t start, std::span<const NodePair> new_pairs,
                          std::span<const NodePair> old_pairs);

// The motion of every other bot, and of the teammates among them (a client
// past `team_of_client` is nobody's teammate), in list order.
std::vector<PeerMotion> other_bots_motion(std::span<const BotPeerMotion> motions, std::uint64_t client);
std::vector<PeerMotion> teammates_motion(std::span<const BotPeerMotion> motions, std::uint64_t client,
                                         std::span<const std::uint32_t> team_of_client, std::uint32_t team);

// On a climb of more than 39 units with a ladder face at its foot: the foot
// node's x and y.
std::optional<std::array<float, 2>> ladder_climb_foot(const FollowerState& state, const NavGraph& graph);

// On a lethal drop with a ladder box within 96 units of both nodes: the yaw
// to face and the point to stand at to climb down it.
std::optional<LadderDescent> ladder_descent_alignment(const FollowerState& state, const NavGraph& graph);

// The 2D length of the straight stretch ahead: up to 40 route nodes with no
// jump, lip or damaging-drop edge, no step of more than 18 units and none
// more than 16 units off the line from the origin. 0 on the final approach.
float straight_run_length(const FollowerState& state, const NavGraph& graph, const math::Vec3& origin);

// Where to stand to launch the jump edge the bot is on (or the lead-in of a
// planned start); none when not on one or not ready.
std::optional<math::Vec3> jump_launch_point(const FollowerState& state, const NavGraph& graph, const math::Vec3& origin,
                                            const LaunchMoveState& move);

// Whether the jump edge's walk from `point` fails, remembered per edge in
// `edge_recheck_cache`; a failure blocks the edge, resets the route and
// answers true. False for a blocked edge, with nothing walked.
bool recheck_launch_edge(FollowerState& state, const NavGraph& graph, const world::CollisionWorld& world,
                         const math::Vec3& point);

// Whether the current edge drops more than `depth` below the origin and
// walks (or jumps) down; false without a world.
bool drop_ahead_walkable(FollowerState& state, const NavGraph& graph, const world::CollisionWorld* world,
                         const math::Vec3& origin, float depth);
// Whether the current edge drops more than 39 below the origin and its plain
// walk down fails; false without a world and for a jump edge.
bool drop_ahead_unwalkable(FollowerState& state, const NavGraph& graph, const world::CollisionWorld* world,
                           const math::Vec3& origin);

// The positions of path[1] to the last node, and the consecutive pairs; both
// empty for fewer than 2 nodes.
std::vector<math::Vec3> collect_range_points(std::span<const std::uint32_t> path, const NavGraph& graph);
std::vector<NodePair> collect_range_pairs(std::span<const std::uint32_t> path);

}  // namespace brov::nav

#pragma once
// The route follower's core: one bot kept on a route over the walk graph,
// one frame at a time. Each frame the bot's driver hands it the goal, the
// bot's origin and motion; the core plans (a route search sliced under a
// budget shared by the frame's bots), follows the route it has (follower_
// follow.h) and answers a point to move toward, or nothing. Everything it
// needs between frames lives in the bot's `FollowerState`, which also holds
// the fields its drivers and give-way keep, so a bot creates one record.
//
// The core runs on the thread of the bot's tick and writes only the given
// state, the budget counter and the random state. The world is optional: a
// null pointer turns every walk check off. The fall heights come from the
// calling thread's movement context. Path indices and node ids are read
// through `brov::at`, so a broken invariant is an internal error.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "math/vec3.h"
#include "nav/follower_support.h"
#include "nav/graph.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::nav {

// The no-entry answer of a pair cache.
inline constexpr std::uint8_t PAIR_CACHE_EMPTY = 2;
// Frames a block lasts, and frames of a cool-down.
inline constexpr std::uint32_t FOLLOWER_BLOCK_FRAMES = 200;
inline constexpr std::uint32_t FOLLOWER_COOLDOWN_FRAMES = 20;
// The most expansions one bot's search takes in a frame.
inline constexpr std::uint32_t FOLLOWER_SEARCH_SLICE = 2000;

// One remembered answer about one edge; `answer` 2 holds nothing.
struct EdgePairCache {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint8_t answer = PAIR_CACHE_EMPTY;
    bool operator==(const EdgePairCache&) const = default;
};

using EdgeNodes = std::pair<std::uint32_t, std::uint32_t>;

// A route dropped on a goal change, kept 20 frames in case the goal comes
// back.
struct RecentPath {
    std::vector<std::uint32_t> path;
    std::uint64_t path_index = 0;
    std::uint32_t goal_node = 0;
    float progress_best = 0.0f;
    std::uint32_t progress_stall = 0;
    std::uint32_t frame = 0;
    bool operator==(const RecentPath&) const = default;
};

// A jump edge the driver is walking to the launch point of.
struct LaunchEdge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    std::uint32_t frames = 0;
    bool operator==(const LaunchEdge&) const = default;
};

// What the CoD2 and CoD4 avoid-list step keeps of one bot beside its
// route: the route left ahead when it built its avoid list, that list, the
// calls it is still handed out for, and the blocked calls in a row. It lives
// in the follower so that a route step tried on a copy of the follower
// carries it along.
struct PathStepMemory {
    SharedNodeList kept_route = shared_empty_node_list();
    SharedNodeList avoid = shared_empty_node_list();
    std::uint32_t avoid_countdown = 0;
    std::uint32_t blocked_count = 0;
};

struct FollowerState {
    // Goal and route.
    std::optional<std::uint32_t> goal_kind_seen;
    std::optional<std::uint32_t> goal_node;
    std::vector<std::uint32_t> path;
    std::uint64_t path_index = 0;
    std::optional<PathRequest> search;
    math::Vec3 plan_origin{};
    float plan_z = 0.0f;
    bool start_planned = false;
    std::uint8_t start_route_code = 0;
    std::uint32_t start_on_route = 0;
    bool planned_on_ladder = false;
    std::optional<math::Vec3> flee_anchor;
    bool final_approach = false;
    math::Vec3 final_approach_origin{};
    std::optional<RecentPath> recent_path;
    bool replan_fresh = false;
    bool route_ignores_avoid = false;
    bool search_used_blocks = false;
    bool route_near_give_way = false;

    // Search inputs the drivers and give-way keep for the next set-up.
    SharedNodeList avoid_nodes = shared_empty_node_list();
    SharedNodeList give_way_nodes = shared_empty_node_list();
    std::vector<math::Vec3> give_way_points;
    std::uint32_t give_way_until = 0;
    std::vector<NodePair> penalised_pairs;
    float penalty_factor = 0.0f;
    std::uint64_t jitter_seed = 0;
    float flag0_extra_cost = 0.0f;
    bool planning_disabled = false;
    std::optional<float> lethal_drop_override;
    float move_speed_scale = 0.0f;
    bool wide_arrival = false;
    bool flag4_in_range = false;
    bool flag4_drop_check = false;

    // Blocks and the memory of failures.
    std::vector<BlockedEdge> blocked_edges;
    std::vector<BlockedEdge> hard_blocked_edges;
    std::optional<std::vector<std::uint32_t>> dead_end_nodes;
    SharedNodeList dead_end_avoid = shared_empty_node_list();
    std::uint32_t cooldown = 0;
    std::uint32_t fail_count = 0;
    std::uint32_t tick = 0;

    // Following.
    float progress_best = 0.0f;
    std::uint32_t progress_stall = 0;
    std::optional<EdgeNodes> drop_watch;
    std::optional<std::uint64_t> skip_origin;
    std::uint32_t skip_holdoff = 0;
    std::optional<EdgeNodes> special_edge;
    std::optional<EdgeNodes> reprove_request;
    bool was_airborne = false;
    EdgePairCache drop_walk_cache;
    EdgePairCache drop_check_cache;
    EdgePairCache flag0_walk_cache;
    EdgePairCache reprove_cache;

    // Re-proving and the route queries.
    EdgePairCache deep_drop_cache;
    EdgePairCache edge_recheck_cache;
    std::optional<EdgeNodes> reprove_flag0_note;

    // The drivers' own.
    std::uint32_t penalty_recheck_countdown = 0;
    std::optional<math::Vec3> last_move_point;
    std::uint32_t no_move_ticks = 0;
    std::optional<LaunchEdge> launch_edge;
    std::optional<EdgeNodes> remembered_flag0_edge;
    PathStepMemory path_step;

    // Give-way between bots.
    std::uint32_t blocked_ticks = 0;
    math::Vec3 replan_origin{};
    bool blockers_standing = false;
    SharedNodeList detour_old_route = shared_empty_node_list();
    std::uint32_t backoff = 0;
    math::Vec3 backoff_point{};
    std::array<float, 2> backoff_dir{};
    std::uint32_t backoff_ticks = 0;
    std::uint32_t backoff_cooldown = 0;
    std::uint32_t deadlock_ticks = 0;
    std::uint32_t sidestep = 0;
    math::Vec3 sidestep_point{};
    std::uint32_t sidestep_ticks = 0;

    // Give-way at ladders.
    std::uint32_t ladder_wait_ticks = 0;
    std::uint32_t ladder_idle_ticks = 0;
    std::uint32_t ladder_wait_cooldown = 0;
    std::uint32_t climber_wait_ticks = 0;
    std::uint32_t climb_hold_ticks = 0;
};

// The frame's goal: kind 0 none, 1 roam, 2 go to `point`, 3 get away from
// `point`; any other kind counts as none.
struct FollowerGoal {
    std::uint32_t kind = 0;
    math::Vec3 point{};
};

// The core's answer: kind 0 no move this frame, kind 1 move toward `point`.
struct FollowerMove {
    std::uint32_t kind = 0;
    math::Vec3 point{};
    bool operator==(const FollowerMove&) const = default;
};

struct BotMotion {
    math::Vec3 velocity{};
    // On the ground and barely moving for a while.
    bool stalled = false;
    bool on_ground = false;
    bool on_ladder = false;
};

// The start-node test the core hands to `plan_follow_route`; empty accepts
// every node.
using StartNodeTest = std::function<bool(std::uint32_t)>;

// One frame of following. `budget` is the frame's expansion counter shared by
// its bots; `rng_state` the bot's random state (`bot_rng_next`).
void follow_path_core(FollowerMove& out, FollowerState& state, const NavGraph& graph,
                      const world::CollisionWorld* world, const FollowerGoal& goal, const math::Vec3& origin,
                      const BotMotion& motion, std::uint32_t& budget, std::uint64_t& rng_state,
                      const StartNodeTest& start_test = {});

// Forgets the route, its goal node, its search and its per-route marks.
void reset_route(FollowerState& state);

// Blocks the edge (a, b) for 200 frames; a second block while the first
// stands is also a hard block, kept by the retries without blocks.
void block_edge(FollowerState& state, std::uint32_t a, std::uint32_t b);

// The dropped route that `new_route` continues, when it is at most 20
// frames old at `tick`.
std::optional<RecentPath> recent_path_resume(const std::optional<RecentPath>& recent, std::uint32_t tick,
                                             const std::vector<std::uint32_t>& new_route);

// True when the node is in `avoid_nodes` or, with a world, a standing player
// cannot slide straight to it from `point`.
bool node_unusable(const FollowerState& state, const world::CollisionWorld* world, const math::Vec3& point,
                   const NavGraph& graph, std::uint32_t node);

// Whether the current route edge rises more than 39 units.
bool current_edge_climbs(const FollowerState& state, const NavGraph& graph);

// Whether the current route edge is a mantle edge.
bool current_edge_flag4(const FollowerState& state, const NavGraph& graph);

// Whether the plain walk from `from` down to `to` arrives without a jump,
// remembered per edge (a, b) in `drop_walk_cache`.
bool drop_walk_cached(FollowerState& state, const world::CollisionWorld& world, std::uint32_t a, std::uint32_t b,
                      const math::Vec3& from, const math::Vec3& to);

// The distance of two points in x and y.
inline float horizontal_distance(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The distance in x and y from `p` to the segment a..b, the parameter
// clamped to [0, 1] and the squared length floored at 0.000001.
float horizontal_segment_distance(const math::Vec3& p, const math::Vec3& a, const math::Vec3& b);

// The first edge of `from` whose target is `to`; null when there is none.
const NavEdge* find_nav_edge(const NavGraph& graph, std::uint32_t from, std::uint32_t to);

// Whether `list` holds an entry for (from, to).
bool edge_in_blocks(const std::vector<BlockedEdge>& list, std::uint32_t from, std::uint32_t to);

// Whether `node` is in the ascending shared list.
bool node_in_list(const SharedNodeList& list, std::uint32_t node);

}  // namespace brov::nav

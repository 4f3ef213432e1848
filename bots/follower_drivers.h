#pragma once
// The per-frame glue between a CoD2 or CoD4 bot's brain and the follower
// core. Before the core runs, the driver prepares the search inputs only the
// bot side knows: the teammates' route pairs to spread over, the bot's route
// jitter seed, the avoid list, the edge the brain declares blocked and the
// game's switches. After it, the driver turns the core's move point into the
// bot's steering for the frame and writes into the bot's self view what the
// brain drives by (jump, lip and mantle edges, careful steps, ladder foot and
// descent, the straight run, the walkable drop, a teammate ahead), and it
// answers whether a route was given up this frame.
//
// The steps are written once; the games differ only by a `DriverGameRules`
// row. The caller runs the drivers of one frame's bots one after another on
// one budget counter, and installs the graph's fall heights and movement
// hook in its thread's movement context before the first call. The world is
// optional: without one every walk check answers false and a launch point is
// taken without a re-check. Node ids on the route index the graph; one that
// does not is an internal error.

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "bots/self_view.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/follower_queries.h"
#include "nav/graph.h"
#include "nav/route_search.h"
#include "world/collision/world.h"

namespace brov::bots {

// The facts of the bot's own player-move state the driver reads.
struct FollowerMoveState {
    math::Vec3 velocity{};
    bool on_ground = false;
    bool on_ladder = false;
    // Milliseconds since the player state's time stamp; the largest finite
    // float when the stamp is unset.
    float ms_since_stamp = 0.0f;
    // A player-state flag that keeps a slow bot from counting as stalled.
    bool stall_exempt = false;
};

// The three switches the avoid-list step takes per game.
using AvoidStepSwitches = std::array<std::uint8_t, 3>;

// What the avoid-list step is handed each frame. `step_state` is the
// survey's opaque state of that step.
struct AvoidStepCall {
    nav::FollowerState& state;
    const nav::NavGraph& graph;
    std::uint64_t client = 0;
    const std::optional<std::uint8_t>& hold_hint;
    std::uint8_t no_bot_checks = 0;
    AvoidStepSwitches switches{};
    std::span<const std::uint32_t> team_of_client;
    std::span<const nav::BotPeerMotion> bots_off_ladders;
    std::any* step_state = nullptr;
};

// The avoid list of the frame (ascending node ids). An empty callable stands
// for a step that never builds one: the shared empty list.
using AvoidStep = std::function<nav::SharedNodeList(const AvoidStepCall&)>;

// Assembled by the bot tick for one call; read only.
struct FollowerTickInput {
    std::optional<float> lethal_drop_override;
    std::optional<FollowerMoveState> move_state;
    // The brain's own avoid list, for a driver without the avoid-list step;
    // none leaves the follower's list as it is.
    nav::SharedNodeList avoid_nodes;
    // Passed unchanged to the avoid-list step.
    std::optional<std::uint8_t> hold_hint;
    // Only the low 24 bits count.
    std::uint32_t route_salt = 0;
    bool share_routes = false;
    bool jitter_routes = false;
    bool wide_teammate_scan = false;
    bool spread_objective_routes = false;
    bool block_current_edge = false;
    bool planning_disabled = false;
    AvoidStep avoid_step;
};

// The node pairs a team's bots spread their routes over.
struct TeamObjectivePairs {
    std::uint32_t team = 0;
    // Sorted (low, high), as the route search looks them up.
    std::vector<nav::NodePair> pairs;
};

// One per frame for all bots; read only except for the step state.
struct BotRouteSurvey {
    std::vector<std::uint32_t> team_of_client;
    std::vector<std::uint64_t> solo_clients;
    std::vector<nav::BotRoute> bot_routes;
    std::vector<std::uint64_t> spread_set;
    std::vector<nav::BotPeerMotion> bots_on_ladders;
    std::vector<nav::BotPeerMotion> bots_off_ladders;
    std::any* step_state = nullptr;
    std::vector<TeamObjectivePairs> objective_pairs;
};

enum class DriverVerdict : std::uint8_t {
    // A route was given up and no other bot stood within 64 units.
    GaveUpAlone = 0,
    // A route was given up with another bot within 64 units.
    GaveUpNearBot = 1,
    // No route was given up this frame.
    Kept = 2,
};

// What tells one game's driver from another's.
struct DriverGameRules {
    bool flag4_in_range = false;
    bool wide_arrival = false;
    // The flag-4 drop check always, else only on a graph with a movement hook.
    bool flag4_drop_check_always = false;
    float flag0_extra_cost = 0.0f;
    // The avoid list from the avoid-list step with these switches, else from
    // the tick input.
    bool avoid_from_step = false;
    AvoidStepSwitches avoid_switches{};
    // The mantle landing test and the steering at a mantle edge's via point.
    bool mantle_steering = false;
    // A drop ahead that the walk check found not walkable is also tested
    // for a plain walk down that fails.
    bool drop_ahead_unsafe = false;
};

inline constexpr DriverGameRules COD2_DRIVER_RULES{true, true, false, 0.0f, true, {1, 0, 0}, false};
inline constexpr DriverGameRules COD4_DRIVER_RULES{true, false, true, 64.0f, true, {0, 1, 1}, true};
inline constexpr DriverGameRules COD1_DRIVER_RULES{false, false, false, 0.0f, false, {0, 0, 0}, false, true};

// The bot's route jitter seed: the SplitMix64 finaliser of the team, client
// and salt rotated left by 17, with bit 0 set so that it is never 0 (which
// would turn the jitter off).
std::uint64_t route_seed(std::uint32_t team, std::uint64_t client, std::uint32_t salt);

// The view's no-bot-checks flag: the low byte of its target tag.
std::uint8_t view_no_bot_checks(const BotSelfView& view);

// The CoD4 mantle landing test: on a mantle edge whose landing (the via
// point, else the target node) lies more than 18 above the origin and less
// than 96 away, with planning allowed, whether another bot stands still
// (speed under 10) within 32 across and 18 in height of the landing.
bool mantle_landing_occupied(const nav::FollowerState& state, const nav::NavGraph& graph,
                             const math::Vec3& origin, std::span<const nav::PeerMotion> others);

// Everything a driver frame carries from before the core call to after it.
struct DriverFrame {
    const DriverGameRules& rules;
    const FollowerTickInput& input;
    nav::FollowerState& state;
    std::uint64_t client = 0;
    BotSelfView& view;
    nav::FollowerGoal goal;
    const nav::NavGraph& graph;
    const world::CollisionWorld* world = nullptr;
    const BotRouteSurvey& survey;
    bool alone = false;
    bool jitter_on = false;
    bool no_team = false;
    std::uint32_t team = 0;
    math::Vec3 origin{};
    nav::BotMotion motion;
};

// The steps before the core: pairs, seed and their re-check, the avoid list,
// the brain's block, the game's mantle test, the settings, and the bot's
// motion and origin.
DriverFrame prepare_driver_frame(const DriverGameRules& rules, const FollowerTickInput& input,
                                 nav::FollowerState& state, std::uint64_t client, BotSelfView& view,
                                 const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                                 const world::CollisionWorld* world, const BotRouteSurvey& survey);

// The steps after the core: the steering and the annotations written into
// the view, and the verdict. The three parts are also run one by one by a
// driver that adds steps between them.
DriverVerdict finish_driver_frame(DriverFrame& frame, const nav::FollowerMove& move,
                                  std::uint32_t fail_count_before);
// The steering from the core's move: keep-still, ladder foot and descent,
// straight run, jump edge memory, edge annotations and launch.
void finish_driver_steering(DriverFrame& frame, const nav::FollowerMove& move);
// The mantle edge, the drop ahead and the jump edge's landing flag.
void finish_driver_annotations(DriverFrame& frame);
// The teammate ahead, and the verdict.
DriverVerdict finish_driver_verdict(DriverFrame& frame, std::uint32_t fail_count_before);

// One frame of a CoD2 or CoD4 bot. `fail_count_before` is the follower's
// `fail_count` before the call; `budget` the frame's expansion counter;
// `rng_state` the bot's random state, advanced by the core.
DriverVerdict follow_path_cod2(const FollowerTickInput& input, nav::FollowerState& state,
                               std::uint32_t fail_count_before, std::uint64_t client, BotSelfView& view,
                               const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                               const world::CollisionWorld* world, const BotRouteSurvey& survey,
                               std::uint32_t& budget, std::uint64_t& rng_state);
DriverVerdict follow_path_cod4(const FollowerTickInput& input, nav::FollowerState& state,
                               std::uint32_t fail_count_before, std::uint64_t client, BotSelfView& view,
                               const nav::FollowerGoal& goal, const nav::NavGraph& graph,
                               const world::CollisionWorld* world, const BotRouteSurvey& survey,
                               std::uint32_t& budget, std::uint64_t& rng_state);

}  // namespace brov::bots

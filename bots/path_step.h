#pragma once
// The step of the CoD2 and CoD4 route followers that notices a bot held up
// by a teammate standing still just ahead on its route: after 20 blocked
// calls in a row the nodes around those teammates go on an avoid list that
// the follower hands its route searches for the next 200 calls, and the
// part of the route still ahead is kept. With the two small route
// operations of the hunting code.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/follower_drivers.h"
#include "bots/record.h"
#include "math/vec3.h"
#include "nav/follower_queries.h"
#include "nav/graph.h"
#include "nav/route_search.h"

namespace brov::bots {

using PathStepMemory = nav::PathStepMemory;

// The per-game switches, in the order the followers pass them: test a bot
// off the ground while its movement flag is clear; nearness by horizontal
// distance and height instead of the 3-D distance; add the nodes around
// each blocker to the avoid list.
struct PathStepOptions {
    bool check_off_ground = false;
    bool flat_nearness = false;
    bool add_nodes_around = false;
};
inline constexpr PathStepOptions PATH_STEP_COD2{true, false, false};
inline constexpr PathStepOptions PATH_STEP_COD4{false, true, true};
PathStepOptions path_step_options(const bots::AvoidStepSwitches& switches);

// One call of the step for the bot in `slot` following `route` toward the
// node at `cursor` (`view` absent when its slot holds no player; `hold` set
// skips the test); `teams` is the client team table, `bodies` every
// player's body, `stuck` the driver's stuck counters by slot. Answers the
// avoid list of this call (the shared empty list when none is in force). A
// route node outside the graph is an internal error.
nav::SharedNodeList follow_path_step(PathStepMemory& memory, std::span<const std::uint32_t> route,
                                     std::uint64_t cursor, const nav::NavGraph& graph, std::uint64_t slot,
                                     const std::optional<PlayerView>& view, bool hold,
                                     const PathStepOptions& options, std::span<const std::uint32_t> teams,
                                     std::span<const nav::BotPeerMotion> bodies,
                                     std::span<const std::pair<std::uint64_t, StuckCounter>> stuck);

// The step's part of a frame, which the frame's route survey hands the
// followers as its step state (read only): the player view of each bot
// whose slot holds a player, and the stuck counters. Each bot's memory is
// its follower's.
struct PathStepSurvey {
    std::map<std::uint64_t, PlayerView> views;
    std::vector<std::pair<std::uint64_t, StuckCounter>> stuck;
};

// The followers' avoid-list step over `follow_path_step`: the follower's
// path, cursor and step memory, its switches, `no_bot_checks` as the hold
// flag, the bots off ladders as the bodies; the views and stuck counters
// from the `PathStepSurvey` in the step state (none there is an internal
// error).
nav::SharedNodeList path_avoid_step(const bots::AvoidStepCall& call);

// The positions of the leading nodes of `nodes` within 192 units of
// `point`, up to the first that is not. A node outside the graph is an
// internal error.
std::vector<math::Vec3> route_points_near(std::span<const std::uint32_t> nodes, const nav::NavGraph& graph,
                                          const math::Vec3& point);

// Each two consecutive points as (earlier, later), in order.
std::vector<std::pair<math::Vec3, math::Vec3>> route_segments(std::span<const math::Vec3> points);

}  // namespace brov::bots

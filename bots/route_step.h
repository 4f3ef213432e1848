#pragma once
// The route step of a CoD2 or CoD4 bot: the hosts run their driver this way
// for the bot's frame and for the plans' look-ahead. The game's driver is
// handed in; the rest of the step is the same for both.

#include <cstdint>
#include <optional>

#include "bots/driver_host.h"
#include "bots/follower_drivers.h"
#include "nav/follower_core.h"
#include "nav/graph.h"
#include "world/collision/world.h"

namespace brov::bots {

// A game's driver frame (`follow_path_cod2`, `follow_path_cod4`).
using DriverFrameRun = DriverVerdict (*)(const FollowerTickInput&, nav::FollowerState&, std::uint32_t,
                                         std::uint64_t, BotSelfView&, const nav::FollowerGoal&,
                                         const nav::NavGraph&, const world::CollisionWorld*,
                                         const BotRouteSurvey&, std::uint32_t&, std::uint64_t&);

// `run` on the bot of `input` toward its goal, from `move` (from the bot's
// view, on the ground as the view says and with an unset time stamp, when
// none) and with `lethal_drop_override`. With the frame's survey in
// `input` the driver reads the other bots from it and runs the avoid-list
// step; without one it routes the bot as if it were alone, with no avoid
// list. A route given up is outcome 0 (alone) or 1 (near another bot); the
// point reached is the steer point the driver left in the view.
RouteStepOutput follow_bot_route(DriverFrameRun run, const RouteStepInput& input,
                                   nav::FollowerState& follower, const nav::NavGraph& graph,
                                   const world::CollisionWorld* world, std::uint32_t& budget,
                                   const std::optional<FollowerMoveState>& move,
                                   std::optional<float> lethal_drop_override);

}  // namespace brov::bots

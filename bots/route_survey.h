#pragma once
// The frame's route survey: what the route followers of all bots read of
// one another in a frame. "bots/bodies and paths" builds it once from the
// game's player views, the team table, the bots' self views and their kept
// followers, and every route step of the frame (the plans' look-ahead too)
// reads it as it stands; nothing writes it after the build.
//
// Every client in play counts as a body, bot or human, on a ladder or off
// it as its game's player state says.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/follower_drivers.h"
#include "bots/follower_yields.h"
#include "bots/record.h"
#include "nav/follower_core.h"

namespace brov::bots {

// The survey with what its lists point into. Not copyable: the survey's
// step state points at `step_state`.
struct FrameRouteSurvey {
    FrameRouteSurvey() = default;
    FrameRouteSurvey(const FrameRouteSurvey&) = delete;
    FrameRouteSurvey& operator=(const FrameRouteSurvey&) = delete;

    BotRouteSurvey survey;
    // Every bot's follower's give-way points, tagged with the bot, in bot
    // order: the CoD1/UO follower's view of the bots it gives way to.
    std::vector<GiveWayPoint> give_way_points;
    // The avoid-list step's `PathStepSurvey`.
    std::any step_state;
};

// One client whose slot holds a player, as its game reads it.
struct RouteSurveyPlayer {
    std::uint64_t slot = 0;
    PlayerView view;
};

// One bot of the frame: its slot and whether its view asks to spread its
// route over its team's (`spread_team_routes`).
struct RouteSurveyBot {
    std::uint64_t slot = 0;
    bool spreads_team_routes = false;
};

// The frame's survey. `team_table` gives each client's team (a negative
// entry reads as no team); `players` every client whose slot holds a
// player, in slot order; `bots` the frame's bots in slot order; `routes`
// the followers the bots keep between frames; `stuck` the stuck counters.
//
// A bot whose team is neither 1 nor 2 has no side and routes without regard
// to the others (`solo_clients`). A bot's route is published as the pairs of
// its kept path. No rule names a source of the objective pairs, so they stay
// empty.
std::shared_ptr<const FrameRouteSurvey> build_route_survey(
    std::span<const std::int32_t> team_table, std::span<const RouteSurveyPlayer> players,
    std::span<const RouteSurveyBot> bots, const std::map<std::uint64_t, nav::FollowerState>& routes,
    std::span<const std::pair<std::uint64_t, StuckCounter>> stuck);

}  // namespace brov::bots

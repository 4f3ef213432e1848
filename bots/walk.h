#pragma once
// Pieces of a bot's walking step: the look-around while holding still, the
// roaming along the escape heading when there is no goal or an unstuck
// runs, the arrival slow-down, the turn limit of a walk, and the speed
// divisor, slow walk and run bit of the final move.
// Pure over the bot's record and its view of the tick.

#include <array>
#include <cstdint>
#include <optional>

#include "bots/engage.h"
#include "bots/record.h"

namespace brov::bots {

// The run bit of the first button byte.
inline constexpr std::uint8_t WALK_RUN = 0x08;

// The steering move and view (pitch, yaw in degrees) of the walking step.
struct WalkSteer {
    std::int8_t forwardmove = 0;
    std::int8_t rightmove = 0;
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool operator==(const WalkSteer&) const = default;
};

// Holding still: standing, looking along the escape yaw, re-picked when
// the escape timer runs out; at an objective spot (`look_around`, the
// spot's look-around point x, y) within 60 degrees of that point.
WalkSteer hold_still_look(BotRecord& bot, const BotView& view, const std::optional<std::array<float, 2>>& look_around);

// No goal, or an unstuck running: down a ladder, standing after a ladder,
// or roaming along the escape yaw, re-picked when it runs into a blocked
// sector or its timer runs out.
WalkSteer roam_step(BotRecord& bot, const BotView& view);

// The arrival slow-down's factor at horizontal distance `h` from the goal:
// a stop within 6 units, else h / 48 up to 1; a precise arrival keeps
// moving at 24/127 at least until within 1 unit.
float arrival_factor(float h, bool precise);

// The move axes slowed by `factor`: both scaled when a look re-expressed
// them, else forwardmove 127 × factor with rightmove kept.
std::array<std::int8_t, 2> arrival_axes(std::int8_t forwardmove, std::int8_t rightmove, float factor,
                                        bool reexpressed);

// Walking along `direction` with the view at `view_yaw`: the view turns at
// most `limit` degrees toward it, the move axes walk along it from there.
WalkSteer turn_limited_walk(float view_yaw, float direction, float limit);

// The move axes divided by the speed divisor (when above 1; rounded) and
// then halved for a slow walk (truncated toward zero).
std::array<std::int8_t, 2> slowed_axes(std::int8_t forwardmove, std::int8_t rightmove, float divisor, bool slow);

// Whether the route's run state, clear distance ahead and running flag
// allow the run bit.
bool run_bit_allowed(const RouteFlags& route);

// What the engage step decided before walking: whether the bot holds
// still this tick, and whether it stands at its objective spot.
struct WalkSituation {
    bool holds_still = false;
    bool at_spot = false;
};

// The walking step: the planned usercmd with its move axes, jump, crouch
// and run bits written for this tick's walk, and the view it steers with.
FightPlan walk_toward_goal(const BotUsercmd& planned, BotRecord& bot, const BotView& view,
                           const WalkSituation& situation);

// At the end of the tick: remembers whether the final view (pitch, yaw)
// left the walking step's steering view, or the walk looked aside, for the
// next tick's turn limit.
void note_final_view(BotRecord& bot, const FightPlan& steering, const std::array<float, 2>& final_view);

}  // namespace brov::bots

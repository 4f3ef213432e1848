#pragma once
// The movement goal choice of a bot and the sub-choices the fight step
// shares with it. Pure over the bot's record and its view of the tick.

#include <cstdint>
#include <optional>
#include <span>

#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// The wander point nearest the bot (squared 3D distance, the first of
// equally near ones), skipping those within 1 unit of the last wander
// point kept; none when nothing is left.
std::optional<math::Vec3> nearest_other_wander_point(const BotRecord& bot, const BotView& view,
                                                     std::span<const math::Vec3> wander);

// Where a bot moves this tick: hold still, no goal from this choice, go to
// `point`, or react to `point` close at hand.
struct MoveGoal {
    enum class Kind : std::uint8_t { Stay = 0, Free = 1, GoTo = 2, Near = 3 };
    Kind kind = Kind::Stay;
    math::Vec3 point{};
    bool operator==(const MoveGoal&) const = default;
};

// The goal as the bots' frame carries it; the kind numbers are the same.
ReactionGoal reaction_goal_of(const MoveGoal& goal);

// A `GoTo` whose point lies within 360 units horizontally and vertically
// of one of the view's danger points becomes `Stay`; any other goal is
// left as it is.
MoveGoal danger_checked(const BotView& view, const MoveGoal& goal);

// The goal of the tick, by the first rule that applies, in priority order:
// scripted and assigned goals, a live grenade, a reaction entry of the
// objective list, a danger point close by, the spawn pause, a retreat of
// mode 2, the objective, any other retreat, the seen enemy, the escort
// point, a vehicle to board, and last the memory or the wander points.
// Dead, out of play, throwing, busy or linked bots stay; the link of the
// driver's seat holds no one, since the driver steers what it is linked to.
MoveGoal pick_reaction_goal(const BotRecord& bot, const BotView& view);

// The objective's goal by its kind; none without an objective.
std::optional<MoveGoal> objective_move_goal(const BotRecord& bot, const BotView& view);

// The remembered enemy spot (or the vantage point over it) to check, else
// a noticed point not given up; none when the bot stands at each of them.
std::optional<math::Vec3> memory_spot_goal(const BotRecord& bot, const BotView& view);

// The goal among the wander points `wander`.
MoveGoal wander_goal(const BotRecord& bot, const BotView& view, std::span<const math::Vec3> wander);

// Whether the spawn pause keeps the bot where it is: it runs, no enemy is
// in sight and the objective gives no reason to move.
bool spawn_pause_holds(const BotRecord& bot, const BotView& view);

// The objective's second point for an escorting bot on foot with no
// retreat, no enemy in sight and no pick-up holding it back.
std::optional<MoveGoal> objective_escort_goal(const BotRecord& bot, const BotView& view);

}  // namespace brov::bots

#pragma once
// What a bot does about its objective before it fights in a tick: the
// per-bot bookkeeping that the objective choice and the fight read on later
// ticks (zone match, crossing point, carrier toggle, progress and give-up
// trackers), and the actions that take the whole usercmd:
// holding use on a spot, using an aimed point, looking at a point and using
// it, and destroying an objective with the special weapon. Also the arrival
// test and the gate the driver and the fight consult. Pure over the bot's
// record and its view of the tick.

#include <array>
#include <cstdint>
#include <optional>

#include "bots/engage.h"
#include "bots/objective.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// An objective by its kind number (−1 none, 0 to 12) with the values the
// actions read: `point` is the zone's point (kinds 2, 5), the point (3, 8
// to 11), the stand point (4), the centre (6) or the first point (7, 0, 1,
// 12); `second` the aimed point (4), the second point (6, 7) or the target
// point (0, 1, 12).
struct ActionObjective {
    std::int32_t kind = -1;
    math::Vec3 min{};
    math::Vec3 max{};
    math::Vec3 point{};
    math::Vec3 second{};
    float radius = 0.0f;
    float height = 0.0f;
    std::uint32_t limit = 0;
    bool flag = false;
};

// The chosen goal as an objective of its kind. A base strike is kind 0, or
// kind 1 from its approach point; its flag is whether it has a spot to aim
// at, the target point that spot (else the base).
ActionObjective action_objective(const ObjectiveGoal& goal);

// The point the held objective point is measured against: the zone's point
// (2, 5), the second point (6, 7), the point (4, 8, 9, 11); none otherwise.
std::optional<math::Vec3> objective_reference_point(const ActionObjective& objective);

// The objective as the tick takes it: with the held objective point within
// 32 units of the reference point, a hold at that point (kind 3, radius 0).
ActionObjective held_point_rule(const BotRecord& bot, const ActionObjective& objective);

// Whether the bot has arrived; false with no objective and for kinds 8, 9.
bool objective_reached(const BotView& view, const ActionObjective& objective);

// Whether the objective keeps the bot where it is.
bool objective_holds_bot(const BotRecord& bot, const BotView& view);

// The driver's fight gate with the objective's hold consulted.
bool engage_ready(const BotRecord& bot, const BotView& view);

// Whether the objective state gives the bot a reason to move.
bool objective_gives_reason(const BotRecord& bot, const BotView& view);

// Whether `a` lies within 24 units of `b` horizontally and 48 vertically.
bool point_within_reach(const math::Vec3& a, const math::Vec3& b);

// (pitch, yaw) from the bot's eye toward `point`, pitch held within ±80.
std::array<float, 2> angles_to_point(const BotView& view, const math::Vec3& point);

// The use key alone at `angles`: ends the engagement, resets the stuck
// tracker to the bot's origin.
BotUsercmd press_use(BotRecord& bot, const BotView& view, const BotUsercmd& cmd, const std::array<float, 2>& angles);

struct ActionWeapon {
    bool present = false;
    std::uint8_t weapon = 0;
    bool operator==(const ActionWeapon&) const = default;
};
// Which of the view's two action weapons to take; not present unless both
// are non-zero. `preference` is the second mask's wanted bit.
ActionWeapon pick_action_weapon(const BotView& view, bool preference);

// Counts a failed action at `point`; a third failure in a row at the same
// spot (within 64 units horizontally, 96 vertically) avoids it for 1200
// ticks.
void note_failed_spot(BotRecord& bot, const math::Vec3& point);

// The objective part of a tick for the chosen objective (`action_objective`
// of the choice): counts the action cooldown down, keeps the bookkeeping
// and, when an action takes the tick, answers its usercmd built on `cmd`;
// none when the tick goes on.
std::optional<BotUsercmd> act_on_objective(BotRecord& bot, const BotView& view, const ActionObjective& objective,
                                           const BotUsercmd& cmd);

}  // namespace brov::bots

#pragma once
// A bot's act step for one tick, `engage_enemy`: its objective actions, the
// decision to start a grenade throw and the look held on a throw target,
// whether the bot holds still, its walk toward the goal, the fight and the
// weapon handling, in that order, each able to end the tick with its own
// usercmd. Pure over the bot's record and its view of the tick.

#include <array>
#include <cstdint>
#include <optional>

#include "bots/engage.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// The usercmd of the tick from the one route following planned.
BotUsercmd engage_enemy(const BotUsercmd& planned, BotRecord& bot, const BotView& view);

// The objective's stand point as a throw target: only for a kind-4
// objective of a list-form record, not held, not thrown at last, with one
// of the record's points within 300 units of it.
std::optional<math::Vec3> objective_throw_point(const BotRecord& bot, const BotView& view);

// The usercmd angles of a throw's view: toward the lob solution less the
// view kick when offered, else (unless turning away) toward the look point
// aimed higher with the distance, else the turn-away's, else the view
// itself, turned by the skill's step.
std::array<std::int32_t, 3> look_steer(const BotRecord& bot, const BotView& view);

// Whether the throw decision starts a throw this tick (counting the throw
// cooldown down); when it does, the throw's state is set and `cmd` is the
// tick's usercmd.
bool decide_throw(BotRecord& bot, const BotView& view, BotUsercmd& cmd);

// Whether the bot holds still this tick: the objective holds it, its gun
// is deployed, it stands at the pick-up spot it visits, or its spawn pause
// runs with no enemy and no objective reason to move.
bool holds_still(const BotRecord& bot, const BotView& view);

// Whether a bot that holds still stands at its objective spot.
bool at_objective_spot(const BotRecord& bot, const BotView& view);

// Whether `a` lies more than 250 and less than 800 units from `b`.
bool within_throw_range(const math::Vec3& a, const math::Vec3& b);

}  // namespace brov::bots

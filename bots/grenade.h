#pragma once
// A bot's grenade throw once the throw decision has started it: switching
// to the grenade, holding it (cooking a grenade that can be cooked),
// turning away from an enemy too near, waiting for the aim, releasing it
// and switching back, with the flee movement away from a live grenade; and
// the look point that the throw view, the throw decision and the driver's
// lob probe share. Pure over the bot's record and its view of the tick,
// but for the debug line of each release (`brov_server::bots::grenade`).

#include <cstdint>
#include <optional>
#include <string>

#include "bots/engage.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

// Whether the game reports the bot busy with an objective action.
bool bot_busy(const BotView& view);

// The point the bot looks at for a throw, or none.
std::optional<math::Vec3> bot_look_point(const BotRecord& bot, const BotView& view);

// The Seen memory's point while it may be thrown at: the enemy was last
// slower than 100 and the memory is 4 to 60 ticks old.
std::optional<math::Vec3> remembered_throw_point(const BotRecord& bot);

// The memory's age: the search memory less its ticks left, at least 0.
std::uint32_t memory_age(const BotRecord& bot, std::uint32_t memory_steps);

// Whether the seen enemy may move the throw target.
bool passes_throw_filter(const BotRecord& bot, const BotView& view);

// One tick of a started throw on `cmd` (the usercmd built so far). False
// when the throw was abandoned this tick and the engagement is to run.
bool run_grenade_throw(BotRecord& bot, const BotView& view, BotUsercmd& cmd);

// The move axes straight away from the view's flee point for the usercmd's
// yaw; only the low four bits of the second button byte stay. Nothing
// without a flee point or while busy, linked or using an object.
void flee_movement(const BotView& view, BotUsercmd& cmd);

// The release's debug line.
std::string throw_log_line(const BotRecord& bot, const BotView& view);

}  // namespace brov::bots

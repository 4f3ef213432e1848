#pragma once
// The weapon handling at the end of a bot's tick: carrying out a pending
// switch through the usercmd's weapon byte, the reload rule, and whether
// the objective keeps the bot from visiting a pick-up spot. Pure over the
// bot's record and its view of the tick.

#include <array>
#include <cstdint>

#include "bots/engage.h"
#include "bots/record.h"

namespace brov::bots {

inline constexpr std::uint8_t WEAPON_RELOAD = 0x08;
inline constexpr std::uint32_t SWITCH_GIVE_UP_TICKS = 40;

// Whether the objective keeps the bot from a pick-up spot visit.
bool pick_up_blocked(const BotRecord& bot, const BotView& view);

// Carries the pending switch into `cmd.weapon` until the weapon is in
// hand, out of the weapon numbers or no longer held, giving it up after 40
// ticks. True when the weapon byte was set.
bool carry_weapon_switch(BotRecord& bot, const BotView& view, BotUsercmd& cmd);

// Whether the bot reloads this tick; `switch_sent` is whether the weapon
// byte asks for a switch this tick.
bool reload_wanted(const BotRecord& bot, const BotView& view, bool switch_sent);

// The weapon handling of the tick after the fight: the switch to the
// preferred weapon, the pending switch, the reload, and the pick-up spot
// visits. `final_view` (pitch, yaw) is the view the fight ended with; at a
// spot without an enemy the bot turns toward the spot's look point, which
// updates it and rewrites the usercmd's angles.
void handle_weapons_and_pickups(BotUsercmd& cmd, BotRecord& bot, const BotView& view,
                                std::array<float, 2>& final_view);

}  // namespace brov::bots

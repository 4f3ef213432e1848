#pragma once
// What the served search and destroy games tell a bot's objective actions
// about the bomb: whether the game holds the bot in a plant or a defuse,
// and the zone the bot's objective choice spreads it to, as the objective
// zone with its use limit. Shared by the CoD1/UO, CoD2 and CoD4 deals; pure
// over the dealt block and the bot's view.

#include <cstdint>
#include <span>

#include "bots/objective_views.h"
#include "bots/record.h"

namespace brov::bots {

// A use the objective actions hold without a limit the game gives: six
// seconds of 50-ms ticks.
inline constexpr std::uint32_t DEFAULT_USE_TICKS = 120;

// Whether the bot, in play and linked where it stands, is inside one of
// `zones` (8 units in from its sides, its feet below the top and its head
// above the bottom) or within 16 units across and 32 up of a zone's walk
// point.
bool stands_in_bomb_zone(const BotView& view, std::span<const ObjectiveZone> zones);

// Whether the bot, in play and linked where it stands, is within 96 units
// of the planted bomb across and up.
bool held_at_bomb(const BotView& view, const PlantedBomb& bomb);

// Whether the game reports the bot's bomb action as running: held at the
// bomb while one is planted, else held in a bomb zone.
bool sd_action_running(const BotView& view, const SdObjectiveView& sd);

// Sets `in.zone` and `in.target` from `sd`: the bomb zone the objective
// choice picks by `sd.spread` and `spread_index`, `use_limit` ticks as the
// limit of a use held there, both active with `live`. Leaves them unset
// without a bomb zone.
void fill_sd_action_zone(ObjectiveActionInputs& in, const SdObjectiveView& sd, std::uint32_t spread_index,
                         std::uint32_t use_limit, bool live);

}  // namespace brov::bots

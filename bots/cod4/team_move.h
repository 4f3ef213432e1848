#pragma once
// A CoD4 bot's team move over its world: the shared move, answered through
// the running level's first team menu as the slot's next client command.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bots/cod4/world.h"

namespace brov::bots::cod4 {

// The menu number of the running level's first precached menu whose name
// starts "team_"; none without a level or such a menu.
std::optional<std::uint32_t> find_team_menu_cod4(BotWorld& world);

// The bot in `slot` asks for `team` through the team menu, at once; a slot
// without a bot record is left alone.
void switch_bot_team_cod4(BotWorld& world, std::size_t slot, std::uint8_t team);

}  // namespace brov::bots::cod4

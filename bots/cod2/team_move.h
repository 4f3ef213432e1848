#pragma once
// A CoD2 bot's team move over its world: the shared move, answered through
// the server's first team menu as the slot's next client command. Main
// thread only.

#include <cstddef>
#include <cstdint>

#include "bots/cod2/world.h"

namespace brov::bots::cod2 {

// The bot in `slot` asks for `team` through the first team menu, at once;
// a slot without a bot record is left alone.
void switch_bot_team_cod2(BotWorld& world, std::size_t slot, std::uint8_t team);

}  // namespace brov::bots::cod2

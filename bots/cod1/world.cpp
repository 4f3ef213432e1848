/*
 * Reads the level's clock, falling back to the server's time when the level or its state is null.
 */
#include "bots/cod1/world.h"

#include "game/host/game_host.h"
#include "game/cod1/frame.h"

namespace brov::bots::cod1 {

std::int32_t level_time_of(BotWorld& world) {
    const game::cod1::LevelCod1* level = world.level();
    return level != nullptr && level->state ? level->state->level_clock.time : world.server_time();
}

}  // namespace brov::bots::cod1

#include "bots/cod1/world.h"

#include "game/host/game_host.h"
#include "game/script/load.h"

namespace brov::bots::cod1 {

std::int32_t level_time_of(BotWorld& world) {
    const game::script::Level* level = world.level();
    return level != nullptr && level->state ? level->state->level_clock.time : world.server_time();
}

}  // namespace brov::bots::cod1

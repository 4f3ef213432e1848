/*
 * Builds the starting game record of a CoD2 level and passes a level start to the shared script
 * loader under the CoD2 profile.
 */
#include "game/script/cod2_start.h"

#include <utility>

#include "game/level/game_profile.h"

namespace brov::game::script {

GameRecordCod2 host_level_init_step(level::SharedLevelWorld world) {
    GameRecordCod2 record;
    // One record per client slot, so a slot number indexes its own record without a search.
    record.clients.assign(entity::CLIENT_SLOT_COUNT, TestClientRecordCod2{});
    record.random = std::make_shared<SharedRandomCod2>(math::seed_crt_random(1));
    record.world = std::move(world);
    return record;
}

LevelLoadOutcome start_level_cod2(const world::BspFileV59& map, std::string_view map_name, std::string_view gametype,
                                  LevelLoadInputs inputs, LevelCarry carry) {
    (void)map;
    return load_level_scripts_cod1(level::GAME_PROFILE_COD2, map_name, gametype, std::move(inputs), std::move(carry));
}

}  // namespace brov::game::script

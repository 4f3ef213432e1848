/*
 * Moves the CoD4 tables into a level's host state and starts level scripts through the shared
 * loader under the CoD4 profile.
 */
#include "game/script/cod4_load.h"

#include <utility>

#include "game/level/game_profile.h"

namespace brov::game::script {

void prepare_level_state_cod4(level::LevelState& state, Cod4LevelData data) {
    // Bound as a reference so the moves below fill the state's own record.
    cod4::HostState& cod4 = cod4::cod4_host_state(state);
    cod4.lookup_tables = std::move(data.lookup_tables);
    cod4.weapon_defs = std::move(data.weapon_defs);
}

LevelLoadOutcome load_level_scripts_cod4(std::string_view map, std::string_view gametype, LevelLoadInputs inputs,
                                         LevelCarry carry, Cod4LevelData) {
    return load_level_scripts_cod1(level::GAME_PROFILE_COD4, map, gametype, std::move(inputs), std::move(carry));
}

}  // namespace brov::game::script

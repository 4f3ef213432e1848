#include "game/cod2/level_start.h"

#include <utility>

#include "game/rules_profile.h"

namespace brov::game::cod2 {

script::LevelLoadOutcome start_level_cod2(const world::BspFileV59& map, std::string_view map_name,
                                          std::string_view gametype, script::LevelLoadInputs inputs,
                                          script::LevelCarry carry, const script::GameLoadSteps& game_steps) {
    // The world pieces travel in the carry, so the load reuses them and never
    // opens the map file.
    carry.world.area_tree = script::build_area_tree_with_boxes(map, {});
    carry.world.map_data = std::make_shared<const script::LevelMapData>(script::build_level_map_data(map));
    inputs.weapon_data = std::make_shared<const weapon::WeaponTable>();
    return script::load_level_with_steps(RULES_COD2, map_name, gametype, std::move(inputs), std::move(carry),
                                         game_steps);
}

}  // namespace brov::game::cod2

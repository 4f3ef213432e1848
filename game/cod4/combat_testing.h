#pragma once
// The combat weapons of the fixture writer (a rifle with its grenade
// launcher, a pistol, a frag grenade, a clip-only weapon and a large-calibre
// rifle) read from their zone into the level's weapon table, and a CoD4 level
// data record holding them beside the stock test weapons.

#include <gtest/gtest.h>

#include <vector>

#include "cod4/zone_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/weapon_table.h"
#include "tools/fixtures/cod4_combat_weapons.h"

namespace brov::game::cod4::testing {

inline Cod4WeaponDefs combat_weapon_defs_cod4() {
    Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(tools::ff_combat_weapon_zone());
    EXPECT_TRUE(walked) << (walked ? "" : walked.error().joined());
    if (!walked) return {};
    const std::vector<const brov::cod4::ZoneAssets*> zones{&*walked};
    return build_weapon_table_cod4(zones, nullptr);
}

// The weapons of the weapon-fire tests, read from their zone.
inline Cod4WeaponDefs fire_weapon_defs_cod4() {
    Result<brov::cod4::ZoneAssets> walked = brov::cod4::testing::walk_image(tools::ff_fire_weapon_zone());
    EXPECT_TRUE(walked) << (walked ? "" : walked.error().joined());
    if (!walked) return {};
    const std::vector<const brov::cod4::ZoneAssets*> zones{&*walked};
    return build_weapon_table_cod4(zones, nullptr);
}

inline Cod4LevelData combat_level_data_cod4() {
    Cod4LevelData data = cod4_level_data();
    for (auto& [name, def] : combat_weapon_defs_cod4()) data.weapon_defs[name] = def;
    return data;
}

}  // namespace brov::game::cod4::testing

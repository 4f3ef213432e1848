#pragma once
// The level script load of CoD4: the road of the CoD1 family with the CoD4
// profile built in and four steps of its own once the file set is stored:
// the configstring cursors restart at the CoD4 ranges with the constant
// table attached, the level takes the CoD4 asset source, the host state
// takes the level data's tables and seeds its ring, and "defaultweapon_mp"
// is registered (a failure is only logged). Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "game/cod4/host_state.h"
#include "game/script/load.h"

namespace brov::game::cod4 {

// What the CoD4 host hands to a level load besides the common inputs.
struct Cod4LevelData {
    // The host's lookup tables, copied into the host state.
    std::array<std::vector<std::uint8_t>, 7> lookup_tables{};
    // The weapon definitions of the level's zones and weapon files.
    Cod4WeaponDefs weapon_defs;
    // The zones' asset source; "radiant/keys.txt" is read through it when set.
    std::shared_ptr<const fs::AssetSource> asset_source;
    // Seeds the host state's own ring.
    std::uint32_t seed = 0;
    // The level's model tables, which the traces of model entities read and
    // the model map's tags come from.
    LevelModelsCod4 models;
    // The level's animations, which the animation builtins read.
    std::shared_ptr<const LevelAnimsCod4> anims;
    // The zones' string tables, which the table lookups read.
    std::shared_ptr<const StringTableMapCod4> string_tables;
};

// The default weapon a CoD4 level registers first.
inline constexpr std::string_view DEFAULT_WEAPON_COD4 = "defaultweapon_mp";

// The CoD4 steps on a prepared level state: cursors, asset source, host
// state tables and ring, the level's models with the CoD4 link services
// that answer from them, the CoD4 spawn services (before the map spawns), the model map (each posed model's bones as its
// tags, with their rest poses), the animations, the string tables, the
// default weapon.
void prepare_level_state_cod4(level::LevelState& state, Cod4LevelData data);

// Loads and starts a CoD4 level; the errors of `load_level_scripts_cod1`.
script::LevelLoadOutcome load_level_scripts_cod4(std::string_view map, std::string_view gametype,
                                                 script::LevelLoadInputs inputs, script::LevelCarry carry,
                                                 Cod4LevelData data);

}  // namespace brov::game::cod4

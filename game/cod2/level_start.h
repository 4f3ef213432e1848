#pragma once
// The CoD2 level start: the CoD2 host loads the level's world itself and
// then starts the level's scripts from that world. The level's game record
// is the level state's `Cod2HostState`, made with it, so the level has one
// shared random source. The level's area tree and map data always come from
// the loaded world, so the script load never reads the map file. Main thread
// only.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "game/level/level_world.h"
#include "game/script/client_cells.h"
#include "game/script/load.h"
#include "world/bsp.h"

namespace brov::game::cod2 {

// Starts a CoD2 level on the loaded world `map` (its models and entity
// text): the area tree over its first model (±65536 without one), its map
// data, an empty weapon table, and `carry` with these world pieces, through
// `load_level_with_steps` with the CoD2 profile and the host's `game_steps`
// (run before the level's scripts); its result unchanged.
script::LevelLoadOutcome start_level_cod2(const world::BspFileV59& map, std::string_view map_name,
                                          std::string_view gametype, script::LevelLoadInputs inputs,
                                          script::LevelCarry carry, const script::GameLoadSteps& game_steps = {});

}  // namespace brov::game::cod2

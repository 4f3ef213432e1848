#pragma once
// The CoD2 level start: the CoD2 host loads the level's world itself, makes
// its per-level game record, and then starts the level's scripts from that
// world. The level's area tree and map data always come from the loaded
// world, so the script load never reads the map file. Main thread only.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "game/level/level_world.h"
#include "game/script/client_cells.h"
#include "game/script/load.h"
#include "world/bsp.h"

namespace brov::game::script {

// The CoD2 host's game record of one level, as it starts: one free slot, two
// empty lists, 64 free client records, the shared random record from seed
// 1 and the loaded world it was made for.
struct GameRecordCod2 {
    // First words of the slot records; -1 is free.
    std::vector<std::int32_t> slots{-1};
    std::vector<std::uint32_t> first_list;
    std::vector<std::uint32_t> second_list;
    std::vector<TestClientRecordCod2> clients;
    std::shared_ptr<SharedRandomCod2> random;
    std::uint64_t random_word = 0;
    std::uint32_t random_tag = 0x89ABCDEF;
    level::SharedLevelWorld world;
};

// The game record of a level of `world`.
GameRecordCod2 host_level_init_step(level::SharedLevelWorld world);

// Starts a CoD2 level on the loaded world `map` (its models and entity
// text): the area tree over its first model (±65536 without one), its map
// data, an empty weapon table, and `carry` with these world pieces, through
// `load_level_scripts_cod1` with the CoD2 profile; its result unchanged.
LevelLoadOutcome start_level_cod2(const world::BspFileV59& map, std::string_view map_name, std::string_view gametype,
                                  LevelLoadInputs inputs, LevelCarry carry);

}  // namespace brov::game::script

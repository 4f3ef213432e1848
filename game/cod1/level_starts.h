#pragma once
// What the CoD1/UO game rules keep from one level start to the next
// (`LevelStartsCod1`): the inputs the server's constructor gives the first
// level, the gametype script overlay, the UO map config last run, what the
// running level was started with, and what a restart or a level change
// carries into the next start and asks of it, the gametypes latched and
// remembered, and the count of test clients. The server record holds one;
// the level start reads and writes it. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/text.h"
#include "game/model_collision.h"
#include "game/script/load.h"

namespace brov::game::cod1 {

// What the CoD1 game receives from the constructor for its first level.
struct GameStartCod1 {
    std::uint64_t seed = 0;  // with bit 0 set
    std::uint64_t bots = 0;
    bool bots_shoot = true;
    float fall_damage_min_height = 0.0f;
    float fall_damage_max_height = 0.0f;
    // The game's own 128-bit generator state, derived from the seed.
    std::array<std::uint64_t, 2> generator{};
};

// What a restart or a level change takes out of the level it tears down
// for the next level start: the level's cvars, what the scripts keep (the
// `pers` arrays, `game`, the compile caches, the area tree) and the entity
// models already loaded, whose files count as read again once a model is
// asked for.
struct LevelCarrySlotCod1 {
    std::optional<CvarStore> cvars;
    game::script::LevelCarry carry;
    game::EntityModelCollisionCache model_collisions;
};

// How the next level start is asked for by a restart or a level change: the
// gametype the level records as started with and the one it runs (none:
// the start reads "g_gametype" itself), and whether the scripts asked for a
// persistent restart.
struct LevelStartRequestCod1 {
    std::optional<std::pair<std::string, std::string>> gametypes;
    bool persistent = false;
};

struct LevelStartsCod1 {
    GameStartCod1 game_start;
    // The gametype script overlay: its game path and text.
    std::optional<std::pair<std::string, std::string>> gametype_overlay;
    // The name of the last "{gametype}_{map}.cfg" run at a UO level start.
    std::string uo_map_config;
    // "g_gametype" and "sv_maxclients" as the running level was started with.
    std::optional<std::pair<std::string, std::string>> started_with;
    std::optional<LevelCarrySlotCod1> carry;
    std::optional<LevelStartRequestCod1> request;
    // The "g_gametype" the serverinfo was last built with, and the last
    // non-empty one a level start or a frame saw, which a persistent restart
    // keeps.
    std::optional<std::string> applied_gametype;
    std::optional<std::string> remembered_gametype;
    // The test clients the scripts and the console have added; each level
    // starts counting from it.
    std::uint32_t test_client_count = 0;
};

}  // namespace brov::game::cod1

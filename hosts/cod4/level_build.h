#pragma once
// The step of a CoD4 level load that turns a loaded map into a running
// level: it makes sure the install's iwd archives are mounted (once per
// process), sets the level's cvars, builds the brush-model table and the area
// tree, builds the level world, and starts the game with its level scripts.
// The three phases are booked in the tick profile as "console/iwds" (only
// when it mounts), "console/brush models" and "console/game init"; each span
// is closed whether its phase succeeded or not.
//
// What comes after the host (the game world core's area tree, the level
// script loading) is reached through `LevelGameSideCod4`, so this step runs
// the same under the console's map command, at start-up and in tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "cod4/install.h"
#include "fs/file_set.h"
#include "game/level/level_world.h"
#include "world/collision/clip_world.h"

namespace brov::hosts::cod4 {

inline constexpr std::size_t LEVEL_LOOKUP_TABLE_COUNT_COD4 = 7;

// The lookup tables the host keeps for its levels and copies into every game
// it starts. Their rows are the host's to shape; this step only copies them.
using LevelLookupTablesCod4 = std::array<std::vector<std::uint8_t>, LEVEL_LOOKUP_TABLE_COUNT_COD4>;

// The bounds of the clip map's inline models, in model order.
using BrushModelTableCod4 = std::vector<world::ClipBounds>;

// What the level load keeps between levels and hands to each build.
struct LevelLoadContextCod4 {
    // The install's main directory, mounted by the first build and kept for
    // every later level.
    std::shared_ptr<fs::FileSet> file_set;
    // The loaded map's clip map, shared with the level setup that built it;
    // none for a map without one.
    std::shared_ptr<const world::ClipWorld> clip_map;
    LevelLookupTablesCod4 lookup_tables;
    world::ClipBounds world_bounds;
    // A game record of an earlier level exists.
    bool game_exists = false;
};

// What the game start receives. The texts point into the build's arguments
// and live as long as the call.
struct GameStartCod4 {
    std::string_view map_name;
    std::string_view gametype;
    std::shared_ptr<fs::FileSet> file_set;
    BrushModelTableCod4 brush_models;
    LevelLookupTablesCod4 lookup_tables;  // a copy of the context's
    // None when the map has no clip map. The game start clears its
    // collision lists, so it is the start's own.
    std::shared_ptr<game::level::LevelWorld> level_world;
    bool game_exists = false;
};

// The game's side of a level build, called in this order: the inline model
// bounds (only when the map has a clip map), the area tree, the game start.
class LevelGameSideCod4 {
public:
    virtual ~LevelGameSideCod4() = default;
    // The bounds of `clip_map`'s inline models, in model order. The clip
    // world interface does not reach the models, so the side that knows the
    // clip map's concrete record answers.
    virtual BrushModelTableCod4 inline_model_bounds(const world::ClipWorld& clip_map) = 0;
    // Builds the area tree of linked entities over the world bounds; the
    // game start that follows in the same build runs on it.
    virtual void build_level_area_tree(const world::ClipBounds& world_bounds) = 0;
    // Starts the game and runs the level scripts; its error is the build's.
    virtual Status load_level_scripts_cod4(GameStartCod4 start) = 0;
};

// Builds the level `map_name` of `gametype`. Mounts `install.game_dir`/main
// (no mod) when `context` has no file set yet and keeps it there; a mount
// error is returned as it stands and nothing else runs. Sets "g_gametype" and
// "mapname" in `level_cvars`; with `clear_modified` every cvar of the store
// then loses its modified mark. Returns the game start's result unchanged.
Status build_level_cod4(LevelLoadContextCod4& context, const brov::cod4::Cod4Install& install,
                        std::string_view map_name, std::string_view gametype, CvarStore& level_cvars,
                        bool clear_modified, LevelGameSideCod4& game);

}  // namespace brov::hosts::cod4

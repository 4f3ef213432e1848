/*
 * Runs the phases of a level build in a fixed order and passes their results on to the game start.
 * Only a failed mount ends it early, before any cvar or the game side is touched.
 */
#include "hosts/cod4/level_build.h"

#include <optional>
#include <utility>

#include "engine/cvars.h"
#include "game/cod4/level_world.h"
#include "platform/tick_profile.h"

namespace brov::hosts::cod4 {

Status build_level_cod4(LevelLoadContextCod4& context, const brov::cod4::Cod4Install& install,
                        std::string_view map_name, std::string_view gametype, CvarStore& level_cvars,
                        bool clear_modified, LevelGameSideCod4& game) {
    // A failed mount returns before the assignment, so the next build tries again. Once set, the
    // file set is kept even if a later `install` names another directory.
    if (!context.file_set) {
        platform::ProfileScope span("console/iwds");
        context.file_set = BROV_TRY(fs::mount_game_dir(install.game_dir / "main", std::nullopt));
    }

    engine::set_cvar(level_cvars, "g_gametype", gametype);
    engine::set_cvar(level_cvars, "mapname", map_name);
    // Comes after the two sets, so that marks they leave are cleared too.
    if (clear_modified) {
        for (auto& entry : level_cvars) entry.second.modified = false;
    }

    BrushModelTableCod4 brush_models;
    {
        platform::ProfileScope span("console/brush models");
        // Without a clip map the table stays empty, yet the area tree is still built.
        if (context.clip_map) brush_models = game.inline_model_bounds(*context.clip_map);
        game.build_level_area_tree(context.world_bounds);
    }

    platform::ProfileScope span("console/game init");
    GameStartCod4 start;
    start.map_name = map_name;
    start.gametype = gametype;
    start.file_set = context.file_set;
    start.brush_models = std::move(brush_models);
    start.lookup_tables = context.lookup_tables;
    if (context.clip_map) start.level_world = game::cod4::build_level_world_cod4(context.clip_map);
    start.game_exists = context.game_exists;
    return game.load_level_scripts_cod4(std::move(start));
}

}  // namespace brov::hosts::cod4

#pragma once
// A CoD4 level with playing clients for the benchmarks, fuzz targets and
// tests (no test framework): the box room map with in-memory scripts, the
// given callback file, "defaultweapon_mp" as its one weapon (or the given
// level data), and the demo install's box room as its collision world;
// `g_speed` 190 and `g_gravity` 800 as the server's stock cvars hold them. Each client is connected and
// the first frames run its connect callback, which is expected to play and
// spawn it; then each gets the move speed scale of a fresh record. Failures
// are error values.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "game/cod4/client_record.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load.h"
#include "game/host/level_state.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::cod4::testing {

inline constexpr std::string_view PLAYING_LEVEL_DM_COD4 =
    "main()\n{\n    maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n}\n";
inline constexpr std::string_view PLAYING_LEVEL_STRUCT_COD4 = "InitStructs() {}\nCreateStruct() {}\n";

struct PlayingLevelCod4 {
    // One frame `step` ms after the last; the commands the scripts queued
    // for clients are dropped.
    void frame(std::int32_t step) {
        time += step;
        run_level_frame_cod4(*level, time, steps);
        level->state->outgoing.commands.clear();
    }

    brov::testing::TempDir dir;
    std::optional<script::Level> level;
    RunningLevelStepsCod4 steps;
    std::int32_t time = 1000;
};

// The box room's collision world, built once.
inline Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> playing_level_world_cod4() {
    static const Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> world =
        demo_room_world_cod4();
    return world;
}

// The level data with "defaultweapon_mp" as its one weapon.
inline Cod4LevelData playing_level_data_cod4() {
    Cod4LevelData data;
    auto weapon = std::make_shared<Cod4WeaponDef>();
    weapon->def.name = std::string(DEFAULT_WEAPON_COD4);
    data.weapon_defs[weapon->def.name] = weapon;
    return data;
}

// The level with `clients` clients after `frames` frames at `fps`, loaded
// with `data`; "a client did not spawn" unless every one of them plays
// (`pm_type` 0).
inline Result<std::unique_ptr<PlayingLevelCod4>> make_playing_level_cod4(
    std::string_view callbacks, std::uint32_t clients, std::int32_t fps, std::int32_t frames,
    Cod4LevelData data = playing_level_data_cod4()) {
    auto out = std::make_unique<PlayingLevelCod4>();
    auto files = tools::mount_bsp59_map(out->dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
    if (!files) return files.error();
    script::LevelLoadInputs in;
    const std::string callback_text(callbacks);
    in.source = [callback_text](std::string_view path) -> std::optional<std::string> {
        if (path == "maps/mp/gametypes/_callbacksetup") return callback_text;
        if (path == "maps/mp/gametypes/dm") return std::string(PLAYING_LEVEL_DM_COD4);
        if (path == "codescripts/struct") return std::string(PLAYING_LEVEL_STRUCT_COD4);
        if (path == "maps/mp/t1") return std::string("main()\n{\n}\n");
        return std::nullopt;
    };
    in.files = std::move(*files);
    script::LevelLoadOutcome loaded = load_level_scripts_cod4("t1", "dm", std::move(in), {}, std::move(data));
    if (!loaded) return loaded.error().error;
    out->level.emplace(std::move(*loaded));
    auto world = playing_level_world_cod4();
    if (!world) return world.error();
    // What the server's stock cvars would hold.
    out->level->state->cvars().insert_or_assign("g_speed", Cvar{"190"});
    out->level->state->cvars().insert_or_assign("g_gravity", Cvar{"800"});
    HostState& cod4 = cod4_host_state(*out->level->state);
    keep_collision_world_cod4(cod4, std::move(*world));
    cod4.fps = fps;
    cod4.frame_msec = 1000 / fps;
    for (std::uint32_t c = 0; c < clients; ++c) {
        init_game_client_cod4(*out->level, c, "player" + std::to_string(c), {});
        host::ClientGameState& record = out->level->state->clients.records.at(c);
        record.state = 0;
        record.in_game = true;
    }
    for (std::int32_t i = 0; i < frames; ++i) out->frame(cod4.frame_msec);
    for (std::uint32_t c = 0; c < clients; ++c) {
        brov::cod4::PlayerStateSlots* ps = used_player_slots_cod4(*out->level, c);
        if (ps == nullptr || (*ps)[ps_slot_cod4("pm_type")] != 0) return Error("a client did not spawn");
        // The move speed scale of a fresh record, as the client end frame
        // copies it in.
        (*ps)[ps_slot_cod4("moveSpeedScaleMultiplier")] = std::bit_cast<std::uint32_t>(1.0f);
    }
    return out;
}

}  // namespace brov::game::cod4::testing

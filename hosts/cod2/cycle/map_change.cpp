#include "hosts/cod2/cycle/map_change.h"

#include <fmt/format.h>

#include "base/laps.h"
#include "base/log.h"
#include "base/text.h"
#include "cod2/model.h"
#include "engine/cvars.h"
#include "engine/game_log.h"
#include "fs/read.h"
#include "game/script/cod2_start.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/rules_level.h"
#include "math/game_random.h"
#include "world/props.h"

namespace brov::hosts::cod2 {

namespace {

constexpr std::string_view CYCLE_TARGET = "brov_server::cod2::cycle";
constexpr int SPAWN_FRAMES = 3;
constexpr std::int32_t SPAWN_FRAME_MS = 100;

// The gametype script the command line gave, when it is the one this
// level's gametype loads.
std::optional<ScriptOverlay> overlay_for(const Cod2Host& host) {
    if (host.overlay && host.overlay->game_path == fmt::format("maps/mp/gametypes/{}", host.gametype))
        return host.overlay;
    return std::nullopt;
}

game::script::ScriptSource script_source(std::shared_ptr<fs::FileSet> files, std::optional<ScriptOverlay> overlay) {
    return [files = std::move(files), overlay = std::move(overlay)](std::string_view path) -> std::optional<std::string> {
        if (overlay && overlay->game_path == path) return overlay->text;
        std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*files, fmt::format("{}.gsc", path));
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
}

}  // namespace

LoadWorker::LoadWorker(std::function<void()> work)
    : thread_([this, work = std::move(work)] {
          try {
              work();
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

LoadWorker::~LoadWorker() {
    if (thread_.joinable()) thread_.join();
}

void LoadWorker::join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

std::unique_ptr<LoadWorker> spawn_load_worker_thread(std::function<void()> work) {
    return std::make_unique<LoadWorker>(std::move(work));
}

std::string mod_dir_name_cod2(const CvarStore& cvars, const fs::FileSet& files) {
    std::string fs_game = engine::cvar_string_or(cvars, "fs_game", "");
    if (!fs_game.empty()) return fs_game;
    if (!files.dirs.empty() && !files.dirs.back().filename().empty()) return files.dirs.back().filename().string();
    return "main";
}

Result<std::unique_ptr<Cod2Rules>> load_level_world_cod2(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files,
                                                         MapDataChoice data, CvarStore cvars,
                                                         game::script::LevelCarry carry) {
    brov::cod2::register_model_format_cod2();
    LoadLaps laps(fmt::format("cod2 level {} parts", host.map_name));

    FreshMapData* fresh = std::get_if<FreshMapData>(&data);
    const SharedMapData* reused = std::get_if<SharedMapData>(&data);
    const Cod2LoadedMap& map = fresh ? fresh->map : (*reused)->map;
    const brov::cod2::Cod2MapInfo& info = fresh ? fresh->info : (*reused)->info;

    std::shared_ptr<const world::CollisionWorld> props_world;
    std::unique_ptr<LoadWorker> worker;
    if (fresh) {
        auto source = std::make_shared<const fs::FileSetSource>(files);
        worker = spawn_load_worker_thread([&props_world, source, recorder = fresh->recorder, world = map.world] {
            fs::AccessLogGuard guard(recorder);
            if (std::optional<world::CollisionWorld> props = world::build_props_collision(source, world->entity_string))
                props_world = std::make_shared<const world::CollisionWorld>(std::move(*props));
        });
    }

    Result<brov::cod2::Cod2LevelWorld> level_world = brov::cod2::cod2_build_level_world(map.world, map.clip_map, info);
    record_lap(laps, "collision world");

    engine::set_cvar(cvars, "g_gametype", host.gametype);
    engine::set_cvar(cvars, "mapname", host.map_name);
    game::script::LevelLoadInputs inputs;
    inputs.source = script_source(files, overlay_for(host));
    inputs.files = files;
    inputs.configstrings.assign(CONFIGSTRINGS_COD2, std::string());
    inputs.cvars = std::move(cvars);
    inputs.start_time = static_cast<std::uint32_t>(host.server_time);
    game::script::LevelLoadOutcome loaded = level_world
        ? game::script::start_level_cod2(*map.world, host.map_name, host.gametype, std::move(inputs), std::move(carry))
        : game::script::LevelLoadOutcome(game::script::LevelLoadFailure{level_world.error(), {}, {}});
    record_lap(laps, "script");

    if (worker) {
        worker->join();
        record_lap(laps, "static models");
    }
    if (!loaded) return std::move(loaded).error().error;

    SharedMapData map_data = fresh ? make_map_data(std::move(*fresh), files, std::move(props_world)) : *reused;
    record_lap(laps, "combat and anims");
    time_load_phase(std::move(laps));
    return std::unique_ptr<Cod2Rules>(std::make_unique<Cod2LevelRules>(std::move(loaded).value(), std::move(map_data)));
}

Status cod2_load_level(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files, Cod2LevelCarry carry) {
    if (!files) return ok();
    LoadLaps laps(fmt::format("cod2 level {}", host.map_name));
    MapDataChoice data = BROV_TRY_CONTEXT(cod2_map_data(files, host.map_name, std::move(carry.previous_map_data)),
                                          fmt::format("map {} not loaded", host.map_name));
    record_lap(laps, "map");
    const brov::cod2::Cod2MapInfo& info = std::holds_alternative<FreshMapData>(data)
                                              ? std::get<FreshMapData>(data).info
                                              : std::get<SharedMapData>(data)->info;
    host.intermission_view = ViewPoint{info.intermission_origin, info.intermission_angles};

    engine::open_game_log(host.game_log, host.cvars, mod_dir_name_cod2(host.cvars, *files), cod2_initgame_info(host),
                          host.server_time);
    if (host.engine.random) carry.level.seed = math::game_random(*host.engine.random);

    std::unique_ptr<Cod2Rules> game = BROV_TRY_CONTEXT(
        load_level_world_cod2(host, files, std::move(data), host.cvars, std::move(carry.level)), "loading the level");
    record_lap(laps, "level");

    for (int frame = 0; frame < SPAWN_FRAMES; ++frame) {
        host.server_time += SPAWN_FRAME_MS;
        game->cod2_run_frame(host.server_time);
    }
    record_lap(laps, "spawn frames");
    time_load_phase(std::move(laps));

    host.game_state.reset();
    host.game_state = std::move(game);
    return ok();
}

}  // namespace brov::hosts::cod2

namespace brov::hosts::cod2 {

void cod2_finish_level_change(Cod2Host& host, std::string_view command, Status outcome) {
    if (outcome) return;
    Error error = std::move(outcome).error();
    if (host.game_state || !host.files) {
        log::error(CYCLE_TARGET, "cod2: {}: {}", command, error.joined());
        return;
    }
    error.context(fmt::format("cod2: {}", command));
    host.fatal_error = std::move(error);
}

Status cod2_restart_level(Cod2Host& host, std::string_view map_name) {
    Cod2LevelCarry carry;
    if (auto* running = dynamic_cast<Cod2LevelRules*>(host.game_state.get())) carry.previous_map_data = running->map_data;
    if (host.game_state) {
        engine::gamelog_shutdown(host.game_log, host.game_state->queued_log_lines, host.server_time, "ShutdownGame:");
        host.retired_game = std::move(host.game_state);
    }
    host.map_name = std::string(map_name);
    return cod2_start_level(host, host.files, std::move(carry));
}

Status cod2_map_command(Cod2Host& host, std::string_view map_name, bool devmap) {
    const std::string name = fold_name(map_name);
    const std::string path = fmt::format("maps/mp/{}.d3dbsp", name);
    if (!host.files || !fs::read_game_file_capped(*host.files, path)) {
        log::info(CYCLE_TARGET, "Can't find map {}", path);
        return ok();
    }
    BROV_TRY(cod2_restart_level(host, name));
    const std::string_view cheats = devmap ? "1" : "0";
    engine::set_cvar(host.cvars, "sv_cheats", cheats);
    if (host.game_state) engine::set_cvar(host.game_state->cvars, "sv_cheats", cheats);
    cod2_update_iwd_cvars(host);
    return ok();
}

}  // namespace brov::hosts::cod2

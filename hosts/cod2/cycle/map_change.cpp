/*
 * Loads, changes and restarts CoD2 levels. A full change reads the new map while the old level
 * still runs, tells the clients, retires the old game and goes through cod2_start_level; a restart
 * in place calls cod2_load_level directly and keeps the clients' gamestate. Both paths end in
 * cod2_load_level, which has load_level_world_cod2 build the rules, runs the spawn frames and only
 * then gives the game to the host. Once the old game is retired a failure leaves no level, which
 * cod2_finish_level_change treats as fatal.
 */
#include "hosts/cod2/cycle/map_change.h"

#include <fmt/format.h>

#include <chrono>

#include "base/internal_error.h"
#include "base/laps.h"
#include "base/log.h"
#include "base/text.h"
#include "cod2/model.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/game_log.h"
#include "engine/oob.h"
#include "engine/record_lines.h"
#include "fs/install.h"
#include "fs/read.h"
#include "game/cod2/level_start.h"
#include "game/cod2/mantle_anims.h"
#include "game/cod2/restart.h"
#include "game/host/game_host.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/configstrings.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/cycle/rotation.h"
#include "hosts/cod2/link_services.h"
#include "hosts/cod2/rules_level.h"
#include "math/game_random.h"
#include "net/connectionless.h"
#include "platform/receive.h"
#include "platform/tick_profile.h"
#include "world/props.h"

namespace brov::hosts::cod2 {

namespace {

// Each load runs three frames of 100 ms, so server_time moves on by 300 and the spawn counter by
// 150 before the host gets the level.
constexpr int SPAWN_FRAMES = 3;
constexpr std::int32_t SPAWN_FRAME_MS = 100;
// What each spawn frame adds to the level's spawn counter.
constexpr std::uint32_t SPAWN_COUNTER_STEP = 50;
// How long a restart lets the loading notice reach the clients.
constexpr std::chrono::milliseconds LOADING_NOTICE_WAIT{250};

// The gametype script the command line gave, when it is the one this
// level's gametype loads.
std::optional<ScriptOverlay> overlay_for(const Cod2Host& host) {
    // The path has no extension: gametype dm gives maps/mp/gametypes/dm. An overlay for another
    // gametype is left out, and the scripts then come from the iwds.
    if (host.overlay && host.overlay->game_path == fmt::format("maps/mp/gametypes/{}", host.gametype))
        return host.overlay;
    return std::nullopt;
}

game::script::ScriptSource script_source(std::shared_ptr<fs::FileSet> files, std::optional<ScriptOverlay> overlay) {
    // The returned function owns its file set and overlay, so it does not depend on the host
    // staying as it was. Script paths arrive without ".gsc", which is added only for the file
    // lookup; a script found in neither place gives nullopt.
    return [files = std::move(files), overlay = std::move(overlay)](std::string_view path) -> std::optional<std::string> {
        if (overlay && overlay->game_path == path) return overlay->text;
        std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*files, fmt::format("{}.gsc", path));
        if (!bytes) return std::nullopt;
        return file_text(std::span<const std::uint8_t>(*bytes));
    };
}

// Whether a restart may load `gametype`: the command line's script names
// it, or the iwds hold its script.
bool gametype_script_present(const Cod2Host& host, std::string_view gametype) {
    const std::string game_path = fmt::format("maps/mp/gametypes/{}", gametype);
    if (host.overlay && fs::equals_ignoring_ascii_case(host.overlay->game_path, game_path)) return true;
    // With no files mounted there is nothing to look in and nothing will be loaded, so the answer
    // is yes.
    return !host.files || fs::pk3_has_file(*host.files, game_path + ".gsc");
}

// Moves the previous map data out of the carry, so a second call with the same carry has nothing
// to reuse.
Result<MapDataChoice> read_map_data(const std::shared_ptr<fs::FileSet>& files, std::string_view map_name,
                                    Cod2LevelCarry& carry) {
    return cod2_map_data(files, map_name, std::move(carry.previous_map_data));
}

// A reused map is not read again, so its marks come from the list kept with it; a fresh map's come
// from its recorder. Without this the pure lists could miss the map's iwd.
void mark_map_data_referenced(fs::FileSet& files, const MapDataChoice& data) {
    if (const SharedMapData* reused = std::get_if<SharedMapData>(&data)) {
        for (const std::string& path : (*reused)->referenced_files) fs::mark_file_referenced(files, path);
    } else if (const FreshMapData& fresh = std::get<FreshMapData>(data); fresh.recorder) {
        for (const std::string& path : fresh.recorder->paths()) fs::mark_file_referenced(files, path);
    }
}

}  // namespace

// An exception that leaves a thread's function ends the process, so it is caught here and kept for
// join to rethrow on the waiting thread.
LoadWorker::LoadWorker(std::function<void()> work)
    : thread_([this, work = std::move(work)] {
          try {
              work();
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

// Waits on an early exit too, so the work cannot go on using locals of a caller that has left. A
// kept failure is dropped here, as a destructor must not throw.
LoadWorker::~LoadWorker() {
    if (thread_.joinable()) thread_.join();
}

void LoadWorker::join() {
    // A second call finds no joinable thread. The exchange clears the failure, so it is thrown
    // once only.
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

// The thread holds the worker's address, so the worker stays in one place on the heap while its
// owner can be moved.
std::unique_ptr<LoadWorker> spawn_load_worker_thread(std::function<void()> work) {
    return std::make_unique<LoadWorker>(std::move(work));
}

std::string mod_dir_name_cod2(const CvarStore& cvars, const fs::FileSet& files) {
    std::string fs_game = engine::cvar_string_or(cvars, "fs_game", "");
    if (!fs_game.empty()) return fs_game;
    // A last directory of "games/main" gives "main". A path that ends in a slash has an empty
    // filename and falls through to the default.
    if (!files.dirs.empty() && !files.dirs.back().filename().empty()) return files.dirs.back().filename().string();
    return "main";
}

// Builds the rules from fresh or reused map data without touching host.game_state. A world that
// cannot be built does not return at once: it is turned into a failed load outcome, so both kinds
// of failure leave through one exit after the worker has finished.
Result<std::unique_ptr<Cod2Rules>> load_level_world_cod2(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files,
                                                         MapDataChoice data, CvarStore cvars,
                                                         game::script::LevelCarry carry) {
    brov::cod2::register_model_format_cod2();
    LoadLaps laps(fmt::format("cod2 level {} parts", host.map_name));

    FreshMapData* fresh = std::get_if<FreshMapData>(&data);
    const SharedMapData* reused = std::get_if<SharedMapData>(&data);
    // Exactly one of the two pointers is set. These references point into data, so they must not
    // be used once make_map_data has taken the fresh map apart.
    const Cod2LoadedMap& map = fresh ? fresh->map : (*reused)->map;
    const brov::cod2::Cod2MapInfo& info = fresh ? fresh->info : (*reused)->info;

    // Declared before the worker that writes to it: on an early exit the worker is destroyed first
    // and joins while this still exists.
    std::shared_ptr<const world::CollisionWorld> props_world;
    std::unique_ptr<LoadWorker> worker;
    // Only a fresh map needs its static models built; a reused one already has them in its shared
    // data.
    if (fresh) {
        auto source = std::make_shared<const fs::FileSetSource>(files);
        // The worker holds its own shares of the source, recorder and world and borrows only
        // props_world, which this thread must not read before the join. It stays null when the map
        // yields no props.
        worker = spawn_load_worker_thread([&props_world, source, recorder = fresh->recorder, world = map.world] {
            // Set up inside the worker, so the files it reads for the models go on the map's
            // record as well.
            fs::AccessLogGuard guard(recorder);
            if (std::optional<world::CollisionWorld> props = world::build_props_collision(source, world->entity_string))
                props_world = std::make_shared<const world::CollisionWorld>(std::move(*props));
        });
    }

    Result<brov::cod2::Cod2LevelWorld> level_world = brov::cod2::cod2_build_level_world(map.world, map.clip_map, info);
    // What the bots' navigation cache knows the map file by.
    if (level_world && level_world->collision) {
        // 0 stands for a map that is not found in an iwd.
        level_world->collision->map_archive_entry = fs::find_map_in_paks(*files, host.map_name).value_or(0);
    }
    record_lap(laps, "collision world");

    // cvars is this function's own copy, so the host's store is unchanged. Both values have to be
    // in place before the scripts run.
    engine::set_cvar(cvars, "g_gametype", host.gametype);
    engine::set_cvar(cvars, "mapname", host.map_name);
    game::script::LevelLoadInputs inputs;
    inputs.source = script_source(files, overlay_for(host));
    inputs.files = files;
    // The level starts with a full-size table of empty strings.
    inputs.configstrings.assign(CONFIGSTRINGS_COD2, std::string());
    inputs.cvars = std::move(cvars);
    inputs.start_time = static_cast<std::uint32_t>(host.server_time);
    inputs.services = &cod2_level_load_services();
    inputs.cod2_services = &cod2_level_load_services();
    // The level's scripts trace through its clip map from their first line
    // on, so the services are the level's before the scripts load.
    auto link_services = std::make_unique<LinkServicesCod2>(map.clip_map);
    // The collision world moves into the rules with the level world, so the
    // load's services and the level's geometry trace the same world the
    // rules' do, which drop it from the level's state before it goes.
    world::CollisionWorld* collision = level_world ? level_world->collision.get() : nullptr;
    LoadBuiltinServicesCod2 load_builtins(collision);
    const auto install_link_services = [&link_services, &load_builtins, collision](game::script::Level& level) {
        level.state->link_services = link_services.get();
        game::builtins::cod2_state(*level.state).builtin_services = &load_builtins;
        level.state->geometry.collision_world = collision;
    };
    game::script::LevelLoadOutcome loaded =
        level_world ? game::cod2::start_level_cod2(*map.world, host.map_name, host.gametype, std::move(inputs),
                                                   std::move(carry), install_link_services)
                    : game::script::LevelLoadOutcome(game::script::LevelLoadFailure{level_world.error(), {}, {}});
    record_lap(laps, "script");

    if (worker) {
        // Joined before the outcome is looked at, so the worker is done on the error path too. An
        // exception from the worker is rethrown here.
        worker->join();
        record_lap(laps, "static models");
    }
    if (!loaded) return std::move(loaded).error().error;

    // Has to follow the join, which completes both props_world and the recorder's list. A reused
    // map keeps its shared data as it is.
    SharedMapData map_data = fresh ? make_map_data(std::move(*fresh), files, std::move(props_world)) : *reused;
    // The movement reads the mantle animations from the level's iwds; equal
    // lists are shared across levels, so a reload costs only the read.
    game::cod2::Cod2PmoveSettings pmove;
    pmove.mantle_anims = game::cod2::load_mantle_anims_cod2(fs::FileSetSource(files));
    auto assets = std::make_shared<const fs::FileSetSource>(files);
    game::cod2::Cod2HitPoseSet hit_poses = game::cod2::cod2_load_hit_pose_anims(assets, assets.get());
    record_lap(laps, "combat and anims");
    time_load_phase(std::move(laps));
    // level_world surely holds a value here: had it failed, loaded would have failed too and
    // returned above.
    auto rules = std::make_unique<Cod2LevelRules>(std::move(loaded).value(), std::move(map_data),
                                                  std::move(*level_world), std::move(pmove));
    *rules->host_state().hit_pose_set = std::move(hit_poses);
    // The level's state holds a plain pointer to these services, so the rules take them over.
    // Moving the owner does not move the object, and the pointer stays good.
    rules->link_services = std::move(link_services);
    return std::unique_ptr<Cod2Rules>(std::move(rules));
}

// Replaces host.game_state only at the very end, so an error returns with that pointer as it was.
// Without files it does nothing and succeeds.
Status cod2_load_level(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files, Cod2LevelCarry carry) {
    if (!files) return ok();
    LoadLaps laps(fmt::format("cod2 level {}", host.map_name));
    // A map read ahead is used as it is. Otherwise it is read now, with the carry's previous map
    // data on offer for reuse, and a failure reads "map mp_gone not loaded: " and the cause.
    MapDataChoice data = carry.read_ahead ? std::move(*carry.read_ahead)
                                          : BROV_TRY_CONTEXT(read_map_data(files, host.map_name, carry),
                                                             fmt::format("map {} not loaded", host.map_name));
    // The level start cleared the marks since a read ahead made them.
    mark_map_data_referenced(*files, data);
    record_lap(laps, "map");
    const brov::cod2::Cod2MapInfo& info = std::holds_alternative<FreshMapData>(data)
                                              ? std::get<FreshMapData>(data).info
                                              : std::get<SharedMapData>(data)->info;
    // Taken here because info refers into data, which is moved into the world load below.
    host.intermission_view = ViewPoint{info.intermission_origin, info.intermission_angles};

    engine::open_game_log(host.game_log, host.cvars, mod_dir_name_cod2(host.cvars, *files), cod2_initgame_info(host),
                          host.server_time);
    // Without a random source the carry's seed stays what the caller left.
    if (host.engine.random) carry.level.seed = math::game_random(*host.engine.random);

    std::unique_ptr<Cod2Rules> game = BROV_TRY_CONTEXT(
        load_level_world_cod2(host, files, std::move(data), host.cvars, std::move(carry.level)), "loading the level");
    record_lap(laps, "level");

    {
        platform::ProfileScope span("load/spawn frames");
        for (int frame = 0; frame < SPAWN_FRAMES; ++frame) {
            // Time moves before the frame runs, so the first frame is already 100 ms past the
            // start time the scripts were loaded with.
            host.server_time += SPAWN_FRAME_MS;
            game->spawn_counter += SPAWN_COUNTER_STEP;
            game->cod2_run_frame(host.server_time);
        }
    }
    record_lap(laps, "spawn frames");
    time_load_phase(std::move(laps));
    // Script errors up to this point are logged as warnings and do not fail the load.
    if (auto* level = dynamic_cast<Cod2LevelRules*>(game.get())) {
        const gsc::vm::Vm& vm = level->level.vm;
        std::vector<std::string> located;
        for (const auto& error : vm.error_log()) located.push_back(gsc::vm::script_error_location(vm, error));
        for (const std::string& line : engine::capped_record_lines(located, vm.error_count()))
            log::warn(CYCLE_TARGET, "cod2 script: {}", line);
    }

    // Any old level is destroyed while game_state is null, before the new one takes its place.
    host.game_state.reset();
    host.game_state = std::move(game);
    return ok();
}

}  // namespace brov::hosts::cod2

namespace brov::hosts::cod2 {

// Decides whether a failed change ends the server. With a level still running, or no files to load
// from, it is logged and the server goes on. With files but no level left there is nothing to
// serve, and the error becomes the host's fatal one.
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

std::vector<platform::SocketAddress> collect_loading_addresses(std::span<const engine::ClientConn> slots) {
    std::vector<platform::SocketAddress> addresses;
    // Relies on the order of ConnState: Primed and every later state count as in the world. Bots
    // have no screen to show a notice on.
    for (const engine::ClientConn& conn : slots)
        if (conn.in_use && conn.state >= engine::ConnState::Primed && !conn.bot) addresses.push_back(conn.remote);
    return addresses;
}

// A slot outside the table is a caller's mistake and stops the program, while a free slot or a
// missing level is passed over. A userinfo without a name gives an empty name.
void cod2_reinit_clients(Cod2Host& host, std::size_t slot) {
    if (slot >= host.engine.clients.size()) internal_error("a client slot past the slot table");
    const engine::ClientConn& conn = host.engine.clients[slot];
    if (!conn.in_use || !host.game_state) return;
    host.game_state->set_client_name(slot, net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view()));
    host.game_state->cod2_init_client_record(slot, host.intermission_view);
}

Status cod2_restart_level(Cod2Host& host, std::string_view map_name) {
    // Comes from the running level's own cvars, which may have changed since it started; the
    // host's are used only when there is no level.
    const std::string running_gametype =
        engine::cvar_string_or(host.game_state ? host.game_state->cvars : host.cvars, "g_gametype", "");
    // Checked only when there is a level to keep. The refusal is logged and returned as success,
    // so cod2_finish_level_change does not see a failed change.
    if (host.game_state && !gametype_script_present(host, running_gametype)) {
        log::error(CYCLE_TARGET, "cod2: no script for gametype {}; the level stays", running_gametype);
        return ok();
    }

    Cod2LevelCarry carry;
    if (host.game_state) {
        // The next level goes on with the cvars as this one left them.
        host.cvars = host.game_state->cvars;
        if (auto* running = dynamic_cast<Cod2LevelRules*>(host.game_state.get()))
            carry.previous_map_data = running->map_data;
    }

    // The old level is still in place here, so a map that cannot be read returns an error and play
    // goes on. The read takes the previous map data out of the carry, and the load later uses
    // read_ahead.
    if (host.files) {
        carry.read_ahead = BROV_TRY_CONTEXT(read_map_data(host.files, map_name, carry),
                                            fmt::format("map {} not loaded; the level stays", map_name));
    }

    // Clients in the world are told before the load blocks the main loop, so
    // they show the loading screen instead of timing out.
    const std::string notice =
        fmt::format("loadingnewmap\n{}\n{}", map_name, engine::cvar_string_or(host.cvars, "g_gametype", ""));
    for (const platform::SocketAddress& to : collect_loading_addresses(host.engine.clients))
        host.send(to, engine::make_oob_packet_cod2(notice));
    // The load is about to block the main loop, so the queued packets are sent by hand and given
    // time to arrive. Without a sender they stay queued.
    if (host.sender) {
        for (const engine::OutgoingPacket& packet : host.outgoing) (*host.sender)(packet.to, packet.bytes);
        host.outgoing.clear();
        if (host.packet_wait) host.packet_wait(LOADING_NOTICE_WAIT);
    }

    // Compared before host.map_name is overwritten; the bots' reload at the end needs the answer.
    const bool same_map = host.map_name == map_name;
    host.map_name = std::string(map_name);
    engine::set_cvar(host.cvars, "mapname", map_name);
    if (host.game_state) {
        // Stamped with the level's own clock, as the level's log lines are.
        auto* running = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
        const std::int32_t level_time = running ? running->level.state->level_clock.time : host.server_time;
        engine::gamelog_shutdown(host.game_log, host.game_state->queued_log_lines, level_time, "ShutdownGame:");
        // From here until the load succeeds the host has no level, so an error below is fatal once
        // it reaches cod2_finish_level_change.
        host.retired_game = std::move(host.game_state);
    }
    host.configstrings = engine::ConfigStrings(CONFIGSTRINGS_COD2);
    host.baselines.clear();
    // Drawn before the start, because cod2_start_level builds the pure lists with it.
    if (host.engine.random) host.checksum_feed = math::game_random(*host.engine.random);

    BROV_TRY(cod2_start_level(host, host.files, std::move(carry)));

    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        // Unlike a restart in place, a full change sends each connected client back to connecting,
        // since configstrings and baselines are all new.
        conn.state = engine::ConnState::Connecting;
        cod2_reinit_clients(host, slot);
    }
    if (host.bot_state)
        bots_level_load_cod2(host, same_map);
    else if (host.bots_level_change)
        host.bots_level_change(same_map);
    return ok();
}

// Restarts the current map, in place when it can. With no running level of this kind, or with
// another gametype set since the start, it becomes a full restart.
Status cod2_change_map(Cod2Host& host) {
    auto* running = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
    if (!host.game_state || !running) return cod2_restart_level(host, host.map_name);
    host.cvars = host.game_state->cvars;
    // The comparison ignores case, so "DM" against "dm" still restarts in place. For a real change
    // the old level's persistent flag is cleared before the full restart.
    if (!equal_folded(engine::cvar_string_or(host.game_state->cvars, "g_gametype", ""), host.gametype)) {
        host.game_state->persistent = false;
        return cod2_restart_level(host, host.map_name);
    }
    // In place: the clients keep their gamestate, and the map data, the
    // compile caches and (for a persistent restart) their carried data go
    // over to the new load.
    const bool persistent = running->persistent || running->level.state->level_end.persist;
    Cod2LevelCarry carry;
    // Has to come while the old level is still here: the carried data is taken out of it before it
    // is retired.
    carry.level = game::cod2::cod2_teardown_level(running->level, persistent);
    carry.previous_map_data = running->map_data;
    // Uses the restart counter in place of next_level_server_id, which is for full level starts.
    host.engine.server_id = game::cod2::cod2_next_restart_counter(host.engine.server_id);
    host.snap_flag_server_bit ^= 0x04;
    engine::gamelog_shutdown(host.game_log, host.game_state->queued_log_lines, running->level.state->level_clock.time,
                             "ShutdownGame:");
    host.retired_game = std::move(host.game_state);
    // Goes past cod2_start_level, so the default config is not rerun, the referenced marks are not
    // cleared, and the baselines and pure lists stay those of the last full start.
    BROV_TRY(cod2_load_level(host, host.files, std::move(carry)));
    // The clients stay connected through this restart, so commands queued while spawning are
    // passed on here, where cod2_start_level drops them.
    cod2_flush_game_commands(host);
    if (host.bot_state) bots_level_load_cod2(host, true);
    const char* command = game::cod2::cod2_restart_command(persistent);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        engine::add_server_command_cod2(host, host.table, slot, command);
        cod2_reinit_clients(host, slot);
        // Only clients already in play begin at once in the new level; the others are still on
        // their way in.
        if (conn.state == engine::ConnState::Active && host.game_state) host.game_state->queue_client_begin(slot);
    }
    cod2_update_iwd_cvars(host);
    return ok();
}

Status cod2_map_command(Cod2Host& host, std::string_view map_name, bool devmap) {
    // Folded once, so that the file lookup, the restart and host.map_name share one spelling.
    const std::string name = fold_name(map_name);
    const std::string path = fmt::format("maps/mp/{}.d3dbsp", name);
    // An unknown map is only logged and counts as success, and the running level is not touched.
    if (!host.files || !fs::read_game_file_capped(*host.files, path)) {
        log::info(CYCLE_TARGET, "Can't find map {}", path);
        return ok();
    }
    BROV_TRY(cod2_restart_level(host, name));
    const std::string_view cheats = devmap ? "1" : "0";
    // Set after the restart, which first copies the old level's cvars over the host's and would
    // undo an earlier change. The new level has its own store, so it is set there as well.
    engine::set_cvar(host.cvars, "sv_cheats", cheats);
    if (host.game_state) engine::set_cvar(host.game_state->cvars, "sv_cheats", cheats);
    cod2_update_iwd_cvars(host);
    return ok();
}

}  // namespace brov::hosts::cod2

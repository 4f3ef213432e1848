/*
 * Starts a level and then drives it while it runs. start_level_cod1 takes a fresh or carried cvar
 * store, settles the gametype, loads the tables and scripts, and near its end moves the new level
 * into the server record and its tables into this object. The entries that can run scripts point
 * view_angles_ at the server's slots before they pass control on. Settle frames advance the time,
 * run the script passes and then rebuild the configstrings from the level. The running_ flag
 * decides whether the object reports a game record and a gametype.
 */
#include "hosts/cod1/level_side.h"

#include <fmt/format.h>

#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "cod1/archives.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/stock_cvars.h"
#include "fs/asset_source.h"
#include "fs/read.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/frame.h"
#include "game/cod1/spawn_services.h"
#include "game/cod1/vehicle_steps_level.h"
#include "game/combat/lochit_table.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/host/game_host.h"
#include "game/rules_profile.h"
#include "game/vehicle/vehicle.h"
#include "game/wire/entity_state.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/configstring_sync.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/console_cmds.h"
#include "hosts/cod1/game_rules.h"
#include "hosts/cod1/level.h"
#include "hosts/cod1/map_cycle.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/tick_cod1.h"
#include "net/connectionless.h"

namespace brov::hosts::cod1 {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return file_text(bytes); }

// The new level's store: the protocol's stock cvars and default_mp.cfg,
// latched values applied and every script's serverinfo mark dropped, then
// the cvars the server forces and the ones set through the server.
CvarStore level_cvar_store(ServerStateCod1& server, fs::FileSet& files) {
    // The order of the steps decides which value stands: the config text goes over the seeded
    // values, latched values are applied after it, and the server's own settings are written last.
    // A missing default_mp.cfg costs a warning and the level goes on with the seeded values.
    CvarStore cvars = engine::seed_retail_cvars_cod1(server.protocol.number);
    if (std::optional<std::vector<std::uint8_t>> cfg = fs::read_game_file_capped(files, "default_mp.cfg")) {
        const std::size_t set = engine::exec_config_text(cvars, text_of(*cfg), false);
        log::debug(LEVEL_TARGET, "default_mp.cfg: {} cvars set", set);
    } else {
        log::warn(LEVEL_TARGET, "default_mp.cfg not in the mounted paks; stock scr_* defaults lost");
    }
    apply_latched_cvars(cvars);
    for (auto& [key, cvar] : cvars) cvar.flags &= ~engine::CVAR_SCRIPT_SERVERINFO;

    std::string max_clients = std::to_string(server.settings.max_clients);
    // The setting is the default and a "sv_maxclients" pair among the server cvars replaces it; if
    // there are several, the last one counts.
    for (const auto& [name, value] : server.info.server_cvars) {
        if (name == "sv_maxclients") max_clients = value;
    }
    engine::set_cvar(cvars, "g_gametype", server.settings.gametype);
    engine::set_cvar(cvars, "mapname", server.settings.map_name);
    engine::set_cvar(cvars, "sv_maxclients", max_clients);
    engine::set_cvar(cvars, "dedicated", std::to_string(server.info.dedicated));
    engine::set_cvar(cvars, "sv_running", "1");
    engine::set_cvar(cvars, "sv_serverid", std::to_string(server.info.serverinfo_id));
    engine::set_cvar(cvars, "sv_cheats", server.info.cheats != 0 ? "1" : "0");
    engine::set_cvar(cvars, "sv_hostname", server.settings.host_name);
    // Comes after the fixed writes, so a pair that names one of the same cvars, such as
    // "sv_hostname", has the last word.
    for (const auto& [name, value] : server.info.server_cvars) engine::set_cvar(cvars, name, value);
    if (server.protocol.number != 1) mirror_ui_cvars(cvars);
    return cvars;
}

// The reads whose only point is to mark their archives referenced for the
// clients' pak lists.
void mark_sound_specs(std::int32_t protocol, std::string_view map, fs::FileSet& files,
                      const fs::AssetSource& source) {
    if (protocol == 6) {
        // This protocol reads every .csv under soundaliases, while the others read one load list.
        // The bytes are thrown away and a failed read is ignored.
        for (const std::string& path : source.list_files("soundaliases", ".csv")) {
            (void)fs::read_game_file_capped(files, path);
        }
        return;
    }
    const std::string load_list = fmt::format("soundloadspecs/mp/{}.csv", map);
    // The default list is read only when the map has none, so its archive is not marked for a map
    // that brings its own list.
    if (!fs::read_game_file_capped(files, load_list))
        (void)fs::read_game_file_capped(files, "soundloadspecs/mp/default.csv");
}

// fs_game when set; else the last search directory's name; else "main".
std::string game_dir_name(const CvarStore& cvars, const fs::FileSet& files) {
    std::string fs_game = engine::cvar_string_or(cvars, "fs_game", "");
    if (!fs_game.empty()) return fs_game;
    // filename() is empty for a path that ends in a separator, so a last directory "/srv/game/uo"
    // gives "uo" but "/srv/game/uo/" falls through to "main".
    if (!files.dirs.empty() && !files.dirs.back().filename().empty())
        return files.dirs.back().filename().string();
    return "main";
}

// The store a restart or a level change carried over: the level's own
// cvars, latched values applied, with the map and the server id of the new
// level.
CvarStore carried_cvar_store(ServerStateCod1& server, CvarStore cvars) {
    // Applied before the writes below, so that a value latched for the map or the server id cannot
    // replace the new level's.
    apply_latched_cvars(cvars);
    engine::set_cvar(cvars, "mapname", server.settings.map_name);
    engine::set_cvar(cvars, "sv_running", "1");
    engine::set_cvar(cvars, "sv_serverid", std::to_string(server.info.serverinfo_id));
    return cvars;
}

// The gametype a level starts with: the one a restart asks for; else, for a
// store carried over, its "g_gametype" when set; else the server's.
std::string level_gametype(const ServerStateCod1& server, const CvarStore& cvars, bool carried) {
    // The request holds a pair of gametypes: the second is the one to run, and the first goes into
    // the start record in start_level_cod1. The requested text is returned as it is, even when
    // empty.
    if (server.level_starts.request && server.level_starts.request->gametypes) {
        return server.level_starts.request->gametypes->second;
    }
    if (carried) {
        std::string value = engine::cvar_string_or(cvars, "g_gametype", "");
        if (!value.empty()) return value;
    }
    return server.settings.gametype;
}

// The game's generator hands each level a seed of its own and moves on one
// xorshift64* step, its low bit kept set.
std::uint64_t next_level_seed(GameStartCod1& start) {
    // The seed is taken before the state moves, so words 5 and 3 give seed 6. Only the first word
    // is stepped here; the second stays as it is.
    const std::uint64_t seed = start.generator[0] ^ start.generator[1];
    std::uint64_t x = start.generator[0];
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    // A xorshift state of zero would stay zero for good, and the low bit rules that out.
    start.generator[0] = (x * 0x2545F4914F6CDD1Dull) | 1;
    return seed;
}

}  // namespace

// Both accessors go through this lookup, which gives null for an unset slot list, a client number
// past its end, an empty slot or a slot without a player. The pointer leads into the slot itself,
// so it must not be kept across a change of the slots.
game::cod1::PlayerCod1* SlotViewAnglesCod1::player(std::uint32_t client) const {
    if (slots == nullptr || client >= slots->size()) return nullptr;
    std::optional<ClientSlotCod1>& slot = (*slots)[client];
    if (!slot || !slot->player) return nullptr;
    return &*slot->player;
}

math::Vec3 SlotViewAnglesCod1::view_angles(std::uint32_t client) const {
    const game::cod1::PlayerCod1* p = player(client);
    return p != nullptr ? p->move.ps.viewangles : math::Vec3{0.0f, 0.0f, 0.0f};
}

void SlotViewAnglesCod1::set_view_angles(std::uint32_t client, const math::Vec3& angles) {
    if (game::cod1::PlayerCod1* p = player(client)) p->move.ps.viewangles = angles;
}

// Builds most of the new level in locals and hands it over near the end. No file set, a failed
// script load and a failed cvar mirror end the start with an error, while missing player
// animations only cause a warning. The steps depend on each other: the gametype needs the store,
// the pure check needs the checksum feed, and the pak lists need the reads made before them.
Status LevelSideCod1::start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files) {
    if (!files) return make_error("no paks are mounted");
    const std::int32_t protocol = server.protocol.number;
    const fs::FileSetSource source(files);
    LevelTablesCod1 tables;

    // This points into the server's own carry slot. The cvars, the script carry and the model
    // collisions are moved out of it at different steps, so the slot must stay in place until the
    // last of them.
    LevelCarrySlotCod1* carried = server.level_starts.carry ? &*server.level_starts.carry : nullptr;
    const bool carried_cvars = carried && carried->cvars;
    CvarStore cvars = carried_cvars ? carried_cvar_store(server, std::move(*carried->cvars))
                                    : level_cvar_store(server, *files);
    std::string gametype = level_gametype(server, cvars, carried_cvars);
    // A carried store can still hold the previous gametype, so the chosen one is written back.
    if (carried_cvars) engine::set_cvar(cvars, "g_gametype", gametype);
    if (protocol != 1) {
        // Only the cvars get the lowered spelling; the local gametype keeps its own for
        // remembered_gametype and for the script loader. A request for "TDM" under protocol 6
        // stores "tdm" and remembers "TDM".
        const std::string lowered = fold_name(gametype);
        if (lowered != gametype) set_serverinfo_cvar(server, "g_gametype", lowered);
        engine::set_cvar(cvars, "g_gametype", lowered);
    }
    server.level_starts.remembered_gametype = gametype;
    // Read back from the store, so these are the values after the lowering above; applied_gametype
    // follows them and not the spelling that was asked for.
    tables.latched = {engine::cvar_string_or(cvars, "g_gametype", ""),
                      engine::cvar_string_or(cvars, "sv_maxclients", "")};
    server.level_starts.applied_gametype = tables.latched.first;
    std::pair<std::string, std::string> start_record = tables.latched;
    if (server.level_starts.request && server.level_starts.request->gametypes) {
        // For a request holding "dm" and "tdm" the level runs "tdm", while the start record names
        // "dm".
        start_record.first = server.level_starts.request->gametypes->first;
    }

    server.files = files;
    // An unset value, or text the parser rejects, counts as not pure; any number other than 0
    // counts as pure.
    const bool pure = parse_i32_strict(engine::cvar_string_or(cvars, "sv_pure", "")).value_or(0) != 0;
    if (!server.configstrings.table.empty()) {
        // An empty table has no entry 0 to edit. Where there is one, the pure mark goes in before
        // the table is copied into the loader's inputs, so the scripts start with the new mark.
        engine::write_configstring_text(server.configstrings, 0,
                                        set_pure_in_info_text(server.configstrings.table[0], pure ? 1 : 0));
    }
    // The first level's key is the server id drawn with the record.
    if (server.info.checksum_feed == 0) server.info.checksum_feed = server.engine.server_id;
    // Must follow the feed's assignment above, because the checksums are computed with the feed.
    tables.pure_check = brov::cod1::pure_checksums_cod1(
        *files, static_cast<std::int32_t>(server.info.checksum_feed), *server.protocol.profile);

    Result<game::anim::PlayerAnimScript> anims = game::anim::load_player_anim_script(source);
    if (anims) {
        tables.player_anims = game::anim::PlayerAnimHandle{
            std::make_shared<const game::anim::PlayerAnimScript>(std::move(anims).value()),
            std::make_shared<world::XAnimCache>()};
    } else {
        log::warn(LEVEL_TARGET, "player anims: {:#}, players will not animate", anims.error());
    }
    tables.weapons = std::make_shared<const game::weapon::LevelWeapons>(
        game::weapon::load_weapon_defs_cod1(source, game::weapon::version_tables_for_protocol(protocol)));
    tables.damage = game::combat::load_lochit_damage_table(source);

    game::script::LevelCarry carry;
    if (carried) carry = std::move(carried->carry);
    // The seed is replaced for a carried start too, so a restart does not repeat the last level's.
    // The generator moves on before the load, so a start that fails afterwards has still used up a
    // seed.
    carry.seed = next_level_seed(server.level_starts.game_start);

    // The old level's log is closed before the new scripts load; the new log is opened once the
    // new level is in the record.
    close_game_log_cod1(server, "ShutdownGame:");

    game::script::LevelLoadInputs inputs;
    // The gametype script given on the command line stands in for the
    // file of its path.
    inputs.source = [files, overlay = server.level_starts.gametype_overlay](
                        std::string_view path) -> std::optional<std::string> {
        if (overlay && equal_folded(overlay->first, path)) return overlay->second;
        std::optional<std::vector<std::uint8_t>> bytes =
            fs::read_game_file_capped(*files, fmt::format("{}.gsc", path));
        if (!bytes) return std::nullopt;
        return file_text(std::span<const std::uint8_t>(*bytes));
    };
    inputs.files = files;
    inputs.configstrings = server.configstrings.table;
    // The local store is given away here; later steps read the cvars through the level's state.
    inputs.cvars = std::move(cvars);
    inputs.world = server.game_world.level_world;
    inputs.weapon_data = std::make_shared<const game::weapon::WeaponTable>(tables.weapons->slots);
    inputs.start_time = static_cast<std::uint32_t>(server.server_time);
    // The map spawn builds its turrets' records through the game's link
    // services, so they are the level's before it spawns.
    game::script::LevelLoadOutcome loaded = load_level_scripts_for_protocol(
        server.settings.map_name, gametype, std::move(inputs), std::move(carry),
        [](game::script::Level& level) { level.state->link_services = &game::cod1::link_services_cod1(); });
    // Returns before server.level and tables_ are replaced.
    if (!loaded) return std::move(loaded).error().error;
    game::script::Level level = std::move(loaded).value();
    level.state->assets.weapons = tables.weapons;
    level.state->spawning.services = &spawn_services_cod1();

    // Must run before the pak lists are built: these reads set the referenced flags that
    // pak_list_archives samples, and archives touched later would be missing from the clients'
    // list.
    mark_sound_specs(protocol, server.settings.map_name, *files, source);

    const CvarStore& level_cvars = level.state->cvars();
    auto [pure_list, referenced] = build_pak_lists_cod1(
        pure, pak_list_archives(*files), protocol, engine::cvar_string_or(level_cvars, "fs_basegame", ""));
    PakSummary paks{std::move(pure_list), std::move(referenced),
                    engine::cvar_string_or(level_cvars, "fs_game", ""), pure};

    // The server's table never shares a revision with the game's.
    engine::ConfigStrings configstrings = level.state->configstrings();
    engine::mark_configstrings_changed(configstrings);
    // The mirror writes into the local copy, so an error returns before the record's configstrings
    // are replaced.
    if (std::optional<std::string> error = engine::mirror_cvars_to_configstrings_marked(
            level_cvars, engine::cs_layout_for_cod1_protocol(protocol), configstrings)) {
        return make_error("{}", *error);
    }

    // Taken while level_cvars is still in use, ahead of the move of the level into the record.
    const std::string mod_dir = game_dir_name(level_cvars, *files);
    server.configstrings = std::move(configstrings);
    server.info.paks = std::move(paks);
    server.level.emplace(std::move(level));
    view_angles_.slots = &server.slots;
    // The level keeps a plain pointer to this object's member, so this object must stay at its
    // address for as long as the level can use the view.
    server.level->state->clients.view_angles = &view_angles_;
    if (tables.player_anims) server.level->player_anims = tables.player_anims->script;
    server.level->location_damage = tables.damage;
    if (carried) server.level->state->assets.model_collisions = std::move(carried->model_collisions);
    server.level_starts.started_with = std::move(start_record);
    // Built from the record, so it has to wait until the new level and pak lists are in it; the
    // game log is opened with this text.
    const std::string serverinfo = net::format_info_string(build_serverinfo_cod1(server));
    engine::open_game_log(server.game_log, server.level->state->cvars(), mod_dir, serverinfo,
                          server.server_time);
    tables_ = std::move(tables);
    // Set only once no step that can return an error is left. has_game_record and game_gametype
    // answer from this flag.
    running_ = true;
    server.no_level = false;
    server.console.killed = false;
    update_systeminfo_cod1(server);
    // Copied after the systeminfo update, so the copy and the live table start out equal.
    server.configstrings_copy = server.configstrings;
    // An empty archive replaces the old one, so no snapshot of the previous level stays in it.
    server.snapshots.archive = SnapshotArchiveCod1{};
    return ok();
}

std::optional<InfoPairs> LevelSideCod1::stance_cvar_defaults(ServerStateCod1& server) {
    // The namespace qualifier selects the free function; the bare name would find this member and
    // call it again without end.
    return cod1::stance_cvar_defaults(server);
}

void LevelSideCod1::exec_config(ServerStateCod1& server, std::string_view file_name) {
    view_angles_.slots = &server.slots;
    exec_config_cod1(server, file_name);
}

LevelChangeResult LevelSideCod1::map_restart(ServerStateCod1& server) {
    view_angles_.slots = &server.slots;
    return SV_MapRestart_f(server);
}

LevelChangeResult LevelSideCod1::change_level(ServerStateCod1& server, std::string_view map_name) {
    view_angles_.slots = &server.slots;
    return change_level_cod1(server, map_name);
}

Result<GameFrameOutput> LevelSideCod1::run_game_frame(ServerStateCod1& server,
                                                      const ClientCommandListCod1& client_commands) {
    // The record is built, level and all, then moved to the process's loop,
    // so each entry that can run scripts points the view at the slots where
    // they are now.
    view_angles_.slots = &server.slots;
    return run_game_frame_cod1(server, client_commands);
}

void LevelSideCod1::rebuild_bot_world_on_map_load(ServerStateCod1& server) { rebuild_bot_world_cod1(server); }

void LevelSideCod1::refresh_info_configstrings(ServerStateCod1& server) {
    update_systeminfo_cod1(server);
    refresh_serverinfo_configstring(server);
}

// Runs three steps of 100 time units before the configstrings are rebuilt: from a server_time of
// 5000 the passes see 5100, 5200 and 5300. The time moves on even when there is no level.
void LevelSideCod1::run_settle_frames_cod1(ServerStateCod1& server) {
    view_angles_.slots = &server.slots;
    for (int i = 0; i < 3; ++i) {
        server.server_time += 100;
        if (const CvarStore* cvars = level_cvars_cod1(server)) {
            const std::string gametype = engine::cvar_string_or(*cvars, "g_gametype", "");
            // An empty value leaves the remembered gametype alone, so the last known one survives.
            if (!gametype.empty()) server.level_starts.remembered_gametype = gametype;
        }
        if (server.level) {
            run_script_passes(*server.level, server.server_time);
            // The vehicles think after the script passes of the same step and at the same time
            // value.
            run_level_vehicle_thinks(*server.level, player_slots_cod1(server), server.server_time);
        }
    }
    if (server.level) {
        // The level's own table replaces the server's, so the cvar mirror has to be written into
        // it again. Unlike at a level start, an error from the mirror is only logged and the table
        // stays in use.
        server.configstrings = server.level->state->configstrings();
        engine::mark_configstrings_changed(server.configstrings);
        if (std::optional<std::string> error = engine::mirror_cvars_to_configstrings_marked(
                server.level->state->cvars(), engine::cs_layout_for_cod1_protocol(server.protocol.number),
                server.configstrings)) {
            log::warn("brov_server::server::map_cycle", "rebuilding the cvar mirror: {}", *error);
        }
    }
    // Follows the table's replacement so that the systeminfo goes into the new table, and precedes
    // the copy so that the copy holds it as well.
    update_systeminfo_cod1(server);
    server.configstrings_copy = server.configstrings;
}

// Clears what this object holds and leaves the record's level to the caller. Afterwards
// pure_check() still returns a valid pointer, but to an empty check.
void LevelSideCod1::tear_down_level(ServerStateCod1&) {
    tables_ = LevelTablesCod1{};
    running_ = false;
}

std::vector<EntityStateEntryCod1> LevelSideCod1::run_entity_state_pass(ServerStateCod1& server) {
    std::vector<EntityStateEntryCod1> out;
    // Without a level or its state the list is empty, which a caller cannot tell from a pass that
    // gave no rows.
    if (!server.level || !server.level->state) return out;
    game::script::Level& level = *server.level;
    game::level::LevelState& host = *level.state;
    const game::vehicle::VehicleStateSources sources(host.vehicles);
    const game::wire::EntityStateMap rows = game::entity_states::run_entity_state_pass(
        level.vm.atoms(), level.vm.heap(), host,
        game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(server.protocol.number)), sources);
    out.reserve(rows.size());
    for (const auto& [number, row] : rows) {
        out.push_back(EntityStateEntryCod1{static_cast<std::int32_t>(number), row.values});
    }
    return out;
}

void LevelSideCod1::adjust_entity_state_for_protocol(const brov::cod1::Cod1Protocol& profile,
                                                     EntityWordsCod1& words) {
    // The same conversion the frame's snapshots make of the same states, so
    // that a baseline and the first snapshot of its entity agree.
    game::wire::convert_entity_state_for_protocol(
        game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(profile.number)), words);
}

bool LevelSideCod1::has_game_record() const { return running_; }

void LevelSideCod1::forget_previous_level_start(ServerStateCod1& server) {
    if (server.level) server.level->compile_cache.reset();
    // The carry needs clearing as well, because the next start moves it into the script loader
    // together with its caches.
    if (server.level_starts.carry) {
        server.level_starts.carry->carry.level_cache.reset();
        server.level_starts.carry->carry.gametype_cache.reset();
    }
}

std::optional<std::string> LevelSideCod1::game_gametype() const {
    // The answer is the gametype fixed at the level's start, so a later change of "g_gametype"
    // does not show here until another start. A stopped level and an empty gametype both give no
    // value.
    if (!running_ || tables_.latched.first.empty()) return std::nullopt;
    return tables_.latched.first;
}

}  // namespace brov::hosts::cod1

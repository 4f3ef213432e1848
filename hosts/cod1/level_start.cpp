/*
 * Prepares a server record for a protocol and takes it through a level start, leaving the work
 * inside each step to the record's level side. The protocol is applied first, because the later
 * steps read its number and profile from the record. The level world is installed next, and the
 * start then runs in a fixed order that ends with the entity baselines. The bots' per-level state
 * is reset along the way, both for a new world and for a restart in place.
 */
#include "hosts/cod1/level_start.h"

#include <utility>

#include <fmt/format.h>

#include "base/internal_error.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "hosts/cod1/bots/world.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::uint16_t DEFAULT_HEARTBEAT_PORT = 20510;
constexpr std::size_t UO_CONFIG_GAMETYPE_CHARS = 15;

// The first `count` characters (code points) of `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Steps over whole code points, so a multi-byte character is never cut in half; a text shorter
    // than `count` comes back whole.
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) next_code_point(text, pos);
    return text.substr(0, pos);
}

}  // namespace

void apply_cod1_protocol(ServerStateCod1& server, const brov::cod1::Cod1Protocol& profile) {
    server.protocol.profile = &profile;
    server.protocol.number = profile.number;
    server.protocol.patch = std::string(profile.patch);

    engine::MasterList& masters = server.engine.masters;
    // The cvar protects only the name in entry 0; the port below follows the profile either way.
    if (cvar_find(server.cvars, "sv_master1") == nullptr) {
        engine::set_master_name(masters, 0, profile.own_master ? profile.own_master->host : brov::cod1::DEFAULT_MASTER_SERVER);
    }
    const std::uint16_t port = profile.own_master ? profile.own_master->port : DEFAULT_HEARTBEAT_PORT;
    // Applying a profile with the same port leaves the `changed` flags as they were, so no new
    // lookups are asked for here.
    if (port != masters.master_port) {
        masters.master_port = port;
        masters.changed.fill(true);
    }

    // Covers a world installed before the profile was applied. In the other order
    // level_bots_start_cod1 sets the mode itself.
    if (server.game_world.level_world)
        server.game_world.level_world->collision.set_collision_variant(
            collision_version_mode(profile.number));

    std::optional<InfoPairs> stance = server.level_side->stance_cvar_defaults(server);
    server.configstrings = stock_serverinfo_cod1(server, stance, profile);
    server.configstrings_copy = server.configstrings;
}

void level_bots_start_cod1(ServerStateCod1& server, std::unique_ptr<game::level::LevelWorld> world) {
    if (!world) internal_error("a CoD1 level start without a level world");
    world->collision.set_collision_variant(collision_version_mode(server.protocol.number));
    // The rebuild below gets only the record, so the new world must already be in it.
    server.game_world.level_world = std::move(world);
    server.level_side->rebuild_bot_world_on_map_load(server);
    forget_bots_level_cod1(server);
    // The retrieval starts outlive the level: an objective away from its
    // start keeps its return countdown across a map change.
    server.bots.objectives.base_health.clear();
    server.bots.objectives.breach_stands.clear();
    server.bots.objectives.walk_points.clear();
}

void restart_bots_world_cod1(ServerStateCod1& server) {
    // Nothing on this path clears the objective memories, unlike the start with a new world.
    rebuild_bot_world_cod1(server);
    forget_bots_level_cod1(server);
}

void forget_bots_level_cod1(ServerStateCod1& server) {
    reset_bots_level_state(server.bots.level);
    server.bots.vehicle_nodes = bots::VehicleNodeTracker{};
    server.bots.drive_planner = bots::DrivePlanner{};
}

void set_gametype_overlay_cod1(ServerStateCod1& server, std::string game_path, std::string text) {
    server.level_starts.gametype_overlay.emplace(std::move(game_path), std::move(text));
    // Without a game record there is no earlier level start to forget, so the level side is not
    // called.
    if (server.level_side->has_game_record()) server.level_side->forget_previous_level_start(server);
}

void run_map_exec_configs(ServerStateCod1& server, std::string_view map_name) {
    // For other protocols the stored config name and last_command_arg stay untouched.
    if (server.protocol.number != 22) return;
    std::string gametype = server.settings.gametype;
    // The running level's cvars are asked first, the level side's game record only when there is
    // no such level. An empty or absent answer leaves the start gametype in place. For example,
    // "CaptureTheFlagXY" on "MP_Arnhem" is cut after 15 characters and gives
    // "mp_arnhem_capturetheflagx.cfg".
    if (const CvarStore* level = level_cvars_cod1(server); level && server.level) {
        const std::string running = engine::cvar_string_or(*level, "g_gametype", "");
        if (!running.empty()) gametype = running;
    } else if (server.level_side->has_game_record()) {
        std::optional<std::string> running = server.level_side->game_gametype();
        if (running && !running->empty()) gametype = std::move(*running);
    }
    server.level_starts.uo_map_config =
        fmt::format("{}_{}.cfg", fold_name(map_name), fold_name(first_characters(gametype, UO_CONFIG_GAMETYPE_CHARS)));
    server.last_command_arg = server.level_starts.uo_map_config;
    server.level_side->exec_config(server, server.level_starts.uo_map_config);
}

Status start_level_steps_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet> files) {
    // The new file set stays in the record even if the level start below fails.
    server.files = std::move(files);
    run_map_exec_configs(server, server.settings.map_name);
    BROV_TRY(server.level_side->start_level_cod1(server, server.files));
    server.level_side->refresh_info_configstrings(server);
    server.level_side->run_settle_frames_cod1(server);
    // Comes last so that the baselines describe the entities as the settle frames left them.
    create_baselines_cod1(server);
    return ok();
}

void create_baselines_cod1(ServerStateCod1& server) {
    BaselinesCod1 table;
    if (server.level_side->has_game_record()) {
        for (EntityStateEntryCod1& entry : server.level_side->run_entity_state_pass(server)) {
            table.insert_or_assign(entry.number, std::move(entry.words));
        }
    }
    // Inserted after the pass, so a test entity replaces a passed entity with the same number.
    for (const auto& [number, words] : server.snapshots.test_entity_states) table.insert_or_assign(number, words);
    // Works on the copies in `table`. The test states keep their unadjusted words, so a later
    // rebuild does not adjust them twice.
    for (auto& [number, words] : table) server.level_side->adjust_entity_state_for_protocol(*server.protocol.profile, words);
    // Replaces the whole table, so entities of an earlier level do not linger.
    server.snapshots.baselines = std::move(table);
}

}  // namespace brov::hosts::cod1

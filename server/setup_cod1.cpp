/*
 * Builds a CoD1-family server in one pass: mount the archives, read the map, settle gametype and
 * protocol, start receiving, build the record and its level world, set cvars, start the level. The
 * order matters, since later steps use what earlier ones produced and the level start sees the
 * cvars as they stand then. Errors up to the level world return to the caller; a failed level
 * start ends the process.
 */
#include "server/setup_cod1.h"

#include "base/log.h"
#include "base/text.h"
#include "cod1/archives.h"
#include "fs/asset_source.h"
#include "fs/file_place.h"
#include "fs/file_set.h"
#include "game/level/level_world.h"
#include "hosts/cod1/level_side.h"
#include "platform/ctrl_c.h"
#include "platform/receive.h"
#include "server/directories.h"
#include "world/bsp.h"

namespace brov::server {

namespace stdfs = std::filesystem;
using hosts::cod1::ServerStateCod1;

Result<SetupResult<ServerStateCod1>> setup_cod1(Args args, platform::UdpSocket socket,
                                                const std::vector<bool>& set_after_map,
                                                std::unique_ptr<hosts::cod1::Cod1LevelSide> level_side) {
    const stdfs::path base_path = args.game_dir / args.mod_dir;
    std::optional<stdfs::path> mod_path = BROV_TRY(mod_path_cod1(args));
    std::shared_ptr<fs::FileSet> files = BROV_TRY_CONTEXT(cod1::mount_cod1(base_path, mod_path, args.vanilla),
                                                          fmt::format("opening game data in {}", base_path.string()));
    const fs::FileSetSource source(*files);

    Result<world::BspFileV59> loaded = world::open_bsp(source, args.map);
    if (!loaded) {
        return map_load_context(fs::with_map_file_place(std::move(loaded).error(), *files, args.map),
                                args.game_dir, args.mod_dir);
    }
    const world::BspFileV59 map = std::move(loaded).value();

    GametypeChoice gametype = BROV_TRY(choose_gametype(args));
    const cod1::Cod1Protocol* protocol = BROV_TRY(protocol_override(args.set));
    // Without an override the pointer is null and the mounted archives decide, so it can be
    // dereferenced from here on.
    if (!protocol) protocol = &cod1::cod1_protocol_of_archives(files->archives);
    const std::optional<std::uint64_t> map_archive_entry = fs::find_map_in_paks(*files, args.map);

    // Gametype and protocol are settled first, so a refused option returns before the receive
    // thread starts.
    platform::Receiver network = BROV_TRY(platform::start_receiver(std::move(socket)));
    log::info(SETUP_LOG_TARGET, "brov-server: {} on udp/{}", args.map, args.port);
    note_master_listing(args.set);
    const std::uint64_t seed = wall_clock_seed();
    log::info(SETUP_LOG_TARGET, "speaking protocol {} (patch {})", protocol->number, protocol->patch);
    if (std::optional<std::string> warning = cod1_pak0_warning(files->archives))
        log::warn(SETUP_LOG_TARGET, "{}", *warning);

    hosts::cod1::StartSettingsCod1 settings{
        .map_name = args.map,
        .gametype = gametype.gametype,
        .host_name = args.hostname,
        .max_clients = args.max_clients,
        .test_entities = args.test_entities,
        .bots = args.bots,
        .bots_shoot = bots_shoot(args),
        .trace = args.trace,
    };
    ServerStateCod1 state = hosts::cod1::build_server_cod1(settings, platform::Clock::now(), seed);
    // The replacement must be in place before the bots, the cvars and the level start use the
    // record.
    if (level_side) state.level_side = std::move(level_side);
    hosts::cod1::apply_cod1_protocol(state, *protocol);
    std::unique_ptr<game::level::LevelWorld> level_world = BROV_TRY_CONTEXT(
        game::level::build_level_world_cod1(map, &source), fmt::format("loading map {}", args.map));
    // 0 stands for a map without an archive entry.
    level_world->collision.map_archive_entry = map_archive_entry.value_or(0);
    hosts::cod1::level_bots_start_cod1(state, std::move(level_world));
    if (gametype.overlay) {
        hosts::cod1::set_gametype_overlay_cod1(state, fmt::format("maps/mp/gametypes/{}", gametype.overlay->name),
                                               std::move(gametype.overlay->text));
    }

    const std::string game_dir = game_dir_text(args);
    // These three come before the `--set` entries, so `--set net_port=1` overrides the value from
    // `--port`.
    hosts::cod1::set_serverinfo_cvar(state, "net_port", fmt::format("{}", args.port));
    hosts::cod1::set_serverinfo_cvar(state, "fs_basepath", game_dir);
    hosts::cod1::set_serverinfo_cvar(state, "fs_homepath", game_dir);
    if (args.ban_file) {
        engine::BanList bans;
        bans.path = *args.ban_file;
        engine::load_ban_file(bans);
        hosts::cod1::install_ban_list_cod1(state, std::move(bans));
    }
    for_each_set_entry(args.set, [&](std::string_view name, std::string_view value) {
        hosts::cod1::set_serverinfo_cvar(state, name, value);
        // The record also keeps the pair as strings of its own, since `args` ends with this call.
        state.map_cycle.set_overrides.emplace_back(std::string(name), std::string(value));
    });

    if (Status started = hosts::cod1::start_level_steps_cod1(state, files); !started) {
        log::error(SETUP_LOG_TARGET, "loading the map and gametype scripts: {:#}", started.error());
        platform::exit_process(1);
    }
    // Both lengths bound the loop, so entries beyond the flags are not queued. For `--set a=1 mp_x
    // --set b=2` the flags are {false, true}: both cvars are set above, and only `b` is queued
    // again as a command.
    for (std::size_t i = 0; i < args.set.size() && i < set_after_map.size(); ++i) {
        const std::string& entry = args.set[i];
        // An entry without `=` has no value to send and is passed over.
        if (!set_after_map[i] || entry.find('=') == std::string::npos) continue;
        hosts::cod1::queue_set_command_cod1(state, set_entry_name(entry), set_entry_value(entry));
    }
    return SetupResult<ServerStateCod1>{std::move(state), std::move(network)};
}

}  // namespace brov::server

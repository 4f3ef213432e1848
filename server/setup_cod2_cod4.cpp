/*
 * Builds a ready host record for one of two games from the parsed arguments and a bound socket.
 * Both functions make the engine server from shared start settings, move the level side into the
 * host and reach it from then on through the host. Cvars are written in a fixed order, because the
 * later write of a name is the one that stands. The level starts before the bots join and before
 * the receive thread takes the socket, so a failed load returns early with neither.
 */
#include "server/setup_cod2_cod4.h"

#include <string>
#include <string_view>

#include "base/log.h"
#include "base/text.h"
#include "engine/connect.h"
#include "engine/records.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod4/bots/admin.h"
#include "hosts/server_host.h"
#include "platform/receive.h"
#include "server/directories.h"

namespace brov::server {

namespace {

// The same seed goes in here and to the engine's server builder, so the caller must draw it once
// and pass that one value to both.
engine::StartSettings start_settings(const Args& args, std::string gametype, std::uint64_t seed) {
    return engine::StartSettings{
        args.map, args.hostname, std::move(gametype), args.max_clients, args.bots, bots_shoot(args), seed};
}

// The host's own sender, on a second copy of the receive thread's socket.
Result<platform::SendDatagramFn> sender_copy(const platform::Receiver& network) {
    // The copy comes from the receiver because the caller's socket has already been moved into it.
    // Sending through a copy of the same socket makes replies leave from the port that clients
    // wrote to.
    platform::UdpSocket copy = BROV_TRY_CONTEXT(network.socket.try_clone(), "cloning the socket");
    return platform::SendDatagramFn(std::move(copy));
}

}  // namespace

Result<SetupResult<hosts::cod2::Cod2Host>> setup_cod2(const Args& args, platform::UdpSocket socket,
                                                      std::unique_ptr<hosts::cod2::Cod2LevelSide> level) {
    using namespace hosts::cod2;
    const std::string game_dir = game_dir_text(args);
    std::unique_ptr<fs::FileSet> mounted =
        BROV_TRY_CONTEXT(fs::mount_game_dir(args.game_dir / args.mod_dir, std::nullopt),
                         fmt::format("opening the iwds in {}", game_dir));
    // Shared from here on: the host and the asset source are given the same set, so archives are
    // mounted once.
    std::shared_ptr<fs::FileSet> files = std::move(mounted);
    std::uint64_t seed = wall_clock_seed();
    GametypeChoice choice = BROV_TRY(choose_gametype(args));

    engine::StartSettings settings = start_settings(args, choice.gametype, seed);
    Cod2Host host(engine::build_server<GameKind::Cod2>(settings, seed, iwd_names_of(*files)),
                  std::move(level));
    // These are only the start values: a later `--set sv_hostname=a=b` still changes the host's
    // hostname to "a=b".
    host.map_name = settings.map_name;
    host.hostname = settings.host_name;
    host.max_clients = settings.max_clients;
    host.gametype = settings.gametype;
    // The game path carries no extension: a script with the stem "hunt" overlays
    // "maps/mp/gametypes/hunt".
    if (choice.overlay) {
        host.overlay = ScriptOverlay{fmt::format("maps/mp/gametypes/{}", choice.overlay->name),
                                     std::move(choice.overlay->text)};
    }
    host.start_instant = platform::Clock::now();
    host.seed = seed;
    host.files = files;
    host.level->cod2_update_iwd_cvars(host);

    fs::FileSetSource source(files);
    // The default config runs ahead of the `--set` entries, so the command line is written last
    // where both name a cvar.
    host.level->cod2_exec_default_cfg(host, *files, source);
    if (args.ban_file) hosts::install_ban_list(host, *args.ban_file);
    // Written before the `--set` entries, so an entry may replace it. The port and fs_basepath
    // follow the entries and overwrite theirs.
    set_host_cvar_cod2(host, "fs_homepath", game_dir);
    for_each_set_entry(args.set, [&](std::string_view name, std::string_view value) {
        set_host_cvar_cod2(host, normalize_set_name(name), value);
    });
    // Has to wait for the whole `--set` list, since a later entry can fill or clear the private
    // password.
    engine::warn_open_private_slots(host.cvars);
    set_host_cvar_cod2(host, "net_port", std::to_string(args.port));
    set_host_cvar_cod2(host, "fs_basepath", game_dir);
    install_bot_admin_cod2(host);
    BROV_TRY_CONTEXT(start_level_cod2_default(host), "loading the level");
    if (args.bots > 0) host.level->add_bots_at_start_cod2(host, args.bots, bots_shoot(args));

    // Nothing is read from the socket until the level is up, and the sender needs the receiver to
    // exist first.
    platform::Receiver network = BROV_TRY(platform::start_receiver(std::move(socket)));
    install_sender_cod2(host, BROV_TRY(sender_copy(network)));
    log::info(SETUP_LOG_TARGET, "brov-server: CoD2 1.3 {} on udp/{}", args.map, args.port);
    // A missing iw_15 archive only logs a warning, and the set-up still succeeds.
    if (std::optional<std::string> warning = cod2_install_warning(args.game_dir, true))
        log::warn(SETUP_LOG_TARGET, "{}", *warning);
    note_master_listing(args.set);
    return SetupResult<Cod2Host>{std::move(host), std::move(network)};
}

Result<SetupResult<hosts::cod4::Cod4Host>> setup_cod4(const Args& args, platform::UdpSocket socket,
                                                      std::unique_ptr<hosts::cod4::Cod4LevelSide> level) {
    using namespace hosts::cod4;
    const std::string game_dir = game_dir_text(args);
    // Looked up before the host is built, so a directory without zone/ costs no further work and
    // leaves the level side untouched.
    std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(args.game_dir);
    if (!install) return make_error("{} has no zone/ directory", game_dir);
    std::string gametype = args.gametype.value_or("war");
    std::uint64_t seed = wall_clock_seed();

    engine::StartSettings settings = start_settings(args, std::move(gametype), seed);
    Cod4Host host(engine::build_server<GameKind::Cod4>(settings, seed), *install, std::move(level));
    host.seed = seed;

    // Unlike CoD2, both paths precede the `--set` entries here and can be replaced by them. Only
    // the port is written afterwards.
    host.level->write_serverinfo_cod4(host, "fs_basepath", game_dir);
    host.level->write_serverinfo_cod4(host, "fs_homepath", game_dir);
    for_each_set_entry(args.set, [&](std::string_view name, std::string_view value) {
        host.level->write_serverinfo_cod4(host, normalize_set_name(name), value);
    });
    host.level->write_serverinfo_cod4(host, "net_port", std::to_string(args.port));
    // Bans and the script directory must be in place before the level load, which can then read
    // both from the host.
    if (args.ban_file) hosts::install_ban_list(host, *args.ban_file);
    if (args.script_dir) set_script_dir_cod4(host, *args.script_dir);
    install_bot_admin_cod4(host);
    BROV_TRY_CONTEXT(start_level_cod4_setup(host, *install), "loading the level");
    if (args.bots > 0) host.level->add_bots_at_start_cod4(host, args.bots, bots_shoot(args));

    platform::Receiver network = BROV_TRY(platform::start_receiver(std::move(socket)));
    install_sender_cod4(host, BROV_TRY(sender_copy(network)));
    log::info(SETUP_LOG_TARGET, "brov-server: CoD4 1.7 {} on udp/{}", args.map, args.port);
    note_master_listing(args.set);
    return SetupResult<Cod4Host>{std::move(host), std::move(network)};
}

}  // namespace brov::server

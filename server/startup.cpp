/*
 * Takes the process from its arguments to a running game. server_main sets up process-wide state,
 * parses the command line and hands the result to run_server, which goes through checks and
 * resources in a fixed order and leaves at the first failure through BROV_TRY. What the game needs
 * is then moved into one Startup for run_game. Errors travel back as a Status, which server_main
 * prints and turns into exit status 1.
 */
#include "server/startup.h"

#include <sys/resource.h>

#include <cstdio>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/version.h"
#include "fs/install.h"
#include "hosts/nav_setup.h"
#include "nav/cache_key.h"
#include "nav/disk.h"
#include "server/client_log.h"
#include "server/directories.h"
#include "server/panic_hook.h"
#include "server/run_game.h"

namespace brov::server {
namespace {

constexpr std::string_view TARGET = "brov_server";

// Relaxed order is enough, since the flag publishes no other data.
std::atomic<bool> event_recording_on{true};

}  // namespace

void set_event_recording(bool on) { event_recording_on.store(on, std::memory_order_relaxed); }

bool event_recording() { return event_recording_on.load(std::memory_order_relaxed); }

std::string banner_text(bool vanilla) {
    return fmt::format("brov-server {}{}", version_text(), vanilla ? " (vanilla)" : "");
}

std::string client_log_header(std::string_view map) {
    return fmt::format("brov-server {} client log, map {}", version_text(), map);
}

void raise_open_file_limit() {
    rlimit limit{};
    // Failures here are ignored, and start-up goes on with the old limit. With a soft limit of
    // 1024 and a hard one of 4096, the soft one becomes 4096.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

// When the running executable was written: a cache temporary older than
// that was left by an earlier build.
std::optional<std::filesystem::file_time_type> build_time(
    const std::optional<std::filesystem::path>& exe_path) {
    if (!exe_path) return std::nullopt;
    std::error_code error;
    // The error_code overload reports a failure instead of throwing; the caller then gets no time,
    // as with an unknown path.
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(*exe_path, error);
    if (error) return std::nullopt;
    return written;
}

}  // namespace

Status run_server(ParsedCommandLine parsed) {
    // A reference into `parsed`, so moving `args` into Startup empties `parsed.args` too;
    // set_after_map(parsed) and the client log's header must come before that move.
    Args& args = parsed.args;

    // Which game, and the options that only some games take.
    GameKind game = args.game ? *args.game : fs::detect_game(args.game_dir);
    BROV_TRY(check_game_options(parsed, game));
    BROV_TRY(check_set_entries(args.set));
    BROV_TRY(check_counts(args));

    const std::optional<std::filesystem::path> exe_path = current_exe_path();
    const std::optional<std::filesystem::path> nav_dir =
        nav_cache_dir_for(args.nav_cache, exe_path, args.game_dir);
    nav::set_nav_cache_dir(nav_dir);

    if (game == GameKind::Cod1) BROV_TRY(protocol_override(args.set));

    BROV_TRY(check_install_dir(args.game_dir, game, args.mod_dir, game_dir_source(parsed.was_given("game-dir"))));

    log::init_from_env();
    if (nav_dir) nav::prune_stale_nav_temporaries(*nav_dir, build_time(exe_path));

    std::uint32_t bind_ip = BROV_TRY(platform::choose_bind_address(args.set));
    platform::Ipv4Endpoint bind_at{bind_ip, args.port};
    platform::UdpSocket socket = BROV_TRY_CONTEXT(
        platform::UdpSocket::bind(bind_at),
        fmt::format("binding {}:{}: another server may hold it; pass --port", bind_at.ip_text(), args.port));
    // Address 0 stands for every interface, and then no line is logged.
    if (bind_ip != 0) {
        // With --port 0 the system picks the port; the line shows the one taken.
        platform::Ipv4Endpoint bound = socket.local_endpoint().has_value() ? *socket.local_endpoint() : bind_at;
        log::info(TARGET, "net_ip: bound {}", bound.text());
    }

    std::vector<bool> after_map = set_after_map(parsed);

    log::info(TARGET, "{}", banner_text(args.vanilla));

    install_panic_hook();

    // The Ctrl-C handler and Startup share these two flags, so the handler must be given them
    // before they are moved away below.
    auto quit_requested = std::make_shared<std::atomic<bool>>(false);
    auto loop_running = std::make_shared<std::atomic<bool>>(false);
    BROV_TRY(platform::install_ctrl_c_handler(quit_requested, loop_running));

    std::optional<platform::ConsoleReceiver> console;
    if (!args.no_console) console = platform::spawn_console_reader(args.quit_on_eof);

    if (game == GameKind::Cod1 && args.client_log) {
        BROV_TRY(open_client_log(*args.client_log, client_log_header(args.map)));
    }

    Startup startup{std::move(args), game, std::move(socket), std::move(after_map),
                    std::move(quit_requested), std::move(loop_running), std::move(console)};
    return run_game(std::move(startup));
}

int server_main(int argc, char** argv) {
    // Comes before run_server starts the console reader, because a new thread inherits the signal
    // mask of its creator.
    platform::block_sigint();
    install_terminate_handler();
    raise_open_file_limit();
    hosts::install_default_nav_probe();
    set_event_recording(false);

    // Skips the program name; with argc 0 the range is empty rather than reversed.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse_command_line(arguments, game_dir_default());
    if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
        std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
        std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
        return exit->status;
    }
    Status result = run_server(std::move(std::get<ParsedCommandLine>(parsed)));
    // Done after success and failure alike; a failed flush does not change the exit status.
    if (ClientLogWriter* writer = client_log_writer()) (void)writer->flush();
    if (!result) {
        // Lets pending log records out ahead of the error report.
        log::flush();
        std::string report = result.error().report() + "\n";
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    }
    return 0;
}

}  // namespace brov::server

#pragma once
// The start-up sequence of brov-server, as a library so its steps can be
// tested: options and their checks, the game, the navigation cache, the
// install, logging, the UDP bind, the internal-error reporter, Ctrl-C, the
// console thread, and the hand-over to the game.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/game_kind.h"
#include "platform/ctrl_c.h"
#include "platform/stdin_console.h"
#include "platform/udp_socket.h"
#include "server/options.h"

namespace brov::server {

// What start-up hands to the game's set-up and main loop.
struct Startup {
    Args args;
    GameKind game = GameKind::Cod1;
    platform::UdpSocket socket;
    std::vector<bool> set_after_map;
    platform::SharedFlag quit_requested;
    platform::SharedFlag loop_running;
    std::optional<platform::ConsoleReceiver> console;  // none with --no-console
};

// The process-wide event-recording switch: on when the process starts, turned
// off first thing by the entry and never on again.
void set_event_recording(bool on);
bool event_recording();

// The banner text: "brov-server {}{}" with the version and " (vanilla)".
std::string banner_text(bool vanilla);

// The client log's header: "brov-server {} client log, map {}".
std::string client_log_header(std::string_view map);

// Raises the soft open-file limit to the hard one; every archive stays open.
void raise_open_file_limit();

// The start-up after the command line is parsed: the game and its option
// checks, the navigation cache, the install, logging, the UDP bind, the
// banner, the internal-error reporter, Ctrl-C, the console thread, the CoD1
// client log, then the hand-over to the game. Returns the loop's result, or
// the first start-up error.
Status run_server(ParsedCommandLine parsed);

// The whole entry: parses `argc`/`argv`, runs the server, prints a start-up
// error ("Error: " and the chain) and returns the exit status.
int server_main(int argc, char** argv);

}  // namespace brov::server

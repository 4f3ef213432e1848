#pragma once
// The CoD2 console: every server command, typed on standard input or sent
// by rcon, runs through `cod2_console_dispatch`. The first word (ASCII
// lower-cased) picks one of 28 commands; any other word names a cvar,
// which is shown or set; a line that is neither is only logged. Texts go
// to the caller's `ConsoleCapture`. Log targets "brov_server::cod2::oob"
// (unknown commands) and "brov_server::cod2::cycle". Main thread only.

#include <optional>
#include <string_view>

#include "base/error.h"
#include "engine/oob.h"
#include "platform/receive.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

// The command table's words, by length 3 to 13.
enum class ConsoleCommandCod2 {
    Say, Map, Set,
    Tell, Kick, Quit, Seta, Sets,
    Status, Devmap, Addbot,
    Banuser, Kickbot,
    Dumpuser, Onlykick, Listbots,
    Banclient, Unbanuser, Removebot, Heartbeat,
    Serverinfo, Systeminfo, Clientkick, MapRotate,
    Tempbanuser, MapRestart,
    FastRestart,
    Tempbanclient,
};

// The command a lowered first word names, or none.
std::optional<ConsoleCommandCod2> console_command_cod2(std::string_view lowered);

// Runs one console line. `last_command_arg` becomes its second word (empty
// for a shorter line) before anything else.
void cod2_console_dispatch(Cod2Host& host, std::string_view line, engine::ConsoleCapture& capture);

// Sets a cvar as the console's set does; fs_game, fs_basepath and
// fs_homepath print "{} is write protected.\n" and stay.
void console_set_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value,
                           engine::ConsoleCapture& capture);

// Clears the level's persistence flag and restarts the current map.
Status map_restart_cod2(Cod2Host& host);

// The status table at the monotonic instant `now` (the lastmsg column).
std::string cod2_status_text(const Cod2Host& host, platform::Instant now);

}  // namespace brov::hosts::cod2

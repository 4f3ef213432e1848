#pragma once
// The CoD4 console: every command line, typed on standard input, carried by
// rcon or run again by `vstr`, goes through `cod4_console_dispatch`. Word 0
// in ASCII lower case picks one of the 44 command words; any other word
// names a cvar, which is shown or set; a line that is neither is only
// logged ("cod4: unknown command {}", info, "brov_server::cod4::oob").
// Replies go to the caller's `ConsoleCapture`. Also here: quit, killserver
// and what becomes of a failed map command. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

inline constexpr std::string_view COD4_OOB_TARGET = "brov_server::cod4::oob";

// A line run from a line run from ... deeper than this is refused with
// "console: commands nested deeper than 64 are refused\n", so a cvar whose
// value runs itself again ends instead of exhausting the stack.
inline constexpr int CONSOLE_NESTING_LIMIT_COD4 = 64;

// The commands one line may run, those of its configs and cvars included:
// past them the rest are refused, with "console: a line that runs more than
// 16384 commands is cut short\n" printed once. A cvar whose value runs itself
// twice would otherwise run 2^64 commands within the nesting limit.
inline constexpr int CONSOLE_COMMAND_LIMIT_COD4 = 16384;

// The command words in the order they are tested (by length, then as
// listed).
enum class ConsoleCommandCod4 {
    Map, Say, Set,
    Tell, Kick, Quit, Seta, Sets, Setu, Vstr, Wait, Exec,
    Reset,
    Status, Devmap, Addbot, Toggle,
    BanUser, Kickbot, Togglep, Cmdlist,
    Dumpuser, Onlykick, Listbots, DvarInt,
    BanClient, UnbanUser, Heartbeat, Removebot, DvarBool, TouchFile,
    Serverinfo, Systeminfo, Clientkick, MapRotate, Killserver, DvarFloat,
    MapRestart, TempBanUser, Setfromdvar, Writeconfig,
    FastRestart,
    TempBanClient, Setdvartotime,
};

// The command a lower-cased word names, or none.
std::optional<ConsoleCommandCod4> console_command_cod4(std::string_view lowered);

// Runs one console line; a line without words does nothing.
void cod4_console_dispatch(Cod4Host& host, std::string_view line, engine::ConsoleCapture& capture);

// One command line split into its words, with word 0 in lower case and the
// command it names (none for a cvar name or an unknown word); `words` is
// empty for a line without words. Parsing is a function of the text alone,
// so a line run many times (a `vstr` value, up to the command budget) may be
// parsed once.
struct ParsedLineCod4 {
    std::string line;
    std::vector<std::string> words;
    std::string lowered;
    std::optional<ConsoleCommandCod4> command;
};
ParsedLineCod4 parse_console_line_cod4(std::string_view line);

// `cod4_console_dispatch` of a parsed line.
void cod4_console_run_parsed(Cod4Host& host, const ParsedLineCod4& parsed, engine::ConsoleCapture& capture);

// Drops every client with "EXE_SERVERQUIT", writes the game log's shutdown
// line and asks the main loop to end.
void quit_cod4(Cod4Host& host);

// Drops every client with "EXE_SERVERKILLED", sends each human its last
// message at once, frees every slot, writes the shutdown line, ends the
// running level (its cvars move back into the host's store) and sets the
// killed flag.
void killserver_cod4(Cod4Host& host);

// What becomes of a map command's `result`: a failure while a level runs,
// or on a server without game data, is logged ("cod4: {}: {:#}", error,
// "brov_server::cod4::cycle") and the server goes on; any other failure,
// with the context "cod4: {command}", becomes the pending fatal error.
void map_command_result_cod4(Cod4Host& host, std::string_view command, Status result);

}  // namespace brov::hosts::cod4

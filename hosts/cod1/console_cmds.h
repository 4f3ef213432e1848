#pragma once
// The CoD1 and UO server console: one command buffer on the server record
// that stdin lines, rcon, executed config files and the game's queued
// commands all pass through, the parse of one line into a command, its
// dispatch, and the console output channel (the capture while an rcon
// command runs, else the log).
//
// The level and process commands (map, devmap, map_restart, exec, quit,
// killserver) are handled here. The level itself is changed through the
// record's level side (`Cod1LevelSide`). Words whose handlers are not in
// this module take the unknown-command path. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "engine/oob.h"
#include "platform/receive.h"

namespace brov::hosts::cod1 {

struct ServerStateCod1;

inline constexpr std::string_view CONSOLE_TARGET = "brov_server::server::console_cmds";

// What the console keeps on the server record besides the fields the
// out-of-band words share with it (the last command argument, the capture
// of a running rcon command, the killed flag).
struct ConsoleStateCod1 {
    // Texts still to run; one text may hold several commands.
    std::deque<std::string> buffer;
    // A copy of the level's cvars taken by killserver, for the listings run
    // while no level is loaded.
    std::optional<CvarStore> saved_cvars;
};

// A level change's outcome: done; refused, leaving the server running; or
// fatal, after which the process cannot go on.
struct LevelChangeResult {
    enum class Outcome : std::uint8_t { Done, Refused, Fatal };
    Outcome outcome = Outcome::Done;
    std::optional<Error> error = std::nullopt;

    static LevelChangeResult done() { return {}; }
    static LevelChangeResult refused(Error e) { return {Outcome::Refused, std::move(e)}; }
    static LevelChangeResult fatal(Error e) { return {Outcome::Fatal, std::move(e)}; }
};

// One parsed console line. Only the first word is lower-cased; arguments
// keep their case. "Exactly one argument" means the line has two words; with
// any other count the argument is absent and the command prints its usage.
namespace console {

struct Map {
    std::string name;  // "mp/" or "mp\" removed from the front
    std::string path;  // "maps/{}.bsp" when the prefix was typed, else "maps/mp/{}.bsp"
    bool devmap = false;
    bool noautoexec = false;
};
struct Exec { std::optional<std::string> file; };
struct MapRestart {};
struct MapRotate {};
struct Status {};
struct ClientKick { std::optional<std::string> number; };
struct Kick { std::optional<std::string> name; };
struct DumpUser { std::optional<std::string> name; };
struct ServerInfo {};
struct SystemInfo {};
struct Say { std::optional<std::string> text; };
struct Set {
    std::string word;  // "set" or "seta"
    std::optional<std::pair<std::string, std::string>> pair;
};
struct Heartbeat {};
struct GameCompleteStatus { std::optional<std::string> argument; };
struct ScriptUsage {};
struct StringUsage {};
struct Quit {};
struct KillServer {};
struct BanUser { std::optional<std::string> name; };
struct BanClient { std::optional<std::string> number; };
struct UnbanUser { std::optional<std::string> name; };
struct TempBan {
    bool by_number = false;
    std::optional<std::string> target;
};
struct ScriptToggle {
    std::string suffix;  // "killcam", "friendlyfire" or "drawfriend"
    std::string word;    // the first word as typed
    std::optional<std::string> value;
};
struct CvarList { std::optional<std::string> filter; };
struct AddBot { std::vector<std::string> words; };
struct RemoveBot { std::optional<std::string> target; };
struct ListBots {};
struct Other { std::vector<std::string> words; };

}  // namespace console

using ConsoleCommandCod1 =
    std::variant<console::Map, console::Exec, console::MapRestart, console::MapRotate, console::Status,
                 console::ClientKick, console::Kick, console::DumpUser, console::ServerInfo, console::SystemInfo,
                 console::Say, console::Set, console::Heartbeat, console::GameCompleteStatus, console::ScriptUsage,
                 console::StringUsage, console::Quit, console::KillServer, console::BanUser, console::BanClient,
                 console::UnbanUser, console::TempBan, console::ScriptToggle, console::CvarList, console::AddBot,
                 console::RemoveBot, console::ListBots, console::Other>;

// The command of one line (any bytes; a line without words is an `Other`
// without words).
ConsoleCommandCod1 parse_console_command_cod1(std::string_view line);

// Runs the buffer until it is empty, a command asks to stop (a fatal level
// error is pending) or a quit is requested; what was not taken stays for
// the next run. Each text is split into commands at ";" and line breaks
// outside double quotes; the commands after the first go back to the front
// so that they run before anything queued behind the text.
void Cbuf_Execute_cod1(ServerStateCod1& server, platform::Instant now);

// Runs one line; false asks the buffer to stop. Rcon calls it directly with
// a capture open.
bool cod1_console_dispatch(ServerStateCod1& server, std::string_view line, platform::Instant now);

// The console output of a command: into the capture when one is open, and
// to the log at info level without its trailing white space.
void console_print_cod1(ServerStateCod1& server, std::string_view text);

// Appends to a capture: when `current` and the text together would reach
// 16,368 bytes, `current` (even an empty one) becomes a chunk first; then
// the longest prefix of the text that fits in 16,367 bytes less `current`
// and ends on a character boundary is appended, and the rest is dropped.
void push_console_output_cod1(engine::ConsoleCapture& capture, std::string_view text);

// Done: true. Refused: logs "{context}: {error}: {cause}..." at error level
// and gives true. Fatal: stores the error with the context in the record's
// fatal-error slot (replacing one already there) and gives false.
bool report_level_result(ServerStateCod1& server, std::string_view context, LevelChangeResult result);

// Stores the cheats flag; with a level loaded sets "sv_cheats" to "1" or
// "0"; then the systeminfo is brought up to date.
void set_cheats_cod1(ServerStateCod1& server, bool cheats);

// Runs a config file of the mounted data: the name as typed when its last
// path component holds a ".", else "{name}.cfg". A file found prints
// "execing {name}\n" and its text (UTF-8, ill-formed sequences replaced)
// goes to the front of the buffer; otherwise "couldn't exec {name}\n".
void exec_config_cod1(ServerStateCod1& server, std::string_view name);

// Writes the level's queued game-log lines and closes the game log with
// `closing_word` at the level's time; nothing without a level.
void close_game_log_cod1(ServerStateCod1& server, std::string_view closing_word);

// quit's work after the final message: the level's game log closed with
// "ShutdownGame:", flatline heartbeats queued, the quit flag set.
void quit_cod1(ServerStateCod1& server);

// killserver's work after the final message: the level's game log closed,
// flatline heartbeats queued, the level's cvars saved and the level torn
// down, every slot and zombie freed, the challenges and the bots' level
// state reset and the record marked as killed (no level), so the packet
// entry ignores datagrams until a map command succeeds.
void kill_server_cod1(ServerStateCod1& server);

}  // namespace brov::hosts::cod1

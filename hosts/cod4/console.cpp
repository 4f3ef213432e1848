/*
 * Turns a console line into words and a command, and runs it under limits that also cover the
 * lines it starts in turn. `cod4_console_dispatch` parses and passes on to
 * `cod4_console_run_parsed`, which counts the command, checks the depth, rebuilds stale info
 * strings for commands that may read them and then runs the command. Cvar, config, bot and admin
 * words are handed to their own modules, and a word without a command falls back to the cvars. The
 * depth and the command count are globals of this file shared by all nested lines, so the code
 * must stay on one thread.
 */
#include "hosts/cod4/console.h"

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/clients.h"
#include "engine/masters.h"
#include "game/host/level_state.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/configstrings.h"
#include "engine/console_admin.h"
#include "hosts/cod4/console_admin.h"
#include "hosts/cod4/console_bots.h"
#include "hosts/cod4/console_cvars.h"
#include "hosts/cod4/console_exec.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/cycle/map_change.h"
#include "hosts/cod4/cycle/restart.h"
#include "hosts/cod4/cycle/rotation.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {

namespace {

struct CommandWordCod4 {
    std::string_view word;
    ConsoleCommandCod4 command;
};

using Cmd4 = ConsoleCommandCod4;

// Words are in lower case because the lookup compares them exactly with a folded word. The size
// has to match the list: with fewer entries the rest would be filled with an empty word and the
// first enumerator, `Map`, so an empty word 0 would run a map change.
constexpr std::array<CommandWordCod4, 44> COMMANDS_COD4{{
    {"map", Cmd4::Map},           {"say", Cmd4::Say},
    {"set", Cmd4::Set},           {"tell", Cmd4::Tell},
    {"kick", Cmd4::Kick},         {"quit", Cmd4::Quit},
    {"seta", Cmd4::Seta},         {"sets", Cmd4::Sets},
    {"setu", Cmd4::Setu},         {"vstr", Cmd4::Vstr},
    {"wait", Cmd4::Wait},         {"exec", Cmd4::Exec},
    {"reset", Cmd4::Reset},       {"status", Cmd4::Status},
    {"devmap", Cmd4::Devmap},     {"addbot", Cmd4::Addbot},
    {"toggle", Cmd4::Toggle},     {"banuser", Cmd4::BanUser},
    {"kickbot", Cmd4::Kickbot},   {"togglep", Cmd4::Togglep},
    {"cmdlist", Cmd4::Cmdlist},   {"dumpuser", Cmd4::Dumpuser},
    {"onlykick", Cmd4::Onlykick}, {"listbots", Cmd4::Listbots},
    {"dvar_int", Cmd4::DvarInt},  {"banclient", Cmd4::BanClient},
    {"unbanuser", Cmd4::UnbanUser}, {"heartbeat", Cmd4::Heartbeat},
    {"removebot", Cmd4::Removebot}, {"dvar_bool", Cmd4::DvarBool},
    {"touchfile", Cmd4::TouchFile}, {"serverinfo", Cmd4::Serverinfo},
    {"systeminfo", Cmd4::Systeminfo}, {"clientkick", Cmd4::Clientkick},
    {"map_rotate", Cmd4::MapRotate}, {"killserver", Cmd4::Killserver},
    {"dvar_float", Cmd4::DvarFloat}, {"map_restart", Cmd4::MapRestart},
    {"tempbanuser", Cmd4::TempBanUser}, {"setfromdvar", Cmd4::Setfromdvar},
    {"writeconfig", Cmd4::Writeconfig}, {"fast_restart", Cmd4::FastRestart},
    {"tempbanclient", Cmd4::TempBanClient}, {"setdvartotime", Cmd4::Setdvartotime},
}};

// What `cmdlist` prints; the bot words run but are not listed.
constexpr std::array<std::string_view, 40> COMMAND_LIST_COD4 = {
    "cmdlist",    "say",         "vstr",          "set",          "reset",       "toggle",    "setu",
    "heartbeat",  "dumpuser",    "touchFile",     "map",          "tell",        "killserver", "devmap",
    "map_rotate", "fast_restart", "map_restart",  "systeminfo",   "serverinfo",  "status",    "clientkick",
    "unbanUser",  "tempBanClient", "tempBanUser", "kick",         "banClient",   "banUser",   "onlykick",
    "writeconfig", "quit",       "exec",          "wait",         "dvar_float",  "dvar_int",  "dvar_bool",
    "setdvartotime", "setfromdvar", "seta",       "sets",         "togglep"};

// The nesting of `vstr` re-entries on the main thread.
int console_depth_cod4 = 0;
// The commands the line at depth 0 ran so far, and whether it was cut short.
int console_commands_run_cod4 = 0;
// Lets the notice about the limit appear once per outer line, however many commands are refused
// after it.
bool console_cut_short_cod4 = false;

// Holds one level of nesting for as long as it lives. As the destructor takes the level back,
// every return and every exception leaves the count right; a level left behind would bring all
// later lines closer to the nesting limit and keep the command count from starting over.
struct ConsoleDepthCod4 {
    ConsoleDepthCod4() { ++console_depth_cod4; }
    ~ConsoleDepthCod4() { --console_depth_cod4; }
    // A copy would take back a level it never added.
    ConsoleDepthCod4(const ConsoleDepthCod4&) = delete;
    ConsoleDepthCod4& operator=(const ConsoleDepthCod4&) = delete;
};

// Whether the command only reads or sets cvars (a word that names no
// command reads or sets the cvar it names), so that a batch of them may
// leave the info strings stale: every other command may read them.
bool touches_only_cvars(std::optional<ConsoleCommandCod4> command) {
    if (!command) return true;
    switch (*command) {
    case Cmd4::Set:
    case Cmd4::Seta:
    case Cmd4::Sets:
    case Cmd4::Setu:
    case Cmd4::Reset:
    case Cmd4::Toggle:
    case Cmd4::Togglep:
    case Cmd4::DvarInt:
    case Cmd4::DvarBool:
    case Cmd4::DvarFloat:
    case Cmd4::Setfromdvar:
    case Cmd4::Setdvartotime:
    // Their commands come back through the dispatch, each judged there: a
    // config that execs another reads no info string on the way in, so
    // nested configs rebuild them only before a reader.
    case Cmd4::Vstr:
    case Cmd4::Exec:
        return true;
    // The cautious answer for a command added later: at worst the info strings are rebuilt once
    // too often, whereas a wrong `true` could let a command read old ones.
    default:
        return false;
    }
}

void print_console(engine::ConsoleCapture& capture, std::string_view text) {
    engine::push_console_output(capture, text);
}

void say_cod4(Cod4Host& host, std::span<const std::string> words) {
    // A bare `say` sends nothing, not even an empty chat line.
    if (words.size() < 2) return;
    engine::broadcast_command_cod4(host, host.table, engine::console_chat_command(words, 1));
}

void cmdlist_cod4(engine::ConsoleCapture& capture) {
    for (std::string_view name : COMMAND_LIST_COD4) print_console(capture, fmt::format("{}\n", name));
    // Counts the listed words, so the last line reads "40 commands": the 44 that run less the four
    // bot words.
    print_console(capture, fmt::format("{} commands\n", COMMAND_LIST_COD4.size()));
}

void drop_all_cod4(Cod4Host& host, std::string_view reason) {
    // Goes by slot number over the whole table and leaves it to the drop to deal with each slot's
    // state. The slots are not freed here; `killserver_cod4` still needs them afterwards.
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        drop_client_cod4(host, host.table, host.drop_side(), slot, reason);
    }
}

// The console's fallback for a word that names no command.
void unknown_or_cvar_cod4(Cod4Host& host, std::string_view line, std::span<const std::string> words,
                          engine::ConsoleCapture& capture) {
    // True means that the word was dealt with as a cvar. Otherwise the line goes to the server's
    // log only, and the caller's capture gets no reply.
    if (cvar_fallback_cod4(host, words, capture)) return;
    log::info(COD4_OOB_TARGET, "cod4: unknown command {}", line);
}

void run_command_cod4(Cod4Host& host, std::string_view line, std::string_view lowered, ConsoleCommandCod4 command,
                      std::span<const std::string> words, engine::ConsoleCapture& capture) {
    // Has no default on purpose of coverage: each of the 44 commands has a case, and a new one
    // without a case would pass through and silently do nothing. The cvar and admin groups get
    // `lowered` to tell their words apart, while the map commands pass on word 0 as typed for
    // their error text.
    switch (command) {
    case Cmd4::Say:
        say_cod4(host, words);
        return;
    case Cmd4::Quit:
        quit_cod4(host);
        return;
    case Cmd4::Killserver:
        killserver_cod4(host);
        return;
    case Cmd4::Wait:
        // Accepted so that configs using it do not log an unknown command; it delays nothing, and
        // the next command follows at once.
        return;
    case Cmd4::Cmdlist:
        cmdlist_cod4(capture);
        return;
    case Cmd4::Heartbeat:
        // Nothing is sent from here; only the time of the next heartbeat is changed.
        host.engine.masters.next_heartbeat_time = engine::HEARTBEAT_NOW;
        return;
    case Cmd4::TouchFile:
        if (words.size() != 2) print_console(capture, "Usage: touchFile <file>\n");
        return;
    case Cmd4::Map:
    case Cmd4::Devmap: {
        // A missing map name becomes an empty one, so `change_map_cod4` decides what to answer.
        // The view points into `words`, which outlives the call.
        const std::string_view name = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
        map_command_result_cod4(host, words[0], change_map_cod4(host, name, command == Cmd4::Devmap, capture));
        return;
    }
    case Cmd4::MapRestart:
    case Cmd4::FastRestart:
        map_command_result_cod4(host, words[0], map_restart_cod4(host, command == Cmd4::FastRestart));
        return;
    case Cmd4::MapRotate:
        map_command_result_cod4(host, words[0], map_rotate_cod4(host, capture));
        return;
    case Cmd4::Set:
    case Cmd4::Seta:
    case Cmd4::Sets:
    case Cmd4::Setu:
    case Cmd4::Vstr:
    case Cmd4::Reset:
    case Cmd4::Toggle:
    case Cmd4::Togglep:
    case Cmd4::DvarInt:
    case Cmd4::DvarBool:
    case Cmd4::DvarFloat:
    case Cmd4::Setfromdvar:
    case Cmd4::Setdvartotime:
        cod4_cvar_command(host, lowered, words, capture);
        return;
    case Cmd4::Exec:
        exec_cod4(host, words, capture);
        return;
    case Cmd4::Writeconfig:
        writeconfig_cod4(host, words, capture);
        return;
    case Cmd4::Addbot:
        // Only the arguments are passed on, unlike for `removebot_cod4`, which gets word 0 too.
        // Taking off the first word is valid because a line without words never gets this far.
        addbot_cod4(host, words.subspan(1), capture);
        return;
    case Cmd4::Listbots:
        listbots_cod4(host, capture);
        return;
    case Cmd4::Removebot:
    case Cmd4::Kickbot:
        removebot_cod4(host, words, capture);
        return;
    case Cmd4::Tell:
    case Cmd4::Kick:
    case Cmd4::Status:
    case Cmd4::BanUser:
    case Cmd4::Dumpuser:
    case Cmd4::Onlykick:
    case Cmd4::BanClient:
    case Cmd4::UnbanUser:
    case Cmd4::Serverinfo:
    case Cmd4::Systeminfo:
    case Cmd4::Clientkick:
    case Cmd4::TempBanUser:
    case Cmd4::TempBanClient:
        // When the admin module declines the word, the line is treated as if it named no command:
        // first as a cvar, then as unknown.
        if (cod4_admin_command(host, lowered, words, capture)) return;
        unknown_or_cvar_cod4(host, line, words, capture);
        return;
    }
}

}  // namespace

// Compares exactly, so the caller has to fold the word first: "map" is found, "MAP" is not.
std::optional<ConsoleCommandCod4> console_command_cod4(std::string_view lowered) {
    for (const CommandWordCod4& entry : COMMANDS_COD4) {
        if (entry.word == lowered) return entry.command;
    }
    return std::nullopt;
}

ParsedLineCod4 parse_console_line_cod4(std::string_view line) {
    ParsedLineCod4 parsed{std::string(line), tokenize_command_text(line), {}, std::nullopt};
    // Without words there is no word 0 to fold; the result keeps an empty `lowered` and no
    // command, and running it does nothing.
    if (parsed.words.empty()) return parsed;
    // Only word 0 is folded, and into a field of its own: "Set sv_hostname Foo" gives `lowered`
    // "set", while the words keep their case, so the value stays "Foo".
    parsed.lowered = fold_name(parsed.words[0]);
    parsed.command = console_command_cod4(parsed.lowered);
    return parsed;
}

void cod4_console_dispatch(Cod4Host& host, std::string_view line, engine::ConsoleCapture& capture) {
    cod4_console_run_parsed(host, parse_console_line_cod4(line), capture);
}

void cod4_console_run_parsed(Cod4Host& host, const ParsedLineCod4& parsed, engine::ConsoleCapture& capture) {
    const std::vector<std::string>& words = parsed.words;
    if (words.empty()) return;
    // Depth 0 means that the line comes from outside, so it gets a fresh budget. Lines run by its
    // configs or `vstr` values come in at a greater depth and share that budget.
    if (console_depth_cod4 == 0) {
        console_commands_run_cod4 = 0;
        console_cut_short_cod4 = false;
    }
    // Counts before it compares: command 16384 still runs and 16385 is the first refused. Lines
    // without words have returned before and cost nothing, but a line refused below for its depth
    // has been counted, so a wide fan-out at the nesting limit also ends.
    if (++console_commands_run_cod4 > CONSOLE_COMMAND_LIMIT_COD4) {
        if (!console_cut_short_cod4) {
            print_console(capture, fmt::format("console: a line that runs more than {} commands is cut short\n",
                                               CONSOLE_COMMAND_LIMIT_COD4));
        }
        console_cut_short_cod4 = true;
        return;
    }
    // The level for this line is not taken yet, so the depth is the number of lines around it.
    // Depths 0 to 63 run, which makes 64 levels, and a line at depth 64 is refused.
    if (console_depth_cod4 >= CONSOLE_NESTING_LIMIT_COD4) {
        // Formatted once: a value that runs itself meets the limit at
        // every leaf of its fan-out, thousands of times a line.
        static const std::string refused =
            fmt::format("console: commands nested deeper than {} are refused\n", CONSOLE_NESTING_LIMIT_COD4);
        print_console(capture, refused);
        return;
    }
    // Must stand before the command runs, since any line started by it reads the depth, and after
    // the refusals, which run nothing.
    ConsoleDepthCod4 depth;
    // Inside a config, sets may have left the info strings stale. After `set sv_hostname x`, a
    // `serverinfo` in the same config must already see the new name, so the rebuild comes before
    // the command and not at the end of the batch.
    if (!touches_only_cvars(parsed.command)) refresh_stale_info_cod4(host);
    if (parsed.command) {
        run_command_cod4(host, parsed.line, parsed.lowered, *parsed.command, words, capture);
        return;
    }
    unknown_or_cvar_cod4(host, parsed.line, words, capture);
}

void quit_cod4(Cod4Host& host) {
    // Clients are dropped while the server still works normally; the flag set last only asks the
    // main loop to stop. Unlike `killserver_cod4`, this neither frees the slots nor ends the
    // level.
    drop_all_cod4(host, "EXE_SERVERQUIT");
    close_game_log_cod4(host);
    host.quitting = true;
}

void killserver_cod4(Cod4Host& host) {
    drop_all_cod4(host, "EXE_SERVERKILLED");
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        // Bots have no remote end to send to, and an unused slot has nobody to tell.
        if (conn.in_use && !conn.bot) {
            // The drop message has to go out now, because the slot is freed in this same pass and
            // no later frame would send it.
            send_client_messages_cod4(host, slot, {}, brov::cod4::EntityMapCod4{});
            // The slot goes now: whatever the rate would hold back leaves with it.
            engine::ClientNet& net = host.table.slots[slot];
            // Empties the queue from the front so that the fragments leave in order. Each is moved
            // out before its empty shell is popped.
            while (!net.pending_fragments.empty()) {
                host.send(conn.remote, std::move(net.pending_fragments.front()));
                net.pending_fragments.pop_front();
            }
        }
        // Outside the condition above, so the slots of bots and unused ones are freed as well.
        free_connection_cod4(host, slot);
    }
    close_game_log_cod4(host);
    if (host.running_level) {
        // The running level owns the cvars in use, and the reset below destroys them with it.
        // Moving them out first keeps the settings made during the level; in the other order they
        // would be lost.
        host.cvars = std::move(host.running_level->state->cvars());
        host.running_level.reset();
    }
    host.killed = true;
}

void map_command_result_cod4(Cod4Host& host, std::string_view command, Status result) {
    // A status that tests true is a success and needs no further step.
    if (result) return;
    // In both cases the server can go on: either the old level is still there to play, or there
    // was no game data to load a level from in the first place.
    if (host.level_running() || !host.has_game_data) {
        log::error(CYCLE_TARGET_COD4, "cod4: {}: {:#}", command, result.error());
        return;
    }
    // Here the server has game data but no level left to fall back on. The error is only stored,
    // with the command added, as in "cod4: map_rotate"; this function itself ends nothing.
    host.fatal_error = std::move(result.error()).context(fmt::format("cod4: {}", command));
}

}  // namespace brov::hosts::cod4

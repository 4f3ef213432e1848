/*
 * Turns a line typed at the cod2 server console into an action on the host. cod2_console_dispatch
 * splits the line, lowers its first word and looks it up in a fixed table; a word outside the
 * table is tried as the name of a host cvar, to be shown or set. Cvar writes from the console meet
 * in console_set_cvar_cod2, which holds the write protection, and level changes end in
 * cod2_finish_level_change with the status of the attempt. Replies go into the caller's capture,
 * and a broad group of admin commands is handed on to cod2_admin_command.
 */
#include "hosts/cod2/console.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/command_text.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/bans.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "fs/read.h"
#include "game/builtins/cvar.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/console_admin.h"
#include "hosts/cod2/cycle/map_change.h"
#include "hosts/cod2/cycle/rotation.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/oob.h"
#include "hosts/cod2/snapshots.h"
#include "net/connectionless.h"

namespace brov::hosts::cod2 {

namespace {

struct CommandWord {
    std::string_view word;
    ConsoleCommandCod2 command;
};

// The words are in lower case because the lookup compares them exactly with an already lowered
// word. The count is part of the type: one entry too many does not compile, while one too few
// leaves an empty entry at the end. The shortest and longest words also set the length limits in
// console_command_cod2.
constexpr std::array<CommandWord, 28> COMMANDS{{
    {"say", ConsoleCommandCod2::Say},
    {"map", ConsoleCommandCod2::Map},
    {"set", ConsoleCommandCod2::Set},
    {"tell", ConsoleCommandCod2::Tell},
    {"kick", ConsoleCommandCod2::Kick},
    {"quit", ConsoleCommandCod2::Quit},
    {"seta", ConsoleCommandCod2::Seta},
    {"sets", ConsoleCommandCod2::Sets},
    {"status", ConsoleCommandCod2::Status},
    {"devmap", ConsoleCommandCod2::Devmap},
    {"addbot", ConsoleCommandCod2::Addbot},
    {"banuser", ConsoleCommandCod2::Banuser},
    {"kickbot", ConsoleCommandCod2::Kickbot},
    {"dumpuser", ConsoleCommandCod2::Dumpuser},
    {"onlykick", ConsoleCommandCod2::Onlykick},
    {"listbots", ConsoleCommandCod2::Listbots},
    {"banclient", ConsoleCommandCod2::Banclient},
    {"unbanuser", ConsoleCommandCod2::Unbanuser},
    {"removebot", ConsoleCommandCod2::Removebot},
    {"heartbeat", ConsoleCommandCod2::Heartbeat},
    {"serverinfo", ConsoleCommandCod2::Serverinfo},
    {"systeminfo", ConsoleCommandCod2::Systeminfo},
    {"clientkick", ConsoleCommandCod2::Clientkick},
    {"map_rotate", ConsoleCommandCod2::MapRotate},
    {"tempbanuser", ConsoleCommandCod2::Tempbanuser},
    {"map_restart", ConsoleCommandCod2::MapRestart},
    {"fast_restart", ConsoleCommandCod2::FastRestart},
    {"tempbanclient", ConsoleCommandCod2::Tempbanclient},
}};

constexpr std::int32_t HEARTBEAT_NOW = -9999999;

void print(engine::ConsoleCapture& capture, std::string_view text) { engine::push_console_output(capture, text); }

// The text is built once from the words after the command and queued for each slot in use that is
// past Connecting. Without a word to say nothing is sent.
void say(Cod2Host& host, std::span<const std::string> words) {
    if (words.size() < 2) return;
    std::string text = engine::console_chat_command(words, 1);
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (conn.in_use && conn.state != engine::ConnState::Connecting) {
            engine::add_server_command_cod2(host, host.table, slot, text);
        }
    }
}

// The mean time from sending to acknowledgement over the answered samples: 100 to 150 and 200 to
// 270 give (50 + 70) / 2 = 60. With no answered sample the result is PING_NONE, which is also the
// upper limit, so a slower client shows the same number. The sum is 64 bits wide so that it cannot
// overflow.
std::int32_t status_ping(const engine::ClientNet& net) {
    std::int64_t total = 0;
    std::int64_t count = 0;
    for (const engine::PingSample& sample : net.ping_samples) {
        if (sample.acknowledged < 1) continue;
        total += static_cast<std::int64_t>(sample.acknowledged) - sample.sent;
        ++count;
    }
    if (count == 0) return engine::PING_NONE;
    return static_cast<std::int32_t>(std::min<std::int64_t>(total / count, engine::PING_NONE));
}

// The bytes of `name` outside colour codes ("^" and a digit).
std::size_t visible_length(std::string_view name) {
    std::size_t visible = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // A "^" at the end, or one without a digit after it, is an ordinary visible byte: "^1Al^"
        // counts 3, for A, l and the last "^".
        if (name[i] == '^' && i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') {
            ++i;
            continue;
        }
        ++visible;
    }
    return visible;
}

// A bot has no remote address, so it gets a fixed text. For IPv6 the brackets are cut out and the
// port stays: "[a:b]:1" becomes "a:b:1".
std::string status_address(const engine::ClientConn& conn) {
    if (conn.bot) return "00000000.000000000000:0";
    std::string text = conn.remote.text();
    if (conn.remote.family == platform::SocketAddress::Family::V6 && !text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string::npos) text = text.substr(1, close - 1) + text.substr(close + 1);
    }
    return text;
}

// The order matters: each client is dropped first, so that the message sent next can carry the
// drop, and the game log and the heartbeat follow once all clients are done. The slot is tested
// again after each call because a call may have freed it.
void quit(Cod2Host& host) {
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        if (!host.engine.clients[slot].in_use) continue;
        cod2_drop_client(host, slot, "EXE_SERVERQUIT");
        // A bot's slot is freed by its drop: nothing goes to it.
        if (!host.engine.clients[slot].in_use) continue;
        cod2_send_message_now(host, slot);
        if (!host.engine.clients[slot].in_use) continue;
        engine::ClientNet& net = host.table.slots[slot];
        // What is left of a fragmented message goes out at once, since the host is about to stop
        // and quitting is set below.
        while (!net.pending_fragments.empty()) {
            host.send(host.engine.clients[slot].remote, std::move(net.pending_fragments.front()));
            net.pending_fragments.pop_front();
        }
    }
    cod2_close_game_log(host);
    engine::master_heartbeat_cod2(host, true);
    host.quitting = true;
}

// The map file is looked for before anything is changed, so a mistyped name prints a message and
// leaves the current level running. A host without files gives the same answer.
void map(Cod2Host& host, std::span<const std::string> words, bool devmap, engine::ConsoleCapture& capture) {
    if (words.size() < 2) return;
    std::string name = fold_name(words[1]);
    std::string path = fmt::format("maps/mp/{}.d3dbsp", name);
    if (!host.files || !fs::pk3_has_file(*host.files, path)) {
        print(capture, fmt::format("Can't find map {}\n", path));
        return;
    }
    Status outcome = cod2_map_command(host, name, devmap);
    cod2_finish_level_change(host, fmt::format("map {}", name), std::move(outcome));
}

// The fallback for words that are not commands. An unknown name is only logged, so the caller's
// capture stays empty. A name alone prints the value and the default, with "^7" behind each so
// that a colour code inside a value does not run on. With more words, these are joined into the
// new value.
void show_or_set_cvar(Cod2Host& host, std::string_view line, std::span<const std::string> words,
                      const std::string& lowered, engine::ConsoleCapture& capture) {
    const Cvar* cvar = cvar_find(host.cvars, lowered);
    if (cvar == nullptr) {
        log::info(OOB_TARGET, "cod2: unknown command {:?}", line);
        return;
    }
    if (words.size() < 2) {
        print(capture, fmt::format("\"{}\" is:\"{}^7\" default:\"{}^7\"\n", cvar->name.empty() ? lowered : cvar->name,
                                   cvar->value, cvar->reset_value));
        return;
    }
    console_set_cvar_cod2(host, lowered, join_command_args_rest(words, 1), capture);
}

}  // namespace

std::optional<ConsoleCommandCod2> console_command_cod2(std::string_view lowered) {
    // The limits are the lengths of "say" and "tempbanclient", so a longer or shorter command
    // added to the table would not be found until they are changed too.
    if (lowered.size() < 3 || lowered.size() > 13) return std::nullopt;
    for (const CommandWord& entry : COMMANDS) {
        if (entry.word == lowered) return entry.command;
    }
    return std::nullopt;
}

// Both the set commands and the bare "name value" form come through here, so the refusal of file
// system cvars covers both.
void console_set_cvar_cod2(Cod2Host& host, std::string_view name, std::string_view value,
                           engine::ConsoleCapture& capture) {
    if (game::builtins::is_fs_cvar_name(name)) {
        print(capture, fmt::format("{} is write protected.\n", name));
        return;
    }
    set_host_cvar_cod2(host, name, value);
}

// Clears the persistent mark before the level restarts, if there is a game; fast_restart goes
// through cod2_change_map and does not touch the mark here.
Status map_restart_cod2(Cod2Host& host) {
    if (host.game_state) host.game_state->persistent = false;
    return cod2_restart_level(host, host.map_name);
}

// Builds one row for each slot in use under a fixed heading, so the widths in the row's format
// have to match the dashes. The caller passes the time in, and all rows are measured against that
// same instant.
std::string cod2_status_text(const Cod2Host& host, platform::Instant now) {
    std::string text = fmt::format("map: {}\n", host.map_name);
    text += "num score ping guid   name            lastmsg address               qport rate\n";
    text += "--- ----- ---- ------ --------------- ------- --------------------- ----- -----\n";
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        const engine::ClientConn& conn = host.engine.clients[slot];
        if (!conn.in_use) continue;
        std::int32_t score = 0;
        // The score is 0 when there is no game, when the entity has no such field and when its
        // text is not a number.
        if (host.game_state) {
            if (std::optional<std::string> field = host.game_state->read_entity_field(slot, "score")) {
                score = parse_i32_strict(*field).value_or(0);
            }
        }
        std::string ping;
        if (conn.state == engine::ConnState::Dropped) {
            // These words with their space are five characters wide, the same as the four-digit
            // number and space of a connected client, so the columns stay aligned.
            ping = "ZMBI ";
        } else if (conn.state == engine::ConnState::Connecting) {
            ping = "CNCT ";
        } else {
            ping = fmt::format("{:4} ", status_ping(host.table.slots[slot]));
        }
        std::string name = conn.state == engine::ConnState::Dropped
                               ? std::string()
                               : std::string(net::info_value_for_key(conn.userinfo, "name").value_or(""));
        const std::size_t visible = visible_length(name);
        // Padded by visible length, because colour codes take bytes but no room on the screen:
        // "^1Bob" has 5 bytes and 3 visible, so 13 spaces follow. From 16 visible bytes on there
        // is no fill, as the unsigned subtraction would wrap.
        const std::string name_fill(visible < 16 ? 16 - visible : 0, ' ');
        const auto last = std::chrono::duration_cast<std::chrono::milliseconds>(now - host.slots[slot].last_datagram);
        std::string address = status_address(conn);
        const std::string address_fill(address.size() < 22 ? 22 - address.size() : 0, ' ');
        std::int32_t rate = parse_int_lenient(net::info_value_for_key(conn.userinfo, "rate").value_or(""));
        text += fmt::format("{:3} {:5} {}{:6} {}^7{}{:7} {}{}{:5} {:5}\n", slot, score, ping,
                            cod2_slot_guid(host, slot), name, name_fill, last.count(), address, address_fill,
                            conn.qport, rate);
    }
    text += "\n";
    return text;
}

void cod2_console_dispatch(Cod2Host& host, std::string_view line, engine::ConsoleCapture& capture) {
    const std::vector<std::string> words = tokenize_command_text(line);
    // Set before the empty check, so a blank line or a command without arguments clears what the
    // last command left.
    host.last_command_arg = words.size() >= 2 ? words[1] : std::string();
    if (words.empty()) return;
    const std::string lowered = fold_name(words[0]);
    std::optional<ConsoleCommandCod2> command = console_command_cod2(lowered);
    if (!command) {
        show_or_set_cvar(host, line, words, lowered, capture);
        return;
    }
    const std::size_t n = words.size();
    switch (*command) {
    case ConsoleCommandCod2::Say:
        say(host, words);
        return;
    case ConsoleCommandCod2::Set:
    case ConsoleCommandCod2::Seta:
    case ConsoleCommandCod2::Sets:
        // seta and sets do the same as set. With fewer than three words nothing happens and
        // nothing is printed.
        if (n >= 3) console_set_cvar_cod2(host, words[1], join_command_args_rest(words, 2), capture);
        return;
    case ConsoleCommandCod2::Status:
        print(capture, cod2_status_text(host, platform::Clock::now()));
        return;
    case ConsoleCommandCod2::Heartbeat:
        // Nothing is sent from here: only the due time is moved far back.
        host.engine.masters.next_heartbeat_time = HEARTBEAT_NOW;
        return;
    case ConsoleCommandCod2::Quit:
        quit(host);
        return;
    case ConsoleCommandCod2::Map:
    case ConsoleCommandCod2::Devmap:
        map(host, words, *command == ConsoleCommandCod2::Devmap, capture);
        return;
    case ConsoleCommandCod2::MapRestart:
        // The restart runs while the arguments are evaluated, so the level has already changed or
        // failed when cod2_finish_level_change receives the status.
        cod2_finish_level_change(host, words[0], map_restart_cod2(host));
        return;
    case ConsoleCommandCod2::FastRestart:
        cod2_finish_level_change(host, words[0], cod2_change_map(host));
        return;
    case ConsoleCommandCod2::MapRotate:
        cod2_finish_level_change(host, words[0], cod2_map_rotate(host));
        return;
    case ConsoleCommandCod2::Addbot:
        if (host.bot_admin) host.bot_admin->addbot(host, std::span(words).subspan(1), capture);
        return;
    case ConsoleCommandCod2::Removebot:
    case ConsoleCommandCod2::Kickbot:
        // The optional view points into name, so name has to live until the call returns. An empty
        // optional tells removebot that no name was typed. Without a bot_admin the command does
        // nothing.
        if (host.bot_admin) {
            std::optional<std::string> name;
            if (n >= 2) name = join_command_args_rest(words, 1);
            host.bot_admin->removebot(host, name ? std::optional<std::string_view>(*name) : std::nullopt, capture);
        }
        return;
    // These share one call, so the lowered word is passed along for cod2_admin_command to tell
    // them apart. Its result is dropped on purpose.
    case ConsoleCommandCod2::Kick:
    case ConsoleCommandCod2::Onlykick:
    case ConsoleCommandCod2::Tempbanuser:
    case ConsoleCommandCod2::Clientkick:
    case ConsoleCommandCod2::Tempbanclient:
    case ConsoleCommandCod2::Banuser:
    case ConsoleCommandCod2::Banclient:
    case ConsoleCommandCod2::Unbanuser:
    case ConsoleCommandCod2::Dumpuser:
    case ConsoleCommandCod2::Listbots:
    case ConsoleCommandCod2::Tell:
    case ConsoleCommandCod2::Serverinfo:
    case ConsoleCommandCod2::Systeminfo:
        (void)cod2_admin_command(host, lowered, words, capture);
        return;
    }
}

}  // namespace brov::hosts::cod2

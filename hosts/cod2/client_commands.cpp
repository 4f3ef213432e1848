/*
 * Runs one reliable command of a client. The text is checked by sequence number, split into words
 * and offered to the engine's commands first; what they don't take goes to the game, unless it is
 * flooded or no level runs. The game's answers come back as a queue that is turned into server
 * commands and followed by a flush. A command can drop its own client on the way, so the
 * connection is looked at again at the end.
 */
#include "hosts/cod2/client_commands.h"

#include <string>
#include <vector>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/flush.h"
#include "engine/gamestate.h"
#include "engine/voice.h"
#include "engine/wwwdl.h"
#include "fs/pak_checksum.h"
#include "game/commands/menu_response.h"
#include "hosts/cod2/clients.h"
#include "net/connectionless.h"

namespace brov::hosts::cod2 {

namespace {

constexpr std::size_t USERINFO_CHARS = 1023;

bool starts_with_folded(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_folded(text.substr(0, prefix.size()), prefix);
}

// The raw text is compared, without regard to case, and each prefix ends in a blank: "TEAM allies"
// is exempt, while a bare "team" or a text with leading white space is not.
bool flood_exempt(std::string_view text) {
    return starts_with_folded(text, "team ") || starts_with_folded(text, "score ") || starts_with_folded(text, "mr ");
}

// Holds while the gamestate is the newest message out: with gamestate_message 7 it is true at
// outgoing_sequence 8 and false from 9 on. A negative number never counts as current. The 64-bit
// width keeps the subtraction from overflowing.
bool gamestate_current(const engine::ClientNet& net) {
    return net.gamestate_message >= 0 && std::int64_t{net.gamestate_message} == std::int64_t{net.chan.outgoing_sequence} - 1;
}

void resend_gamestate(Cod2Host& host, std::size_t slot) {
    if (gamestate_current(host.table.slots[slot])) return;
    engine::GamestateSource source;
    source.baselines = host.baselines;
    source.checksum_feed = static_cast<std::int32_t>(host.checksum_feed);
    engine::send_gamestate_cod2(host, host.table, slot, source);
}

// The characters with the Unicode White_Space property, not just the ASCII ones.
bool is_white_space(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The message of a chat command: the text after its first word (the raw
// text without leading white space, cut at the first white-space character
// after the word), rebuilt from its words; none when no word is left.
std::optional<std::string> chat_message(std::string_view text) {
    // Each loop reads a character through the copy `at` and moves `pos` only once it is accepted,
    // so `pos` stops in front of the first character that ends the run. For "  say hi" it halts at
    // 2, then at 5, and " hi" is left.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        if (!is_white_space(next_code_point(text, at))) break;
        pos = at;
    }
    while (pos < text.size()) {
        std::size_t at = pos;
        if (is_white_space(next_code_point(text, at))) break;
        pos = at;
    }
    return join_command_args(text.substr(pos));
}

// The engine's own commands; false for any other word.
bool run_engine_command(Cod2Host& host, std::size_t slot, const std::vector<std::string>& words,
                        bool& stop) {
    const std::string& word = words[0];
    engine::ClientConn& conn = host.engine.clients[slot];
    engine::ClientNet& net = host.table.slots[slot];
    // A missing argument reads as empty, so a bare "userinfo" clears the stored text.
    const std::string_view arg = words.size() >= 2 ? std::string_view(words[1]) : std::string_view();
    if (word == "cp") {
        std::vector<std::string_view> tokens(words.begin(), words.end());
        const bool accepted = fs::verify_pure_checksums(tokens, host.pure.pure_checksums, host.checksum_feed);
        log::info(COD2_TARGET, "cod2: client {} cp {}", slot, accepted ? "ok" : "bad");
        net.pure_state = accepted ? engine::PureState::Passed : engine::PureState::Failed;
    } else if (word == "vdr") {
        net.pure_state = engine::PureState::Pending;
    } else if (word == "download" || word == "nextdl" || word == "retransdl" || word == "stopdl" ||
               word == "donedl" || word == "wwwdl") {
        const std::string name(net::info_value_for_key(conn.userinfo, "name").value_or(std::string_view()));
        const engine::DownloadCommandAnswer answer = engine::download_command(
            false, host.slots[slot].download, words, std::to_string(slot), name, host.server_time);
        using Action = engine::DownloadCommandAnswer::Action;
        if (answer.action == Action::ResendGamestate) resend_gamestate(host, slot);
        // `stop` stays false after this drop; the caller still answers false, because its closing
        // check finds the client dropped.
        if (answer.action == Action::Drop) cod2_drop_client(host, slot, answer.reason);
    } else if (word == "userinfo") {
        // Stored before the call below, which reads the client's settings, such as its rate, from
        // this text.
        conn.userinfo = first_characters(arg, USERINFO_CHARS);
        cod2_userinfo_changed(host, slot);
    } else if (word == "disconnect") {
        cod2_drop_client(host, slot, "EXE_DISCONNECTED");
        stop = true;
    } else if (word == "muteplayer") {
        engine::parse_mute_client(conn.voice, arg, true);
    } else if (word == "unmuteplayer") {
        engine::parse_mute_client(conn.voice, arg, false);
    } else {
        return false;
    }
    return true;
}

// The slot of a command counts only when `one_client` is set; otherwise the text is broadcast.
void queue_pending(Cod2Host& host, const ServerCommandQueue& pending) {
    for (const QueuedServerCommand& command : pending) {
        if (command.one_client) {
            engine::add_server_command_cod2(host, host.table, command.slot, command.text);
        } else {
            engine::broadcast_command_cod2(host, host.table, command.text);
        }
    }
}

// Needs a loaded level and at least one word; cod2_client_command checks both before calling.
void run_game_command(Cod2Host& host, std::size_t slot, const std::vector<std::string>& words,
                      std::string_view text) {
    Cod2Rules& game = *host.game_state;
    const std::string& word = words[0];
    ServerCommandQueue pending;
    if (word == "say" || word == "say_team") {
        std::optional<std::string> message = chat_message(text);
        if (!message || message->empty()) return;
        pending = game.say(slot, word == "say_team", *message);
    } else if (word == "score") {
        pending.push_back(QueuedServerCommand{0, true, static_cast<std::uint8_t>(slot), game.scoreboard(slot)});
    } else if (game.pm_type(slot) == std::optional<std::int32_t>(5)) {
        // Chat and score are matched above this check, so they still work in pm_type 5, while the
        // branches below don't. Moving a branch across it changes what such a player may do.
        return;
    } else if (word == "callvote" || word == "vote") {
        pending = game.callvote(slot, words, host.server_time);
    } else if (word == "kill") {
        game.cod2_kill_client(slot);
    } else if (word == "mr") {
        // The answer carries a server id; one meant for another level parses to nothing and is
        // dropped without a reply.
        if (std::optional<game::commands::MenuResponse> answer = game::commands::parse_client_command_words(
                text, static_cast<std::int32_t>(host.engine.server_id))) {
            game.client_command_to_script(slot, *answer);
        }
    } else {
        GameCommandReply reply = game.cod2_client_game_command(slot, words);
        for (const std::string& line : reply.log_lines) log::info(COD2_TARGET, "{}", line);
        pending = std::move(reply.commands);
    }
    // "kill" and "mr" leave the queue empty and need only the flush.
    queue_pending(host, pending);
    cod2_flush_game_commands(host);
}

}  // namespace

// Adds as unsigned because signed overflow is undefined: 0x7FFFFFFF plus 1 gives -2147483648.
std::int32_t wrapping_time_add(std::int32_t time, std::int32_t delta) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) + static_cast<std::uint32_t>(delta));
}

bool cod2_client_command(Cod2Host& host, std::size_t slot, std::int32_t sequence, std::string_view text) {
    if (slot >= host.engine.clients.size() || !host.engine.clients[slot].in_use) return false;
    Cod2Slot& cod2 = host.slots[slot];
    if (sequence <= cod2.last_client_command) return true;
    // After command 5, number 6 runs and 7 is a gap. Widening keeps the + 1 from overflowing at
    // the largest number.
    if (std::int64_t{sequence} > std::int64_t{cod2.last_client_command} + 1) {
        cod2_drop_client(host, slot, "EXE_LOSTRELIABLECOMMANDS");
        return false;
    }
    // Recorded before anything runs, so an empty, flooded or unknown command is used up too and
    // the next number is no gap.
    cod2.last_client_command = sequence;
    host.table.slots[slot].chan.last_client_command = std::string(text);
    log::debug(COD2_TARGET, "cod2: client {} command {} {}", slot, sequence, text);

    const std::vector<std::string> words = tokenize_command_text(text);
    host.last_command_arg = words.size() >= 2 ? words[1] : std::string();
    if (!words.empty()) {
        const Cvar* flood_cvar = cvar_find(host.cvars, "sv_floodProtect");
        // Only the exact value "0" turns protection off; a missing cvar leaves it on.
        const bool flood_protect = !(flood_cvar && flood_cvar->value == "0");
        const bool exempt = flood_exempt(text);
        // Must be worked out before the next statement moves the flood time, or an active client's
        // command would flood itself.
        const bool ok = !(host.engine.clients[slot].state == engine::ConnState::Active && flood_protect &&
                          cod2.next_reliable_time > host.server_time && !exempt);
        // An ignored command restarts the window too, and so does an engine command. Commands at
        // 0, 500 and 900 move the end to 800, 1300 and 1700, so the next one passes at 1700.
        if (!exempt) cod2.next_reliable_time = wrapping_time_add(host.server_time, FLOOD_WINDOW_MS);

        bool stop = false;
        if (run_engine_command(host, slot, words, stop)) {
            if (stop) return false;
        } else if (!ok) {
            log::debug(COD2_TARGET, "cod2: client {}: text ignored: {}", slot, text);
        } else if (host.game_state) {
            run_game_command(host, slot, words, text);
        }
    }
    const engine::ClientConn& conn = host.engine.clients[slot];
    return conn.in_use && conn.state != engine::ConnState::Dropped;
}

}  // namespace brov::hosts::cod2

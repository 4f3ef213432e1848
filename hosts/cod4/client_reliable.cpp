/*
 * Takes reliable client commands one at a time, checks each number against the last one taken, and
 * routes the text to the connection or to the game. Control runs from execute_client_command_cod4
 * through the flood check and the tokenizer to run_connection_command_cod4, and on to
 * run_game_command_cod4 for words the connection does not claim. The state it moves on sits in the
 * host's arrays engine.clients, table.slots and slots, which share one slot index. A false result
 * tells the caller that the slot no longer holds a live connection.
 */
#include "hosts/cod4/client_reliable.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/command_text.h"
#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/clients.h"
#include "engine/connect.h"
#include "engine/gamestate.h"
#include "engine/voice.h"
#include "engine/wwwdl.h"
#include "fs/pak_checksum.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"
#include "hosts/cod4/client_commands.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/command_game.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"
#include "net/connectionless.h"

namespace brov::hosts::cod4 {

namespace {

bool starts_with_cod4(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether the game command may run now; moves the slot's window on.
bool flood_allows_cod4(Cod4Host& host, std::size_t slot, std::string_view text) {
    // A limit of 0 switches the protection off. Clients that are not yet Active and exempt texts
    // pass without touching the budget or the window.
    const std::int32_t limit = parse_int_lenient(cvar_string_cod4(host, "sv_floodprotect"));
    if (limit == 0 || host.engine.clients[slot].state != engine::ConnState::Active || flood_exempt_cod4(text)) {
        return true;
    }
    Cod4Slot& cod4 = host.slots[slot];
    bool allowed = true;
    // The command that opens a new window spends one unit itself. With a limit of 4 at time 1000
    // the budget becomes 3 and the window ends at 1800; commands at 1100, 1200 and 1300 pass, and
    // one at 1400 is refused.
    if (host.server_time >= cod4.flood_window_end) {
        cod4.flood_budget = limit - 1;
    } else {
        allowed = cod4.flood_budget != 0;
        // The budget stops at 0 and does not go below it, because a negative budget counts as
        // allowed; a negative limit therefore refuses nothing.
        if (cod4.flood_budget > 0) --cod4.flood_budget;
    }
    // Refused commands push the end out too, so the budget refills only after 800 ms without a
    // limited command: a refusal at 1400 moves the end to 2200. The sum is unsigned because signed
    // overflow would be undefined.
    cod4.flood_window_end = static_cast<std::int32_t>(static_cast<std::uint32_t>(host.server_time) +
                                                      static_cast<std::uint32_t>(FLOOD_WINDOW_COD4));
    return allowed;
}

void resend_gamestate_cod4(Cod4Host& host, std::size_t slot) {
    const engine::ClientNet& net = host.table.slots[slot];
    // Sends nothing when the gamestate was the last message out, so repeated requests do not queue
    // copies. The test for 0 or more keeps the -1 of a new connection from matching an outgoing
    // sequence of 0, and the 64-bit sum cannot overflow.
    if (net.gamestate_message >= 0 &&
        std::int64_t{net.chan.outgoing_sequence} == std::int64_t{net.gamestate_message} + 1) {
        return;
    }
    engine::GamestateSource source;
    source.baselines_cod4 = host.baselines;
    source.checksum_feed = static_cast<std::int32_t>(host.checksum_feed);
    engine::send_gamestate_cod4(host, host.table, slot, source);
}

void drop_slot_cod4(Cod4Host& host, std::size_t slot, std::string_view reason) {
    drop_client_cod4(host, host.table, host.drop_side(), slot, reason);
}

// The commands the connection answers itself; false for any other word.
// `gone` is set when the client was dropped.
bool run_connection_command_cod4(Cod4Host& host, std::size_t slot, const std::vector<std::string>& words,
                                 bool& gone) {
    // Needs at least one word; the caller returns early on an empty list.
    const std::string& word = words[0];
    engine::ClientConn& conn = host.engine.clients[slot];
    engine::ClientNet& net = host.table.slots[slot];
    const std::string_view arg = words.size() >= 2 ? std::string_view(words[1]) : std::string_view();
    if (word == "cp") {
        const std::vector<std::string_view> tokens(words.begin(), words.end());
        const bool ok = fs::verify_pure_checksums(tokens, host.iwd_lists.checksums, host.checksum_feed);
        net.pure_state = ok ? engine::PureState::Passed : engine::PureState::Failed;
        log::info(COD4_TARGET, "cod4: client {} cp {}", slot, ok ? "ok" : "bad");
    } else if (word == "download" || word == "nextdl" || word == "stopdl" || word == "donedl" ||
               word == "retransdl" || word == "wwwdl") {
        const engine::DownloadCommandAnswer answer =
            engine::download_command(true, host.slots[slot].download, words, std::to_string(slot),
                                     engine::userinfo_name(conn.userinfo), host.server_time);
        using Action = engine::DownloadCommandAnswer::Action;
        // The engine's CoD4 "donedl" only ends the transfer; the client then
        // needs the gamestate again.
        if (answer.action == Action::ResendGamestate || word == "donedl") resend_gamestate_cod4(host, slot);
        if (answer.action == Action::Drop) {
            drop_slot_cod4(host, slot, answer.reason);
            gone = true;
        }
    } else if (word == "userinfo") {
        // Stored before the call below, which reads the rates and the name back from this field. A
        // command without an argument stores an empty userinfo.
        conn.userinfo = first_characters(arg, USERINFO_CHARS_COD4);
        userinfo_changed_cod4(host, slot);
    } else if (word == "disconnect") {
        drop_slot_cod4(host, slot, "EXE_DISCONNECTED");
        gone = true;
    } else if (word == "muteplayer" || word == "unmuteplayer") {
        engine::parse_mute_client(conn.voice, arg, word == "muteplayer");
    } else {
        return false;
    }
    return true;
}

// A game command: its server commands go through the slot's reliable ring,
// and the game's queues of the running level are flushed after it.
void run_game_command_cod4(Cod4Host& host, std::size_t slot, Cod4CommandGame& game,
                           std::span<const std::string> words, std::string_view text) {
    std::vector<std::string> console;
    const engine::GameOutbox outbox = level_outbox_cod4(host, console);
    // The rest is cut from the raw text and not joined from the words, so its spacing and quoting
    // survive: "say a  b" gives "a  b". Without a space it is empty.
    const std::size_t space = text.find(' ');
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    client_command_cod4(host, Cod4CommandOutput{host.table, host.sent_configstrings, outbox}, &game, slot, words,
                        rest);
}

}  // namespace

bool flood_exempt_cod4(std::string_view text) {
    // These are plain prefix tests that respect case: "scores" is exempt through "score", while
    // "team" without its trailing space is not.
    return starts_with_cod4(text, "team ") || starts_with_cod4(text, "score") || starts_with_cod4(text, "mr ");
}

void userinfo_changed_cod4(Cod4Host& host, std::size_t slot) {
    // The rates belong to the connection and are applied with or without a level; only the name
    // needs the game's client record.
    apply_userinfo_rates_cod4(host, slot);
    if (!host.running_level) return;
    const engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*host.running_level->state);
    if (slot >= state.client_records.size()) return;
    brov::game::cod4::ClientRecordCod4& record = state.client_records[slot];
    // The mode is the level's, as the scripts' setclientnamemode leaves it.
    if (host.running_level->state->clients.name_mode == game::host::ClientNameMode::ManualChange && record.player)
        return;
    record.name = engine::clean_player_name(conn.userinfo);
}

bool execute_client_command_cod4(Cod4Host& host, std::size_t slot, std::int32_t sequence, std::string_view text,
                                 bool restricted, Cod4CommandGame* game) {
    const std::string utf8 = latin1_to_utf8(text);
    if (slot >= host.engine.clients.size() || !host.engine.clients[slot].in_use) return false;
    Cod4Slot& cod4 = host.slots[slot];
    // A number already taken is a repeat, as clients resend reliable commands until they are
    // acknowledged. It is reported as success and not run twice.
    if (sequence <= cod4.last_client_command) return true;
    // With 7 as the last number, 8 runs and 9 drops the client, since command 8 can no longer be
    // run in order. The 64-bit sum holds even at the largest sequence.
    if (std::int64_t{sequence} > std::int64_t{cod4.last_client_command} + 1) {
        drop_slot_cod4(host, slot, "EXE_LOSTRELIABLECOMMANDS");
        return false;
    }
    // Number and text are recorded before anything can ignore the command. Otherwise a flooded or
    // restricted command would leave a gap, and the next one would drop the client.
    cod4.last_client_command = sequence;
    host.table.slots[slot].chan.last_client_command = utf8;
    log::debug(COD4_TARGET, "cod4: client {} command {} {}", slot, sequence, utf8);
    // The flood check runs before the command is known, so connection commands from an Active
    // client also use up budget. The result is consulted only for game commands, so "userinfo" or
    // "disconnect" still acts when the budget is spent.
    const bool allowed = flood_allows_cod4(host, slot, utf8);
    const std::vector<std::string> words = tokenize_command_text(utf8);
    if (words.empty()) return true;
    const bool protocol = words[0] == "userinfo" || words[0] == "disconnect";
    if (restricted && !protocol) return true;
    bool gone = false;
    if (!run_connection_command_cod4(host, slot, words, gone)) {
        if (!allowed) {
            log::debug(COD4_TARGET, "client text ignored for {}: {}", slot, utf8);
        } else {
            // Declared outside the branch that fills it, because game points into it until
            // run_game_command_cod4 returns.
            std::optional<LevelCommandGameCod4> level_game;
            if (!game && host.running_level) game = &level_game.emplace(*host.running_level, host.server_time);
            if (game) run_game_command_cod4(host, slot, *game, words, utf8);
        }
    }
    if (gone) return false;
    // A game command can end the connection without setting gone, so the record is read afresh
    // before the answer is given.
    const engine::ClientConn& conn = host.engine.clients[slot];
    return conn.in_use && conn.state != engine::ConnState::Dropped;
}

}  // namespace brov::hosts::cod4

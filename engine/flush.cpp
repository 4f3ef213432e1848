/*
 * Replays what the game queued during a frame to the clients, and keeps the CoD4 configstring
 * table in step with what was last broadcast. One template merges configstring changes and server
 * commands by sequence number; the CoD2 and CoD4 entry points differ only in the callbacks they
 * pass it and in the log write that ends the CoD4 one. Changes made by the game go out through
 * that merge, while changes made elsewhere are found by comparing the table with the sent copy.
 * Both CoD4 paths update that copy, so a text sent by one is not sent again by the other.
 */
#include "engine/flush.h"

#include <fmt/format.h>

#include <utility>

#include "base/internal_error.h"
#include "platform/tick_profile.h"

namespace brov::engine {

namespace {

struct Change {
    std::uint64_t sequence;
    std::size_t index;
    std::string text;
};

// Merges two queues that must each already be in ascending sequence order, since nothing here
// sorts them.
template <typename SetCs, typename Deliver>
void flush(ServerHost& host, GameOutbox game, SetCs&& set_cs, Deliver&& deliver) {
    if (game.configstrings == nullptr || game.commands == nullptr) return;
    ConfigStrings& cs = *game.configstrings;
    // Checked before anything is moved out, because the loop below reads both vectors with the
    // same index.
    if (cs.changes.size() != cs.change_sequences.size()) internal_error("configstring changes without their numbers");
    std::vector<Change> changes;
    changes.reserve(cs.changes.size());
    for (std::size_t i = 0; i < cs.changes.size(); ++i) {
        changes.push_back(Change{cs.change_sequences[i], static_cast<std::size_t>(cs.changes[i].index),
                                 std::move(cs.changes[i].text)});
    }
    cs.changes.clear();
    cs.change_sequences.clear();
    // The queues are taken into locals and emptied before any callback runs, so whatever a
    // callback might append to them waits for the next flush and cannot disturb the loops below.
    ServerCommandQueue commands = std::move(*game.commands);
    game.commands->clear();
    std::vector<std::string> console;
    if (game.console != nullptr) {
        console = std::move(*game.console);
        game.console->clear();
    }
    std::size_t next = 0;
    for (const QueuedServerCommand& command : commands) {
        // With changes 3 and 8 and commands 5 and 9, the order is change 3, command 5, change 8,
        // command 9. The comparison is strict, so a change with the same number as a command would
        // follow it.
        while (next < changes.size() && changes[next].sequence < command.sequence) {
            set_cs(changes[next].index, changes[next].text);
            ++next;
        }
        if (command.one_client) {
            deliver(std::optional<std::size_t>(command.slot), command.text);
        } else {
            deliver(std::optional<std::size_t>(), command.text);
        }
    }
    for (; next < changes.size(); ++next) set_cs(changes[next].index, changes[next].text);
    for (std::string& text : console) host.command_queue.push_back(std::move(text));
}

void for_clients_in_game(ServerHost& host, const std::function<void(std::size_t)>& f) {
    for (std::size_t i = 0; i < host.engine.clients.size(); ++i) {
        const ClientConn& c = host.engine.clients[i];
        if (c.in_use && c.state >= ConnState::Primed) f(i);
    }
}

}  // namespace

void set_configstring_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent, std::size_t index,
                           std::string_view text) {
    std::vector<std::string>& current = host.configstrings.table;
    if (index <= 1 || index >= current.size()) return;
    if (current[index] == text) return;
    current[index].assign(text);
    // Without this the next sync would see a difference and broadcast the text a second time.
    if (index < sent.texts.size()) sent.texts[index].assign(text);
    const std::string command = fmt::format("d {} {}", index, text);
    for_clients_in_game(host, [&](std::size_t slot) { add_server_command_cod4(host, table, slot, command); });
}

std::vector<std::size_t> changed_configstring_indexes_cod4(std::span<const std::string> current,
                                                           std::span<const std::string> sent, std::size_t first,
                                                           std::size_t end) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < end; ++i) {
        const bool in_current = i < current.size();
        const bool in_sent = i < sent.size();
        // For current {a, b, c} and sent {a, x} over 0 to 3, the result is 1 (texts differ) and 2
        // (only in current). An index past both tables is not reported.
        if (in_current != in_sent || (in_current && current[i] != sent[i])) out.push_back(i);
    }
    return out;
}

void sync_info_configstrings_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent,
                                  const std::function<void()>& write_systeminfo) {
    // Runs before the comparison so that whatever it writes to the table goes out in this same
    // call.
    if (write_systeminfo) write_systeminfo();
    const std::vector<std::string>& current = host.configstrings.table;
    const std::vector<std::size_t> changed = changed_configstring_indexes_cod4(current, sent.texts, 0, current.size());
    if (changed.empty()) return;
    // The indexes were collected above, so overwriting the copy loses nothing. Unlike the game's
    // own changes, indexes 0 and 1 are broadcast here too.
    sent.texts = current;
    for (std::size_t index : changed) {
        const std::string command = fmt::format("d {} {}", index, current[index]);
        for_clients_in_game(host, [&](std::size_t slot) { add_server_command_cod4(host, table, slot, command); });
    }
}

void flush_game_commands_cod2(ServerHost& host, ClientTable& table, GameOutbox game,
                              const SetConfigstringCod2& set_configstring) {
    flush(
        host, game, [&](std::size_t index, const std::string& text) { set_configstring(index, text); },
        [&](std::optional<std::size_t> slot, const std::string& text) {
            if (slot) {
                add_server_command_cod2(host, table, *slot, text);
            } else {
                broadcast_command_cod2(host, table, text);
            }
        });
}

void flush_game_commands_cod4(ServerHost& host, ClientTable& table, SentConfigstrings& sent, GameOutbox game) {
    flush(
        host, game,
        [&](std::size_t index, const std::string& text) { set_configstring_cod4(host, table, sent, index, text); },
        [&](std::optional<std::size_t> slot, const std::string& text) {
            if (slot) {
                add_server_command_cod4(host, table, *slot, text);
            } else {
                broadcast_command_cod4(host, table, text);
            }
        });
    flush_game_log_cod4(game);
}

void flush_game_log_cod4(GameOutbox game) {
    if (game.configstrings == nullptr || game.commands == nullptr || game.game_log_lines == nullptr) return;
    platform::ProfileScope span("game log");
    // Stands in as an empty log when the outbox has no log pointer.
    std::optional<GameLog> closed;
    flush_game_log(game.game_log != nullptr ? *game.game_log : closed, *game.game_log_lines);
}

}  // namespace brov::engine

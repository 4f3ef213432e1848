/*
 * Carries the game's output to clients and master servers: commands, configstring changes,
 * heartbeats and status replies. The level's game state and the server record each keep a
 * configstring table, and deliver_game_commands_cod1 sends the commands first, then copies the
 * vote strings from the former to the latter and sends the logged changes. pair_change_log and
 * send_frame_changes_cod1 work on sequence numbers instead, which lets changes and commands
 * interleave in their original order.
 */
#include "hosts/cod1/game_push.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "engine/configstrings.h"
#include "engine/masters.h"
#include "game/host/game_host.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"

namespace brov::hosts::cod1 {

// First of four consecutive vote strings: 16 to 19 under protocol 22, 15 to 18 under the others.
std::size_t vote_configstring_index_cod1(std::int32_t protocol) { return protocol == 22 ? 16 : 15; }

void send_game_configstring_changes_cod1(ServerStateCod1& server) {
    std::vector<std::uint64_t> order;
    // Without a level the list stays empty, and the send below is still made with it.
    if (server.level) {
        for (const engine::ConfigStringChange& change : server.level->state->configstrings().changes) {
            order.push_back(change.index);
        }
    }
    send_configstring_changes_cod1(server, order);
}

void heartbeat_cod1(ServerStateCod1& server) {
    // Only the log flush needs a level; the heartbeats below go out without one.
    if (server.level) engine::flush_game_log(server.game_log, server.level->state->outgoing.game_log);
    engine::MasterList& masters = server.engine.masters;
    for (engine::OutgoingPacket& packet :
         engine::send_heartbeats(masters, server.info.dedicated, server.server_time, "COD-1", server.engine.resolver)) {
        server.outgoing.push_back(std::move(packet));
    }
    if (server.protocol.number == 1) return;
    // Copied once, so each master gets the same challenge even if answering changes
    // last_command_arg.
    const std::string challenge = server.last_command_arg;
    for (const platform::SocketAddress& to : engine::send_status_to_master(masters, server.info.dedicated, server.server_time)) {
        answer_info_query_cod1(server, to, InfoQueryMode::Status, challenge);
    }
}

void deliver_game_commands_cod1(ServerStateCod1& server, const std::vector<GameCommandCod1>& commands) {
    for (const GameCommandCod1& command : commands) {
        // An end entry drops the commands after it, but the configstring work below still runs.
        if (command.end) break;
        if (command.target) {
            send_server_command_cod1(server, *command.target, command.text);
        } else {
            broadcast_server_command_cod1(server, command.text);
        }
    }
    if (!server.level) return;
    const std::vector<std::string>& game = server.level->state->configstrings().table;
    const std::size_t first = vote_configstring_index_cod1(server.protocol.number);
    for (std::size_t index = first; index < first + 4; ++index) {
        // An index has to exist in both tables; one past the end of either is skipped.
        if (index < game.size() && index < server.configstrings.table.size()) {
            engine::write_configstring_text(server.configstrings, index, game[index]);
        }
    }
    send_game_configstring_changes_cod1(server);
}

// Entry i of one log belongs to entry i of the other, so both must list the changes in the same
// order.
std::vector<ConfigstringChangeCod1> pair_change_log(std::span<const std::uint64_t> sequences,
                                                    std::span<const std::pair<std::uint64_t, std::string>> changes) {
    const std::size_t n = std::min(sequences.size(), changes.size());
    std::vector<ConfigstringChangeCod1> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back({sequences[i], changes[i].first, changes[i].second});
    return out;
}

void send_frame_changes_cod1(const std::vector<ConfigstringChangeCod1>& changes,
                             std::span<const std::uint64_t> command_sequences, std::vector<std::string>& server_table,
                             const std::vector<std::string>& sent_table, const FramePushSends& sends) {
    // With no commands the limit is the largest sequence value, so changes below it all join the
    // batch.
    const std::uint64_t first_command =
        command_sequences.empty() ? std::numeric_limits<std::uint64_t>::max() : command_sequences.front();
    const auto split = std::partition_point(changes.begin(), changes.end(), [&](const ConfigstringChangeCod1& c) {
        return c.sequence < first_command;
    });

    // Each late index shows the text it had just before the first command
    // while the batch goes out.
    std::vector<std::pair<std::uint64_t, std::string>> rewound;
    for (auto late = split; late != changes.end(); ++late) {
        // An index outside the table has nothing to rewind, but its change is still sent singly
        // later.
        if (late->index >= server_table.size()) continue;
        const bool seen = std::any_of(rewound.begin(), rewound.end(), [&](const auto& r) { return r.first == late->index; });
        if (seen) continue;
        std::optional<std::string> before;
        for (auto early = changes.begin(); early != split; ++early) {
            if (early->index == late->index) before = early->text;
        }
        // An index set to B before the first command and to C after it shows B during the batch.
        // If only C was logged, it shows the sent_table text, or empty text past that table's end.
        if (!before) before = late->index < sent_table.size() ? sent_table[late->index] : std::string();
        rewound.emplace_back(late->index, std::move(server_table[late->index]));
        server_table[late->index] = std::move(*before);
    }
    // table_written is optional and runs after both the rewind and the restore. The other
    // callbacks are called unchecked, so they must be set.
    if (!rewound.empty() && sends.table_written) sends.table_written();

    std::vector<std::uint64_t> indexes;
    indexes.reserve(static_cast<std::size_t>(split - changes.begin()));
    for (auto early = changes.begin(); early != split; ++early) indexes.push_back(early->index);
    // An index changed twice before the first command is listed twice, and the call is made even
    // with an empty list.
    sends.batch(indexes);

    // The restore does not check bounds again, so batch must not shrink the table.
    for (auto& [index, text] : rewound) server_table[index] = std::move(text);
    if (!rewound.empty() && sends.table_written) sends.table_written();

    auto next = split;
    for (std::size_t k = 0; k < command_sequences.size(); ++k) {
        while (next != changes.end() && next->sequence < command_sequences[k]) {
            sends.single(next->index, next->text);
            ++next;
        }
        sends.command(k);
    }
    // Sends what was logged at or after the last command's sequence.
    for (; next != changes.end(); ++next) sends.single(next->index, next->text);
}

}  // namespace brov::hosts::cod1

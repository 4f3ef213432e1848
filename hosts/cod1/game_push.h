#pragma once
// The order in which a CoD1 game frame's configstring changes and game
// server commands reach the clients. Both draw their sequence numbers from
// one counter of the game, so the clients see them in the order the game
// made them: the changes made before the first command go out as one batch,
// each command goes out after every change made before it, and the changes
// made after the last command close the frame.
//
// The batch reads its texts from the server's configstring table; for an
// index that changes again after the first command, the table holds the
// text of just before that command while the batch goes out, so that no
// client sees a later value ahead of the command it follows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brov::hosts::cod1 {

struct ServerStateCod1;
struct GameCommandCod1;

// The first of the four vote configstrings: 15 on CoD 1.1 and 1.5, 16 on UO.
std::size_t vote_configstring_index_cod1(std::int32_t protocol);

// With a level, the batch send of the indexes of the game's change list (in
// their order); without one, the batch send with no order.
void send_game_configstring_changes_cod1(ServerStateCod1& server);

// The frame's heartbeat step: with a level, the game-log lines the game
// queued are written; then the "COD-1" heartbeats go to the masters and, on
// 1.5 and UO, a status reply to each master that is owed one, its challenge
// the last command argument.
void heartbeat_cod1(ServerStateCod1& server);

// Sends the game's commands in order up to the end marker, one for its
// slot, the others to every client; then, with a level, copies the four
// vote configstrings from the game's table into the server's (each index
// within both) and sends the game's configstring changes.
void deliver_game_commands_cod1(ServerStateCod1& server, const std::vector<GameCommandCod1>& commands);

// One change of the game's configstring log, with its sequence number.
struct ConfigstringChangeCod1 {
    std::uint64_t sequence = 0;
    std::uint64_t index = 0;
    std::string text;
};

// The game's change log as it keeps it: the sequence numbers and the
// (index, text) pairs in two lists, paired in order up to the shorter.
std::vector<ConfigstringChangeCod1> pair_change_log(std::span<const std::uint64_t> sequences,
                                                    std::span<const std::pair<std::uint64_t, std::string>> changes);

struct FramePushSends {
    // The batch of early changes, by index in order; the server table holds
    // the texts to send while it runs.
    std::function<void(const std::vector<std::uint64_t>& indexes)> batch;
    // One late change.
    std::function<void(std::uint64_t index, const std::string& text)> single;
    // Game command `k` of the frame.
    std::function<void(std::size_t k)> command;
    // Optional: runs right after the server table's late indexes were set
    // back for the batch, and again right after they got their texts back,
    // for a keeper of the table's revision.
    std::function<void()> table_written;
};

// Sends a frame's changes (in sequence order) around its game commands
// (their sequence numbers, in order). `server_table` is the server's
// configstring table, left as it was; `sent_table` the texts the clients
// have.
void send_frame_changes_cod1(const std::vector<ConfigstringChangeCod1>& changes,
                             std::span<const std::uint64_t> command_sequences, std::vector<std::string>& server_table,
                             const std::vector<std::string>& sent_table, const FramePushSends& sends);

}  // namespace brov::hosts::cod1

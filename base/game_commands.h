#pragma once
// The game-command sequence counter and the queued server-command row.
//
// Configstring changes and the server commands that the game queues are sent
// by one flush, which restores the order in which they happened by comparing
// sequence numbers drawn from this single counter. The counter belongs to the
// thread that runs the game (the main thread); it only ever grows.

#include <cstdint>
#include <string>
#include <vector>

namespace brov {

// Increments the calling thread's counter and returns the new value; the
// first number a thread draws is 1.
std::uint64_t next_game_command_sequence();

// The last number the calling thread drew (0 before the first draw).
std::uint64_t current_game_command_sequence();

// One server command queued by the game: for one client (`one_client`,
// `slot`) or for every connected client.
struct QueuedServerCommand {
    std::uint64_t sequence = 0;
    bool one_client = false;
    std::uint8_t slot = 0;
    std::string text;
};

using ServerCommandQueue = std::vector<QueuedServerCommand>;

}  // namespace brov

#pragma once
// The game's queue of server commands and the counter that orders them
// against the configstring changes of the same frame.
//
// `game_command_sequence` is a per-thread 64-bit counter (the game runs on the
// main thread only). Every queued server command and every configstring change
// takes the next value: the counter is incremented first and the new value is
// stored, so the first number handed out is 1. The frame's flush merges both
// lists by sequence to restore the order in which the game produced them.

#include <cstdint>
#include <string>
#include <vector>

namespace brov {

// The counter of the calling thread.
inline std::uint64_t& game_command_sequence() {
    thread_local std::uint64_t counter = 0;
    return counter;
}

// Increments the calling thread's counter and returns the new value.
inline std::uint64_t next_game_command_sequence() { return ++game_command_sequence(); }

// One queued server command: for one client (`to_one_client`, slot `client`)
// or for every connected client.
struct GameCommand {
    std::uint64_t sequence = 0;
    bool to_one_client = false;
    std::uint8_t client = 0;
    std::string text;
};

using GameCommandQueue = std::vector<GameCommand>;

}  // namespace brov

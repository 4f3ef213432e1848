#pragma once
// The game side of a CoD2 restart in place: what the outgoing level hands
// the next load of the same level, and the restart counter it advances.
// Main thread only.

#include <cstdint>

#include "game/script/load.h"

namespace brov::game::cod2 {

// The carry of the outgoing level (`clear_level_state`): the clients'
// carried "pers" data only for a persistent restart.
script::LevelCarry cod2_teardown_level(script::Level& level, bool persistent);

// The restart counter after an in-place restart: the low four bits count
// modulo 16, bits 4 to 7 stay, higher bits become 0.
constexpr std::uint32_t cod2_next_restart_counter(std::uint32_t counter) {
    return (counter & 0xF0u) | ((counter + 1) & 0xFu);
}

// The server command each connected client gets after the restart.
constexpr const char* cod2_restart_command(bool persistent) { return persistent ? "n" : "B"; }

}  // namespace brov::game::cod2

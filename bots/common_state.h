#pragma once
// The game-independent part of a game's bot state, and the purge of a
// departing client from every table of it keyed by client slot.

#include <cstdint>
#include <map>

#include "bots/driver_memory.h"
#include "bots/record.h"

namespace brov::bots {

// The bot map and the driver's memory beside it.
struct BotCommonState {
    std::map<std::uint64_t, BotRecord> bot_map;
    BotDriverMemory driver;
};

BotCommonState new_bot_common_state();

// The slot's marker entries get tag 0 (the list keeps its length), its
// record leaves the bot map and each per-slot table of the driver memory
// forgets it.
void purge_client_records(std::map<std::uint64_t, BotRecord>& bot_map, BotDriverMemory& driver, std::uint64_t slot);
inline void purge_client_records(BotCommonState& state, std::uint64_t slot) {
    purge_client_records(state.bot_map, state.driver, slot);
}

}  // namespace brov::bots

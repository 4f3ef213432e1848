#pragma once
// The game-independent part of a game's bot state, and the purge of a
// departing client from every table of it keyed by client slot.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bots/driver_memory.h"
#include "bots/record.h"
#include "bots/team_memory.h"
#include "math/vec3.h"
#include "nav/bot_nav_state.h"

namespace brov::bots {

// One record of a post-candidate cache: what the candidates were computed
// for (the goal row's kind as 1.0, 2.0 or 3.0, the objective point and the
// parameter set) and the shared candidates, points first.
struct PostCandidateEntry {
    float kind = 0.0f;
    math::Vec3 point{};
    std::uint32_t parameter_tag = 0;
    std::shared_ptr<const std::vector<math::Vec3>> candidates;
};

// What the team deal learns of a level. The two post-candidate caches hold
// node-derived answers, so they name the graph they were computed on.
struct TacticalMemory {
    bool graph_identity_set = false;
    std::uint64_t graph_identity = 0;
    std::vector<PostCandidateEntry> ranked_candidates;
    std::vector<PostCandidateEntry> collected_candidates;
    TeamDealMemory deal;
};

// The bot map, the driver's memory beside it, the tactical memory and the
// navigation state.
struct BotCommonState {
    std::map<std::uint64_t, BotRecord> bot_map;
    BotDriverMemory driver;
    TacticalMemory tactical;
    nav::BotNavState nav;
};

// Empty tables and memories, no graph and no job, generation 0, the
// background flag clear.
BotCommonState new_bot_common_state();

// A game's common bot state where the game keeps it: CoD1/UO keeps its bot
// map in its bot manager, so the parts are named one by one.
struct BotCommonParts {
    std::map<std::uint64_t, BotRecord>& bot_map;
    BotDriverMemory& driver;
    TacticalMemory& tactical;
    nav::BotNavState& nav;
};
inline BotCommonParts common_parts(BotCommonState& state) {
    return BotCommonParts{state.bot_map, state.driver, state.tactical, state.nav};
}

// The slot's marker entries get tag 0 (the list keeps its length), its
// record leaves the bot map and each per-slot table of the driver memory
// forgets it.
void purge_client_records(std::map<std::uint64_t, BotRecord>& bot_map, BotDriverMemory& driver, std::uint64_t slot);
inline void purge_client_records(BotCommonState& state, std::uint64_t slot) {
    purge_client_records(state.bot_map, state.driver, slot);
}

}  // namespace brov::bots

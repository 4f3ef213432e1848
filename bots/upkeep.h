#pragma once
// The upkeep's plan: the adds, kicks and team moves that bring the bots to
// their target count and, in team games with autobalance, keep the teams
// within one player of each other.

#include <cstdint>
#include <vector>

#include "bots/console.h"

namespace brov::bots {

struct UpkeepAction {
    enum class Kind : std::uint8_t { Add, Kick, Move };
    Kind kind = Kind::Add;
    // The team added to or moved to (0 allies, 1 axis); the slot kicked or
    // moved.
    std::uint8_t team = BOT_TEAM_ALLIES;
    std::uint64_t slot = 0;
    bool operator==(const UpkeepAction&) const = default;
};

// The bots of `rows` by score ascending, the higher slot first among equal
// scores: the order of kicks, moves and removals.
std::vector<BotRow> bots_in_removal_order(const std::vector<BotRow>& rows);

// The humans on allies or axis: the ones the minimum player count counts.
std::uint64_t humans_on_teams(const std::vector<BotRow>& rows);

// How many bots to keep: `min_players` less the humans on teams, at most
// one below the capacity, and at least `manual` up to the capacity.
std::uint64_t upkeep_target(std::uint64_t min_players, std::uint64_t humans, std::uint64_t manual,
                            std::uint64_t capacity);

std::vector<UpkeepAction> plan_bot_upkeep(const std::vector<BotRow>& rows, std::uint64_t target, bool team_game,
                                          bool autobalance);

// The upkeep's clock: due when asked, never run, or 500 ms after the last
// run; a time below the last run's is a new level's and due too.
bool bot_upkeep_due(const BotManager& manager, std::int32_t level_time);

}  // namespace brov::bots

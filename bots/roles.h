#pragma once
// Team roles in search and destroy and retrieval: per team, some attackers
// are drawn to act first (role 1) and one to act last (role 2), so a team's
// attackers do not all move alike. The draw is fixed for a level and
// changes with the level serial. Shared by every game's deal.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "bots/record.h"

namespace brov::bots {

// The team of `slot` in the client team table; none outside the table.
inline bool slot_on_team(std::span<const std::int32_t> team_table, std::uint64_t slot, std::int32_t team) {
    return slot < team_table.size() && team_table[slot] == team;
}

// The slots, in view order, of team `team`'s attackers: views of the team
// whose record (from `bots`) has both plan switches set and that attack in
// search and destroy or, with no search-and-destroy view, in retrieval. A
// view without a record is not listed.
std::vector<std::uint64_t> collect_bot_counts(std::span<const BotViewRow> views,
                                              const std::map<std::uint64_t, BotRecord>& bots,
                                              std::span<const std::int32_t> team_table, std::int32_t team);

// Writes `team_role` into the views `collect_bot_counts` lists for team 1,
// then team 2; other views keep theirs.
void assign_by_count(std::span<BotViewRow> views, const std::map<std::uint64_t, BotRecord>& bots,
                     std::span<const std::int32_t> team_table, std::uint8_t level_serial);

}  // namespace brov::bots

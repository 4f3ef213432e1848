/*
 * Ranks each team's attacking bots by a hash of level serial, team and slot, and turns the rank
 * into a role. No random state is kept between calls, so equal inputs give equal roles. The
 * collected slots fix both which views are written and the head count that sets how many roles
 * there are.
 */
#include "bots/roles.h"

#include <algorithm>
#include <utility>

#include "base/hash.h"

namespace brov::bots {

std::vector<std::uint64_t> collect_bot_counts(std::span<const BotViewRow> views,
                                              const std::map<std::uint64_t, BotRecord>& bots,
                                              std::span<const std::int32_t> team_table, std::int32_t team) {
    std::vector<std::uint64_t> slots;
    for (const BotViewRow& row : views) {
        if (!slot_on_team(team_table, row.slot, team)) continue;
        const auto record = bots.find(row.slot);
        if (record == bots.end() || !record->second.plan_flag_a || !record->second.plan_flag_b) continue;
        const BotView& view = row.view;
        bool attacker = false;
        // A search-and-destroy view decides alone when present: a defender there is not listed,
        // whatever its retrieval view says.
        if (view.sd_objective.tag != SD_ABSENT) {
            attacker = !view.sd_objective.defender;
        } else if (view.retrieval_objective) {
            attacker = !view.retrieval_objective->defender;
        }
        if (attacker) slots.push_back(row.slot);
    }
    return slots;
}

namespace {

bool carries_retrieval_objective(const BotView& view) {
    if (!view.retrieval_objective) return false;
    const auto& entries = view.retrieval_objective->entries;
    return std::any_of(entries.begin(), entries.end(), [](const RetrievalEntry& e) { return e.held_by_me; });
}

}  // namespace

void assign_by_count(std::span<BotViewRow> views, const std::map<std::uint64_t, BotRecord>& bots,
                     std::span<const std::int32_t> team_table, std::uint8_t level_serial) {
    for (std::int32_t team = 1; team <= 2; ++team) {
        const std::vector<std::uint64_t> counted = collect_bot_counts(views, bots, team_table, team);
        const std::size_t n = counted.size();
        // The serial starts at bit 40 and the team at bit 32, so slots below 2^32 disturb neither.
        const std::uint64_t base = ((std::uint64_t{level_serial} & 0xFFFFFFu) << 40) ^ (std::uint64_t(team) << 32);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> draws;  // (draw, slot)
        draws.reserve(n);
        for (std::uint64_t slot : counted) draws.emplace_back(splitmix64(base ^ slot), slot);
        for (BotViewRow& row : views) {
            const auto own = std::find_if(draws.begin(), draws.end(), [&](const auto& d) { return d.second == row.slot; });
            if (own == draws.end()) continue;
            // The rank is the number of smaller (draw, slot) pairs; the slot settles equal draws.
            const std::size_t rank = static_cast<std::size_t>(
                std::count_if(draws.begin(), draws.end(), [&](const auto& d) { return d < *own; }));
            TeamRole role = TeamRole::None;
            // A carrier still counts in n and keeps its rank, so its role lapses instead of
            // passing to the next bot.
            if (carries_retrieval_objective(row.view)) {
                role = TeamRole::None;
            } else if (n >= 3 && rank < (n < 6 ? 1u : 2u)) {
                role = TeamRole::FirstDrawn;
            } else if (rank + (n >= 4 ? 1u : 0u) >= n) {
                // Only rank n - 1 gets here, and only from n = 4 on: 3 + 1 >= 4 holds, while 2 + 0
                // >= 3 does not.
                role = TeamRole::LastDrawn;
            }
            row.view.team_role = role;
        }
    }
}

}  // namespace brov::bots

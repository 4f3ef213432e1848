/*
 * Compares the number of bots with a target count and returns the adds, kicks or team moves that
 * close the gap, without carrying them out. The target comes from the humans on teams, a minimum
 * and a manual count. Kicks, moves and balanced adds update working copies of the team counts, so
 * the next choice sees their effect. Moves are planned only when the bot count already equals the
 * target. A separate clock decides when the upkeep runs.
 */
#include "bots/upkeep.h"

#include <algorithm>

namespace brov::bots {

std::vector<BotRow> bots_in_removal_order(const std::vector<BotRow>& rows) {
    std::vector<BotRow> bots;
    for (const BotRow& row : rows) {
        if (row.bot) bots.push_back(row);
    }
    std::stable_sort(bots.begin(), bots.end(), [](const BotRow& a, const BotRow& b) {
        return a.score != b.score ? a.score < b.score : a.slot > b.slot;
    });
    return bots;
}

std::uint64_t humans_on_teams(const std::vector<BotRow>& rows) {
    std::uint64_t humans = 0;
    for (const BotRow& row : rows) {
        if (!row.bot && row.team != BOT_TEAM_AUTO) ++humans;
    }
    return humans;
}

std::uint64_t upkeep_target(std::uint64_t min_players, std::uint64_t humans, std::uint64_t manual,
                            std::uint64_t capacity) {
    // The comparison guards an unsigned subtraction, which would wrap to a huge count once humans
    // outnumber the minimum.
    std::uint64_t want = min_players > humans ? min_players - humans : 0;
    // One slot stays open for a human.
    want = std::min(want, capacity == 0 ? 0 : capacity - 1);
    // The manual count may take the slot kept open above: manual 3 with capacity 2 gives 2, not 1.
    return std::max(want, std::min(manual, capacity));
}

std::vector<UpkeepAction> plan_bot_upkeep(const std::vector<BotRow>& rows, std::uint64_t target, bool team_game,
                                          bool autobalance) {
    // These counts include humans, while `bots` below does not; a row on neither team counts for
    // neither side.
    std::uint64_t allies = 0, axis = 0;
    for (const BotRow& row : rows) {
        if (row.team == BOT_TEAM_ALLIES) ++allies;
        if (row.team == BOT_TEAM_AXIS) ++axis;
    }
    std::vector<BotRow> order = bots_in_removal_order(rows);
    const std::uint64_t bots = order.size();
    const bool balance = team_game && autobalance;
    std::vector<UpkeepAction> actions;
    // The first bot of the order on `team` that passes `may`, else none.
    auto take_first = [&](std::uint8_t team, auto&& may) -> std::optional<BotRow> {
        for (auto it = order.begin(); it != order.end(); ++it) {
            if (it->team == team && may(*it)) {
                BotRow row = *it;
                order.erase(it);
                return row;
            }
        }
        return std::nullopt;
    };
    auto lower = [&](std::uint8_t team) {
        if (team == BOT_TEAM_ALLIES && allies > 0) --allies;
        if (team == BOT_TEAM_AXIS && axis > 0) --axis;
    };
    if (bots < target) {
        for (std::uint64_t j = 0; j < target - bots; ++j) {
            std::uint8_t team = BOT_TEAM_ALLIES;
            if (balance) {
                // A tie goes to allies. From 3 allies and 0 axis, two adds both go to axis, which
                // reaches 1 and then 2.
                team = axis < allies ? BOT_TEAM_AXIS : BOT_TEAM_ALLIES;
                // The chosen team is the one with the lower count, so this amounts to adding one
                // to its own count.
                const std::uint64_t smaller = std::min(allies, axis) + 1;
                (team == BOT_TEAM_AXIS ? axis : allies) = smaller;
            } else {
                team = (bots + j) % 2 == 1 ? BOT_TEAM_AXIS : BOT_TEAM_ALLIES;
            }
            actions.push_back({UpkeepAction::Kind::Add, team, 0});
        }
    } else if (bots > target) {
        for (std::uint64_t k = 0; k < bots - target && !order.empty(); ++k) {
            std::optional<BotRow> pick;
            if (balance && allies != axis) {
                // The larger team may consist of humans only; then nothing is picked and the first
                // bot of the whole order goes instead.
                pick = take_first(allies < axis ? BOT_TEAM_AXIS : BOT_TEAM_ALLIES, [](const BotRow&) { return true; });
            }
            if (!pick) {
                pick = order.front();
                order.erase(order.begin());
            }
            lower(pick->team);
            actions.push_back({UpkeepAction::Kind::Kick, pick->team, pick->slot});
        }
    } else if (balance) {
        // A move narrows the gap by two, so starting from at least 2 it can't overshoot: 5 against
        // 2 becomes 4 against 3.
        while ((allies > axis ? allies - axis : axis - allies) >= 2) {
            const std::uint8_t larger = allies > axis ? BOT_TEAM_ALLIES : BOT_TEAM_AXIS;
            const std::uint8_t smaller = larger == BOT_TEAM_ALLIES ? BOT_TEAM_AXIS : BOT_TEAM_ALLIES;
            const std::optional<BotRow> pick =
                take_first(larger, [](const BotRow& row) { return !row.in_play && !row.pinned; });
            // Without a bot that may move, the gap would stay the same and the loop would not end.
            if (!pick) break;
            lower(larger);
            ++(smaller == BOT_TEAM_AXIS ? axis : allies);
            actions.push_back({UpkeepAction::Kind::Move, smaller, pick->slot});
        }
    }
    return actions;
}

bool bot_upkeep_due(const BotManager& manager, std::int32_t level_time) {
    constexpr std::int32_t UPKEEP_PERIOD_MS = 500;
    if (!manager.upkeep_ran || manager.pending_additions) return true;
    if (level_time < manager.last_upkeep) return true;
    // Widening to 64 bits keeps the difference from overflowing when the last run's time is
    // negative.
    return std::int64_t{level_time} - manager.last_upkeep >= UPKEEP_PERIOD_MS;
}

}  // namespace brov::bots

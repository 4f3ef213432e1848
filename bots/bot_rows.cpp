/*
 * Turns the connection list into console rows, joining each live slot with its bot record, its pin
 * and the answers of the two callbacks, and leaves team and play state to `settle_bot_row`.
 */
#include "bots/bot_rows.h"

#include "bots/host_state.h"

namespace brov::bots {

std::vector<BotRow> list_bot_rows(std::span<const engine::ClientConn> clients, const BotManager* admin,
                                  const std::function<std::int32_t(std::size_t)>& score,
                                  const std::function<BotRowSession(std::size_t)>& session) {
    std::vector<BotRow> rows;
    for (std::size_t slot = 0; slot < clients.size(); ++slot) {
        const engine::ClientConn& conn = clients[slot];
        // Skipped before `score` and `session` are called, so neither is asked about a free or
        // dropped slot.
        if (!conn.in_use || conn.state == engine::ConnState::Dropped) continue;
        BotRow row;
        row.slot = slot;
        row.score = score(slot);
        const BotRecord* record = nullptr;
        if (admin != nullptr) {
            // The pointer refers into the map, so `session` must not erase this record before the
            // row is settled.
            if (auto found = admin->records.find(slot); found != admin->records.end()) record = &found->second;
        }
        row.bot = conn.bot && record != nullptr;
        row.pinned = admin != nullptr && admin->pinned.contains(slot);
        const BotRowSession texts = session(slot);
        settle_bot_row(row, record, texts.team, texts.session);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace brov::bots

#include "game/cod1/client_views.h"

#include <algorithm>
#include <span>
#include <string>

#include "game/host/game_host.h"

namespace brov::game::cod1 {

namespace {

SkippingSyncCheckCod1 skipping_sync_check = nullptr;

// Whether the two texts are the same, compared in place: the names are a
// few characters long, shorter than a call out to the library's compare.
bool same_name_text(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    for (std::size_t k = 0; k < n; ++k) {
        if (x[k] != y[k]) return false;
    }
    return true;
}

// One record of the sync: `slot` is the record's slot and `conn` its
// client's engine record, both null when free or past the table or the
// count; `counted` whether the record is below the count. Inlined, as the
// walk of every record runs it in its loop.
[[gnu::always_inline]] inline void sync_game_client_record(const PlayerSlotCod1* slot,
                                                           const engine::ClientConn* conn, bool counted,
                                                           game::host::ClientGameState& record) {
    if (slot == nullptr) {
        record.state = FOLLOWING_FREE_SLOT;
        if (counted) record.name.clear();
        return;
    }
    if (slot->player) {
        record.state = slot->player->think.following ? 1 : 0;
        record.state_value = static_cast<std::int32_t>(slot->player->think.followed_client);
    } else {
        record.state = 0;
    }
    record.ping = conn->ping;
    record.connecting = conn->state == CS_CONNECTED;
    record.in_game = conn->state == CS_ACTIVE;
    record.bot = conn->bot;
    // Names rarely change between two syncs, and finding one the same
    // costs less than copying it again.
    if (!same_name_text(record.name, slot->name)) record.name = slot->name;
}

}  // namespace

void sync_game_client_records(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                              game::host::GameHost& host) {
    host.clients.slot_limit = static_cast<std::uint32_t>(slot_count);
    ++host.clients.connection_fact_writes;
    // The record writes cannot change the list's length, which is read once.
    const std::span<game::host::ClientGameState> records(host.clients.records);
    const std::size_t with_slots = std::min(slot_count, slots.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ConstPlayerSlotsCod1::Halves slot = i < with_slots ? slots.halves(i) : ConstPlayerSlotsCod1::Halves{};
        sync_game_client_record(slot.game, slot.conn, i < slot_count, records[i]);
    }
}

void ClientRecordSyncCod1::start() {
    tracking_ = true;
    synced_ = false;
    marked_.clear();
}

void ClientRecordSyncCod1::stop() {
    tracking_ = false;
    synced_ = false;
    marked_.clear();
}

void ClientRecordSyncCod1::mark(std::size_t slot) {
    if (!tracking_ || !synced_) return;
    if (marked_.empty() || marked_.back() != slot) marked_.push_back(slot);
}

void ClientRecordSyncCod1::sync(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                                game::host::GameHost& host) {
    std::vector<game::host::ClientGameState>& records = host.clients.records;
    if (tracking_ && synced_ && host_ == &host && records_ == records.data() &&
        record_count_ == records.size() && slot_count_ == slot_count && table_size_ == slots.size() &&
        fact_writes_ == host.clients.connection_fact_writes) {
        host.clients.slot_limit = static_cast<std::uint32_t>(slot_count);
        if (!marked_.empty()) {
            const std::size_t with_slots = std::min(slot_count, slots.size());
            for (const std::size_t i : marked_) {
                if (i >= records.size()) continue;
                const ConstPlayerSlotsCod1::Halves slot =
                    i < with_slots ? slots.halves(i) : ConstPlayerSlotsCod1::Halves{};
                sync_game_client_record(slot.game, slot.conn, i < slot_count, records[i]);
            }
            marked_.clear();
        }
        if (SkippingSyncCheckCod1 check = skipping_sync_check) check(slots, slot_count, host);
        return;
    }
    sync_game_client_records(slots, slot_count, host);
    marked_.clear();
    if (!tracking_) return;
    synced_ = true;
    host_ = &host;
    records_ = records.data();
    record_count_ = records.size();
    slot_count_ = slot_count;
    table_size_ = slots.size();
    fact_writes_ = host.clients.connection_fact_writes;
}

void set_skipping_sync_check_cod1(SkippingSyncCheckCod1 check) { skipping_sync_check = check; }

}  // namespace brov::game::cod1

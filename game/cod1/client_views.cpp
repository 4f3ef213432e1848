#include "game/cod1/client_views.h"

#include <algorithm>
#include <span>
#include <string>

#include "game/host/game_host.h"

namespace brov::game::cod1 {

namespace {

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

}  // namespace

void sync_game_client_records(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                              game::host::GameHost& host) {
    host.clients.slot_limit = static_cast<std::uint32_t>(slot_count);
    // The record writes cannot change the list's length, which is read once.
    const std::span<game::host::ClientGameState> records(host.clients.records);
    const std::size_t with_slots = std::min(slot_count, slots.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        game::host::ClientGameState& record = records[i];
        const PlayerSlotCod1* slot = i < with_slots ? slots[i] : nullptr;
        if (slot == nullptr) {
            record.state = FOLLOWING_FREE_SLOT;
            if (i < slot_count) record.name.clear();
            continue;
        }
        if (slot->player) {
            record.state = slot->player->think.following ? 1 : 0;
            record.state_value = static_cast<std::int32_t>(slot->player->think.followed_client);
        } else {
            record.state = 0;
        }
        record.ping = static_cast<std::int32_t>(slot->ping);
        record.connecting = slot->state == CS_CONNECTED;
        record.in_game = slot->state == CS_ACTIVE;
        record.bot = slot->is_bot;
        // Names rarely change between two syncs, and finding one the same
        // costs less than copying it again.
        if (!same_name_text(record.name, slot->name)) record.name = slot->name;
    }
}

}  // namespace brov::game::cod1

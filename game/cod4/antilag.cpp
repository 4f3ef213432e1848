/*
 * Turns player states into history samples, and a shot's time into a table of rewound origins. For
 * a shot, antilag_rewinds_cod4 decides first; only then is each client looked up in the history
 * and entered if found. The table keeps its origins, presence flags and count in step, and the
 * flag, not the origin, tells whether a client has an entry.
 */
#include "game/cod4/antilag.h"

#include <bit>

#include "base/internal_error.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/poses_archive.h"

namespace brov::game::cod4 {

namespace {

constexpr std::array<std::size_t, 3> ANTILAG_ORIGIN_SLOTS{ps_slot_cod4("origin[0]"), ps_slot_cod4("origin[1]"),
                                                          ps_slot_cod4("origin[2]")};

}  // namespace

math::Vec3 player_state_origin_cod4(const brov::cod4::PlayerStateSlots& ps) {
    // The words hold the bit patterns of floats, so they are reinterpreted, not converted:
    // 0x3F800000 reads as 1.0.
    return {std::bit_cast<float>(ps[ANTILAG_ORIGIN_SLOTS[0]]), std::bit_cast<float>(ps[ANTILAG_ORIGIN_SLOTS[1]]),
            std::bit_cast<float>(ps[ANTILAG_ORIGIN_SLOTS[2]])};
}

void sample_client_origins_cod4(std::span<const brov::cod4::PlayerStateSlots* const> players,
                                std::span<const bool> active, std::size_t first, std::size_t last,
                                std::vector<PositionRecordCod4>& out) {
    for (std::size_t slot = first; slot < last; ++slot) {
        if (slot >= active.size() || !active[slot]) {
            // An inactive slot still appends an empty record, so record i of the appended run
            // belongs to slot first + i.
            out.push_back({});
            continue;
        }
        if (slot >= players.size() || players[slot] == nullptr) internal_error("an active slot holds a player");
        out.push_back({1, player_state_origin_cod4(*players[slot])});
    }
}

AntilagTableCod4::AntilagTableCod4(std::initializer_list<std::pair<std::uint32_t, math::Vec3>> entries) {
    for (const auto& [client, origin] : entries) set(client, origin);
}

void AntilagTableCod4::set(std::uint32_t client, const math::Vec3& origin) {
    if (client >= CLIENTS) internal_error("an antilag entry past the client slots");
    // Only a client's first entry raises the count; a later one just replaces the origin.
    if (!present_[client]) ++count_;
    present_[client] = true;
    origins_[client] = origin;
}

const math::Vec3* AntilagTableCod4::find(std::uint32_t client) const {
    // The range test must precede the array read. The pointer leads into the table's own storage,
    // so a later set for the client changes what it shows.
    return client < CLIENTS && present_[client] ? &origins_[client] : nullptr;
}

const math::Vec3& AntilagTableCod4::at(std::uint32_t client) const {
    const math::Vec3* origin = find(client);
    if (origin == nullptr) internal_error("no antilag entry for the client");
    return *origin;
}

void AntilagTableCod4::clear() {
    origins_.fill(math::Vec3{});
    present_.fill(false);
    count_ = 0;
}

bool antilag_rewinds_cod4(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec) {
    // Widened to 64 bits because times far apart overflow 32: 2000000000 less -2000000000 is
    // 4000000000.
    const std::int64_t lag = std::int64_t{level_time} - shot_time;
    // With a 50 ms frame, lags of 51 to 400 rewind; with frames of 400 ms or longer none does.
    return lag <= ANTILAG_MAX_MS_COD4 && lag > frame_msec;
}

AntilagTableCod4 client_weapon_state_cod4(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec,
                                          const std::deque<PositionFrameCod4>& history,
                                          std::span<const std::uint32_t> clients) {
    AntilagTableCod4 table;
    if (!antilag_rewinds_cod4(level_time, shot_time, frame_msec)) return table;
    for (const std::uint32_t client : clients) {
        const ArchivedPositionCod4 found = archived_position_at(level_time, shot_time, frame_msec, history, client);
        if (found.kind == ArchivedPositionKind::Found) table.set(client, found.origin);
    }
    return table;
}

}  // namespace brov::game::cod4

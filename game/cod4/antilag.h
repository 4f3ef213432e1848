#pragma once
// The samples of the CoD4 position history and the table a shot's hit tests
// rewind the players by. Each frame the level frame records one sample per
// client slot (present and its origin, or absent and zero); a shot at time T
// in a level at time L rewinds only when L − T is at most 400 ms and more
// than one frame, each client to its place in the history at T. Main thread
// only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "game/cod4/end_frame_records.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Client number to the origin its hit tests use instead of its own. It
// keeps one slot per client, so the table the host installs for each bullet
// event is refilled and emptied in place, never allocating.
class AntilagTableCod4 {
public:
    static constexpr std::size_t CLIENTS = 64;

    AntilagTableCod4() = default;
    AntilagTableCod4(std::initializer_list<std::pair<std::uint32_t, math::Vec3>> entries);

    // A client past the slots is an internal error.
    void set(std::uint32_t client, const math::Vec3& origin);
    // None without an entry.
    const math::Vec3* find(std::uint32_t client) const;
    bool contains(std::uint32_t client) const { return find(client) != nullptr; }
    // An absent entry is an internal error.
    const math::Vec3& at(std::uint32_t client) const;
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void clear();

    friend bool operator==(const AntilagTableCod4&, const AntilagTableCod4&) = default;

private:
    // An absent slot holds the zero origin, so equal tables compare equal.
    std::array<math::Vec3, CLIENTS> origins_{};
    std::array<bool, CLIENTS> present_{};
    std::size_t count_ = 0;
};

// The longest rewind, in ms.
inline constexpr std::int32_t ANTILAG_MAX_MS_COD4 = 400;

// The origin of a player state: words 7, 8 and 9 as floats.
math::Vec3 player_state_origin_cod4(const brov::cod4::PlayerStateSlots& ps);

// Appends the samples of slots `first` to `last` - 1: {0, 0, 0, 0} where the
// slot's flag is clear, else {1, origin}. A slot with its flag set must hold
// a player state; a flag past `active` counts as clear.
void sample_client_origins_cod4(std::span<const brov::cod4::PlayerStateSlots* const> players, std::span<const bool> active,
                                std::size_t first, std::size_t last, std::vector<PositionRecordCod4>& out);

// Whether a shot at `shot_time` rewinds: L − T at most 400 and above one
// frame.
bool antilag_rewinds_cod4(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec);

// The table for a shot at `shot_time`: empty unless it rewinds; else every
// client of `clients` that the history lookup finds, at its rewound origin.
AntilagTableCod4 client_weapon_state_cod4(std::int32_t level_time, std::int32_t shot_time, std::int32_t frame_msec,
                                          const std::deque<PositionFrameCod4>& history,
                                          std::span<const std::uint32_t> clients);

}  // namespace brov::game::cod4

#pragma once
// The samples of the CoD4 position history and the table a shot's hit tests
// rewind the players by. Each frame the level frame records one sample per
// client slot (present and its origin, or absent and zero); a shot at time T
// in a level at time L rewinds only when L − T is at most 400 ms and more
// than one frame, each client to its place in the history at T. Main thread
// only.

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "cod4/net/delta.h"
#include "game/cod4/end_frame_records.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Client number to the origin its hit tests use instead of its own.
using AntilagTableCod4 = std::map<std::uint32_t, math::Vec3>;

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

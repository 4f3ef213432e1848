#pragma once
// The client slot state the game side reads, copied into the game's client
// records: whether and whom each slot's player follows, its ping, its
// connection and bot flags and its name. The server owns the slots and the
// game its records, so the copy runs wherever the server changed slot state
// before game code reads it. Main thread only.

#include <cstddef>
#include <cstdint>

#include "game/cod1/player_slot.h"
#include "game/host_types/game_host_fwd.h"

namespace brov::game::cod1 {

// The following word of a record whose slot is free or past the slots.
inline constexpr std::uint32_t FOLLOWING_FREE_SLOT = 2;

// Stores `slot_count` as the host's slot limit, then for every game record
// i: following 2 when i is at or past `slot_count` or slot i is free
// (nothing else of it is meaningful), 0 when the slot holds no player, else
// the player's following flag and followed client; the slot's ping,
// connecting (state 0), active (state 2) and bot flags. Below `slot_count`
// the name is the slot's (empty for a free slot); past it the name stays.
void sync_game_client_records(ConstPlayerSlotsCod1 slots, std::size_t slot_count,
                              game::host::GameHost& host);

}  // namespace brov::game::cod1

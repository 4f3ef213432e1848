#pragma once
// The game actions of a CoD2 client's move events: weapon fire, the melee
// swing (up to five short lines in front of the eye), the offhand throw, a
// grenade held too long, and falling damage. Main thread only.

#include <cstdint>
#include <span>
#include <utility>

#include "game/cod2/combat_host.h"

namespace brov::game::cod2 {

inline constexpr std::int32_t EV_MELEE_HIT_GAME = 166;
inline constexpr std::int32_t EV_MELEE_MISS_GAME = 167;

struct Cod2MoveEvent {
    std::int32_t event = 0;
    std::int32_t parameter = 0;
};

// The events of one move of client `client`, in order; events of an empty
// slot and every event not named here do nothing.
void cod2_handle_attack_events(Cod2CombatHost& host, std::uint64_t client, std::span<const Cod2MoveEvent> events);

// The melee swing of a player not on a turret.
void cod2_melee_swing(Cod2CombatHost& host, std::uint64_t client);

// The damage of a landing of `parameter` (a share of 100 of the maximum
// health): nothing for 0.
void cod2_falling_damage(Cod2CombatHost& host, std::uint64_t client, std::int32_t parameter);

}  // namespace brov::game::cod2

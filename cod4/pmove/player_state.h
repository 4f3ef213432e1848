#pragma once
// The CoD4 player-state fields that the shared mantle and the weapon-state
// expiry handlers read and write, under their netfield names. The CoD4 move
// owns the record; these steps borrow it for one move.

#include <array>
#include <cstdint>

#include "math/vec3.h"
#include "net/player_state_parts.h"

namespace brov::cod4 {

inline constexpr std::uint32_t ENTITY_NONE = 1023;  // `throwBackGrenadeOwner`: no grenade thrown back
inline constexpr std::size_t AMMO_SLOTS = 128;
inline constexpr std::size_t CLIP_SLOTS = 64;

struct PlayerStateCod4 {
    std::int32_t clientNum = 0;
    std::int32_t pm_type = 0;
    std::int32_t pm_flags = 0;
    std::int32_t eFlags = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    net::MantleState mantleState;
    net::EventRing events;

    std::int32_t weapon = 0;
    std::int32_t offHandIndex = 0;
    std::int32_t weaponstate = 0;
    std::int32_t weapAnim = 0;  // animation number in the low bits, toggle bit 0x200
    std::int32_t weaponTime = 0;
    std::int32_t weaponDelay = 0;
    std::int32_t weapFlags = 0;
    std::uint32_t throwBackGrenadeOwner = ENTITY_NONE;
    std::int32_t throwBackGrenadeTimeLeft = 0;
    std::int32_t grenadeTimeLeft = 0;
    std::array<std::int32_t, AMMO_SLOTS> ammo{};
    std::array<std::int32_t, CLIP_SLOTS> ammoclip{};
};

}  // namespace brov::cod4

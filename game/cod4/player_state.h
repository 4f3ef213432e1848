#pragma once
// The CoD4 player-state fields that the shared mantle and the weapon-state
// expiry handlers read and write, under their netfield names. The CoD4 move
// owns the record; these steps borrow it for one move.

#include <array>
#include <cstdint>

#include "math/vec3.h"
#include "net/player_state_parts.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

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
    std::uint32_t throwBackGrenadeOwner = world::ENTITY_NUM_NONE;
    std::int32_t throwBackGrenadeTimeLeft = 0;
    std::int32_t grenadeTimeLeft = 0;
    std::array<std::int32_t, AMMO_SLOTS> ammo{};
    std::array<std::int32_t, CLIP_SLOTS> ammoclip{};

    // The move's own timing, ground and view, as the navigation probes set
    // them up and read them back.
    std::int32_t commandTime = 0;
    std::int32_t bobCycle = 0;
    std::int32_t pm_time = 0;
    std::int32_t gravity = 0;
    std::int32_t speed = 0;
    float leanf = 0;
    std::array<float, 3> delta_angles{};
    std::uint32_t groundEntityNum = world::ENTITY_NUM_NONE;
    math::Vec3 vLadderVec{};
    std::int32_t jumpTime = 0;
    float jumpOriginZ = 0;
    math::Vec3 viewangles{};
    std::int32_t viewHeightTarget = 0;
    float viewHeightCurrent = 0;
    float moveSpeedScaleMultiplier = 0;
    float holdBreathScale = 0;
    // The move's copy of the horizontal velocity; not on the wire.
    std::array<float, 2> velocity_xy{};
};

// One CoD4 user command.
struct UsercmdCod4 {
    std::int32_t serverTime = 0;
    std::int32_t buttons = 0;
    std::array<std::uint16_t, 3> angles{};
    std::uint8_t weapon = 0;
    std::uint8_t offHandIndex = 0;
    std::array<std::uint8_t, 2> extra{};
    std::int8_t forwardmove = 0;
    std::int8_t rightmove = 0;
    std::uint8_t last = 0;
    friend bool operator==(const UsercmdCod4&, const UsercmdCod4&) = default;
};

}  // namespace brov::game::cod4

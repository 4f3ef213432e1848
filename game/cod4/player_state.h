#pragma once
// The typed CoD4 player state: what the movement and the CoD4 game code work
// on between a read of a player's wire slots and the write back
// (pmove_wire.h). Its fields carry the netfield names; the wire words that
// no conversion names stay in the slots alone. Besides the wire fields it
// holds the two ammunition arrays of the side block and a few work fields
// of the move that are never sent.

#include <array>
#include <cstdint>

#include "math/vec3.h"
#include "net/player_state_parts.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

// The reserve array is indexed by a weapon's reserve index, the clip array
// by its clip index; an index at or beyond the size names no entry.
inline constexpr std::size_t AMMO_SLOTS = 64;
inline constexpr std::size_t CLIP_SLOTS = 128;

// The netfields `sprintState.*`.
struct SprintStateCod4 {
    bool sprintButtonUpRequired = false;
    bool sprintDelay = false;  // the last sprint ran out
    std::int32_t lastSprintStart = 0;
    std::int32_t lastSprintEnd = 0;
    std::int32_t sprintStartMaxLength = 0;
};

struct PlayerStateCod4 {
    std::int32_t commandTime = 0;
    std::int32_t pm_type = 0;
    std::int32_t bobCycle = 0;
    std::int32_t pm_flags = 0;
    std::int32_t weapFlags = 0;
    std::int32_t otherFlags = 0;
    std::int32_t pm_time = 0;
    math::Vec3 origin{};
    math::Vec3 velocity{};
    std::int32_t weaponTime = 0;
    std::int32_t weaponDelay = 0;
    std::int32_t grenadeTimeLeft = 0;
    std::uint32_t throwBackGrenadeOwner = world::ENTITY_NUM_NONE;
    std::int32_t throwBackGrenadeTimeLeft = 0;
    std::int32_t weaponRestrictKickTime = 0;
    std::int32_t foliageSoundTime = 0;
    std::int32_t gravity = 0;
    float leanf = 0;
    std::int32_t speed = 0;
    std::array<float, 3> delta_angles{};
    std::uint32_t groundEntityNum = world::ENTITY_NUM_NONE;
    math::Vec3 vLadderVec{};
    std::int32_t jumpTime = 0;
    float jumpOriginZ = 0;
    std::int32_t legsTimer = 0;
    std::int32_t legsAnim = 0;
    std::int32_t torsoTimer = 0;
    std::int32_t torsoAnim = 0;
    std::int32_t damageTimer = 0;
    std::int32_t damageDuration = 0;
    std::int32_t flinchYawAnim = 0;
    std::int32_t movementDir = 0;
    std::int32_t eFlags = 0;
    net::EventRing events;  // `eventSequence`, `events`, `eventParms`
    std::int32_t clientNum = 0;
    std::int32_t offHandIndex = 0;
    std::int32_t offhandSecondary = 0;
    std::int32_t weapon = 0;
    std::int32_t weaponstate = 0;
    std::int32_t weaponShotCount = 0;
    float fWeaponPosFrac = 0;  // 0..1 after a read
    std::int32_t adsDelayTime = 0;
    std::int32_t spreadOverride = 0;
    std::int32_t spreadOverrideState = 0;
    math::Vec3 viewangles{};
    std::int32_t viewHeightTarget = 0;
    float viewHeightCurrent = 0;
    std::int32_t viewHeightLerpTime = 0;
    std::int32_t viewHeightLerpTarget = 0;
    bool viewHeightLerpDown = false;
    std::array<float, 2> viewAngleClampBase{};
    std::array<float, 2> viewAngleClampRange{};
    std::array<std::int32_t, 4> weapons{};
    std::array<std::int32_t, 4> weaponold{};
    std::array<std::int32_t, 4> weaponrechamber{};
    float proneDirection = 0;
    float proneDirectionPitch = 0;
    float proneTorsoPitch = 0;
    std::int32_t cursorHintEntIndex = 0;
    SprintStateCod4 sprintState;
    float fTorsoPitch = 0;
    float fWaistPitch = 0;
    float holdBreathScale = 0;
    std::int32_t holdBreathTimer = 0;
    float moveSpeedScaleMultiplier = 0;
    net::MantleState mantleState;
    float meleeChargeYaw = 0;
    std::int32_t meleeChargeDist = 0;
    std::int32_t meleeChargeTime = 0;
    std::int32_t perks = 0;
    std::int32_t weapAnim = 0;  // animation number in the low bits, toggle bit 0x200
    float aimSpreadScale = 0;
    std::int32_t shellshockIndex = 0;

    std::array<std::int32_t, AMMO_SLOTS> ammo{};       // reserve rounds
    std::array<std::int32_t, CLIP_SLOTS> ammoclip{};  // rounds loaded

    // Work fields of the move, never on the wire: the inertia direction of
    // the acceleration, the current anim class index and the movement
    // direction class of the animation choice, and the move's smoothed
    // horizontal velocity (kept by the client record between moves).
    std::array<float, 2> inertia_dir{};
    std::uint8_t anim_class = 0;
    std::uint8_t move_dir_class = 0;
    std::array<float, 2> velocity_xy{};
    // The move's flag byte that the client record carries from move to move;
    // the dead and a foliage trace that starts in a body clear bit 0x2.
    std::uint8_t pmove_carried = 0;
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
    // The melee charge target the client picked: its yaw (65536 steps to a
    // full turn) and distance (0 = none).
    std::uint16_t meleeChargeYaw = 0;
    std::uint8_t meleeChargeDist = 0;
    friend bool operator==(const UsercmdCod4&, const UsercmdCod4&) = default;
};

}  // namespace brov::game::cod4

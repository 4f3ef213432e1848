#pragma once
// The CoD2 player state: the record CoD2 player movement works on and the
// snapshot sends. Its networked values are named after the rows of the CoD2
// player-state netfield table; one visitor walks them in row order, so the
// conversion to and from the wire words comes from that single list and a
// test holds it to the table.
//
// Integer rows are kept as signed 32-bit values and float rows as single
// floats; a wire word is the integer's two's-complement bits or the float's
// bits. Values not sent (the smoothed velocity, the two preset words, the
// animation selectors and the weapon-reset byte) sit beside them.

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "cod2/net/delta.h"

namespace brov::cod2 {

struct Cod2PlayerState {
    std::int32_t commandTime = 0;
    std::array<float, 3> origin{};
    std::int32_t bobCycle = 0;
    std::array<float, 3> viewangles{};
    std::array<float, 3> velocity{};
    std::int32_t movementDir = 0;
    std::int32_t eventSequence = 0;
    std::int32_t legsAnim = 0;
    float aimSpreadScale = 0;
    std::int32_t weaponTime = 0;
    std::int32_t pm_flags = 0;
    std::array<std::int32_t, 4> events{};
    std::int32_t weapAnim = 0;
    float viewHeightCurrent = 0;
    std::int32_t torsoTimer = 0;
    std::int32_t torsoAnim = 0;
    std::int32_t eFlags = 0;
    float fWeaponPosFrac = 0;
    float holdBreathScale = 0;
    std::int32_t weaponstate = 0;
    std::int32_t viewHeightTarget = 0;
    std::int32_t weaponDelay = 0;
    std::int32_t legsTimer = 0;
    std::int32_t viewHeightLerpTarget = 0;
    std::int32_t groundEntityNum = 0;
    std::int32_t pm_time = 0;
    std::array<std::int32_t, 4> eventParms{};
    std::int32_t weapon = 0;
    std::array<std::int32_t, 2> weapons{};
    std::int32_t viewHeightLerpDown = 0;
    std::array<std::int32_t, 5> weaponslots{};
    std::array<std::int32_t, 3> delta_angles{};
    std::int32_t cursorHintString = 0;
    std::int32_t offHandIndex = 0;
    std::int32_t clientNum = 0;
    std::int32_t viewlocked_entNum = 0;
    std::int32_t viewmodelIndex = 0;
    std::int32_t viewHeightLerpTime = 0;
    std::int32_t speed = 0;
    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
    std::int32_t gravity = 0;
    std::int32_t damageTimer = 0;
    std::int32_t cursorHint = 0;
    struct MantleState {
        std::int32_t flags = 0;
        std::int32_t timer = 0;
        float yaw = 0;
        std::int32_t transIndex = 0;
        // Named and compared so that the whole state compares under clang too.
        bool operator==(const MantleState&) const = default;
    } mantleState;
    std::int32_t flinchYaw = 0;
    float fWaistPitch = 0;
    float fTorsoPitch = 0;
    float proneTorsoPitch = 0;
    std::int32_t holdBreathTimer = 0;
    std::int32_t jumpTime = 0;
    std::int32_t foliageSoundTime = 0;
    std::int32_t damageEvent = 0;
    std::int32_t damageDuration = 0;
    std::int32_t damageYaw = 0;
    float proneDirection = 0;
    float proneDirectionPitch = 0;
    float fTorsoHeight = 0;
    std::int32_t damagePitch = 0;
    float jumpOriginZ = 0;
    std::int32_t pm_type = 0;
    std::int32_t viewlocked = 0;
    std::array<std::int32_t, 2> weaponrechamber{};
    std::array<float, 3> vLadderVec{};
    std::int32_t weaponRestrictKickTime = 0;
    std::array<float, 2> viewAngleClampRange{};
    std::array<float, 2> viewAngleClampBase{};
    float leanf = 0;
    std::int32_t damageCount = 0;
    std::int32_t grenadeTimeLeft = 0;
    std::int32_t deltaTime = 0;
    std::int32_t shellshockTime = 0;
    std::int32_t shellshockIndex = 0;
    std::int32_t shellshockDuration = 0;
    float viewHeightLerpPosAdj = 0;
    std::int32_t adsDelayTime = 0;
    std::int32_t iCompassFriendInfo = 0;

    // Not sent.
    std::array<float, 2> smoothed_velocity{};
    // Two words the default player state presets (to 63 and 1); their role
    // belongs to the game rules.
    std::int32_t preset_a = 0;
    std::int32_t preset_b = 0;
    std::int32_t animMoveType = 0;
    std::int32_t animStrafe = 0;
    std::int32_t offhandWeapon = 0;
    // Set by the movement when it resets the weapon.
    bool weapon_reset = false;

    bool operator==(const Cod2PlayerState&) const = default;
};

// Calls `f(row name, value)` for every networked value, in the row order of
// `PLAYER_FIELDS`; `value` is an lvalue of the state (const for a const
// state).
template <typename State, typename F>
    requires std::is_same_v<std::remove_const_t<State>, Cod2PlayerState>
void visit_player_fields(State& ps, F&& f) {
    f("commandTime", ps.commandTime);
    f("origin[1]", ps.origin[1]);
    f("origin[0]", ps.origin[0]);
    f("bobCycle", ps.bobCycle);
    f("viewangles[1]", ps.viewangles[1]);
    f("origin[2]", ps.origin[2]);
    f("velocity[1]", ps.velocity[1]);
    f("velocity[0]", ps.velocity[0]);
    f("viewangles[0]", ps.viewangles[0]);
    f("movementDir", ps.movementDir);
    f("velocity[2]", ps.velocity[2]);
    f("eventSequence", ps.eventSequence);
    f("legsAnim", ps.legsAnim);
    f("aimSpreadScale", ps.aimSpreadScale);
    f("weaponTime", ps.weaponTime);
    f("pm_flags", ps.pm_flags);
    f("events[0]", ps.events[0]);
    f("events[1]", ps.events[1]);
    f("events[2]", ps.events[2]);
    f("events[3]", ps.events[3]);
    f("weapAnim", ps.weapAnim);
    f("viewHeightCurrent", ps.viewHeightCurrent);
    f("torsoTimer", ps.torsoTimer);
    f("torsoAnim", ps.torsoAnim);
    f("eFlags", ps.eFlags);
    f("fWeaponPosFrac", ps.fWeaponPosFrac);
    f("holdBreathScale", ps.holdBreathScale);
    f("weaponstate", ps.weaponstate);
    f("viewHeightTarget", ps.viewHeightTarget);
    f("weaponDelay", ps.weaponDelay);
    f("legsTimer", ps.legsTimer);
    f("viewHeightLerpTarget", ps.viewHeightLerpTarget);
    f("groundEntityNum", ps.groundEntityNum);
    f("pm_time", ps.pm_time);
    f("eventParms[3]", ps.eventParms[3]);
    f("eventParms[1]", ps.eventParms[1]);
    f("eventParms[0]", ps.eventParms[0]);
    f("eventParms[2]", ps.eventParms[2]);
    f("weapon", ps.weapon);
    f("weapons[0]", ps.weapons[0]);
    f("viewHeightLerpDown", ps.viewHeightLerpDown);
    f("weaponslots[0]", ps.weaponslots[0]);
    f("delta_angles[0]", ps.delta_angles[0]);
    f("delta_angles[1]", ps.delta_angles[1]);
    f("cursorHintString", ps.cursorHintString);
    f("offHandIndex", ps.offHandIndex);
    f("clientNum", ps.clientNum);
    f("viewlocked_entNum", ps.viewlocked_entNum);
    f("viewmodelIndex", ps.viewmodelIndex);
    f("viewHeightLerpTime", ps.viewHeightLerpTime);
    f("speed", ps.speed);
    f("mins[1]", ps.mins[1]);
    f("mins[0]", ps.mins[0]);
    f("maxs[2]", ps.maxs[2]);
    f("maxs[1]", ps.maxs[1]);
    f("maxs[0]", ps.maxs[0]);
    f("gravity", ps.gravity);
    f("damageTimer", ps.damageTimer);
    f("cursorHint", ps.cursorHint);
    f("mantleState.flags", ps.mantleState.flags);
    f("flinchYaw", ps.flinchYaw);
    f("fWaistPitch", ps.fWaistPitch);
    f("mantleState.timer", ps.mantleState.timer);
    f("fTorsoPitch", ps.fTorsoPitch);
    f("proneTorsoPitch", ps.proneTorsoPitch);
    f("holdBreathTimer", ps.holdBreathTimer);
    f("jumpTime", ps.jumpTime);
    f("viewangles[2]", ps.viewangles[2]);
    f("foliageSoundTime", ps.foliageSoundTime);
    f("weapons[1]", ps.weapons[1]);
    f("damageEvent", ps.damageEvent);
    f("damageDuration", ps.damageDuration);
    f("damageYaw", ps.damageYaw);
    f("proneDirection", ps.proneDirection);
    f("proneDirectionPitch", ps.proneDirectionPitch);
    f("mantleState.yaw", ps.mantleState.yaw);
    f("mantleState.transIndex", ps.mantleState.transIndex);
    f("fTorsoHeight", ps.fTorsoHeight);
    f("damagePitch", ps.damagePitch);
    f("jumpOriginZ", ps.jumpOriginZ);
    f("pm_type", ps.pm_type);
    f("viewlocked", ps.viewlocked);
    f("weaponrechamber[0]", ps.weaponrechamber[0]);
    f("vLadderVec[0]", ps.vLadderVec[0]);
    f("weaponslots[4]", ps.weaponslots[4]);
    f("weaponRestrictKickTime", ps.weaponRestrictKickTime);
    f("vLadderVec[1]", ps.vLadderVec[1]);
    f("viewAngleClampRange[1]", ps.viewAngleClampRange[1]);
    f("viewAngleClampRange[0]", ps.viewAngleClampRange[0]);
    f("viewAngleClampBase[1]", ps.viewAngleClampBase[1]);
    f("weaponrechamber[1]", ps.weaponrechamber[1]);
    f("leanf", ps.leanf);
    f("damageCount", ps.damageCount);
    f("grenadeTimeLeft", ps.grenadeTimeLeft);
    f("deltaTime", ps.deltaTime);
    f("shellshockTime", ps.shellshockTime);
    f("shellshockIndex", ps.shellshockIndex);
    f("shellshockDuration", ps.shellshockDuration);
    f("vLadderVec[2]", ps.vLadderVec[2]);
    f("delta_angles[2]", ps.delta_angles[2]);
    f("viewHeightLerpPosAdj", ps.viewHeightLerpPosAdj);
    f("mins[2]", ps.mins[2]);
    f("viewAngleClampBase[0]", ps.viewAngleClampBase[0]);
    f("adsDelayTime", ps.adsDelayTime);
    f("iCompassFriendInfo", ps.iCompassFriendInfo);
}

// The wire words of the state, row by row.
std::array<std::uint32_t, PLAYER_WORDS> player_state_words(const Cod2PlayerState& ps);
// The same written over `words`, whatever they held.
void player_state_words_into(const Cod2PlayerState& ps, std::array<std::uint32_t, PLAYER_WORDS>& words);

// Writes the wire words into the networked values; the other values are
// left as they are.
void set_player_state_words(Cod2PlayerState& ps, const std::array<std::uint32_t, PLAYER_WORDS>& words);

// The snapshot's player state of `ps`: its words, every other part zero.
PlayerStateWire player_state_wire(const Cod2PlayerState& ps);
// The same written over `out`, whatever it held.
void player_state_wire_into(const Cod2PlayerState& ps, PlayerStateWire& out);

}  // namespace brov::cod2

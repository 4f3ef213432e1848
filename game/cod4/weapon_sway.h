#pragma once
// The aim of a CoD4 player: the view direction disturbed by the weapon's
// sway (the recoil kick, the idle sway of a scope, the view bob, the lag of
// the weapon behind view turns, the rotation while moving, the lean and the
// gun-kick spring). Once per move of a playing client the client's sway
// state advances and the aim angles come out; the weapon fire shoots along
// them. The arithmetic is the retail client's: single precision unless a
// step widens to double, because the shot must leave where the client drew
// it.

#include <array>
#include <cstdint>

#include "game/cod4/player_state.h"

namespace brov::cod4 {
struct WeaponMoveParamsCod4;
}

namespace brov::game::cod4 {

// One per client slot, kept between moves. The kick is set by the weapon
// fire; everything else only by `update_weapon_sway_cod4`.
struct WeaponSwayState {
    std::int32_t kick_time = 0;  // level time of the last kick; 0 none
    float kick_pitch = 0.0f;
    float kick_roll = 0.0f;
    std::array<float, 3> last_view{};
    std::array<float, 2> sway_position{};  // x, y
    std::array<float, 2> sway_angles{};    // pitch, yaw in [-180, 180)
    std::array<float, 3> move_rotation{};
    float idle_factor = 0.0f;
    std::array<float, 2> gun_angles{};  // pitch, yaw
    float gun_roll_add = 0.0f;
    std::array<float, 2> gun_velocity{};
    std::int32_t idle_phase = 0;
};

// The part of a weapon's pmove block the sway reads, by weapon-file key.
struct SwayWeaponCod4 {
    bool aimDownSight = false;
    bool adsOverlayReticle = false;
    float hipGunKickAccel = 0, hipGunKickSpeedMax = 0, hipGunKickSpeedDecay = 0, hipGunKickStaticDecay = 0;
    float adsGunKickAccel = 0, adsGunKickSpeedMax = 0, adsGunKickSpeedDecay = 0, adsGunKickStaticDecay = 0;
    float gunMaxPitch = 0, gunMaxYaw = 0;
    float swayMaxAngle = 0, swayLerpSpeed = 0, swayPitchScale = 0, swayYawScale = 0, swayHorizScale = 0,
          swayVertScale = 0;
    float adsSwayMaxAngle = 0, adsSwayLerpSpeed = 0, adsSwayPitchScale = 0, adsSwayYawScale = 0,
          adsSwayHorizScale = 0, adsSwayVertScale = 0;
    float adsAimPitch = 0;
    float standRotP = 0, standRotY = 0, standRotR = 0;
    float duckedRotP = 0, duckedRotY = 0, duckedRotR = 0;
    float proneRotP = 0, proneRotY = 0, proneRotR = 0;
    float standRotMinSpeed = 0, duckedRotMinSpeed = 0, proneRotMinSpeed = 0;
    float posRotRate = 0, posProneRotRate = 0;
    float hipIdleAmount = 0, adsIdleAmount = 0, hipIdleSpeed = 0, adsIdleSpeed = 0;
    float idleCrouchFactor = 0, idleProneFactor = 0;
    float adsBobFactor = 0, adsViewBobMult = 0;
};

// The block of a weapon's movement parameters; all zero for none.
SwayWeaponCod4 sway_weapon_cod4(const brov::cod4::WeaponMoveParamsCod4* params);

struct AimAnglesCod4 {
    float pitch = 0.0f;
    float yaw = 0.0f;
    friend bool operator==(const AimAnglesCod4&, const AimAnglesCod4&) = default;
};

// Advances `state` by `msec` at level time `level_time` and answers the aim
// (pitch, yaw in degrees). `active` is the block of the item in hand (the
// offhand while one is out), `current` that of `weapon`. Every input has an
// answer: a non-finite angle normalises to 0 and the phase conversions
// saturate.
AimAnglesCod4 update_weapon_sway_cod4(WeaponSwayState& state, const PlayerStateCod4& ps,
                                      const SwayWeaponCod4& active, const SwayWeaponCod4& current,
                                      std::int32_t level_time, std::int32_t msec);

// The view-bob angles (pitch, yaw, roll) at `speed` units/s, scaled by
// `bob_factor` while aiming down the sight.
std::array<double, 3> view_bob_cod4(const PlayerStateCod4& ps, float bob_factor, float speed);

// An angle brought into [-180, 180] by whole turns; beyond 131072 degrees
// first reduced by the floating remainder; a non-finite angle gives 0.
float normalize_180_sway_cod4(float degrees);

}  // namespace brov::game::cod4

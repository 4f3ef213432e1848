/*
 * Turns a player's view angles into the direction the weapon aims, adding bob, idle drift, kicks,
 * view-turn lag, lean and movement tilt. sway_weapon_cod4 copies the weapon's parameters into a
 * plain struct, and update_weapon_sway_cod4 combines them with the player state in numbered steps.
 * What lasts between moves lives in WeaponSwayState, which each update reads and advances, so
 * updates must run once per move and in time order. Two sums are built along the way: one added to
 * the view, the other a rotation of the gun relative to that view. Several formulas round to
 * single at set points, so regrouping them changes the low bits.
 */
#include "game/cod4/weapon_sway.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cod4/weapon_move_params.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/rounding.h"
#include "math/math.h"
#include "math/x87.h"
#include "math/yaw.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::weapon_move_param_cod4;

constexpr std::int32_t PMF_LADDER_SWAY_COD4 = 0x8;
constexpr std::int32_t PMF_SPRINT_SWAY_COD4 = 0x8000;
// Same value as PMF_LADDER_SWAY_COD4 but a different word: the EF_ masks are tested against
// eFlags, the PMF_ masks against pm_flags.
constexpr std::int32_t EF_PRONE_SWAY_COD4 = 0x8;
constexpr std::int32_t EF_CROUCH_SWAY_COD4 = 0x4;
// Two bits; the test is for nonzero, so either one is enough.
constexpr std::int32_t EF_VIEW_LOCKED_SWAY_COD4 = 0x300;
constexpr std::int32_t WEAPONSTATE_RELOAD_START_SWAY_COD4 = 7;

// trunc(x) as an i32: NaN 0, beyond the range the nearest end.
std::int32_t trunc_to_i32_saturated(float x) {
    // These tests must come before the cast, because converting a NaN or an out-of-range float to
    // an integer is undefined. The upper bound is 2^31 itself, since the largest i32 has no exact
    // float.
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// The phase wraps as the client's 32-bit counter does.
std::int32_t add_bob_phase(std::int32_t phase, std::int32_t growth) {
    // Adding as unsigned makes the wrap defined; a signed overflow would be undefined.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(growth));
}

// Linear blend: f = 0 gives hip, f = 1 gives ads. f is not clamped here.
float hip_to_ads(float f, float hip, float ads) { return f * (ads - hip) + hip; }

// The angle's whole turns taken off: (a/360 - floor(a/360 + 0.5)) x 360.
float wrap_to_half_turn(float a) {
    // The result lies in [-180, 180): 270 gives 0.75 - floor(1.25) = -0.25, so -90, and exactly
    // 180 becomes -180.
    const float t = a / 360.0f;
    return (t - std::floor(t + 0.5f)) * 360.0f;
}

// Returns 2 for prone, 1 for crouched, 0 otherwise. Prone is tested first and wins if both bits
// are set.
std::int32_t sway_stance(const PlayerStateCod4& ps) {
    if ((ps.eFlags & EF_PRONE_SWAY_COD4) != 0) return 2;
    return (ps.eFlags & EF_CROUCH_SWAY_COD4) != 0 ? 1 : 0;
}

float idle_stance_factor(const SwayWeaponCod4& w, std::int32_t stance) {
    if (stance == 2) return w.idleProneFactor;
    return stance == 1 ? w.idleCrouchFactor : 1.0f;
}

// Moves `value` toward `target` by at most `step`.
void approach_by_step(float& value, float target, float step) {
    // The target is stored as soon as a step would pass it, so the value cannot swing around it.
    // Equal values are left alone.
    if (value < target) {
        value = value + step > target ? target : value + step;
    } else if (value > target) {
        value = value - step < target ? target : value - step;
    }
}

struct IdleSwaySet {
    float amount = 0.0f;
    float speed = 0.0f;
};
IdleSwaySet idle_sway_set(const SwayWeaponCod4& w, float f) {
    if (w.aimDownSight) return {hip_to_ads(f, w.hipIdleAmount, w.adsIdleAmount), hip_to_ads(f, w.hipIdleSpeed, w.adsIdleSpeed)};
    if (w.hipIdleAmount != 0.0f) return {w.hipIdleAmount, w.hipIdleSpeed};
    // Reached by a weapon without aimDownSight whose hip idle amount is 0. Both values are
    // replaced, so its own hipIdleSpeed is ignored. A weapon with aimDownSight keeps a zero amount
    // and does not drift.
    return {80.0f, 1.0f};
}

// Step 1 of the bob: the cycle angle before the two added turns.
float bob_cycle_angle(std::int32_t bob_cycle) {
    // The low byte spans one full turn over 0 to 255, then a turn is added: byte 51 gives 0.2,
    // then about 1.257, then about 7.540. Bytes 0 and 255 land on the same point of the wave.
    float t = static_cast<float>(bob_cycle & 0xFF) / 255.0f;
    t = t * 3.1415927f;
    t = t + t;
    return t + 6.2831855f;
}

// Bob size per unit of speed: p scales pitch, q scales yaw and roll.
struct BobAmplitudes {
    float p = 0.0f;
    float q = 0.0f;
};
BobAmplitudes bob_amplitudes(const PlayerStateCod4& ps) {
    // The two view heights are tested before the sprint flag, so sprinting changes the amplitudes
    // only at other heights.
    if (ps.viewHeightTarget == 11) return {0.005f, 0.02f};
    if (ps.viewHeightTarget == 40) return {0.0075f, 0.0075f};
    const bool sprint = (ps.pm_flags & PMF_SPRINT_SWAY_COD4) != 0;
    return {sprint ? 0.014f : 0.007f, sprint ? 0.02f : 0.007f};
}

// sin(4θ + π/2) rounded to single, times 0.2, plus sin 2θ: the bob's pitch
// wave.
double bob_pitch_wave(float theta) {
    const float s4 = f32(math::sin(4.0 * f64(theta) + f64(1.5707964f)));
    return f64(s4) * 0.2 + math::sin(2.0 * f64(theta));
}

// The sines the bob takes of its cycle angle. The angle comes from the low
// byte of `bobCycle` alone, so each of the 256 bytes' sines is worked out
// once, by the same arithmetic, instead of at every move.
struct BobCycleSines {
    double view_pitch_wave = 0;  // of the view bob's angle
    double view_yaw = 0;         // sin of the view bob's angle
    double view_roll = 0;        // sin of the view bob's angle less 0.47123894
    double aim_pitch_wave = 0;   // of the cycle angle, for the aiming bob
    double aim_yaw = 0;          // sin of the cycle angle
};

// The view bob's angle: the cycle angle a quarter turn and two turns on.
float view_bob_angle(float cycle_angle) {
    // Whole turns leave a sine unchanged in exact arithmetic, but rounding to single at the larger
    // magnitude drops low bits. Leaving the turns out would alter the results slightly.
    const float theta = f32(f64(cycle_angle) + 0.7853981852531433 + 6.283185307179586);
    return f32(f64(theta) + 6.283185307179586);
}

const BobCycleSines& bob_cycle_sines(std::int32_t bob_cycle) {
    // Built on the first call; the language makes that initialisation happen once even with
    // several threads. The table is const afterwards, so the returned reference can be shared and
    // stays valid.
    static const std::array<BobCycleSines, 256> table = [] {
        std::array<BobCycleSines, 256> t{};
        for (std::int32_t b = 0; b < 256; ++b) {
            const float cycle = bob_cycle_angle(b);
            const float theta = view_bob_angle(cycle);
            t[static_cast<std::size_t>(b)] = {bob_pitch_wave(theta), math::sin(f64(theta)),
                                              math::sin(f64(theta) - f64(0.47123894f)), bob_pitch_wave(cycle),
                                              math::sin(f64(cycle))};
        }
        return t;
    }();
    // The mask keeps the index within 0 to 255 for negative counters too.
    return table[static_cast<std::size_t>(bob_cycle & 0xFF)];
}

// The idle sway's sines of its phase, at 0.001, 0.0007 and 0.0005 radians a
// step. A phase stays put over the moves of a slow idle, so the last few
// phases' sines are kept (per thread: bots' plans move players on their
// own threads).
struct IdleSines {
    double pitch = 0;
    double yaw = 0;
    double roll = 0;
};
IdleSines idle_sines(float phase) {
    struct Entry {
        // The phase's exact bit pattern. An empty slot also has key 0, the pattern of phase 0.0,
        // so `used` is needed to tell them apart.
        std::uint32_t key = 0;
        bool used = false;
        IdleSines sines;
    };
    thread_local std::array<Entry, 128> kept{};
    const auto key = std::bit_cast<std::uint32_t>(phase);
    // Each phase has a single slot, chosen by folding higher bits into the low seven. Two phases
    // that share a slot simply replace each other, which costs a recomputation but never gives a
    // wrong sine, because the full key is compared.
    Entry& e = kept[(key ^ (key >> 7) ^ (key >> 14)) & 127u];
    if (!e.used || e.key != key) {
        e = {key, true,
             {math::sin(f64(0.001f * phase)), math::sin(f64(0.0007f * phase)), math::sin(f64(0.0005f * phase))}};
    }
    return e.sines;
}

struct KickPart {
    float pitch = 0.0f;
    float roll = 0.0f;
};

// The kick's ease-in over `rise` ms and ease-out over 400 × `scale` ms.
double kick_ramp(std::int32_t elapsed, float rise, float fall) {
    const float e = static_cast<float>(elapsed);
    if (e < rise) {
        const float x = e / rise;
        return f64(x) * (2.0 - std::fabs(f64(x)));
    }
    const float y = (e - rise) / fall + 1.0f;
    if (y <= 0.0f) return 0.0;
    const float z = 1.0f - y;
    return 1.0 - (2.0 - std::fabs(f64(z))) * f64(z);
}

KickPart first_kick_part(const WeaponSwayState& s, std::int32_t level_time, float f, bool overlay) {
    // A kick_time of 0 means no kick, so it can't also serve as a start time.
    if (s.kick_time == 0) return {};
    const std::int32_t e = static_cast<std::int32_t>(static_cast<std::int64_t>(level_time) - s.kick_time);
    const double r = kick_ramp(e, 100.0f, -400.0f);
    // The share of the kick that goes to the view: 1 at f = 0 and 0.5 at f = 1. With an overlay
    // the second factor lifts the latter to 0.5 x 1.5 = 0.75.
    float g = 1.0f - f / 2.0f;
    if (f != 0.0f && overlay) g = g * (1.0f + f / 2.0f);
    return {f32(f64(s.kick_pitch) * g * r), f32(f64(s.kick_roll) * g * r)};
}

// The lagged position: approaches the target by a share of the distance.
void lag_position(float& current, float target, float step_scale) {
    const float diff = target - current;
    const float step = step_scale * diff;
    // Snaps when the gap is tiny or when the step would overshoot, which happens once step_scale
    // exceeds 1, as on a long move.
    if (std::fabs(diff) <= 0.001f || std::fabs(diff) < std::fabs(step)) {
        current = target;
    } else {
        current = current + step;
    }
}

// The lagged angle: the target brought within a half turn, then approached.
void lag_angle(float& current, float target, float rate) {
    while (target - current > 180.0f) target -= 360.0f;
    while (target - current < -180.0f) target += 360.0f;
    const float diff = target - current;
    float a = current;
    if (std::fabs(diff) > 0.001f) {
        const float step = diff * rate;
        a = std::fabs(step) > std::fabs(diff) ? target : current + step;
    }
    current = wrap_to_half_turn(a);
}

// One axis of the gun-kick spring for one slice; false once it rests.
bool step_spring_axis(float& angle, float& velocity, float max_angle, float accel, float speed_max, float speed_decay,
                     float static_decay, float slice) {
    // Without this rest zone the constant pull below would keep the angle jittering around zero.
    // Both angle and velocity must be small, so a fast swing through the centre goes on.
    if (!(std::fabs(angle) >= 0.25f || std::fabs(velocity) >= 1.0f)) {
        angle = 0.0f;
        velocity = 0.0f;
        return false;
    }
    angle = angle + velocity * slice;
    if (angle > max_angle) {
        angle = max_angle;
        // At the stop only outward velocity is removed; inward velocity is kept so the gun can
        // leave the stop.
        if (velocity > 0.0f) velocity = 0.0f;
    } else if (angle < -max_angle) {
        angle = -max_angle;
        if (velocity < 0.0f) velocity = 0.0f;
    }
    if (angle > 0.0f) {
        // The pull toward the centre has constant strength, whatever the distance. It uses the
        // angle just moved, so moving this above the angle update would change the motion.
        velocity = velocity - accel * slice;
    } else if (angle < 0.0f) {
        velocity = velocity + accel * slice;
    }
    // Two brakes in turn: one proportional to the velocity, then a fixed amount that stops at zero
    // and cannot reverse it. The speed cap comes last.
    velocity = velocity - speed_decay * velocity * slice;
    approach_by_step(velocity, 0.0f, static_decay * slice);
    if (velocity > speed_max) velocity = speed_max;
    if (velocity < -speed_max) velocity = -speed_max;
    return true;
}

void step_gun_spring(WeaponSwayState& s, const SwayWeaponCod4& w, float f, float ft) {
    if (ft <= 0.0f) return;
    const float accel = hip_to_ads(f, w.hipGunKickAccel, w.adsGunKickAccel);
    const float speed_max = hip_to_ads(f, w.hipGunKickSpeedMax, w.adsGunKickSpeedMax);
    const float speed_decay = hip_to_ads(f, w.hipGunKickSpeedDecay, w.adsGunKickSpeedDecay);
    const float static_decay = hip_to_ads(f, w.hipGunKickStaticDecay, w.adsGunKickStaticDecay);
    float left = ft;
    while (left > 0.0f) {
        // Slices of at most 5 ms keep the spring's motion similar whatever the move's length: 12
        // ms runs as 5, 5 and 2.
        const float slice = left < 0.005f ? left : 0.005f;
        // Both axes are stepped before either result is tested. Putting the calls inside the
        // condition would skip yaw whenever pitch is still moving.
        const bool pitch = step_spring_axis(s.gun_angles[0], s.gun_velocity[0], w.gunMaxPitch, accel, speed_max,
                                           speed_decay, static_decay, slice);
        const bool yaw = step_spring_axis(s.gun_angles[1], s.gun_velocity[1], w.gunMaxYaw, accel, speed_max,
                                         speed_decay, static_decay, slice);
        left = left - slice;
        // Once both axes rest they are zeroed, so the remaining slices would change nothing.
        if (!pitch && !yaw) break;
    }
}

void sway_view_turn(WeaponSwayState& s, const PlayerStateCod4& ps, const SwayWeaponCod4& w, float f, float ft) {
    const bool ads = w.aimDownSight;
    const float max_angle = ads ? hip_to_ads(f, w.swayMaxAngle, w.adsSwayMaxAngle) : w.swayMaxAngle;
    const float lerp_speed = ads ? hip_to_ads(f, w.swayLerpSpeed, w.adsSwayLerpSpeed) : w.swayLerpSpeed;
    const float pitch_scale = ads ? hip_to_ads(f, w.swayPitchScale, w.adsSwayPitchScale) : w.swayPitchScale;
    const float yaw_scale = ads ? hip_to_ads(f, w.swayYawScale, w.adsSwayYawScale) : w.swayYawScale;
    const float horiz_scale = ads ? hip_to_ads(f, w.swayHorizScale, w.adsSwayHorizScale) : w.swayHorizScale;
    const float vert_scale = ads ? hip_to_ads(f, w.swayVertScale, w.adsSwayVertScale) : w.swayVertScale;
    const float dp = normalize_180_sway_cod4(ps.viewangles[0] - s.last_view[0]);
    const float dy = normalize_180_sway_cod4(ps.viewangles[1] - s.last_view[1]);
    // Scales the turn to what it would be over 1/60 s, so the lag depends on turning speed and not
    // on move length: 10 degrees in 1/30 s counts as 5. ft must not be 0, which the caller ensures
    // by testing msec.
    const float c = 1.0f / (ft * 60.0f);
    const auto clamp = [&](float v) { return v > max_angle ? max_angle : (v < -max_angle ? -max_angle : v); };
    // Yaw drives the horizontal position and the yaw angle, pitch the vertical ones. The clamp
    // acts before the scales, so a target may exceed max_angle when its scale is above 1.
    const float tx = clamp(c * dy);
    const float ty = clamp(c * dp);
    const float step_scale = ft * lerp_speed;
    lag_position(s.sway_position[0], horiz_scale * tx, step_scale);
    lag_position(s.sway_position[1], vert_scale * ty, step_scale);
    lag_angle(s.sway_angles[0], pitch_scale * ty, lerp_speed * ft);
    lag_angle(s.sway_angles[1], yaw_scale * tx, lerp_speed * ft);
    // Must come after the differences above are taken. A move that skips this function leaves
    // last_view alone, and the next run then sees the whole turn since.
    s.last_view = {ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]};
}

void sway_move_rotation(WeaponSwayState& s, const PlayerStateCod4& ps, const SwayWeaponCod4& w, float f, float v,
                       float ft, std::int32_t stance) {
    const float min_speed = stance == 2 ? w.proneRotMinSpeed : (stance == 1 ? w.duckedRotMinSpeed : w.standRotMinSpeed);
    std::array<float, 3> rot{};
    if (stance == 2) {
        rot = {w.proneRotP, w.proneRotY, w.proneRotR};
    } else if (stance == 1) {
        rot = {w.duckedRotP, w.duckedRotY, w.duckedRotR};
    } else {
        rot = {w.standRotP, w.standRotY, w.standRotR};
    }
    std::array<float, 3> target{};
    if (v > min_speed && ps.weaponstate != WEAPONSTATE_RELOAD_START_SWAY_COD4) {
        // Share of the way from the minimum to the player's full speed: v 120, minimum 40 and
        // speed 200 give 80 / 160 = 0.5. If speed equals the minimum the quotient is infinite and
        // is cut to 1; if speed is lower it is negative and becomes 0.
        float k = (v - min_speed) / (static_cast<float>(ps.speed) - min_speed);
        if (!(k > 0.0f)) k = 0.0f;
        if (k > 1.0f) k = 1.0f;
        for (std::size_t i = 0; i < 3; ++i) target[i] = k * rot[i];
    }
    if (f != 0.0f) {
        for (float& t : target) t = t * (1.0f - f);
    }
    // The rate follows the current view height, while the target follows the stance flags, so
    // during a stance change the two can disagree.
    const float rate = ps.viewHeightCurrent == 11.0f ? w.posProneRotRate : w.posRotRate;
    for (std::size_t i = 0; i < 3; ++i) {
        float step = (target[i] - s.move_rotation[i]) * ft * rate;
        // The proportional step shrinks near the target, so a floor of 0.1 per second makes the
        // rotation actually arrive; the test below then stops it on the target. A value already
        // there takes the floor step and is put straight back.
        const float least = 0.1f * ft;
        if (std::fabs(step) < least) step = target[i] >= s.move_rotation[i] ? least : -least;
        const float next = s.move_rotation[i] + step;
        if ((step > 0.0f && next > target[i]) || (step < 0.0f && next < target[i])) {
            s.move_rotation[i] = target[i];
        } else {
            s.move_rotation[i] = next;
        }
    }
}

}  // namespace

SwayWeaponCod4 sway_weapon_cod4(const brov::cod4::WeaponMoveParamsCod4* params) {
    SwayWeaponCod4 w;
    // Without parameters the struct's default values are returned.
    if (params == nullptr) return w;
    const brov::cod4::WeaponMoveParamsCod4& p = *params;
// One token names both the struct field and the looked-up parameter, so renaming a field also
// changes the key that is read.
#define BROV_SWAY_F(key) w.key = p.f32(weapon_move_param_cod4(#key))
    w.aimDownSight = p.flag(weapon_move_param_cod4("aimDownSight"));
    w.adsOverlayReticle = p.flag(weapon_move_param_cod4("adsOverlayReticle"));
    BROV_SWAY_F(hipGunKickAccel); BROV_SWAY_F(hipGunKickSpeedMax); BROV_SWAY_F(hipGunKickSpeedDecay);
    BROV_SWAY_F(hipGunKickStaticDecay); BROV_SWAY_F(adsGunKickAccel); BROV_SWAY_F(adsGunKickSpeedMax);
    BROV_SWAY_F(adsGunKickSpeedDecay); BROV_SWAY_F(adsGunKickStaticDecay); BROV_SWAY_F(gunMaxPitch);
    BROV_SWAY_F(gunMaxYaw); BROV_SWAY_F(swayMaxAngle); BROV_SWAY_F(swayLerpSpeed); BROV_SWAY_F(swayPitchScale);
    BROV_SWAY_F(swayYawScale); BROV_SWAY_F(swayHorizScale); BROV_SWAY_F(swayVertScale);
    BROV_SWAY_F(adsSwayMaxAngle); BROV_SWAY_F(adsSwayLerpSpeed); BROV_SWAY_F(adsSwayPitchScale);
    BROV_SWAY_F(adsSwayYawScale); BROV_SWAY_F(adsSwayHorizScale); BROV_SWAY_F(adsSwayVertScale);
    BROV_SWAY_F(adsAimPitch); BROV_SWAY_F(standRotP); BROV_SWAY_F(standRotY); BROV_SWAY_F(standRotR);
    BROV_SWAY_F(duckedRotP); BROV_SWAY_F(duckedRotY); BROV_SWAY_F(duckedRotR); BROV_SWAY_F(proneRotP);
    BROV_SWAY_F(proneRotY); BROV_SWAY_F(proneRotR); BROV_SWAY_F(standRotMinSpeed); BROV_SWAY_F(duckedRotMinSpeed);
    BROV_SWAY_F(proneRotMinSpeed); BROV_SWAY_F(posRotRate); BROV_SWAY_F(posProneRotRate);
    BROV_SWAY_F(hipIdleAmount); BROV_SWAY_F(adsIdleAmount); BROV_SWAY_F(hipIdleSpeed); BROV_SWAY_F(adsIdleSpeed);
    BROV_SWAY_F(idleCrouchFactor); BROV_SWAY_F(idleProneFactor); BROV_SWAY_F(adsBobFactor);
    BROV_SWAY_F(adsViewBobMult);
#undef BROV_SWAY_F
    return w;
}

float normalize_180_sway_cod4(float degrees) {
    // An infinity would keep the loops below running forever, and a NaN would pass through them
    // unchanged.
    if (!std::isfinite(degrees)) return 0.0f;
    float x = degrees;
    // For a very large float, subtracting 360 rounds back to the same value and the loop would not
    // end. Below this bound it takes at most a few hundred passes.
    if (std::fabs(x) > 131072.0f) x = std::fmod(x, 360.0f);
    while (x > 180.0f) x -= 360.0f;
    while (x < -180.0f) x += 360.0f;
    return x;
}

std::array<double, 3> view_bob_cod4(const PlayerStateCod4& ps, float bob_factor, float speed) {
    const BobCycleSines& sines = bob_cycle_sines(ps.bobCycle);
    const BobAmplitudes amp = bob_amplitudes(ps);
    const float u = speed * 0.16f;
    // Speed 200 with p = 0.007 gives u = 32 and a factor of 0.224. The caps of 10 are upper bounds
    // only, so a negative speed, as when descending a ladder, passes through.
    const float pu = amp.p * u;
    const float qu = amp.q * u;
    const float qu15 = 1.5f * u * amp.q;
    const double pitch = sines.view_pitch_wave * f64(pu < 10.0f ? pu : 10.0f) * -0.75;
    const double yaw = -f64(qu < 10.0f ? qu : 10.0f) * sines.view_yaw;
    const double r = sines.view_roll * f64(qu15 < 10.0f ? qu15 : 10.0f);
    // Roll keeps only its positive half and is 0 for the rest of the cycle.
    std::array<double, 3> out{pitch, yaw, r > 0.0 ? r : 0.0};
    if (ps.fWeaponPosFrac != 0.0f) {
        // Fades toward bob_factor as the weapon is raised: a factor of 0.25 gives 0.625 at a
        // fraction of 0.5 and 0.25 at 1.
        const double scale = 1.0 - (1.0 - f64(bob_factor)) * f64(ps.fWeaponPosFrac);
        for (double& v : out) v *= scale;
    }
    return out;
}

// a_w supplies the parameters for the state and the sums; b_w only decides at the end whether the
// gun's own rotation counts.
AimAnglesCod4 update_weapon_sway_cod4(WeaponSwayState& s, const PlayerStateCod4& ps, const SwayWeaponCod4& a_w,
                                      const SwayWeaponCod4& b_w, std::int32_t level_time, std::int32_t msec) {
    const float f = ps.fWeaponPosFrac;
    const float ft = static_cast<float>(msec) * 0.001f;
    const bool overlay = a_w.adsOverlayReticle;
    const bool ads = a_w.aimDownSight;
    const std::int32_t stance = sway_stance(ps);

    // 1. Speed.
    float v = 0.0f;
    if ((ps.pm_flags & PMF_LADDER_SWAY_COD4) != 0) {
        // On a ladder the speed is vertical and signed, and stays 0 until 500 ms after jumpTime.
        // The 64-bit subtraction cannot overflow.
        v = static_cast<std::int64_t>(level_time) - ps.jumpTime > 499 ? ps.velocity[2] : 0.0f;
    } else {
        v = f32(std::sqrt(f64(ps.velocity[0]) * ps.velocity[0] + f64(ps.velocity[1]) * ps.velocity[1]));
    }

    // 2. Kick, first part.
    const KickPart kick = first_kick_part(s, level_time, f, overlay);

    // 3. Idle sway of an overlay.
    float pitch1 = kick.pitch;
    float yaw1 = 0.0f;
    float roll1 = kick.roll;
    const IdleSwaySet idle = idle_sway_set(a_w, f);
    const float idle_target = idle_stance_factor(a_w, stance);
    if (overlay) {
        // Runs when f is nonzero with an overlay; step 9 tests the opposite, so idle_factor moves
        // exactly once per update, by up to 0.5 per second.
        if (f != 0.0f) approach_by_step(s.idle_factor, idle_target, ft * 0.5f);
        const float amount = idle.amount * s.idle_factor * f * ps.holdBreathScale;
        // The fraction is dropped, not carried: speed 0.3 over 8 ms adds 2, not 2.4. With an
        // overlay the phase advances here and again in step 9, so the two steps read different
        // points of the wave; holdBreathScale slows only this advance.
        s.idle_phase = add_bob_phase(s.idle_phase, trunc_to_i32_saturated(idle.speed * ((ps.holdBreathScale * ft) * 1000.0f)));
        const float phase = static_cast<float>(s.idle_phase);
        const std::array<double, 3> bob = view_bob_cod4(ps, a_w.adsBobFactor, v);
        const IdleSines idle_wave = idle_sines(phase);
        const double sp = idle_wave.pitch;
        const double sy = idle_wave.yaw;
        pitch1 = f32(f64(f32(f64(kick.pitch) + f64(amount) * sp * 0.01)) + f64(f) * bob[0]);
        yaw1 = f32(f64(f32(f64(amount) * sy * 0.01)) + f64(f) * bob[1]);
        roll1 = f32(f64(kick.roll) + f64(f) * bob[2]);
    }

    // 4. Bob sway while aiming.
    const float m = a_w.adsViewBobMult;
    if (f != 0.0f && (ps.eFlags & EF_VIEW_LOCKED_SWAY_COD4) == 0 && m != 0.0f) {
        const BobCycleSines& sines = bob_cycle_sines(ps.bobCycle);
        const BobAmplitudes amp = bob_amplitudes(ps);
        const float p = amp.p * v > 45.0f ? 45.0f : amp.p * v;
        const float q = amp.q * v > 45.0f ? 45.0f : amp.q * v;
        pitch1 = f32(f64(pitch1) + f64(f) * m * sines.aim_pitch_wave * p * -0.75);
        yaw1 = f32(f64(yaw1) - f64(m) * f * sines.aim_yaw * q);
    }

    // 5. View-turn sway.
    if (msec != 0 && !(ads && f > 0.0f && overlay)) sway_view_turn(s, ps, a_w, f, ft);

    // 6. Lean.
    const float lean = ps.leanf;
    // Tilts against the lean, less steeply as it grows: 0.5 gives -1.5 and 1 gives -2.
    const float roll2 = lean != 0.0f ? -2.0f * (2.0f - std::fabs(lean)) * lean : 0.0f;

    // 7. Move rotation.
    sway_move_rotation(s, ps, a_w, f, v, ft, stance);

    // 8. Base angles.
    const float a0 = ads ? a_w.adsAimPitch * f : 0.0f;
    std::array<float, 3> base{};
    const std::array<float, 3>& rot = s.move_rotation;
    if (f == 0.0f) {
        base = {rot[0] + a0, rot[1], roll2 + rot[2]};
    } else if (f < 0.5f) {
        // Movement rotation fades out over the first half of the raise: f = 0.25 keeps half, and
        // at 0.5 the weight is 0, which meets the last branch without a jump. Lean and aim pitch
        // are not faded.
        const float w = 1.0f - 2.0f * f;
        base = {a0 + rot[0] * w, rot[1] * w, roll2 + w * rot[2]};
    } else {
        base = {a0, 0.0f, roll2};
    }

    // 9. Second idle.
    if (!(f != 0.0f && overlay)) approach_by_step(s.idle_factor, idle_target, ft * 0.5f);
    float a2 = idle.amount * s.idle_factor;
    s.idle_phase = add_bob_phase(s.idle_phase, trunc_to_i32_saturated(ft * 1000.0f * idle.speed));
    std::array<double, 3> bob2 = view_bob_cod4(ps, a_w.adsBobFactor, v);
    if (overlay) {
        // The complement of step 3's weight: at f = 0.25 the view gets a quarter of the bob there
        // and the gun three quarters here.
        a2 = a2 * (1.0f - f);
        for (double& b : bob2) b *= f64(1.0f - f);
    }
    const float phase = static_cast<float>(s.idle_phase);
    const IdleSines idle_wave = idle_sines(phase);
    float pitch_b = f32(f64(f32(f64(a2) * idle_wave.pitch * 0.01 + base[0])) + bob2[0]);
    float yaw_b = f32(f64(f32(f64(a2) * idle_wave.yaw * 0.01 + base[1])) + bob2[1]);
    float roll_b = f32(f64(f32(base[2] + idle_wave.roll * a2 * 0.01)) + bob2[2]);

    // 10. Kick, second part.
    if (s.kick_time != 0) {
        // g2 scales both size and duration. At f = 0 it is 0.5, so the kick peaks at 50 ms and
        // ends at 250; at f = 1 it is 1, or 0.25 with an overlay.
        float g2 = 0.5f * f + 0.5f;
        if (f != 0.0f && overlay) g2 = g2 * (1.0f - 0.75f * f);
        const std::int32_t e = static_cast<std::int32_t>(static_cast<std::int64_t>(level_time) - s.kick_time);
        const double r = kick_ramp(e, 100.0f * g2, -400.0f * g2);
        pitch_b = f32(f64(pitch_b) + f64(s.kick_pitch) * g2 * r * 0.5);
        const double roll_kick = f64(s.kick_roll) * g2 * r;
        // The roll kick also pushes yaw, at full strength, while roll itself gets half.
        yaw_b = f32(f64(yaw_b) - roll_kick);
        roll_b = f32(f64(roll_b) + roll_kick * 0.5);
    }

    // 11. Gun-kick spring.
    if (ads) {
        step_gun_spring(s, a_w, f, ft);
        pitch_b = pitch_b + s.gun_angles[0];
        yaw_b = yaw_b + s.gun_angles[1];
        roll_b = roll_b + s.gun_roll_add;
    }

    // 12, 13. The view part and the aim.
    const float vp = ps.viewangles[0] + pitch1;
    const float vy = ps.viewangles[1] + yaw1;
    // At the hip, with an overlay or without aimDownSight, the aim is just the swayed view. This
    // return comes after the state has been advanced, so moving it up would freeze the sway.
    if (!(b_w.aimDownSight && f != 0.0f && !b_w.adsOverlayReticle)) return {vp, vy};
    const math::Axis r1 =
        math::angles_to_entity_axis(wrap_to_half_turn(pitch_b - s.sway_angles[0]), wrap_to_half_turn(yaw_b - s.sway_angles[1]), roll_b);
    const math::Axis r2 = math::angles_to_entity_axis(vp, vy, ps.viewangles[2] + roll1);
    math::Vec3 forward{};
    for (std::size_t j = 0; j < 3; ++j) {
        // The gun's forward row carried through the view's axes, giving its direction in the
        // world. Only this row is needed, as the result holds just pitch and yaw.
        forward[j] = (r1[0][0] * r2[0][j] + r1[0][1] * r2[1][j]) + r1[0][2] * r2[2][j];
    }
    return {pitch_of_vector(forward[0], forward[1], forward[2]), math::vector_to_yaw_cod4(forward[0], forward[1])};
}

}  // namespace brov::game::cod4

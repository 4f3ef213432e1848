/*
 * Works out where a client's gun points and what its weapon events do. The aim functions combine
 * view, stance, speed, sway, recoil and gun kick into angles kept in `player.think.aim`, a state
 * that carries over from one think to the next. `build_weapon_actions` turns movement events into
 * actions that hold copies of the aim and the stance blend, and `run_weapon_actions` later carries
 * them out in order. Shots draw from the level's one game random generator, so the number and
 * order of draws are part of the result. The turret functions replace the player's view with one
 * held to the turret's arc.
 */
#include "game/cod1/think_weapons.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "game/builtins/client.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/combat.h"
#include "game/cod1/frame.h"
#include "game/cod1/hit_pose.h"
#include "game/cod1/hit_pose_states.h"
#include "game/cod1/missile_records.h"
#include "game/cod1/sim_ops.h"
#include "game/combat/lochit_table.h"
#include "game/combat/missile.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/movement/lean.h"
#include "game/script/damage.h"
#include "game/script/damage_triggers.h"
#include "game/script/explosion_kinds.h"
#include "game/script/grenades.h"
#include "game/temp_entity/temp_entity.h"
#include "game/turret_ops.h"
#include "game/vehicle/die.h"
#include "game/vehicle/fire.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "math/x87.h"
#include "world/collision/trace.h"

namespace brov::game::cod1 {
namespace {

namespace wp = game::weapon;

constexpr double PI = 3.14159265358979323846;
constexpr float DEG_TO_RAD_F = 0.017453292f;
// Bounds the ammunition and clip indexes before they are used on the player's arrays, and the
// weapon number before it becomes a shift of a 64-bit mask, where a shift of 64 or more would be
// undefined.
constexpr std::uint32_t HELD_LIMIT = 64;

float f32(double v) { return static_cast<float>(v); }
double f64(float v) { return static_cast<double>(v); }
// The angle stays in double and the sine alone is rounded to float. A caller that wants a float
// angle rounds it before the call, so moving a cast can change the last bits of an aim.
float sin32(double x) { return f32(math::sin(x)); }
float cos32(double x) { return f32(math::cos(x)); }

// Truncated toward zero into the i32 range; NaN gives 0.
std::int32_t trunc_i32(double v) {
    // NaN and the range ends are handled before the cast, because converting such a double to an
    // integer is undefined in C++.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// An angle difference brought into [-180, 180], as the aim and the turrets
// take it.
float wrap_180(float a) { return math::angle_diff_f32(a, 0.0f); }

// Into [-180, 180) by fmod, as the aim offset is stored.
float offset_180(float a, float v) {
    // The half turn is added before the remainder and taken off afterwards: 350 against 10 gives
    // 520, then 160, then -20. `fmod` keeps the sign of its dividend, so 0 against 270 gives -90,
    // which the next line lifts to 270 and the last one turns into 90.
    float d = std::fmod(a - v + 180.0f, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d - 180.0f;
}

// `b` is not clamped here; 0 gives `from`, 1 gives `to`, and a value outside that range
// extrapolates.
float lerp(float from, float to, float b) { return from + (to - from) * b; }
// A weapon that cannot aim down its sight stays on the hip value, whatever the blend `b` says.
float hip_ads(const wp::HipAdsPair& p, const wp::WeaponDef& def, float b) {
    return def.aimDownSight ? lerp(p.hip, p.ads, b) : p.hip;
}

bool scoped(const wp::WeaponDef& def) { return def.view.has_ads_reticle; }

// The speed the bob and the movement sway read: horizontal, or the climb
// value while the ladder flag is set once the move timer passed 499 ms.
float motion_speed(const PlayerCod1& player) {
    const auto& ps = player.move.ps;
    if ((player.movement_flag_bits & 0x10u) == 0) {
        return std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
    }
    // The climb value keeps its sign, so going down a ladder gives a negative speed. The
    // `std::min` caps that callers put on the speed or amplitude then do not limit it.
    return player.think.aim.move_timer > 499.0f ? ps.velocity[2] : 0.0f;
}

// The bob amplitude of the stance: protocol 1 by the stance byte, the
// others by the fixed view height.
float bob_scale(const PlayerCod1& player) {
    const auto& ps = player.move.ps;
    const auto& amp = player.think.aim.bob_amplitudes;
    std::uint8_t stance = world::stance_code(ps.stance);
    // The heights are compared exactly and are the target of a stance change, not the current
    // height, so the amplitude switches as soon as the change begins. A target other than 40 or 11
    // counts as standing.
    if (ps.variant != 0) stance = ps.view_height_target == 40.0f ? 1 : ps.view_height_target == 11.0f ? 2 : 0;
    return amp[std::min<std::size_t>(stance, 2)];
}

// A value moved toward its target by `step` at most, never past it.
float approach(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

// The sway pairs' follow: the target once the distance is at most 0.001 or
// the step would pass it.
float follow(float value, float difference, float j) {
    const float step = difference * j;
    // With a difference of 10, a `j` of 0.5 moves the value by 5, while a `j` of 1.5 would move it
    // by 15 and so lands on the target. Without this test a long frame would swing past the target
    // and back.
    if (std::fabs(difference) <= 0.001f || std::fabs(step) > std::fabs(difference)) return value + difference;
    return value + step;
}

// On the 16-bit angle grid, in (-180, 180].
float grid_angle(float a) {
    // The factor is 65536 / 360 and the one below its inverse. The mask wraps negative angles: -90
    // becomes -16384 units, then 49152, which reads back as 270 and is brought to -90. Truncation
    // drops any part of a unit.
    const std::int32_t units = trunc_i32(f64(a * 182.04445f)) & 0xffff;
    float g = static_cast<float>(units) * 0.0054931640625f;
    if (g > 180.0f) g -= 360.0f;
    return g;
}

// The gun kick of one axis over one sub-step.
void kick_axis(float& offset, float& velocity, float limit, float step, float accel, float static_decay,
               float decay, float max_speed) {
    // The offset moves by the velocity left from the sub-step before; the pull and the decay below
    // change the velocity for the next one. `accel` and `static_decay` arrive already multiplied
    // by `step`, `decay` does not.
    offset += step * velocity;
    if (offset > limit) {
        offset = limit;
        // At the limit just the outward speed is removed. An inward speed is kept, so the gun can
        // leave the limit at once.
        if (velocity > 0.0f) velocity = 0.0f;
    } else if (offset < -limit) {
        offset = -limit;
        if (velocity < 0.0f) velocity = 0.0f;
    }
    // The pull toward the centre has the same size at any distance from it, and none at exactly
    // zero.
    if (offset > 0.0f) {
        velocity -= accel;
    } else if (offset < 0.0f) {
        velocity += accel;
    }
    velocity -= step * velocity * decay;
    // The static decay works like friction: `approach` stops at zero, so it can halt the gun but
    // not reverse it.
    velocity = approach(velocity, 0.0f, static_decay);
    velocity = std::clamp(velocity, -max_speed, max_speed);
}

// Both values must be small. A gun that swings through the centre has a small offset but still too
// much speed to be stopped.
bool at_rest(float offset, float velocity) { return std::fabs(velocity) < 1.0f && std::fabs(offset) < 0.25f; }

}  // namespace

// ---------------------------------------------------------------------------
// Eye point, stance blend and spread.

math::Vec3 eye_bob_offset(const PlayerCod1& player, const math::Vec3& eye) {
    const float speed = motion_speed(player);
    float e = speed * bob_scale(player);
    const float cap = player.think.aim.bob_cap;
    // A NaN cap means that the amplitude is not capped.
    if (!std::isnan(cap)) e = std::min(e, cap);
    // A full cycle of 255 becomes pi here and a whole turn in `phase` below. The side shift
    // therefore swings once per cycle and the vertical one twice, with a smaller ripple at four
    // times the rate. At cycle 0 the side shift is 0 and the vertical shift is 0.75 * 0.2 = 0.15
    // of the amplitude.
    const float cycle = static_cast<float>(player.move.ps.bob_cycle) / 255.0f * static_cast<float>(PI);
    const double phase = f64(f32(2.0 * PI + 2.0 * f64(cycle)));
    const float h = e * sin32(phase);
    const float v = 0.75f * e * (sin32(2.0 * phase) + 0.2f * sin32(4.0 * phase + PI / 2.0));
    // Pitch and roll are zero here, so looking up or down does not tilt the direction of the side
    // bob.
    const math::Vec3 right = math::radians_to_axis(0.0f, player.move.ps.yaw_radians, 0.0f)[1];
    return {eye[0] + h * right[0], eye[1] + h * right[1], eye[2] + h * right[2] + v};
}

math::Vec3 eye_position_cod1(const PlayerCod1& player, const EyeTrace* trace) {
    const auto& ps = player.move.ps;
    const math::Vec3& o = ps.origin;
    if (ps.variant == 0) {
        // Variant 0 works on whole units: the origin is truncated before the height is added, and
        // the point again after the lean, so 10.7 becomes 10 and -10.7 becomes -10. Adding 0.0f
        // turns a negative zero from `trunc` into a positive one. This variant has no bob.
        math::Vec3 p{std::trunc(o[0]) + 0.0f, std::trunc(o[1]) + 0.0f, std::trunc(o[2]) + ps.view_height_current};
        p = game::movement::apply_lean_offset(p, ps.yaw_radians, ps.leanf, 0);
        return {std::trunc(p[0]), std::trunc(p[1]), std::trunc(p[2])};
    }
    const float h = ps.variant == 2 && player.vehicle_link.has_value() ? 28.0f : ps.view_height_current;
    math::Vec3 p{o[0], o[1], o[2] + h};
    // A player on a turret gets neither bob nor lean nor the height floor below.
    if (player.turret_index != NO_TURRET_INDEX) return p;
    // The push needs a trace to find how far the eye can go. Without one, or when the trace
    // answers nothing, the eye stays above the origin.
    if (ps.variant == 2 && player.think.aim.prone_view && player.sight_aiming && trace != nullptr && *trace) {
        const float a = ps.prone_direction * DEG_TO_RAD_F;
        const math::Vec3 end{p[0] + 19.0f * cos32(f64(a)), p[1] + 19.0f * sin32(f64(a)), p[2]};
        if (const std::optional<math::Vec3> reached = (*trace)(p, end)) p = *reached;
    }
    p = eye_bob_offset(player, p);
    p = game::movement::apply_lean_offset(p, ps.yaw_radians, ps.leanf, 1);
    // Applied after the bob and the lean, so neither can bring the eye closer than 8 units above
    // the origin.
    const float floor = o[2] + 8.0f;
    if (!std::isnan(floor) && p[2] < floor) p[2] = floor;
    return p;
}

ViewHeightBlend view_height_blend_record(const PlayerCod1& player, std::int32_t game_time,
                                         std::int32_t command_time) {
    const auto& ps = player.move.ps;
    ViewHeightBlend b;
    b.active = ps.view_height_lerp ? 1 : 0;
    // Adds the time by which the frame is ahead of the command: at game time 1000, with 120 ms of
    // the blend recorded and a command time of 980, the blend counts as 140 ms old.
    b.elapsed_ms = game_time + ps.view_height_lerp_ms - command_time;
    b.current = ps.view_height_current;
    b.target = ps.view_height_lerp_target;
    b.prone = ps.stance == Stance::Prone;
    b.ducked = ps.ducked;
    b.down = ps.view_height_lerp_down;
    b.fast = ps.fast_stance_change;
    return b;
}

// Answers the hip spread minimum for the stance and, second, the value the blend started from.
// Outside a blend the second value is the ducked minimum for a prone or ducked player and the
// standing one otherwise.
std::pair<float, float> stance_lerp_value(const wp::WeaponDef& def, const ViewHeightBlend& blend) {
    const float a = def.hipSpreadStandMin;
    const float b = def.hipSpreadDuckedMin;
    const float c = def.hipSpreadProneMin;
    if (blend.active != 0 && !(blend.current == blend.target)) {
        const double t = static_cast<double>(blend.elapsed_ms);
        const auto blend_over = [&](double ms, float from, float to) {
            // Clamped at both ends, so an elapsed time below zero or past the duration stays
            // within the two stances. Rising from a ducked minimum of 2 to a standing one of 1
            // over 200 ms gives 1.75 after 50 ms.
            const double f = std::clamp(t / ms, 0.0, 1.0);
            return std::pair<float, float>{f32(f64(from) + (f64(to) - f64(from)) * f), from};
        };
        if (blend.target == 11.0f) return blend_over(blend.fast != 0 ? 200.0 : 400.0, b, c);
        // Height 40 can be reached from above or from below, so the direction flag picks the
        // starting minimum: standing when going down, prone when rising.
        if (blend.target == 40.0f) {
            if (blend.down != 0) return blend_over(blend.fast != 0 ? 100.0 : 150.0, a, b);
            return blend_over(400.0, c, b);
        }
        if (blend.target == 60.0f) return blend_over(200.0, b, a);
        // A target that is none of the three heights still ends at the ducked minimum, over 200
        // ms.
        return blend.down != 0 ? blend_over(200.0, a, b) : blend_over(200.0, c, b);
    }
    // Prone is tested first, so a record with both flags set gets the prone minimum.
    if (blend.prone != 0) return {c, b};
    if (blend.ducked != 0) return {b, b};
    return {a, a};
}

// `x` and `y` are the shot's place on the spread disc. The direction goes to a point 16 units
// ahead, moved sideways by 16 * tan(spread) * `x` and up by the same with `y`, and is then
// normalized. An offset of length 1 thus lies `spread` degrees off the aim, and the 16 cancels
// out.
SpreadShot spread_direction_cod1(const PlayerCod1& player, const wp::WeaponDef& def, bool ads_full,
                                 const ViewHeightBlend& blend, std::array<float, 2> aim, float x, float y) {
    SpreadShot shot;
    shot.eye = eye_position_cod1(player);
    const float p = f32(f64(aim[0]) * PI / 180.0);
    const float q = f32(f64(aim[1]) * PI / 180.0);
    const float sp = sin32(p), cp = cos32(p), sy = sin32(q), cy = cos32(q);
    // Positive pitch looks down, hence the minus sign: a pitch of 90 gives a forward vector of (0,
    // 0, -1).
    shot.forward = {cp * cy, cp * sy, -sp};
    const math::Vec3 right{sy, -cy, 0.0f};
    const math::Vec3 up{sp * cy, sp * sy, cp};
    const float min = ads_full ? def.adsSpread : stance_lerp_value(def, blend).first;
    const float fraction = player.move.ps.aim_spread_scale / 255.0f;
    // Full aim replaces just the lower end of the range; the upper end stays the hip maximum. With
    // a minimum of 1, a maximum of 5 and a scale of 127.5, the spread is 3 degrees.
    const float spread = fraction * (def.hipSpreadMax - min) + min;
    const double tangent = math::tan(f64(spread) * PI / 180.0);
    math::Vec3& d = shot.direction;
    // Variants other than 0 round to float at each step, while variant 0 below stays in double
    // until the end. Merging the two paths, or folding `partial` into the next line, could change
    // the last bits of the direction.
    if (player.move.ps.variant != 0) {
        const float s = f32(tangent) * 16.0f;
        const float xs = x * s, ys = y * s;
        for (std::size_t c = 0; c < 3; ++c) {
            const float partial = 16.0f * shot.forward[c] + xs * right[c];
            d[c] = partial + ys * up[c];
        }
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length != 0.0f) {
            const float inv = 1.0f / length;
            for (float& c : d) c *= inv;
        }
        return shot;
    }
    const double s = 16.0 * tangent;
    std::array<double, 3> w{};
    for (std::size_t c = 0; c < 3; ++c) {
        w[c] = 16.0 * f64(shot.forward[c]) + f64(x) * s * f64(right[c]) + f64(y) * s * f64(up[c]);
    }
    const float length = f32(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
    for (std::size_t c = 0; c < 3; ++c) d[c] = length != 0.0f ? f32(w[c] * (1.0 / f64(length))) : f32(w[c]);
    return shot;
}

math::Vec3 prone_view_angles(const PlayerCod1& player, const math::Vec3& angles) {
    const auto& ps = player.move.ps;
    // Just a prone player on foot is held around its prone direction. On a turret or linked to a
    // vehicle the angles come back as given.
    if (ps.stance != Stance::Prone || player.turret_index != NO_TURRET_INDEX ||
        player.vehicle_link.has_value())
        return angles;
    const game::host::ViewClamp clamp{ps.prone_direction, ps.prone_torso_pitch, ps.variant};
    return game::builtins::clamp_view_angles(clamp, angles);
}

// ---------------------------------------------------------------------------
// Aim angles and sway.

void update_gun_kick(WeaponAimStateCod1& aim, const wp::WeaponDef& def, float b, float seconds) {
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!def.aimDownSight || !(seconds > 0.0f)) return;
    const wp::WeaponView& v = def.view;
    // The pitch velocity is held in a local and written back after the loop. The loop must
    // therefore be left by `break`; a `return` inside it would lose the change.
    float pitch_velocity = aim.kick_pitch_velocity;
    float remaining = seconds;
    while (remaining > 0.0f) {
        // The time is cut into steps of at most 5 ms, so 12 ms run as 5, 5 and 2. This keeps the
        // spring from depending much on the length of a command.
        const float step = std::min(0.005f, remaining);
        remaining -= step;
        const float accel = lerp(v.hipGunKickAccel, v.adsGunKickAccel, b) * step;
        const float static_decay = lerp(v.hipGunKickStaticDecay, v.adsGunKickStaticDecay, b) * step;
        // Not multiplied by `step`, unlike the two values above, because `kick_axis` does that
        // itself.
        const float decay = lerp(v.hipGunKickSpeedDecay, v.adsGunKickSpeedDecay, b);
        const float max_speed = lerp(v.hipGunKickSpeedMax, v.adsGunKickSpeedMax, b);
        const bool pitch_active = !at_rest(aim.kick_pitch, pitch_velocity);
        if (pitch_active) {
            kick_axis(aim.kick_pitch, pitch_velocity, v.gunMaxPitch, step, accel, static_decay, decay, max_speed);
        } else {
            aim.kick_pitch = 0.0f;
            pitch_velocity = 0.0f;
        }
        if (at_rest(aim.kick_yaw, aim.kick_yaw_velocity)) {
            aim.kick_yaw = 0.0f;
            aim.kick_yaw_velocity = 0.0f;
            // Once yaw is at rest the loop can end early, provided pitch is at rest too or no time
            // is left. While pitch still moves, the next sub-step goes on with yaw held at zero.
            if (!(pitch_active && remaining > 0.0f)) break;
            continue;
        }
        kick_axis(aim.kick_yaw, aim.kick_yaw_velocity, v.gunMaxYaw, step, accel, static_decay, decay, max_speed);
    }
    aim.kick_pitch_velocity = pitch_velocity;
}

void update_turn_sway(WeaponAimStateCod1& aim, float b, const wp::WeaponDef& def, const math::Vec3& view,
                      std::int32_t elapsed_ms, float scale) {
    // Returns before `previous_view` is stored. After a scoped aim the next turn is measured from
    // the view before it, and `held` then limits that turn to `max_angle`.
    if (def.aimDownSight && b > 0.0f && scoped(def)) return;
    const wp::WeaponView& v = def.view;
    const float max_angle = hip_ads(v.swayMaxAngle, def, b);
    const float speed = hip_ads(v.swayLerpSpeed, def, b);
    const float pitch_scale = hip_ads(v.swayPitchScale, def, b);
    const float yaw_scale = hip_ads(v.swayYawScale, def, b);
    const float horiz_scale = hip_ads(v.swayHorizScale, def, b);
    const float vert_scale = hip_ads(v.swayVertScale, def, b);
    const auto held = [&](float t) { return t < -max_angle ? -max_angle : t > max_angle ? max_angle : t; };
    const float tp = held(math::angle_diff_f32(view[0], aim.previous_view[0]));
    const float ty = held(math::angle_diff_f32(view[1], aim.previous_view[1]));
    // The share of the remaining distance covered in this call: a speed of 10 over 50 ms gives
    // 0.5. `follow` handles a share above 1.
    const float j = speed * static_cast<float>(elapsed_ms) * 0.001f;

    // The first entry is the horizontal shift and follows the yaw turn, the second is vertical and
    // follows pitch. The angle pair below has the opposite order, pitch first.
    const std::array<float, 2> position_target{horiz_scale * ty * scale, vert_scale * tp * scale};
    for (std::size_t i = 0; i < 2; ++i) {
        aim.sway_position[i] = follow(aim.sway_position[i], position_target[i] - aim.sway_position[i], j);
    }
    const std::array<float, 2> angle_target{pitch_scale * tp * scale, yaw_scale * ty * scale};
    for (std::size_t i = 0; i < 2; ++i) {
        float difference = angle_target[i] - aim.sway_angles[i];
        // Huge values are reduced by `fmod` before the loop. On a large enough float, subtracting
        // 360 changes nothing, and the loop would not end.
        if (std::fabs(difference) > 131072.0f) difference = std::fmod(difference, 360.0f);
        while (difference > 180.0f) difference -= 360.0f;
        aim.sway_angles[i] = grid_angle(follow(aim.sway_angles[i], difference, j));
    }
    aim.previous_view = view;
}

math::Vec3 weapon_fire_offsets(const PlayerCod1& player, const wp::WeaponDef& def, bool real_def,
                               std::int32_t time) {
    const WeaponAimStateCod1& aim = player.think.aim;
    const float b = player.move.ps.weapon_pos_frac;
    math::Vec3 out{};
    // A last fire time of 0 means that no shot has been recorded, so there is no recoil to ease.
    if (aim.last_fire_time != 0) {
        // The recoil weight falls from 1 at the hip to 0.5 at full aim. A scoped weapon gets part
        // of it back: 0.5 * 1.5 = 0.75 at full aim.
        float e = 1.0f - 0.5f * b;
        if (scoped(def) && b > 0.0f) e *= 0.5f * b + 1.0f;
        const float t = static_cast<float>(time - aim.last_fire_time);
        float g = 0.0f;
        bool eased = true;
        if (t > 99.0f) {
            // The recoil rises for 100 ms and then fades over 400 ms. At 50 ms `g` is 1.5 * 0.5 =
            // 0.75, at 100 ms it is 1, at 300 ms `u` is 0.5 and `g` 0.25. From 500 ms on `u` is no
            // longer positive and the recoil adds nothing.
            const float u = (t - 100.0f) / -400.0f + 1.0f;
            eased = u > 0.0f;
            if (eased) g = 1.0f - (2.0f - std::fabs(1.0f - u)) * (1.0f - u);
        } else {
            g = (2.0f - std::fabs(t / 100.0f)) * (t / 100.0f);
        }
        if (eased) {
            out[0] = aim.recoil_a * (e * g);
            out[2] = e * g * aim.recoil_b;
        }
    }
    // `real_def` is false when the caller had no weapon and passed the default definition; the
    // aimed bob is left out then.
    if (real_def && b != 0.0f && def.adsViewBobMult != 0.0f) {
        const float speed = motion_speed(player);
        const float k = bob_scale(player);
        // The same phase as in `eye_bob_offset`. The pitch term below repeats its vertical formula
        // with a minus sign, because a negative pitch points up.
        const double a = f64(static_cast<float>(player.move.ps.bob_cycle) / 255.0f) * 2.0 * PI + 2.0 * PI;
        const float l = std::min(speed * k, 45.0f);
        out[0] += (sin32(2.0 * a) + 0.2f * sin32(4.0 * a + PI / 2.0)) * -0.75f * l * b * def.adsViewBobMult;
        out[1] = -(b * def.adsViewBobMult) * sin32(a) * l;
    }
    return out;
}

IdleSwaySines idle_sway_sines_fresh_cod1(std::int32_t time) {
    const double t = static_cast<double>(time);
    // The three sines repeat after about 12.6, 9.0 and 6.3 seconds, so the idle drift takes long
    // to show the same path again.
    return {true, time, {f32(math::sin(0.0005 * t)), f32(math::sin(0.0007 * t)), f32(math::sin(0.001 * t))}};
}

const IdleSwaySines& idle_sway_sines_cod1(std::int32_t time) {
    // Every think of one frame shares the frame's time, so the last answer
    // is the one asked for again.
    thread_local IdleSwaySines kept;
    // The returned reference points at the one kept answer of this thread, and a call with another
    // time overwrites it. Copy the value if it has to outlive such a call.
    if (!kept.known || kept.time != time) kept = idle_sway_sines_fresh_cod1(time);
    return kept;
}

BobSwaySines bob_sway_sines_fresh_cod1(std::uint8_t bob_cycle) {
    // The added pi / 4 runs the gun ahead of the eye's bob by an eighth of a turn. The 4 * pi are
    // whole turns and matter just for rounding.
    const double a = f64(static_cast<float>(bob_cycle) / 255.0f) * 2.0 * PI + PI / 4.0 + 4.0 * PI;
    return {true, sin32(a), sin32(2.0 * a), sin32(4.0 * a + PI / 2.0), sin32(a - 0.15 * PI)};
}

const BobSwaySines& bob_sway_sines_cod1(std::uint8_t bob_cycle) {
    // The cycle is one byte, so its 256 answers are kept as they are first
    // asked for.
    thread_local std::array<BobSwaySines, 256> kept{};
    BobSwaySines& entry = kept[bob_cycle];
    // An entry is not changed after it has been filled, so a reference to it stays good for the
    // life of the thread.
    if (!entry.known) entry = bob_sway_sines_fresh_cod1(bob_cycle);
    return entry;
}

namespace {

// The sway's state of one aim: the turn sway, the rotation offsets and the
// idle factor, which the aim keeps whether or not it reads the offsets.
// Answers the motion speed it read, which the offsets read too.
float step_weapon_sway_state(PlayerCod1& player, const wp::WeaponDef& def, const WeaponAimInputs& inputs) {
    auto& ps = player.move.ps;
    WeaponAimStateCod1& aim = player.think.aim;
    const float b = ps.weapon_pos_frac;
    update_turn_sway(aim, b, def, inputs.view, inputs.elapsed_ms, inputs.scale);
    const wp::WeaponView& v = def.view;
    const float speed = motion_speed(player);

    // Movement rotation.
    const std::uint8_t stance = std::min<std::uint8_t>(world::stance_code(ps.stance), 2);
    // Sprinting is tested before the stance and so overrides it, here and for the minimum speed
    // below.
    const wp::ViewTriple& rotation = ps.sprinting    ? v.sprintRot
                                     : stance == 0 ? v.standRot
                                     : stance == 1 ? v.duckedRot
                                                   : v.proneRot;
    const float min_speed = ps.sprinting    ? 0.0f
                            : stance == 0 ? v.standRotMinSpeed
                            : stance == 1 ? v.duckedRotMinSpeed
                                          : v.proneRotMinSpeed;
    math::Vec3 target{};
    if (speed > min_speed && ps.weaponstate != 5) {
        // The rotation grows with the speed above the minimum: with a minimum of 50 and a player
        // speed of 150, moving at 100 gives half of it.
        const float r = std::clamp((speed - min_speed) / (ps.speed - min_speed), 0.0f, 1.0f);
        for (std::size_t i = 0; i < 3; ++i) target[i] = rotation[i] * r;
    }
    if (b != 0.0f) {
        for (float& t : target) t *= 1.0f - b;
    }
    const float w = static_cast<float>(inputs.elapsed_ms) * 0.001f;
    // The prone rate applies when the current view height is exactly 11, so a player still going
    // down uses the normal rate.
    const float rate = ps.view_height_current == 11.0f ? v.posProneRotRate : v.posRotRate;
    for (std::size_t i = 0; i < 3; ++i) {
        float& value = aim.rotation_offsets[i];
        const float difference = target[i] - value;
        // The step is proportional to the distance but at least 0.1 per second, and it does not
        // pass the target. Over 50 ms at rate 5, a distance of 1 moves by 0.25. A distance of
        // 0.002 would move by 0.0005, is raised to 0.005 and then cut to 0.002, which ends the
        // approach.
        float step = difference * w * rate;
        if (difference > 0.0f) {
            step = std::min(std::max(step, 0.1f * w), difference);
        } else if (difference < 0.0f) {
            step = std::max(std::min(step, -0.1f * w), difference);
        }
        value += step;
    }
    const float stance_factor = stance == 0 ? 1.0f : stance == 1 ? v.idleCrouchFactor : v.idleProneFactor;
    // Changes by at most 0.5 per second, so going from a factor of 1 to 0.5 takes one second.
    aim.idle_factor = approach(aim.idle_factor, stance_factor, w * 0.5f);
    return speed;
}

}  // namespace

math::Vec3 weapon_sway_offsets(PlayerCod1& player, const wp::WeaponDef& def, const WeaponAimInputs& inputs) {
    // Has to come first: the rotation offsets, the idle factor and the sway angles read below are
    // the ones this call has just stepped.
    const float speed = step_weapon_sway_state(player, def, inputs);
    const auto& ps = player.move.ps;
    const WeaponAimStateCod1& aim = player.think.aim;
    const float b = ps.weapon_pos_frac;
    const wp::WeaponView& v = def.view;
    // An eased roll against the lean: a lean of 0.5 gives -1.5 degrees and a full lean of 1 gives
    // -2.
    const float lean = ps.leanf != 0.0f ? -(2.0f - std::fabs(ps.leanf)) * ps.leanf * 2.0f : 0.0f;
    const float aim_pitch = def.aimDownSight ? v.adsAimPitch * b : 0.0f;
    // Fades the movement rotation out over the first half of the aim: 1 at the hip, 0.5 at a blend
    // of 0.25, nothing from 0.5 on.
    const float weight = b == 0.0f ? 1.0f : b < 0.5f ? 1.0f - 2.0f * b : 0.0f;
    const float pitch_part = aim_pitch + aim.rotation_offsets[0] * weight;
    const float yaw_part = aim.rotation_offsets[1] * weight;
    const float roll_part = lean + aim.rotation_offsets[2] * weight;

    // Idle.
    float idle = v.hipIdleAmount;
    if (def.aimDownSight) {
        idle = lerp(v.hipIdleAmount, v.adsIdleAmount, b);
    } else if (idle == 0.0f) {
        // A weapon without sight aim and with no idle amount of its own gets 80. One that can aim
        // keeps its zero.
        idle = 80.0f;
    }
    idle *= aim.idle_factor;
    const IdleSwaySines& q = idle_sway_sines_cod1(inputs.time);

    // Bob.
    const float k = bob_scale(player);
    const BobSwaySines& bob = bob_sway_sines_cod1(ps.bob_cycle);
    // Goes from 1 at the hip to `adsBobFactor` at full aim.
    const float bob_weight = b == 0.0f ? 1.0f : 1.0f - (1.0f - def.adsBobFactor) * b;
    // Both amplitudes stop at 10. The roll amplitude below is 1.5 times as steep and gets there
    // first, at a speed times scale of about 42 instead of 62.5.
    const float s1 = std::min(speed * 0.16f * k, 10.0f);
    const float s2 = std::min(speed * 0.16f * 1.5f * k, 10.0f);

    // An idle amount of 80 moves yaw and pitch by at most 0.8 degrees and roll by at most 3.2.
    float yaw = yaw_part + idle * q.slow[1] * 0.01f - bob.once * s1 * bob_weight;
    float pitch = q.slow[2] * 0.01f * idle + pitch_part +
                  (bob.twice + 0.2f * bob.four_times) * -0.75f * s1 * bob_weight;
    // `std::min` keeps just the negative half of the roll swing, so for a positive speed the gun
    // tips to one side and returns.
    float roll = roll_part + idle * q.slow[0] * 0.04f + std::min(bob.behind * s2, 0.0f) * bob_weight;

    // Recoil of the last shot.
    if (aim.last_fire_time != 0) {
        // Aiming stretches the recoil as well as strengthening it. At the hip `x` is 0.5, with a
        // rise of 50 ms and a fade of 200 ms; at full aim it is 1, with 100 and 400 ms. A hip shot
        // 150 ms old has `z` at 0.5 and an ease of 0.25.
        const float x = 0.5f * b + 0.5f;
        const float t = static_cast<float>(inputs.time - aim.last_fire_time);
        const float y = 100.0f * x;
        std::optional<float> ease;
        if (y > t) {
            ease = t / y * (2.0f - std::fabs(t / y));
        } else {
            const float z = (t - y) / (-400.0f * x) + 1.0f;
            if (z > 0.0f) ease = 1.0f - (2.0f - std::fabs(1.0f - z)) * (1.0f - z);
        }
        if (ease) {
            float e = x * *ease;
            // With a scope this replaces the plain weight; at full aim a quarter of it is left.
            if (scoped(def) && b != 0.0f) e = (1.0f - 0.75f * b) * x * *ease;
            yaw -= e * aim.recoil_b;
            pitch += aim.recoil_a * e * 0.5f;
            roll += e * aim.recoil_b * 0.5f;
        }
    }
    // The same condition as in `update_gun_kick`, which does not step the kick of other weapons.
    if (def.aimDownSight) {
        pitch += aim.kick_pitch;
        yaw += aim.kick_yaw;
    }
    pitch = wrap_180(pitch - aim.sway_angles[0]);
    yaw = wrap_180(yaw - aim.sway_angles[1]);
    return {pitch, yaw, roll};
}

std::array<float, 2> weapon_aim_angles(PlayerCod1& player, const WeaponAimInputs& inputs) {
    const wp::WeaponDef& d = inputs.def != nullptr ? *inputs.def : wp::default_weapon_def();
    const math::Vec3 fire = weapon_fire_offsets(player, d, inputs.def != nullptr, inputs.time);
    const math::Vec3& view = inputs.view;
    const float b = player.move.ps.weapon_pos_frac;
    if (!(d.aimDownSight && b != 0.0f)) {
        // The sway turns only an aimed gun: its state steps on, its offsets
        // (the idle and bob sines, the recoil ease) would go unread.
        step_weapon_sway_state(player, d, inputs);
        // These sums are not wrapped: a view of 359 with a recoil of 3 gives 362. `store_aim`
        // wraps the offset it derives from them.
        return {view[0] + fire[0], view[1] + fire[1]};
    }
    const math::Vec3 sway = weapon_sway_offsets(player, d, inputs);
    const math::Axis s = math::radians_to_axis(math::deg_to_rad_x87(sway[0]), math::deg_to_rad_x87(sway[1]),
                                               math::deg_to_rad_x87(sway[2]));
    const math::Axis f = math::radians_to_axis(math::deg_to_rad_x87(view[0] + fire[0]),
                                               math::deg_to_rad_x87(view[1] + fire[1]),
                                               math::deg_to_rad_x87(view[2] + fire[2]));
    math::Vec3 dir{};
    // Takes the sway's forward direction, expressed in its own axes, and rebuilds it on the axes
    // of the view with its fire offsets. The sway thus turns with the gun, and a roll of the view
    // changes where it points.
    for (std::size_t c = 0; c < 3; ++c) dir[c] = s[0][0] * f[0][c] - s[0][1] * f[1][c] + s[0][2] * f[2][c];
    // Straight up or down has no heading, so yaw is set to 0 and pitch to 270 for up or 90 for
    // down.
    if (dir[0] == 0.0f && dir[1] == 0.0f) return {dir[2] > 0.0f ? 270.0f : 90.0f, 0.0f};
    const float horizontal = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    // The negative factor makes down positive: a direction 30 degrees above the horizon gives -30,
    // stored as 330.
    float pitch = f32(math::atan2(f64(dir[2]), f64(horizontal))) * -57.295776f;
    float yaw = f32(math::atan2(f64(dir[1]), f64(dir[0]))) * 57.29578f;
    if (pitch < 0.0f) pitch += 360.0f;
    if (yaw < 0.0f) yaw += 360.0f;
    return {pitch, yaw};
}

namespace {

void store_aim(WeaponAimStateCod1& aim, std::array<float, 2> angles, const math::Vec3& view) {
    aim.angles = angles;
    // The offset is taken against the same view the angles were computed from, so the two have to
    // be stored together.
    aim.offset = {offset_180(angles[0], view[0]), offset_180(angles[1], view[1])};
}

}  // namespace

void update_weapon_aim_cod1(PlayerCod1& player, const math::Vec3& view, std::int32_t msec, std::int32_t time,
                            const wp::WeaponTable& weapons) {
    // When the player is not playing or is held, the whole aim state stays as it was,
    // `previous_view` included.
    if (player.session() != LifeState::Playing || player.think.hold) return;
    // Limits a long command to 200 ms, for the kick as well as for the sway.
    const std::int32_t dt = std::min(msec, 200);
    const wp::WeaponDef* def = weapon_def_at(weapons, player.move.ps.weapon);
    if (def != nullptr) {
        // Runs before the aim is computed, because `weapon_sway_offsets` adds the kick offsets to
        // the sway.
        update_gun_kick(player.think.aim, *def, player.move.ps.weapon_pos_frac, static_cast<float>(dt) * 0.001f);
    }
    const WeaponAimInputs inputs{def, view, dt, time, 1.0f};
    store_aim(player.think.aim, weapon_aim_angles(player, inputs), view);
}

void refresh_weapon_aim_cod1(PlayerCod1& player, std::int32_t time) {
    if (player.session() != LifeState::Playing || player.think.hold) return;
    // Uses the view the last sway step stored, so the turn measured from it is zero and the sway
    // settles back. It is a copy, since the step writes to that field.
    const math::Vec3 view = player.think.aim.previous_view;
    // Without a weapon the default definition is used. The gun kick is not stepped here, and the
    // state moves on by a fixed 100 ms.
    const WeaponAimInputs inputs{nullptr, view, 100, time, 1.0f};
    store_aim(player.think.aim, weapon_aim_angles(player, inputs), view);
}

// ---------------------------------------------------------------------------
// Weapon actions.

WeaponActionsCod1 build_weapon_actions(const PlayerCod1& player, std::uint32_t client,
                                       std::span<const MoveEvent> events,
                                       const wp::WeaponTable& weapons, std::int32_t game_time,
                                       std::int32_t command_time) {
    const auto& ps = player.move.ps;
    WeaponActionsCod1 out;
    for (const MoveEvent& e : events) {
        const std::uint32_t w = ps.weapon;
        const wp::WeaponDef* def = weapon_def_at(weapons, w);
        const std::string_view type = def != nullptr ? std::string_view(def->weaponType) : std::string_view();
        const auto action = [&](WeaponActionKind kind) {
            WeaponAction a;
            a.kind = kind;
            a.client = client;
            a.weapon = w;
            a.parameter = e.parm;
            a.aim = player.think.aim.angles;
            // The aim and the blend are copied because the actions run later, when the player's
            // state may have moved on.
            a.blend = view_height_blend_record(player, game_time, command_time);
            // Full aim means exactly 1; a blend of 0.99 still fires with the hip spread.
            a.ads_full = ps.weapon_pos_frac == 1.0f;
            out.actions.push_back(a);
        };
        const auto radius = [&] {
            // The event is centred 40 units above the origin. Bullets and projectiles raise it;
            // grenades, spotters and gas do not.
            out.radius_events.push_back({client, {ps.origin[0], ps.origin[1], ps.origin[2] + 40.0f}, 2000.0f});
        };
        const bool fire = e.event == EVENT_FIRE_WEAPON || e.event == EVENT_FIRE_LAST_SHOT;
        if (fire) {
            if (type == "projectile") {
                // The type is compared by name. An event without a known weapon has an empty type
                // and ends in the last branch as a bullet, which `run_bullet_or_melee` drops for
                // lack of a definition.
                radius();
                action(WeaponActionKind::Projectile);
            } else if (type == "gas") {
            } else if (type == "spotter") {
                action(WeaponActionKind::Spot);
            } else if (type == "grenade") {
                action(WeaponActionKind::Grenade);
            } else {
                radius();
                action(WeaponActionKind::Bullet);
            }
        } else if (e.event == EVENT_MELEE) {
            action(WeaponActionKind::Melee);
        } else if (e.event >= EVENT_LANDING_PAIN_FIRST && e.event <= EVENT_LANDING_PAIN_LAST) {
            action(WeaponActionKind::FallingDamage);
        } else if (e.event == EVENT_GRENADE_IN_HAND) {
            action(WeaponActionKind::HeldGrenade);
        }
        if (e.event != EVENT_FIRE_LAST_SHOT || def == nullptr) continue;
        // Just a clip-only weapon can be dropped, and only on its last shot with no ammunition
        // left in reserve. The spotter class stays in hand because `run_spot` may give its shot
        // back.
        if (!def->clipOnly || def->weaponClass == "spotter") continue;
        if (def->ammo_index >= HELD_LIMIT) internal_error("an ammunition index past the held ammunition");
        if (ps.ammo[def->ammo_index] == 0) {
            out.drop = true;
            out.drop_weapon = w;
        }
    }
    return out;
}

void apply_fire_kicks_cod1(PlayerCod1& player, const wp::WeaponTable& weapons, const MoveEvent&,
                           math::GameRandom& random) {
    auto& ps = player.move.ps;
    // Returns before any random draw, so a variant 0 player leaves the generator untouched.
    if (ps.variant == 0) return;
    const wp::WeaponDef* def = weapon_def_at(weapons, ps.weapon);
    if (def == nullptr) return;
    // Two draws are thrown away on purpose of the sequence: without them the kick below, and later
    // draws from this generator, would get other numbers.
    math::game_random(random);
    math::game_random(random);
    // Any aim above 0 already selects the aimed range; the two ranges are not blended.
    const bool aimed = ps.weapon_pos_frac > 0.0f;
    const wp::KickRange& pitch = aimed ? def->view.gunKickPitch.ads : def->view.gunKickPitch.hip;
    const wp::KickRange& yaw = aimed ? def->view.gunKickYaw.ads : def->view.gunKickYaw.hip;
    // Pitch draws before yaw. The draw is scaled by 2^-31 to a fraction, so 0.5 in a range of -10
    // to 30 adds 10. It goes to the velocity, and `update_gun_kick` turns it into movement over
    // the following thinks.
    const float r1 = static_cast<float>(math::game_random(random)) * 0x1p-31f;
    const float r2 = static_cast<float>(math::game_random(random)) * 0x1p-31f;
    player.think.aim.kick_pitch_velocity += r1 * (pitch.max - pitch.min) + pitch.min;
    player.think.aim.kick_yaw_velocity += r2 * (yaw.max - yaw.min) + yaw.min;
}

std::int32_t falling_damage_cod1(std::int32_t percent, std::int32_t max_health, std::uint8_t variant) {
    if (percent == 0) return 0;
    // From 100 percent up the damage is 110 percent of the maximum health.
    const double scale = percent < 100 ? static_cast<double>(percent) * f64(0.01f) : f64(1.1f);
    // The rounding differs by variant: 50 percent of 100 health is slightly below 50 in double and
    // truncates to 49, while the float steps below round it to 50.
    if (variant == 0) return trunc_i32(scale * static_cast<double>(max_health));
    return trunc_i32(f64(f32(f64(f32(scale)) * static_cast<double>(max_health))));
}

void give_back_spot_shot(PlayerCod1& player, const wp::WeaponDef& def) {
    if (def.clip_index >= HELD_LIMIT) internal_error("a clip index past the held ammunition");
    std::int32_t& clip = player.move.ps.ammoclip[def.clip_index];
    // Held to the clip size, so giving a shot back to a full clip changes nothing.
    clip = std::min(clip + 1, def.clipSize);
}

std::optional<math::Vec3> spot_point(const game::cod1::BodyTraceHit& hit, const math::Vec3& start,
                                     const math::Vec3& end) {
    using game::cod1::BodyHitKind;
    switch (hit.kind) {
        case BodyHitKind::World:
        case BodyHitKind::Entity:
            // The one case without a point: the world or an entity was hit on a surface that takes
            // no impacts. `run_spot` then gives the shot back. Hits on boxes and body parts do not
            // look at the flags.
            if ((hit.surface_flags & game::combat::SURF_NO_IMPACT) != 0) return std::nullopt;
            return hit.point;
        case BodyHitKind::Box:
        case BodyHitKind::BodyPart:
            return hit.point;
        case BodyHitKind::Nothing:
            break;
    }
    // A trace that hit nothing still gives a point, the place along the line where the trace
    // ended.
    return world::interpolated_endpos(start, end, hit.fraction);
}

float tracer_chance(std::optional<std::string_view> cvar_text) {
    // An unset cvar counts as a chance of 0.
    return cvar_text ? static_cast<float>(parse_float_lenient(*cvar_text)) : 0.0f;
}

// The comparison is strict, so a chance of 0 draws no tracer even when `u` is 0.
bool draws_tracer(float chance, float u) { return chance > u; }

std::string_view tracer_cvar_name(const wp::WeaponDef& def) {
    const std::string_view c = def.weaponClass;
    return c == "lmg" || c == "hmg" || c == "umg" ? "g_tracerChanceLMG" : "g_tracerChance";
}

math::Vec3 grenade_throw_velocity(std::array<float, 2> aim, float speed, float speed_up) {
    const float a = aim[1] * DEG_TO_RAD_F;
    // Pitch is negated because up is negative in view angles: a pitch of -30 gives a forward
    // height of 0.5.
    const float b = aim[0] * -DEG_TO_RAD_F;
    const float cb = cos32(f64(b));
    const math::Vec3 forward{cb * cos32(f64(a)), cb * sin32(f64(a)), sin32(f64(b))};
    // The upward speed is added after scaling and to the height alone. With a speed of 800, a
    // forward height of 0.5 and 100 extra, the vertical speed is 500.
    return {forward[0] * speed, forward[1] * speed, f32(f64(speed * forward[2]) + f64(speed_up))};
}

// ---------------------------------------------------------------------------
// Turret views.

math::Vec3 clamp_turret_arc_angle(game::TurretRecord& turret, std::uint64_t user, const math::Vec3& origin,
                                  Stance stance, const math::Vec3& view, const math::Vec3& base) {
    // The stance is recorded when a user takes the turret, not while the same user goes on aiming.
    // The test has to come before the next lines overwrite the use and the user.
    if (turret.in_use != game::TurretUse::InUse || turret.user != user) turret.user_stance = stance;
    turret.in_use = game::TurretUse::InUse;
    turret.user = user;
    turret.frame_flag = true;
    turret.aimed = true;
    turret.user_position = origin;
    // The limits apply to the angle relative to the turret's base. With a base yaw of 90 and a
    // view yaw of 150 the difference is 60; if the limits hold it to 45, the answer is 135.
    turret.aim_pitch = game::hold_to_limits(game::wrap_turret_angle(view[0] - base[0]), turret.pitch_limits);
    turret.aim_yaw = game::hold_to_limits(game::wrap_turret_angle(view[1] - base[1]), turret.yaw_limits);
    return {base[0] + turret.aim_pitch, base[1] + turret.aim_yaw, 0.0f};
}

std::vector<TurretView> apply_turret_views_cod1(std::vector<TurretOp>& pending, const TurretLookup& lookup,
                                                const math::Vec3& origin, Stance stance,
                                                const math::Vec3& view) {
    // The queue is emptied first, so the leave operations pushed back below are the ones that
    // remain, in their old order, for a later step.
    std::vector<TurretOp> taken = std::exchange(pending, {});
    std::vector<TurretView> out;
    for (const TurretOp& op : taken) {
        if (op.kind == TurretOp::Kind::TurretLeave) {
            pending.push_back(op);
            continue;
        }
        const auto found = lookup(op.turret);
        // An operation whose turret the lookup does not find is dropped, not kept for another try.
        if (!found) continue;
        const auto& [angles, record] = *found;
        out.push_back({op.turret.number, record->use_byte,
                       clamp_turret_arc_angle(*record, op.client, origin, stance, view, angles)});
    }
    return out;
}

void apply_turret_view_to_player(PlayerCod1& player, const TurretView& view) {
    auto& ps = player.move.ps;
    player.turret_entity = static_cast<std::int32_t>(view.turret);
    player.turret_index = view.index;
    if (ps.variant != 2) player.view_locked = true;
    player.view_lock_entity = static_cast<std::int32_t>(view.turret);
    // Called after `turret_index` is set, because a player with a turret index is not held to the
    // prone arc.
    const math::Vec3 a = prone_view_angles(player, view.angles);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int32_t units = trunc_i32(f64(a[i]) * 182.04444885253906) & 0xffff;
        // The difference that, added to the last command's angle, gives the new view. For 90
        // degrees (16384 units) and a last angle of 20000 it is -3616, stored as 61920; the sum
        // 81920 wraps back to 16384. Without it the next command would turn the view away again.
        ps.delta_angles[i] = (units - player.move.last_usercmd_angles[i]) & 0xffff;
    }
    ps.viewangles = a;
    // The radian copies are refreshed with the angles, as the eye point and the bob read the yaw
    // from them.
    ps.yaw_radians = a[1] * DEG_TO_RAD_F;
    ps.pitch_radians_neg = a[0] * -DEG_TO_RAD_F;
}

// ---------------------------------------------------------------------------
// The steps of the think.

namespace {

constexpr std::string_view LOG_TARGET = "brov_server::server::cod1_think";

PlayerCod1* player_of(ServerViewCod1 server, std::size_t client) {
    // Null covers an index past the slots, an empty slot and a slot without a player, so callers
    // need a single test.
    if (client >= server.slots.size() || !server.slots[client] || !server.slots[client]->player) return nullptr;
    return &*server.slots[client]->player;
}

LevelCod1* level_of(ServerViewCod1 server) { return server.level && server.level->state ? &*server.level : nullptr; }

const wp::WeaponDef* action_weapon(ServerViewCod1 server, const WeaponAction& action) {
    LevelCod1* level = level_of(server);
    if (level == nullptr || !level->weapon_data) return nullptr;
    return weapon_def_at(*level->weapon_data, action.weapon);
}

void run_falling_damage(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                        const WeaponAction& action) {
    if (action.parameter == 0) return;
    const std::size_t client = action.client;
    // Flushed before the level and the player are looked up, so no pointer taken earlier is
    // carried across the call.
    flush_think_accumulator(server, steps, ctx, client);
    LevelCod1* level = level_of(server);
    if (level == nullptr) return;
    sync_game_client_records(server, ctx);
    PlayerCod1* player = player_of(server, client);
    if (player == nullptr) internal_error("falling damage of a client without a player record");
    // Set before the player is published, so the callback below runs with the new pain time in
    // place.
    player->damage.next_pain_time = ctx.game_time + 150;
    const PlayerSlotCod1& slot = *server.slots[client];
    const std::int32_t damage = falling_damage_cod1(action.parameter, player->settings.max_health, player->move.ps.variant);
    publish_player(*level, slot, client);
    // The host's first damage scale is 1.
    game::script::player_damage_callback_for_entity(*level, static_cast<std::uint32_t>(client),
                                                    trunc_i32(static_cast<double>(damage) * 1.0));
    // The order matters: the player is published, the callback runs, the client's own operations
    // follow, then the body is refreshed and other pending operations run. `run_combat_effects`
    // keeps the same order for a victim.
    run_client_ops(*level, *player, client, steps, ctx.game_time, slot.command_time[1]);
    refresh_player_body(ctx, server, client);
    run_pending_client_ops(server, steps, ctx, ctx.game_time);
}

void run_grenade(ServerViewCod1 server, ThinkContextCod1& ctx, const WeaponAction& action) {
    PlayerCod1* player = player_of(server, action.client);
    const wp::WeaponDef* def = action_weapon(server, action);
    LevelCod1* level = level_of(server);
    if (player == nullptr || def == nullptr || level == nullptr) return;
    const math::Vec3 start = eye_position_cod1(*player);
    const math::Vec3 velocity = grenade_throw_velocity(action.aim, def->projectileSpeed, def->projectileSpeedUp);
    // Model 0 means none. A model that was not precached is logged, and the grenade is still
    // thrown with 0.
    std::int32_t model = 0;
    if (def->projectileModel) {
        model = precached_model_index(*level->state, *def->projectileModel);
        if (model == 0) {
            log::warn(LOG_TARGET, "the grenade client {} threw carries {}, which nothing precached", action.client,
                      *def->projectileModel);
        }
    }
    // The throw is dated 50 ms before the current game time. The player's own velocity is passed
    // beside the throw velocity, not added to it here.
    game::script::throw_grenade_cod1(*level, action.client, static_cast<std::uint8_t>(action.weapon), model, start,
                                     velocity, player->move.ps.velocity, action.parameter, ctx.game_time - 50);
}

game::cod1::ShooterAim shooter_aim(const PlayerCod1& player, const wp::WeaponDef& def,
                                   const ViewHeightBlend& blend) {
    game::cod1::ShooterAim aim;
    aim.eye = eye_position_cod1(player);
    aim.spread_fraction = player.move.ps.aim_spread_scale / 255.0f;
    aim.hip_spread_max = def.hipSpreadMax;
    // Takes the first value of the pair, the minimum at this moment of the stance change, from the
    // blend recorded with the action.
    aim.hip_spread_min = stance_lerp_value(def, blend).first;
    aim.aimed_spread = def.adsSpread;
    aim.single_precision = player.move.ps.variant != 0;
    return aim;
}

// The level's world for the body trace; United Offensive computes its hit
// points in single precision.
game::cod1::BodyTraceOptions trace_options(const ThinkContextCod1& ctx, const PlayerCod1& shooter) {
    game::cod1::BodyTraceOptions options;
    options.trace_world = ctx.world;
    options.collision_world = ctx.world;
    options.single_precision = shooter.move.ps.variant == 2;
    return options;
}

// The effects of a shot or a bash, in order.
void run_combat_effects(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                        std::span<const game::cod1::CombatEffect> effects, std::size_t shooter) {
    LevelCod1* level = level_of(server);
    if (level == nullptr) return;
    for (SimEventCod1& event : sim_events_of_effects(*level, effects, static_cast<std::int64_t>(shooter))) {
        // Looked up again for every event, because an earlier one may have run script that changed
        // the level.
        level = level_of(server);
        if (level == nullptr) return;
        if (const auto* t = std::get_if<game::temp_entity::TempEntityEvent>(&event)) {
            game::temp_entity::emit_temp_entity(level->vm.atoms(), level->vm.heap(), *t, *level->state);
        } else if (auto* damage = std::get_if<game::script::PlayerDamageEvent>(&event)) {
            // Copied out first, since the damage record is moved into the callback below and must
            // not be read after that.
            const auto target = static_cast<std::size_t>(damage->target);
            flush_think_accumulator(server, steps, ctx, target);
            sync_game_client_records(server, ctx);
            PlayerCod1* victim = player_of(server, target);
            // A victim without a player record is skipped and the remaining effects still run.
            if (victim == nullptr) continue;
            const PlayerSlotCod1& slot = *server.slots[target];
            publish_player(*level, slot, target);
            game::script::player_damage_callback_from_event(*level, {std::move(*damage)});
            run_client_ops(*level, *victim, target, steps, ctx.game_time, slot.command_time[1]);
            refresh_player_body(ctx, server, target);
            run_pending_client_ops(server, steps, ctx, ctx.game_time);
        } else if (const auto* entity = std::get_if<game::script::EntityDamageEvent>(&event)) {
            game::script::dispatch_entity_damage(*level, *entity);
        } else if (const auto* trigger = std::get_if<DamageTriggerEventCod1>(&event)) {
            std::optional<game::entity::EntityHandle> attacker;
            // A negative number means that there is no attacker entity, and the triggers then run
            // with an empty one.
            if (trigger->attacker >= 0) {
                attacker = game::script::resolve_entity_ref(
                    *level, game::script::AttackerRef::entity_number(static_cast<std::uint64_t>(trigger->attacker)));
            }
            gsc::vm::ThrowawayCtx scratch(level->vm);
            run_damage_triggers(scratch.ctx, attacker, *level, *trigger);
        }
    }
}

// Who a shot passes: the shooter and, while it sits in a vehicle seat, that
// vehicle.
game::cod1::TraceIgnore shooter_ignore(const PlayerCod1& player, std::uint32_t client) {
    game::cod1::TraceIgnore ignore;
    ignore.client = static_cast<std::int32_t>(client);
    // Without this the shot of a seated player could end in its own vehicle.
    if (player.vehicle_link && player.vehicle_link->vehicle_id >= 0) {
        ignore.entity = static_cast<std::uint32_t>(player.vehicle_link->vehicle_id);
    }
    return ignore;
}

void run_bullet_or_melee(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                         const WeaponAction& action) {
    PlayerCod1* player = player_of(server, action.client);
    const wp::WeaponDef* def = action_weapon(server, action);
    LevelCod1* level = level_of(server);
    if (player == nullptr || def == nullptr || level == nullptr) return;
    const game::cod1::BodyTraceOptions options = trace_options(ctx, *player);
    BulletTargetsCod1 traces(*level->state, server.slots, ctx.game_time, server.protocol, level);
    // The colliders are brought up to date before any trace, so the shot meets the models in their
    // current pose.
    traces.set_models(*level->state, update_model_colliders(*level));
    const std::span<const game::cod1::CombatClient> clients = traces.clients();
    const game::combat::LocationDamageTable& locations = level->location_damage;
    math::GameRandom& random = *level->state->randoms.game;
    const auto shooter = static_cast<std::int32_t>(action.client);
    const std::optional<std::string> name =
        game::builtins::item_name_by_index(*level->state, action.weapon);
    const math::Vec3 view{action.aim[0], action.aim[1], 0.0f};
    std::vector<game::cod1::CombatEffect> effects;
    std::vector<std::uint32_t> reached;
    if (action.kind == WeaponActionKind::Melee) {
        game::cod1::MeleeResult bash = game::cod1::melee_attack_cod1(
            shooter, {def->meleeDamage}, name.value_or(""), action.ads_full, view, locations, clients,
            traces.entities(), options, traces, random);
        effects = std::move(bash.effects);
        reached = std::move(bash.entities_reached);
    } else {
        // Tracers are United Offensive's; its cvars give their chance.
        const bool tracer = server.protocol == 22;
        float chance = 0.0f;
        if (tracer) {
            const Cvar* cvar = cvar_find(level->state->cvars(), tracer_cvar_name(*def));
            chance = tracer_chance(cvar != nullptr ? std::optional<std::string_view>(cvar->value) : std::nullopt);
        }
        // The spread is drawn here, before `fire_bullet_cod1` draws from the same generator.
        // Swapping or adding draws would change where shots land.
        const game::cod1::BulletAim line =
            game::cod1::bullet_aim_cod1(shooter_aim(*player, *def, action.blend), view, action.ads_full,
                                        tracer ? 10000.0f : 8192.0f, random);
        game::cod1::ShotParams shot;
        shot.rifle = def->sounds.rifleBullet;
        shot.damage = def->damage;
        shot.tracer = tracer;
        shot.tracer_chance = chance;
        shot.weapon_number = static_cast<std::int32_t>(action.weapon);
        shot.weapon_name = name.value_or("");
        game::cod1::ShotResult result = game::cod1::fire_bullet_cod1(
            shooter, shooter_ignore(*player, action.client), line.start, line.end, shot, locations, clients,
            traces.entities(), &random, options, traces);
        effects = std::move(result.effects);
        reached = std::move(result.entities_reached);
    }
    // A grenade the shot reached where it lay goes off shortly after.
    game::combat::light_shot_missiles(level->state->combat.missiles, reached_handles(*level->state, reached),
                                      ctx.game_time);
    // Comes last because the damage effects run script, while `clients` and `traces` were built
    // from the state before the shot.
    run_combat_effects(server, steps, ctx, effects, action.client);
}

void run_spot(ServerViewCod1 server, ThinkContextCod1& ctx, const WeaponAction& action) {
    PlayerCod1* player = player_of(server, action.client);
    const wp::WeaponDef* def = action_weapon(server, action);
    LevelCod1* level = level_of(server);
    if (player == nullptr || def == nullptr || level == nullptr) return;
    const math::Vec3 view{action.aim[0], action.aim[1], 0.0f};
    const game::cod1::BulletAim line =
        game::cod1::bullet_aim_cod1(shooter_aim(*player, *def, action.blend), view, action.ads_full, 10000.0f,
                                    *level->state->randoms.game);
    const game::cod1::BodyTraceOptions options = trace_options(ctx, *player);
    BulletTargetsCod1 traces(*level->state, server.slots, ctx.game_time, server.protocol, level);
    traces.set_models(*level->state, update_model_colliders(*level));
    // Uses the same line, ignore rule and body trace as a shot, but does no damage; just the place
    // of the hit is wanted.
    const game::cod1::BodyTraceHit hit = game::cod1::trace_hit_bodies(
        line.start, line.end, static_cast<std::int32_t>(action.client),
        shooter_ignore(*player, action.client), traces.entities(), traces.clients(),
        game::combat::RIFLE_LOCATION_PRIORITY, options, traces);
    if (const std::optional<math::Vec3> point = spot_point(hit, line.start, line.end)) {
        game::script::call_artillery_cod1(*level, action.client, static_cast<std::uint8_t>(action.weapon), *point,
                                          ctx.game_time - 50);
    } else {
        give_back_spot_shot(*player, *def);
    }
}

void run_projectile(ServerViewCod1 server, ThinkContextCod1& ctx, const WeaponAction& action) {
    PlayerCod1* player = player_of(server, action.client);
    const wp::WeaponDef* def = action_weapon(server, action);
    LevelCod1* level = level_of(server);
    if (player == nullptr || def == nullptr || level == nullptr) return;
    const auto [x, y] = math::random_disc_offset(*level->state->randoms.game);
    const SpreadShot shot = spread_direction_cod1(*player, *def, action.ads_full, action.blend, action.aim, x, y);
    math::Vec3& v = player->move.ps.velocity;
    // Pushes the shooter back by 64 units per second against the aim itself, not the scattered
    // direction. Looking level along x takes 64 from the x velocity; looking straight down adds 64
    // upward.
    for (std::size_t c = 0; c < 3; ++c) v[c] += -64.0f * shot.forward[c];
    const std::uint8_t kind = game::script::kind_code_for_name(def->projExplosionType);
    // The shot's own time: the rocket record dates its flight 50 ms back
    // itself, as it does for a vehicle's shell.
    if (Status spawned = rocket_launcher_cod1()(*level, action.client, shot.eye, shot.direction, action.weapon,
                                                kind, ctx.game_time);
        !spawned) {
        // A rocket that fails to spawn is logged and nothing more; the push on the shooter stays.
        log::warn(LOG_TARGET, "the rocket client {} fired was not spawned: {}", action.client,
                  spawned.error().message());
    }
}

}  // namespace

// Answers a reference to one launcher shared by the whole process. Assigning to it replaces the
// launcher for every later rocket until it is set back.
RocketLauncherCod1& rocket_launcher_cod1() {
    static RocketLauncherCod1 launcher = [](LevelCod1& level, std::uint32_t client, const math::Vec3& start,
                                            const math::Vec3& direction, std::uint32_t weapon, std::uint8_t kind,
                                            std::int32_t time) -> Status {
        // A level without state, like an unknown weapon below, counts as success with no rocket,
        // so nothing is logged.
        if (!level.state) return ok();
        game::host::GameHost& host = *level.state;
        const game::weapon::WeaponDef* def = game::vehicle::weapon_def_of(host, weapon);
        if (def == nullptr) return ok();
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const game::vehicle::RocketLaunch launch{std::nullopt, def->projectileSpeed, def->damage};
        const gsc::VmResult<game::entity::EntityHandle> rocket = game::vehicle::vehicle_fire_rocket(
            host, scratch.ctx, client, weapon, start, direction, launch, kind, false, time);
        if (!rocket) return Error(std::string(rocket.error().text()));
        return ok();
    };
    return launcher;
}

std::int32_t precached_model_index(game::host::GameHost& host, std::string_view model) {
    const engine::ConfigStringAllocator& alloc = host.own.configstring_cursors;
    if (model.empty() || alloc.layout == nullptr) return 0;
    const auto found = engine::find_configstring(alloc, host.configstrings(), engine::ConfigStringKind::Model, model);
    if (!found) return 0;
    // Counted from 1, which leaves 0 free for "not found": with a range that starts at 100, a
    // model found at 102 gets index 3.
    return static_cast<std::int32_t>(*found - alloc.layout->range(engine::ConfigStringKind::Model).first + 1);
}

void drop_weapon_from_record(game::host::ClientGameState& record, const WeaponActionsCod1& actions) {
    // The bound has to be tested before the shift below, which is undefined for 64 and above.
    if (!actions.drop || actions.drop_weapon >= HELD_LIMIT) return;
    record.weapons &= ~(std::uint64_t{1} << actions.drop_weapon);
    // The weapon is also taken out of any slot that names it, so no slot keeps a weapon whose bit
    // is gone.
    for (std::uint8_t& slot : record.weapon_slots) {
        if (slot == actions.drop_weapon) slot = 0;
    }
}

void run_weapon_actions(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& ctx,
                        std::span<const WeaponAction> actions) {
    // Actions run in the order of their events, and each one sees what those before it did to the
    // players and the level.
    for (const WeaponAction& action : actions) {
        switch (action.kind) {
            case WeaponActionKind::FallingDamage:
                run_falling_damage(server, steps, ctx, action);
                break;
            case WeaponActionKind::HeldGrenade:
                // A grenade still in hand when its event comes runs the kill command on its
                // holder, followed by the body refresh and the pending operations, as after
                // falling damage.
                run_kill_command(server, steps, ctx, action.client);
                refresh_player_body(ctx, server, action.client);
                run_pending_client_ops(server, steps, ctx, ctx.game_time);
                break;
            case WeaponActionKind::Grenade:
                run_grenade(server, ctx, action);
                break;
            case WeaponActionKind::Projectile:
                run_projectile(server, ctx, action);
                break;
            case WeaponActionKind::Bullet:
            case WeaponActionKind::Melee:
                run_bullet_or_melee(server, steps, ctx, action);
                break;
            case WeaponActionKind::Spot:
                run_spot(server, ctx, action);
                break;
        }
    }
}

void take_turret_use_requests_cod1(LevelCod1& level, std::uint64_t client) {
    std::vector<game::host::TurretUseRequest>& requests = level.state->linking.turret_use_requests;
    // Removes all requests of this client, but just those of kind `Use` become an aim operation;
    // requests of other clients stay. The predicate has a side effect, which works because
    // `erase_if` calls it once for each element.
    std::erase_if(requests, [&](const game::host::TurretUseRequest& r) {
        if (r.client != client) return false;
        if (r.kind == game::host::TurretUseKind::Use) {
            level.turret_ops.push_back(
                TurretOp{TurretOp::Kind::TurretAim, static_cast<std::uint32_t>(client), r.turret});
        }
        return true;
    });
}

void apply_think_turret_views(LevelCod1& level, PlayerCod1& player, const math::Vec3& origin, Stance stance,
                              const math::Vec3& view) {
    // Spares the script context when there is nothing to do.
    if (level.turret_ops.empty()) return;
    game::host::GameHost& host = *level.state;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const TurretLookup lookup = [&](const game::entity::EntityHandle& turret)
        -> std::optional<std::pair<math::Vec3, game::TurretRecord*>> {
        const auto it = host.linking.turrets.find(turret);
        if (it == host.linking.turrets.end()) return std::nullopt;
        // The base angles are read from the entity at lookup, so a turret that moved is aimed from
        // where it stands now. The record pointer refers into the host's map and must not be kept
        // past this step.
        return std::pair<math::Vec3, game::TurretRecord*>{
            game::entity_vector_field(host, scratch.ctx, turret, "angles"), &it->second};
    };
    for (const TurretView& v : apply_turret_views_cod1(level.turret_ops, lookup, origin, stance, view)) {
        // With more than one view each call overwrites the one before, so the last operation
        // decides the player's view.
        apply_turret_view_to_player(player, v);
    }
}

}  // namespace brov::game::cod1

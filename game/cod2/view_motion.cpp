/*
 * Works out where a player's weapon points as the view sways, bobs, idles and kicks, and keeps the
 * springs behind it from one step to the next. `view_motion_client` copies the weapon and hurt
 * fields out of a client record; `add_recoil_kick` puts speed into `Cod2ViewMotionState`, and
 * `update_view_motion_with` later turns that speed into angles, moves the rest of the state on and
 * returns a pitch and yaw. The eye position from `bob_view_origin` reads the same speed, amplitude
 * and sine table, so eye and weapon bob in step. Breath holding stands apart: it keeps its flag,
 * timer and scale in the player state.
 */
#include "game/cod2/view_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "game/cod2/combat_arith.h"
#include "game/cod2/draws.h"
#include "game/cod2/view_axis.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod2 {

namespace {

// An index without a record gets the default parameters, so callers need no null test.
const Cod2WeaponViewParams& params_of(const Cod2WeaponRecords& weapons, std::int32_t index) {
    const Cod2WeaponRecord* w = weapons.record(index);
    return w != nullptr ? w->view : default_view_params();
}

// The bob per unit of speed, chosen by the height the view is heading for, not the one it has now.
// At speed 190 a target of 11 gives 5.7, any target other than 11 and 40 gives 1.33; callers put
// their own caps on the product.
float bob_amplitude(const Cod2PlayerState& ps) {
    if (ps.viewHeightTarget == 11) return 0.03f;
    if (ps.viewHeightTarget == 40) return 0.0075f;
    return 0.007f;
}

// Only the low byte of the cycle counts. Dividing by 255 rather than 256 makes point 0 (2 pi) and
// point 255 (4 pi) the same place in the wave.
float bob_phase(const Cod2PlayerState& ps) {
    const double cycle = static_cast<double>(ps.bobCycle & 0xFF);
    return static_cast<float>(cycle / 255.0 * std::numbers::pi * 2.0 + 2.0 * std::numbers::pi);
}

// sin(2 phi) + sin(4 phi + pi/2) x 0.2.
float bob_wave(float phi) {
    return sin_f(2.0f * phi) + sin_f(4.0f * phi + static_cast<float>(std::numbers::pi / 2.0)) * 0.2f;
}

// The phase of the bob angles, a quarter turn and a full turn on.
float bob_angle_phase(float phi) {
    return phi + static_cast<float>(std::numbers::pi / 4.0) + static_cast<float>(2.0 * std::numbers::pi);
}

float lerp(float hip, float ads, float a) { return hip + (ads - hip) * a; }

// Moves `cur` toward `target` by dt x rate x difference, landing on it when
// close or when the step would pass it.
void lerp_toward(float& cur, float target, float dt, float rate) {
    // With dt 0.05 and rate 8, a gap of 10 closes by 4, then by 2.4. At rate 30 the step would be
    // 15, more than the gap, so the value lands on the target instead of swinging past it.
    const float diff = target - cur;
    const float step = dt * rate * diff;
    if (std::fabs(diff) < std::fabs(step) || std::fabs(diff) <= 0.001f) {
        cur = target;
    } else {
        cur += step;
    }
}

// Degrees that the helpers below add to in turn; `update_view_motion_with` starts one at zero on
// each call.
struct Offset {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
};

// Adds the hurt kick of the weapon, on a clock that slows with aiming: a rise of 50 ms and a fall
// of 200 ms at the hip, 100 and 400 when fully aimed. A kick time of 0 means no kick.
void view_kick_offset(Offset& c, const ViewMotionClient& client, const Cod2WeaponViewParams& p,
                      std::int32_t level_time) {
    if (client.kick_time == 0) return;
    const float a = client.ads_frac;
    const float e = a * 0.5f + 0.5f;
    const float r = 100.0f * e;
    const float t = static_cast<float>(level_time - client.kick_time);
    // Aiming raises the strength from 0.5 to 1, but with an overlay full aim leaves only 0.25.
    const float g = (a != 0.0f && p.overlay) ? (a * -0.75f + 1.0f) * e : e;
    float h = 0.0f;
    if (t < r) {
        h = (2.0f - std::fabs(t / r)) * (t / r);
    } else {
        const float u = 1.0f - (t - r) / (e * 400.0f);
        if (u <= 0.0f) return;
        // This equals u squared, so the fall starts at the peak and flattens out at zero. At the
        // hip 150 ms after the hit, u is 1 - 100 / 200 = 0.5 and h is 0.25.
        h = 1.0f - (2.0f - std::fabs(1.0f - u)) * (1.0f - u);
    }
    const float l = g * h;
    c.pitch += 0.5f * l * client.kick_forward;
    c.yaw -= l * client.kick_side;
    c.roll += client.kick_side * l * 0.5f;
}

// Eases the kept tilt toward the one for the current stance and speed, then adds it to the offset.
// The kept tilt moves on even when aiming hides it, so it is up to date when the weapon comes
// down.
void stance_rotation(Offset& c, Cod2ViewMotionState& state, const Cod2PlayerState& ps, const ViewMotionClient& client,
                     const Cod2WeaponViewParams& p, float s, float dt) {
    const std::size_t stance = (ps.eFlags & 0x8) != 0 ? 2 : (ps.eFlags & 0x4) != 0 ? 1 : 0;
    std::array<float, 3> target{};
    const float min_speed = p.rot_min_speed[stance];
    if (s > min_speed && client.weaponstate != 5) {
        // The share of the way from the stance's least speed to `ps.speed`. If the two are equal
        // the division gives infinity and the cap makes it 1; a negative share or a NaN becomes 0
        // through the negated test.
        float f = (s - min_speed) / (static_cast<float>(ps.speed) - min_speed);
        if (f > 1.0f) f = 1.0f;
        if (!(f > 0.0f)) f = 0.0f;
        for (std::size_t n = 0; n < 3; ++n) target[n] = f * p.rot[stance][n];
    }
    const float a = client.ads_frac;
    if (a != 0.0f)
        for (float& v : target) v *= 1.0f - a;
    const float rate = ps.viewHeightCurrent == 11.0f ? p.pos_prone_rot_rate : p.pos_rot_rate;
    for (std::size_t n = 0; n < 3; ++n) {
        float& cur = state.stance_rotation[n];
        const float diff = target[n] - cur;
        float step = diff * dt * rate;
        // A step in proportion to the gap would shrink forever, so it is at least 0.1 degrees a
        // second, which lets the tilt reach its target.
        const float least = 0.1f * dt;
        if (std::fabs(step) < least) step = diff >= 0.0f ? least : -least;
        if (std::fabs(step) >= std::fabs(diff)) {
            cur = target[n];
        } else {
            cur += step;
        }
    }
    float k = 0.0f;
    if (a == 0.0f) {
        k = 1.0f;
    } else if (a < 0.5f) {
        // The tilt fades out over the first half of aiming: 0.25 leaves half of it, and from 0.5
        // on nothing is added.
        k = 1.0f - 2.0f * a;
    } else {
        return;
    }
    c.pitch += k * state.stance_rotation[0];
    c.yaw += k * state.stance_rotation[1];
    c.roll += k * state.stance_rotation[2];
}

// `offset_read` false leaves the offset as it is: its sines are dear and
// nothing reads the offset then, while the idle state still moves on.
void idle_sway(Offset& c, Cod2ViewMotionState& state, const Cod2PlayerState& ps,
               const ViewMotionClient& client, const Cod2WeaponViewParams& p, float dt, bool offset_read) {
    const float a = client.ads_frac;
    float v = 1.0f;
    // These defaults stand only for a weapon that cannot aim down its sight and has no hip idle
    // amount of its own.
    float m = 80.0f;
    if (p.aim_down_sight) {
        v = lerp(p.hip_idle_speed, p.ads_idle_speed, a);
        m = lerp(p.hip_idle_amount, p.ads_idle_amount, a);
    } else if (p.hip_idle_amount != 0.0f) {
        v = p.hip_idle_speed;
        m = p.hip_idle_amount;
    }
    const float d = (ps.eFlags & 0x8) != 0 ? p.idle_prone_factor : (ps.eFlags & 0x4) != 0 ? p.idle_crouch_factor : 1.0f;
    float h = 0.0f;
    if (a != 0.0f && p.overlay) {
        // While aiming with an overlay the stance factor stands still and the sway fades out with
        // the aim. Otherwise the factor walks toward the stance's value by at most 0.5 a second,
        // so a change of stance does not jump.
        h = (1.0f - a) * m * state.idle_factor;
    } else {
        const float most = dt * 0.5f;
        const float diff = d - state.idle_factor;
        state.idle_factor = std::fabs(diff) <= most ? d : state.idle_factor + (diff > 0.0f ? most : -most);
        h = m * state.idle_factor;
        if (p.overlay) h *= 1.0f - a;
    }
    // The clock runs at the idle speed, so a change of speed bends the wave without breaking it,
    // as multiplying the whole time by a new speed would. It saturates rather than overflow.
    state.idle_clock = saturating_add_i32(state.idle_clock, saturate_i32(static_cast<double>(dt * 1000.0f * v)));
    if (!offset_read) return;
    const auto t = static_cast<float>(state.idle_clock);
    // The three rates differ, so the axes drift against each other. An amount of 80 with factor 1
    // swings 0.8 degrees either way.
    c.roll += sin_f(0.0005f * t) * h * 0.01f;
    c.pitch += h * sin_f(t * 0.001f) * 0.01f;
    c.yaw += h * sin_f(t * 0.0007f) * 0.01f;
}

// Adds the walking bob. Roll is cut off at zero and so tilts one way only; at full aim all three
// are scaled by `x`, and an overlay then fades them out entirely.
void bob_angles(Offset& c, const ViewMotionClient& client, const Cod2BobSines& bob, float b, float s, float x,
                bool overlay) {
    const float sigma = s * 0.16f;
    float r = bob.sin_angle_phase_back * std::min(b * sigma * 1.5f, 10.0f);
    if (r > 0.0f) r = 0.0f;
    const float amp = std::min(sigma * b, 10.0f);
    float w = amp * -bob.sin_angle_phase;
    float p = amp * (bob.wave_angle_phase * -0.75f);
    const float a = client.ads_frac;
    if (a != 0.0f) {
        const float k = 1.0f - a * (1.0f - x);
        p *= k;
        w *= k;
        r *= k;
    }
    const float o = overlay ? 1.0f - a : 1.0f;
    c.pitch += o * p;
    c.yaw += o * w;
    c.roll += o * r;
}

}  // namespace

// The mask takes any cycle, negative ones too: -1 reads point 255. The reference stays good for
// the rest of the program.
const Cod2BobSines& bob_sines_cod2(std::int32_t bob_cycle) {
    // The bob's sines are dear (each a correctly rounded sine) and its
    // cycle has 256 points, so each point's are worked out once, by the
    // same steps as at every use.
    static const std::array<Cod2BobSines, 256> table = [] {
        std::array<Cod2BobSines, 256> out{};
        for (std::size_t k = 0; k < out.size(); ++k) {
            Cod2PlayerState ps;
            ps.bobCycle = static_cast<std::int32_t>(k);
            Cod2BobSines& e = out[k];
            e.phase = bob_phase(ps);
            e.sin_phase = sin_f(e.phase);
            e.wave_phase = bob_wave(e.phase);
            const float phi2 = bob_angle_phase(e.phase);
            e.sin_angle_phase = sin_f(phi2);
            // The roll of the bob trails its yaw by this phase, 0.15 pi.
            e.sin_angle_phase_back = sin_f(phi2 - 0.4712389167638204f);
            e.wave_angle_phase = bob_wave(phi2);
        }
        return out;
    }();
    return table[static_cast<std::uint32_t>(bob_cycle) & 0xFFu];
}

// Brings an angle into -180 to 180, both ends kept: 190 becomes -170. NaN and the infinities give
// 0.
float wrap_angle_cod2(float d) {
    if (!std::isfinite(d)) return 0.0f;
    // Keeps the loops below to a few hundred turns. Without it a value like 1e30 would never end
    // them, since taking 360 from it changes nothing in single precision.
    if (std::fabs(d) > 131072.0f) d = std::fmod(d, 360.0f);
    while (d > 180.0f) d -= 360.0f;
    while (d < -180.0f) d += 360.0f;
    return d;
}

// Rounds an angle to the 16-bit units of a view angle and brings it above -180 and up to 180. 270
// is unit 49152, which comes back as 270 and leaves as -90.
float short_quantize_cod2(float x) {
    const std::int32_t n = saturate_i32(static_cast<double>(x) * 182.04444885253906);
    const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) & 0xFFFFu);
    const float q = static_cast<float>(low) * 0.0054931640625f;
    return q > 180.0f ? q - 360.0f : q;
}

// The speed that drives bob and tilt: the level speed as a rule, but under flag 0x20 the vertical
// velocity with its sign, and nothing for 500 ms after `jumpTime`. The subtraction is in 64 bits
// so that no pair of times overflows it.
float view_speed_cod2(const Cod2PlayerState& ps, std::int32_t level_time) {
    if ((ps.pm_flags & 0x20) != 0) {
        return std::int64_t{level_time} - ps.jumpTime < 500 ? 0.0f : ps.velocity[2];
    }
    return std::sqrt(ps.velocity[0] * ps.velocity[0] + ps.velocity[1] * ps.velocity[1]);
}

// One step of one axis of the recoil spring. Returns true once the axis is at rest, with angle and
// speed set to exactly zero; a push of less than 1 near the centre is therefore dropped.
bool gun_kick_spring(float& x, float& v, float dt, float limit, float accel, float speed_max, float speed_decay,
                     float static_decay) {
    if (std::fabs(x) < 0.25f && std::fabs(v) < 1.0f) {
        x = 0.0f;
        v = 0.0f;
        return true;
    }
    x += v * dt;
    if (x > limit) {
        // At the limit only outward speed is removed, so a spring already on its way back keeps
        // moving.
        x = limit;
        if (v > 0.0f) v = 0.0f;
    } else if (x < -limit) {
        x = -limit;
        if (v < 0.0f) v = 0.0f;
    }
    if (x > 0.0f) {
        // The pull to the centre is the same at any distance. The drag after it has a part in
        // proportion to the speed and a fixed part, and the fixed part stops at zero so that it
        // cannot turn the motion round.
        v -= accel * dt;
    } else if (x < 0.0f) {
        v += accel * dt;
    }
    v = v - speed_decay * v * dt;
    const float pull = static_decay * dt;
    if (v > 0.0f) {
        v = std::max(v - pull, 0.0f);
    } else if (v < 0.0f) {
        v = std::min(v + pull, 0.0f);
    }
    v = std::clamp(v, -speed_max, speed_max);
    return false;
}

ViewMotionClient view_motion_client(const Cod2ClientRecord& record) {
    ViewMotionClient c;
    c.ads_frac = record.weapons.fWeaponPosFrac;
    c.weaponstate = record.weapons.weaponstate;
    c.restrict_kick_time = record.weapons.weaponRestrictKickTime;
    c.weapon = record.weapons.weapon;
    c.offhand = record.weapons.offhandWeapon;
    c.kick_time = record.kick_start_time;
    c.kick_side = record.side_kick;
    c.kick_forward = record.forward_kick;
    return c;
}

// The same state and result as with `whole_offset` true; that flag only makes the idle sines be
// worked out when nothing here reads them.
std::array<float, 2> update_view_motion(Cod2ViewMotionState& state, const Cod2PlayerState& ps,
                                        const ViewMotionClient& client, const Cod2WeaponRecords& weapons,
                                        std::int32_t level_time, std::int32_t msec) {
    return update_view_motion_with(state, ps, client, weapons, level_time, msec, false);
}

std::array<float, 2> update_view_motion_with(Cod2ViewMotionState& state, const Cod2PlayerState& ps,
                                             const ViewMotionClient& client, const Cod2WeaponRecords& weapons,
                                             std::int32_t level_time, std::int32_t msec, bool whole_offset) {
    // Only an aimed weapon without an overlay leaves along the offset; the
    // weapon in hand is known before any step.
    const Cod2WeaponViewParams& current = params_of(weapons, client.weapon);
    // Must stay in line with the early return near the end: if that return let through a case this
    // calls unread, the direction would lack the idle sway.
    const bool offset_read =
        whole_offset || (current.aim_down_sight && client.ads_frac != 0.0f && !current.overlay);
    const std::int32_t w = view_weapon_index(weapons, ps.pm_flags, client.weapon, client.offhand);
    // `p` drives the motion and may belong to another weapon than `current`, which decides only
    // how the result is formed.
    const Cod2WeaponViewParams& p = params_of(weapons, w);
    const float a = client.ads_frac;
    const float s = view_speed_cod2(ps, level_time);
    const float b = bob_amplitude(ps);
    const Cod2BobSines& bob = bob_sines_cod2(ps.bobCycle);

    // The hurt kick of the view itself.
    float pitch_term = 0.0f;
    float roll_kick = 0.0f;
    if (client.kick_time != 0) {
        // The view's kick weakens with aiming, to 0.5 at full aim, or 0.75 with an overlay. Its
        // times are fixed, unlike those of the weapon's kick: 100 ms up, 400 ms down.
        float f = 1.0f - a * 0.5f;
        if (a != 0.0f && p.overlay) f = (a * 0.5f + 1.0f) * f;
        const float t = static_cast<float>(level_time - client.kick_time);
        bool kicking = true;
        float e = 0.0f;
        if (t < 100.0f) {
            e = (t / 100.0f) * (2.0f - std::fabs(t / 100.0f));
        } else {
            const float u = (t - 100.0f) / -400.0f + 1.0f;
            if (u <= 0.0f) {
                kicking = false;
            } else {
                const float v = 1.0f - u;
                e = 1.0f - (2.0f - std::fabs(v)) * v;
            }
        }
        if (kicking) {
            pitch_term = f * e * client.kick_forward;
            roll_kick = f * e * client.kick_side;
        }
    }
    float yaw_term = 0.0f;
    if (a != 0.0f && (ps.eFlags & 0x300) == 0 && p.ads_view_bob_mult != 0.0f) {
        const float m = p.ads_view_bob_mult;
        const float sigma = std::min(s * b, 45.0f);
        pitch_term += bob.wave_phase * -0.75f * sigma * m * a;
        yaw_term = -(m * a * bob.sin_phase * sigma);
    }
    const float p0 = pitch_term + ps.viewangles[0];
    const float y0 = yaw_term + ps.viewangles[1];
    const float r0 = roll_kick + ps.viewangles[2];

    // The test on `msec` also guards the division by dt below. Aiming through an overlay leaves
    // `last_view` behind, so the first step afterwards sees the whole turn made meanwhile, held to
    // `max_angle`.
    if (msec > 0 && !(p.aim_down_sight && a > 0.0f && p.overlay)) {
        Cod2SwayParams sw = p.hip_sway;
        if (p.aim_down_sight) {
            sw.max_angle = lerp(p.hip_sway.max_angle, p.ads_sway.max_angle, a);
            sw.lerp_speed = lerp(p.hip_sway.lerp_speed, p.ads_sway.lerp_speed, a);
            sw.pitch_scale = lerp(p.hip_sway.pitch_scale, p.ads_sway.pitch_scale, a);
            sw.yaw_scale = lerp(p.hip_sway.yaw_scale, p.ads_sway.yaw_scale, a);
            sw.horiz_scale = lerp(p.hip_sway.horiz_scale, p.ads_sway.horiz_scale, a);
            sw.vert_scale = lerp(p.hip_sway.vert_scale, p.ads_sway.vert_scale, a);
        }
        const float dt = static_cast<float>(msec) * 0.001f;
        // Scales the turn to what it would be in a sixtieth of a second, so the sway does not
        // depend on the step length: 3 degrees in 50 ms count as 1.
        const float k = 1.0f / (dt * 60.0f);
        const float dp = wrap_angle_cod2(ps.viewangles[0] - state.last_view[0]);
        const float dy = wrap_angle_cod2(ps.viewangles[1] - state.last_view[1]);
        const float sp = std::clamp(k * dp, -sw.max_angle, sw.max_angle);
        const float sy = std::clamp(k * dy, -sw.max_angle, sw.max_angle);
        lerp_toward(state.sway_offset[0], sw.horiz_scale * sy, dt, sw.lerp_speed);
        lerp_toward(state.sway_offset[1], sw.vert_scale * sp, dt, sw.lerp_speed);
        const std::array<float, 2> targets{sw.pitch_scale * sp, sw.yaw_scale * sy};
        for (std::size_t n = 0; n < 2; ++n) {
            float& cur = state.sway_angles[n];
            // Aims at the target the short way round. From 179 to -179 the target becomes 181, a
            // step of 2 instead of -358, and the quantizing below folds the result back.
            const float target = cur + wrap_angle_cod2(targets[n] - cur);
            lerp_toward(cur, target, dt, sw.lerp_speed);
            cur = short_quantize_cod2(cur);
        }
        state.last_view = ps.viewangles;
    }

    Offset c;
    // Lean rolls the weapon against its sign and eases off toward the full lean: 0.5 gives -1.5
    // degrees, 1 gives -2.
    if (ps.leanf != 0.0f) c.roll = 0.0f - 2.0f * ((2.0f - std::fabs(ps.leanf)) * ps.leanf);
    const float dt = static_cast<float>(msec) * 0.001f;
    // This assigns rather than adds, so it has to come before the helpers that add to the pitch.
    if (p.aim_down_sight) c.pitch = p.ads_aim_pitch * a;
    stance_rotation(c, state, ps, client, p, s, dt);
    idle_sway(c, state, ps, client, p, dt, offset_read);
    bob_angles(c, client, bob, b, s, p.ads_bob_factor, p.overlay);
    view_kick_offset(c, client, p, level_time);
    if (p.aim_down_sight) {
        if (dt > 0.0f) {
            const float accel = lerp(p.hip_kick.accel, p.ads_kick.accel, a);
            const float speed_max = lerp(p.hip_kick.speed_max, p.ads_kick.speed_max, a);
            const float speed_decay = lerp(p.hip_kick.speed_decay, p.ads_kick.speed_decay, a);
            const float static_decay = lerp(p.hip_kick.static_decay, p.ads_kick.static_decay, a);
            float rest = dt;
            // Runs the spring in steps of at most 5 ms, so a long step follows nearly the same
            // path as several short ones: 12 ms become 5, 5 and 2. Both axes move before the test,
            // and it stops early only when both are at rest.
            for (;;) {
                float step = rest;
                if (rest > 0.005f) {
                    step = 0.005f;
                    rest -= 0.005f;
                } else {
                    rest = 0.0f;
                }
                const bool pitch_done = gun_kick_spring(state.gun_kick_angles[0], state.gun_kick_velocity[0], step,
                                                        p.gun_max_pitch, accel, speed_max, speed_decay, static_decay);
                const bool yaw_done = gun_kick_spring(state.gun_kick_angles[1], state.gun_kick_velocity[1], step,
                                                      p.gun_max_yaw, accel, speed_max, speed_decay, static_decay);
                if ((pitch_done && yaw_done) || rest <= 0.0f) break;
            }
        }
        c.pitch += state.gun_kick_angles[0];
        c.yaw += state.gun_kick_angles[1];
    }

    // By now all the state has moved on, so leaving here skips only the direction. These angles
    // are plain sums and are not wrapped, unlike those returned at the end.
    if (!current.aim_down_sight || a == 0.0f || current.overlay) return {p0, y0};
    const math::Axis offset = math::angles_to_entity_axis(wrap_angle_cod2(c.pitch - state.sway_angles[0]),
                                                          wrap_angle_cod2(c.yaw - state.sway_angles[1]), c.roll);
    // The roll of the hurt kick matters only here, where it turns the offset about the view. The
    // first row of the offset, carried into the view's axes, is the weapon's direction.
    const math::Axis view = math::angles_to_entity_axis(p0, y0, r0);
    math::Vec3 dir{};
    for (std::size_t n = 0; n < 3; ++n)
        dir[n] = (offset[0][0] * view[0][n] + offset[0][1] * view[1][n]) + offset[0][2] * view[2][n];
    const double x = dir[0];
    const double y = dir[1];
    const double z = dir[2];
    // Straight up or down has no yaw, so it is given as 0. Pitch counts downward, which makes
    // straight up 270.
    if (x == 0.0 && y == 0.0) return {z > 0.0 ? 270.0f : 90.0f, 0.0f};
    float pitch =
        static_cast<float>(-brov::math::atan2(z, std::sqrt(x * x + y * y)) * 180.0 / std::numbers::pi);
    float yaw = static_cast<float>(brov::math::atan2(y, x) * 180.0 / std::numbers::pi);
    if (pitch < 0.0f) pitch += 360.0f;
    if (yaw < 0.0f) yaw += 360.0f;
    return {pitch, yaw};
}

// Adds to the spring's speed rather than setting it, so quick shots build up. The angles do not
// change until the next update, which also applies the speed limit.
void add_recoil_kick(Cod2ViewMotionState& state, const ViewMotionClient& client, const Cod2PlayerState& ps,
                     const Cod2WeaponRecords& weapons, level::SharedRandomCod2& random) {
    const std::int32_t w = view_weapon_index(weapons, ps.pm_flags, client.weapon, client.offhand);
    const Cod2WeaponViewParams& p = params_of(weapons, w);
    const float a = client.ads_frac;
    // Any aim at all takes the aimed range, while the reduced percentage below counts as aimed
    // only at exactly 1.
    const Cod2GunKickParams& range = a > 0.0f ? p.ads_kick : p.hip_kick;
    float r = 1.0f;
    if (client.restrict_kick_time >= 1)
        r = 0.01f * (a == 1.0f ? p.ads_kick.reduced_kick_percent : p.hip_kick.reduced_kick_percent);
    (void)random_fraction_cod2(random);
    (void)random_fraction_cod2(random);
    // The two draws thrown away above still move the shared generator; without them these two, and
    // whatever draws next, would get other numbers. A range of 20 to 40 with a draw of 0.25 gives
    // 25, and a reduction to 50 percent makes it 12.5.
    const double u3 = random_fraction_cod2(random);
    const double u4 = random_fraction_cod2(random);
    const auto pitch = static_cast<float>(range.pitch_min + (static_cast<double>(range.pitch_max) - range.pitch_min) * u3);
    const auto yaw = static_cast<float>(range.yaw_min + (static_cast<double>(range.yaw_max) - range.yaw_min) * u4);
    state.gun_kick_velocity[0] += r * pitch;
    state.gun_kick_velocity[1] += r * yaw;
}

// The eye: the origin raised by the current view height, then moved sideways and up by the bob.
// The sideways part follows the view's second axis, so a rolled view also lifts or lowers it.
math::Vec3 bob_view_origin(const Cod2PlayerState& ps, std::int32_t level_time) {
    const float s = view_speed_cod2(ps, level_time);
    const float b = bob_amplitude(ps);
    const Cod2BobSines& bob = bob_sines_cod2(ps.bobCycle);
    const math::Axis axis = view_axis_cod2(ps.viewangles[0], ps.viewangles[1], ps.viewangles[2]);
    const math::Vec3& g = axis[1];
    const float t = s * b;
    // The bound lies halfway between 8 and the next single above it, so exactly 8 passes and
    // anything greater becomes 8.
    const float capped = static_cast<double>(t) > 8.000000476837158 ? 8.0f : t;
    const float side = bob.sin_phase * capped;
    math::Vec3 point{};
    point[0] = ps.origin[0] + side * g[0];
    point[1] = ps.origin[1] + side * g[1];
    point[2] = ps.origin[2] + ps.viewHeightCurrent + bob.wave_phase * 0.75f * capped + g[2] * side;
    return point;
}

bool weapon_holds_breath_cod2(const Cod2WeaponRecords& weapons, std::int32_t index) {
    const Cod2WeaponRecord* w = weapons.record(index);
    return w != nullptr && w->adsOverlayReticle != 0 && w->weaponClass != WEAPON_CLASS_ITEM;
}

// Runs the breath timer up while holding and down otherwise, then eases the scale toward what the
// timer calls for.
void update_hold_breath_cod2(Cod2PlayerState& ps, const ViewMotionClient& client, std::uint32_t buttons,
                             const Cod2WeaponRecords& weapons, std::int32_t msec, const Cod2BreathSettings& settings) {
    constexpr std::int32_t HOLDING = 0x4000;
    const std::int32_t hold = saturate_i32(static_cast<double>(settings.hold_time * 1000.0f));
    const std::int32_t gasp = saturate_i32(static_cast<double>(settings.gasp_time * 1000.0f));
    // No hold time switches the feature off and clears what an earlier hold left. It also keeps
    // `span` above zero for the division below, given a gasp time that is not negative.
    if (hold <= 0) {
        ps.pm_flags &= ~HOLDING;
        ps.holdBreathScale = 1.0f;
        ps.holdBreathTimer = 0;
        return;
    }
    const float a = client.ads_frac;
    const std::int32_t held = view_weapon_index(weapons, ps.pm_flags, client.weapon, client.offhand);
    if (a == 1.0f && weapon_holds_breath_cod2(weapons, held) && (buttons & 0x8000u) != 0) {
        // A hold starts only from an empty timer, so a breath let go early must be recovered in
        // full before the next one.
        if (ps.holdBreathTimer == 0) ps.pm_flags |= HOLDING;
    } else {
        ps.pm_flags &= ~HOLDING;
    }
    const std::int32_t span = saturating_add_i32(gasp, hold);
    if ((ps.pm_flags & HOLDING) != 0) {
        ps.holdBreathTimer = std::max(saturating_add_i32(ps.holdBreathTimer, msec), 0);
        if (ps.holdBreathTimer > hold) {
            // Running out jumps the timer to the full span. With 4000 ms of hold and 1000 of gasp
            // it is set to 5000, and no new hold can start for that long.
            ps.holdBreathTimer = span;
            ps.pm_flags &= ~HOLDING;
        }
    } else {
        ps.holdBreathTimer = std::max(saturating_add_i32(ps.holdBreathTimer, -msec), 0);
    }
    float target = 0.0f;
    float rate = 0.0f;
    if ((ps.pm_flags & HOLDING) != 0) {
        // Holding requires an aim of exactly 1, so this target is 0.
        target = 1.0f - a;
        rate = settings.hold_lerp_rate;
    } else {
        const float share = static_cast<float>(ps.holdBreathTimer) / static_cast<float>(span);
        const float o = (share * (settings.gasp_scale - 1.0f) + 1.0f) - 1.0f;
        // The scale is highest just after running out and falls back to 1 with the timer: at full
        // aim and a gasp scale of 4, a full timer gives 4 and half of it 2.5.
        target = a * o + 1.0f;
        rate = settings.gasp_lerp_rate;
    }
    const float d = target - ps.holdBreathScale;
    // The rule is that of `lerp_toward`, but the product is grouped differently and can round
    // differently, so calling that instead may change the last bits.
    const float step = (static_cast<float>(msec) * 0.001f) * (d * rate);
    if (std::fabs(d) <= 0.001f || std::fabs(d) < std::fabs(step)) {
        ps.holdBreathScale = target;
    } else {
        ps.holdBreathScale += step;
    }
}

}  // namespace brov::game::cod2

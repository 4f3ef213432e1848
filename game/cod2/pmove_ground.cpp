// The bodies of a CoD2 movement step: friction, acceleration, the walk, air,
// ladder, linked, noclip and spectator moves, the jump, the ladder check and
// the ground trace with its landing.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "game/cod2/pmove_steps.h"
#include "game/movement/mantle_table.h"
#include "math/unit_vec.h"
#include "math/yaw.h"

namespace brov::game::cod2::detail {

namespace {

// Turns a player command into velocity and origin, with the player state carrying what lasts
// between steps and the step locals what holds for one. The ground trace decides whether the
// player walks, stands on a slope too steep to walk or is airborne, and friction, the ladder check
// and the moves read that answer, so it has to be current before they run. Most moves share one
// path: friction, a wish velocity from the view axes and the command, acceleration toward it, then
// a slide through the world. Jumps, hard landings and ladders last over several steps as bits in
// pm_flags, with pm_time as their shared clock. Much of the arithmetic is done in double and
// rounded to single at chosen points, so regrouping an expression can change the last bit.
constexpr std::string_view TARGET = "brov_cod2::pmove::ground";
using math::Vec3;

// Reads the surface found by the last ground trace. On such ground friction takes nothing off, and
// walk_move accelerates at 1 and applies gravity.
bool slick(const Cod2PmoveLocals& pml) { return (pml.ground_trace.surface_flags & 0x2u) != 0; }
// A lean to either side counts, however small; callers cut the speed scale to 0.4 for it.
bool leaning_or_slow(const Cod2PlayerState& ps) { return (ps.pm_flags & 0x100) != 0 || ps.leanf != 0.0f; }
void scale(Vec3& v, float s) {
    for (float& c : v) c *= s;
}
Vec3 flat(const Vec3& v) { return {v[0], v[1], 0.0f}; }
Vec3 add_scaled_d(const Vec3& v, const Vec3& d, float s) {
    return {f32(f64(v[0]) + f64(d[0]) * f64(s)), f32(f64(v[1]) + f64(d[1]) * f64(s)),
            f32(f64(v[2]) + f64(d[2]) * f64(s))};
}
// forward × f + right × r per component in double, rounded to single.
Vec3 wish(const Vec3& forward, const Vec3& right, float f, float r) {
    return {f32(f64(forward[0]) * f64(f) + f64(right[0]) * f64(r)),
            f32(f64(forward[1]) * f64(f) + f64(right[1]) * f64(r)),
            f32(f64(forward[2]) * f64(f) + f64(right[2]) * f64(r))};
}
// The 0x40000 bit set here keeps ladder_check from taking hold again until the player has walked
// on ground. Off a ladder nothing changes, so the bit is not set by accident.
void drop_ladder(Cod2PlayerState& ps) {
    if ((ps.pm_flags & 0x20) != 0) ps.pm_flags = (ps.pm_flags & ~0x20) | 0x40000;
}
// near_ground and the stored trace are left alone: ground_trace sets near_ground itself before
// calling this, and jump_check still needs the surface for its sound.
void lose_ground(Cod2PlayerState& ps, Cod2PmoveLocals& pml) {
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    pml.ground_plane = false;
    pml.walking = false;
}
void jump_anim(Cod2PmoveContext& pm) {
    play_anim(pm, pm.cmd.forward_move < 0 ? PlayerAnimEvent::JumpBack : PlayerAnimEvent::Jump);
}

// speed × m / (root × 127) in double, rounded once; the root of the integer
// sum of squares is single.
float move_scale(std::int32_t speed, float m, std::int32_t sum_of_squares) {
    // The sum must not be zero, which callers check first. Dividing by the root keeps diagonals
    // from being faster: at speed 190, forward alone gives 190 / 127 = 1.496, times a wish length
    // of 127 is 190; forward and right give 1.058, times a length of 179.6 is 190 again.
    const float root = f32(std::sqrt(static_cast<double>(sum_of_squares)));
    return f32((f64(static_cast<float>(speed)) * f64(m)) / (f64(root) * 127.0));
}

float cmd_scale(const Cod2PmoveContext& pm) {
    const Cod2PlayerState& ps = *pm.ps;
    const std::int32_t f = pm.cmd.forward_move;
    const std::int32_t r = pm.cmd.right_move;
    const std::int32_t m = std::max(std::abs(f), std::abs(r));
    // No forward or side input would divide by zero below. The vertical buttons don't count here,
    // which is why spectator_move handles a zero result itself.
    if (m == 0) return 0.0f;
    float s = move_scale(ps.speed, static_cast<float>(m), f * f + r * r);
    if (leaning_or_slow(ps)) s *= 0.4f;
    if (ps.pm_type == 4) s *= pm.settings.spectate_speed_scale;
    if (ps.pm_type == 3) s *= 6.0f;
    if (ps.pm_type == 2) s *= 3.0f;
    return s;
}

// On a ladder the whole velocity is drawn toward the wish velocity, so this also brakes. Elsewhere
// speed is only added along wishdir until the part of the velocity in that direction reaches
// wishspeed; slowing down is left to friction.
void accelerate(Cod2PmoveContext& pm, Cod2PmoveLocals& pml, const Vec3& wishdir, float wishspeed, float accel) {
    Cod2PlayerState& ps = *pm.ps;
    Vec3& v = ps.velocity;
    if ((ps.pm_flags & 0x20) != 0) {
        Vec3 push{};
        for (int i = 0; i < 3; ++i) push[i] = wishdir[i] * wishspeed - v[i];
        const math::UnitAndLength u = math::unit_vec3_and_len(push);
        // The largest change in one step: 0.05 s at accel 9 and wishspeed 60 gives 27 units/s.
        // Capping it at the remaining difference keeps it from overshooting.
        float can = f32((f64(pml.frametime) * f64(accel)) * f64(wishspeed));
        can = std::min(can, u.length);
        v = add_scaled_d(v, u.unit, can);
        return;
    }
    const float current = f32(dot_d(v, wishdir));
    const float add = wishspeed - current;
    if (add <= 0.0f) return;
    // With stopspeed as a floor, a slow wish still gets up to speed briskly; the cap on the next
    // line stops it at wishspeed.
    float accelspeed = f32((f64(pml.frametime) * f64(accel)) * f64(std::max(wishspeed, pm.settings.stopspeed)));
    accelspeed = std::min(accelspeed, add);
    // A gain above inertia_max is checked against the smoothed velocity. If the full push would
    // turn the horizontal heading too far from it, the gain is cut to inertia_max, so a sharp
    // reversal takes several steps.
    if (ps.pm_type != 2 && accelspeed > pm.settings.inertia_max) {
        const double sx = ps.smoothed_velocity[0];
        const double sy = ps.smoothed_velocity[1];
        // Below 0.01 units/s (0.0001 squared) the smoothed velocity has no useful direction to
        // compare with, so a start from rest is not held back.
        if (sx * sx + sy * sy >= 0.0001) {
            const auto unit2 = [](float x, float y) -> std::array<float, 2> {
                const float r = std::sqrt(f32(f64(x) * f64(x) + f64(y) * f64(y)));
                if (r == 0.0f) return {0.0f, 0.0f};
                const double inv = 1.0 / f64(r);
                return {f32(f64(x) * inv), f32(f64(y) * inv)};
            };
            const auto s = unit2(ps.smoothed_velocity[0], ps.smoothed_velocity[1]);
            const Vec3 next = add_scaled_d(v, wishdir, accelspeed);
            const auto h = unit2(next[0], next[1]);
            // Both are unit vectors, so this is the cosine of the turn: 1 is straight on, 0 a
            // right angle, −1 a reversal. A smaller value means a sharper turn.
            const float d = f32(f64(s[0]) * f64(h[0]) + f64(s[1]) * f64(h[1]));
            if (d < pm.settings.inertia_angle) accelspeed = pm.settings.inertia_max;
        }
    }
    v = add_scaled_d(v, wishdir, accelspeed);
}

void jump_now(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const float jh = pm.settings.jump_height;
    // The launch speed that just reaches jump_height is √(2·g·h): height 39 at gravity 800 gives
    // 62400, or about 249.8 units/s.
    float v2 = f32((f64(jh) + f64(jh)) * f64(static_cast<float>(ps.gravity)));
    // A jump soon after the last one is weaker. At the full factor of 2.5 the 62400 above becomes
    // 24960, about 158 units/s, so the height falls to 1/2.5 as well. It has to read pm_time
    // before the reset below.
    if ((ps.pm_flags & 0x80000) != 0 && ps.pm_time <= 1800) v2 = v2 / landing_factor(pm.settings, ps.pm_time);
    lose_ground(ps, pml);
    ps.jumpTime = pm.cmd.server_time;
    ps.jumpOriginZ = ps.origin[2];
    ps.pm_flags |= 0x80000;
    // A zero pm_time together with 0x80000 tells landing_slowdown that this jump's landing has not
    // been dealt with yet; jumpOriginZ is what it compares the landing height with.
    ps.pm_time = 0;
    ps.velocity[2] = std::sqrt(v2);
    ps.aimSpreadScale = std::min(255.0f, ps.aimSpreadScale + pm.settings.jump_spread_add);
}

// Runs after jump_now, whose upward speed it scales down. The horizontal velocity is replaced, not
// added to.
void jump_off_ladder(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const Vec3 ladder = ps.vLadderVec;
    Vec3 dir = math::unit_vec3_and_len(flat(wish(pml.forward, pml.right, pm.cmd.forward_move, pm.cmd.right_move)))
                   .unit;
    const float d = f32(dot_d(dir, ladder));
    // vLadderVec points out of the ladder, so a negative dot means the command heads into it, and
    // the direction is mirrored off the face. With a ladder normal of (1, 0, 0), a push along (−1,
    // 0, 0) has d = −1 and becomes (1, 0, 0).
    if (d < 0.0f) {
        for (int i = 0; i < 3; ++i) dir[i] -= 2.0f * d * ladder[i];
        dir = math::unit_vec3_and_len(dir).unit;
    }
    ps.velocity[0] = dir[0] * pm.settings.jump_ladder_push_vel;
    ps.velocity[1] = dir[1] * pm.settings.jump_ladder_push_vel;
    ps.velocity[2] *= 0.75f;
    ps.pm_flags &= ~0x20;
}

// Works out the fall from the state before the step, because the move has already changed the
// current velocity. Called when the player gains walkable ground, with the ground trace already
// stored.
void land(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const float g = static_cast<float>(ps.gravity);
    const float v = pml.previous_velocity[2];
    const double dz = f64(pml.previous_origin[2]) - f64(ps.origin[2]);
    const float a = f32(-0.5 * f64(g));
    // Solves the fall for the impact speed: disc is v² + 2·g·dz, with dz the height lost in the
    // step. At gravity 800, v −400 and dz 10 it is 176000, the impact speed about 419.5, and the
    // equivalent drop from rest 110 units.
    const double disc = dz * (-4.0 * f64(a)) + f64(v) * f64(v);
    // Negative when the player ends higher than the old upward speed could have carried them.
    // There is no fall to measure, so no damage, event or slowdown follows.
    if (f32(disc) < 0.0f) return;
    const float root = std::sqrt(f32(disc));
    const float s = f32(-(f64(v) - ((-f64(v) - f64(root)) / (f64(a) + f64(a))) * f64(g)));
    const double h = f64(s) * f64(s) / (2.0 * f64(g));
    const float hs = f32(h);
    const std::uint32_t surf = pml.ground_trace.surface_flags;
    std::int32_t damage = fall_damage(pm.settings, hs);
    // Only the damage is dropped; the sounds and slowdown for undamaged landings below still
    // apply.
    if ((surf & 0x1u) != 0 || ps.pm_type > 5) damage = 0;
    std::int32_t parm = 0;
    if (hs > 12.0f) {
        const float q = f32((f64(hs) - 12.0) / 26.0);
        // Grows by 4 for each 26 units beyond 12 and stops at 24: a 25 unit drop gives 6, 38 gives
        // 8, and 142 or more gives 24.
        parm = std::min(24, static_cast<std::int32_t>(f64(q) * 4.0 + 4.0));
        play_anim(pm, PlayerAnimEvent::Land);
    }
    const std::int32_t t = surface_type(surf);
    if (damage > 0) {
        // Slick ground or full damage skips the pain timer and just takes a third off the speed.
        if ((surf & 0x2u) != 0 || damage == 100) {
            scale(ps.velocity, 0.67f);
        } else {
            const std::int32_t time = std::min(damage * 35, 1500);
            // Starts the 0x200 state, in which friction is 0.3 and walking acceleration a quarter
            // of normal. Damage 20 gives time 700, so pm_time is 1200.
            ps.pm_time = time + 500;
            ps.pm_flags |= 0x200;
            float factor = 0.2f;
            if (damage <= 28) {
                const float q = static_cast<float>(time) / -1000.0f;
                // Harder hits keep less speed: damage 20 keeps 0.5 − 0.7 × 0.3 = 0.29, and damage
                // 28 about 0.206, which meets the flat 0.2 used above that.
                factor = f32(f64(q) * f64(0.3f) + 0.5);
            }
            scale(ps.velocity, factor);
        }
        add_event(ps, EV_LANDING_PAIN_DEFAULT + t, damage);
    } else if (hs > 4.0f) {
        // Without damage the height picks the effect: up to 4 units nothing, below 8 a walking
        // step, below 12 a running step, and from 12 a landing that also slows the player. Surface
        // type 0 has no step event but does get the landing one.
        if (hs < 8.0f) {
            if (t != 0) add_event(ps, EV_FOOTSTEP_WALK_DEFAULT + t, 0);
        } else if (hs < 12.0f) {
            if (t != 0) add_event(ps, EV_FOOTSTEP_RUN_DEFAULT + t, 0);
        } else {
            scale(ps.velocity, 0.67f);
            add_event(ps, EV_LANDING_DEFAULT + t, parm);
        }
    }
}

// The 26 unit offsets of the all-solid escape, in the order they are tried.
constexpr std::array<std::array<float, 3>, 26> ESCAPE_OFFSETS{{
    {0, 0, 1},   {-1, 0, 1},   {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},    {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1},  {-1, 1, -1},
}};

Cod2GroundTrace ground_of(const world::MoveTraceCod2& t) {
    return {t.fraction, t.normal, t.surface_flags, static_cast<std::int32_t>(t.entity_num), t.startsolid,
            t.allsolid};
}

}  // namespace

// Rises in a line from 1 at time 0 to 2.5 at 1700 and stays there; 1200 gives about 2.06. friction
// multiplies by it and jump_now divides by it, so both running and jumping suffer after a landing.
float landing_factor(const Cod2PmoveSettings& settings, std::int32_t pm_time) {
    if (!settings.jump_slowdown_enable) return 1.0f;
    if (pm_time >= 1700) return 2.5f;
    return f32(1.0 + f64(static_cast<float>(pm_time)) * 0.0008823529060464352);
}

std::int32_t fall_damage(const Cod2PmoveSettings& settings, float height) {
    const float lo = settings.fall_damage_min_height;
    const float hi = settings.fall_damage_max_height;
    // Also keeps the division below from having a zero or negative span.
    if (lo >= hi) {
        log::warn(TARGET, "bg_fallDamageMaxHeight must be greater than bg_fallDamageMinHeight");
        return 0;
    }
    if (height <= lo) return 0;
    if (height >= hi) return 100;
    // Linear between the limits and truncated: with limits 200 and 400, a fall of 250 costs 25 and
    // one of 201 costs 0.
    const double q = (f64(height) - f64(lo)) / f64(hi - lo) * 100.0;
    return std::clamp(static_cast<std::int32_t>(q), 0, 100);
}

void friction(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    Vec3& v = ps.velocity;
    double sum = f64(v[0]) * f64(v[0]) + f64(v[1]) * f64(v[1]);
    // While walking, the vertical part doesn't count toward speed, but it is still cleared or
    // scaled with the rest below.
    if (!pml.walking) sum += f64(v[2]) * f64(v[2]);
    const float speed = std::sqrt(f32(sum));
    if (speed < 1.0f) {
        v = {};
        return;
    }
    // Stays zero in the air, on slick ground and under 0x400, so those keep their speed unless the
    // player is a spectator.
    float drop = 0.0f;
    if (pml.walking && !slick(pml) && (ps.pm_flags & 0x400) == 0) {
        // Below stopspeed the loss no longer shrinks with speed, so a player comes to rest instead
        // of creeping on.
        float control = std::max(speed, pm.settings.stopspeed);
        if ((ps.pm_flags & 0x200) != 0) {
            control = control * 0.3f;
        } else if ((ps.pm_flags & 0x80000) != 0) {
            if (ps.pm_time <= 1800) {
                control = control * landing_factor(pm.settings, ps.pm_time);
            } else {
                // The slowdown after a jump has run out, so its flags and take-off height are
                // dropped and friction is normal again.
                ps.pm_flags &= ~(0x80000 | 0x400 | 0x200);
                ps.jumpOriginZ = 0.0f;
            }
        }
        drop = f32(f64(pml.frametime) * (f64(pm.settings.friction) * f64(control)));
    }
    // Spectators lose speed in proportion, with or without ground: a 0.05 s step takes a quarter,
    // 400 to 300.
    if (ps.pm_type == 4) drop = f32(f64(drop) + f64(pml.frametime) * (f64(speed) * 5.0));
    float next = std::max(speed - drop, 0.0f);
    // Speed is at least 1 here, so the division is sound, and the clamp above keeps friction from
    // reversing the motion.
    next = next / speed;
    scale(v, next);
}

// Gives the direction of the legs relative to the view, within ±90. It measures how far the origin
// really moved, so the walk and air moves call it after sliding.
void set_movement_dir(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if ((ps.pm_flags & 0x1) != 0 && (ps.eFlags & 0x300) == 0) {
        const float d = angle_normalize_180(ps.proneDirection - ps.viewangles[1]);
        ps.movementDir = static_cast<std::int32_t>(std::clamp(d, -90.0f, 90.0f));
        return;
    }
    // ladder_move sets the direction itself.
    if ((ps.pm_flags & 0x20) != 0) return;
    const float dx = ps.origin[0] - pml.previous_origin[0];
    const float dy = ps.origin[1] - pml.previous_origin[1];
    const float moved = std::sqrt(dx * dx + dy * dy);
    // Five units per second is the least that counts, 0.25 units in a 0.05 s step, so pushing
    // against a wall leaves the legs straight.
    if (moving(pm.cmd) && ps.groundEntityNum != world::ENTITY_NUM_NONE && moved > pml.frametime * 5.0f) {
        const float yaw = math::vector_to_yaw_cod2(dx, dy);
        std::int32_t d = static_cast<std::int32_t>(angle_normalize_180(yaw - ps.viewangles[1]));
        // Backing up turns the legs to face against the travel: straight back is 180 and becomes
        // 0, 170 becomes −10, and −170 becomes 10.
        if (pm.cmd.forward_move < 0) d = d + 180 > 180 ? d + 180 - 360 : d + 180;
        ps.movementDir = std::clamp(d, -90, 90);
        return;
    }
    ps.movementDir = 0;
}

// Decides what the player stands on and sets ground_plane, walking and near_ground for the rest of
// the step. It can also move the origin, when the player is stuck in solid.
void ground_trace(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    const bool locked = (ps.eFlags & 0x300) != 0;
    Vec3 start = ps.origin;
    Vec3 end = ps.origin;
    if (locked) {
        end[2] = ps.origin[2] - 1.0f;
    } else {
        start[2] = ps.origin[2] + 0.25f;
        end[2] = ps.origin[2] - 0.25f;
    }
    world::MoveTraceCod2 t = move_trace(pm, start, end, pm.mins, pm.maxs, pm.tracemask);
    pml.ground_trace = ground_of(t);
    if (t.allsolid) {
        bool escaped = false;
        // Stuck in solid: neighbouring points one unit away on each axis are tried, the upper ones
        // first, and the first that is not all solid becomes the new origin.
        for (const auto& off : ESCAPE_OFFSETS) {
            const Vec3 point{ps.origin[0] + off[0], ps.origin[1] + off[1], ps.origin[2] + off[2]};
            const world::MoveTraceCod2 p = move_trace(pm, point, point, pm.mins, pm.maxs, pm.tracemask);
            if (p.allsolid) continue;
            const Vec3 down{point[0], point[1], point[2] - 1.0f};
            t = move_trace(pm, point, down, pm.mins, pm.maxs, pm.tracemask);
            pml.ground_trace = ground_of(t);
            ps.origin = point;
            // The downward trace is one unit long, so its fraction is also the distance to drop.
            ps.origin[2] -= t.fraction;
            escaped = true;
            break;
        }
        if (!escaped) {
            lose_ground(ps, pml);
            ps.pm_flags &= ~0x80000;
            ps.jumpOriginZ = 0.0f;
            return;
        }
    }
    // A start that is only touching solid gets a second try 0.001 lower. If that fails too, the
    // player counts as airborne but keeps the jump state, unlike the stuck case above.
    if (t.startsolid) {
        Vec3 lower = start;
        lower[2] -= 0.001f;
        t = move_trace(pm, lower, end, pm.mins, pm.maxs, pm.tracemask);
        pml.ground_trace = ground_of(t);
        if (t.startsolid) {
            lose_ground(ps, pml);
            return;
        }
    }
    if (t.fraction == 1.0f) {
        const bool had = ps.groundEntityNum != world::ENTITY_NUM_NONE;
        // A player who just had ground is probed 64 units down, so walking off a step or down
        // stairs counts as near the ground and plays no jump. One already airborne must be within
        // 1/64 of a unit.
        const Vec3 down{ps.origin[0], ps.origin[1], ps.origin[2] - (had ? 64.0f : 1.0f)};
        const world::MoveTraceCod2 d = move_trace(pm, ps.origin, down, pm.mins, pm.maxs, pm.tracemask);
        pml.near_ground = had ? (d.fraction < 1.0f) : (d.fraction < 0.015625f);
        if (had && d.fraction == 1.0f) jump_anim(pm);
        lose_ground(ps, pml);
        return;
    }
    // Leaving the surface at more than 10 units/s counts as takeoff. Without this a fresh jump,
    // still within a quarter unit of the floor, would be put straight back on it. Ladder climbers
    // are exempt.
    if ((ps.pm_flags & 0x20) == 0 && ps.velocity[2] > 0.0f && f32(dot_d(ps.velocity, t.normal)) > 10.0f) {
        jump_anim(pm);
        lose_ground(ps, pml);
        return;
    }
    // Steeper than about 45.6° can't be walked on. The plane is still kept, so air_move can clip
    // the velocity along it, and the jump slowdown ends.
    if (t.normal[2] < 0.7f) {
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
        pml.near_ground = true;
        pml.ground_plane = true;
        pml.walking = false;
        ps.pm_flags &= ~0x80000;
        ps.jumpOriginZ = 0.0f;
        return;
    }
    pml.near_ground = true;
    pml.ground_plane = true;
    pml.walking = true;
    // Has to come before the ground entity is stored, since its absence is what marks a landing; a
    // player already on ground doesn't land again.
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) land(pm, pml);
    ps.groundEntityNum = static_cast<std::int32_t>(t.entity_num);
    add_touch(pm, ps.groundEntityNum);
}

// Takes hold of a ladder, keeps hold or lets go. An early return on a ladder means still holding;
// reaching the end while on one means letting go.
void ladder_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (pml.walking) ps.pm_flags &= ~0x40000;
    const bool on_ladder = (ps.pm_flags & 0x20) != 0;
    // A timed slowdown leaves a climber's hold as it is for now.
    if (on_ladder && ps.pm_time != 0 && (ps.pm_flags & (0x400 | 0x200)) != 0) return;
    // The probe is 6 units narrower on each side and starts 8 units up, so low edges near the feet
    // don't count. The top is never below the bottom, even for a low player box.
    const Vec3 mins{pm.mins[0] + 6.0f, pm.mins[1] + 6.0f, 8.0f};
    const Vec3 maxs{pm.maxs[0] - 6.0f, pm.maxs[1] - 6.0f, std::max(pm.maxs[2], 8.0f)};
    const float dist = pml.walking ? 8.0f : 30.0f;
    Vec3 dir{};
    if (on_ladder && !pml.walking) {
        // A climber is probed straight into the ladder, so looking around doesn't lose the grip;
        // otherwise the view direction decides.
        dir = {-ps.vLadderVec[0], -ps.vLadderVec[1], -ps.vLadderVec[2]};
    } else {
        dir = math::unit_vec3_and_len(flat(pml.forward)).unit;
    }
    if (ps.pm_type > 5) {
        ps.groundEntityNum = world::ENTITY_NUM_NONE;
        pml.walking = false;
    } else if ((ps.pm_flags & 0x40000) == 0 && ps.viewHeightTarget != 11 &&
               static_cast<std::int64_t>(pm.cmd.server_time) - ps.jumpTime >= 300) {
        const Vec3 end = add_scaled_d(ps.origin, dir, dist);
        const world::MoveTraceCod2 t = move_trace(pm, ps.origin, end, mins, maxs, pm.tracemask);
        if (t.fraction < 1.0f && (t.surface_flags & 0x8u) != 0 &&
            !(pml.walking && pm.cmd.forward_move <= 0)) {
            if (on_ladder) return;
            // A second probe goes straight against the face that was hit. Both must find a ladder
            // surface, so a glancing view past its edge isn't enough.
            const Vec3 back = add_scaled_d(ps.origin, t.normal, -dist);
            const world::MoveTraceCod2 t2 = move_trace(pm, ps.origin, back, mins, maxs, pm.tracemask);
            if (t2.fraction < 1.0f && (t2.surface_flags & 0x8u) != 0) {
                ps.vLadderVec = t.normal;
                ps.pm_flags |= 0x20;
                return;
            }
        }
    }
    if (on_ladder) {
        drop_ladder(ps);
        if (!pml.walking) play_anim(pm, PlayerAnimEvent::Jump);
    }
}

// Cuts the speed once when a jump's landing is first handled, and again when its timer has run
// out; between the two it changes nothing.
void landing_slowdown(Cod2PmoveContext& pm, Cod2PmoveLocals&) {
    Cod2PlayerState& ps = *pm.ps;
    if ((ps.pm_flags & 0x80000) == 0 || (ps.pm_flags & 0x20) != 0) return;
    float factor = 1.0f;
    if (ps.pm_time <= 1800) {
        if (ps.pm_time == 0) {
            // Landing less than 18 units above the take-off starts the clock at 1800 and keeps
            // 0.65 of the speed: a jump from 0 to 10. Reaching a ledge at 20 starts it at 1200 and
            // keeps 0.5.
            if (ps.origin[2] < ps.jumpOriginZ + 18.0f) {
                ps.pm_time = 1800;
                factor = 0.65f;
            } else {
                ps.pm_time = 1200;
                factor = 0.5f;
            }
        }
    } else {
        ps.pm_flags &= ~(0x80000 | 0x20);
        ps.jumpOriginZ = 0.0f;
        factor = 0.65f;
    }
    // Only the loss of speed is switched off; the flags and timer run on as before.
    if (!pm.settings.jump_slowdown_enable) factor = 1.0f;
    scale(ps.velocity, factor);
}

bool jump_check(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    if (static_cast<std::int64_t>(pm.cmd.server_time) - ps.jumpTime < 500 || (ps.pm_flags & (0x1000 | 0x4)) != 0 ||
        ps.pm_type > 5 || ps.viewHeightTarget == 11 || ps.viewHeightTarget == 40 ||
        (pm.cmd.buttons & 0x400u) == 0) {
        return false;
    }
    // A held button doesn't repeat the jump. Clearing it in the command means that later code in
    // this step, and the next step if it is handed this command as the old one, sees it as not
    // pressed.
    if ((pm.old_cmd.buttons & 0x400u) != 0) {
        pm.cmd.buttons &= ~0x400u;
        return false;
    }
    const std::uint32_t surf = pml.ground_trace.surface_flags;
    jump_now(pm, pml);
    // The ladder bit survives jump_now, so it can still be tested here. jump_off_ladder clears it,
    // and air_move then accelerates as in open air.
    if ((ps.pm_flags & 0x20) != 0) {
        add_event(ps, EV_JUMP_WOOD, 0);
        jump_off_ladder(pm, pml);
    } else if ((surf & 0x2000u) == 0) {
        const std::int32_t t = surface_type(surf);
        if (t != 0) add_event(ps, EV_JUMP_DEFAULT + t, 0);
    }
    jump_anim(pm);
    return true;
}

void walk_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    friction(pm, pml);
    const float f0 = pm.cmd.forward_move;
    const float r0 = pm.cmd.right_move;
    // The back and strafe scales change the speed only, not the direction, since the wish below
    // uses the raw input. At speed 190 and a back scale of 0.7, full backward gives 133.
    const float f = f0 < 0.0f ? std::fabs(f0 * pm.settings.back_speed_scale) : f0;
    const float r = std::fabs(r0 * pm.settings.strafe_speed_scale);
    const float m = std::max(f, r);
    float scale_v = 0.0f;
    if (m != 0.0f) {
        const std::int32_t fi = pm.cmd.forward_move;
        const std::int32_t ri = pm.cmd.right_move;
        scale_v = move_scale(ps.speed, m, fi * fi + ri * ri);
        if (leaning_or_slow(ps)) scale_v *= 0.4f;
        if (ps.pm_type == 3) {
            scale_v *= 6.0f;
        } else if (ps.pm_type == 2) {
            scale_v *= 3.0f;
        } else {
            const float fixed = ps.viewHeightTarget == 11 ? 0.15f : ps.viewHeightTarget == 40 ? 0.65f : 1.0f;
            float factor = fixed;
            // Between crouched and prone the factor slides over 400 ms instead of jumping: halfway
            // down to prone it is 0.15 × 0.5 + 0.65 × 0.5 = 0.4. Changes to or from standing use
            // the fixed factor.
            if (ps.viewHeightLerpTime != 0) {
                const std::int64_t dt = static_cast<std::int64_t>(pm.cmd.server_time) - ps.viewHeightLerpTime;
                float t = std::max(static_cast<float>(dt) / 400.0f, 0.0f);
                if (t > 1.0f) t = 1.0f;
                if (t != 0.0f) {
                    const double u = 1.0 - f64(t);
                    if (ps.viewHeightTarget == 11) {
                        factor = f32(f64(0.15f) * f64(t) + f64(0.65f) * u);
                    } else if (ps.viewHeightTarget == 40 && ps.viewHeightLerpDown == 0) {
                        factor = f32(f64(0.65f) * f64(t) + f64(0.15f) * u);
                    }
                }
            }
            scale_v *= factor;
        }
        if (pm.weapon_speed_scale > 0.0f) scale_v *= pm.weapon_speed_scale;
        if ((pm.cmd.buttons & 0x800u) != 0) scale_v *= 0.4f;
    }
    ps.damageTimer = std::max(0, ps.damageTimer - static_cast<std::int32_t>(pml.frametime * 1000.0f));
    const Vec3 n = pml.ground_trace.normal;
    // The view axes are flattened, laid along the ground plane and made unit length again, so
    // neither looking up or down nor a slope shortens the wish.
    const Vec3 forward = math::unit_vec3_and_len(clip_velocity(flat(pml.forward), n), true).unit;
    const Vec3 right = math::unit_vec3_and_len(clip_velocity(flat(pml.right), n), true).unit;
    const Vec3 wishvel = wish(forward, right, f0, r0);
    const math::UnitAndLength w = math::unit_vec3_and_len(wishvel, true);
    const float wishspeed = w.length * scale_v;
    // The gain is proportional to wishspeed, so the slower stances get a higher rate to make up
    // for it.
    float accel = ps.viewHeightTarget == 11 ? 19.0f : ps.viewHeightTarget == 40 ? 12.0f : 9.0f;
    if ((ps.pm_flags & 0x400) != 0 || slick(pml)) accel = 1.0f;
    if ((ps.pm_flags & 0x200) != 0) accel *= 0.25f;
    accelerate(pm, pml, w.unit, wishspeed, accel);
    if ((ps.pm_flags & 0x400) != 0 || slick(pml)) {
        // Friction takes nothing here, so gravity is added and the clip below turns it into a
        // slide down the slope.
        ps.velocity[2] = f32(f64(ps.velocity[2]) - f64(pml.frametime) * f64(static_cast<float>(ps.gravity)));
    }
    const Vec3 old = ps.velocity;
    Vec3 clipped = clip_velocity(old, n);
    // Clipping to a slope shortens the velocity; the old length is put back so that slopes don't
    // slow a walker. It is skipped when the clipped velocity no longer points the old way.
    if (dot_d(clipped, old) > 0.0) {
        const float old_speed = std::sqrt(f32(dot_d(old, old)));
        clipped = math::unit_vec3_and_len(clipped, true).unit;
        scale(clipped, old_speed);
    }
    ps.velocity = clipped;
    if (ps.velocity[0] != 0.0f || ps.velocity[1] != 0.0f) step_slide_move(pm, pml, false);
    set_movement_dir(pm, pml);
}

// Steering is weak, at accel 1 against 9 for a standing walk, and purely horizontal.
void air_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    friction(pm, pml);
    const float s = cmd_scale(pm);
    const Vec3 forward = math::unit_vec3_and_len(flat(pml.forward), true).unit;
    const Vec3 right = math::unit_vec3_and_len(flat(pml.right), true).unit;
    Vec3 wishvel = wish(forward, right, pm.cmd.forward_move, pm.cmd.right_move);
    wishvel[2] = 0.0f;
    const math::UnitAndLength w = math::unit_vec3_and_len(wishvel, true);
    accelerate(pm, pml, w.unit, s * w.length, 1.0f);
    // Ground too steep to walk on still deflects the fall along its face.
    if (pml.ground_plane) ps.velocity = clip_velocity(ps.velocity, pml.ground_trace.normal);
    step_slide_move(pm, pml, true);
    set_movement_dir(pm, pml);
}

void ladder_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    // The jump takes effect in the same step, which goes on as an air move.
    if (jump_check(pm, pml)) {
        air_move(pm, pml);
        return;
    }
    const float s = cmd_scale(pm);
    const float forward_z = pml.forward[2];
    const Vec3 ladder = ps.vLadderVec;
    Vec3 right = math::unit_vec3_and_len(flat(pml.right), true).unit;
    const float d = f32(dot_d(right, ladder));
    // Takes out the part along the ladder's normal, so side input moves across the face and not
    // off it.
    right = add_scaled_d(right, ladder, -d);
    Vec3 wishvel{};
    if (pm.cmd.forward_move != 0) {
        // The view pitch sets the climb: a level view gives 0.625 of full, forward z of 0.15 or
        // more full speed up, −0.25 none, and −0.65 or less full speed down.
        const float factor = std::clamp(f32((f64(forward_z) + 0.25) * 2.5), -1.0f, 1.0f);
        wishvel[2] = f32((f64(factor) * (f64(static_cast<float>(pm.cmd.forward_move)) * 0.5)) * f64(s));
    }
    if (pm.cmd.right_move != 0) {
        const float r = f32((f64(static_cast<float>(pm.cmd.right_move)) * f64(0.2f)) * f64(s));
        for (int i = 0; i < 3; ++i) wishvel[i] = f32(f64(right[i]) * f64(r) + f64(wishvel[i]));
    }
    const math::UnitAndLength w = math::unit_vec3_and_len(wishvel, true);
    accelerate(pm, pml, w.unit, w.length, 9.0f);
    Vec3& v = ps.velocity;
    // Without forward input gravity's share works against the vertical speed from either side and
    // stops at zero, so the climber hangs still and doesn't slide down.
    if (pm.cmd.forward_move == 0) {
        const double pull = f64(pml.frametime) * f64(static_cast<float>(ps.gravity));
        if (v[2] > 0.0f) {
            const double z = f64(v[2]) - pull;
            v[2] = z < 0.0 ? 0.0f : f32(z);
        } else if (v[2] < 0.0f) {
            const double z = f64(v[2]) + pull;
            v[2] = z > 0.0 ? 0.0f : f32(z);
        }
    }
    if (pm.cmd.right_move == 0) {
        const float len = std::sqrt(f32(f64(right[0]) * f64(right[0]) + f64(right[1]) * f64(right[1])));
        Vec3 unit{};
        if (len != 0.0f) {
            const double inv = 1.0 / f64(len);
            unit = {f32(f64(right[0]) * inv), f32(f64(right[1]) * inv), 0.0f};
        }
        const float side = f32(dot_d(v, unit));
        // Sideways drift loses 16 times its speed per second, and at least 1 per step so that it
        // ends. In 0.05 s a drift of 100 loses 80; one of 1 is removed whole.
        float k = f32(f64(pml.frametime) * (f64(side) * 16.0));
        if (k > 0.0f && k < 1.0f) k = 1.0f;
        if (k < 0.0f && k > -1.0f) k = -1.0f;
        if (std::fabs(k) < std::fabs(side)) {
            v = add_scaled_d(v, unit, -side);
            v = add_scaled_d(v, unit, side - k);
        } else {
            v = add_scaled_d(v, unit, -side);
        }
    }
    if (!pml.walking) {
        Vec3 h{v[0], v[1], 0.0f};
        const float into = f32(dot_d(h, ladder));
        h = add_scaled_d(h, ladder, -into);
        v[0] = h[0];
        v[1] = h[1];
        const float hs = f32(f64(v[0]) * f64(v[0]) + f64(v[1]) * f64(v[1]));
        // Off the ground, a climber who isn't moving faster sideways than vertically is pressed
        // into the ladder at 50 units/s, which keeps them against the face. This includes one
        // hanging still.
        if (f64(hs) <= f64(v[2]) * f64(v[2])) v = add_scaled_d(v, ladder, -50.0f);
    }
    step_slide_move(pm, pml, false);
    // The normal's yaw plus 180 faces the ladder, so the legs stay turned to it while the view
    // swings, up to 75° either way.
    const float off = angle_normalize_180(math::vector_to_yaw_cod2(ladder[0], ladder[1]) + 180.0f -
                                          ps.viewangles[1]);
    ps.movementDir = static_cast<std::int32_t>(std::clamp(off, -75.0f, 75.0f));
}

// Does no moving of its own: the velocity is cleared, and only stance, timers and footsteps go on.
void linked_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    lose_ground(ps, pml);
    ps.velocity = {};
    drop_ladder(ps);
    update_aim_slowdown(pm);
    stance_step(pm, pml);
    drop_timers(pm, pml);
    footsteps(pm, pml);
}

void noclip_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    drop_ladder(ps);
    update_aim_slowdown(pm);
    ps.viewHeightTarget = 60;
    const float speed = math::unit_vec3_and_len(ps.velocity).length;
    if (speed < 1.0f) {
        ps.velocity = {};
    } else {
        // Half as strong again as the walking friction setting, and it acts in all directions and
        // without ground.
        const float drop = pml.frametime * pm.settings.friction * 1.5f * std::max(speed, pm.settings.stopspeed);
        scale(ps.velocity, std::max(speed - drop, 0.0f) / speed);
    }
    const std::int32_t f = pm.cmd.forward_move;
    const std::int32_t r = pm.cmd.right_move;
    // One button rises and the other sinks; both together cancel out.
    const std::int32_t u = ((pm.cmd.buttons & 0x80u) != 0 ? 127 : 0) - ((pm.cmd.buttons & 0x40u) != 0 ? 127 : 0);
    Vec3 wishvel{};
    for (int i = 0; i < 3; ++i) {
        wishvel[i] = pml.forward[i] * static_cast<float>(f) + pml.right[i] * static_cast<float>(r) +
                     pml.up[i] * static_cast<float>(u);
    }
    const std::int32_t m = std::max({std::abs(f), std::abs(r), std::abs(u)});
    float s = 0.0f;
    if (m != 0) {
        // The same scale as move_scale, with the vertical input counted as a third axis.
        s = f32(f64(static_cast<float>(ps.speed)) * m / (std::sqrt(static_cast<double>(f * f + r * r + u * u)) * 127.0));
        if (leaning_or_slow(ps)) s *= 0.4f;
        if (ps.pm_type == 3) s *= 6.0f;
        if (ps.pm_type == 2) s *= 3.0f;
    }
    const math::UnitAndLength w = math::unit_vec3_and_len(wishvel, true);
    accelerate(pm, pml, w.unit, w.length * s, 9.0f);
    // The origin is moved directly with no trace, which is what lets the player pass through
    // solid.
    for (int i = 0; i < 3; ++i) ps.origin[i] += ps.velocity[i] * pml.frametime;
    drop_timers(pm, pml);
}

void spectator_move(Cod2PmoveContext& pm, Cod2PmoveLocals& pml) {
    Cod2PlayerState& ps = *pm.ps;
    drop_ladder(ps);
    update_aim_slowdown(pm);
    stance_step(pm, pml);
    friction(pm, pml);
    float s = cmd_scale(pm);
    const float u = ((pm.cmd.buttons & 0x80u) != 0 ? 127.0f : 0.0f) - ((pm.cmd.buttons & 0x40u) != 0 ? 127.0f : 0.0f);
    // cmd_scale is zero for a purely vertical command, so its scale is made here: speed × 127 /
    // 127², which times a wish length of 127 gives the full speed, before the lean and spectate
    // scales.
    if (s == 0.0f && u != 0.0f) {
        s = static_cast<float>(ps.speed) * 127.0f / 16129.0f;
        if (leaning_or_slow(ps)) s *= 0.4f;
        s *= pm.settings.spectate_speed_scale;
    }
    Vec3 wishvel = wish(pml.forward, pml.right, pm.cmd.forward_move, pm.cmd.right_move);
    wishvel[2] += u;
    const math::UnitAndLength w = math::unit_vec3_and_len(wishvel, true);
    accelerate(pm, pml, w.unit, w.length * s, 8.0f);
    // Unlike noclip, this goes through the slide move and not straight to the origin.
    step_slide_move(pm, pml, false);
    drop_timers(pm, pml);
}

}  // namespace brov::game::cod2::detail

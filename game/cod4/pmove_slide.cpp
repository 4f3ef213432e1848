/*
 * Moves the player's box through the level and holds the friction, acceleration, heading and prone
 * checks that go with it. The step-slide move slides once at floor level, may slide again from a
 * raised start, and keeps the attempt that got further along the starting velocity. The slide
 * itself traces, collects the planes it meets and clips the velocity against them. All of this
 * works on the origin and velocity in the player state, and a trace that starts in a player body
 * removes bodies from the shared mask for the traces after it. Sums are mostly made in double and
 * rounded to single when stored, so their order affects results.
 */
#include "game/cod4/pmove_slide.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/rounding.h"
#include "math/math.h"
#include "math/x87.h"
#include "math/x87_angle_steps.h"
#include "math/yaw.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_JUMP_END_CLEARS_COD4 = PMF_LANDED_SLOW_COD4 | PMF_JUMPING_COD4 | PMF_MELEE_CHARGE_COD4;
constexpr std::int32_t EF_PRONE_TURN_LOCKS_COD4 = 0x300;

// Each product is widened before it is formed and x and y are added before z; another order can
// round differently and shift results that are compared with thresholds.
double dot_in_double(const math::Vec3& a, const math::Vec3& b) {
    return (f64(a[0]) * b[0] + f64(a[1]) * b[1]) + f64(a[2]) * b[2];
}

std::int32_t clamp_stick(std::int32_t v, std::int32_t limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

// The single wrap of a yaw difference already scaled by 1/360.
std::int32_t wrap_scaled_yaw(float t) {
    // A difference of 350 degrees arrives as 0.972; `whole` is then 1 and the result is about -10.
    // Exactly half a turn comes out as -180, not +180.
    const float whole = std::floor(t + 0.5f);
    return brov::cod4::saturate_to_i32(f64(f32((f64(t) - whole) * 360.0)));
}

}  // namespace

void pm_friction_cod4(PlayerStateCod4& ps, const PmoveLocalsCod4& pml, const RulesCod4& rules) {
    math::Vec3& v = ps.velocity;
    // On the ground the vertical speed is left out of the measured speed, though the final scale
    // still applies to all three components.
    const double w = pml.walking ? 0.0 : f64(v[2]);
    double s = std::sqrt((f64(v[0]) * v[0] + f64(v[1]) * v[1]) + w * w);
    // This also keeps the division by `s` at the end away from zero.
    if (s < 1.0) {
        v = {0.0f, 0.0f, 0.0f};
        return;
    }
    const double ft = pml.frametime;
    double drop = 0.0;
    if ((ps.pm_flags & PMF_MELEE_CHARGE_COD4) != 0) {
        drop = ft * rules.melee_charge_friction;
    } else if (pml.walking && (ps.pm_flags & PMF_NO_FRICTION_COD4) == 0 &&
               (pml.ground_trace.surface_flags & SURF_SLICK_COD4) == 0) {
        // Below `stopspeed` the drop no longer shrinks with the speed, so a slow walker comes to a
        // full stop instead of slowing down forever.
        double control = s < f64(rules.stopspeed) ? f64(rules.stopspeed) : s;
        if ((ps.pm_flags & PMF_LANDED_SLOW_COD4) != 0) {
            control *= 0.30000001192092896;
        } else if ((ps.pm_flags & PMF_JUMPING_COD4) != 0) {
            s = f64(f32(s));
            control = f64(f32(control));
            double factor = 1.0;
            // Friction also ends a jump: after 1800 the flags are cleared together and the stored
            // takeoff height goes with them. The factor stays 1 in that case.
            if (ps.pm_time > 1800) {
                ps.pm_flags &= ~PMF_JUMP_END_CLEARS_COD4;
                ps.jumpOriginZ = 0.0f;
            } else if (rules.jump_slowdown_enable) {
                // The factor grows with `pm_time` from 1 toward 2.5: at 850 it is 850 x 1.5 / 1700
                // + 1 = 1.75, and at 1699 it is just under 2.5, so the fixed value continues the
                // ramp without a jump.
                factor = ps.pm_time > 1699 ? 2.5 : (ps.pm_time * 1.5) * 0.00058823527069762349 + 1.0;
            }
            control = factor * control;
        }
        drop = 0.0 + ft * (f64(rules.friction) * control);
    }
    // The spectator's own friction is proportional to speed: at 190 units/s and 50 ms it takes
    // 0.05 x 5 x 190 = 47.5 and leaves 142.5.
    if (ps.pm_type == 4) drop = drop + ft * (5.0 * s);
    const double left = s - drop;
    // Stopping at 0 matters because a drop larger than the speed would otherwise turn the velocity
    // around.
    const double k = (left > 0.0 ? left : 0.0) / s;
    for (float& c : v) c = f32(c * k);
}

void pm_accelerate_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, const math::Vec3& wishdir, float wishspeed,
                        float accel) {
    PlayerStateCod4& ps = pmove_player(pm);
    math::Vec3& v = ps.velocity;
    // On a ladder the velocity is pulled straight toward the wished one, so this branch can slow
    // or turn the player, which the normal branch below does not do along the wished direction.
    // The pull is limited to `can_push` and ends exactly at the wish when that is nearer.
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) {
        math::Vec3 push{};
        for (std::size_t i = 0; i < 3; ++i) push[i] = wishdir[i] * wishspeed - v[i];
        const double l2 = dot_in_double(push, push);
        math::Vec3 dir = push;
        float length = 0.0f;
        if (l2 != 0.0) {
            const double l = std::sqrt(l2);
            for (std::size_t i = 0; i < 3; ++i) dir[i] = f32(push[i] * (1.0 / l));
            length = f32(l);
        }
        const float can_push = f32(f64(pml.frametime) * accel * wishspeed);
        const float c = length < can_push ? length : can_push;
        for (std::size_t i = 0; i < 3; ++i) v[i] = f32(f64(dir[i]) * c + v[i]);
        return;
    }
    // Only the speed already held along `wishdir` counts. With a wish of 190, 100 held,
    // acceleration 9, 50 ms and a `stopspeed` below 190, 90 is missing and 85.5 is added, giving
    // 185.5. A player already faster than the wish is left unchanged.
    const double add = f64(wishspeed) - dot_in_double(v, wishdir);
    if (add <= 0.0) return;
    const float control = pm.rules.stopspeed > wishspeed ? pm.rules.stopspeed : wishspeed;
    double acc = f64(pml.frametime) * accel * control;
    if (add < acc) acc = add;
    // A large push is cut to `inertia_max` when the horizontal velocity it would give turns too
    // far from `inertia_dir`. The test below compares the cosine between the two with
    // `inertia_angle`, multiplied out so that nothing is divided. An `inertia_dir` close to zero
    // sets no limit.
    if (ps.pm_type != 2 && acc > f64(pm.rules.inertia_max)) {
        const double qx = ps.inertia_dir[0];
        const double qy = ps.inertia_dir[1];
        const double qq = qx * qx + qy * qy;
        if (!(qq < 0.0001)) {
            const double nx = v[0] + acc * wishdir[0];
            const double ny = v[1] + acc * wishdir[1];
            if (!(std::sqrt(qq * (nx * nx + ny * ny)) * pm.rules.inertia_angle <= nx * qx + ny * qy)) {
                acc = pm.rules.inertia_max;
            }
        }
    }
    for (std::size_t i = 0; i < 3; ++i) v[i] = f32(v[i] + acc * wishdir[i]);
}

// The turn from `b` to `a` the short way round: 10 against 350 gives -340, which wraps to about
// 20.
std::int32_t angle_delta_cod4(float a, float b) { return wrap_scaled_yaw((a - b) * math::X87_INV_360); }

// Direction and length are both zero for a zero vector, and also when the length is so small that
// it rounds to zero in single, so a caller never gets a direction with a length of 0.
NormalizedCod4 normalize_with_length_cod4(const math::Vec3& v) {
    const double l2 = dot_in_double(v, v);
    if (l2 == 0.0) return {};
    const double l = std::sqrt(l2);
    NormalizedCod4 out;
    for (std::size_t i = 0; i < 3; ++i) out.dir[i] = f32(v[i] * (1.0 / l));
    out.length = f32(l);
    if (out.length == 0.0f) return {};
    return out;
}

// The heading relative to the view, kept within 90 degrees either way. Prone players use the
// direction of the body and ladder climbers that of the ladder, even when they stand still; the
// others need a held stick, ground underfoot and real movement since `previous_origin`, so this
// has to run after the origin has been moved.
void pm_set_movement_dir_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = pmove_player(pm);
    const float yaw = ps.viewangles[1];
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0 && (ps.eFlags & EF_PRONE_TURN_LOCKS_COD4) == 0) {
        ps.movementDir = clamp_stick(angle_delta_cod4(ps.proneDirection, yaw), 90);
        return;
    }
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) {
        const float ladder_yaw = math::vector_to_yaw_cod4(ps.vLadderVec[0], ps.vLadderVec[1]) + 180.0f;
        ps.movementDir = clamp_stick(angle_delta_cod4(ladder_yaw, yaw), 90);
        return;
    }
    ps.movementDir = 0;
    if ((pm.cmd.forwardmove == 0 && pm.cmd.rightmove == 0) || ps.groundEntityNum == world::ENTITY_NUM_NONE) return;
    math::Vec3 delta{};
    for (std::size_t i = 0; i < 3; ++i) delta[i] = ps.origin[i] - pml.previous_origin[i];
    const float m2 = f32(dot_in_double(delta, delta));
    // Movement slower than 5 units/s counts as standing: over 50 ms that is 0.25 units or less.
    if (m2 == 0.0f || f64(pml.frametime) * 5.0 >= f64(std::sqrt(m2))) return;
    const NormalizedCod4 dir = normalize_with_length_cod4(delta);
    std::int32_t n = angle_delta_cod4(math::vector_to_yaw_cod4(dir.dir[0], dir.dir[1]), yaw);
    // Walking backward turns the angle by half a circle, so a player who backs straight away gets
    // about 0 instead of a clamped 90.
    if (pm.cmd.forwardmove < 0) n = wrap_scaled_yaw((static_cast<float>(n) + 180.0f) * math::X87_INV_360);
    ps.movementDir = clamp_stick(n, 90);
}

namespace {

// Runs in extended precision and rounds only at the end, with one shared reciprocal for both
// values. A zero vector comes back as it was given.
std::pair<float, float> normalize_2d_ext80_fresh(float x, float y) {
    const math::Ext80 ex = math::x87_from_f32(x);
    const math::Ext80 ey = math::x87_from_f32(y);
    const math::Ext80 root = math::x87_sqrt(math::x87_add_core(math::x87_mul(ex, ex), math::x87_mul(ey, ey)));
    if (math::x87_is_zero(root)) return {x, y};
    const math::Ext80 r = math::x87_div(math::x87_from_f32(1.0f), root);
    return {math::x87_to_f32(math::x87_mul(ex, r)), math::x87_to_f32(math::x87_mul(ey, r))};
}

}  // namespace

std::pair<float, float> normalize_2d_ext80(float x, float y) {
    // Every move normalises its view's forward and right, which stay the
    // same while the view does, so the last results are kept (per thread)
    // by the bits of the two values.
    struct Kept {
        // A pair of positive zeros has key 0, the same as an empty slot, so `used` is needed to
        // tell them apart.
        std::uint64_t key = 0;
        bool used = false;
        std::pair<float, float> value{};
    };
    thread_local std::array<Kept, 64> kept{};
    const auto bx = std::bit_cast<std::uint32_t>(x);
    const auto by = std::bit_cast<std::uint32_t>(y);
    const std::uint64_t key = (std::uint64_t{bx} << 32) | by;
    // The shift leaves the top 6 bits of the 32-bit hash, an index from 0 to 63. Two pairs that
    // share a slot overwrite each other, which costs a new computation but not a wrong result,
    // since the whole key is compared.
    Kept& slot = kept[((bx * 0x9E3779B1u) ^ (by * 0x85EBCA77u)) >> 26];
    if (slot.used && slot.key == key) return slot.value;
    slot = {key, true, normalize_2d_ext80_fresh(x, y)};
    return slot.value;
}

// Degrees from 0 up to 360, with upward directions in the upper half: (1, 0, 1) gives -45 and so
// 315. A vector without a horizontal part takes the first line, and the zero vector counts as
// pointing down with 90.
float pitch_of_vector(float x, float y, float z) {
    if (x == 0.0f && y == 0.0f) return z > 0.0f ? 270.0f : 90.0f;
    const double horizontal = std::sqrt(f64(x) * x + f64(y) * y);
    const double c = -math::atan2(f64(z), horizontal) * 180.0 / math::X87_PI_D;
    float pitch = f32(c);
    if (c < 0.0) pitch += 360.0f;
    return pitch;
}

namespace {

// The prone check's traces, and the two pitches it measures.
struct ProneTracerCod4 {
    PmoveCod4& pm;
    // Holds the player's own number, so that the traces do not hit the body being checked.
    std::int32_t skip = 0;

    MoveTraceCod4 box(const math::Vec3& from, const math::Vec3& to, const math::Vec3& mins,
                      const math::Vec3& maxs) const {
        if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
        return pm.trace->trace(from, to, mins, maxs, skip, MASK_PRONE_CHECK_COD4);
    }
    MoveTraceCod4 small(const math::Vec3& from, const math::Vec3& to) const {
        return box(from, to, {-6.0f, -6.0f, -6.0f}, {6.0f, 6.0f, 6.0f});
    }
    MoveTraceCod4 point(const math::Vec3& from, const math::Vec3& to) const { return box(from, to, {}, {}); }
};

bool prone_pass_level(PlayerStateCod4& ps, const ProneCheckCod4& c) {
    if (c.store_pitches) {
        ps.fTorsoPitch = 0.0f;
        ps.fWaistPitch = 0.0f;
    }
    return true;
}

// Ground that a step of the check did not find: a player in the air whose
// trace met nothing at all may lie there level.
bool prone_no_ground(PlayerStateCod4& ps, const ProneCheckCod4& c, const MoveTraceCod4& t) {
    if (!c.on_ground && t.fraction == 1.0f) return prone_pass_level(ps, c);
    return false;
}

}  // namespace

// Follows the body from front to back: headroom, the line from chest height to the feet, the
// ground under the chest, the ground under the feet, then the bend between the two halves. On the
// ground a failed step refuses prone; in the air some failures are accepted as lying level. With
// `store_pitches` set the pitches may be written even when the answer is false.
bool check_prone_cod4(PmoveCod4& pm, const ProneCheckCod4& c) {
    PlayerStateCod4& ps = pmove_player(pm);
    const ProneTracerCod4 tr{pm, ps.clientNum};
    const math::Vec3& o = c.origin;
    const double r = c.radius;
    if (!c.already_prone) {
        const MoveTraceCod4 head = tr.box(o, {o[0], o[1], f32(f64(o[2]) + 10.0)}, {-c.radius, -c.radius, 0.0f},
                                          {c.radius, c.radius, c.height});
        // Only a box that is in solid along the whole 10 units fails; one that merely starts in
        // solid passes. Players already prone skip the test.
        if (head.allsolid) return false;
    }
    if (c.on_ground && !c.ground_walkable) return false;

    // The legs extend behind the player, so the yaw is turned by half a circle.
    const math::Vec3 f = math::angles_deg_to_axis(0.0f, c.yaw - 180.0f, 0.0f)[0];
    // The traced box is 6 units from centre to face; taking 6 off the height and off the feet
    // distance keeps its faces within the body's measures.
    const float hm = f32(f64(c.height) + -6.0);
    const float fm = f32(f64(c.feet_dist) + -6.0);
    const double zcd = f64(o[2]) + hm;
    const float zc = f32(zcd);
    const math::Vec3 chest{o[0], o[1], zc};
    const math::Vec3 p{f32(f64(f[0]) * fm + o[0]), f32(f64(f[1]) * fm + o[1]),
                       f32(f64(f[2]) * fm + zcd)};
    double frac = tr.small(chest, p).fraction;
    math::Vec3 dir = f;
    math::Vec3 pe = p;
    bool blocked = frac < 1.0;
    double reach = 0.0;
    // The shortest free length that will do when the way is blocked. With a height of 30, `hm` is
    // 24 and `m` is 34.8; with a feet distance of 48 the trace must then cover at least 28.8 of
    // its 42 units, since 6 are added for the box.
    const double m = f32(0.69999998807907104 * hm + 18.0);

    if (blocked) {
        if (!c.on_ground) return false;
        double d = frac * fm + 6.0;
        if (r + 2.0 > d) return false;
        if (d >= m) {
            reach = f32(d);
        } else {
            // A second try with the feet end raised by 22 units, for ground that climbs behind the
            // player. A free path here clears `blocked`, and `dir` becomes the raised direction
            // for the steps that follow.
            pe = {p[0], p[1], f32(f64(p[2]) + 22.0)};
            const math::Vec3 w{pe[0] - o[0], pe[1] - o[1], pe[2] - zc};
            const double l2 = dot_in_double(w, w);
            float length = 0.0f;
            dir = {0.0f, 0.0f, 0.0f};
            if (l2 != 0.0 && f32(std::sqrt(l2)) != 0.0f) {
                const double l = std::sqrt(l2);
                for (std::size_t i = 0; i < 3; ++i) dir[i] = f32(w[i] * (1.0 / l));
                length = f32(l);
            }
            frac = tr.small(chest, pe).fraction;
            if (frac >= 1.0) {
                blocked = false;
            } else {
                d = frac * length + 6.0;
                if (d < m) return false;
                reach = f32(d);
            }
        }
    }

    // The ground under the chest.
    const double zh = (18.0 * dir[2] + o[2]) + hm;
    const math::Vec3 q{f32(18.0 * dir[0] + o[0]), f32(18.0 * dir[1] + o[1]), f32(zh)};
    const double a = (2.5 * r + hm) + -6.0;
    const math::Vec3 q_down{q[0], q[1], f32(zh - a)};
    const MoveTraceCod4 chest_ground = tr.small(q, q_down);
    if (chest_ground.fraction == 1.0f || !chest_ground.walkable) return prone_no_ground(ps, c, chest_ground);
    // Despite its name, `feet_z` is the ground height under the chest point: the centre of the
    // stopped box less its half size of 6. The pitches below are measured from it.
    const float feet_z =
        f32((f64(q_down[2]) - q[2]) * chest_ground.fraction + q[2]) + -6.0f;

    // The feet point.
    math::Vec3d h{o[0] + frac * (f64(pe[0]) - o[0]), o[1] + frac * (f64(pe[1]) - o[1]),
                  zc + frac * (f64(pe[2]) - zc)};

    if (blocked) {
        const double dd = f64(f32(a)) * chest_ground.fraction + 6.0;
        // Refuses a reach shorter than a quarter of the drop under the chest: with a drop of 20
        // the reach must be at least 5.
        if (-0.75 * dd > reach - dd) return false;
        const double cx = h[0] - q[0] + 6.0 * dir[0];
        const double cy = h[1] - q[1] + 6.0 * dir[1];
        const double cz = dir[2] * 6.0 + (h[2] - feet_z) + 6.0;
        const double l2 = (cx * cx + cy * cy) + cz * cz;
        const double k = l2 > 0.0 ? 1.0 / std::sqrt(l2) : 1.0;
        // When the way was blocked, the feet are placed again from the chest point `q`.
        // Horizontally the target is halfway between a point toward the obstacle and the point
        // straight along `dir`; its height comes from the first of these alone.
        const double span = f64(fm) - 18.0;
        math::Vec3 mid{};
        const double cs[2] = {cx, cy};
        for (std::size_t i = 0; i < 2; ++i) {
            const float e = f32(span * f32(f64(f32(cs[i])) * k) + q[i]);
            mid[i] = f32((f64(e) + (f64(fm) * dir[i] + o[i])) * 0.5);
        }
        mid[2] = f32((f64(f32(cz)) * k) * span + q[2]);
        const double g = tr.small(q, mid).fraction;
        for (std::size_t i = 0; i < 3; ++i) h[i] = q[i] + g * (f64(mid[i]) - q[i]);
        // If this path is blocked too, the rest of it is tried once more from 18 units higher, and
        // another hit refuses the position.
        if (g < 1.0) {
            const math::Vec3 up{f32(h[0]), f32(h[1]), f32(h[2] + 18.0)};
            const math::Vec3 up_end{mid[0], mid[1], mid[2] + 18.0f};
            const double g2 = tr.small(up, up_end).fraction;
            if (g2 < 1.0) return false;
            for (std::size_t i = 0; i < 3; ++i) h[i] = up[i] + g2 * (f64(up_end[i]) - up[i]);
        }
    }

    // The ground under the feet.
    const math::Vec3 s{f32(h[0]), f32(h[1]), f32(h[2])};
    // The search goes deeper the higher the feet point lies above the chest's ground, so a raised
    // point can still find the floor below it.
    const double down = r + 2.0 * (h[2] - feet_z);
    const math::Vec3 s_down{s[0], s[1], f32(h[2] - down)};
    const MoveTraceCod4 feet_ground = tr.small(s, s_down);
    if (feet_ground.fraction == 1.0f || !feet_ground.walkable) return prone_no_ground(ps, c, feet_ground);
    const float ground_z = f32((f64(s_down[2]) - s[2]) * feet_ground.fraction + s[2] + -6.0);

    const float torso = f32(math::angle_normalize_180_x87(
        pitch_of_vector(o[0] - q[0], o[1] - q[1], o[2] - feet_z)));
    const float waist = f32(math::angle_normalize_180_x87(
        pitch_of_vector(q[0] - s[0], q[1] - s[1], feet_z - ground_z)));
    // The bend is the torso's pitch less the waist's: 20 and -40 give 60, which passes, while 40
    // and -40 give 80, above the limit of 70.
    const double bend = math::angle_normalize_180_x87(f64(torso) - waist);
    const bool ok = bend >= -50.0 && bend <= 70.0;

    const math::Vec3 head_eye{o[0], o[1], o[2] + 5.0f};
    const math::Vec3 chest_eye{q[0], q[1], feet_z + 5.0f};
    const math::Vec3 feet_eye{s[0], s[1], ground_z + 5.0f};
    // Two thin traces 5 units above the ground, from origin to chest and from chest to feet, catch
    // a ridge between points that each have good ground.
    const bool clear = tr.point(head_eye, chest_eye).fraction >= 1.0f && tr.point(chest_eye, feet_eye).fraction >= 1.0f;

    if (c.store_pitches) {
        ps.fTorsoPitch = torso;
        ps.fWaistPitch = waist;
    }
    if (ok && clear) return true;
    if (c.on_ground) return false;
    // In the air a bad bend or a blocked line does not refuse prone; the pitches stored just above
    // are replaced by 0.
    return prone_pass_level(ps, c);
}

namespace {

constexpr double CLIP_OVERBOUNCE_COD4 = -0.0010000000474974513;
constexpr double CREASE_MIN_DOT_COD4 = 0.10000000149011612;
constexpr std::size_t MAX_CLIP_PLANES_COD4 = 8;
// Entity numbers below this are clients.
constexpr std::uint32_t MAX_CLIENTS_COD4 = 64;

MoveTraceCod4 trace_move_box(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::uint32_t mask) {
    if (pm.trace == nullptr) internal_error("a CoD4 move without a trace");
    return pm.trace->trace(start, end, mins, maxs, pmove_player(pm).clientNum, mask);
}

// The body retry of the player traces: a start inside a player body is
// touched and bodies are left out from then on.
MoveTraceCod4 trace_move_box_past_bodies(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end,
                                    const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const MoveTraceCod4 t = trace_move_box(pm, start, end, mins, maxs, mask);
    if (!t.startsolid || (t.contents & world::CONTENTS_BODY) == 0) return t;
    world::add_touch_entity(pm.touch_ents, t.entity);
    // The bit is cleared in the shared record too, so the rest of the move ignores bodies and the
    // player can get out of the overlap. The retry clears it from its own `mask`, which may differ
    // from the record's.
    pm.tracemask &= ~world::CONTENTS_BODY;
    return trace_move_box(pm, start, end, mins, maxs, mask & ~world::CONTENTS_BODY);
}

// p + fraction x (end - p) per component, each rounded to single.
math::Vec3 lerp_rounded(const math::Vec3& p, const math::Vec3& end, double fraction) {
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = f32(p[i] + fraction * (f64(end[i]) - p[i]));
    return out;
}

// The direction of v, single-rounded, or zero when v or its rounded length
// is zero.
math::Vec3 rounded_direction(const math::Vec3& v) {
    const double l2 = dot_in_double(v, v);
    if (l2 == 0.0 || f32(std::sqrt(l2)) == 0.0f) return {};
    const double inv = 1.0 / std::sqrt(l2);
    return {f32(v[0] * inv), f32(v[1] * inv), f32(v[2] * inv)};
}

struct SlidePlanesCod4 {
    std::array<math::Vec3, MAX_CLIP_PLANES_COD4 + 1> normal{};
    std::size_t count = 0;
    // There is no bounds check here; the slide move checks the count against 8 before it adds a
    // plane.
    void add(const math::Vec3& n) { normal[count++] = n; }
};

// Orders the planes by their single-rounded dot with v, ascending; of equal
// values the later plane comes first.
void sort_slide_planes(SlidePlanesCod4& planes, const math::Vec3& v) {
    std::array<float, MAX_CLIP_PLANES_COD4 + 1> dp{};
    for (std::size_t i = 0; i < planes.count; ++i) dp[i] = f32(dot_in_double(planes.normal[i], v));
    // Moving entries on `>=` is what puts a later plane ahead of an equal one. The first place
    // then holds the plane the velocity runs into hardest, which the resolving step relies on.
    for (std::size_t i = 1; i < planes.count; ++i) {
        const float key = dp[i];
        const math::Vec3 n = planes.normal[i];
        std::size_t j = i;
        for (; j > 0 && dp[j - 1] >= key; --j) {
            dp[j] = dp[j - 1];
            planes.normal[j] = planes.normal[j - 1];
        }
        dp[j] = key;
        planes.normal[j] = n;
    }
}

// The velocity after meeting the sorted planes; false when a crease has no
// way out and the player stops.
bool resolve_slide_planes(const SlidePlanesCod4& planes, math::Vec3& velocity, math::Vec3& end_velocity) {
    const math::Vec3& first = planes.normal[0];
    // The planes are sorted, so if the velocity leaves the first one, it leaves all the others at
    // least as fast and needs no clipping.
    if (f32(dot_in_double(first, velocity)) >= 0.1f) return true;
    math::Vec3 cv = clip_velocity_cod4(velocity, first);
    math::Vec3 ce = clip_velocity_cod4(end_velocity, first);
    for (std::size_t j = 1; j < planes.count; ++j) {
        const math::Vec3& pj = planes.normal[j];
        if (dot_in_double(cv, pj) >= CREASE_MIN_DOT_COD4) continue;
        cv = clip_velocity_cod4(cv, pj);
        ce = clip_velocity_cod4(ce, pj);
        // Clipping to `pj` can push the velocity back into the first plane. Only then is the
        // motion limited to the crease, the cross product of both normals, with the velocity from
        // before any clipping projected onto it.
        if (dot_in_double(cv, first) >= 0.0) continue;
        math::Vec3d dir{f64(first[1]) * pj[2] - f64(first[2]) * pj[1],
                        f64(first[2]) * pj[0] - f64(first[0]) * pj[2],
                        f64(first[0]) * pj[1] - f64(first[1]) * pj[0]};
        const double l2 = (dir[0] * dir[0] + dir[1] * dir[1]) + dir[2] * dir[2];
        const double scale = l2 > 0.0 ? 1.0 / std::sqrt(l2) : 1.0;
        for (double& c : dir) c *= scale;
        const double dv = (dir[0] * velocity[0] + dir[1] * velocity[1]) + dir[2] * velocity[2];
        const double de = (dir[0] * end_velocity[0] + dir[1] * end_velocity[1]) + dir[2] * end_velocity[2];
        const math::Vec3d along{dir[0] * dv, dir[1] * dv, dir[2] * dv};
        for (std::size_t i = 0; i < 3; ++i) {
            cv[i] = f32(along[i]);
            ce[i] = f32(dir[i] * de);
        }
        for (std::size_t k = 1; k < planes.count; ++k) {
            if (k == j) continue;
            const math::Vec3& pk = planes.normal[k];
            // A third plane that blocks the crease leaves no free direction, as in a corner. Both
            // velocities are then left unchanged for the caller, which stops the player.
            if ((along[0] * pk[0] + along[1] * pk[1]) + along[2] * pk[2] < CREASE_MIN_DOT_COD4) return false;
        }
    }
    velocity = cv;
    end_velocity = ce;
    return true;
}

// The move has already settled that the player is on walkable ground, so only the space and the
// bend are tested. Each call also refreshes the stored pitches for the new origin.
bool prone_still_fits(PmoveCod4& pm) {
    const PlayerStateCod4& ps = *pm.ps;
    ProneCheckCod4 c;
    c.origin = ps.origin;
    c.yaw = ps.proneDirection;
    c.already_prone = true;
    c.on_ground = true;
    c.ground_walkable = true;
    c.store_pitches = true;
    return check_prone_cod4(pm, c);
}

// The slowdown and the footstep of a step of `rise` units on the ground.
void stair_step(PmoveCod4& pm, const PmoveLocalsCod4& pml, const math::Vec3& start, double rise,
                    float step_size) {
    PlayerStateCod4& ps = *pm.ps;
    if (std::fabs(f32(rise)) <= 0.5f) return;
    const std::int32_t n = brov::cod4::saturate_to_i32(std::floor(rise + 0.5));
    if (n == 0) return;
    const float climbed = std::fabs(ps.origin[2] - start[2]);
    // The factor falls with the height climbed: 9 of 18 units keep 0.6 of the speed and a full
    // step keeps 0.2.
    const double f = (1.0 - f64(climbed) / step_size) * 0.800000011920929 + 0.19999998807907104;
    for (float& c : ps.velocity) c = f32(c * f);
    pm.xyspeed = f32(std::sqrt(f64(ps.velocity[0]) * ps.velocity[0] + f64(ps.velocity[1]) * ps.velocity[1]));
    const std::int32_t steps = n < 0 ? -n : n;
    const std::int32_t view = ps.viewHeightTarget;
    if (steps < 4 || ps.groundEntityNum == world::ENTITY_NUM_NONE || view == 11 || view == 22 || view == 40 ||
        (ps.pm_flags & PMF_STEADY_AIM_COD4) != 0 || !(pm.xyspeed >= pm.rules.footsteps_threshold)) {
        return;
    }
    // The advance stops at 4, so a step of 6 units moves the cycle by 3 x 1.25 + 7 = 10.75 and one
    // of 8 or more by 12. The cycle wraps within one byte, and the footstep call gets the old and
    // the new value.
    const std::int32_t advance = steps / 2 < 4 ? steps / 2 : 4;
    const std::int32_t old_cycle = ps.bobCycle;
    const float cycle = f32(ps.bobCycle + advance * 1.25 + 7.0);
    ps.bobCycle = brov::cod4::saturate_to_i32(cycle) & 0xFF;
    pm_footstep_event_cod4(pm, pml, old_cycle, ps.bobCycle, true);
}

}  // namespace

MoveTraceCod4 pm_player_trace_cod4(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end) {
    return trace_move_box_past_bodies(pm, start, end, pm.mins, pm.maxs, pm.tracemask);
}

PmTraceCod4 pm_trace_cod4(PmoveCod4& pm, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                          const math::Vec3& maxs, std::uint32_t mask) {
    const MoveTraceCod4 t = trace_move_box_past_bodies(pm, start, end, mins, maxs, mask);
    return {t.fraction, t.normal, t.surface_flags};
}

math::Vec3 clip_velocity_cod4(const math::Vec3& velocity, const math::Vec3& normal) {
    const double d = dot_in_double(velocity, normal);
    // Takes out slightly more than the part running into the plane, so the result points a little
    // away from it: -100 along the normal becomes +0.1. A part already leaving the plane is
    // reduced almost to nothing as well.
    const double b = d + f64(f32(std::fabs(d))) * CLIP_OVERBOUNCE_COD4;
    return {f32(velocity[0] - b * normal[0]), f32(velocity[1] - b * normal[1]),
            f32(velocity[2] - b * normal[2])};
}

// Moves the origin through the iteration's time in at most four traces and returns true if
// something was in the way. `end_velocity` is clipped along with the moving velocity, since with
// gravity it is the one the player keeps.
bool slide_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, bool gravity) {
    PlayerStateCod4& ps = pmove_player(pm);
    const math::Vec3 entry = ps.velocity;
    float end_z = entry[2];
    if (gravity) {
        end_z = f32(entry[2] - f64(pml.frametime) * ps.gravity);
        // The path uses the mean of the old and the new vertical speed: from 0 with gravity 800
        // over 50 ms the end speed is -40 and the move runs at -20.
        ps.velocity[2] = f32((f64(end_z) + entry[2]) * 0.5);
        if (pml.ground_plane) ps.velocity = clip_velocity_cod4(ps.velocity, pml.ground_trace.normal);
    }
    math::Vec3 end_velocity{entry[0], entry[1], end_z};
    const math::Vec3 primal = end_velocity;

    SlidePlanesCod4 planes;
    if (pml.ground_plane) planes.add(pml.ground_trace.normal);
    // The starting direction is kept as a plane of its own, so that clipping against walls does
    // not send the player back the way it came.
    planes.add(rounded_direction(ps.velocity));

    float time_left = pml.frametime;
    std::int32_t bump = 0;
    for (; bump < 4; ++bump) {
        math::Vec3 end{};
        for (std::size_t i = 0; i < 3; ++i) end[i] = f32(ps.origin[i] + f64(time_left) * ps.velocity[i]);
        const MoveTraceCod4 t = pm_player_trace_cod4(pm, ps.origin, end);
        // Stuck in solid: the origin stays, and clearing the vertical speed keeps a fall from
        // building up while the player is caught.
        if (t.allsolid) {
            ps.velocity[2] = 0.0f;
            return true;
        }
        if (t.fraction > 0.0f) ps.origin = lerp_rounded(ps.origin, end, t.fraction);
        if (t.fraction == 1.0f) break;
        world::add_touch_entity(pm.touch_ents, t.entity);
        if (planes.count >= MAX_CLIP_PLANES_COD4) {
            ps.velocity = {0.0f, 0.0f, 0.0f};
            return true;
        }
        bool repeated = false;
        for (std::size_t i = 0; i < planes.count && !repeated; ++i) {
            // Meeting nearly the same plane again means the clip alone did not free the box, so
            // the velocity also gets 1 unit/s along the normal instead of a second copy of the
            // plane.
            repeated = dot_in_double(t.normal, planes.normal[i]) > 0.999;
        }
        if (repeated) {
            const math::Vec3 clipped = clip_velocity_cod4(ps.velocity, t.normal);
            for (std::size_t i = 0; i < 3; ++i) ps.velocity[i] = clipped[i] + t.normal[i];
        } else {
            planes.add(t.normal);
            sort_slide_planes(planes, ps.velocity);
            if (!resolve_slide_planes(planes, ps.velocity, end_velocity)) {
                ps.velocity = {0.0f, 0.0f, 0.0f};
                return true;
            }
        }
        // The fraction refers to the time that was left, not to the whole iteration: a hit at 0.5
        // of 50 ms leaves 25 ms, and another at 0.5 leaves 12.5.
        time_left = f32(f64(time_left) - f64(time_left) * t.fraction);
    }
    if (gravity) ps.velocity = end_velocity;
    // While `pm_time` runs, collisions still shape the path but do not change the velocity that is
    // kept; it is the entry velocity plus gravity.
    if (ps.pm_time != 0) ps.velocity = primal;
    return bump != 0;
}

void step_slide_move_cod4(PmoveCod4& pm, PmoveLocalsCod4& pml, bool gravity) {
    PlayerStateCod4& ps = pmove_player(pm);
    const math::Vec3 start = ps.origin;
    const math::Vec3 start_velocity = ps.velocity;
    const bool had_ground_plane = pml.ground_plane;
    const bool on_ladder = (ps.pm_flags & PMF_LADDER_COD4) != 0;
    const bool grounded = !on_ladder && had_ground_plane;
    const auto end_jump = [&ps] {
        ps.pm_flags &= ~PMF_JUMPING_COD4;
        ps.jumpOriginZ = 0.0f;
    };
    if (on_ladder || ((ps.pm_flags & PMF_JUMPING_COD4) != 0 && !had_ground_plane && ps.pm_time != 0)) end_jump();

    const bool bumped = slide_move_cod4(pm, pml, gravity);
    const math::Vec3 flat = ps.origin;
    // The result of the plain slide is saved because three later checks may return to it.
    const math::Vec3 flat_velocity = ps.velocity;

    float step_size = (ps.pm_flags & PMF_PRONE_COD4) != 0 ? 10.0f : 18.0f;
    bool jump_step = false;
    // The greatest height the jump may reach, measured from where it began. It is read after
    // `end_jump` may have set that start to 0.
    const double apex = f64(pm.rules.jump_height) + ps.jumpOriginZ;
    if (ps.groundEntityNum == world::ENTITY_NUM_NONE) {
        const bool jumping = (ps.pm_flags & PMF_JUMPING_COD4) != 0;
        if (jumping && ps.pm_time != 0) end_jump();
        if (jumping && ps.pm_time == 0 && bumped && start[2] < apex) {
            step_size = pm.rules.jump_step_size;
            // A step taken in a jump must not lift the player above the jump's own height: with an
            // apex of 139 and a start at 130, a step of 18 is cut to 9.
            if (f64(start[2]) + step_size > apex) step_size = f32(apex - start[2]);
            jump_step = true;
            if (step_size < 1.0f) return;
        } else if ((ps.pm_flags & PMF_LADDER_COD4) == 0 || !(ps.velocity[2] > 0.0f)) {
            return;
        }
    }

    double stepped = 0.0;
    // A slide without a hit needs no step on fairly level ground or in the air. On steeper ground,
    // with a normal below 0.9, the raised path is tried even so.
    const bool skip_up = bumped ? false : (!had_ground_plane || pml.ground_trace.normal[2] >= 0.9f);
    if (!skip_up) {
        // The trace goes 1 unit beyond the step and gives that unit back, which keeps the box off
        // a ceiling: a free 19 gives a step of 18, and half of it gives 8.5.
        const double reach = f64(step_size) + 1.0;
        const MoveTraceCod4 up = pm_player_trace_cod4(pm, start, {start[0], start[1], f32(start[2] + reach)});
        stepped = up.fraction * reach - 1.0;
        if (stepped < 1.0) {
            stepped = 0.0;
        } else {
            ps.origin = {start[0], start[1], f32(start[2] + stepped)};
            // The second slide must begin with the starting velocity, because the first has
            // already clipped the current one against the obstacle.
            ps.velocity = start_velocity;
            slide_move_cod4(pm, pml, gravity);
        }
    }

    if (stepped != 0.0 || grounded) {
        // A grounded player looks 9 units further down than it was raised, which keeps it on the
        // floor when going down stairs and slopes.
        const double extra = grounded ? 9.0 : 0.0;
        const math::Vec3 from = ps.origin;
        const math::Vec3 down_end{from[0], from[1], f32((from[2] - stepped) - extra)};
        const MoveTraceCod4 down = pm_player_trace_cod4(pm, from, down_end);
        const bool on_client = down.entity < MAX_CLIENTS_COD4;
        if (down.fraction < 1.0f) {
            // Standing on another player or on a steep face is no valid end for a step, so the
            // plain slide's result is restored.
            if (on_client || (!down.walkable && down.normal[2] < 0.3f)) {
                ps.origin = flat;
                ps.velocity = flat_velocity;
                return;
            }
            ps.origin = lerp_rounded(from, down_end, down.fraction);
            const math::Vec3& n = down.normal;
            math::Vec3& v = ps.velocity;
            const double h = f64(v[0]) * v[0] + f64(v[1]) * v[1];
            if (std::fabs(n[2]) >= 0.001f && h != 0.0) {
                // Turns the velocity along the ground without changing its horizontal direction or
                // its speed: (100, 0, 0) on a slope with normal (-0.6, 0, 0.8) has `pz` 75 and `k`
                // 0.8, giving (80, 0, 60).
                const double pz = -(f64(v[0]) * n[0] + f64(v[1]) * n[1]) / n[2];
                const double k = std::sqrt((f64(v[2]) * v[2] + h) / (pz * pz + h));
                if (v[2] > 0.0f || pz < 0.0 || k < 1.0) v = {f32(v[0] * k), f32(v[1] * k), f32(pz * k)};
            }
        } else {
            if (on_client) {
                ps.origin = flat;
                ps.velocity = flat_velocity;
                return;
            }
            // Nothing lies below, so only the raise is undone and the player stays in the air; the
            // extra 9 units are not applied.
            if (stepped != 0.0) ps.origin[2] = f32(ps.origin[2] - stepped);
        }
    }

    const double step_dot = f64(start_velocity[0]) * (f64(ps.origin[0]) - start[0]) +
                            f64(start_velocity[1]) * (f64(ps.origin[1]) - start[1]);
    const double flat_dot = f64((flat[1] - start[1]) * start_velocity[1]) +
                            f64((flat[0] - start[0]) * start_velocity[0]) + 0.0010000000474974513;
    // Both attempts are compared by their horizontal progress along the starting velocity. The
    // 0.001 added to the flat one makes it win a near tie, so the raise has to bring a real gain.
    if (flat_dot >= step_dot || (jump_step && ps.origin[2] >= apex)) {
        ps.origin = flat;
        ps.velocity = flat_velocity;
        if (grounded) {
            const math::Vec3 snap_end{flat[0], flat[1], flat[2] + -9.0f};
            const MoveTraceCod4 snap = pm_player_trace_cod4(pm, flat, snap_end);
            if (snap.fraction < 1.0f) {
                ps.origin = lerp_rounded(flat, snap_end, snap.fraction);
                ps.velocity = clip_velocity_cod4(ps.velocity, snap.normal);
            }
        }
    }

    if (jump_step && f64(ps.origin[2]) - flat[2] > 0.0) {
        const double left = apex - ps.origin[2];
        if (f32(left) < 0.1f) {
            ps.velocity[2] = 0.0f;
        } else {
            // The upward speed is held to what still fits under the apex, sqrt(2 x gravity x
            // left): with 10 units left and gravity 800 that is about 126.5. Without it the step
            // would add height to the jump.
            const float cap = std::sqrt(f32(f64(f32(left)) * 2.0 * ps.gravity));
            if (ps.velocity[2] > cap) ps.velocity[2] = cap;
        }
    }

    if (!grounded || ps.pm_type > 6) return;
    // The prone test comes after the final origin is known. If the body does not fit there, the
    // whole move is taken back, and no stair slowdown follows.
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0 && !prone_still_fits(pm)) {
        ps.origin = start;
        ps.velocity = start_velocity;
        return;
    }
    stair_step(pm, pml, start, f64(ps.origin[2]) - flat[2], step_size);
}

}  // namespace brov::game::cod4

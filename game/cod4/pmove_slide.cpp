#include "game/cod4/pmove_slide.h"

#include <cmath>

#include "base/internal_error.h"
#include "cod4/net/delta.h"
#include "math/math.h"
#include "math/x87.h"
#include "math/x87_angle_steps.h"
#include "math/yaw.h"

namespace brov::game::cod4 {

namespace {

constexpr std::int32_t PMF_JUMP_END_CLEARS_COD4 = PMF_LANDED_SLOW_COD4 | PMF_JUMPING_COD4 | PMF_MELEE_CHARGE_COD4;
constexpr std::int32_t EF_PRONE_TURN_LOCKS_COD4 = 0x300;

float sl4_f32(double x) { return static_cast<float>(x); }
double sl4_d(float x) { return static_cast<double>(x); }

double sl4_dot(const math::Vec3& a, const math::Vec3& b) {
    return (sl4_d(a[0]) * b[0] + sl4_d(a[1]) * b[1]) + sl4_d(a[2]) * b[2];
}

std::int32_t sl4_clamp_dir(std::int32_t v, std::int32_t limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

PlayerStateCod4& sl4_player(PmoveCod4& pm) {
    if (pm.ps == nullptr) internal_error("a CoD4 move without a player state");
    return *pm.ps;
}

// The single wrap of a yaw difference already scaled by 1/360.
std::int32_t sl4_wrap_scaled(float t) {
    const float whole = std::floor(t + 0.5f);
    return brov::cod4::saturate_to_i32(sl4_d(sl4_f32((sl4_d(t) - whole) * 360.0)));
}

}  // namespace

void pm_friction_cod4(PlayerStateCod4& ps, const PmoveLocalsCod4& pml, const RulesCod4& rules) {
    math::Vec3& v = ps.velocity;
    const double w = pml.walking ? 0.0 : sl4_d(v[2]);
    double s = std::sqrt((sl4_d(v[0]) * v[0] + sl4_d(v[1]) * v[1]) + w * w);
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
        double control = s < sl4_d(rules.stopspeed) ? sl4_d(rules.stopspeed) : s;
        if ((ps.pm_flags & PMF_LANDED_SLOW_COD4) != 0) {
            control *= 0.30000001192092896;
        } else if ((ps.pm_flags & PMF_JUMPING_COD4) != 0) {
            s = sl4_d(sl4_f32(s));
            control = sl4_d(sl4_f32(control));
            double factor = 1.0;
            if (ps.pm_time > 1800) {
                ps.pm_flags &= ~PMF_JUMP_END_CLEARS_COD4;
                ps.jumpOriginZ = 0.0f;
            } else if (rules.jump_slowdown_enable) {
                factor = ps.pm_time > 1699 ? 2.5 : (ps.pm_time * 1.5) * 0.00058823527069762349 + 1.0;
            }
            control = factor * control;
        }
        drop = 0.0 + ft * (sl4_d(rules.friction) * control);
    }
    if (ps.pm_type == 4) drop = drop + ft * (5.0 * s);
    const double left = s - drop;
    const double k = (left > 0.0 ? left : 0.0) / s;
    for (float& c : v) c = sl4_f32(c * k);
}

void pm_accelerate_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml, const math::Vec3& wishdir, float wishspeed,
                        float accel) {
    PlayerStateCod4& ps = sl4_player(pm);
    math::Vec3& v = ps.velocity;
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) {
        math::Vec3 push{};
        for (std::size_t i = 0; i < 3; ++i) push[i] = wishdir[i] * wishspeed - v[i];
        const double l2 = sl4_dot(push, push);
        math::Vec3 dir = push;
        float length = 0.0f;
        if (l2 != 0.0) {
            const double l = std::sqrt(l2);
            for (std::size_t i = 0; i < 3; ++i) dir[i] = sl4_f32(push[i] * (1.0 / l));
            length = sl4_f32(l);
        }
        const float can_push = sl4_f32(sl4_d(pml.frametime) * accel * wishspeed);
        const float c = length < can_push ? length : can_push;
        for (std::size_t i = 0; i < 3; ++i) v[i] = sl4_f32(sl4_d(dir[i]) * c + v[i]);
        return;
    }
    const double add = sl4_d(wishspeed) - sl4_dot(v, wishdir);
    if (add <= 0.0) return;
    const float control = pm.rules.stopspeed > wishspeed ? pm.rules.stopspeed : wishspeed;
    double acc = sl4_d(pml.frametime) * accel * control;
    if (add < acc) acc = add;
    if (ps.pm_type != 2 && acc > sl4_d(pm.rules.inertia_max)) {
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
    for (std::size_t i = 0; i < 3; ++i) v[i] = sl4_f32(v[i] + acc * wishdir[i]);
}

std::int32_t angle_delta_cod4(float a, float b) { return sl4_wrap_scaled((a - b) * math::X87_INV_360); }

NormalizedCod4 normalize_with_length_cod4(const math::Vec3& v) {
    const double l2 = sl4_dot(v, v);
    if (l2 == 0.0) return {};
    const double l = std::sqrt(l2);
    NormalizedCod4 out;
    for (std::size_t i = 0; i < 3; ++i) out.dir[i] = sl4_f32(v[i] * (1.0 / l));
    out.length = sl4_f32(l);
    if (out.length == 0.0f) return {};
    return out;
}

void pm_set_movement_dir_cod4(PmoveCod4& pm, const PmoveLocalsCod4& pml) {
    PlayerStateCod4& ps = sl4_player(pm);
    const float yaw = ps.viewangles[1];
    if ((ps.pm_flags & PMF_PRONE_COD4) != 0 && (ps.eFlags & EF_PRONE_TURN_LOCKS_COD4) == 0) {
        ps.movementDir = sl4_clamp_dir(angle_delta_cod4(ps.proneDirection, yaw), 90);
        return;
    }
    if ((ps.pm_flags & PMF_LADDER_COD4) != 0) {
        const float ladder_yaw = math::vector_to_yaw_cod4(ps.vLadderVec[0], ps.vLadderVec[1]) + 180.0f;
        ps.movementDir = sl4_clamp_dir(angle_delta_cod4(ladder_yaw, yaw), 90);
        return;
    }
    ps.movementDir = 0;
    if ((pm.cmd.forwardmove == 0 && pm.cmd.rightmove == 0) || ps.groundEntityNum == world::ENTITY_NUM_NONE) return;
    math::Vec3 delta{};
    for (std::size_t i = 0; i < 3; ++i) delta[i] = ps.origin[i] - pml.previous_origin[i];
    const float m2 = sl4_f32(sl4_dot(delta, delta));
    if (m2 == 0.0f || sl4_d(pml.frametime) * 5.0 >= sl4_d(std::sqrt(m2))) return;
    const NormalizedCod4 dir = normalize_with_length_cod4(delta);
    std::int32_t n = angle_delta_cod4(math::vector_to_yaw_cod4(dir.dir[0], dir.dir[1]), yaw);
    if (pm.cmd.forwardmove < 0) n = sl4_wrap_scaled((static_cast<float>(n) + 180.0f) * math::X87_INV_360);
    ps.movementDir = sl4_clamp_dir(n, 90);
}

std::pair<float, float> normalize_2d_ext80(float x, float y) {
    const math::Ext80 ex = math::x87_from_f32(x);
    const math::Ext80 ey = math::x87_from_f32(y);
    const math::Ext80 root = math::x87_sqrt(math::x87_add_core(math::x87_mul(ex, ex), math::x87_mul(ey, ey)));
    if (math::x87_is_zero(root)) return {x, y};
    const math::Ext80 r = math::x87_div(math::x87_from_f32(1.0f), root);
    return {math::x87_to_f32(math::x87_mul(ex, r)), math::x87_to_f32(math::x87_mul(ey, r))};
}

float pitch_of_vector(float x, float y, float z) {
    if (x == 0.0f && y == 0.0f) return z > 0.0f ? 270.0f : 90.0f;
    const double horizontal = std::sqrt(sl4_d(x) * x + sl4_d(y) * y);
    const double c = -math::atan2(sl4_d(z), horizontal) * 180.0 / math::X87_PI_D;
    float pitch = sl4_f32(c);
    if (c < 0.0) pitch += 360.0f;
    return pitch;
}

namespace {

// The prone check's traces, and the two pitches it measures.
struct ProneTracerCod4 {
    PmoveCod4& pm;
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

bool check_prone_cod4(PmoveCod4& pm, const ProneCheckCod4& c) {
    PlayerStateCod4& ps = sl4_player(pm);
    const ProneTracerCod4 tr{pm, ps.clientNum};
    const math::Vec3& o = c.origin;
    const double r = c.radius;
    if (!c.already_prone) {
        const MoveTraceCod4 head = tr.box(o, {o[0], o[1], sl4_f32(sl4_d(o[2]) + 10.0)}, {-c.radius, -c.radius, 0.0f},
                                          {c.radius, c.radius, c.height});
        if (head.allsolid != 0) return false;
    }
    if (c.on_ground && !c.ground_walkable) return false;

    const math::Vec3 f = math::angles_deg_to_axis(0.0f, c.yaw - 180.0f, 0.0f)[0];
    const float hm = sl4_f32(sl4_d(c.height) + -6.0);
    const float fm = sl4_f32(sl4_d(c.feet_dist) + -6.0);
    const double zcd = sl4_d(o[2]) + hm;
    const float zc = sl4_f32(zcd);
    const math::Vec3 chest{o[0], o[1], zc};
    const math::Vec3 p{sl4_f32(sl4_d(f[0]) * fm + o[0]), sl4_f32(sl4_d(f[1]) * fm + o[1]),
                       sl4_f32(sl4_d(f[2]) * fm + zcd)};
    double frac = tr.small(chest, p).fraction;
    math::Vec3 dir = f;
    math::Vec3 pe = p;
    bool blocked = frac < 1.0;
    double reach = 0.0;
    const double m = sl4_f32(0.69999998807907104 * hm + 18.0);

    if (blocked) {
        if (!c.on_ground) return false;
        double d = frac * fm + 6.0;
        if (r + 2.0 > d) return false;
        if (d >= m) {
            reach = sl4_f32(d);
        } else {
            pe = {p[0], p[1], sl4_f32(sl4_d(p[2]) + 22.0)};
            const math::Vec3 w{pe[0] - o[0], pe[1] - o[1], pe[2] - zc};
            const double l2 = sl4_dot(w, w);
            float length = 0.0f;
            dir = {0.0f, 0.0f, 0.0f};
            if (l2 != 0.0 && sl4_f32(std::sqrt(l2)) != 0.0f) {
                const double l = std::sqrt(l2);
                for (std::size_t i = 0; i < 3; ++i) dir[i] = sl4_f32(w[i] * (1.0 / l));
                length = sl4_f32(l);
            }
            frac = tr.small(chest, pe).fraction;
            if (frac >= 1.0) {
                blocked = false;
            } else {
                d = frac * length + 6.0;
                if (d < m) return false;
                reach = sl4_f32(d);
            }
        }
    }

    // The ground under the chest.
    const double zh = (18.0 * dir[2] + o[2]) + hm;
    const math::Vec3 q{sl4_f32(18.0 * dir[0] + o[0]), sl4_f32(18.0 * dir[1] + o[1]), sl4_f32(zh)};
    const double a = (2.5 * r + hm) + -6.0;
    const math::Vec3 q_down{q[0], q[1], sl4_f32(zh - a)};
    const MoveTraceCod4 chest_ground = tr.small(q, q_down);
    if (chest_ground.fraction == 1.0f || !chest_ground.walkable) return prone_no_ground(ps, c, chest_ground);
    const float feet_z =
        sl4_f32((sl4_d(q_down[2]) - q[2]) * chest_ground.fraction + q[2]) + -6.0f;

    // The feet point.
    math::Vec3d h{o[0] + frac * (sl4_d(pe[0]) - o[0]), o[1] + frac * (sl4_d(pe[1]) - o[1]),
                  zc + frac * (sl4_d(pe[2]) - zc)};

    if (blocked) {
        const double dd = sl4_d(sl4_f32(a)) * chest_ground.fraction + 6.0;
        if (-0.75 * dd > reach - dd) return false;
        const double cx = h[0] - q[0] + 6.0 * dir[0];
        const double cy = h[1] - q[1] + 6.0 * dir[1];
        const double cz = dir[2] * 6.0 + (h[2] - feet_z) + 6.0;
        const double l2 = (cx * cx + cy * cy) + cz * cz;
        const double k = l2 > 0.0 ? 1.0 / std::sqrt(l2) : 1.0;
        const double span = sl4_d(fm) - 18.0;
        math::Vec3 mid{};
        const double cs[2] = {cx, cy};
        for (std::size_t i = 0; i < 2; ++i) {
            const float e = sl4_f32(span * sl4_f32(sl4_d(sl4_f32(cs[i])) * k) + q[i]);
            mid[i] = sl4_f32((sl4_d(e) + (sl4_d(fm) * dir[i] + o[i])) * 0.5);
        }
        mid[2] = sl4_f32((sl4_d(sl4_f32(cz)) * k) * span + q[2]);
        const double g = tr.small(q, mid).fraction;
        for (std::size_t i = 0; i < 3; ++i) h[i] = q[i] + g * (sl4_d(mid[i]) - q[i]);
        if (g < 1.0) {
            const math::Vec3 up{sl4_f32(h[0]), sl4_f32(h[1]), sl4_f32(h[2] + 18.0)};
            const math::Vec3 up_end{mid[0], mid[1], mid[2] + 18.0f};
            const double g2 = tr.small(up, up_end).fraction;
            if (g2 < 1.0) return false;
            for (std::size_t i = 0; i < 3; ++i) h[i] = up[i] + g2 * (sl4_d(up_end[i]) - up[i]);
        }
    }

    // The ground under the feet.
    const math::Vec3 s{sl4_f32(h[0]), sl4_f32(h[1]), sl4_f32(h[2])};
    const double down = r + 2.0 * (h[2] - feet_z);
    const math::Vec3 s_down{s[0], s[1], sl4_f32(h[2] - down)};
    const MoveTraceCod4 feet_ground = tr.small(s, s_down);
    if (feet_ground.fraction == 1.0f || !feet_ground.walkable) return prone_no_ground(ps, c, feet_ground);
    const float ground_z = sl4_f32((sl4_d(s_down[2]) - s[2]) * feet_ground.fraction + s[2] + -6.0);

    const float torso = sl4_f32(math::angle_normalize_180_x87(
        pitch_of_vector(o[0] - q[0], o[1] - q[1], o[2] - feet_z)));
    const float waist = sl4_f32(math::angle_normalize_180_x87(
        pitch_of_vector(q[0] - s[0], q[1] - s[1], feet_z - ground_z)));
    const double bend = math::angle_normalize_180_x87(sl4_d(torso) - waist);
    const bool ok = bend >= -50.0 && bend <= 70.0;

    const math::Vec3 head_eye{o[0], o[1], o[2] + 5.0f};
    const math::Vec3 chest_eye{q[0], q[1], feet_z + 5.0f};
    const math::Vec3 feet_eye{s[0], s[1], ground_z + 5.0f};
    const bool clear = tr.point(head_eye, chest_eye).fraction >= 1.0f && tr.point(chest_eye, feet_eye).fraction >= 1.0f;

    if (c.store_pitches) {
        ps.fTorsoPitch = torso;
        ps.fWaistPitch = waist;
    }
    if (ok && clear) return true;
    if (c.on_ground) return false;
    return prone_pass_level(ps, c);
}

}  // namespace brov::game::cod4

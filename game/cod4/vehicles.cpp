/*
 * Works out one frame of turret turning and one of helicopter hovering for a script vehicle. The
 * turret path turns a world-space target into pitch and yaw inside the carrying frame, moves the
 * stored angles by one bounded step, cuts them to the spans and updates a small state field that
 * delays the stop notice. The helicopter path picks the point to fly to, leaves the flying to a
 * callback, then may redraw the hover offset. State lives in the record between calls, so a second
 * turret call in one frame would turn it twice.
 */
#include "game/cod4/vehicles.h"

#include <cmath>

#include "game/cod4/missiles.h"
#include "game/cod4/view_geometry.h"
#include "math/math.h"

namespace brov::game::cod4 {
namespace {

constexpr double DEG_TO_RAD_F64 = 0.017453292519943295;

float rad(float deg) { return static_cast<float>(static_cast<double>(deg) * DEG_TO_RAD_F64); }

// The new angle of one axis: towards `desired` by at most one step, snapping
// on the last.
float step_axis(float desired, float current, float rate) {
    // `t` moves by whole turns while `current` stays put, so the step goes the short way: from 170
    // to -170 the gap is -340, one turn makes `t` 190 and the gap 20.
    double t = desired;
    double e = t - static_cast<double>(current);
    // A current angle far outside a turn (1e30 from a script or a broken
    // record) would keep the turn-by-turn loops below going for ever: whole
    // turns come off at once first, and the loops turn at most four times.
    // Angles within two turns walk exactly as before.
    if (std::isfinite(e) && std::fabs(e) > 720.0) {
        t -= 360.0 * std::floor((e + 180.0) / 360.0);
        e = t - static_cast<double>(current);
    }
    // The cap matters where 360 is lost in rounding: near 1e30 neighbouring doubles lie about
    // 1.4e14 apart, so the gap would not shrink.
    for (int turns = 0; turns < 4 && e > 180.0; ++turns) {
        t -= 360.0;
        e = t - static_cast<double>(current);
    }
    for (int turns = 0; turns < 4 && e < -180.0; ++turns) {
        t += 360.0;
        e = t - static_cast<double>(current);
    }
    if (static_cast<float>(std::fabs(e)) > 0.001f) {
        const double step = static_cast<double>(e > 0.0 ? rate : -rate) * 0.05000000074505806;
        // A gap smaller than the step leaves `t` on the desired angle: at rate 90 the step is 4.5,
        // so a gap of 3.5 closes whole.
        if (static_cast<float>(std::fabs(e)) >= static_cast<float>(std::fabs(step))) t = step + current;
    }
    return static_cast<float>(norm180_cod4(t));
}

// Low is minus the first span, high the second.
float clamp_span(float value, float span_neg, float span_pos) {
    // A NaN fails both tests and comes back unchanged.
    if (-static_cast<double>(span_neg) - static_cast<double>(value) >= 0.0) return -span_neg;
    if (span_pos <= value) return span_pos;
    return value;
}

}  // namespace

std::vector<std::string> vehicle_turret_aim_step_cod4(VehicleTurretCod4& turret, const math::Vec3& pivot,
                                                      const math::Vec3& base_angles, const math::Vec3& target) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = static_cast<double>(target[i]) - static_cast<double>(pivot[i]);
    const double n = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    // A target on the pivot leaves `dir` zero, which vector_to_angles_cod4 answers with pitch 90
    // and yaw 0.
    const double k = n > 0.0 ? 1.0 / std::sqrt(n) : 1.0;
    math::Vec3 dir{};
    for (int i = 0; i < 3; ++i) dir[i] = static_cast<float>(static_cast<double>(static_cast<float>(d[i])) * k);
    const math::Vec3 world = vector_to_angles_cod4(dir);

    const float tp = rad(world[0]);
    const float ty = rad(world[1]);
    const math::Vec3 fwd{math::cosf(ty) * math::cosf(tp), math::sinf(ty) * math::cosf(tp), -math::sinf(tp)};

    const float bp = rad(base_angles[0]);
    const float by = rad(base_angles[1]);
    const float br = rad(base_angles[2]);
    const double sbp = math::sinf(bp), cbp = math::cosf(bp);
    const double sby = math::sinf(by), cby = math::cosf(by);
    const double sbr = math::sinf(br), cbr = math::cosf(br);
    const float fsbp = static_cast<float>(sbp), fcbp = static_cast<float>(cbp);
    const float fsby = static_cast<float>(sby), fcby = static_cast<float>(cby);
    const float fsbr = static_cast<float>(sbr), fcbr = static_cast<float>(cbr);
    // The frame's forward, left and up axes. With frame and target both at yaw 30, `local` becomes
    // (1, 0, 0) and the desired yaw 0.
    const math::Vec3 rows[3] = {
        {fcby * fcbp, fsby * fcbp, -fsbp},
        {static_cast<float>((sbp * sbr) * cby - sby * cbr), static_cast<float>(cbr * cby + (sbp * sbr) * sby),
         fsbr * fcbp},
        {static_cast<float>((sbp * cbr) * cby + sby * sbr), static_cast<float>((sbp * cbr) * sby - cby * sbr),
         fcbp * fcbr},
    };
    math::Vec3 local{};
    for (int r = 0; r < 3; ++r) {
        local[r] = static_cast<float>(static_cast<double>(rows[r][0]) * fwd[0] +
                                      (static_cast<double>(rows[r][1]) * fwd[1] +
                                       static_cast<double>(rows[r][2]) * fwd[2]));
    }
    const math::Vec3 desired = vector_to_angles_cod4(local);

    const float current[2] = {turret.pitch, turret.yaw};
    float to_go[2];
    float next[2];
    for (int a = 0; a < 2; ++a) {
        to_go[a] = std::fabs(
            static_cast<float>(norm180_cod4(static_cast<double>(desired[a]) - static_cast<double>(current[a]))));
        next[a] = step_axis(desired[a], current[a], turret.turretRotRate);
    }
    const float clamped[2] = {clamp_span(next[0], turret.turretVertSpanUp, turret.turretVertSpanDown),
                              clamp_span(next[1], turret.turretHorizSpanRight, turret.turretHorizSpanLeft)};
    turret.pitch = clamped[0];
    turret.yaw = clamped[1];

    bool rotating = false;
    for (int a = 0; a < 2 && !rotating; ++a) {
        const auto cut = static_cast<float>(norm180_cod4(static_cast<double>(next[a]) - static_cast<double>(clamped[a])));
        // From 18 towards 45 with a left span of 20, the step gives 22.5 and the cut is 2.5, so
        // the axis no longer counts as rotating.
        rotating = to_go[a] >= 2.0f && cut == 0.0f;
    }
    std::vector<std::string> names;
    // Stopping takes two calls: the first only marks it, the second notifies. Turning again in
    // between goes back to rotating with no notice.
    if (rotating) {
        turret.rotation = TURRET_ROTATING;
    } else if (turret.rotation == TURRET_JUST_STOPPED) {
        names.emplace_back("turret_rotate_stopped");
        turret.rotation = TURRET_STILL;
    } else if (turret.rotation == TURRET_ROTATING) {
        turret.rotation = TURRET_JUST_STOPPED;
    }
    names.emplace_back(to_go[0] >= 1.0f || to_go[1] >= 1.0f ? "turret_not_on_target" : "turret_on_target");
    return names;
}

std::vector<std::string> helicopter_goal_step_cod4(HelicopterCod4& heli, math::LaggedState& random,
                                                   const HelicopterFlyToGoal& fly_to_goal) {
    if (!heli.has_goal) {
        heli.angles = {0.0f, heli.angles[1], 0.0f};
        return {};
    }
    if (!heli.hover) return fly_to_goal(heli, heli.goal);
    math::Vec3 point{};
    for (int i = 0; i < 3; ++i) point[i] = heli.goal[i] + heli.hover_offset[i];
    std::vector<std::string> names = fly_to_goal(heli, point);
    // The distance is measured after the flight, from the origin the callback left behind.
    const double e = heli.hover_radius;
    const double dx = static_cast<double>(point[0]) - static_cast<double>(heli.origin[0]);
    const double dy = static_cast<double>(point[1]) - static_cast<double>(heli.origin[1]);
    const double dz = static_cast<double>(point[2]) - static_cast<double>(heli.origin[2]);
    const double near = 0.25 * e;
    // Strict, so a radius of 0 never draws; a radius of 100 draws within 25 units.
    if (near * near > (dx * dx + dy * dy) + dz * dz) {
        for (float& c : heli.hover_offset) {
            const double r = math::random_next_lagged(random);
            // Each axis takes one draw, x first. With radius 100, an old offset of 8 and `r` at
            // 2^30, the random part is 0 and the new offset -4.
            c = -0.5f * c + static_cast<float>(-e + 2.0 * e * r * 0x1p-31);
        }
    }
    return names;
}

}  // namespace brov::game::cod4

/*
 * Finds the moment of impact between two times, takes the missile's velocity there from its
 * position trajectory, reflects and damps it, and writes the result back as a restarted or a
 * stopped trajectory. The angle step runs in both outcomes and reads the old spin, so it comes
 * before the spin is cleared and before the angle trajectory's start moves to the later time. The
 * restart position is current_origin as the caller left it, not a point worked out from the
 * trajectory. A bounce that goes on takes one draw, a stop takes none.
 */
#include "game/combat/missile_bounce.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/combat/slopes.h"
#include "net/codec.h"

namespace brov::game::combat {

namespace {

// The f32 of 0.001 widened, as the retail server multiplies by it.
constexpr double MS_TO_SECONDS = 0.0010000000474974513;
constexpr double GRAVITY_F64 = 800.0;

bool single_precision(const MissileState& m) { return m.bounce_damped || m.bounce_half; }

math::Vec3 evaluate(const MissileState& m, const net::Trajectory& tr, std::int32_t time) {
    return single_precision(m) ? net::evaluate_trajectory_f32(tr, time) : net::evaluate_trajectory_f64(tr, time);
}

// The rate of change of the position trajectory. With an upward trDelta of 200, gravity brings the
// height speed to 200 - 800 * 0.25 = 0 after 250 ms. A type other than these two counts as not
// moving, so a floor stops such a missile at once.
math::Vec3d velocity_at(const MissileState& m, std::int32_t time) {
    const net::Trajectory& tr = m.pos;
    switch (tr.trType) {
        case net::TrajectoryType::Linear:
            return math::widen(tr.trDelta);
        case net::TrajectoryType::Gravity: {
            double dt = static_cast<double>(static_cast<std::int64_t>(time) - tr.trTime) * MS_TO_SECONDS;
            if (single_precision(m)) dt = static_cast<float>(dt);
            return {tr.trDelta[0], tr.trDelta[1], static_cast<double>(tr.trDelta[2]) - GRAVITY_F64 * dt};
        }
        default:
            return {0.0, 0.0, 0.0};
    }
}

math::Vec3 narrow(const math::Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

double length(const math::Vec3d& v) { return std::sqrt(math::dot_xy_then_z_in_double(v, v)); }

// A difference of angles into [-180, 180]; beyond 131072 in magnitude it is
// reduced modulo 360 first, so the loops stay short, and a non-finite one
// counts as 0.
float wrap_difference(float h) {
    if (!std::isfinite(h)) return 0.0f;
    // From some size on, subtracting 360 rounds back to the same float, and the loop alone would
    // not end.
    if (std::fabs(h) > 131072.0f) h = std::fmod(h, 360.0f);
    while (h > 180.0f) h -= 360.0f;
    while (h < -180.0f) h += 360.0f;
    return h;
}

}  // namespace

std::uint32_t BounceDraws::next() {
    if (forced) {
        const std::uint32_t v = *forced;
        forced.reset();
        return v;
    }
    return math::game_random(source);
}

float missile_bounce_angles_cod1(MissileState& missile, std::int32_t impact_time, const BounceImpact& impact,
                                 bool stopped, BounceDraws& draws) {
    // Evaluated before `speed`, a reference into the same trajectory, is written; otherwise the
    // new spin would be applied to time already flown.
    math::Vec3 angles = evaluate(missile, missile.apos, impact_time);
    float& speed = missile.apos.trDelta[0];
    float result = angles[0];
    // Ceilings take this branch too, since their normal points down.
    if (impact.normal[2] <= 0.1f) {
        if (!stopped) {
            // From -63 to 64: a draw of 0x100 has its low seven bits clear and gives -63.
            const auto g = static_cast<std::int32_t>(draws.next() & 0x7f) - 63;
            speed = quantize_angle16(speed + static_cast<float>(g));
        }
    } else {
        const float slope = slope_pitch_for_yaw(angles[1], impact.normal);
        const float h = wrap_difference(slope - angles[0]);
        float q = quantize_angle16(angles[0]);
        // Folded so that a pitch of 350 counts as -10, near level, and not as upside down in the
        // 90-degree test below.
        if (q > 180.0f) q -= 360.0f;
        const float settled = std::fabs(q) > 90.0f ? slope + 180.0f : slope;
        if (stopped) {
            result = settled;
        } else {
            // For a draw below 2^31, u lies in [0, 1), so the spin keeps 0.85 to 1.15 of its speed
            // with bounce_half and 0.55 to 0.85 without.
            const double u = static_cast<double>(draws.next()) * 0x1p-31;
            const auto r = static_cast<float>(missile.bounce_half ? 0.85 + 0.3 * u : 0.85 - 0.3 * u);
            speed = std::fabs(h) >= 80.0f ? speed * r : -speed * r;
            if (std::fabs(h) < 45.0f) {
                result = settled;
            } else if (std::fabs(h) >= 80.0f) {
                result = q;
            } else {
                result = q + 0.25f * h;
            }
        }
    }
    // The settled pitch can pass a full turn: 315 + 180 = 495 comes out as about 135.
    angles[0] = quantize_angle16(result);
    missile.apos.trBase = angles;
    missile.apos.trTime = impact_time;
    return angles[0];
}

bool missile_bounce_cod1(MissileState& missile, std::int32_t previous_time, std::int32_t current_time,
                         const BounceImpact& impact, std::int32_t hit_entity, bool soft, bool quiet,
                         BounceDraws& draws) {
    const double span = static_cast<double>(current_time) - previous_time;
    const std::int64_t at =
        static_cast<std::int64_t>(previous_time) + net::trunc_to_i64(static_cast<double>(impact.fraction) * span);
    // A fraction of 0.5 between 1000 and 1050 gives 1025. The sum is held in 64 bits and clamped,
    // so extreme times cannot overflow.
    const auto impact_time = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        at, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));

    const math::Vec3d v = velocity_at(missile, impact_time);
    const math::Vec3d n = math::widen(impact.normal);
    // Set on a floor hit even when the missile bounces on; a wall leaves the old value.
    if (impact.normal[2] > 0.7f) missile.ground_entity_num = hit_entity;
    const double d = math::dot_xy_then_z_in_double(v, n);

    math::Vec3d out{};
    if (!missile.bounce_damped && !missile.bounce_half) {
        for (int i = 0; i < 3; ++i) {
            if (soft) {
                out[i] = 0.125 * (v[i] - 2.0 * d * n[i]);
            } else {
                // On a level floor v = (40, 0, -200) has d = -200: 0.75 * 40 = 30 stays along the
                // floor and 0.3 * 200 = 60 goes back up.
                out[i] = 0.75 * (v[i] - d * n[i]) - 0.3 * d * n[i];
            }
        }
    } else {
        const double df = static_cast<float>(d);
        // bounce_damped wins when both switches are set.
        const double scale = missile.bounce_damped ? (soft ? 0.1 : 0.4) : (soft ? 0.125 : 0.5);
        for (int i = 0; i < 3; ++i) out[i] = scale * (v[i] - 2.0 * df * n[i]);
    }

    if (impact.normal[2] > 0.7f && length(out) < BOUNCE_STOP_SPEED) {
        missile.pos.trType = net::TrajectoryType::Stationary;
        missile.pos.trBase = missile.current_origin;
        missile.pos.trDelta = {0.0f, 0.0f, 0.0f};
        missile.pos.trTime = 0;
        missile_bounce_angles_cod1(missile, impact_time, impact, true, draws);
        missile.apos.trDelta = {0.0f, 0.0f, 0.0f};
        missile.apos.trTime = current_time;
        return false;
    }

    // Off the surface, but the height only ever goes down.
    const math::Vec3 nudge{0.1f * impact.normal[0], 0.1f * impact.normal[1], std::min(0.1f * impact.normal[2], 0.0f)};
    math::Vec3 base{};
    for (int i = 0; i < 3; ++i) base[i] = missile.current_origin[i] + nudge[i];
    missile.current_origin = base;
    missile.pos.trBase = base;
    // The velocity is that of the impact but the clock starts at the later time, so what was left
    // of the interval after the impact is not flown.
    missile.pos.trTime = current_time;
    missile.pos.trDelta = narrow(out);
    missile_bounce_angles_cod1(missile, impact_time, impact, false, draws);
    missile.apos.trTime = current_time;
    // An undamped missile dropping straight onto a floor at 80 comes back at 24 when not soft: a
    // change of 104, which is hard.
    const math::Vec3d change{out[0] - v[0], out[1] - v[1], out[2] - v[2]};
    return !quiet && length(change) > BOUNCE_HARD_DELTA;
}

}  // namespace brov::game::combat

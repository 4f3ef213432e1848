/*
 * Turns one pass of driver input into a wanted velocity in the vehicle's frame, and the gap
 * between that and the present velocity into a bounded acceleration. The linear part comes first,
 * because the jeep's yaw step predicts the next velocity from it and may weaken it, and the body
 * springs then read the result. Turn rate, body lean and wheelbase persist in PhysicsState between
 * passes. Velocity and yaw rate are only read here, so the caller has to integrate the returned
 * forces.
 */
#include "game/vehicle/drive.h"

#include <algorithm>
#include <cmath>

#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

// Multiplying by DT advances a value by one pass; dividing a speed gap by DT gives the
// acceleration that closes it in one pass.
constexpr float DT = PASS_SECONDS;

// -1, 0 or +1 by the sign of a move value.
float sign_of(int v) { return v < 0 ? -1.0f : (v > 0 ? 1.0f : 0.0f); }

// A vector longer than `limit` (and not of length 0) scaled to that length.
Vec3 cap_length(const Vec3& v, float limit) {
    const float len = vec3_length(v);
    if (len > limit && len != 0.0f) return scale(normalize_vec3_len(v), limit);
    return v;
}

// Works in three stages: the turn rate creeps toward its target, the velocity after this pass
// gives the yaw rate such wheels would produce, and grip limits how hard the jeep is pulled to it.
// `a` is both input and output: reversing with up held can reduce its forward part.
float jeep_yaw_acceleration(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, int forward, int steer,
                            int up, Vec3& a) {
    KinematicBlock& k = ps.published;
    const float speed = vec3_length(k.velocity);
    // A definition without a top speed counts as at or beyond it.
    const float s = def.max_speed > 0.0f ? 1.0f - speed / def.max_speed : 0.0f;
    float factor = 0.1f;
    float target = 3.0f * sign_of(steer);
    // Steering gets weaker and slower with speed. At half of top speed s is 0.5, so the target is
    // 60 * 0.525 = 31.5 and the step 4 * 0.55 = 2.2 per pass.
    if (s > 0.0f) {
        factor = std::min(1.0f, 0.9f * s + 0.1f);
        target = 60.0f * std::min(1.0f, 0.95f * s + 0.05f) * sign_of(steer);
    }
    if (cmd.driver()) {
        if (up > 0) {
            const float offset = 60.0f * sign_of(steer);
            // Up steers by the view: d is the yaw still missing, shifted by 60 while a steering
            // key is held. The target has opposite signs for forward and reverse because the same
            // wheel position yaws the jeep the other way when it backs up.
            const float d = hold(wrap_angle_180(cmd.driver_view[1] - offset - k.prev_angles[1]), -60.0f, 60.0f);
            if (forward >= 0) {
                target = -d;
            } else {
                target = d;
                const float e = std::fabs(k.turn_rate - d);
                // Backs up gently until the wheels have come round. An error of 40 leaves half of
                // the acceleration, 70 or more leaves none.
                if (e > 10.0f) a[0] *= std::max(0.0f, 1.0f - (e - 10.0f) / 60.0f);
            }
            factor = 2.0f;
        } else if ((cmd.driver_buttons & ALT_FIRE_BUTTON) != 0) {
            target = 60.0f * sign_of(steer);
            factor = 2.0f;
        }
    }
    if ((target < 0.0f && k.turn_rate > 0.0f) || (target > 0.0f && k.turn_rate < 0.0f)) factor *= 2.0f;
    if (target > k.turn_rate) {
        k.turn_rate = std::min(target, k.turn_rate + 4.0f * factor);
    } else if (target < k.turn_rate) {
        k.turn_rate = std::max(target, k.turn_rate - 4.0f * factor);
    }

    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);
    Vec3 next{};
    for (int i = 0; i < 3; ++i) next[i] = k.velocity[i] + ((axes[0][i] * a[0] + axes[1][i] * a[1]) + axes[2][i] * a[2]) * DT;
    // Speeds under 10 count as standing, so a creeping jeep gets no yaw from its wheels.
    if (vec3_length(next) < 10.0f) next = {};
    const float fv = dot(next, axes[0]);
    float m = 0.0f;
    if (ps.wheelbase == 0.0f) {
        m = fv != 0.0f ? 3.0f : 0.0f;
    } else {
        // A short wheelbase turns faster. With fv 200, wheelbase 100 and s 0.5, m is 2 * 0.65 =
        // 1.3, so a turn rate of 30 asks for a yaw rate of -39.
        m = hold(std::fabs(fv) / ps.wheelbase * (s > 0.0f ? 0.7f * s + 0.3f : 0.3f), 0.0f, 3.0f);
    }
    float w = fv > 0.0f ? -k.turn_rate * m : (fv < 0.0f ? k.turn_rate * m : 0.0f);
    w = hold(w, -def.rot_rate * m, def.rot_rate * m);
    float grip = 0.0f;
    // Entries 0 to 3 alone count as ground contact. With none of them set, grip stays 0 and both
    // bounds of the result become 0.
    const bool any_ground = k.wheel_surfaces[0] != 0.0f || k.wheel_surfaces[1] != 0.0f ||
                            k.wheel_surfaces[2] != 0.0f || k.wheel_surfaces[3] != 0.0f;
    if (any_ground) {
        if (is_zero(next)) {
            grip = 2.0f;
        } else {
            // Grip falls as the jeep slides sideways: with half of its speed along the forward
            // axis the ratio is 1, with none it is 0.
            const float ratio = speed > 0.0f ? 2.0f * std::fabs(fv) / speed : 2.0f;
            grip = std::min(2.0f, ratio);
        }
    }
    // A small correction gets grip 1 even in the air, and also replaces the stronger grip of 2
    // near the wanted rate, which softens the end of a turn.
    if (std::fabs(w - k.yaw_rate) < 10.0f) grip = 1.0f;
    return hold((w - k.yaw_rate) * grip / DT, -grip * def.rot_accel, grip * def.rot_accel);
}

float hull_yaw_acceleration(const PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, int steer,
                            int up) {
    const KinematicBlock& k = ps.published;
    // Up overrides steering and aims at the view, or at yaw 0 without a driver. The rate is held
    // to rot_rate, but the acceleration is not held to rot_accel.
    if (up > 0) {
        const float view_yaw = cmd.driver() ? cmd.driver_view[1] : 0.0f;
        const float d = wrap_angle_180(view_yaw - k.prev_angles[1]);
        const float w = hold(d / DT, -def.rot_rate, def.rot_rate);
        return (w - k.yaw_rate) / DT;
    }
    float w = 0.0f;
    if (steer < 0) {
        w = k.yaw_rate + DT * def.rot_accel;
    } else if (steer > 0) {
        w = k.yaw_rate - DT * def.rot_accel;
    }
    w = hold(w, -def.rot_rate, def.rot_rate);
    return hold((w - k.yaw_rate) / DT, -def.rot_accel, def.rot_accel);
}

// Input and acceleration supply half of the pitch target each. With accel_fwd_roll_degrees 6 and
// forward 50, half_lean is 1.5, so speeding up aims at -3, while slowing down against the input
// cancels to 0.
void body_springs(PhysicsState& ps, const VehicleInfo& def, int forward, float a_forward) {
    KinematicBlock& k = ps.published;
    const float t = std::min(1.0f, static_cast<float>(std::abs(forward)) / 100.0f);
    const float half_lean = 0.5f * def.accel_fwd_roll_degrees * t;
    const float base = forward == 0 ? 0.0f : (forward > 0 ? -half_lean : half_lean);
    const float accel_lean = a_forward < -10.0f ? half_lean : (a_forward > 10.0f ? -half_lean : 0.0f);
    const float target = base + accel_lean;
    const float force = (target - k.body_pitch) * 4.0f;
    float spring = 1.0f;
    if (def.accel_spring_tension != 0.0f) {
        const float r = std::fabs(k.body_pitch) / def.accel_spring_tension;
        // Stiffness grows with the lean: 0.2 when level, 0.45 at half the tension value, 1 from
        // about 0.9 of it.
        spring = std::min(1.0f, r * r + 0.2f);
    }
    // Equals force + (1 - spring) * rate, so a stiff spring forgets its old motion and a soft one
    // keeps up to 0.8 of it.
    float wanted = (1.0f - spring) * (k.body_pitch_rate + force) + spring * force;
    if (k.body_pitch < 0.5f && std::fabs(wanted) < 0.5f) wanted = 0.0f;
    k.body_pitch_rate = hold(k.body_pitch_rate + hold(wanted - k.body_pitch_rate, -3.0f, 3.0f), -16.0f, 16.0f);
    k.body_pitch = k.body_pitch + k.body_pitch_rate * DT;

    float roll_target = 0.0f;
    if (forward != 0 && k.yaw_rate != 0.0f) {
        roll_target = def.accel_side_roll_degrees * std::min(1.0f, std::fabs(k.yaw_rate) / 40.0f);
        if (k.yaw_rate < 0.0f) roll_target = -roll_target;
        if (forward < 0) roll_target = -roll_target;
    }
    const float roll_step = DT * def.rot_rate;
    k.body_roll_rate =
        k.body_roll_rate + hold((roll_target - k.body_roll) * 4.0f - k.body_roll_rate, -roll_step, roll_step);
    k.body_roll = k.body_roll + k.body_roll_rate * DT;
}

}  // namespace

DriveForces vehicle_drive_forces(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, int forward,
                                 int steer, int up) {
    KinematicBlock& k = ps.published;
    const bool jeep = def.type == static_cast<std::uint32_t>(VehicleType::FourWheel);
    const float vf = k.local_velocity[0];
    const float vl = k.local_velocity[1];
    const float vu = k.local_velocity[2];

    float top = def.max_speed * 0.8f;
    if (cmd.close_speed != 0.0f) top *= cmd.close_speed;
    float limit = def.accel;
    // A running jolt replaces both limits, including any scaling by close_speed, until the level
    // time reaches the end of the lockout.
    if (ps.jolt.strength > 0.0f && ps.input_lockout_until > cmd.level_time) {
        top = ps.jolt.speed_limit;
        limit = ps.jolt.accel_limit;
    }

    float tf = 0.0f;
    if (forward > 0) {
        tf = vf + limit * DT;
    } else if (forward < 0) {
        // Reverse stops at half of the top speed here. Forward has no bound at this point;
        // cap_length below supplies it.
        tf = std::max(vf - limit * DT, -0.5f * top);
    } else if (jeep) {
        if (vf - 10.0f > 0.0f) {
            tf = vf - 10.0f;
        } else if (vf + 10.0f < 0.0f) {
            tf = vf + 10.0f;
        }
    }
    float tl = 0.0f;
    // Lets a turning jeep drift. With vf and tf 200 and yaw rate 40 this gives 0.5 * 200 * 0.75 *
    // 0.5 = 37.5; from speed 400 on it is 0.
    if (jeep && std::fabs(vf) < 400.0f) tl = (1.0f - std::fabs(vf) / 400.0f) * std::fabs(tf) * 0.75f * k.yaw_rate / 80.0f;
    const float slope_top = top * (1.0f + k.angles[0] / 90.0f);
    Vec3 target{tf, tl, vu};
    // A slope_top of 0 means no cap, not a target of standstill.
    if (slope_top != 0.0f) target = cap_length(target, slope_top);

    DriveForces out;
    out.linear = cap_length({(target[0] - vf) / DT, (target[1] - vl) / DT, (target[2] - vu) / DT}, limit);

    // 0 means not measured yet. A missing tag counts as the point 0, and a result of 0 is measured
    // again next pass.
    if (ps.wheelbase == 0.0f) {
        const WheelTag& front = ps.model.wheels[0];
        const WheelTag& back = ps.model.wheels[2];
        const Vec3 fl = front.found != 0 ? front.position : Vec3{};
        const Vec3 bl = back.found != 0 ? back.position : Vec3{};
        ps.wheelbase = vec3_length(math::sub(fl, bl));
    }
    out.yaw = jeep ? jeep_yaw_acceleration(ps, def, cmd, forward, steer, up, out.linear)
                   : hull_yaw_acceleration(ps, def, cmd, steer, up);
    // Must follow the yaw step, which may have reduced out.linear[0].
    body_springs(ps, def, forward, out.linear[0]);
    out.pitch = hold(-k.pitch_rate / DT, -def.rot_accel, def.rot_accel);
    out.roll = hold(-k.roll_rate / DT, -def.rot_accel, def.rot_accel);
    return out;
}

}  // namespace brov::game::vehicle

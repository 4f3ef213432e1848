/*
 * Steps the turret or horn and then the gunner's gun, and fills the pose values from the same
 * PhysicsState. The main turret goes first because the gunner's yaw is stored relative to the
 * turret yaw just set. Each gun takes the wanted view into hull angles, moves toward them with
 * approach_angle and is then held in its arcs. An early return in either part keeps its angles and
 * still lets the pose values be written.
 */
#include "game/vehicle/turret_pose.h"

#include <cmath>
#include <limits>

#include "game/vehicle/vehicle_trace.h"
#include "math/math.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

enum Span : std::size_t { HORIZ_LEFT = 0, HORIZ_RIGHT = 1, VERT_UP = 2, VERT_DOWN = 3, ROT_RATE = 4 };

// Stopped lasts one call between Turning and Idle, so the end of a turn shows for one think.
void step_down(VehicleTurretState& state) {
    if (state == VehicleTurretState::Turning) {
        state = VehicleTurretState::Stopped;
    } else {
        state = VehicleTurretState::Idle;
    }
}

// The gun angles wanted for a view, relative to the leaning hull.
std::array<float, 2> relative_view(const PhysicsState& ps, const Vec3& view) {
    const KinematicBlock& k = ps.published;
    const math::Axis want = math::angles_to_entity_axis(view[0], view[1], 0.0f);
    const math::Axis hull =
        math::angles_to_entity_axis(k.angles[0] + k.body_pitch, k.angles[1], k.angles[2] + k.body_roll);
    const Vec3 a = math::axis_to_angles_with_roll(multiply_axes(want, hull));
    return {a[0], a[1]};
}

// Truncation toward zero into the i32 range; beyond it, or NaN, the
// integer indefinite value.
std::int32_t trunc_f64_or_indefinite(double v) {
    // The negated test also catches NaN, which would make the cast undefined.
    if (!(std::fabs(v) < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

void turret_or_horn(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, StepResult& result) {
    const std::array<float, 5>& spans = def.turret_spans;
    if (spans[ROT_RATE] == 0.0f && !def.sound_aliases[TURRET_SPIN_SND].empty()) {
        // Returns without step_down, so disabled horns leave the state as it is.
        if (!cmd.horns_enabled) return;
        if (cmd.driver() && (cmd.driver_buttons & ATTACK_BUTTON) != 0 && cmd.alt_overheated == 0) {
            ps.turret_state = VehicleTurretState::Turning;
            result.horn = true;
        } else {
            step_down(ps.turret_state);
        }
        return;
    }
    if (!cmd.driver() || spans[ROT_RATE] == 0.0f || cmd.capturing != 0 || cmd.health <= 0) {
        step_down(ps.turret_state);
        return;
    }
    if (!ps.model.has_barrel) return;
    const std::array<float, 2> wanted = relative_view(ps, cmd.driver_view);
    const float dp = wrap_angle_180(wanted[0] - ps.turret_pitch);
    const float dy = wrap_angle_180(wanted[1] - ps.turret_yaw);
    const float moved_pitch = approach_angle(ps.turret_pitch, wanted[0], spans[ROT_RATE]);
    const float moved_yaw = approach_angle(ps.turret_yaw, wanted[1], spans[ROT_RATE]);
    const float pitch = hold(moved_pitch, -spans[VERT_UP], spans[VERT_DOWN]);
    // A non-finite harc still counts as set, but with limits of 0 it brings the yaw to 0.
    const float harc = std::isfinite(cmd.harc) ? cmd.harc : 0.0f;
    const float yaw = cmd.harc != 0.0f ? hold(moved_yaw, -harc, harc) : hold(moved_yaw, -spans[HORIZ_RIGHT], spans[HORIZ_LEFT]);
    // An axis is turning when it had at least 2 degrees to go and the arc left its move alone.
    // With harc 30, a move to 31.5 is held at 30, so that axis is not turning however far off the
    // view is.
    const bool pitch_turning = std::fabs(dp) >= 2.0f && wrap_angle_180(pitch - moved_pitch) == 0.0f;
    const bool yaw_turning = std::fabs(dy) >= 2.0f && wrap_angle_180(yaw - moved_yaw) == 0.0f;
    if (pitch_turning || yaw_turning) {
        ps.turret_state = VehicleTurretState::Turning;
    } else {
        step_down(ps.turret_state);
    }
    ps.turret_pitch = pitch;
    ps.turret_yaw = yaw;
}

void gunner_gun(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd) {
    if (cmd.gunner_present != 1 || cmd.health <= 0 || !ps.model.has_secondary_gun) return;
    const std::array<float, 5>& spans = def.gunner_spans;
    const std::array<float, 2> wanted = relative_view(ps, cmd.gunner_view);
    const float pitch = approach_angle(ps.gunner_pitch, wanted[0], spans[ROT_RATE]);
    // The arc applies to the yaw relative to the hull, so the turret yaw is added here and taken
    // off again below. With turret yaw 4 and a left span of 10, the stored yaw stops at 6.
    const float yaw = approach_angle(ps.gunner_yaw + ps.turret_yaw, wanted[1], spans[ROT_RATE]);
    ps.gunner_pitch = hold(pitch, -spans[VERT_UP], spans[VERT_DOWN]);
    ps.gunner_yaw = hold(yaw, -spans[HORIZ_RIGHT], spans[HORIZ_LEFT]) - ps.turret_yaw;
}

}  // namespace

math::Axis multiply_axes(const math::Axis& a, const math::Axis& b) {
    math::Axis c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) c[i][j] = (a[i][0] * b[j][0] + a[i][1] * b[j][1]) + a[i][2] * b[j][2];
    }
    return c;
}

// The result is not wrapped: from 179 toward -179 at rate 30, the target becomes 181 and the step
// 1.5, so 180.5 goes to the grid.
float approach_angle(float current, float wanted, float rate) {
    if (!std::isfinite(current) || !std::isfinite(wanted)) return quantise_angle16(std::isfinite(current) ? current : 0.0f);
    // Without this, subtracting 360 from a huge float could leave it unchanged and the loops below
    // would never end.
    if (std::fabs(wanted - current) > 131072.0f) wanted = current + std::fmod(wanted - current, 360.0f);
    while (wanted - current > 180.0f) wanted -= 360.0f;
    while (wanted - current < -180.0f) wanted += 360.0f;
    const float d = wanted - current;
    const float magnitude = rate * PASS_SECONDS;
    const float step = d > 0.0f ? magnitude : -magnitude;
    const float next = (std::fabs(d) <= 0.001f || std::fabs(d) < std::fabs(step)) ? wanted : current + step;
    return quantise_angle16(next);
}

std::int32_t body_lean_byte(float degrees) {
    // 31 degrees gives 258, cut to 255; the negated test below sends NaN to 0 with the negatives.
    const float v = std::floor(degrees * 127.0f / 30.0f + 127.0f);
    if (!(v >= 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return static_cast<std::int32_t>(v);
}

void vehicle_turret_step(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, StepResult& result) {
    turret_or_horn(ps, def, cmd, result);
    gunner_gun(ps, def, cmd);

    float sway_pitch = 0.0f;
    float sway_roll = 0.0f;
    if (ps.jolt.strength > 0.0f) {
        const double phase = static_cast<double>(ps.jolt.phase) * math::X87_RAD;
        const float k = ps.jolt.strength / ps.jolt.start_strength * static_cast<float>(math::sin(phase));
        sway_pitch = ps.jolt.pitch * k;
        sway_roll = ps.jolt.roll * k;
        // Falls after use, so the first think still has the full strength; from 2 it lasts about
        // 40 thinks.
        ps.jolt.strength = std::fmax(0.0f, ps.jolt.strength - 0.05f);
        ps.jolt.phase = ps.jolt.phase + 36.0f;
    }
    const KinematicBlock& k = ps.published;
    ps.body_pitch_byte = body_lean_byte(sway_pitch + k.body_pitch);
    ps.body_roll_byte = body_lean_byte(sway_roll + k.body_roll);
    ps.wheel_steer = def.steer_wheels ? -k.turn_rate : 0.0f;
    if (def.texure_scroll) {
        const float v = k.local_velocity[0] != 0.0f ? k.local_velocity[0] : k.yaw_rate;
        const float scale_used = cmd.tex_scroll_scale > 0.0f ? cmd.tex_scroll_scale : def.texure_scroll_scale;
        const float step = (v / 176.0f * 0.05f * scale_used) * 1000.0f;
        // Unsigned addition wraps where a signed overflow would be undefined: the maximum plus 50
        // gives the minimum plus 49.
        const auto sum = static_cast<std::uint32_t>(ps.texture_scroll) +
                         static_cast<std::uint32_t>(trunc_f64_or_indefinite(static_cast<double>(step)));
        ps.texture_scroll = static_cast<std::int32_t>(sum);
    } else {
        ps.texture_scroll = -1;
    }
    ps.suspension = trunc_f64_or_indefinite(static_cast<double>(def.suspension_travel * 1000.0f));
}

}  // namespace brov::game::vehicle

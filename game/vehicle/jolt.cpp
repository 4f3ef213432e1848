/*
 * Turns a push into a visible lean with speed limits, and fits a hull to the ground under its
 * wheels. `jolt_vehicle` takes the push from world to hull axes and hands it to `start_jolt`,
 * which overwrites the lean, strengths, phase and limits of a jolt still running. `settle_wheels`
 * works on `ps.published`: ground points first, then the plane, the angles, the height and last
 * the rates. It needs `prev_origin` and `prev_angles` to hold the state from before the move.
 */
#include "game/vehicle/jolt.h"

#include <array>
#include <cmath>

#include "game/vehicle/vehicle_trace.h"
#include "math/x87.h"

namespace brov::game::vehicle {

using math::Vec3;

namespace {

// A wheel's trace starts this far above its place, so ground that has risen past the wheel is
// still found.
constexpr float WHEEL_RISE = 100.0f;
constexpr float WHEEL_REACH = 256.0f;
constexpr std::uint32_t WHEEL_MASK = 0x211u;
constexpr std::uint32_t EVERY_FRAME_WHEEL_BIT = 0x10000u;

float hold_lean(float v) {
    if (std::fabs(v) > 30.0f) return v > 0.0f ? 30.0f : -30.0f;
    return v;
}

Vec3 average_of(const Vec3& a, const Vec3& b) { return scale(add(a, b), 0.5f); }

// Eases an angle 30 % of the way from `previous` toward `plane`, on the
// angle grid, held within -60 and 60.
float ease_toward(float previous, float plane) {
    // Takes the short way round: from 170 to a plane of -170, the plane becomes 190 and the step
    // is 6, not -102.
    if (std::isfinite(plane) && std::isfinite(previous)) {
        // Taking 360 off a huge value turn by turn would be slow and could round away to no
        // change, so fmod removes the full turns first.
        if (std::fabs(plane - previous) > 131072.0f) plane = previous + std::fmod(plane - previous, 360.0f);
        while (plane - previous > 180.0f) plane -= 360.0f;
        while (plane - previous < -180.0f) plane += 360.0f;
    }
    const float d = plane - previous;
    const float eased = std::fabs(d) <= 0.001f ? plane : previous + 0.3f * d;
    const float q = quantise_angle16(eased);
    return q < -60.0f ? -60.0f : (q > 60.0f ? 60.0f : q);
}

}  // namespace

void start_jolt(PhysicsState& ps, const VehicleInfo& def, float f, float l, float s, float speed_limit,
                float accel_limit, std::int32_t now) {
    ps.jolt_start_time = now;
    const float len = std::sqrt(f * f + l * l);
    // A push straight up has no part in the hull's plane. It then gives no lean, but strength and
    // limits are still set.
    if (len != 0.0f) {
        f /= len;
        l /= len;
    }
    ps.jolt.pitch = hold_lean(s * def.max_body_pitch * f);
    ps.jolt.roll = hold_lean(s * def.max_body_roll * l);
    ps.jolt.start_strength = 2.0f * s;
    ps.jolt.strength = 2.0f * s;
    ps.jolt.phase = 0.0f;
    ps.jolt.speed_limit = speed_limit;
    ps.jolt.accel_limit = accel_limit;
}

void jolt_vehicle(PhysicsState& ps, const VehicleInfo& def, const Vec3& direction, float strength, float speed_factor,
                  float accel_limit, std::int32_t now) {
    // The test against 0 comes first because NaN fails it and so ends as 0.
    const float s = strength > 0.0f ? (strength < 1.0f ? strength : 1.0f) : 0.0f;
    const Vec3& a = ps.published.angles;
    const math::Axis axes = math::angles_to_entity_axis(a[0], a[1], a[2]);
    // `axes[1]` points left, so the minus makes a push toward the right a positive roll.
    start_jolt(ps, def, dot(direction, axes[0]), -dot(direction, axes[1]), s, speed_factor * ps.speed, accel_limit, now);
}

void settle_wheels(PhysicsState& ps, std::uint32_t vehicle_type, float suspension_travel, const WorldView& view,
                   bool every_frame) {
    KinematicBlock& k = ps.published;
    const math::Axis axes = math::angles_to_entity_axis(k.angles[0], k.angles[1], k.angles[2]);
    const std::size_t used = vehicle_type == static_cast<std::uint32_t>(VehicleType::FourWheel) ? 4 : 6;
    const std::uint32_t mask = WHEEL_MASK | (every_frame ? EVERY_FRAME_WHEEL_BIT : 0u);
    std::array<Vec3, 6> ground{};
    for (std::size_t i = 0; i < used; ++i) {
        const WheelTag& tag = ps.model.wheels[i];
        const Vec3 pos = tag.found != 0 ? tag.position : Vec3{};
        Vec3 p{};
        // The height comes from before the move, so a change of z during this step does not shift
        // the traces.
        const Vec3 base{k.origin[0], k.origin[1], k.prev_origin[2]};
        for (int c = 0; c < 3; ++c) p[c] = ((base[c] + axes[0][c] * pos[0]) + axes[1][c] * pos[1]) + axes[2][c] * pos[2];
        const VehicleTraceResult tr = vehicle_box_trace(view, {p[0], p[1], p[2] + WHEEL_RISE},
                                                        {p[0], p[1], p[2] - WHEEL_REACH}, Vec3{}, Vec3{}, mask);
        if (tr.fraction < 1.0f) {
            ground[i] = tr.endpos;
            k.wheel_surfaces[i] = static_cast<float>((tr.surface_flags >> 20) & 31u);
        } else {
            ground[i] = {p[0], p[1], p[2] - WHEEL_REACH};
            k.wheel_surfaces[i] = 0.0f;
        }
        k.wheel_heights[i] = ground[i][2];
    }
    // Wheels 0 and 2 stand on the left, 1 and 3 on the right, 0 and 1 in front. Wheels 4 and 5
    // don't tilt the plane and count for the height alone.
    const Vec3 right = normalize_vec3_len(math::sub(average_of(ground[1], ground[3]), average_of(ground[0], ground[2])));
    const Vec3 forward = normalize_vec3_len(math::sub(average_of(ground[0], ground[1]), average_of(ground[2], ground[3])));
    const Vec3 n = math::cross(right, forward);
    float h = dot(n, ground[0]);
    for (std::size_t i = 1; i < used; ++i) {
        // With a travel of 8 and h at 0, a wheel 5 up changes nothing, while one 20 up lifts h to
        // 12.
        const float c = dot(n, ground[i]) - suspension_travel;
        if (c > h) h = c;
    }
    const Vec3 left = normalize_vec3_len(math::cross(n, axes[0]));
    const Vec3 fwd = normalize_vec3_len(math::cross(left, n));
    const Vec3 plane = math::axis_to_angles_with_roll({fwd, left, axes[2]});
    k.angles[0] = ease_toward(k.prev_angles[0], plane[0]);
    k.angles[2] = ease_toward(k.prev_angles[2], plane[2]);
    if (!every_frame && n[2] != 0.0f) {
        // Solves dot(n, p) = h for z at the origin's x and y.
        const float z = (h - n[0] * k.origin[0] - n[1] * k.origin[1]) / n[2];
        if (std::isfinite(z)) k.origin[2] = z;
    }
    // The rates must come after the new angles. Wrapping makes a turn from 179 to -179 count as 2,
    // a rate of 40.
    k.pitch_rate = 20.0f * wrap_angle_180(k.angles[0] - k.prev_angles[0]);
    k.yaw_rate = 20.0f * wrap_angle_180(k.angles[1] - k.prev_angles[1]);
    k.roll_rate = 20.0f * wrap_angle_180(k.angles[2] - k.prev_angles[2]);
}

}  // namespace brov::game::vehicle

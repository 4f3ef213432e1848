#pragma once
// The movement services of the vehicle physics: the vehicle's own box trace
// (the world plus the free players' boxes), the ground check that also frees
// a vehicle started inside solid, the slide move with gravity and its
// step-up, the skid friction, and the velocity clipping rule they share;
// with them the small angle and vector rules every vehicle physics module
// uses. All arithmetic is single precision in the order written.
//
// Main thread only; the collision world is only read.

#include <cstdint>
#include <vector>

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "math/vec3.h"

namespace brov::game::vehicle {

// The 16-bit angle grid of the network protocol: truncated to whole steps
// of 360/65536 (0 beyond the i32 range or for NaN), in (-180, 180].
float quantise_angle16(float angle);
// A difference brought into -180 to 180: a magnitude above 131072 is first
// reduced modulo 360; a value that is not finite gives 0.
float wrap_angle_180(float angle);

// v divided by its length (the squared length summed in double, the
// reciprocal square root in single); the zero vector stays zero.
math::Vec3 normalize_vec3_len(const math::Vec3& v);
float vec3_length(const math::Vec3& v);
inline bool is_zero(const math::Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }
inline math::Vec3 add(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline math::Vec3 sub(const math::Vec3& a, const math::Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline math::Vec3 scale(const math::Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// a + b × s per component.
inline math::Vec3 add_scaled(const math::Vec3& a, const math::Vec3& b, float s) {
    return {a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s};
}
inline float dot(const math::Vec3& a, const math::Vec3& b) { return math::dot_xy_then_z(a, b); }
// v held within [lo, hi].
inline float hold(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The clipping rule: against a steep plane (n.z below 0.7) or a mostly
// vertical velocity the component into the plane goes, with an overbounce
// of 1.01; against a walkable plane met mostly horizontally the horizontal
// motion is kept on the slope (scaled by n.z).
math::Vec3 clip_vehicle_velocity(const math::Vec3& v, const math::Vec3& n);

// The vehicle box: half the definition's mins and maxs.
math::Vec3 vehicle_box_mins(const VehicleInfo& def);
math::Vec3 vehicle_box_maxs(const VehicleInfo& def);

// A box swept through the world view's collision world (ignoring the
// vehicle itself); with TRACE_PLAYERS_BIT in `mask` the free players' boxes,
// grown by the traced box, are tested too.
VehicleTraceResult vehicle_box_trace(const WorldView& view, const math::Vec3& start, const math::Vec3& end,
                                     const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

struct GroundCheck {
    math::Vec3 normal{};
    bool on_ground = false;
    bool walkable = false;
};

// Probes below the vehicle (0.25 with a driver, else the suspension travel);
// a vehicle started in solid is moved to the first free of 26 unit offsets,
// or stays and counts as not on ground.
GroundCheck vehicle_ground_check(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, bool driver_present);

// Up to four trace-and-clip rounds over 0.05 s, with gravity in the air;
// entities hit (not the world) join `touched` once while it holds fewer than
// four. Returns whether anything was hit.
bool slide_move(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const GroundCheck& ground,
                bool airborne, std::vector<std::uint32_t>* touched);

// The step-up after a blocked slide move, from the position and velocity of
// before the move; `touched` is the first move's list.
void vehicle_step_up(PhysicsState& ps, const VehicleInfo& def, const WorldView& view, const GroundCheck& ground,
                     bool airborne, const math::Vec3& before_origin, const math::Vec3& before_velocity,
                     const std::vector<std::uint32_t>& touched);

// Sideways damping on walkable ground; a tank's sideways speed is held to 20
// and a vehicle sliding left at speed is turned toward its heading.
void apply_skid_friction(PhysicsState& ps, bool is_tank);

}  // namespace brov::game::vehicle

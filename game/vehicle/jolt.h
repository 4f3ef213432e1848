#pragma once
// Jolts and wheels of the UO vehicles. A jolt kicks the hull's visible lean
// (the turret step sways the published body bytes with it for up to 40
// thinks) and, through its two limits, briefly caps the drive controller's
// speed and acceleration. Wheel settling traces each wheel of a jeep or tank
// down to the ground, fits a plane under the wheels, eases the hull's pitch
// and roll toward it, sets the hull's height on it (unless the vehicle is
// thought every frame) and derives the hull's angular rates from the change
// of its angles.
//
// Main thread only.

#include <cstdint>

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "math/vec3.h"

namespace brov::game::vehicle {

// Starts a jolt along `direction` (world frame); the strength is held within
// 0 and 1 (NaN counts as 0), the lean within -30 and 30 degrees.
void jolt_vehicle(PhysicsState& ps, const VehicleInfo& def, const math::Vec3& direction, float strength,
                  float speed_factor, float accel_limit, std::int32_t now);

// The jolt block's lean from a direction already taken in the hull's frame
// (forward component f, left-lean component l, normalised here as a
// 2-vector), strength s and the two limits. Shared by `jolt_vehicle` and the
// collision response.
void start_jolt(PhysicsState& ps, const VehicleInfo& def, float f, float l, float s, float speed_limit,
                float accel_limit, std::int32_t now);

// Settles the wheels: the first four for a jeep, all six otherwise. A ground
// plane without a vertical part (or a height that is not finite) leaves the
// origin's height as it is.
void settle_wheels(PhysicsState& ps, std::uint32_t vehicle_type, float suspension_travel, const WorldView& view,
                   bool every_frame);

}  // namespace brov::game::vehicle

#pragma once
// The turret step of the UO vehicle think, run once per think after the
// physics step: the main turret turns toward the driver's view and the
// gunner's gun toward the gunner's view, each at a limited rate within the
// definition's arcs (or the script's "harc"); a definition with a spin sound
// but no turret rate sounds a horn on the driver's attack button instead.
// It then prepares the pose values the think publishes: the body pitch and
// roll bytes with the sway of a running jolt, the wheel steer, the texture
// scroll and the suspension value.
//
// Main thread only.

#include <array>

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "math/x87.h"

namespace brov::game::vehicle {

// The turret step; sets `result.horn` while the horn sounds.
void vehicle_turret_step(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, StepResult& result);

// c[i][j] = a[i] . b[j]: the rows of a in the frame of b.
math::Axis multiply_axes(const math::Axis& a, const math::Axis& b);

// The angle `current` moves to toward `wanted` in one think at `rate`
// degrees per second, on the angle grid. Non-finite angles leave `current`.
float approach_angle(float current, float wanted, float rate);

// Brings the sum of the jolt sway and the body lean into a byte: 30 degrees
// either way spans 0 to 255, 127 level; NaN gives 0.
std::int32_t body_lean_byte(float degrees);

}  // namespace brov::game::vehicle

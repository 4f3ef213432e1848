#pragma once
// One 50 ms physics step of a UO vehicle: at most two passes (a second only
// after the first ended in a collision) of input, sleep test, ground checks,
// the 16-bit heading, the drive controller's accelerations with skid
// friction, the slide move with step-up, the wheels that follow the ground,
// the engine blends and the contact probes. Artillery never moves. The think
// runs the step and carries its result into the game.
//
// Main thread only.

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"

namespace brov::game::vehicle {

void vehicle_physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                          const DriveCommand& cmd);

// Whether a vehicle's own motion is at rest: every rate, the body lean and
// both velocities exactly 0 (the turn rate is not looked at).
bool vehicle_at_rest(const KinematicBlock& k);

// What the seat code sets when a tank's driver leaves: the tank rolls on for
// 3 s at the throttle held, when it was held for more than 750 ms.
void start_auto_drive(PhysicsState& ps, std::int32_t now);

}  // namespace brov::game::vehicle

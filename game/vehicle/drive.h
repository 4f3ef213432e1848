#pragma once
// The drive controller of the UO vehicles: one pass's forward, steering and
// up values become the linear acceleration (vehicle frame) and the three
// angular accelerations the physics step integrates. On the way it advances
// the jeep's turn rate and the two springs of the hull's visible lean. A
// jeep ("4 wheel") steers by speed and wheelbase; every other type turns on
// the spot within `rot_rate` and `rot_accel`.
//
// Main thread only.

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"

namespace brov::game::vehicle {

// One evaluation (at most one per pass). Writes the wheelbase (first use),
// the turn rate and the body pitch and roll springs, nothing else.
//
// Two open cases take a finite form: a spring tension of 0 acts as k = 1,
// and a jeep whose wheelbase is 0 gets the yaw multiplier 3 while it moves
// forward or back and 0 otherwise.
DriveForces vehicle_drive_forces(PhysicsState& ps, const VehicleInfo& def, const DriveCommand& cmd, int forward,
                                 int steer, int up);

}  // namespace brov::game::vehicle

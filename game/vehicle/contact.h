#pragma once
// The contact probes and the collision response of the UO vehicle physics:
// after a clearance test around the hull, six probes swept toward the hull's
// front and back corners find what the vehicle runs into. Players become
// person contacts and never block; the nearest other contact undoes the
// pass's move, jolts and turns the hull, bounces it off, pushes another
// vehicle, locks the driver's input out for 150 ms and appends a collision
// report for the think.
//
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/vehicle/info.h"
#include "game/vehicle/physics_types.h"
#include "game/vehicle/records.h"
#include "math/vec3.h"

namespace brov::game::vehicle {

// A velocity a push of this step has given another vehicle.
struct PushedVehicle {
    std::uint32_t number = 0;
    math::Vec3 velocity{};
};

// What the six probes found.
struct ProbeScan {
    // The probe holding the nearest contact, and that contact's trace.
    std::optional<std::size_t> contact_probe;
    std::optional<VehicleTraceResult> contact_trace;
    float contact_share = 1.0f;
    // The smallest travelled share of the probes that hit nothing.
    float free_share = 1.0f;
    // Some probe met the stored contact while moving away from it.
    bool left_contact = false;
};

// The six probe points (x forward, y left), in probing order.
inline constexpr std::array<std::array<float, 2>, 6> CONTACT_PROBES = {
    {{1.2f, -1.0f}, {1.3f, 0.0f}, {1.2f, 1.0f}, {-1.25f, 1.0f}, {-1.35f, 0.0f}, {-1.25f, -1.0f}}};

// Whether the space around the hull is clear (no probes needed).
bool vehicle_clearance_clear(const PhysicsState& ps, const WorldView& view, const DriveCommand& cmd);

// Runs the six probes, appending person contacts.
ProbeScan vehicle_contact_probes(StepResult& result, const PhysicsState& ps, const VehicleInfo& def,
                                 const WorldView& view, const DriveCommand& cmd);

// The nearest contact's trace; a scan with a contact probe but no trace
// is the internal error "a hit keeps its trace".
const VehicleTraceResult& contact_trace_of(const ProbeScan& scan);

// The response to the scan's nearest contact. `velocity_before` is the
// velocity at the start of the pass, `top_speed` the step's top speed.
void vehicle_collision_response(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                                const DriveCommand& cmd, const ProbeScan& scan, int pass,
                                const math::Vec3& velocity_before, float top_speed,
                                std::vector<PushedVehicle>& pushed);

// Clearance, probes and response of one pass; returns whether it collided.
bool vehicle_probe_contacts(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                            const DriveCommand& cmd, int pass, const math::Vec3& velocity_before, float top_speed,
                            std::vector<PushedVehicle>& pushed);

}  // namespace brov::game::vehicle

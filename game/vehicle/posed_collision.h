#pragma once
// A UO vehicle's collision as posed: the collision pieces of its model moved
// with their bones by the body tilt, turret, barrel and secondary angles the
// vehicle publishes, kept in model space and cached per vehicle until one of
// those values or the model changes, so that a vehicle that only drives
// reuses them; and the frame's list of vehicle trace shapes built on them,
// with the segment test the traces run against one. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "game/entity/table.h"
#include "game/traces/shapes.h"
#include "game/vehicle/pose.h"
#include "game/vehicle/records.h"
#include "gsc/vm/ctx.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

struct PosedVehicleCollision {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 origin{};
    std::shared_ptr<const std::vector<PosedTriangle>> triangles;
    std::uint64_t triangle_count = 0;
    std::shared_ptr<const std::vector<PosedPiece>> pieces;
    std::uint64_t piece_count = 0;
};

// One posed model of the frame's trace shapes: a vehicle, or (with driver
// present 0 and the content flag the script sets) a script model.
struct VehicleTraceShape {
    std::uint32_t driver_present = 0;
    std::uint32_t driver = 0;
    std::shared_ptr<const std::vector<PosedTriangle>> triangles;
    std::uint64_t triangle_count = 0;
    std::shared_ptr<const std::vector<PosedPiece>> pieces;
    std::uint64_t piece_count = 0;
    entity::EntityHandle vehicle{};
    std::uint32_t box_found = 0;
    math::Vec3 box_mins{};
    math::Vec3 box_maxs{};
    math::Vec3 origin{};
    // Forward, left, up.
    math::Axis axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    bool takes_damage = false;
    bool content_flag = false;
};

// The pose key of a set of pose values: the five angle triples and the type.
VehiclePoseKey vehicle_pose_key(const VehiclePoseParams& params);
// Bit for bit, so that -0 and NaN count as the values they are.
bool same_pose_key(const VehiclePoseKey& a, const VehiclePoseKey& b);

// Forward, left and up rows of a unit quaternion.
math::Axis quat_axis(const math::Quat& q);

// The vehicle's collision posed from its current entity-state values; none
// when the vehicle is not in the vehicle map or its model gives no
// skeleton. A cached entry of the same model and pose key is reused.
std::optional<PosedVehicleCollision> posed_vehicle_collision(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             entity::EntityHandle handle);

// The trace shapes of the vehicles in slot order: a stale, unlinked or
// solid-without-contents entity and a vehicle with no posed triangle give
// none.
std::vector<VehicleTraceShape> gather_vehicle_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The segment against the shape's posed triangles whose word A shares a bit
// with `mask`, nearer than `limit`; none when nothing is met. The normal is
// in world space.
std::optional<host::ShapeHit> trace_vehicle_shape(const VehicleTraceShape& shape, const math::Vec3& start,
                                                    const math::Vec3& end, std::uint32_t mask, float limit);

}  // namespace brov::game::vehicle

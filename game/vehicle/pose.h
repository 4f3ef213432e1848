#pragma once
// A UO vehicle's posed model: the values its entity state publishes (body
// tilt bytes, turret, barrel and secondary gun angles) turned into the tag
// angles of its skeleton, at its origin and angles. Seats, muzzles and view
// points are tags of that pose. Skeletons are cached by model name for the
// process's life (a name whose model failed to load stays failed). Main
// thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "gsc/vm/ctx.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/bone_transforms.h"
#include "world/skeleton.h"
#include "world/xmodel.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

struct VehicleExtras;

// Degrees; body, turret, barrel, secondary base and secondary gun.
struct VehiclePoseParams {
    math::Vec3 body{};
    math::Vec3 turret{};
    math::Vec3 barrel{};
    math::Vec3 secondary_base{};
    math::Vec3 secondary_gun{};
    float leanf = 0.0f;
    float constant = 0.75f;
    float time = 0.0f;
    std::uint32_t type = 0;
};

struct VehiclePose {
    bool found = false;
    VehiclePoseParams params;
    math::Vec3 origin{};
    math::Quat rotation = math::IDENTITY_QUAT;
};

// The pose values of one set of entity-state values of a vehicle of `type`.
VehiclePoseParams pose_params_from_extras(const VehicleExtras& extras, std::uint32_t type);

// The entity's "model" field when it is a string, else empty.
std::string vehicle_model_name(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle handle);

// The skeleton of the model named exactly `name` (backslashes read as
// slashes, the path taken from the first "xmodel/"); none when it cannot be
// read, logged the first time the name is asked for.
std::optional<std::shared_ptr<const world::Skeleton>> vehicle_skeleton(host::GameHost& host, std::string_view name);

// The skeleton of the bone lists, each a part without a graft tag.
world::Skeleton build_skeleton_from_models(std::span<const std::vector<world::ModelBone>> models);

// The pose of a vehicle from its current (`which` 0) or previous (1)
// entity-state values; not found for a handle that is no vehicle.
VehiclePose vehicle_pose_params(const host::GameHost& host, entity::EntityHandle handle, std::uint32_t which);

// The posed model; none when the vehicle or its skeleton is missing.
std::optional<world::PosedVehicleModel> pose_vehicle_entity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                            entity::EntityHandle handle, std::uint32_t which);

// A tag of a posed model in world space.
struct PosedTag {
    math::Quat rotation = math::IDENTITY_QUAT;
    math::Vec3 origin{};
};
// None when the skeleton has no bone of exactly that name within the pose.
std::optional<PosedTag> posed_tag(const world::PosedVehicleModel& posed, std::string_view tag);

// The forward axis of a unit quaternion.
math::Vec3 quat_forward(const math::Quat& q);

}  // namespace brov::game::vehicle

#pragma once
// Model-space transforms of a posed skeleton's bones.
//
// `bone_world_transforms` and `bone_world_transforms_b` turn the quantised
// pose into exact frames whose single/double rounding steps are those of the
// retail games' two hit-box routines (the two can differ in the last bit of
// a component; each user calls the one its game runs). `bone_tag_transforms`
// composes the plain single-precision local pose instead. A UO vehicle's
// posed model and two small angle-to-axis routines of the movement code sit
// here too.
//
// Model space is the frame of the model's root. Axes are in row form: row r
// is the image of the r-th unit axis, and a point p maps to
// origin + p.x·row0 + p.y·row1 + p.z·row2. Parents precede children; a
// parent at or after its bone is an internal error.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "math/quat.h"
#include "math/vec3.h"
#include "math/x87.h"
#include "world/skeleton.h"

namespace brov::world {

struct BoneWorldFrame {
    math::Quat q = math::IDENTITY_QUAT;  // model-space rotation
    math::Axis axis{};                   // the rotation as rows
    math::Vec3 origin{};
};

struct BoneBasis {
    math::Vec3 origin{};
    math::Axis axis{};
};

// Exact frames over i below min(bones, records): an absolute record turns
// after its parent's rotation (I ⊗ P), a relative one before it (P ⊗ I).
std::vector<BoneWorldFrame> bone_world_transforms(std::span<const SkeletonBone> bones,
                                                  std::span<const QuantBone> quantised);
// The same frames in the second routine's grouping and rounding.
std::vector<BoneWorldFrame> bone_world_transforms_b(std::span<const SkeletonBone> bones,
                                                    std::span<const QuantBone> quantised);

// The single-precision world pose of the pose's `local` records, over i
// below min(records, bones): t = P.t + rotate(P.q, local.t), q = P.q ⊗ local.q.
std::vector<BoneWorld> bone_tag_transforms(const BonePose& pose, const Skeleton& skeleton);

// Each world transform as an origin and the axis of its rotation.
std::vector<BoneBasis> bases_from_world_pose(std::span<const BoneWorld> world);

// Turns the named tag by (pitch, yaw, roll) degrees, relative to its parent,
// and drops the pose's quantised array. A name the skeleton lacks changes
// nothing.
void set_tag_angles(const Skeleton& skeleton, BonePose& pose, std::string_view name,
                    const math::Vec3& angles);

// A UO vehicle's tag angles (degrees): body, turret, barrel, secondary base
// or player, secondary gun; then the secondary turret's kind.
struct VehicleTagAngles {
    std::array<math::Vec3, 5> angles{};
    std::uint32_t kind = 0;
};

// `set_tag_angles` on "tag_body", "tag_turret", "tag_barrel",
// "tag_secondary_base" (kind 1) or "tag_secondary_player" (any other kind),
// and "tag_secondary_gun", in that order.
void pose_vehicle_tags(BonePose& pose, const Skeleton& skeleton, const VehicleTagAngles& angles);

// A vehicle model posed by its tag angles. `model` is the skeleton of the
// vehicle's model; a caller whose model record holds more shares it through
// an aliasing pointer to that record's skeleton.
struct PosedVehicleModel {
    std::array<float, 4> value{};  // the caller's, stored unchanged
    std::vector<BoneWorld> world;
    std::shared_ptr<const Skeleton> model;
    math::Vec3 position{};
    std::uint32_t kind = 0;
};

// The bind pose turned by the tags, as a single-precision world pose. A null
// model is an internal error.
PosedVehicleModel pose_vehicle_model(const std::array<float, 4>& value, std::shared_ptr<const Skeleton> model,
                                     const VehicleTagAngles& angles, const math::Vec3& position);

// (forward, right, up) of (pitch, yaw, roll) degrees. Mode 2: the single
// product by 0.017453292 and double sines and cosines in the movement code's
// own grouping; any other mode: `radians_to_axis` of `deg_to_rad_x87`.
math::Axis axis_from_mode_angles(std::uint8_t mode, const math::Vec3& angles);

// The forward vector of a yaw in radians. Mode 2 snaps a yaw within 0.05 of
// a 16-bit angle unit to that unit and uses the double cosine and sine, with
// z = -0; any other mode is the forward row of `radians_to_axis`(0, yaw, 0).
math::Vec3 axis_from_quantised_yaw(float yaw, std::uint8_t mode);

}  // namespace brov::world

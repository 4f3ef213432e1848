#pragma once
// The world placement of a CoD1/UO turret's muzzle ("tag_flash") and gunner
// seat ("tag_player") for a gun aim, the entity's angles and its origin, in
// the retail rounding, so that bullets leave from the point the client
// draws.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "math/vec3.h"
#include "math/x87.h"
#include "world/bone_transforms.h"
#include "world/skeleton.h"
#include "world/xmodel.h"

namespace brov::world {

// A turret model's skeleton and its four tags.
struct TurretModel {
    Skeleton skeleton;
    std::size_t tag_aim = 0;
    std::size_t tag_aim_animated = 0;
    std::size_t tag_flash = 0;
    std::size_t tag_player = 0;
};

// The record of a model's bones (as `load_xmodel_bones` gives them); none
// unless all of "tag_aim", "tag_aim_animated", "tag_flash" and "tag_player"
// are among them.
std::optional<TurretModel> turret_model_record(std::span<const ModelBone> bones);

// The gun's aim values g0, g1, g2 in degrees: "tag_aim" and
// "tag_aim_animated" take pitch g0 and yaw g1, "tag_flash" pitch g2.
using TurretAim = std::array<float, 3>;

// The model-space frames of the bind pose (rotations quantised) with the
// three aim tags turned by the aim, relative to their parents and with no
// local translation of their own.
std::vector<BoneWorldFrame> pose_turret_skeleton(const TurretModel& model, const TurretAim& aim);

// A tag's world transform: axis rows, then origin.
struct TagTransform {
    math::Axis axis{};
    math::Vec3 origin{};
};

// "tag_flash", then "tag_player", turned by the entity's (pitch, yaw, roll)
// degrees and moved to its origin; each sum of products in double, rounded
// once to single.
std::array<TagTransform, 2> pose_turret_gun(const TurretModel& model, const math::Vec3& origin,
                                            const math::Vec3& angles, const TurretAim& aim);

}  // namespace brov::world

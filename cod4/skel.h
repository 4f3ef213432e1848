#pragma once
// CoD4 bone poses for hit tests and tag positions, with the retail skeleton
// code's order of operations and rounding points: expressions are evaluated
// in double on single-precision operands and rounded to single exactly where
// the retail code stores a float.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod4/model_bones.h"
#include "math/vec3.h"
#include "world/skeleton.h"

namespace brov::cod4 {

using QuatCod4 = std::array<float, 4>;      // x, y, z, w
using AxisMatrixCod4 = std::array<float, 9>;  // row i is the image of axis i

struct LocalPoseCod4 {
    QuatCod4 rotation{};
    math::Vec3 translation{};
    // The rotation applies in the space of bone 0, on top of the parent's.
    bool control = false;
};

// The parent's translation plus (translation + offset) turned by its rotation.
math::Vec3 transform_point_cod4(const BoneTransformCod4& parent, const math::Vec3& translation,
                                const math::Vec3& offset);
BoneTransformCod4 compose_bone_cod4(const BoneTransformCod4& parent, const QuatCod4& rotation,
                                    const math::Vec3& translation, const math::Vec3& offset);
// The local rotation applied in the space of bone 0 (`bone0`, a world
// transform) on top of the parent's world rotation; the translation as
// `compose_bone_cod4` places it.
BoneTransformCod4 compose_control_bone_cod4(const BoneTransformCod4& bone0, const BoneTransformCod4& parent,
                                            const QuatCod4& rotation, const math::Vec3& translation,
                                            const math::Vec3& offset);

// Local transforms after the roots into world transforms, in place; a parent
// outside `transforms` is an internal error.
void bone_world_positions_cod4(const ModelBonesCod4& bones, std::span<BoneTransformCod4> transforms);
// The model's bones posed at their stored rotations.
std::vector<BoneTransformCod4> entity_bone_matrices_cod4(const ModelBonesCod4& bones);

// One world transform per pose. A pose is a root when it has no parent entry,
// a negative parent or a parent not below it; offsets shorter than the poses
// give 0 to the rest.
std::vector<BoneTransformCod4> build_skeleton_pose_cod4(std::span<const std::int32_t> parents,
                                                        std::span<const LocalPoseCod4> poses,
                                                        std::span<const math::Vec3> offsets);

// A bone's rotation and translation relative to its parent: a base pose of
// the posed model, or the anim blend's pose of one bone.
struct BasePoseCod4 {
    QuatCod4 rotation{};
    math::Vec3 translation{};
};

// The aim of a player's torso: where "tag_origin" stands and how it is
// turned, then the angles (pitch, yaw, roll in degrees) of the spine bones
// in `TORSO_CHAIN_BONES_COD4` order.
struct TorsoAnglesCod4 {
    math::Vec3 origin{};
    math::Vec3 origin_angles{};
    std::array<math::Vec3, 6> bone_angles{};
};

inline constexpr std::array<std::string_view, 6> TORSO_CHAIN_BONES_COD4 = {"pelvis",  "back_low", "back_mid",
                                                                           "back_up", "neck",     "head"};

// The skeleton posed from its anim poses (where present) over its base
// poses, with the spine bones the skeleton names turned by `angles` in the
// space of bone 0 and "tag_origin" placed. Bones without anim pose take the
// base pose's translation less their offset, which composing adds back.
// Base poses short of the skeleton, or a named bone past the skeleton's
// bones, are internal errors.
std::vector<BoneTransformCod4> build_torso_bone_chain_cod4(const world::Skeleton& skeleton,
                                                           std::span<const BasePoseCod4> base_poses,
                                                           std::span<const std::optional<BasePoseCod4>> anim_poses,
                                                           const std::optional<TorsoAnglesCod4>& angles);

// Degrees in; sinf and cosf of the single-precision half angles.
QuatCod4 angles_to_quat_cod4(float pitch, float yaw, float roll);

// A posed bone's rotation and translation as a transform: its rotation
// scale by the rule of a bone without parent (a zero rotation becomes w 1,
// scale 2), so the axis matrices read it as the pose built it.
BoneTransformCod4 posed_bone_transform_cod4(const QuatCod4& rotation, const math::Vec3& translation);

// The two axis-matrix conversions of the retail code, which round differently.
AxisMatrixCod4 quat_to_matrix(const BoneTransformCod4& transform);
AxisMatrixCod4 quat_to_matrix_b(const BoneTransformCod4& transform);

// Whether a point moving from `start` by `delta` reaches the sphere within the
// move; true whenever it starts inside.
bool ray_sphere_hit(const math::Vec3& start, const math::Vec3& delta, const math::Vec3& center, float radius);

}  // namespace brov::cod4

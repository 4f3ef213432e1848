#pragma once
// The arithmetic that places a mounted gunner and clamps a turret's aim,
// step for step as the retail CoD4 game ran it on the x87 unit: every
// extended routine below computes in `Ext80` and rounds to single precision
// only where its comment says, so the gunner stands where the client draws
// him. The skeleton helpers at the end are plain float code. All pure.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "cod4/model_bones.h"
#include "math/vec3.h"

namespace brov::game {
struct TurretRecord;
}

namespace brov::game::cod4 {

// lo when lo - d is 0 or more, else d rounded when d - hi is negative, else
// hi; d is the extended a - b wrapped to -180 .. 180. The bounds come back
// unrounded.
float clamp_angle_x87(float lo, float hi, float a, float b);

// (pitch, yaw, 0): the view clamped to the turret's limits around the turret
// entity's angles.
math::Vec3 turret_aim_clamp_cod4(const TurretRecord& turret, const math::Vec3& view, const math::Vec3& entity_angles);

// Forward, left and up of angles in degrees, each component rounded once
// after its extended products and sum.
std::array<math::Vec3, 3> angles_to_axis_x87(float pitch, float yaw, float roll);

// (i, 1 - f) and, when f is not 0 (a NaN counts as not 0), (i + 1, f).
std::vector<std::pair<std::uint32_t, float>> anim_key_weights_x87(std::uint32_t key, float fraction);

// One height layer of a gunner's turret anims: its key points by yaw.
using GunnerLayer = std::vector<math::Vec3>;

// Where the gunner of a turret stands: the tag transform's yaw picks a point
// of the height layers that bracket the gunner's height along the turret's
// up axis, turned by that yaw onto the tag. None when a layer's key index
// falls outside it, which leaves the gunner where he is.
std::optional<math::Vec3> gunner_origin_x87(const std::array<math::Vec3, 3>& turret_axis,
                                            const math::Vec3& turret_origin,
                                            const brov::cod4::BoneTransformCod4& tag,
                                            const math::Vec3& client_origin, std::span<const GunnerLayer> layers,
                                            float yaw_step);

// Each component a + (b - a) * t in double, rounded to single.
math::Vec3 lerp_vec3(const math::Vec3& from, const math::Vec3& to, float t);

// A local bone transform of the gun pose; `flag` is 1 for a bone the angles
// set.
struct BoneLocalCod4 {
    std::array<float, 4> rotation{};
    std::array<float, 3> translation{};
    std::uint32_t flag = 0;
};

struct BoneAngles {
    std::uint32_t bone = 0;
    math::Vec3 angles{};
};

// One local transform per bone from `first_bone` on: a given bone takes the
// rotation of its angles and no translation, every other bone its base
// transform.
std::vector<BoneLocalCod4> bone_locals_from_angles(std::span<const brov::cod4::BoneTransformCod4> base,
                                                   std::uint32_t first_bone, const std::array<BoneAngles, 3>& angles);

}  // namespace brov::game::cod4

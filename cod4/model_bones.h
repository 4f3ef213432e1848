#pragma once
// The bone hierarchy of a CoD4 model as the zone walk keeps it, in the two
// forms the server poses from: the compact one of the skeleton code (parents
// and the stored 16-bit rotations and translations of the non-root bones)
// with its base transforms, and the per-bone list of the player anim set
// (world and local rotation and translation, bounds and part class).
//
// The model's arrays come from a zone, so every count and parent offset is
// checked before it is used; nothing here logs. Arithmetic is single
// precision, in the order the comments give.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "cod4/assets/model.h"

namespace brov::cod4 {

struct ZoneAssets;

// A bone transform of the skeleton code: rotation, translation, and the
// rotation scale 2 / |q|² (0 in base transforms).
struct BoneTransformCod4 {
    std::array<float, 4> rotation{};
    std::array<float, 3> translation{};
    float rotation_scale = 0.0f;
};

struct ModelBonesCod4 {
    struct Bone {
        std::uint32_t parent = 0;  // a model bone index below this bone's
        std::array<std::int16_t, 4> rotation{};
        std::array<float, 3> translation{};
    };
    std::uint32_t root_bone_count = 0;
    std::vector<Bone> bones;  // the non-root bones, model bone root_bone_count + k
};

// None when the root count passes the bone count, the parent list does not
// hold one entry per non-root bone, the rotations or translations are short
// (8 and 16 bytes per non-root bone), or a parent offset is 0 or passes the
// bone's own index.
std::optional<ModelBonesCod4> model_bones_cod4(const assets::model::XModel& model);

// One transform per bone: the roots the identity, each further bone its
// stored rotation S(c × 3.0518509e-05) per component, not normalised; every
// translation and rotation scale 0.
std::vector<BoneTransformCod4> bone_matrices_from_quats(const ModelBonesCod4& bones);

struct ModelBoneCod4 {
    std::array<float, 4> world_rotation{};
    std::array<float, 4> local_rotation{};
    std::string name;
    std::int32_t parent = -1;
    std::array<float, 3> world_translation{};
    std::array<float, 3> local_translation{};
    std::array<float, 3> bounds_min{};
    std::array<float, 3> bounds_max{};
    std::uint8_t part_class = 0;
};

// The model's bones in order, names through `script_strings` (empty when an
// index names nothing). Fails with "{model}: {r} root bones of {n}",
// "{model}: bone arrays not kept" (a skeleton array of another size than the
// counts give) or "{model}: bone {i} parent offset {a}".
Result<std::vector<ModelBoneCod4>> model_bone_list_cod4(
    std::span<const std::optional<std::string>> script_strings, const assets::model::XModel& model);
Result<std::vector<ModelBoneCod4>> model_bone_list_cod4(const ZoneAssets& zone,
                                                        const assets::model::XModel& model);

}  // namespace brov::cod4

#pragma once
// Skeletons and their poses: the bone hierarchy of one posed thing (a player
// body, a hit rig, a turret, a vehicle) built from model parts, and the
// per-instance local transforms with the optional quantised copy that the
// exact hit-box arithmetic consumes.
//
// A skeleton is built once from a base part and any number of graft parts
// hung onto it by bone name, and never changes afterwards. Every pose,
// world transform and bone trace indexes bones by the skeleton's numbering:
// a parent always has a lower index than its children. Index faults (a
// parent at or after its child, a pose shorter than its skeleton) are
// internal errors; loaded models never produce them.
//
// The quaternion operations are those of `math/quat.h`, in its order of
// operations; nothing here renormalises.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "world/xmodel.h"

namespace brov::world {

struct SkeletonBone {
    math::Quat rotation = math::IDENTITY_QUAT;  // bind pose, relative to the parent
    std::string name;
    std::int32_t parent = -1;  // -1: a root; otherwise a lower index
    math::Vec3 offset{};       // bind translation (model space for a root)
    math::Vec3 mins{};         // hit box in bone space
    math::Vec3 maxs{};
    std::uint8_t hit_location = 0;  // 0 none; at most 18 is meaningful
};

// Whether the bone carries a hit box: its largest extent is above 0.
bool has_box(const SkeletonBone& bone);

// One collision surface of the skeleton's model, at rest: the triangles in
// model space, the box as the model gives it, the skeleton bone it follows
// with that bone's model-space rest pose, and the surface's two attribute
// words (A the contents, B the surface flags).
struct SkeletonCollisionPiece {
    std::vector<CollisionTriangle> triangles;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint64_t bone = 0;
    math::Quat rest_rotation = math::IDENTITY_QUAT;
    math::Vec3 rest_position{};
    std::uint32_t word_a = 0;
    std::uint32_t word_b = 0;
};

struct Skeleton {
    std::vector<SkeletonBone> bones;
    // Empty unless the skeleton was built with its model's collision.
    std::vector<SkeletonCollisionPiece> collision;
    // One list per input part, in input order: entry i is the skeleton bone
    // that the part's bone i became or was merged into.
    std::vector<std::vector<std::size_t>> bone_maps;
    // Exact (case-sensitive) name to the lowest bone carrying it.
    ExactNameTable<std::size_t> name_index;
};

// One input of `build_skeleton`: a model's bone list under the part's name
// (the name the warnings print). The graft name matters for parts after the
// first only: it names the skeleton bone the part's first bone hangs on, in
// place of that bone's own name.
struct SkeletonPart {
    std::string_view name;
    std::span<const ModelBone> bones;
    std::optional<std::string_view> graft_bone;
};

// The skeleton of the parts, the first being the base. A graft root that
// matches no bone, or more than one, is logged once per process (target
// "brov_common::skeleton") and building goes on. A part bone whose parent
// is not an earlier bone of its part is an internal error.
Skeleton build_skeleton(std::span<const SkeletonPart> parts);

// The collision surfaces of the skeleton's base model (the first part), each
// moved onto the skeleton bone its model bone became; a surface whose bone
// the part does not have keeps a bone index past the skeleton.
void attach_model_collision(Skeleton& skeleton, const XModelV14& model);

// The lowest bone of exactly this name; none in an empty skeleton.
std::optional<std::size_t> bone_index_by_name(const Skeleton& skeleton, std::string_view name);

// ---------------------------------------------------------------------------
// Poses.

struct BoneLocal {
    math::Vec3 t{};                      // relative to the parent (model space for a root)
    math::Quat q = math::IDENTITY_QUAT;  // relative to the parent
};

// A model-space transform, the same layout as `BoneLocal`.
struct BoneWorld {
    math::Vec3 t{};
    math::Quat q = math::IDENTITY_QUAT;
};

// A bone in the games' stored form: a rotation rebuilt from three 16-bit
// components (roots keep theirs unquantised).
struct QuantBone {
    math::Quat q = math::IDENTITY_QUAT;
    float weight = 0.0f;  // blend weight while animations accumulate; 0 at rest
    math::Vec3 t{};       // 0 for a non-root at rest; the bind offset for a root
    // True: `q` turns the bone in its parent's model-space frame after the
    // parent's rotation; false: `q` is relative to the parent.
    bool absolute = false;
};

struct BonePose {
    std::vector<BoneLocal> local;          // one per skeleton bone
    std::vector<math::Vec3> base_offsets;  // the bones' bind translations
    std::optional<std::vector<QuantBone>> quantised;
    std::uint8_t mode = 1;  // arithmetic mode (0, 1 or 2) of the exact evaluation
};

// The skeleton's bind pose, with the quantised copy when asked for.
BonePose bind_pose(const Skeleton& skeleton, bool with_quantised, std::uint8_t mode);

// The model-space transform of `bone` under `local` (one record per
// skeleton bone), composed from its root down: t += rotate(q, local.t), then
// q = q ⊗ local.q. A negative bone: internal error "the chain holds the bone
// itself"; a bone or a parent beyond the skeleton or the pose: internal error.
BoneWorld find_bone_chain(std::span<const BoneLocal> local, const Skeleton& skeleton, std::int64_t bone);

// One bone's bind pose in quantised form: a root unchanged with its offset
// in `t`; any other bone with x, y, z scaled by 32768, rounded half away
// from zero and clamped to 16 bits, w rebuilt (0 when the three components'
// squares pass 0x3fff0000) and all four scaled back by 32769 × 2⁻³⁰.
QuantBone quantise_bone(const SkeletonBone& bone);
std::vector<QuantBone> quantise_bone_quats(std::span<const SkeletonBone> bones);

// Copies one bone's local record; the quantised record too when both poses
// have a quantised array, else the destination loses its whole array. A bone
// beyond either pose is an internal error (nothing is changed then).
void copy_bone_record(BonePose& destination, const BonePose& source, std::size_t bone);

// Angles (pitch, yaw, roll in degrees) to the rotation yaw about z, then
// pitch about y, then roll about x, in the games' exact arithmetic: double
// sines and cosines of the single half angles, rounded to single, and the
// two products in double with one rounding per component.
QuantBone quat_from_angles_exact(const math::Vec3& angles, const math::Vec3& translation, bool absolute);
// The same rotation from single-precision sines, cosines and products.
math::Quat quat_from_angles(const math::Vec3& angles);

// The 24 floats the player pose hands the spine chain: the origin, then the
// angle triples (degrees) of "tag_origin", "pelvis", "back_low", "back_mid",
// "back_up", "neck" and "head".
struct SpineAim {
    math::Vec3 origin{};
    std::array<math::Vec3, 7> angles{};
};

// Sets "tag_origin" (when present) to the origin and its angles, then each
// spine bone the skeleton has, in chain order, so that its model-space
// rotation is its angles' rotation on top of its parent's. Missing names are
// skipped; the quantised records, when present, become absolute.
void spine_chain_pose(BonePose& pose, const Skeleton& skeleton, const SpineAim& input);

}  // namespace brov::world

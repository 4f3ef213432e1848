#pragma once
// The CoD2 skeleton arithmetic that bullets are judged by: bone world poses
// from local poses, one animation sampled into the pose accumulators, and a
// segment traced against the posed bone boxes. The retail server computed
// all of it on the x87 and stored selected intermediates as singles, so every
// result here is defined as extended arithmetic (`math::Ext80`) in a fixed
// order with narrowing to single at fixed points.
//
// Each step has a fast member, which runs in doubles that carry an error
// bound (`math::BoundedF64`) and raises the thread's inexact flag when a
// narrowing or a sign test cannot be decided, and an exact member in
// `Ext80`. The two give the same bits whenever the flag stays down. The
// drivers (`dobj_world_poses_cod2`, `dobj_eval_bones_cod2`) clear the flag,
// run the fast pass and rerun the whole computation exactly when it went up.
//
// Index faults (a mask shorter than the bones it must cover, a parent at or
// after its child, a bone past the poses) are internal errors: loaded models
// and animations never produce them. Nothing else fails. Any thread; the
// only state is the thread's flag.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "math/bounded_f64.h"
#include "math/x87.h"
#include "world/dobj_pose.h"
#include "world/skeleton.h"
#include "world/xanim.h"

namespace brov::cod2 {

using world::DObjPose;
using DObjQuat = std::array<float, 4>;
using DObjVec = std::array<float, 3>;
// m[r][c], row r and column c.
using DObjMatrix = std::array<std::array<float, 3>, 3>;

// The calling thread's flag: set to 1 by a fast member that cannot decide;
// clear it by assigning 0. The same byte the fast anim tree evaluation
// raises, so one clear before a pose covers its animation steps too.
inline std::uint8_t& dobj_inexact_flag() { return *math::inexact_flag_ptr(); }

// ---------------------------------------------------------------------------
// Per-bone steps.

// The Hamilton product b·a, each component narrowed once.
DObjQuat dobj_quat_product_fast(const DObjQuat& a, const DObjQuat& b);
DObjQuat dobj_quat_product_exact(const DObjQuat& a, const DObjQuat& b);

// Sets the pose's fourth value to 2 over the rotation's squared length; a
// length that narrows to zero (either sign) sets w to 1 and the scale to 2.
void dobj_quat_scale_fast(DObjPose& pose);
void dobj_quat_scale_exact(DObjPose& pose);

// The rotation matrix of the pose's rotation under the scale it holds (the
// scale is not recomputed).
DObjMatrix dobj_quat_to_matrix_fast(const DObjPose& pose);
DObjMatrix dobj_quat_to_matrix_exact(const DObjPose& pose);

// The parent's translation plus the offset turned by the parent's matrix.
DObjVec dobj_bone_origin_fast(const DObjPose& parent, const DObjMatrix& m, const DObjVec& offset);
DObjVec dobj_bone_origin_exact(const DObjPose& parent, const DObjMatrix& m, const DObjVec& offset);

// ---------------------------------------------------------------------------
// World poses.

// The world pose of each of the first min(bones, local poses) bones; a bone
// outside `needed` (when given) is all zero, and its needed children compose
// with that zero pose. `controlled` marks bones whose rotation comes from an
// aim controller (the product order turns); bones past its end are not
// controlled. A `needed` shorter than the evaluated bones, or a parent not
// below its child, is an internal error.
std::vector<DObjPose> dobj_world_poses_cod2(std::span<const world::SkeletonBone> bones,
                                            std::span<const DObjPose> local, std::span<const std::uint8_t> controlled,
                                            std::optional<std::span<const std::uint8_t>> needed);
// The exact pass alone: the answer `dobj_world_poses_cod2` gives, slower.
std::vector<DObjPose> dobj_world_poses_exact_cod2(std::span<const world::SkeletonBone> bones,
                                                  std::span<const DObjPose> local,
                                                  std::span<const std::uint8_t> controlled,
                                                  std::optional<std::span<const std::uint8_t>> needed);

// ---------------------------------------------------------------------------
// Animation steps: the leaf routine of the CoD2 anim tree evaluation.

// Per part of the animation, whether a skeleton bone takes it and which.
using DObjBoneMap = std::span<const std::pair<std::uint8_t, std::uint32_t>>;

// Adds the animation sampled at fraction `t` (0 the first frame, 1 the last)
// with weight `wt` into the accumulators: rotations from the quantised keys,
// translations, and the weight sum. Parts past the bone map, parts mapped to
// nothing, to a bone past the accumulators or to a bone whose mask byte is 0
// change nothing; a mapped bone past the mask is an internal error.
void dobj_anim_step_fast_cod2(const world::XAnimV14& anim, DObjBoneMap bone_map, float t, float wt,
                              std::span<DObjPose> acc, std::span<const std::uint8_t> mask);
void dobj_anim_step_exact_cod2(const world::XAnimV14& anim, DObjBoneMap bone_map, float t, float wt,
                               std::span<DObjPose> acc, std::span<const std::uint8_t> mask);

// The 64-bit quantised rotation of a key as the game stores it: x, y and z
// in bits 0 to 47, the sign of w in bit 63.
std::uint64_t dobj_quantised_rotation(const std::array<std::int16_t, 4>& packed);
// The four integer components of a quantised rotation, w rebuilt from the
// other three (0 once their squares reach 32767²).
std::array<std::int32_t, 4> dobj_decode_rotation(std::uint64_t word);

// ---------------------------------------------------------------------------
// The bone-box trace.

// How a segment meets the bone boxes: it enters a box, it starts and ends
// inside one, or it meets none.
enum class BoneBoxHitKind : std::uint8_t { Enters = 0, Inside = 1, None = 2 };

struct BoneBoxHit {
    std::uint64_t bone = 0;
    float fraction = 0.0f;  // 0 at the start, 1 at the end
    DObjVec normal{};
    std::uint8_t hit_location = 0;
    // No hit leaves the other fields meaningless.
    BoneBoxHitKind kind = BoneBoxHitKind::None;
};

inline constexpr std::size_t HIT_LOCATION_COUNT = 19;
using HitPriorityTable = std::array<std::uint8_t, HIT_LOCATION_COUNT>;

// The bone a segment strikes among the posed boxes, ranked by the priority
// of its hit location before distance, up to `max_fraction` of the segment.
// Priorities below 2 and locations above 18 are never struck. A reached bone
// without a pose is an internal error.
BoneBoxHit dobj_eval_bones_cod2(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> poses,
                                const DObjVec& start, const DObjVec& end, const HitPriorityTable& priority,
                                float max_fraction);
// The exact pass alone.
BoneBoxHit dobj_eval_bones_exact_cod2(std::span<const world::SkeletonBone> bones, std::span<const DObjPose> poses,
                                      const DObjVec& start, const DObjVec& end, const HitPriorityTable& priority,
                                      float max_fraction);

// The trace's helpers. Differences and scaled components are narrowed; the
// dot product ((a.x b.x + a.y b.y) + a.z b.z) is not.
DObjVec dobj_vec_sub_fast(const DObjVec& a, const DObjVec& b);
math::BoundedF64 dobj_dot_fast(const DObjVec& a, const DObjVec& b);
math::Ext80 dobj_dot_exact(const DObjVec& a, const DObjVec& b);
DObjVec dobj_scale_vec_fast(const DObjVec& v, float s);
float dobj_scale_component_exact(float c, float s);

// ---------------------------------------------------------------------------
// Angles (pitch, yaw, roll in degrees) to the rotation of an aim controller
// or of `tag_origin`: single half angles, their double sines and cosines
// rounded to single, and the quaternion from their products. The fast member
// reruns exactly when a narrowing cannot be decided.
DObjQuat angles_to_quat_cod2(const DObjVec& angles);
DObjQuat angles_to_quat_exact_cod2(const DObjVec& angles);

}  // namespace brov::cod2

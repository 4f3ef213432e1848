#pragma once
// Weighted trees of animations blended into a skeleton's pose: an exact
// evaluation into the pose's quantised records in one of the games'
// arithmetic modes (so hit boxes agree with the retail games to the bit), and
// a plain single-precision one into its local transforms. Bones that no
// animation drives keep their previous values.
//
// The tree is built by the caller and only read here. A bone map naming a
// bone past the pose is an internal error; nothing else fails.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "world/dobj_pose.h"
#include "world/skeleton.h"
#include "world/xanim.h"

namespace brov::game::anim {

struct AnimBlendNode {
    enum class Kind : std::uint32_t { Leaf = 0, Blend = 1 };
    Kind kind = Kind::Leaf;
    float weight = 0.0f;  // the node takes part only when above 0
    // Blend.
    std::vector<AnimBlendNode> children;
    // Leaf: the anim, the skeleton bone of each of its parts (none for a part
    // no bone takes), and the sample time in frames.
    std::shared_ptr<const world::XAnimV14> anim;
    std::vector<std::optional<std::uint32_t>> bone_map;
    double time = 0.0;
};

// One bone's running sums while a tree is evaluated.
using AnimBoneAccum = world::DObjPose;

// ---------------------------------------------------------------------------
// The CoD2 and CoD4 anim trees: the blend walk over the games' own leaf
// routines, in their float arithmetic (CoD4 mode 0 rounds to single where the
// game stores a float, mode 1 keeps doubles; CoD2 uses x87 extended
// precision, fast through bounded doubles or exactly).

// One node of such a tree; it takes part when its weight is not 0 (NaN
// included).
struct AnimTreeEvalNode {
    enum class Kind : std::uint32_t { Leaf = 0, Blend = 1 };
    Kind kind = Kind::Leaf;
    float weight = 0.0f;
    std::vector<AnimTreeEvalNode> children;  // blend
    // Leaf: the position as a fraction of the anim, the anim, and per anim
    // part a present flag and the skeleton bone.
    float time = 0.0f;
    std::shared_ptr<const world::XAnimV14> anim;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> bone_map;
};

struct AnimTreePose {
    std::vector<AnimBoneAccum> bones;  // one per bone
    std::vector<std::uint8_t> touched;  // 1 for every bone a reached leaf maps
};

// The game's leaf routine: accumulates the leaf's anim into the records with
// weight `r`.
using AnimLeafStep = std::function<void(const AnimTreeEvalNode& leaf, float r, std::span<AnimBoneAccum> out)>;

// One Newton step of the inverse square root from 0x5f3759df, in single.
float anim_rsqrt(float n);

// CoD4 (mode 0 or 1) with the game's XAnim sampler as `leaf`; the mask
// byte 1 marks the bones that blends normalise and fold.
AnimTreePose eval_anim_tree_cod4(std::uint8_t mode, const AnimTreeEvalNode& root, std::size_t bone_count,
                                 std::span<const std::uint8_t> mask, const AnimLeafStep& leaf);
// CoD2, fast: sets the calling thread's inexact flag when a rounding to
// single is not certain.
AnimTreePose eval_anim_tree_pose_a(const AnimTreeEvalNode& root, std::size_t bone_count,
                                   std::span<const std::uint8_t> mask, const AnimLeafStep& leaf);
// CoD2, exact.
AnimTreePose eval_anim_tree_pose_b(const AnimTreeEvalNode& root, std::size_t bone_count,
                                   std::span<const std::uint8_t> mask, const AnimLeafStep& leaf);
// CoD2 as the hit pose runs it: the fast evaluation, and when it raised the
// flag the exact one (counted in `cod2_exact_fallbacks`).
AnimTreePose eval_anim_tree_cod2(const AnimTreeEvalNode& root, std::size_t bone_count,
                                 std::span<const std::uint8_t> mask, const AnimLeafStep& fast_leaf,
                                 const AnimLeafStep& exact_leaf);
// The process-wide count of exact CoD2 re-evaluations.
std::uint64_t cod2_exact_fallbacks();

// ---------------------------------------------------------------------------
// The pose blend.

// Applies the layers, taken as the children of a blend of weight 1.0: the
// quantised records (when the pose has them) by the exact evaluation in the
// pose's mode, untouched ones restored with `absolute` 0; then `local` by the
// single-precision evaluation, bones of no weight kept.
void quantise_pose(world::BonePose& pose, std::span<const AnimBlendNode> layers);

// The exact evaluation of one node into `out` with incoming weight `r`;
// `clear` zeroes `out` first, `normalise` folds a blend's children as an
// inner node does (the root divides by the weight sums instead). Modes 0, 1
// and 2; another mode is an internal error.
void eval_quantised(const AnimBlendNode& node, float r, std::span<world::QuantBone> out, bool clear, bool normalise,
                    std::uint8_t mode);

// The single-precision evaluation of `nodes`, added into `acc` (one record
// per bone).
void eval_float(std::span<AnimBoneAccum> acc, std::span<const AnimBlendNode> nodes);

// Marks every bone that a leaf reachable through nodes of positive weight
// maps, whatever the anim's part count.
void mark_driven(const AnimBlendNode& node, std::span<std::uint8_t> touched);

}  // namespace brov::game::anim

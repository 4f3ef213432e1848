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
#include <memory>
#include <optional>
#include <span>
#include <vector>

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
struct AnimBoneAccum {
    std::array<float, 4> q{};  // x, y, z, w
    std::array<float, 3> t{};
    float weight = 0.0f;
};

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

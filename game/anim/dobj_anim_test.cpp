/*
 * Checks the two tree evaluators on hand-built trees whose results can be worked out on paper. The
 * pose tests build small blend nodes over one-part anims, run `quantise_pose` on a three-bone pose
 * and compare its records or local transforms with values recomputed in the same order of
 * rounding. The CoD2 and CoD4 tests replace the game's leaf routine with a simple single-precision
 * one, so differences come from the blend walk alone. CoD2 runs also share the calling thread's
 * inexact flag, which has to be cleared before a fast run for its value afterwards to mean
 * anything.
 */
#include "game/anim/dobj_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <limits>
#include <memory>
#include <random>

#include "base/internal_error.h"
#include "math/bounded_f64.h"

namespace brov::game::anim {
namespace {

// Scale from a packed 16-bit component to a float, very close to 1/32767: 32767 × 32769 is 2^30 −
// 1, so 32767 × K is 1 − 2^-30, which rounds to exactly 1.0f. The divisor is a power of two, so K
// itself is exact in a double.
constexpr double K = 32769.0 / 1073741824.0;

using Packed = std::array<std::int16_t, 4>;

// The default is the identity rotation, for tests where the packed keys supply the values and the
// float key gives just the frame.
world::XAnimRotKey rot_key(std::uint16_t frame, std::array<float, 4> q = {0.0f, 0.0f, 0.0f, 1.0f}) {
    return world::XAnimRotKey{frame, q};
}

// An anim of one part with the given keys.
std::shared_ptr<const world::XAnimV14> one_part(std::vector<world::XAnimRotKey> rot, std::vector<Packed> packed,
                                                std::vector<world::XAnimTransKey> trans = {}) {
    // The packed keys are stored as passed, with no check that their count equals that of the
    // rotation keys. Tests rely on this: equal counts make the evaluation read the packed values,
    // other counts make it quantise the float keys.
    auto anim = std::make_shared<world::XAnimV14>();
    anim->frames = 11;
    anim->framerate = 20.0f;
    world::XAnimPart part;
    part.name = "bone";
    part.rot_keys = std::move(rot);
    part.packed_rot_keys = std::move(packed);
    part.trans_keys = std::move(trans);
    anim->parts.push_back(std::move(part));
    return anim;
}

// The bone map has one entry because the anims from `one_part` have one part; a second part would
// need a second entry. `time` is in frames, not a fraction as in the CoD2 and CoD4 leaves.
AnimBlendNode leaf(std::shared_ptr<const world::XAnimV14> anim, float weight, std::uint32_t bone, double time = 0.0) {
    AnimBlendNode n;
    n.kind = AnimBlendNode::Kind::Leaf;
    n.weight = weight;
    n.anim = std::move(anim);
    n.bone_map = {bone};
    n.time = time;
    return n;
}

AnimBlendNode blend(float weight, std::vector<AnimBlendNode> children) {
    AnimBlendNode n;
    n.kind = AnimBlendNode::Kind::Blend;
    n.weight = weight;
    n.children = std::move(children);
    return n;
}

// A three-bone pose whose records all differ from rest, so a restored or
// untouched record shows.
world::BonePose pose(std::uint8_t mode, bool quantised = true) {
    // Bones are numbered from 0 but their values scale with b + 1, so bone 1 has base offset (20,
    // 0, -2). With `quantised` false the optional stays empty and the evaluation works on `local`
    // alone.
    world::BonePose p;
    p.mode = mode;
    for (int b = 0; b < 3; ++b) {
        const float f = static_cast<float>(b + 1);
        p.local.push_back(world::BoneLocal{{f, 2.0f * f, 3.0f * f}, {0.0f, 0.6f, 0.0f, 0.8f}});
        p.base_offsets.push_back({10.0f * f, 0.0f, -f});
    }
    if (quantised) {
        p.quantised.emplace();
        for (int b = 0; b < 3; ++b) {
            const float f = static_cast<float>(b + 1);
            // Weight 0.5 and `absolute` true are marks: a bone driven by the layers in these tests
            // ends with weight 1, and a restored one keeps 0.5 but has `absolute` cleared.
            p.quantised->push_back(world::QuantBone{{0.1f * f, 0.2f, 0.3f, 0.9f}, 0.5f, {f, f, f}, true});
        }
    }
    return p;
}

// Compares exactly, with no tolerance. The expected values stay in double and are rounded to
// single once, here, so a caller that needs an intermediate rounding must apply it in its own
// expression.
void expect_quat(const math::Quat& got, const std::array<double, 4>& want) {
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(got[c], static_cast<float>(want[c]));
    }
}

// With nothing driven, the records must come back bit for bit in all three modes apart from
// `absolute`, which goes from true to false, and the local transforms must not move.
TEST(QuantisePose, NoLayersRestoresEveryRecordAsRelative) {
    for (const std::uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        world::BonePose p = pose(mode);
        const world::BonePose before = p;
        quantise_pose(p, {});
        for (std::size_t b = 0; b < 3; ++b) {
            EXPECT_EQ(p.local[b].t, before.local[b].t);
            EXPECT_EQ(p.local[b].q, before.local[b].q);
            const world::QuantBone& q = (*p.quantised)[b];
            const world::QuantBone& was = (*before.quantised)[b];
            EXPECT_EQ(q.q, was.q);
            EXPECT_EQ(q.t, was.t);
            EXPECT_EQ(q.weight, was.weight);
            EXPECT_EQ(q.absolute, false);
        }
    }
}

// One layer of weight 1 leaves the sums undivided in effect, so the result is the packed key times
// K, for example 30000 × K ≈ 0.91556. The rotation is not brought to unit length.
TEST(QuantisePose, OneFullLayerGivesTheDequantisedKeys) {
    const auto anim = one_part({rot_key(0)}, {Packed{1000, -2000, 3000, 30000}});
    for (const std::uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(static_cast<int>(mode));
        world::BonePose p = pose(mode);
        const world::BonePose before = p;
        const AnimBlendNode layers[] = {leaf(anim, 1.0f, 1)};
        quantise_pose(p, layers);
        const world::QuantBone& q = (*p.quantised)[1];
        expect_quat(q.q, {1000 * K, -2000 * K, 3000 * K, 30000 * K});
        EXPECT_EQ(q.weight, 1.0f);
        EXPECT_EQ(q.absolute, false);
        // The other bones are restored.
        EXPECT_EQ((*p.quantised)[0].q, (*before.quantised)[0].q);
        EXPECT_EQ((*p.quantised)[2].t, (*before.quantised)[2].t);
    }
}

// Weights 0.25 and 0.75 add to exactly 1 in binary, so the root's division changes nothing and the
// sums can be compared as they are.
TEST(QuantisePose, TwoLeavesOnOneBoneSumToWeightOne) {
    const auto a = one_part({rot_key(0)}, {Packed{1000, 0, 0, 32000}});
    const auto b = one_part({rot_key(0)}, {Packed{0, 2000, 0, 32000}});
    world::BonePose p = pose(0);
    const AnimBlendNode layers[] = {leaf(a, 0.25f, 0), leaf(b, 0.75f, 0)};
    quantise_pose(p, layers);
    const world::QuantBone& q = (*p.quantised)[0];
    EXPECT_EQ(q.weight, 1.0f);
    const double wa = K * 0.25;
    const double wb = K * 0.75;
    // The w component receives both leaves, so the order of rounding matters: the first product is
    // stored as a single, the second is added to it in double, and the sum is rounded again. In x
    // and y one leaf adds zero, so a single rounding is enough.
    const double w = static_cast<float>(static_cast<float>(32000 * wa) + 32000 * wb);
    expect_quat(q.q, {1000 * wa, 2000 * wb, 0.0, w});
}

// When one child is active its own weight is ignored at each level: the blend takes 1.0 instead of
// 0.5, and its leaf takes 1.0 instead of 0.3. Multiplying the weights down would give 0.15.
// Children of weight 0 or below do not count as active.
TEST(QuantisePose, ASingleActiveChildTakesTheIncomingWeight) {
    const auto anim = one_part({rot_key(0)}, {Packed{0, 0, 4000, 30000}});
    world::BonePose p = pose(1);
    const AnimBlendNode layers[] = {
        blend(0.5f, {leaf(anim, 0.3f, 2), leaf(anim, 0.0f, 0), leaf(anim, -1.0f, 1)})};
    quantise_pose(p, layers);
    const world::QuantBone& q = (*p.quantised)[2];
    EXPECT_EQ(q.weight, 1.0f);
    expect_quat(q.q, {0.0, 0.0, 4000 * K, 30000 * K});
    // Leaves of no weight drive nothing.
    EXPECT_EQ((*p.quantised)[0].weight, 0.5f);
    EXPECT_EQ((*p.quantised)[1].weight, 0.5f);
}

// At time 1 between frames 0 and 4 the fraction is 0.25, so z is 1000 + 0.25 × 2000 = 1500 and w
// is 30000 − 0.25 × 10000 = 27500. Times before the first key or after the last take that key
// unchanged, even where the time is still inside the anim's 11 frames.
TEST(QuantisePose, KeysInterpolateAndClampAtTheEnds) {
    const auto anim = one_part({rot_key(0), rot_key(4)}, {Packed{0, 0, 1000, 30000}, Packed{0, 0, 3000, 20000}},
                               {world::XAnimTransKey{0, {0.0f, 0.0f, 0.0f}}, world::XAnimTransKey{4, {4.0f, -8.0f, 2.0f}}});
    struct Case {
        double time;
        std::array<double, 4> q;
        std::array<float, 3> t;
    };
    const Case cases[] = {
        {1.0, {0.0, 0.0, 1500 * K, 27500 * K}, {1.0f, -2.0f, 0.5f}},
        {-3.0, {0.0, 0.0, 1000 * K, 30000 * K}, {0.0f, 0.0f, 0.0f}},
        {9.0, {0.0, 0.0, 3000 * K, 20000 * K}, {4.0f, -8.0f, 2.0f}},
    };
    for (const std::uint8_t mode : {0, 1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " time " << c.time);
            world::BonePose p = pose(mode);
            const AnimBlendNode layers[] = {leaf(anim, 1.0f, 0, c.time)};
            quantise_pose(p, layers);
            expect_quat((*p.quantised)[0].q, c.q);
            // The quantised translation is the sampled one alone. The base offset of bone 0, (10,
            // 0, -1), is not added here, unlike in the single-precision path.
            EXPECT_EQ((*p.quantised)[0].t, c.t);
        }
    }
}

// A missing rotation track counts as identity: x, y and z get nothing and w gets the full weight.
// The single translation key at frame 0 also serves time 5.
TEST(QuantisePose, APartWithoutRotationKeysAddsToWOnly) {
    const auto anim = one_part({}, {}, {world::XAnimTransKey{0, {1.0f, 2.0f, 3.0f}}});
    world::BonePose p = pose(2);
    const AnimBlendNode layers[] = {leaf(anim, 1.0f, 0, 5.0)};
    quantise_pose(p, layers);
    const world::QuantBone& q = (*p.quantised)[0];
    EXPECT_EQ(q.q, (math::Quat{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(q.t, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(q.weight, 1.0f);
}

TEST(QuantisePose, UnmatchedPackedKeysAreScaledBy32767HalvesAwayFromZero) {
    // 0.5 × 32767 = 16383.5 exactly: away from zero is 16384.
    const auto anim = one_part({rot_key(0, {0.5f, -0.5f, 0.25f, 1.0f})}, {Packed{1, 1, 1, 1}, Packed{2, 2, 2, 2}});
    world::BonePose p = pose(0);
    const AnimBlendNode layers[] = {leaf(anim, 1.0f, 0)};
    quantise_pose(p, layers);
    // One rotation key against two packed keys makes the counts differ, so the float key is
    // quantised instead: 0.25 × 32767 = 8191.75 gives 8192, and 1.0 gives 32767. Had the packed
    // keys been read, each component would be just K.
    expect_quat((*p.quantised)[0].q, {16384 * K, -16384 * K, 8192 * K, 32767 * K});
}

TEST(QuantisePose, InnerBlendsNormaliseInPlaceFirstAndFoldSecond) {
    const auto x = one_part({rot_key(0)}, {Packed{3000, 0, 0, 4000}});
    const auto y = one_part({rot_key(0)}, {Packed{0, 0, 0, 5000}});
    // The same pair of leaves under a first and a second inner blend: the
    // first accumulates into the records and is normalised there, the second
    // goes through a temporary array and is folded in.
    const AnimBlendNode inner = blend(0.5f, {leaf(x, 0.5f, 0), leaf(y, 0.5f, 0)});
    world::BonePose p = pose(2);
    const AnimBlendNode layers[] = {inner, inner};
    quantise_pose(p, layers);
    const world::QuantBone& q = (*p.quantised)[0];
    // Each inner blend gives a rotation of length 0.5 in its own weight; the
    // root divides the two halves' sum by the weight sum 1.
    const double qx = 3000 * (K * 0.5), qw = 4000 * (K * 0.5) + 5000 * (K * 0.5);
    // Each inner blend sums to x = 1500 K and w = 4500 K, of length about 4743 K. The terms are
    // grouped and ordered in a fixed way because double addition is not associative.
    const double len = std::sqrt(0.0 + (qx * qx + (0.0 + qw * qw)));
    const float in_place_x = static_cast<float>(static_cast<float>(qx) * (0.5 / len));
    EXPECT_EQ(q.weight, 1.0f);
    // Scaled to length 0.5, x is about 0.158 in each half, and the two halves add to about 0.316.
    // A tolerance is used because the folded half is rounded differently from the one normalised
    // in place.
    EXPECT_NEAR(q.q[0], 2.0 * in_place_x, 1e-6);
    EXPECT_NEAR(std::hypot(q.q[0], q.q[3]), 1.0, 1e-6);
}

// Without quantised records the result goes to `local`, and the evaluation must not create
// records. The leaf's weight of 0.5 must not shrink the result: the translation keeps its full
// size and the rotation is brought to unit length.
TEST(QuantisePose, TheFloatPathNormalisesAndAddsTheBaseOffset) {
    const float s = static_cast<float>(std::sqrt(0.5));
    const auto anim = one_part({rot_key(0, {0.0f, 0.0f, s, s})}, {}, {world::XAnimTransKey{0, {1.0f, 2.0f, 3.0f}}});
    world::BonePose p = pose(0, false);
    const world::BonePose before = p;
    const AnimBlendNode layers[] = {leaf(anim, 0.5f, 1)};
    quantise_pose(p, layers);
    EXPECT_FALSE(p.quantised);
    // The sampled (1, 2, 3) plus the base offset (20, 0, -2) of bone 1 gives (21, 2, 1).
    EXPECT_EQ(p.local[1].t, (math::Vec3{21.0f, 2.0f, 1.0f}));
    // Worked in single precision throughout, since the comparison below is exact and a double
    // intermediate could change the last bit.
    const float len = std::sqrt((0.0f + (s * 0.5f) * (s * 0.5f)) + (0.0f + (s * 0.5f) * (s * 0.5f)));
    EXPECT_EQ(p.local[1].q, (math::Quat{0.0f, 0.0f, (s * 0.5f) / len, (s * 0.5f) / len}));
    EXPECT_EQ(p.local[0].q, before.local[0].q);
    EXPECT_EQ(p.local[2].t, before.local[2].t);
}

// Both leaves have positive weight, so the bone is reached, but the rotations are exact negatives
// and sum to zero. There is no direction to normalise, and the bone keeps its whole previous
// transform instead of receiving NaN from a division by zero.
TEST(QuantisePose, TheFloatPathLeavesABoneWhoseChildRotationsCancel) {
    const auto plus = one_part({rot_key(0, {0.0f, 0.0f, 0.6f, 0.8f})}, {});
    const auto minus = one_part({rot_key(0, {0.0f, 0.0f, -0.6f, -0.8f})}, {});
    world::BonePose p = pose(0, false);
    const world::BonePose before = p;
    const AnimBlendNode layers[] = {blend(1.0f, {leaf(plus, 1.0f, 0), leaf(minus, 1.0f, 0)})};
    quantise_pose(p, layers);
    EXPECT_EQ(p.local[0].q, before.local[0].q);
    EXPECT_EQ(p.local[0].t, before.local[0].t);
}

TEST(QuantisePose, ABoneMapPastThePoseIsAnInternalError) {
    const auto anim = one_part({rot_key(0)}, {Packed{0, 0, 0, 32767}});
    for (const bool quantised : {true, false}) {
        SCOPED_TRACE(quantised);
        world::BonePose p = pose(0, quantised);
        // The pose has bones 0 to 2, so index 3 is the first one past the end. It must be rejected
        // both with and without quantised records.
        const AnimBlendNode layers[] = {leaf(anim, 1.0f, 3)};
        EXPECT_THROW(quantise_pose(p, layers), InternalError);
    }
    std::vector<world::QuantBone> out(2);
    // Bone 0 fits in the two records, so the unknown mode 3 is the one reason left for the error.
    EXPECT_THROW(eval_quantised(leaf(anim, 1.0f, 0), 1.0f, out, true, false, 3), InternalError);
}

}  // namespace
}  // namespace brov::game::anim

namespace brov::game::anim {
namespace {

// ---------------------------------------------------------------------------
// The CoD2 and CoD4 trees, over a fake leaf routine: each mapped bone gets
// the leaf's `time` times (1, 2, 3, 4) as its rotation and times (1, -1, 0.5)
// as its translation, scaled by the incoming weight, in single precision.

void fake_leaf(const AnimTreeEvalNode& leaf, float r, std::span<AnimBoneAccum> out) {
    // `out[bone]` is not range-checked, so the tree evaluation has to reject a bone past the pose
    // before it calls the leaf. Results are added to what is already there, which lets several
    // leaves share a bone. For `time` 2 and r 0.25 the rotation gains (0.5, 1, 1.5, 2) and the
    // weight gains 0.25.
    for (const auto& [present, bone] : leaf.bone_map) {
        if (present == 0) continue;
        AnimBoneAccum& o = out[bone];
        for (std::size_t c = 0; c < 4; ++c) o.q[c] = o.q[c] + (leaf.time * static_cast<float>(c + 1)) * r;
        const float t[3] = {1.0f, -1.0f, 0.5f};
        for (std::size_t c = 0; c < 3; ++c) o.t[c] = o.t[c] + (leaf.time * t[c]) * r;
        o.weight = o.weight + r;
    }
}

// `time` carries the test value rather than a position, and `anim` stays null because `fake_leaf`
// never reads it. Each listed bone is marked present.
AnimTreeEvalNode tree_leaf(float weight, float value, std::vector<std::uint32_t> bones) {
    AnimTreeEvalNode n;
    n.kind = AnimTreeEvalNode::Kind::Leaf;
    n.weight = weight;
    n.time = value;
    for (const std::uint32_t b : bones) n.bone_map.emplace_back(1, b);
    return n;
}

AnimTreeEvalNode tree_blend(float weight, std::vector<AnimTreeEvalNode> children) {
    AnimTreeEvalNode n;
    n.kind = AnimTreeEvalNode::Kind::Blend;
    n.weight = weight;
    n.children = std::move(children);
    return n;
}

// Comparing bit patterns tells 0 from -0 and lets a NaN match an identical NaN, neither of which
// float equality does.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

void expect_same_bits(const AnimTreePose& a, const AnimTreePose& b) {
    // Sizes are asserted first because the loop indexes both poses by the length of `a`. A failed
    // assertion leaves this helper but not the test that called it.
    ASSERT_EQ(a.bones.size(), b.bones.size());
    EXPECT_EQ(a.touched, b.touched);
    for (std::size_t i = 0; i < a.bones.size(); ++i) {
        for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(bits(a.bones[i].q[c]), bits(b.bones[i].q[c])) << i << " " << c;
        for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(bits(a.bones[i].t[c]), bits(b.bones[i].t[c])) << i << " " << c;
        ASSERT_EQ(bits(a.bones[i].weight), bits(b.bones[i].weight)) << i;
    }
}

// Four entries also serve the tests with a one-bone pose: the mask may be longer than the bone
// count.
const std::uint8_t ALL[4] = {1, 1, 1, 1};

// One step from the bit estimate leaves an error of about 0.17%, so 1.0 gives 0.9983 and not 1. A
// second step or a true square root would be more accurate but would no longer match these bits.
TEST(AnimTreeEval, TheInverseSquareRootTakesOneNewtonStep) {
    EXPECT_EQ(anim_rsqrt(1.0f), 0.9983071684837341f);
    EXPECT_NE(anim_rsqrt(4.0f), 0.5f);
    EXPECT_NEAR(anim_rsqrt(4.0f), 0.5f, 0.001f);
}

// The root divides by the weight sum, here 1, and does not bring the rotation to unit length, so
// (2, 4, 6, 8) survives. The values are exact in single, so the CoD2 run must agree to the bit.
TEST(AnimTreeEval, OneLeafAtWeightOneStaysUnnormalised) {
    const AnimTreeEvalNode root = tree_blend(1.0f, {tree_leaf(1.0f, 2.0f, {1})});
    const AnimTreePose cod4 = eval_anim_tree_cod4(0, root, 4, ALL, fake_leaf);
    EXPECT_EQ(cod4.bones[1].q, (std::array<float, 4>{2.0f, 4.0f, 6.0f, 8.0f}));
    EXPECT_EQ(cod4.bones[1].weight, 1.0f);
    EXPECT_EQ(cod4.touched, (std::vector<std::uint8_t>{0, 1, 0, 0}));
    expect_same_bits(eval_anim_tree_pose_b(root, 4, ALL, fake_leaf), cod4);
}

TEST(AnimTreeEval, AMaskedOutBoneKeepsTheRawSums) {
    const AnimTreeEvalNode root = tree_blend(1.0f, {tree_leaf(0.25f, 2.0f, {0, 1}), tree_leaf(0.25f, 4.0f, {0, 1})});
    // The mask switches off the division for bone 0 alone; both bones get the same leaf sums.
    // Dividing changes the rotation but leaves the stored weight at 0.25 + 0.25 = 0.5.
    const std::uint8_t mask[4] = {0, 1, 1, 1};
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        const AnimTreePose pose = eval_anim_tree_cod4(mode, root, 4, mask, fake_leaf);
        // Bone 0: 2·0.25 + 4·0.25, never divided by its weight 0.5.
        EXPECT_EQ(pose.bones[0].q[0], 1.5f);
        EXPECT_EQ(pose.bones[0].weight, 0.5f);
        // Bone 1: divided by the weight sum.
        EXPECT_EQ(pose.bones[1].q[0], 3.0f);
        EXPECT_EQ(pose.bones[1].weight, 0.5f);
    }
}

TEST(AnimTreeEval, AnInnerBlendFirstNormalisesInPlaceAndSecondFolds) {
    // Two identical inner blends: the first is evaluated straight into the
    // result and normalised there, the second into a temporary array and
    // folded in.
    const AnimTreeEvalNode inner = tree_blend(0.5f, {tree_leaf(0.5f, 0.5f, {0}), tree_leaf(0.5f, 0.5f, {0})});
    const AnimTreeEvalNode root = tree_blend(1.0f, {inner, inner});
    const AnimTreePose pose = eval_anim_tree_cod4(0, root, 1, ALL, fake_leaf);
    // Each inner blend sums to q = (0.5, 1, 1.5, 2), n = 7.5.
    const double n = 7.5;
    const float rs = anim_rsqrt(static_cast<float>(n));
    // The factor joins the inverse length with the inner blend's weight 0.5 and is rounded to
    // single before use. Multiplying by the two separately could round differently.
    const float k = static_cast<float>(static_cast<double>(rs) * 0.5);
    for (std::size_t c = 0; c < 4; ++c) {
        const float v = 0.5f * static_cast<float>(c + 1);
        const float in_place = static_cast<float>(static_cast<double>(v) * k);
        // The fold adds the unrounded product to the stored single and rounds once, so the sum
        // need not equal twice `in_place`.
        const float folded = static_cast<float>(static_cast<double>(in_place) + static_cast<double>(v) * k);
        EXPECT_EQ(pose.bones[0].q[c], folded) << c;  // the root divides by 1
    }
    EXPECT_EQ(pose.bones[0].weight, 1.0f);
    expect_same_bits(eval_anim_tree_pose_b(root, 1, ALL, fake_leaf), pose);
}

AnimTreeEvalNode random_tree(std::mt19937& rng, int depth) {
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::uniform_real_distribution<float> weight(0.01f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    // Depth 3 always ends in a leaf, which bounds the recursion; above it about three nodes in ten
    // are leaves, the root included. A leaf takes each bone with chance 6 in 10 and may map none.
    if (depth >= 3 || pick(rng) < 3) {
        std::vector<std::uint32_t> bones;
        for (std::uint32_t b = 0; b < 4; ++b) {
            if (pick(rng) < 6) bones.push_back(b);
        }
        return tree_leaf(weight(rng), value(rng), bones);
    }
    std::vector<AnimTreeEvalNode> children;
    const int count = pick(rng) % 4 + 1;
    for (int i = 0; i < count; ++i) {
        AnimTreeEvalNode child = random_tree(rng, depth + 1);
        // About one child in ten is switched off after its subtree is built, so blends with
        // inactive children, or with just one active child, turn up as well.
        if (pick(rng) == 0) child.weight = 0.0f;
        children.push_back(std::move(child));
    }
    return tree_blend(weight(rng), std::move(children));
}

TEST(AnimTreeEval, TheFastCod2RunEqualsTheExactOneWhenItIsCertain) {
    // The seed fixes the engine's sequence, but the standard leaves the distributions' algorithms
    // to the library, so the trees, and with them the number of certain runs, can differ between
    // platforms.
    std::mt19937 rng(0xd0b1);
    int certain = 0;
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        const AnimTreeEvalNode root = random_tree(rng, 0);
        // Every third tree masks out bone 2, which covers raw sums next to normalised ones.
        const std::uint8_t mask[4] = {1, 1, static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 1), 1};
        *math::inexact_flag_ptr() = 0;
        const AnimTreePose fast = eval_anim_tree_pose_a(root, 4, mask, fake_leaf);
        const AnimTreePose exact = eval_anim_tree_pose_b(root, 4, mask, fake_leaf);
        // A raised flag means the fast result may differ in the last bit, so there is nothing to
        // compare. The fast run never lowers the flag for the caller, which is why it is cleared
        // before each tree.
        if (*math::inexact_flag_ptr() != 0) continue;
        ++certain;
        expect_same_bits(fast, exact);
    }
    // Guards against an empty test: if the flag were raised too freely, nearly all trees would be
    // skipped and the comparison would prove little.
    EXPECT_GT(certain, 400);
}

TEST(AnimTreeEval, ANanOperandFallsBackToTheExactRunOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AnimTreeEvalNode root =
        tree_blend(1.0f, {tree_blend(0.5f, {tree_leaf(0.5f, nan, {0}), tree_leaf(0.5f, 1.0f, {0})}),
                          tree_leaf(0.5f, 1.0f, {0})});
    *math::inexact_flag_ptr() = 0;
    eval_anim_tree_pose_a(root, 1, ALL, fake_leaf);
    // A NaN reaches the inner blend's normalising, where no rounding can be called certain, so the
    // fast run must raise the flag.
    EXPECT_EQ(*math::inexact_flag_ptr(), 1);

    // The exact leaf tells which run produced the result.
    const auto exact_leaf = [](const AnimTreeEvalNode& leaf, float r, std::span<AnimBoneAccum> out) {
        fake_leaf(leaf, r, out);
        out[0].t[2] = 77.0f;
    };
    // The counter is process-wide and other tests may have raised it, so the checks use the
    // difference from this value.
    const std::uint64_t before = cod2_exact_fallbacks();
    const AnimTreePose pose = eval_anim_tree_cod2(root, 1, ALL, fake_leaf, exact_leaf);
    EXPECT_EQ(cod2_exact_fallbacks(), before + 1);
    expect_same_bits(pose, eval_anim_tree_pose_b(root, 1, ALL, exact_leaf));

    // A certain run counts nothing and keeps the fast result.
    const AnimTreeEvalNode plain = tree_blend(1.0f, {tree_leaf(1.0f, 1.0f, {0})});
    // Nothing here clears the flag after the NaN run, so a value left over from it must not make
    // this run fall back.
    const AnimTreePose kept = eval_anim_tree_cod2(plain, 1, ALL, fake_leaf, exact_leaf);
    EXPECT_EQ(cod2_exact_fallbacks(), before + 1);
    // 1.0 × 0.5 at weight 1 is the fast leaf's value; a fallback would have left 77.
    EXPECT_EQ(kept.bones[0].t[2], 0.5f);
}

TEST(AnimTreeEval, ALeafBonePastThePoseIsAnInternalError) {
    // Bone 4 is the first past a four-bone pose. The error has to come from the evaluation itself,
    // since `fake_leaf` does no check of its own.
    const AnimTreeEvalNode root = tree_blend(1.0f, {tree_leaf(1.0f, 1.0f, {4})});
    EXPECT_THROW(eval_anim_tree_cod4(0, root, 4, ALL, fake_leaf), InternalError);
}

}  // namespace
}  // namespace brov::game::anim

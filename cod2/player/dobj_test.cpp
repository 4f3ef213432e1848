/*
 * Checks bone pose composition, animation sampling and the bone-box trace, in most places down to
 * the last bit of a float. The functions under test come in pairs: a fast pass that raises a
 * shared flag when it cannot decide how a result rounds, and an exact pass that gives the x87
 * result. Drivers run the fast pass and fall back on the exact one, so the tests read the flag
 * straight after a driver call to learn which path was taken. The fast members called directly
 * leave clearing the flag to the caller, so it is zeroed before such calls. Expected values come
 * from hand-worked inputs, long double formulas or the exact pass over seeded random input.
 */
#include "cod2/player/dobj.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/internal_error.h"
#include "math/bits_testing.h"
#include "tools/fixtures/xanim_writer.h"

namespace brov::cod2 {
namespace {

using world::SkeletonBone;

using math::fbits;

// Compares bit patterns because float equality would let +0 pass for -0 and would reject a NaN
// against an identical NaN.
void expect_same_bits(const DObjPose& a, const DObjPose& b) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(fbits(a.q[c]), fbits(b.q[c])) << "q" << c;
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(fbits(a.t[c]), fbits(b.t[c])) << "t" << c;
    EXPECT_EQ(fbits(a.weight), fbits(b.weight));
}

// The box and hit location keep their defaults, which is enough for composing poses, where parent
// and offset matter.
SkeletonBone bone(std::int32_t parent, DObjVec offset = {}) {
    SkeletonBone b;
    b.parent = parent;
    b.offset = offset;
    return b;
}

// The offset stays zero. Most trace tests hand the trace finished world poses, so the parent given
// here plays no part in where the box lies.
SkeletonBone boxed(std::int32_t parent, DObjVec mins, DObjVec maxs, std::uint8_t location) {
    SkeletonBone b = bone(parent);
    b.mins = mins;
    b.maxs = maxs;
    b.hit_location = location;
    return b;
}

// The weight keeps its default. It has two uses: a world pose holds the rotation scale there,
// while an animation step adds up blend weights in it.
DObjPose pose(DObjQuat q, DObjVec t = {}) {
    DObjPose p;
    p.q = q;
    p.t = t;
    return p;
}

// ---------------------------------------------------------------------------
// World poses.

TEST(DObjWorldPoses, IdentityPosesKeepTheRootTranslation) {
    // Bones 1 and 3 hang from the root and bone 2 from bone 1. With zero offsets and identity
    // rotations nothing moves a child away from its parent, so the root translation must arrive
    // unchanged at both depths.
    const std::vector<SkeletonBone> bones{bone(-1), bone(0), bone(1), bone(0)};
    std::vector<DObjPose> local(4, pose({0, 0, 0, 1}));
    local[0].t = {3.0f, -2.0f, 7.5f};
    const auto world = dobj_world_poses_cod2(bones, local, {}, std::nullopt);
    ASSERT_EQ(world.size(), 4u);
    for (const DObjPose& w : world) {
        expect_same_bits(w, DObjPose{{0, 0, 0, 1}, {3.0f, -2.0f, 7.5f}, 2.0f});
    }
}

TEST(DObjWorldPoses, ZeroRotationsBecomeIdentityWithScaleTwo) {
    // The square of 1e-30 is 1e-60, far below the smallest single, so a length held as a single
    // comes out zero although the components are not.
    for (const float c : {0.0f, 1e-30f}) {
        SCOPED_TRACE(c);
        const std::vector<SkeletonBone> bones{bone(-1)};
        const std::vector<DObjPose> local{pose({c, c, c, c}, {1, 2, 3})};
        const auto world = dobj_world_poses_cod2(bones, local, {}, std::nullopt);
        ASSERT_EQ(world.size(), 1u);
        // Just w is replaced by 1; x, y and z keep their tiny values instead of being cleared.
        EXPECT_EQ(world[0].q, (DObjQuat{c, c, c, 1.0f}));
        EXPECT_EQ(world[0].weight, 2.0f);
        // The exact identity matrix is expected for true zeros alone: with 1e-30 in x, y and z,
        // products with w = 1 can leave tiny off-diagonal elements.
        if (c != 0.0f) continue;
        const DObjMatrix m = dobj_quat_to_matrix_exact(world[0]);
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(m[r][k], r == k ? 1.0f : 0.0f);
    }
}

TEST(DObjWorldPoses, CountIsTheShorterOfBonesAndPoses) {
    const std::vector<SkeletonBone> bones{bone(-1), bone(0), bone(1)};
    const std::vector<DObjPose> local(2, pose({0, 0, 0, 1}));
    EXPECT_EQ(dobj_world_poses_cod2(bones, local, {}, std::nullopt).size(), 2u);
}

TEST(DObjWorldPoses, UnneededBoneIsZeroAndItsChildComposesWithZero) {
    const std::vector<SkeletonBone> bones{bone(-1), bone(0, {1, 0, 0}), bone(1, {0.5f, 2, 0})};
    const DObjQuat turn{0.0f, 0.0f, 0.70710677f, 0.70710677f};
    const std::vector<DObjPose> local{pose(turn, {10, 10, 10}), pose(turn, {1, 1, 1}), pose(turn, {0.25f, 0, 0})};
    // Masks out the middle bone of a chain of three, so bone 2 has a parent that was not composed.
    const std::vector<std::uint8_t> needed{1, 0, 1};
    const auto world = dobj_world_poses_cod2(bones, local, {}, std::span<const std::uint8_t>(needed));
    // A masked bone keeps its slot in the result, filled with a default pose, so indices still
    // match the bone list.
    expect_same_bits(world[1], DObjPose{});
    EXPECT_EQ(world[2].q, (DObjQuat{0, 0, 0, 1}));
    EXPECT_EQ(world[2].weight, 2.0f);
    // The zero parent neither turns nor moves the child: offset plus local translation is 0.5 +
    // 0.25 = 0.75 and 2 + 0 = 2, with no trace of the root's (10, 10, 10).
    EXPECT_EQ(world[2].t, (DObjVec{0.75f, 2.0f, 0.0f}));
}

TEST(DObjWorldPoses, ControlledMarkTurnsTheProductOrder) {
    const std::vector<SkeletonBone> bones{bone(-1), bone(0)};
    // Quarter turns about x and about y do not commute. Both orders give 0.5 for x, y and w, but z
    // is +0.5 for the plain product and -0.5 for the controlled one, so a swapped order cannot go
    // unnoticed.
    const std::vector<DObjPose> local{pose({0.70710677f, 0, 0, 0.70710677f}), pose({0, 0.70710677f, 0, 0.70710677f})};
    const auto plain = dobj_world_poses_cod2(bones, local, {}, std::nullopt);
    // Marks are indexed by bone. The empty list in the plain call marks no bone.
    const std::vector<std::uint8_t> marks{0, 1};
    const auto controlled = dobj_world_poses_cod2(bones, local, marks, std::nullopt);
    EXPECT_EQ(plain[1].q, dobj_quat_product_exact(local[1].q, local[0].q));
    EXPECT_EQ(controlled[1].q, dobj_quat_product_exact(local[0].q, local[1].q));
    EXPECT_NE(plain[1].q, controlled[1].q);
}

TEST(DObjWorldPoses, IndexFaultsAreInternalErrors) {
    const std::vector<SkeletonBone> bones{bone(-1), bone(0), bone(1)};
    const std::vector<DObjPose> local(3, pose({0, 0, 0, 1}));
    // Two entries for three bones: reading the mask for bone 2 must throw rather than count as
    // needed or unneeded.
    const std::vector<std::uint8_t> short_mask{1, 1};
    EXPECT_THROW(dobj_world_poses_cod2(bones, local, {}, std::span<const std::uint8_t>(short_mask)), InternalError);
    // Bone 1 names itself as parent. A bone can be composed only from a parent already done, so a
    // parent index has to be lower than the bone's own.
    const std::vector<SkeletonBone> forward{bone(-1), bone(1)};
    EXPECT_THROW(dobj_world_poses_cod2(forward, local, {}, std::nullopt), InternalError);
}

// A sum whose x87 value lies just above a single's rounding tie while the
// double lands on the tie: the fast pass cannot decide and the rerun gives
// the x87 bits.
TEST(DObjWorldPoses, UndecidableNarrowingTakesTheExactRerun) {
    const std::vector<SkeletonBone> bones{bone(-1), bone(0)};
    // The x component sums to 1 + 2^-24 + 2^-60. Singles above 1 are 2^-23 apart, so 1 + 2^-24 is
    // a tie. A double drops the 2^-60 and the tie goes to even, 1.0; the 64-bit x87 significand
    // keeps it and rounds up to 1 + 2^-23.
    const std::vector<DObjPose> local{pose({1.0f, 0.0f, 0x1p-60f, 0x1p-24f}), pose({1.0f, 1.0f, 0.0f, 1.0f})};
    // Marking bone 1 makes the driver multiply parent by local, the same operand order as the
    // direct call below.
    const std::vector<std::uint8_t> marks{0, 1};
    dobj_inexact_flag() = 0;
    const DObjQuat fast = dobj_quat_product_fast(local[0].q, local[1].q);
    EXPECT_EQ(dobj_inexact_flag(), 1);
    EXPECT_EQ(fast[0], 1.0f);
    const auto world = dobj_world_poses_cod2(bones, local, marks, std::nullopt);
    // The flag is still up after the driver returns, which shows that the exact result replaced
    // the fast one.
    EXPECT_EQ(dobj_inexact_flag(), 1);
    EXPECT_EQ(world[1].q[0], 1.0f + 0x1p-23f);
    // Needs a long double with more precision than a double; where the two types are the same,
    // this sum would land on the tie as well.
    const long double oracle = ((1.0L * 1.0L + 0x1p-24L * 1.0L) + 0x1p-60L * 1.0L) - 0.0L;
    EXPECT_EQ(world[1].q[0], static_cast<float>(oracle));
}

// Values placed next to single rounding boundaries: a single with a few
// random low bits, or a sum of a large and a tiny value.
float near_boundary(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Case 1 yields a power of two plus up to seven units in the last place, case 2 shrinks a
    // value by as much as 2^-39, and the default gives exactly -1, -0.5, 0, 0.5 or 1, so that
    // exact zeros and cancelling terms turn up too.
    switch (rng() % 4) {
        case 0: return unit(rng);
        case 1: return std::ldexp(1.0f + static_cast<float>(rng() % 8) * 0x1p-23f, -static_cast<int>(rng() % 30));
        case 2: return std::ldexp(unit(rng), -static_cast<int>(rng() % 40));
        default: return static_cast<float>(rng() % 5) * 0.5f - 1.0f;
    }
}

TEST(DObjWorldPoses, FastDriverGivesTheExactBitsOverSeededPoses) {
    // A fixed seed makes a failing round repeatable. The generator's raw output is set by the
    // standard, but the float distribution is up to the library, so the tallies at the end are
    // tested with loose bounds.
    std::mt19937 rng(20260216);
    int reruns = 0;
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = 1 + rng() % 12;
        std::vector<SkeletonBone> bones;
        std::vector<DObjPose> local;
        std::vector<std::uint8_t> marks, needed;
        for (std::size_t i = 0; i < n; ++i) {
            // Bone 0 is a root, and so is about one in six of the others. The rest take a parent
            // from 0 to i - 1, which keeps parents ahead of children; the test for i == 0 comes
            // first so that the remainder by zero is not evaluated.
            const std::int32_t parent = i == 0 || rng() % 6 == 0 ? -1 : static_cast<std::int32_t>(rng() % i);
            bones.push_back(bone(parent, {near_boundary(rng), near_boundary(rng), near_boundary(rng)}));
            local.push_back(pose({near_boundary(rng), near_boundary(rng), near_boundary(rng), near_boundary(rng)},
                                 {near_boundary(rng), near_boundary(rng), near_boundary(rng)}));
            marks.push_back(static_cast<std::uint8_t>(rng() % 3 == 0));
            needed.push_back(static_cast<std::uint8_t>(rng() % 5 != 0));
        }
        const bool masked = rng() % 2 == 0;
        // The span only views the vector, which outlives both calls of the round.
        const auto mask = masked ? std::optional<std::span<const std::uint8_t>>(needed) : std::nullopt;
        const auto got = dobj_world_poses_cod2(bones, local, marks, mask);
        // Read before the exact call, so the tally describes the driver's own run.
        reruns += dobj_inexact_flag();
        const auto exact = dobj_world_poses_exact_cod2(bones, local, marks, mask);
        ASSERT_EQ(got.size(), exact.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " bone " << i);
            expect_same_bits(got[i], exact[i]);
        }
    }
    // Both outcomes have to occur. With no rerun the fallback would go untested, and with 400 the
    // fast pass would not have settled a single round.
    EXPECT_GT(reruns, 0);
    EXPECT_LT(reruns, 400);
}

// The exact members against the hardware extended float.
TEST(DObjSteps, ExactMembersMatchTheHardwareX87) {
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const DObjQuat a{near_boundary(rng), near_boundary(rng), near_boundary(rng), near_boundary(rng)};
        const DObjQuat b{near_boundary(rng), near_boundary(rng), near_boundary(rng), near_boundary(rng)};
        using L = long double;
        const auto f = [](L v) { return static_cast<float>(v); };
        // The brackets are part of the expected value: each long double sum may round, so adding
        // the terms in another order can change the bits. Narrowing to a single happens once, at
        // the end.
        const DObjQuat want{f((((L)a[0] * b[3] + (L)a[3] * b[0]) + (L)a[2] * b[1]) - (L)a[1] * b[2]),
                            f((((L)a[1] * b[3] - (L)a[2] * b[0]) + (L)a[3] * b[1]) + (L)a[0] * b[2]),
                            f((((L)a[2] * b[3] + (L)a[1] * b[0]) - (L)a[0] * b[1]) + (L)a[3] * b[2]),
                            f((((L)a[3] * b[3] - (L)a[0] * b[0]) - (L)a[1] * b[1]) - (L)a[2] * b[2])};
        const DObjQuat got = dobj_quat_product_exact(a, b);
        for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(fbits(got[c]), fbits(want[c])) << round << " " << c;
        DObjPose p = pose(a, {near_boundary(rng), near_boundary(rng), near_boundary(rng)});
        // Stores the scale in the pose. It has to run before the matrix is built, because the
        // matrix is made from the rotation and that scale together.
        dobj_quat_scale_exact(p);
        const DObjMatrix m = dobj_quat_to_matrix_exact(p);
        const DObjVec t{near_boundary(rng), near_boundary(rng), near_boundary(rng)};
        const DObjVec origin = dobj_bone_origin_exact(p, m, t);
        for (std::size_t c = 0; c < 3; ++c) {
            // The vector is taken against column c, as a row vector times the matrix, and the
            // pose's own translation is added last.
            const float want_c = f((((L)t[0] * m[0][c] + (L)t[1] * m[1][c]) + (L)t[2] * m[2][c]) + (L)p.t[c]);
            ASSERT_EQ(fbits(origin[c]), fbits(want_c)) << round << " " << c;
        }
    }
}

// ---------------------------------------------------------------------------
// Animation steps.

world::XAnimV14 anim_of(const tools::XAnimSpec& spec) {
    // Goes through the file writer and reader, so the steps run on key data as the loader lays it
    // out and not on a struct filled in by hand.
    auto anim = world::read_xanim("test", tools::write_xanim_bytes(spec));
    EXPECT_TRUE(anim.has_value()) << (anim ? "" : anim.error().message());
    // An ASSERT cannot be used in a function that returns a value, so a failed read is recorded
    // above and an empty animation handed back.
    return anim ? *anim : world::XAnimV14{};
}

// One part with rotation and translation keys at the given frames.
tools::XAnimSpec keyed_anim(std::uint16_t frames, std::vector<std::uint16_t> at) {
    tools::XAnimPartSpec part;
    part.name = "bone";
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Gives keys that are easy to tell apart: key 0 has rotation (1000, -500, 300) and
        // translation (1, 0, -1), key 2 has (3000, -1500, 300) and (3, 4, -1). The values fit 16
        // bits up to 32 keys.
        const auto v = static_cast<std::int16_t>(1000 * (i + 1));
        part.rot.push_back({v, static_cast<std::int16_t>(-v / 2), 300});
        part.trans.push_back({static_cast<float>(i + 1), 2.0f * static_cast<float>(i), -1.0f});
    }
    // Rotations and translations share one frame list, so one key index selects the same moment in
    // both. The expected sample relies on this.
    part.rot_frames = at;
    part.trans_frames = at;
    tools::XAnimSpec spec;
    spec.frame_count = frames;
    spec.parts = {part};
    return spec;
}

using Map = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

DObjPose step_exact(const world::XAnimV14& anim, float t, float wt) {
    // The accumulator starts at zero, so what comes back is the weighted sample of this one part.
    std::vector<DObjPose> acc(1);
    // The first number says whether the part has a bone, the second which accumulator it adds to.
    const Map map{{1, 0}};
    const std::vector<std::uint8_t> mask{1};
    dobj_anim_step_exact_cod2(anim, map, t, wt, acc, mask);
    return acc[0];
}

// The sample a pair of keys gives at a fraction, in x87 arithmetic.
DObjPose expected_sample(const world::XAnimV14& anim, std::size_t d, std::optional<long double> f, float wt) {
    using L = long double;
    const world::XAnimPart& part = anim.parts[0];
    // Decoded rotations run up to 32767, and 32767 times this factor is very nearly 1. Weight and
    // factor are multiplied and narrowed to a single first; applying them one after the other
    // could round differently.
    const float rw = static_cast<float>((L)wt * 3.0518509447574615e-05L);
    const auto q0 = dobj_decode_rotation(dobj_quantised_rotation(part.packed_rot_keys[d]));
    DObjPose out;
    const auto& p0 = part.trans_keys[d].pos;
    // Without a fraction, key d is taken alone and key d + 1 is not read, so d may be the last
    // key.
    if (!f) {
        // Adding zero stands for the sum with the empty accumulator. It matters for the sign: -0 +
        // 0 is +0, and the comparison is by bits.
        for (std::size_t c = 0; c < 4; ++c) out.q[c] = static_cast<float>((L)q0[c] * rw + 0.0L);
        for (std::size_t c = 0; c < 3; ++c) out.t[c] = static_cast<float>((L)p0[c] * wt + 0.0L);
    } else {
        const auto q1 = dobj_decode_rotation(dobj_quantised_rotation(part.packed_rot_keys[d + 1]));
        // The fraction is narrowed before blending, so both the rotation and the translation use
        // the same rounded single.
        const float ff = static_cast<float>(*f);
        const auto& p1 = part.trans_keys[d + 1].pos;
        // The rotation difference is taken between integers and is exact, whereas the translation
        // difference below is formed in long double.
        for (std::size_t c = 0; c < 4; ++c)
            out.q[c] = static_cast<float>(((L)q0[c] + (L)(q1[c] - q0[c]) * ff) * rw + 0.0L);
        for (std::size_t c = 0; c < 3; ++c)
            out.t[c] = static_cast<float>((((L)p1[c] - (L)p0[c]) * ff + (L)p0[c]) * wt + 0.0L);
    }
    out.weight = wt;
    return out;
}

TEST(DObjAnimStep, LastKeyModesSampleTheLastKey) {
    struct Case {
        const char* what;
        std::uint16_t frames;
        float t;
    };
    for (const Case& c : {Case{"t = 1", 20, 1.0f}, Case{"one frame", 1, 0.3f}}) {
        SCOPED_TRACE(c.what);
        const auto anim = anim_of(keyed_anim(c.frames, c.frames > 1 ? std::vector<std::uint16_t>{0, 5, 12}
                                                                     : std::vector<std::uint16_t>{0}));
        // With keys at 0, 5 and 12 this is index 2, the key at frame 12, even though the animation
        // runs on to frame 19. With the single key it is index 0.
        const std::size_t last = anim.parts[0].rot_keys.size() - 1;
        expect_same_bits(step_exact(anim, c.t, 0.75f), expected_sample(anim, last, std::nullopt, 0.75f));
    }
    // No frames at all: the count is taken as it stands.
    auto none = anim_of(keyed_anim(20, {0, 5, 12}));
    // Changed after loading, so the keys are still there while the frame count is zero; the step
    // then takes the last key whatever t is.
    none.frames = 0;
    expect_same_bits(step_exact(none, 0.4f, 0.5f), expected_sample(none, 2, std::nullopt, 0.5f));
}

TEST(DObjAnimStep, FractionsBeforeAndPastTheKeys) {
    // Keys at frames 4, 9 and 13 of 21: F = 20.
    struct Case {
        float t;
        std::size_t d;
        long double f;
    };
    // Positions 2, 10, 19 and 6 give fractions -0.4, 0.25, 2.5 and 0.4. Before the first key and
    // past the last one the nearest pair is extended in a straight line, not clamped to its ends.
    for (const Case& c : {Case{0.1f, 0, (2.0L - 4) / 5}, Case{0.5f, 1, (10.0L - 9) / 4}, Case{0.95f, 1, (19.0L - 9) / 4},
                          Case{0.3f, 0, (6.0L - 4) / 5}}) {
        SCOPED_TRACE(c.t);
        const auto anim = anim_of(keyed_anim(21, {4, 9, 13}));
        // The position is narrowed to a single before the fraction is formed, so the fraction is
        // worked out again here. The one in the table merely tells on which side of the pair it
        // must fall.
        const float pos = static_cast<float>(20.0L * c.t);
        const long double f = ((long double)pos - anim.parts[0].rot_keys[c.d].frame) /
                              (anim.parts[0].rot_keys[c.d + 1].frame - anim.parts[0].rot_keys[c.d].frame);
        EXPECT_EQ(f < 0, c.f < 0);
        EXPECT_EQ(f > 1, c.f > 1);
        expect_same_bits(step_exact(anim, c.t, 0.8f), expected_sample(anim, c.d, f, 0.8f));
    }
}

TEST(DObjAnimStep, PartWithoutRotationsAddsTheWeightToW) {
    tools::XAnimPartSpec part;
    part.name = "bone";
    tools::XAnimSpec spec;
    spec.frame_count = 5;
    spec.parts = {part};
    const auto anim = anim_of(spec);
    // Starts from non-zero sums so that adding and overwriting can be told apart: w must become
    // 0.1 + 0.3, while x, y, z and the translation stay as they were.
    std::vector<DObjPose> acc{DObjPose{{0.25f, 0.5f, 0.75f, 0.1f}, {}, 0.2f}};
    const Map map{{1, 0}};
    const std::vector<std::uint8_t> mask{1};
    dobj_anim_step_fast_cod2(anim, map, 0.5f, 0.3f, acc, mask);
    EXPECT_EQ(acc[0].q, (DObjQuat{0.25f, 0.5f, 0.75f, 0.1f + 0.3f}));
    EXPECT_EQ(acc[0].t, (DObjVec{}));
    EXPECT_EQ(acc[0].weight, 0.2f + 0.3f);
}

TEST(DObjAnimStep, QuantisedRotationDecoding) {
    struct Case {
        std::array<std::int16_t, 4> packed;
        std::array<std::int32_t, 4> want;
    };
    // Only the sign of the fourth number is kept; its size is rebuilt from the others. For (3000,
    // -4000, 100) that is the root of 32767^2 - 25010000, about 32383.1, cut to 32383. Three times
    // 20000 already exceeds the full length, so w is 0, and so it is for (-32767, 1, 0), whatever
    // the sign.
    for (const Case& c : {Case{{0, 0, 0, 1}, {0, 0, 0, 32767}}, Case{{0, 0, 0, -1}, {0, 0, 0, -32767}},
                          Case{{32767, 0, 0, 0}, {32767, 0, 0, 0}}, Case{{-32767, 1, 0, -5}, {-32767, 1, 0, 0}},
                          Case{{20000, 20000, 20000, 0}, {20000, 20000, 20000, 0}},
                          Case{{3000, -4000, 100, -1}, {3000, -4000, 100, -32383}}}) {
        const std::uint64_t word = dobj_quantised_rotation(c.packed);
        // The top bit of the packed word carries the sign of w.
        EXPECT_EQ((word >> 63) != 0, c.packed[3] < 0);
        EXPECT_EQ(dobj_decode_rotation(word), c.want);
    }
}

TEST(DObjAnimStep, UnmappedPastAndMaskedPartsChangeNothing) {
    const auto anim = anim_of(keyed_anim(10, {0, 4, 9}));
    // Every component is non-zero and differs from the others, so a stray write or addition would
    // show.
    const std::vector<DObjPose> before(2, DObjPose{{1, 2, 3, 4}, {5, 6, 7}, 8});
    struct Case {
        const char* what;
        Map map;
        std::vector<std::uint8_t> mask;
    };
    // There are two accumulators, so index 2 lies past them; in the third row the mask turns off
    // bone 1; the empty map has no entry for part 0.
    for (const Case& c : {Case{"no bone", {{0, 0}}, {1, 1, 1}}, Case{"past the accumulators", {{1, 2}}, {1, 1, 1}},
                          Case{"masked", {{1, 1}}, {1, 0, 1}}, Case{"past the map", {}, {1, 1, 1}}}) {
        SCOPED_TRACE(c.what);
        // Both members run on the same copy, so a change made by either one is caught.
        auto acc = before;
        dobj_anim_step_fast_cod2(anim, c.map, 0.5f, 1.0f, acc, c.mask);
        dobj_anim_step_exact_cod2(anim, c.map, 0.5f, 1.0f, acc, c.mask);
        for (std::size_t i = 0; i < 2; ++i) expect_same_bits(acc[i], before[i]);
    }
    auto acc = before;
    // Here accumulator 1 exists but the mask ends before it. Unlike the cases above, this is an
    // error and not a skip.
    const std::vector<std::uint8_t> short_mask{1};
    EXPECT_THROW(dobj_anim_step_exact_cod2(anim, Map{{1, 1}}, 0.5f, 1.0f, acc, short_mask), InternalError);
}

TEST(DObjAnimStep, FastAndExactAgreeOverSeededAnims) {
    std::mt19937 rng(3);
    int decided = 0;
    for (int round = 0; round < 300; ++round) {
        tools::XAnimSpec spec;
        spec.frame_count = static_cast<std::uint16_t>(2 + rng() % 60);
        spec.flags = static_cast<std::uint8_t>(rng() % 2);
        for (int p = 0; p < 3; ++p) {
            tools::XAnimPartSpec part;
            part.name = "p" + std::to_string(p);
            // About one part in five has a key on each frame. The others get between one key and
            // the full count.
            const std::uint16_t keys = static_cast<std::uint16_t>(rng() % 5 == 0 ? spec.frame_count
                                                                                 : 1 + rng() % spec.frame_count);
            std::vector<std::uint16_t> frames;
            for (std::uint16_t f = 0; f < spec.frame_count; ++f) frames.push_back(f);
            // Shuffling, cutting and sorting gives distinct frames in rising order, without the
            // repeats that separate random draws would bring.
            std::shuffle(frames.begin(), frames.end(), rng);
            frames.resize(keys);
            std::sort(frames.begin(), frames.end());
            for (std::uint16_t k = 0; k < keys; ++k) {
                part.rot.push_back({static_cast<std::int16_t>(rng()), static_cast<std::int16_t>(rng() % 20000),
                                    static_cast<std::int16_t>(rng() % 9000)});
                part.trans.push_back({near_boundary(rng), near_boundary(rng) * 100.0f, near_boundary(rng)});
            }
            part.rot_frames = frames;
            part.trans_frames = frames;
            // Leaves some parts without rotation keys, so the path that adds the bare weight to w
            // is run as well.
            if (rng() % 4 == 0) part.rot.clear();
            spec.parts.push_back(part);
        }
        const auto anim = anim_of(spec);
        // Parts 0 and 2 both add to bone 0, so the second of them starts from sums the first has
        // already rounded.
        const Map map{{1, 0}, {1, 1}, {1, 0}};
        const std::vector<std::uint8_t> mask{1, 1};
        // Exactly 1 selects the last key. The other values reach 0.2 beyond either end, which
        // brings in fractions outside 0 to 1.
        const float t = rng() % 7 == 0 ? 1.0f : std::uniform_real_distribution<float>(-0.2f, 1.2f)(rng);
        const float wt = near_boundary(rng);
        std::vector<DObjPose> fast(2, DObjPose{{0.1f, 0.2f, 0.3f, 0.4f}, {1, 2, 3}, 0.5f});
        std::vector<DObjPose> exact = fast;
        dobj_inexact_flag() = 0;
        dobj_anim_step_fast_cod2(anim, map, t, wt, fast, mask);
        dobj_anim_step_exact_cod2(anim, map, t, wt, exact, mask);
        // A raised flag means the fast member makes no claim about its bits, so the round is not
        // compared.
        if (dobj_inexact_flag() != 0) continue;
        ++decided;
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " bone " << i);
            expect_same_bits(fast[i], exact[i]);
        }
    }
    // Keeps the skipping above honest: more than 250 of the 300 rounds must really have been
    // compared.
    EXPECT_GT(decided, 250);
}

TEST(DObjAnimStep, NanFractionLeavesTheFastMemberUndecided) {
    const auto anim = anim_of(keyed_anim(10, {0, 4, 9}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<DObjPose> acc(1);
    const Map map{{1, 0}};
    const std::vector<std::uint8_t> mask{1};
    dobj_inexact_flag() = 0;
    dobj_anim_step_fast_cod2(anim, map, nan, 1.0f, acc, mask);
    // A NaN cannot be placed on either side of a rounding boundary, so the fast member has to give
    // up rather than report a result.
    EXPECT_EQ(dobj_inexact_flag(), 1);
    // Frame index 0 picks keys 0 and 1; the NaN fraction reaches every
    // blended component, while the weight sum stays a number.
    const DObjPose exact = step_exact(anim, nan, 1.0f);
    for (float c : exact.q) EXPECT_TRUE(std::isnan(c));
    for (float c : exact.t) EXPECT_TRUE(std::isnan(c));
    EXPECT_EQ(exact.weight, 1.0f);
}

// ---------------------------------------------------------------------------
// The bone-box trace.

// Bones posed at rest: identity rotations (scale 2) at the given places.
std::vector<DObjPose> rest_poses(const std::vector<DObjVec>& at) {
    std::vector<DObjPose> out;
    // These poses bypass composition, so the scale 2 that goes with an identity rotation has to be
    // written in by hand.
    for (const DObjVec& t : at) out.push_back(DObjPose{{0, 0, 0, 1}, t, 2.0f});
    return out;
}

HitPriorityTable priorities() {
    HitPriorityTable table{};
    // Location i gets priority i, so the location given to a box can be read as its priority.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
    return table;
}

const DObjVec UNIT_MIN{-1, -1, -1};
const DObjVec UNIT_MAX{1, 1, 1};

TEST(DObjBoneTrace, HigherPriorityWinsOverNearer) {
    const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, 3), boxed(-1, UNIT_MIN, UNIT_MAX, 9)};
    const auto poses = rest_poses({{10, 0, 0}, {20, 0, 0}});
    // The boxes begin at x = 9 and x = 19 on a segment of length 40. The nearer entry, 9/40, loses
    // because its priority is 3 against 9.
    const BoneBoxHit hit = dobj_eval_bones_cod2(bones, poses, {0, 0.5f, 0}, {40, 0.5f, 0}, priorities(), 1.0f);
    EXPECT_EQ(hit.kind, BoneBoxHitKind::Enters);
    EXPECT_EQ(hit.bone, 1u);
    EXPECT_EQ(hit.hit_location, 9);
    EXPECT_EQ(hit.fraction, 19.0f / 40.0f);
    EXPECT_EQ(hit.normal, (DObjVec{-1, 0, 0}));
}

TEST(DObjBoneTrace, EqualPrioritiesTakeTheNearerOrTheFirst) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, 5), boxed(-1, UNIT_MIN, UNIT_MAX, 5)};
    // The first bone is entered at 19/40 and the second at 9/40, so the later bone has to replace
    // an earlier hit of equal priority.
    const BoneBoxHit farther_first =
        dobj_eval_bones_cod2(bones, rest_poses({{20, 0, 0}, {10, 0, 0}}), {0, 0, 0}, {40, 0, 0}, table, 1.0f);
    EXPECT_EQ(farther_first.bone, 1u);
    // Side by side, entered at the same fraction.
    const BoneBoxHit tie =
        dobj_eval_bones_cod2(bones, rest_poses({{10, 0.5f, 0}, {10, -0.5f, 0}}), {0, 0, 0}, {40, 0, 0}, table, 1.0f);
    // Both boxes contain the line y = 0 and begin at x = 9. Replacing a hit of equal priority
    // takes a strictly smaller fraction, so bone 0 stays.
    EXPECT_EQ(tie.kind, BoneBoxHitKind::Enters);
    EXPECT_EQ(tie.bone, 0u);
}

TEST(DObjBoneTrace, LowPrioritiesAndUnknownLocationsAreNeverStruck) {
    HitPriorityTable table = priorities();
    // Location 2 would otherwise have priority 2, which is enough to be struck. Locations 0 and 1
    // fall short with their own numbers, and 19 and 200 have no entry in the table.
    table[2] = 0;
    for (const std::uint8_t location : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{19},
                                        std::uint8_t{200}}) {
        SCOPED_TRACE(int{location});
        const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, location)};
        const BoneBoxHit hit = dobj_eval_bones_cod2(bones, rest_poses({{10, 0, 0}}), {0, 0, 0}, {40, 0, 0}, table, 1.0f);
        EXPECT_EQ(hit.kind, BoneBoxHitKind::None);
    }
}

TEST(DObjBoneTrace, InsideSegments) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, {-5, -5, -5}, {5, 5, 5}, 3)};
    struct Case {
        const char* what;
        DObjVec start, end;
        DObjVec normal;
    };
    // The reciprocal is rounded to a single before it is multiplied in, so the expected normal is
    // built in those two steps instead of dividing by 5.
    const float fifth = 1.0f / 5.0f;
    // The normal is the start point's offset from the box's z axis, made unit length: (3, 4, 0)
    // has length 5. A start on the axis has no such offset, and the normal is then the z direction
    // facing against the motion.
    for (const Case& c : {
             Case{"toward the axis", {3, 4, 0}, {1.5f, 2, 0},
                  {dobj_scale_component_exact(3, fifth), dobj_scale_component_exact(4, fifth), 0}},
             Case{"up", {0, 0, -1}, {0, 0, 1}, {0, 0, -1}},
             Case{"down", {0, 0, 1}, {0, 0, -1}, {0, 0, 1}},
         }) {
        SCOPED_TRACE(c.what);
        const BoneBoxHit hit = dobj_eval_bones_cod2(bones, rest_poses({{0, 0, 0}}), c.start, c.end, table, 1.0f);
        EXPECT_EQ(hit.kind, BoneBoxHitKind::Inside);
        EXPECT_EQ(hit.bone, 0u);
        // A segment that begins inside is struck at once, so the fraction is 0.
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_EQ(hit.hit_location, 3);
        EXPECT_EQ(hit.normal, c.normal);
    }
}

// A hit recorded on bone 0, the segment inside bone 1, and bone 2 of the
// highest priority further on.
TEST(DObjBoneTrace, InsideEndsTheTraceOnlyMovingTowardTheAxis) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, 5), boxed(-1, {-50, -50, -50}, {50, 50, 50}, 7),
                                          boxed(-1, UNIT_MIN, UNIT_MAX, 12)};
    const auto poses = rest_poses({{-10, 0, 0}, {0, 0, 0}, {-15, 0, 0}});
    // Starting at x = -20 and moving toward 0, the segment closes on bone 1's axis, and that ends
    // the trace. Bone 2 would have been entered at 4/15 with priority 12, but it is not reached.
    const BoneBoxHit toward = dobj_eval_bones_cod2(bones, poses, {-20, 0, 0}, {-5, 0, 0}, table, 1.0f);
    EXPECT_EQ(toward.kind, BoneBoxHitKind::Inside);
    EXPECT_EQ(toward.bone, 1u);
    EXPECT_EQ(toward.normal, (DObjVec{-1, 0, 0}));
    // In the opposite direction the segment moves away from bone 1's axis, so that bone is passed
    // over. Bone 2 is entered at x = -14, which is 9 of 15 units along, and beats bone 0's nearer
    // entry at 4/15 by priority.
    const BoneBoxHit away = dobj_eval_bones_cod2(bones, poses, {-5, 0, 0}, {-20, 0, 0}, table, 1.0f);
    EXPECT_EQ(away.kind, BoneBoxHitKind::Enters);
    EXPECT_EQ(away.bone, 2u);
    EXPECT_EQ(away.fraction, 9.0f / 15.0f);
}

TEST(DObjBoneTrace, LeavingAndEnteringAtTheLimitDoNotStrike) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, 5)};
    const auto poses = rest_poses({{0, 0, 0}});
    // Starts at the centre of the box and moves out through its side, which counts neither as
    // entering nor as inside.
    EXPECT_EQ(dobj_eval_bones_cod2(bones, poses, {0, 0, 0}, {10, 0, 0}, table, 1.0f).kind,
              BoneBoxHitKind::None);
    // Entered at 9/10 of the segment.
    EXPECT_EQ(dobj_eval_bones_cod2(bones, poses, {-10, 0, 0}, {0, 0, 0}, table, 0.9f).kind,
              BoneBoxHitKind::None);
    const BoneBoxHit just = dobj_eval_bones_cod2(bones, poses, {-10, 0, 0}, {0, 0, 0}, table, 0.91f);
    EXPECT_EQ(just.kind, BoneBoxHitKind::Enters);
    EXPECT_EQ(just.fraction, 0.9f);
}

TEST(DObjBoneTrace, NothingToStrike) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, UNIT_MIN, UNIT_MAX, 5)};
    const auto poses = rest_poses({{0, 0, 0}});
    // Start and end coincide, so there is no direction to trace along.
    EXPECT_EQ(dobj_eval_bones_cod2(bones, poses, {-3, 0, 0}, {-3, 0, 0}, table, 1.0f).kind,
              BoneBoxHitKind::None);
    EXPECT_EQ(dobj_eval_bones_cod2({}, {}, {-3, 0, 0}, {3, 0, 0}, table, 1.0f).kind, BoneBoxHitKind::None);
    const std::vector<SkeletonBone> flat{boxed(-1, {1, 1, 1}, {1, 1, 1}, 5)};
    // A zero-volume box is skipped before its pose is looked at.
    EXPECT_EQ(dobj_eval_bones_cod2(flat, {}, {-3, 0, 0}, {3, 0, 0}, table, 1.0f).kind, BoneBoxHitKind::None);
    // A box with volume does need its pose, so the same empty list that passed for the flat box is
    // an error here.
    EXPECT_THROW(dobj_eval_bones_cod2(bones, {}, {-3, 0, 0}, {3, 0, 0}, table, 1.0f), InternalError);
}

// The sphere entry of a bone of the current priority is compared with the
// best fraction as B > t - s with t - s unnarrowed. Each row puts one bone on
// the segment so that t, s and every narrowing are exact powers of two, and
// chooses how far apart t and s lie: when t - s needs more bits than a double
// has and B is the double's rounding of it, the fast pass cannot tell and the
// exact pass decides.
TEST(DObjBoneTrace, SphereEntryAgainstTheBestFraction) {
    const auto table = priorities();  // location 2 has the starting threshold 2
    struct Case {
        const char* what;
        DObjVec start, end, centre, mins, maxs;
        float best;
        std::uint8_t rerun;
    };
    // t = 1/2 and s = 2^-11 / 2^k: G = 2^-22 from R = 1 + 2^-22 against D = 1.
    const auto half = [](int k, float best, std::uint8_t rerun, const char* what) {
        // The segment runs along y = 1 with the bone at its middle, hence t = 1/2. The box reaches
        // just 2^-11 up from y = 0, so the line grazes the bounding sphere and misses the box.
        const float length = std::ldexp(1.0f, k);
        return Case{what, {0, 1, 0}, {length, 1, 0}, {length / 2, 0, 0}, {-1, -0x1p-11f, 0}, {1, 0x1p-11f, 0},
                    best, rerun};
    };
    for (const Case& c : {
             // With k = 49, s is 2^-60, and 1/2 - 2^-60 needs 59 bits where a double has 53. With
             // k = 29, s is 2^-40 and the difference fits, so the same best fraction can be
             // decided without a rerun.
             half(49, 0.5f, 1, "t - s below a double's reach, B its rounding: undecided, exactly greater"),
             half(29, 0.5f, 0, "t - s exact in a double"),
             half(49, 0.75f, 0, "B well above an inexact t - s"),
             half(49, 0.25f, 0, "B well below an inexact t - s"),
             // t = 2^-60 and s = 1/2: t - s rounds to -1/2 in a double, which
             // the exact value lies just above.
             Case{"undecided, exactly not greater", {0, 0, 0}, {1024, 0, 0}, {0x1p-50f, 0, 0}, {-512, 0, 0},
                  {512, 0, 0}, -0.5f, 1},
         }) {
        SCOPED_TRACE(c.what);
        const std::vector<SkeletonBone> bones{boxed(-1, c.mins, c.maxs, 2)};
        const auto poses = rest_poses({c.centre});
        const BoneBoxHit got = dobj_eval_bones_cod2(bones, poses, c.start, c.end, table, c.best);
        // The flag is what tells the rows apart, because the kind is None whichever way the sphere
        // comparison goes.
        EXPECT_EQ(dobj_inexact_flag(), c.rerun);
        const BoneBoxHit want = dobj_eval_bones_exact_cod2(bones, poses, c.start, c.end, table, c.best);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.kind, BoneBoxHitKind::None);
    }
}

// h is a sum of two products of singles, each exact in a double, so the
// fast pass's h is off by at most one rounding of the sum and its sign is
// always decided; h can leave its sign open only when it is infinite or NaN,
// and then the direction is too, the sphere test sees a NaN and the bone is
// skipped before the inside case asks for the sign. These rows give h a
// non-zero bound on both sides of zero.
TEST(DObjBoneTrace, InsideSignOfAnInexactSumIsDecided) {
    const auto table = priorities();
    const std::vector<SkeletonBone> bones{boxed(-1, {-5, -5, -5}, {5, 5, 5}, 3)};
    const auto poses = rest_poses({{0, 0, 0}});
    struct Case {
        const char* what;
        DObjVec start, end;
        BoneBoxHitKind kind;
    };
    // d = (1, 2^-30, 0) and start.y = 2^-31: h = start.x + 2^-61.
    for (const Case& c : {
             // A double rounds -1 + 2^-61 to -1, so the value is inexact, but the error is far too
             // small to reach zero and the sign stands.
             Case{"toward the axis, h = -1 + 2^-61",
                  {-1, 0x1p-31f, 0},
                  {0, 0x3p-31f, 0},
                  BoneBoxHitKind::Inside},
             Case{"away from the axis, h = 1 + 2^-61",
                  {1, 0x1p-31f, 0},
                  {2, 0x3p-31f, 0},
                  BoneBoxHitKind::None},
         }) {
        SCOPED_TRACE(c.what);
        const BoneBoxHit got = dobj_eval_bones_cod2(bones, poses, c.start, c.end, table, 1.0f);
        // The sign must be settled in the fast pass, without a rerun.
        EXPECT_EQ(dobj_inexact_flag(), 0);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(dobj_eval_bones_exact_cod2(bones, poses, c.start, c.end, table, 1.0f).kind, c.kind);
        if (c.kind == BoneBoxHitKind::Inside) {
            // The start's distance from the axis is the root of 1 + 2^-62, which is 1 as a single,
            // so the normal equals the start point.
            EXPECT_EQ(got.normal, (DObjVec{-1, 0x1p-31f, 0}));
        }
    }
}

TEST(DObjBoneTrace, FastAndExactAgreeOverSeededTraces) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
    int reruns = 0, hits = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<SkeletonBone> bones;
        std::vector<DObjPose> local;
        const std::size_t n = 1 + rng() % 8;
        for (std::size_t i = 0; i < n; ++i) {
            // The random parts lie between about -1 and 1, so the x sides range from nearly flat
            // to about two units out from the bone.
            const DObjVec lo{-1.0f - near_boundary(rng), -1.0f - near_boundary(rng), -1.0f};
            const DObjVec hi{1.0f + near_boundary(rng), 1.0f, 2.0f + near_boundary(rng)};
            // Locations run to 20, past the end of the table, so bones that cannot be struck are
            // mixed in.
            bones.push_back(boxed(i == 0 ? -1 : static_cast<std::int32_t>(rng() % i), lo, hi,
                                  static_cast<std::uint8_t>(rng() % 21)));
            bones.back().offset = {coord(rng) / 4, coord(rng) / 4, coord(rng) / 4};
            // Holding w at 1 keeps the rotation from vanishing.
            local.push_back(pose({near_boundary(rng), near_boundary(rng), near_boundary(rng), 1.0f},
                                 {coord(rng), coord(rng), coord(rng)}));
        }
        // Both traces get the same poses from the exact pass, so a difference can come only from
        // the trace itself.
        const auto poses = dobj_world_poses_exact_cod2(bones, local, {}, std::nullopt);
        // Aimed through a bone's centre region most of the time.
        const DObjVec start{coord(rng), coord(rng), coord(rng)};
        const DObjVec& target = poses[rng() % n].t;
        DObjVec end{};
        // Mirrors the start through the jittered target, which puts the target at the middle:
        // start 2 and target 5 give end 8.
        for (std::size_t c = 0; c < 3; ++c) end[c] = 2.0f * (target[c] + near_boundary(rng)) - start[c];
        // One segment in ten runs parallel to z, giving a direction with exact zeros in x and y.
        if (rng() % 10 == 0) end = {start[0], start[1], end[2]};
        HitPriorityTable table{};
        // Six priority values over up to eight bones make ties common, and 0 and 1 are too low to
        // be struck.
        for (auto& p : table) p = static_cast<std::uint8_t>(rng() % 6);
        const float max_fraction = rng() % 3 == 0 ? 1.0f : std::uniform_real_distribution<float>(0, 1)(rng);
        const BoneBoxHit got = dobj_eval_bones_cod2(bones, poses, start, end, table, max_fraction);
        reruns += dobj_inexact_flag();
        const BoneBoxHit want = dobj_eval_bones_exact_cod2(bones, poses, start, end, table, max_fraction);
        SCOPED_TRACE(round);
        ASSERT_EQ(got.kind, want.kind);
        // With no hit, the remaining fields are left out of the comparison.
        if (want.kind == BoneBoxHitKind::None) continue;
        ++hits;
        EXPECT_EQ(got.bone, want.bone);
        EXPECT_EQ(fbits(got.fraction), fbits(want.fraction));
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(fbits(got.normal[c]), fbits(want.normal[c]));
        EXPECT_EQ(got.hit_location, want.hit_location);
    }
    // Enough rounds must end in a hit for the field comparisons to mean something, and at least
    // one round must be settled by the fast pass alone.
    EXPECT_GT(hits, 50);
    EXPECT_LT(reruns, 1000);
}

}  // namespace
}  // namespace brov::cod2

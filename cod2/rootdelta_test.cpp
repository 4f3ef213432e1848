/*
 * Checks the sampling of an animation's root motion at one fraction and the change between two.
 * `walking` builds a small animation with known keys, which the tests use as it is or after
 * replacing or clearing its keys. Expected values follow from the frame time, the fraction times
 * 10, and a linear blend between neighbouring keys.
 */
#include "cod2/rootdelta.h"

#include <gtest/gtest.h>

#include <limits>

namespace brov::cod2 {
namespace {

// The translation has a key at frame 5 that the rotation lacks, so the two tracks blend over
// different spans at the same time. The packed keys match the rotation keys in number, as the
// sampler uses only as many as both lists have.
world::XAnimV14 walking(bool looping) {
    world::XAnimV14 anim;
    anim.frames = 11;  // fractions step a tenth per frame
    anim.framerate = 20.0f;
    anim.looping = looping;
    world::XAnimPart delta;
    delta.trans_keys = {{0, {0, 0, 0}}, {5, {50, 0, 10}}, {10, {100, 20, 0}}};
    delta.rot_keys = {{0, {0, 0, 0, 1}}, {10, {0, 0, 1, 0}}};
    delta.packed_rot_keys = {{0, 0, 0, 32767}, {0, 0, 32767, 0}};
    anim.delta = delta;
    return anim;
}

TEST(RootDeltaCod2, SamplesBlendTheKeysAroundTheFrame) {
    const world::XAnimV14 anim = walking(false);
    const RootMotionCod2 start = anim_root_delta_cod2(anim, 0.0f);
    EXPECT_EQ(start.translation, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(start.rotation, (std::array<float, 2>{0, 32767}));

    // Frame time 2.5. The translation is halfway from frame 0 to 5: 50 * 0.5 = 25 and 10 * 0.5 =
    // 5. The rotation is a quarter of the way from 0 to 10: 32767 * 0.25 = 8191.75 and 32767 *
    // 0.75 = 24575.25.
    const RootMotionCod2 quarter = anim_root_delta_cod2(anim, 0.25f);
    EXPECT_FLOAT_EQ(quarter.translation[0], 25.0f);
    EXPECT_FLOAT_EQ(quarter.translation[2], 5.0f);
    EXPECT_FLOAT_EQ(quarter.rotation[0], 8191.75f);
    EXPECT_FLOAT_EQ(quarter.rotation[1], 24575.25f);

    const RootMotionCod2 end = anim_root_delta_cod2(anim, 1.0f);
    EXPECT_EQ(end.translation, (math::Vec3{100, 20, 0}));
    EXPECT_EQ(end.rotation, (std::array<float, 2>{32767, 0}));
}

TEST(RootDeltaCod2, BeforeTheFirstKeyAndAtANaNFractionTheFirstKeyHolds) {
    world::XAnimV14 anim = walking(false);
    anim.delta->trans_keys = {{3, {30, 0, 0}}, {10, {100, 0, 0}}};
    anim.delta->rot_keys = {{4, {0, 0, 0, 1}}, {10, {0, 0, 1, 0}}};
    // The fractions give frame times 1 and 2.5, below both first keys (3 and 4). NaN fails every
    // ordered comparison, so it reaches the same branch.
    for (const float fraction : {0.1f, 0.25f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(fraction);
        const RootMotionCod2 m = anim_root_delta_cod2(anim, fraction);
        EXPECT_EQ(m.translation, (math::Vec3{30, 0, 0}));
        EXPECT_EQ(m.rotation, (std::array<float, 2>{0, 32767}));
    }
    // Frame time 6.5 is halfway between keys 3 and 10: 30 + 70 * 0.5 = 65.
    EXPECT_FLOAT_EQ(anim_root_delta_cod2(anim, 0.65f).translation[0], 65.0f);
}

TEST(RootDeltaCod2, NoKeysGiveTheIdentity) {
    world::XAnimV14 anim = walking(false);
    anim.delta->rot_keys.clear();
    anim.delta->packed_rot_keys.clear();
    const RootMotionCod2 delta = anim_root_delta_cod2(anim, 0.2f, 0.6f);
    EXPECT_EQ(delta.rotation, (std::array<float, 2>{0, 32767}));
    // The translation track is still there: 60 at frame 6 less 20 at frame 2.
    EXPECT_FLOAT_EQ(delta.translation[0], 40.0f);

    anim.delta.reset();
    const RootMotionCod2 none = anim_root_delta_cod2(anim, 0.2f, 0.6f);
    EXPECT_EQ(none.rotation, (std::array<float, 2>{0, 32767}));
    EXPECT_EQ(none.translation, (math::Vec3{}));
}

TEST(RootDeltaCod2, AStartAfterTheEndWrapsALoopingAnimation) {
    // Frame 8 lies at 80 and frame 2 at 20. Without looping the difference stays negative; with
    // it, the last key's 100 is added.
    const RootMotionCod2 straight = anim_root_delta_cod2(walking(false), 0.8f, 0.2f);
    EXPECT_FLOAT_EQ(straight.translation[0], 20.0f - 80.0f);
    const RootMotionCod2 looped = anim_root_delta_cod2(walking(true), 0.8f, 0.2f);
    EXPECT_FLOAT_EQ(looped.translation[0], 20.0f - 80.0f + 100.0f);
    EXPECT_FLOAT_EQ(looped.translation[1], straight.translation[1] + 20.0f);
    // Forwards, looping changes nothing.
    EXPECT_EQ(anim_root_delta_cod2(walking(true), 0.2f, 0.8f).translation,
              anim_root_delta_cod2(walking(false), 0.2f, 0.8f).translation);
}

}  // namespace
}  // namespace brov::cod2

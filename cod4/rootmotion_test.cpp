/*
 * Checks how an XAnim's delta part becomes a translation entry, how the entry is sampled at a clip
 * fraction, and how two samples make a root displacement. The clips are small enough to work out
 * by hand, so floats are compared exactly. The lookup and displacement tests fill the structs
 * directly and don't depend on the builders.
 */
#include "cod4/rootmotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/internal_error.h"

namespace brov::cod4 {
namespace {

using assets::model::XAnim;
using assets::model::XAnimDeltaPart;

// Leaves delta_part unset, so a test that needs translation or yaw keys must add one.
XAnim anim_with(std::uint16_t last_frame, float frame_rate) {
    XAnim anim;
    anim.name = "mp_test";
    anim.frame_count = last_frame;
    anim.frame_rate = frame_rate;
    return anim;
}

// Keys at frames 0, 10 and 30 of a 30-frame clip.
MantleAnimCod4 three_key_entry() {
    // Offset and scale differ per component so that a swapped axis shows. The key at frame 30
    // decodes to 1 + 0.5 × 30 = 16, 2 + 0.25 × 60 = 17 and 3 + 2 × 90 = 183.
    MantleAnimCod4 entry;
    entry.frames = {0, 10, 30};
    entry.keys = {{0, 0, 0}, {10, 20, 30}, {30, 60, 90}};
    entry.offset = {1.0f, 2.0f, 3.0f};
    entry.scale = {0.5f, 0.25f, 2.0f};
    entry.last_frame = 30;
    return entry;
}

TEST(BuildMantleEntryCod4, DurationFromLastFrameAndRate) {
    struct Case {
        std::uint16_t last_frame;
        float rate;
        std::int32_t ms;
    };
    // Seven frames at 30 per second last 233.33 ms, stored as 233. With a zero rate, 10 / 0 is
    // infinite and ends at the largest int32, while 0 / 0 ends at 0.
    const Case cases[] = {
        {30, 30.0f, 1000},
        {7, 30.0f, 233},
        {0, 30.0f, 0},
        {10, 0.0f, std::numeric_limits<std::int32_t>::max()},
        {0, 0.0f, 0},  // NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_frame);
        SCOPED_TRACE(c.rate);
        const MantleAnimCod4 entry = build_mantle_entry_cod4(anim_with(c.last_frame, c.rate));
        EXPECT_EQ(entry.duration_ms, c.ms);
        EXPECT_EQ(entry.last_frame, c.last_frame);
        EXPECT_TRUE(entry.frames.empty());
        EXPECT_TRUE(entry.keys.empty());
        EXPECT_EQ(entry.constant, (math::Vec3{0.0f, 0.0f, 0.0f}));
    }
}

TEST(BuildMantleEntryCod4, KeyedAndUnkeyedTranslations) {
    XAnim keyed = anim_with(30, 30.0f);
    keyed.delta_part = XAnimDeltaPart{};
    // Frames come from trans_keys and quantised values from trans_raw, in parallel. Mins and size
    // become offset and scale unchanged.
    keyed.delta_part->trans_keys = {{0, {}}, {30, {}}};
    keyed.delta_part->trans_raw = {{0, 1, 2}, {65535, 3, 4}};
    keyed.delta_part->trans_mins = {1.0f, 2.0f, 3.0f};
    keyed.delta_part->trans_size = {4.0f, 5.0f, 6.0f};
    const MantleAnimCod4 k = build_mantle_entry_cod4(keyed);
    EXPECT_EQ(k.frames, (std::vector<std::uint16_t>{0, 30}));
    EXPECT_EQ(k.keys, keyed.delta_part->trans_raw);
    EXPECT_EQ(k.offset, keyed.delta_part->trans_mins);
    EXPECT_EQ(k.scale, keyed.delta_part->trans_size);
    EXPECT_EQ(k.constant, (math::Vec3{0.0f, 0.0f, 0.0f}));

    XAnim unkeyed = anim_with(30, 30.0f);
    unkeyed.delta_part = XAnimDeltaPart{};
    // One key without raw values is a fixed translation: it goes to constant and the frame list
    // stays empty.
    unkeyed.delta_part->trans_keys = {{0, {7.0f, -8.0f, 9.0f}}};
    const MantleAnimCod4 u = build_mantle_entry_cod4(unkeyed);
    EXPECT_TRUE(u.frames.empty());
    EXPECT_EQ(u.constant, (math::Vec3{7.0f, -8.0f, 9.0f}));
    EXPECT_EQ(mantle_anim_lookup_cod4(u, 0.37f), u.constant);

    XAnim empty = anim_with(30, 30.0f);
    empty.delta_part = XAnimDeltaPart{};
    EXPECT_EQ(build_mantle_entry_cod4(empty).constant, (math::Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(MantleAnimLookupCod4, EndsAndInterpolation) {
    const MantleAnimCod4 entry = three_key_entry();
    struct Case {
        float t;
        math::Vec3 expected;
    };
    // At t = 0.5 the time is frame 15, so the key value is (15, 30, 45) and x is 1 + 0.5 × 15 =
    // 8.5. At t = 0.25 it is frame 7.5, three quarters of the way from 0 to 10.
    const Case cases[] = {
        {1.0f, {16.0f, 17.0f, 183.0f}},  // the last key exactly
        {0.0f, {1.0f, 2.0f, 3.0f}},      // the first key, at frame 0
        {0.5f, {8.5f, 9.5f, 93.0f}},     // a quarter of the way from frame 10 to 30
        {0.25f, {1.0f + 0.5f * 7.5f, 2.0f + 0.25f * 15.0f, 3.0f + 2.0f * 22.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(mantle_anim_lookup_cod4(entry, c.t), c.expected);
    }
    // A clip whose last frame is 0 has no length to interpolate over, so the final key answers.
    MantleAnimCod4 still = entry;
    still.last_frame = 0;
    EXPECT_EQ(mantle_anim_lookup_cod4(still, 0.5f), (math::Vec3{16.0f, 17.0f, 183.0f}));
}

TEST(MantleAnimLookupCod4, QuantisedValuesRoundBeforeOffsetAndScale) {
    // Five sevenths of the way between keys 0 and 65535: the interpolated
    // value rounds to single before the scale multiplies it, which moves the
    // result by an ulp here.
    MantleAnimCod4 entry;
    // Frame 5 lies between the keys at 0 and 7: 65535 × 5 / 7 is about 46810.714, where
    // neighbouring floats are 1/256 apart.
    entry.frames = {0, 7};
    entry.keys = {{0, 0, 0}, {65535, 0, 0}};
    entry.scale = {0.1f, 1.0f, 1.0f};
    entry.last_frame = 10;
    const math::Vec3 got = mantle_anim_lookup_cod4(entry, 0.5f);
    EXPECT_EQ(got[0], 4681.07177734375f);
    EXPECT_NE(got[0], 4681.0712890625f);  // offset + scale × the unrounded value
}

TEST(MantleAnimLookupCod4, MissingKeysAreAnInternalError) {
    MantleAnimCod4 short_keys = three_key_entry();
    // With one key left, t = 0.5 has no key to interpolate with and throws, but t = 1 takes the
    // last key present, whose zeros give the bare offset.
    short_keys.keys.resize(1);
    EXPECT_THROW(mantle_anim_lookup_cod4(short_keys, 0.5f), InternalError);
    EXPECT_EQ(mantle_anim_lookup_cod4(short_keys, 1.0f), (math::Vec3{1.0f, 2.0f, 3.0f}));

    MantleAnimCod4 short_frames = three_key_entry();
    short_frames.frames.resize(1);
    EXPECT_THROW(mantle_anim_lookup_cod4(short_frames, 0.5f), InternalError);
}

RootMotionCod4 linear_motion(bool looping) {
    RootMotionCod4 motion;
    MantleAnimCod4 entry;
    entry.frames = {0, 30};
    entry.keys = {{0, 0, 0}, {300, 0, 0}};
    entry.scale = {1.0f, 1.0f, 1.0f};
    entry.last_frame = 30;
    motion.translation = entry;
    motion.last_frame = 30;
    motion.looping = looping;
    return motion;
}

TEST(ApplyRootMotionCod4, LoopingAddsOneClipAcrossTheEnd) {
    // X is 300 × t, so from 0.9 to 0.1 the raw difference is 30 - 270 = -240. Looping adds 300 and
    // gives 60. Motion without a translation gives zero.
    EXPECT_EQ(apply_root_motion_cod4(linear_motion(true), 0.9f, 0.1f), (math::Vec3{60.0f, 0.0f, 0.0f}));
    EXPECT_EQ(apply_root_motion_cod4(linear_motion(false), 0.9f, 0.1f), (math::Vec3{-240.0f, 0.0f, 0.0f}));
    EXPECT_EQ(apply_root_motion_cod4(linear_motion(true), 0.1f, 0.9f), (math::Vec3{240.0f, 0.0f, 0.0f}));
    EXPECT_EQ(apply_root_motion_cod4(RootMotionCod4{}, 0.1f, 0.9f), (math::Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(ApplyRootMotionCod4, YawKeysTurnByTheInverseYaw) {
    struct Case {
        const char* what;
        std::vector<RootYawKeyCod4> keys;
        float t1;
        math::Vec3 expected;
    };
    // z and w needn't be unit length: (1, 1) is a quarter turn, and its inverse sends +x to -y.
    // Halfway between (0, 2) and (2, 0) is (1, 1) again, and the last key (2, 0) is a half turn,
    // which negates the 270.
    const Case cases[] = {
        {"no yaw keys", {}, 0.9f, {240.0f, 0.0f, 0.0f}},
        {"a zero yaw", {{0, 0.0f, 32767.0f}}, 0.9f, {240.0f, 0.0f, 0.0f}},
        {"one quarter-turn key", {{0, 1.0f, 1.0f}}, 0.9f, {0.0f, -240.0f, 0.0f}},
        {"halfway between keys", {{0, 0.0f, 2.0f}, {30, 2.0f, 0.0f}}, 0.5f, {0.0f, -120.0f, 0.0f}},
        {"the last key at the end", {{0, 0.0f, 2.0f}, {30, 2.0f, 0.0f}}, 1.0f, {-270.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RootMotionCod4 motion = linear_motion(false);
        motion.yaw_keys = c.keys;
        EXPECT_EQ(apply_root_motion_cod4(motion, 0.1f, c.t1), c.expected);
    }
}

TEST(BuildRootMotionCod4, TakesYawKeysAsStored) {
    XAnim anim = anim_with(30, 30.0f);
    anim.frequency = 2.5f;
    anim.looping = true;
    // The translation depends on a delta part being present, not on its having translation keys.
    EXPECT_FALSE(build_root_motion_cod4(anim).translation);
    anim.delta_part = XAnimDeltaPart{};
    anim.delta_part->quat_keys = {{0, {-32768, 32767}}, {30, {5, -6}}};
    const RootMotionCod4 motion = build_root_motion_cod4(anim);
    ASSERT_TRUE(motion.translation);
    EXPECT_EQ(motion.translation->duration_ms, 1000);
    ASSERT_EQ(motion.yaw_keys.size(), 2u);
    EXPECT_EQ(motion.yaw_keys[0].z, -32768.0f);
    EXPECT_EQ(motion.yaw_keys[0].w, 32767.0f);
    EXPECT_EQ(motion.yaw_keys[1].frame, 30);
    EXPECT_EQ(motion.yaw_keys[1].w, -6.0f);
    EXPECT_EQ(motion.frequency, 2.5f);
    EXPECT_EQ(motion.last_frame, 30);
    EXPECT_TRUE(motion.looping);
}

}  // namespace
}  // namespace brov::cod4

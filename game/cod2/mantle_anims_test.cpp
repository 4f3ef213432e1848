/*
 * Checks the mantle animations from the sampling arithmetic up to loading from an asset source.
 * The sampling tests use two small hand-made animations, one with sparse keys and one with a key
 * per frame, to reach both ways of finding a key pair. The loading tests write complete animation
 * files into a memory source and look at the order of reads, the sharing of equal lists and the
 * single warning on failure. The last group tests the header reader that supplies the lengths,
 * including its rounding and its errors.
 */
#include "game/cod2/mantle_anims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fs/asset_source_testing.h"
#include "testing/log_capture.h"
#include "tools/fixtures/xanim_writer.h"
#include "world/xanim.h"

namespace brov::game::cod2 {
namespace {

using math::Vec3;

// Ten frames with keys at 0, 4 and 9 moving the root linearly.
Cod2MantleAnim sparse() {
    // Three keys for ten frames take the search path. The uneven gaps of 4 and 5 frames would
    // expose a blend that assumed equal spacing.
    Cod2MantleAnim a;
    a.key_frames = {0, 4, 9};
    a.positions = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 8.0f}, {9.0f, 1.0f, 18.0f}};
    a.length = 300;
    a.last_frame = 9;
    return a;
}

// Four frames, one key each.
Cod2MantleAnim dense() {
    // The last position breaks the straight line on purpose, so a result that comes from it can't
    // be mistaken for a blend or an extrapolation.
    Cod2MantleAnim a;
    a.key_frames = {0, 1, 2, 3};
    a.positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}, {0.1f, 0.2f, 0.3f}};
    a.length = 100;
    a.last_frame = 3;
    return a;
}

TEST(Cod2MantleAnims, TheRootOffsetAtAFraction) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Cod2MantleAnim anim;
        float fraction;
        Vec3 expected;
    };
    // Fraction 0.25 of the sparse one is frame 2.25, 0.5625 of the way from key 0 to key 4: 4 ·
    // 0.5625 = 2.25 and 8 · 0.5625 = 4.5. Fraction 0.5 is frame 4.5, a tenth of the way from key 4
    // to key 9. For the dense one, 0.5 is frame 1.5, midway between positions 1 and 2, and 1.5 is
    // frame 4.5, beyond the last pair.
    const Case cases[] = {
        {"no positions", Cod2MantleAnim{}, 0.5f, {0.0f, 0.0f, 0.0f}},
        {"fraction 1 is the last position exactly", dense(), 1.0f, {0.1f, 0.2f, 0.3f}},
        {"a negative fraction is the first", sparse(), -0.25f, {0.0f, 0.0f, 0.0f}},
        {"NaN is the first", sparse(), nan, {0.0f, 0.0f, 0.0f}},
        {"sparse keys blend within their pair", sparse(), 0.25f, {2.25f, 0.0f, 4.5f}},
        {"sparse keys find the second pair", sparse(), 0.5f, {4.5f, 0.1f, 9.0f}},
        {"one key per frame by index", dense(), 0.5f, {1.5f, 3.0f, 4.5f}},
        {"past the last pair is the last position", dense(), 1.5f, {0.1f, 0.2f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared exactly, not within a tolerance, so a change in the order of rounding shows up.
        EXPECT_EQ(mantle_anim_offset_at_cod2(c.anim, c.fraction), c.expected);
    }
}

TEST(Cod2MantleAnims, OneKeyOrOneFrameGivesItsLastPosition) {
    Cod2MantleAnim one_key = sparse();
    // The single key sits at frame 3 while the sample falls at 1.8; with no second key to blend
    // with, its position holds everywhere.
    one_key.key_frames = {3};
    one_key.positions = {{5.0f, 6.0f, 7.0f}};
    EXPECT_EQ(mantle_anim_offset_at_cod2(one_key, 0.2f), (Vec3{5.0f, 6.0f, 7.0f}));
    Cod2MantleAnim one_frame = dense();
    // Four positions remain, but a last frame of 0 takes precedence over them.
    one_frame.last_frame = 0;
    EXPECT_EQ(mantle_anim_offset_at_cod2(one_frame, 0.2f), (Vec3{0.1f, 0.2f, 0.3f}));
}

// Numbers count from 1, so 0 and 3 lie just outside a list of two on either side.
TEST(Cod2MantleAnims, TheMoveReadsTheListByAnimationNumber) {
    Cod2MantleAnimList list;
    list.anims = {sparse(), dense()};
    EXPECT_EQ(list.duration_ms(1), 300);
    EXPECT_EQ(list.duration_ms(2), 100);
    EXPECT_EQ(list.duration_ms(0), 0);
    EXPECT_EQ(list.duration_ms(3), 0);
    EXPECT_EQ(list.mantle_anim_offset_at_cod2(2, 1.0f), (Vec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(list.mantle_anim_offset_at_cod2(0, 1.0f), (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(Cod2MantleAnims, ListsAreEqualOnlyWithEqualRootPositions) {
    Cod2MantleAnimList a;
    a.anims = {sparse(), dense()};
    Cod2MantleAnimList b = a;
    EXPECT_EQ(a, b);
    // One component of one position is enough to make lists differ.
    b.anims[1].positions[2][1] = 4.5f;
    EXPECT_FALSE(a == b);
    Cod2MantleAnimList n = a;
    // The copy holds the same NaN, yet the lists compare unequal because NaN is not equal to
    // itself. Such a list can't be shared.
    n.anims[0].positions[1][0] = std::numeric_limits<float>::quiet_NaN();
    const Cod2MantleAnimList same_nan = n;
    EXPECT_FALSE(n == same_nan);
}

// Spelled out again here rather than taken from the loader, so that a reordering there fails the
// test.
const char* const NAMES[] = {"mp_mantle_up_57",     "mp_mantle_up_51",    "mp_mantle_up_45",
                             "mp_mantle_up_39",     "mp_mantle_up_33",    "mp_mantle_up_27",
                             "mp_mantle_up_21",     "mp_mantle_over_high", "mp_mantle_over_mid",
                             "player_mantle_over_low"};

// The ten animations, 31 frames at 30 per second, the root moving `speed`
// units a frame (index 9 moving `last_speed`).
void fill_mantle(fs::testing::MemorySource& source, float last_speed = 2.0f) {
    source.kind = GameKind::Cod2;
    for (int i = 0; i < 10; ++i) {
        // 31 frames have 30 steps between them, which at 30 per second makes 1000 ms. Only the
        // last animation's speed can vary, so two sources can differ in their final entry alone.
        const tools::XAnimSpec spec = tools::simple_xanim(31, 30, 1, false, i == 9 ? last_speed : 2.0f);
        source.put(std::string("xanim/") + NAMES[i], tools::write_xanim(spec));
    }
}

TEST(Cod2MantleAnims, TheTenAnimationsLoadInIndexOrderWithTheirRootKeys) {
    fs::testing::MemorySource source;
    fill_mantle(source);
    const auto list = load_mantle_anims_cod2(source);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->anims.size(), 10u);
    // Ten requests for ten animations: no file is read twice and no other file is tried. The loop
    // then fixes the order.
    ASSERT_EQ(source.asked.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(source.asked[static_cast<std::size_t>(i)], std::string("xanim/") + NAMES[i]);
    const Cod2MantleAnim& first = list->anims[0];
    EXPECT_EQ(first.length, 1000u);
    EXPECT_EQ(first.last_frame, 30);
    ASSERT_FALSE(first.positions.empty());
    // The two vectors run in parallel, one frame for each position.
    EXPECT_EQ(first.positions.size(), first.key_frames.size());
    EXPECT_EQ(list->duration_ms(1), 1000);
}

// The sources are separate objects, so sharing has to come from comparing contents. The third
// differs only in its last animation, which a comparison that stopped early would miss.
TEST(Cod2MantleAnims, EqualDataSharesOneListAndADifferentRootMakesASecond) {
    fs::testing::MemorySource one;
    fs::testing::MemorySource same;
    fs::testing::MemorySource other;
    fill_mantle(one);
    fill_mantle(same);
    fill_mantle(other, 3.0f);
    const auto a = load_mantle_anims_cod2(one);
    const auto b = load_mantle_anims_cod2(same);
    const auto c = load_mantle_anims_cod2(other);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    // Pointer equality is the point here: equal contents in two allocations would not do.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
}

TEST(Cod2MantleAnims, AMissingAnimationMeansNoMantle) {
    brov::testing::LogCapture log("cod2_mantle_missing.log");
    fs::testing::MemorySource source;
    fill_mantle(source);
    // The first name is removed, so loading fails before any other animation is read.
    source.files.erase("xanim/mp_mantle_up_57");
    EXPECT_EQ(load_mantle_anims_cod2(source), nullptr);
    const std::string text = log.text();
    const std::string line = "no mantle: xanim/mp_mantle_up_57 not in the paks";
    const auto at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    // Searching again from just past the first hit shows that the warning appears once.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos);
    EXPECT_NE(text.find("brov_cod2::pmove::mantle"), std::string::npos) << text;
}

}  // namespace
}  // namespace brov::game::cod2

namespace brov::game::cod2 {
namespace {

// The mantle lengths come from the header's timing: the frame count (with
// the loop frame) over the rate, in the extended quotient.
TEST(Cod2MantleAnims, TheTimingOfAnAnimationFromItsHeader) {
    // The length is (frames - 1) / rate, with one more frame when looping, so 31 plain frames and
    // 30 looping ones both last a second. The rows for 7 and 8149 ms pin the truncation: the exact
    // values are 8 and 8150, and the whole number comes out one lower. A single frame has no
    // duration, and its frequency is 0 rather than a division by zero.
    struct Case {
        std::uint16_t frame_count;
        bool looping;
        std::uint16_t rate;
        std::uint32_t length_ms;
        float duration;
        float frequency;
    };
    const Case cases[] = {
        {31, false, 30, 1000, 1.0f, 1.0f},
        {30, true, 30, 1000, 1.0f, 1.0f},
        {2, false, 125, 7, 1.0f / 125.0f, 125.0f},
        {164, false, 20, 8149, 163.0f / 20.0f, 20.0f / 163.0f},
        {1, false, 30, 0, 0.0f, 0.0f},
        {1, false, 1, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length_ms);
        const Result<world::XAnimInfo> info = world::xanim_info_from_bytes(
            "a", tools::write_xanim_bytes(tools::simple_xanim(c.frame_count, c.rate, 1, c.looping)));
        ASSERT_TRUE(info) << info.error().joined();
        EXPECT_EQ(info->length_ms, c.length_ms);
        EXPECT_EQ(info->duration, c.duration);
        EXPECT_EQ(info->frequency, c.frequency);
        EXPECT_EQ(info->looping, c.looping);
        EXPECT_EQ(info->delta_distance, 0.0f);
    }
}

TEST(Cod2MantleAnims, TheDeltaDistanceNeedsTheDeltaFlagAndTranslations) {
    tools::XAnimSpec moving = tools::simple_xanim(11, 30, 1, false, 2.0f);
    const Result<world::XAnimInfo> with_flag = world::xanim_info_from_bytes("a", tools::write_xanim_bytes(moving));
    ASSERT_TRUE(with_flag) << with_flag.error().joined();
    // Eleven frames have ten steps of 2 units each, so the root travels 20.
    EXPECT_EQ(with_flag->delta_distance, 20.0f);

    // A delta track of rotations only.
    tools::XAnimSpec turning = moving;
    // Translations and their frames are cleared together, leaving a delta track that is present
    // but moves nothing.
    turning.delta->trans.clear();
    turning.delta->trans_frames.clear();
    turning.delta->rot = {{0, 0, 100}, {0, 0, 200}};
    const Result<world::XAnimInfo> rotations = world::xanim_info_from_bytes("a", tools::write_xanim_bytes(turning));
    ASSERT_TRUE(rotations) << rotations.error().joined();
    EXPECT_EQ(rotations->delta_distance, 0.0f);

    // Without the flag the track is not read at all.
    tools::XAnimSpec plain = tools::simple_xanim(11, 30, 1, false);
    const Result<world::XAnimInfo> no_flag = world::xanim_info_from_bytes("a", tools::write_xanim_bytes(plain));
    ASSERT_TRUE(no_flag) << no_flag.error().joined();
    EXPECT_EQ(no_flag->delta_distance, 0.0f);
    // Ten steps at 30 per second are 333.3 ms, cut to whole milliseconds.
    EXPECT_EQ(no_flag->length_ms, 333u);
}

// The mantle loader calls the header reader first and the full reader second. Equal messages from
// both mean that a bad file reports the same error whichever of them meets it. One file has a
// wrong version and the other ends after five bytes.
TEST(Cod2MantleAnims, TheHeaderReadersErrorsComeThroughUnchanged) {
    tools::XAnimSpec bad_version = tools::simple_xanim(11, 30, 1, false);
    bad_version.version = 13;
    tools::XAnimSpec cut = tools::simple_xanim(11, 30, 1, false, 2.0f);
    cut.truncate_to = 5;
    for (const tools::XAnimSpec& spec : {bad_version, cut}) {
        const std::vector<std::uint8_t> bytes = tools::write_xanim_bytes(spec);
        const Result<world::XAnimInfo> info = world::xanim_info_from_bytes("xanim/a", bytes);
        const Result<world::XAnimV14> whole = world::read_xanim("xanim/a", bytes);
        ASSERT_FALSE(info);
        ASSERT_FALSE(whole);
        EXPECT_EQ(info.error().joined(), whole.error().joined());
    }
}

}  // namespace
}  // namespace brov::game::cod2

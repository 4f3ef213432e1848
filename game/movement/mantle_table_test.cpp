/*
 * Checks the mantle table and the root-motion arithmetic on top of it against hand-worked values.
 * A fake animation set with settable durations and end positions stands in for both games'
 * interfaces and records each sample it is asked for. This lets the tests check which animation
 * was read and at what fraction, as well as the result. Many comparisons are exact on purpose,
 * because the place of each rounding is part of what is tested.
 */
#include "game/movement/mantle_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/movement/mantle_testing.h"
#include "math/math.h"

namespace brov::game::movement {
namespace {

using testing::LinearMantleAnims;

MantleState state_of(std::int32_t trans_index, std::uint32_t flags = 0, float yaw = 0.0f) {
    MantleState s;
    s.transIndex = trans_index;
    s.flags = flags;
    s.yaw = yaw;
    return s;
}

TEST(MantleTable, RowsOfTheClampedIndex) {
    struct Case {
        std::int32_t index;
        MantleAnimRow row;
    };
    // The indexes -3 and 9 lie outside the table and must give its first and last rows.
    const Case cases[] = {{-3, {1, 8, 57}}, {0, {1, 8, 57}}, {1, {2, 8, 51}}, {2, {3, 9, 45}}, {3, {4, 9, 39}},
                          {4, {5, 9, 33}},  {5, {6, 10, 27}}, {6, {7, 10, 21}}, {9, {7, 10, 21}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const MantleAnimRow r = mantle_anim_row(state_of(c.index));
        EXPECT_EQ(r.up, c.row.up);
        EXPECT_EQ(r.over, c.row.over);
        EXPECT_EQ(r.height, c.row.height);
    }
}

TEST(MantleTable, TypeOfTheNearestHeightTheTallerOnATie) {
    struct Case {
        float height;
        std::int32_t type;
    };
    // 54, 48, 42 and 36 lie midway between two rows and must give the taller one. 53.9 is 3.1 from
    // 57 but 2.9 from 51, so it tips to type 1. 100 and 0 lie beyond the ends of the table.
    const Case cases[] = {{57, 0}, {100, 0}, {54, 0}, {53.9f, 1}, {48, 1}, {45, 2}, {42, 2}, {36, 3}, {21, 6}, {0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(mantle_type_for_height_cod2(c.height), c.type);
        EXPECT_EQ(mantle_type_for_height_cod4(1000.0f + c.height, 1000.0f), c.type);
    }
    // CoD4 forms each distance in double: with the ledge at 2^24 + 2 the
    // single-precision height difference would already be rounded.
    EXPECT_EQ(mantle_type_for_height_cod4(16777218.0f, 16777180.0f), 3);  // 38 up
    EXPECT_EQ(mantle_type_for_height_cod4(36.0f, 0.0f), 3);
}

TEST(MantleTable, AngleDeltaWrapsIntoHalfTurns) {
    struct Case {
        float a;
        float b;
        float want;
    };
    // Exactly 180 and -180 stay as they are, while 181 wraps to -179. 1000 goes through the
    // subtracting loop three times, and the two values of a million take the fmod path first.
    const Case cases[] = {
        {10, 350, 20},  {350, 10, -20}, {180, 0, 180},  {-180, 0, -180}, {181, 0, -179},
        {1000, 0, -80}, {1000000, 0, -80}, {-1000000, 0, 80}, {INFINITY, 0, 0}, {NAN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(angle_delta(c.a, c.b), c.want);
    }
    // 1000000 mod 360 = 280 by fmodf, then −360; a loop of subtractions
    // from 1000000 in single precision would not land on −80 exactly.
    EXPECT_EQ(std::fmod(1000000.0f, 360.0f), 280.0f);
}

TEST(MantleTable, DurationsCountTheClimbOverOnlyWithItsFlag) {
    LinearMantleAnims anims(500, 300);
    // Type 2 uses animations 3 and 9, so these two entries replace the defaults of 500 and 300 for
    // the row under test.
    anims.durations[3] = 450;
    anims.durations[9] = 250;
    const MantleDurations plain = mantle_durations_cod2(anims, state_of(2));
    EXPECT_EQ(plain.up, 450);
    EXPECT_EQ(plain.over, 0);
    const MantleDurations over = mantle_durations_cod4(anims, state_of(2, MANTLE_OVER));
    EXPECT_EQ(over.up, 450);
    EXPECT_EQ(over.over, 250);
}

// The expected rotation with the sine and cosine the game uses.
math::Vec3 turned(const math::Vec3& p, float s, float c) {
    return {static_cast<float>(static_cast<double>(p[0]) * c - static_cast<double>(s) * p[1]),
            static_cast<float>(static_cast<double>(p[0]) * s + static_cast<double>(c) * p[1]), p[2]};
}

TEST(MantleTable, RootOffsetsSampleTheTracksAtSingleFractionsAndTurnByTheYaw) {
    LinearMantleAnims anims(700, 300);
    anims.ends[4] = {16.0f, 3.0f, 39.0f};
    anims.ends[9] = {31.0f, -2.0f, -18.0f};
    // Type 3 reads animations 4 and 9, the two whose end positions are set above. The uneven yaw
    // makes both sine and cosine matter.
    const MantleState s = state_of(3, MANTLE_OVER, 33.3f);
    // Repeats the rounding of the code under test, a product in double stored as single; an angle
    // kept in double could miss the exact comparisons below.
    const auto a = static_cast<float>(static_cast<double>(33.3f) * 0.017453292519943295);
    struct Case {
        std::int32_t time;
        math::Vec3 unturned;
        std::vector<std::pair<std::int32_t, float>> samples;
    };
    const float third = static_cast<float>(100.0 / 700.0);
    const float over = static_cast<float>(200.0 / 300.0);
    // The times cover the start, a point within the climb-up, the exact end of the climb-up and a
    // point 200 ms into the 300 ms climb-over. At 700 just the climb-up is sampled; at 900 its end
    // is read first and then the climb-over.
    const Case cases[] = {
        {0, {0, 0, 0}, {{4, 0.0f}}},
        {100, {third * 16.0f, third * 3.0f, third * 39.0f}, {{4, third}}},
        {700, {16, 3, 39}, {{4, 1.0f}}},
        {900, {16.0f + over * 31.0f, 3.0f + over * -2.0f, 39.0f + over * -18.0f}, {{4, 1.0f}, {9, over}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The record is emptied before each call, so the comparison sees the samples of that call
        // alone, in their order.
        anims.samples.clear();
        const math::Vec3 cod2 = mantle_root_offset_cod2(anims, s, c.time);
        EXPECT_EQ(anims.samples, c.samples);
        anims.samples.clear();
        const math::Vec3 cod4 = mantle_root_offset_cod4(anims, s, c.time);
        EXPECT_EQ(anims.samples, c.samples);
        const double ad = a;
        EXPECT_EQ(cod2, turned(c.unturned, static_cast<float>(math::sin(ad)), static_cast<float>(math::cos(ad))));
        EXPECT_EQ(cod4, turned(c.unturned, math::sinf(a), math::cosf(a)));
        // Both are the same rotation up to the last bits.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(cod2[i], cod4[i], 1e-4f);
        // Uses the standard library's sine and cosine and its own formula, so a wrong turning
        // direction repeated in `turned` would still show up here.
        EXPECT_NEAR(cod2[0], c.unturned[0] * std::cos(ad) - c.unturned[1] * std::sin(ad), 1e-4);
    }
}

TEST(MantleTable, RemainingOffsetIsTheRestOfTheRootMotion) {
    LinearMantleAnims anims(500, 300);
    MantleState s = state_of(2, MANTLE_OVER, 90.0f);
    // Halfway through the 500 ms climb-up, so half of its motion and the whole climb-over are
    // still to come.
    s.timer = 250;
    const math::Vec3 from{100.0f, 200.0f, 8.0f};
    const MantleEnd e = mantle_anim_offset_cod2(anims, s, from);
    EXPECT_EQ(e.total, 800);
    // At 800 ms the motion is 47 forward and 27 up, at 250 ms it is 8 and 22.5. The rest, 39 and
    // 4.5, takes the player from (100, 200, 8) to about (100, 239, 12.5).
    const math::Vec3 rest = vec3_sub(mantle_root_offset_cod2(anims, s, 800), mantle_root_offset_cod2(anims, s, 250));
    EXPECT_EQ(e.end, vec3_add(from, rest));
    // Facing +y, the forward root motion 16 + 31 moves y; half the rise is left.
    EXPECT_NEAR(e.end[0], 100.0f, 1e-4f);
    EXPECT_NEAR(e.end[1], 200.0f + 8.0f + 31.0f, 1e-4f);
    EXPECT_NEAR(e.end[2], 8.0f + 22.5f - 18.0f, 1e-4f);
}

}  // namespace
}  // namespace brov::game::movement

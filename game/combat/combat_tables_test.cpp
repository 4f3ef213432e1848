/*
 * Checks the combat tables, the lookups on them, range falloff, the box test and the aim functions
 * against fixed expected values. Most comparisons are exact; the spread end points are even
 * compared bit by bit, because their rounding order is part of what they promise. Only the
 * unit-vector test allows a tolerance. The tests share no state and can run in any order.
 */
#include "game/combat/combat_tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace brov::game::combat {
namespace {

// Comparing bits tells 0 from -0 and prints a mismatch as the hex pattern that the expected values
// use.
std::uint32_t tables_fbits(float f) { return std::bit_cast<std::uint32_t>(f); }

// MOD_KICKED exists only in the 25-name table, so it shows that each object reads its own version.
// Number 27 is the first past the end of the longer table and must give an empty name.
TEST(CombatTables, MeansOfDeathAndHitLocations) {
    const MeansOfDeath uo = MeansOfDeath::united_offensive();
    const MeansOfDeath cod1 = MeansOfDeath::cod1();
    EXPECT_EQ(uo.size(), 27u);
    EXPECT_EQ(uo.name(26), "MOD_MELEE_BINOCULARS");
    EXPECT_EQ(uo.name(18), "MOD_CRUSH_JEEP");
    EXPECT_EQ(uo.number("MOD_MELEE"), 7u);
    EXPECT_EQ(uo.number("MOD_KICKED"), std::nullopt);
    EXPECT_EQ(uo.name(27), "");
    EXPECT_EQ(cod1.size(), 25u);
    EXPECT_EQ(cod1.name(24), "MOD_EXPLOSIVE");
    EXPECT_EQ(cod1.number("MOD_MELEE"), 7u);
    EXPECT_EQ(cod1.number("MOD_KICKED"), 11u);
    EXPECT_EQ(HIT_LOCATION_NAMES.size(), 19u);
    EXPECT_EQ(hit_location_name(HitLocation::Gun), "gun");
    EXPECT_EQ(hit_location_name(HitLocation::RightArmLower), "right_arm_lower");
    EXPECT_EQ(hit_location_by_name("left_foot"), HitLocation::LeftFoot);
    EXPECT_EQ(hit_location_by_name("knee"), std::nullopt);
    EXPECT_EQ(RIFLE_LOCATION_PRIORITY[static_cast<std::size_t>(HitLocation::Head)], 9);
    EXPECT_EQ(PISTOL_LOCATION_PRIORITY[static_cast<std::size_t>(HitLocation::Gun)], 0);
    EXPECT_EQ(PISTOL_LOCATION_PRIORITY[static_cast<std::size_t>(HitLocation::LeftFoot)], 3);
}

TEST(CombatTables, LocationDamageMultiplier) {
    LocationDamageTable t{};
    // Every entry gets a different value, such as 2.5 for the head and 18.5 for the gun, so a
    // lookup that lands on the wrong row cannot pass by chance.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.5f + static_cast<float>(i);
    EXPECT_EQ(location_damage_multiplier(t, "head"), t[2]);
    EXPECT_EQ(location_damage_multiplier(t, "gun"), t[18]);
    EXPECT_EQ(location_damage_multiplier(t, "knee"), t[0]);
    EXPECT_EQ(location_damage_multiplier(t, ""), t[0]);
}

TEST(CombatTables, RangeFalloff) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::int32_t damage;
        float distance;
        std::int32_t want;
    };
    // All cases use ranges 100 to 500 and 50 percent. Distances 100, 500 and 501 pin the branch
    // edges: the linear part reaches 20 at 500, the same value the far branch gives, so there is
    // no step. Negative damage clamps to 0. The largest int rounds up to 2147483648 as a float and
    // must saturate back on conversion.
    const Case cases[] = {
        {40, 0.0f, 40},
        {40, 100.0f, 40},
        {40, 300.0f, 30},
        {40, 500.0f, 20},
        {40, 501.0f, 20},
        {40, 1e9f, 20},
        {40, 200.0f, 35},
        {-40, 300.0f, 0},
        {-40, 50.0f, 0},
        {40, nan, 0},
        {std::numeric_limits<std::int32_t>::max(), 0.0f, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.damage << " at " << c.distance);
        EXPECT_EQ(falloff_damage(c.damage, c.distance, 100, 500, 50), c.want);
    }
}

// ---------------------------------------------------------------------------
// Aim.

TEST(CombatAim, SpreadZeroIsStraightAhead) {
    const AimAxes axes = aim_axes(-10.0f, 30.0f);
    const math::Vec3 start{1.5f, -2.0f, 60.0f};
    // With zero spread the sideways term vanishes. The range is a power of two, so the product
    // with forward is exact and each coordinate rounds only once, which is why both precisions
    // must match the float expression exactly. A range such as 10000 could break that.
    for (bool single : {false, true}) {
        const math::Vec3 end = spread_end_point(axes, start, 0.0f, 8192.0f, 0.3f, -0.7f, single);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(end[i], start[i] + 8192.0f * axes.forward[i]) << i;
    }
}

// Each case's bits come from the formula worked out apart from this code:
// every product and sum of single precision rounded in turn, tan(spread) the
// f32 of the double tangent.
TEST(CombatAim, SinglePrecisionSpreadEndPointBits) {
    struct Case {
        AimAxes axes;
        math::Vec3 start;
        float spread, range, x, y;
        std::array<std::uint32_t, 3> want;
    };
    // In the first case tan(2 degrees) times 8192 is about 286.07. With x 0.5 along right (0, -1,
    // 0) and y 0.25 along up, the end point is about (8192, -143.04, 71.52), which the three bit
    // patterns encode.
    const Case cases[] = {
        {{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
         {0, 0, 0},
         2.0f,
         8192.0f,
         0.5f,
         0.25f,
         {0x46000000u, 0xc30f0915u, 0x428f0915u}},
        {{{0.6f, 0.8f, 0}, {0.8f, -0.6f, 0}, {0, 0, 1}},
         {10.5f, -3.25f, 60.0f},
         3.5f,
         10000.0f,
         -0.3f,
         0.7f,
         {0x45b73dadu, 0x45fd56beu, 0x43f411b5u}},
        {{{0.1f, 0.2f, -0.97467946f}, {0.8944272f, -0.4472136f, 0}, {0.43588987f, 0.8717797f, 0.2236068f}},
         {-100.0f, 250.0f, 40.0f},
         0.75f,
         4096.0f,
         0.11f,
         -0.93f,
         {0x439291d5u, 0x447fc5c0u, 0xc577b700u}},
    };
    for (const Case& c : cases) {
        const math::Vec3 end = spread_end_point(c.axes, c.start, c.spread, c.range, c.x, c.y, true);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tables_fbits(end[i]), c.want[i]) << c.spread << " " << i;
    }
}

// Zero spread must give back forward itself, within the rounding of the normalisation.
TEST(CombatAim, SpreadDirectionIsUnit) {
    const AimAxes axes = aim_axes(20.0f, -45.0f);
    const math::Vec3 d = spread_direction(axes, 5.0f, 0.5f, 0.5f, true);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-6f);
    const math::Vec3 straight = spread_direction(axes, 0.0f, 0.5f, 0.5f, true);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(straight[i], axes.forward[i], 1e-7f);
}

TEST(CombatTables, SegmentTouchesBox) {
    const math::Vec3 lo{-1, -1, -1};
    const math::Vec3 hi{1, 1, 1};
    struct Case {
        math::Vec3 s, e;
        float max;
        bool touches;
    };
    // The path from (-5, 3) to (5, -3) is inside in x from 0.4 to 0.6 and in y from 0.33 to 0.67,
    // so it touches. From (-5, 5) to (5, 3) y would enter only at fraction 2, past the end. The
    // zero-length segment takes the parallel branch on each axis, and the one starting at x 5 has
    // the box behind it.
    for (const Case& c : {Case{{-5, 0, 0}, {5, 0, 0}, 1.0f, true}, Case{{-5, 0, 0}, {5, 0, 0}, 0.39f, false},
                          Case{{-5, 0, 0}, {5, 0, 0}, 0.4f, true}, Case{{-5, 2, 0}, {5, 2, 0}, 1.0f, false},
                          Case{{0, 0, 0}, {0, 0, 0}, 1.0f, true}, Case{{-5, 3, 0}, {5, -3, 0}, 1.0f, true},
                          Case{{-5, 5, 0}, {5, 3, 0}, 1.0f, false}, Case{{5, 0, 0}, {10, 0, 0}, 1.0f, false}}) {
        EXPECT_EQ(segment_touches_box(c.s, c.e, lo, hi, c.max), c.touches);
    }
}

}  // namespace
}  // namespace brov::game::combat

/*
 * Pins the view geometry functions with tables of known results, with the same steps recomputed
 * inside the test, and with properties such as a matrix times its inverse. Most floats are
 * compared through their bits, so -0 differs from +0 and a rearrangement that is equal on paper
 * can still fail by one rounding. Player states are written into wire slots by row name and read
 * back through `view_fields_from_slots_cod4`, which gives the eye tests one common standing
 * player. The spread tests share a fake generator and its global call counter, which each of them
 * resets first.
 */
#include "game/cod4/view_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>

#include "math/bits_testing.h"
#include "math/math.h"

namespace brov::game::cod4 {
namespace {

// Each row is checked by bits. For (1, 0, 1) the elevation is 45 degrees up, which counts as
// negative pitch, so -45 wraps to 315; (-1, 0, -1) looks down and gives +45 with yaw 180.
TEST(VectorToAnglesCod4, TableOfDirections) {
    struct Case {
        math::Vec3 dir;
        math::Vec3 want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, {270.0f, 0.0f, 0.0f}},  {{0.0f, 0.0f, -1.0f}, {90.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.0f}},   {{-0.0f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.0f}},
        {{0.0f, -0.0f, nan}, {90.0f, 0.0f, 0.0f}},   {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, -1.0f, 0.0f}, {0.0f, 270.0f, 0.0f}}, {{1.0f, 0.0f, 1.0f}, {315.0f, 0.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 90.0f, 0.0f}},   {{-1.0f, 0.0f, -1.0f}, {45.0f, 180.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dir[0] << " " << c.dir[1] << " " << c.dir[2]);
        const math::Vec3 got = vector_to_angles_cod4(c.dir);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(math::fbits(got[i]), math::fbits(c.want[i])) << i;
    }
}

TEST(VectorToAnglesCod4, NegativeZeroResultIsPositive) {
    // A pitch of -0 (z = -0 over a horizontal direction) comes back +0.
    const math::Vec3 got = vector_to_angles_cod4({1.0f, 0.0f, -0.0f});
    EXPECT_EQ(math::fbits(got[0]), 0u);
    EXPECT_EQ(math::fbits(got[1]), 0u);
}

// The same steps on the hardware x87 (tests only).
float degrees_oracle(double a, float k) {
    // Pi is the double constant widened, not a long double pi; the extra digits of the latter
    // could change the last bit of a quotient.
    const long double pi = static_cast<long double>(math::X87_PI_D);
    // Each volatile store fixes one extended step, so the compiler cannot merge or reorder the
    // multiplication, the division and the sum.
    const volatile long double prod = static_cast<long double>(a) * static_cast<long double>(k);
    const volatile long double q = prod / pi;
    const auto d = static_cast<float>(q);
    // The quotient is rounded to single before its sign is tested and 360 added, and the sum is
    // rounded again: -45 becomes 315. Adding 360 before the first rounding would round once
    // instead of twice.
    const volatile long double sum = static_cast<long double>(d < 0.0f ? 360.0f : 0.0f) + static_cast<long double>(d);
    const auto r = static_cast<float>(sum);
    // -0 compares equal to 0, so this turns it into +0 and leaves other values alone.
    return r == 0.0f ? 0.0f : r;
}

TEST(VectorToAnglesCod4, MatchesHardwareX87) {
    // A 64-bit significand marks the x87 extended format. Where long double is narrower or wider
    // the oracle would round differently, so the comparison is skipped.
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no x87 long double";
    std::mt19937 rng(0x7ec70a);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-40, 40);
    for (int i = 0; i < 100000; ++i) {
        // One power of two scales all three components, so the sizes run from about 2^-40 to 2^40
        // without favouring directions near an axis.
        const float s = std::ldexp(1.0f, scale(rng));
        const math::Vec3 d{unit(rng) * s, unit(rng) * s, unit(rng) * s};
        // Vertical directions have fixed answers instead of an arctangent; the table above covers
        // them.
        if (d[0] == 0.0f && d[1] == 0.0f) continue;
        const long double x = d[0];
        const long double y = d[1];
        const volatile long double xx = x * x;
        const volatile long double yy = y * y;
        const volatile long double sum = xx + yy;
        // The horizontal length is summed and rooted in extended precision and rounded to double
        // only here, before it enters atan2.
        const auto r = static_cast<double>(sqrtl(sum));
        // The factor is -180 because looking up is negative pitch; yaw uses +180.
        const float pitch = degrees_oracle(math::atan2(static_cast<double>(d[2]), r), -180.0f);
        const float yaw = degrees_oracle(math::atan2(static_cast<double>(d[1]), static_cast<double>(d[0])), 180.0f);
        const math::Vec3 got = vector_to_angles_cod4(d);
        SCOPED_TRACE(::testing::Message() << std::hexfloat << d[0] << " " << d[1] << " " << d[2]);
        ASSERT_EQ(math::fbits(got[0]), math::fbits(pitch));
        ASSERT_EQ(math::fbits(got[1]), math::fbits(yaw));
        ASSERT_GE(got[0], 0.0f);
        ASSERT_LT(got[0], 360.0f);
        ASSERT_LT(got[1], 360.0f);
    }
}

// A player-state slot set written through the netfield rows.
void set_field(brov::cod4::PlayerStateSlots& slots, std::string_view name, std::uint32_t word) {
    // Row offsets count bytes while slots are 4-byte words, hence the division by 4. FAIL only
    // returns from this function, so after an unknown name the test is marked failed but its
    // caller carries on.
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::PLAYER_STATE_FIELDS_COD4) {
        if (row.name == name) {
            slots[row.offset / 4U] = word;
            return;
        }
    }
    FAIL() << "no row " << name;
}
void set_float(brov::cod4::PlayerStateSlots& slots, std::string_view name, float v) { set_field(slots, name, math::fbits(v)); }

// Horizontal speed is sqrt(150^2 + 80^2) = 170. The bob test repeats these numbers as literals, so
// a change to the origin, velocity, bob cycle or yaw has to be made there too.
ViewFieldsCod4 standing_player() {
    brov::cod4::PlayerStateSlots slots{};
    set_float(slots, "origin[0]", 100.0f);
    set_float(slots, "origin[1]", -50.0f);
    set_float(slots, "origin[2]", 10.0f);
    set_float(slots, "velocity[0]", 150.0f);
    set_float(slots, "velocity[1]", 80.0f);
    set_float(slots, "velocity[2]", 30.0f);
    set_field(slots, "bobCycle", 77);
    set_float(slots, "viewangles[1]", 30.0f);
    set_field(slots, "viewHeightTarget", 60);
    set_float(slots, "viewHeightCurrent", 60.0f);
    return view_fields_from_slots_cod4(slots);
}

TEST(ViewFieldsCod4, ReadsNamedRowsAndZeroesNonFiniteFloats) {
    brov::cod4::PlayerStateSlots slots{};
    set_float(slots, "origin[2]", std::numeric_limits<float>::infinity());
    set_float(slots, "leanf", std::numeric_limits<float>::quiet_NaN());
    set_field(slots, "jumpTime", 1234);
    set_field(slots, "perks", 0x80000002u);
    // The slot word is 32 bits wide and the field 8, so 0x1ff has to come out as 0xff.
    set_field(slots, "bobCycle", 0x1ff);
    const ViewFieldsCod4 v = view_fields_from_slots_cod4(slots);
    EXPECT_EQ(v.origin[2], 0.0f);
    EXPECT_EQ(v.leanf, 0.0f);
    EXPECT_EQ(v.jumpTime, 1234);
    EXPECT_EQ(v.perks, 0x80000002u);
    EXPECT_EQ(v.bobCycle, 0xff);
}

TEST(PlayerEyePointCod4, NoBobJustAfterAJump) {
    ViewFieldsCod4 ps = standing_player();
    ps.pm_flags = 0x8;
    ps.jumpTime = 10000;
    // 499 ms after the jump the bob is still off although the player moves at speed, so the eye is
    // the origin plus the view height: 10 + 60 = 70.
    const math::Vec3 eye = player_eye_point_cod4(ps, 10499);
    EXPECT_EQ(eye[0], 100.0f);
    EXPECT_EQ(eye[1], -50.0f);
    EXPECT_EQ(eye[2], 70.0f);
    // From 500 ms on the vertical speed bobs the view.
    const math::Vec3 later = player_eye_point_cod4(ps, 10500);
    EXPECT_NE(later[2], 70.0f);
}

TEST(PlayerEyePointCod4, BobAndLeanTables) {
    // Stand, crouch and prone give their own bob factors; the values are
    // the formula's, stated as bit patterns.
    struct Case {
        std::int32_t target;
        float height;
        std::int32_t flags;
        float lean;
    };
    const Case cases[] = {{60, 60.0f, 0, 0.0f}, {60, 60.0f, 0x8000, 0.0f}, {40, 40.0f, 0, 0.0f},
                          {11, 11.0f, 0, 0.0f}, {60, 60.0f, 0, 0.5f},      {60, 60.0f, 0, -0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.flags << " " << c.lean);
        ViewFieldsCod4 ps = standing_player();
        ps.viewHeightTarget = c.target;
        ps.viewHeightCurrent = c.height;
        ps.pm_flags = c.flags;
        ps.leanf = c.lean;
        // With no jump flag set, the level time of 0 does not suppress the bob.
        const math::Vec3 eye = player_eye_point_cod4(ps, 0);
        // Recompute the steps here in the stated precisions.
        const float h = ((77.0f / 255.0f) * 3.1415927f) * 2.0f + 6.2831855f;
        // Only the horizontal velocity counts here; the vertical 30 is left out.
        const float v = static_cast<float>(std::sqrt(150.0 * 150.0 + 80.0 * 80.0));
        // g scales the vertical bob and m the sideways bob. Standing, both give 0.007 * 170 = 1.19
        // units.
        float g = 0.007f, m = 0.007f;
        // Prone and crouch are tested before the 0x8000 flag, so the flag changes the factors only
        // for a standing player. The largest product in the table is 0.02 * 170 = 3.4, below the
        // cap of 8.
        if (c.target == 11) g = 0.005f, m = 0.02f;
        else if (c.target == 40) g = 0.0075f, m = 0.0075f;
        else if (c.flags & 0x8000) g = 0.014f, m = 0.02f;
        const float vb = std::min(g * v, 8.0f);
        const float z0 = 10.0f + c.height;
        // The vertical bob adds a small wave at four times the phase to one at twice the phase.
        // The sum stays in double and is rounded once; 0.20000000298023224 is the single 0.2
        // widened, so writing 0.2 would change the bits.
        const float z1 = static_cast<float>(
            double{z0} + (double{static_cast<float>(math::sin(double{4.0f * h + 1.5707964f}))} * 0.20000000298023224 +
                          double{math::sinf(h + h)}) *
                             double{vb} * 0.75);
        // The sideways wave runs at the plain phase, so the view rises and falls twice for each
        // swing to the side.
        const float lat = math::sinf(h) * std::min(m * v, 8.0f);
        const math::Axis ax = math::angles_deg_to_axis(0.0f, 30.0f, 0.0f);
        float px = static_cast<float>(100.0 + double{lat} * double{-ax[1][0]});
        float py = static_cast<float>(-50.0 + double{lat} * double{-ax[1][1]});
        float z2 = static_cast<float>(double{z1} + double{-ax[1][2]} * double{lat});
        if (c.lean != 0.0f) {
            // The lean is eased before use: 0.5 gives (2 - 0.5) * 0.5 = 0.75, hence a roll of 12
            // degrees and a shift of 15 units; -0.75 gives -0.9375, hence -15 degrees and -18.75
            // units.
            const auto w = static_cast<float>((2.0 - std::fabs(double{c.lean})) * double{c.lean});
            // The shift follows the side row of the rolled axis, so a lean changes the height of
            // the eye as well as its position.
            const math::Axis q = math::angles_deg_to_axis(0.0f, 30.0f, 16.0f * w);
            const double d = w * 20.0f;
            z2 = static_cast<float>(double{z2} + double{-q[1][2]} * d);
            px = static_cast<float>(d * double{-q[1][0]} + double{px});
            py = static_cast<float>(d * double{-q[1][1]} + double{py});
            // A lean moves the eye sideways: the left row points along yaw + 90.
            EXPECT_GT(c.lean * (eye[1] - (-50.0f)), -20.0f);
        }
        EXPECT_EQ(math::fbits(eye[0]), math::fbits(px));
        EXPECT_EQ(math::fbits(eye[1]), math::fbits(py));
        // The floor of origin + 8 = 18 applies last, after bob and lean.
        EXPECT_EQ(math::fbits(eye[2]), math::fbits(std::max(z2, 18.0f)));
    }
}

// A view height of -100 puts the eye near 10 - 100 = -90, and the full lean cannot lift it back
// above the floor of 18.
TEST(PlayerEyePointCod4, NeverBelowOriginPlusEight) {
    ViewFieldsCod4 ps = standing_player();
    ps.viewHeightCurrent = -100.0f;
    ps.leanf = 1.0f;
    EXPECT_EQ(player_eye_point_cod4(ps, 0)[2], 18.0f);
}

TEST(PlayerEyePointCod4, OutsideValuesRunThrough) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Results are discarded; the test passes when the calls return. 1e30 is finite, but its square
    // overflows single precision.
    for (float bad : {nan, inf, -inf, 1e30f}) {
        ViewFieldsCod4 ps = standing_player();
        ps.velocity = {bad, bad, bad};
        ps.leanf = bad;
        ps.viewangles = {bad, bad, bad};
        ps.viewHeightCurrent = bad;
        ps.pm_flags = 0x8;
        // The extreme pair of times: INT32_MAX - INT32_MIN is 4294967295, which does not fit a
        // signed 32-bit integer.
        ps.jumpTime = INT32_MIN;
        (void)player_eye_point_cod4(ps, INT32_MAX);
        (void)vector_to_angles_cod4({bad, bad, bad});
        (void)hip_spread_range_cod4(ps, HipSpreadCod4{bad, bad, bad, bad, bad, bad});
        (void)unit_vec3({bad, 1.0f, 0.0f});
    }
}

// Six different values, in the order stand, ducked, prone for the minima and then the maxima, so a
// swapped field shows in the result.
HipSpreadCod4 spread_record() { return {3.0f, 2.0f, 1.0f, 10.0f, 8.0f, 6.0f}; }

TEST(HipSpreadRangeCod4, ByViewHeightOverrideAndPerk) {
    struct Case {
        float height;
        std::int32_t state;
        std::int32_t override_value;
        std::uint32_t perks;
        float min, max;
    };
    // Override state 2 replaces both ends (5, 5), while state 1 replaces only the maximum (3, 4).
    // Perk bit 0x2 multiplies by 0.65 after the override, as the last row shows with 7 * 0.65 at
    // both ends.
    const Case cases[] = {
        {11.0f, 0, 0, 0, 1.0f, 6.0f},   {40.0f, 0, 0, 0, 2.0f, 8.0f},     {60.0f, 0, 0, 0, 3.0f, 10.0f},
        {60.0f, 2, 5, 0, 5.0f, 5.0f},   {60.0f, 1, 4, 0, 3.0f, 4.0f},     {60.0f, 0, 0, 0x2, 3.0f * 0.65f, 10.0f * 0.65f},
        {11.0f, 2, 7, 0x2, 7.0f * 0.65f, 7.0f * 0.65f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " " << c.state << " " << c.perks);
        ViewFieldsCod4 ps;
        ps.viewHeightCurrent = c.height;
        ps.spreadOverrideState = c.state;
        ps.spreadOverride = c.override_value;
        ps.perks = c.perks;
        const SpreadRange r = hip_spread_range_cod4(ps, spread_record());
        EXPECT_EQ(r.minimum, c.min);
        EXPECT_EQ(r.maximum, c.max);
    }
}

// A draw double: counts its calls and returns fixed values.
int g_draws = 0;
// The seed is advanced before its parity is tested: an odd new seed draws 0.5, an even one 0.25.
float fixed_draw(std::int32_t& seed) {
    ++g_draws;
    ++seed;
    return seed % 2 == 0 ? 0.25f : 0.5f;
}

TEST(SpreadDirection, ZeroSpreadIsStraightAheadAndSeedIsKept) {
    g_draws = 0;
    const math::Axis axis = math::angles_deg_to_axis(10.0f, 20.0f, 0.0f);
    const math::Vec3 start{1.0f, 2.0f, 3.0f};
    const std::int32_t seed = 41;
    const math::Vec3 end = spread_direction(seed, fixed_draw, 0.0f, start, axis, 8192.0f);
    // Both draws are made even when the spread is zero.
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(seed, 41);
    // A zero spread makes the sideways push zero, so the end point must equal start + forward *
    // range to the bit.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(math::fbits(end[i]), math::fbits(start[i] + axis[0][i] * 8192.0f)) << i;
}

TEST(SpreadDirection, SpreadPushesWithinTheCone) {
    g_draws = 0;
    const math::Axis axis{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    const math::Vec3 end = spread_direction(0, fixed_draw, 2.0f, {0.0f, 0.0f, 0.0f}, axis, 8192.0f);
    // The cone's radius at full range: tan(2 degrees) * 8192 is about 286 units.
    const float c = math::tanf(2.0f * 0.017453292f) * 8192.0f;
    // Seed 0 draws 0.5 (seed 1) then 0.25 (seed 2).
    const float theta = (0.5f * 360.0f) * 0.017453292f;
    EXPECT_EQ(end[0], 8192.0f);
    // The first draw sets the angle, 0.5 * 360 = 180 degrees, and the second the share of the
    // radius, 0.25, so the bullet lands about 71.5 units along negative y. Swapped draws would
    // give 90 degrees and half the radius.
    EXPECT_EQ(math::fbits(end[1]), math::fbits(math::cosf(theta) * 0.25f * c));
    EXPECT_EQ(math::fbits(end[2]), math::fbits(math::sinf(theta) * 0.25f * c));
}

TEST(OffsetsToWorldPoints, CentreAndCorners) {
    const auto points = offsets_to_world_points(MELEE_OFFSETS, {1.0, 2.0, 3.0}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(points[0], (math::Vec3{1.0f, 2.0f, 3.0f}));
    // Offset (1, 1) moves 10 units along both axes: 2 + 10 = 12 and 3 + 10 = 13.
    EXPECT_EQ(points[1], (math::Vec3{1.0f, 12.0f, 13.0f}));
    EXPECT_EQ(points[2], (math::Vec3{1.0f, -8.0f, 13.0f}));
    EXPECT_EQ(points[3], (math::Vec3{1.0f, 12.0f, -7.0f}));
    EXPECT_EQ(points[4], (math::Vec3{1.0f, -8.0f, -7.0f}));
    // The centre is double and the sum rounds once.
    const auto fine = offsets_to_world_points(MELEE_OFFSETS, {1.0 + 0x1p-30, 0.0, 0.0}, {1.0f, 0.0f, 0.0f},
                                              {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(math::fbits(fine[1][0]), math::fbits(static_cast<float>(10.0 + (1.0 + 0x1p-30))));
}

// Row-order product, summed in double so that its own rounding adds little to the error measured
// below.
Mat4 mul4(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += double{a[i * 4 + k]} * double{b[k * 4 + j]};
            out[i * 4 + j] = static_cast<float>(s);
        }
    return out;
}

TEST(InvertMatrix4, RotationTranslationTimesInverseIsIdentity) {
    std::mt19937 rng(0x1a4);
    std::uniform_real_distribution<float> yaw(-360.0f, 360.0f);
    std::uniform_real_distribution<float> pos(-4000.0f, 4000.0f);
    for (int n = 0; n < 200; ++n) {
        Mat4 m = yaw_translation_matrix({pos(rng), pos(rng), pos(rng)}, yaw(rng));
        // The builder leaves 0 in this corner. With that the last column would be all zero and the
        // determinant 0, so the inverse would hold infinities or NaN.
        m[15] = 1.0f;  // an affine matrix of the pose
        const Mat4 p = mul4(m, invert_matrix4(m));
        // Indices 0, 5, 10 and 15 are the diagonal, the ones divisible by 5.
        for (int i = 0; i < 16; ++i) {
            // Stated tolerance: 1e-3 absolute, for translations up to 4000.
            EXPECT_NEAR(p[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-3f) << n << " " << i;
        }
    }
}

TEST(YawTranslationMatrix, QuarterTurn) {
    const Mat4 m = yaw_translation_matrix({5.0f, 6.0f, 7.0f}, 90.0f);
    // The matrix is built from the half angle: 1 - 2s^2 is cos 90 and 2sc is sin 90. The doubling
    // is written s + s and the products keep this order because the bits are compared.
    const float s = math::sinf(90.0f * 0.017453292f * 0.5f);
    const float c = math::cosf(90.0f * 0.017453292f * 0.5f);
    EXPECT_EQ(math::fbits(m[0]), math::fbits(1.0f - s * (s + s)));
    EXPECT_EQ(math::fbits(m[1]), math::fbits((s + s) * c));
    EXPECT_EQ(math::fbits(m[4]), math::fbits(-((s + s) * c)));
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[14], 7.0f);
    EXPECT_EQ(m[15], 0.0f);
}

TEST(CopyBonePosesNormalized, TranslationFirstRotationDivided) {
    // The input lists the rotation first, the output the translation. Both rotations have length
    // 2, so dividing gives exact values: 2 / 2 = 1 and 1 / 2 = 0.5.
    const std::vector<BonePoseCod4> in{{{0.0f, 0.0f, 0.0f, 2.0f}, {1.0f, 2.0f, 3.0f}},
                                       {{1.0f, 1.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}}};
    const auto out = copy_bone_poses_normalized(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].translation, in[0].translation);
    EXPECT_EQ(out[0].rotation, (math::Quat{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(out[1].rotation, (math::Quat{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(MulMat3, SumsInDoubleRoundedOnce) {
    const Mat3 a{{{1.0f, 0x1p-30f, 0x1p-30f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    const Mat3 b{{{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}}};
    const Mat3 p = mul_mat3(a, b);
    // 1 + 2^-30 + 2^-30 in single steps would stay 1; in double it is kept
    // until the one rounding, which still gives 1; the second column keeps
    // the small term exactly.
    EXPECT_EQ(p[0][0], static_cast<float>(1.0 + (0x1p-30 + 0x1p-30)));
    // Row 0 of a against column 1 of b: 1 * 0 + 2^-30 * 1 + 2^-30 * 0.
    EXPECT_EQ(p[0][1], 0x1p-30f);
    EXPECT_EQ(p[1][0], 1.0f);
}

TEST(UnitVec3, ZeroStaysZeroOthersHaveLengthOne) {
    // Zero needs its own case, since the reciprocal of a zero length would turn the result into
    // NaN.
    EXPECT_EQ(unit_vec3({0.0f, 0.0f, 0.0f}), (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(unit_vec3({0.0f, 3.0f, 0.0f}), (math::Vec3{0.0f, 1.0f, 0.0f}));
    const math::Vec3 u = unit_vec3({3.0f, 4.0f, 12.0f});
    // The length is sqrt(9 + 16 + 144) = 13. The expected value multiplies by the reciprocal,
    // which can differ in the last bit from 3 / 13.
    EXPECT_EQ(math::fbits(u[0]), math::fbits(3.0f * (1.0f / 13.0f)));
}

}  // namespace
}  // namespace brov::game::cod4

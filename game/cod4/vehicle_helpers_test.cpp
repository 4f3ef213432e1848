/*
 * Compares the helpers with reference results computed independently in hardware `long double`.
 * Fixed seeds make the random inputs repeatable within a standard library. Most checks are exact
 * equality, so they hold only where `long double` has the precision of the x87 format; the spread
 * test uses tolerances because its reference takes another route through double trigonometry.
 */
#include "game/cod4/vehicle_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/cod4/view_geometry.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using LD = long double;

LD dot_ld(const Vec3& a, const Vec3& b) {
    // The x and y products are added first and z last. Extended addition also rounds, so another
    // grouping could break the exact comparisons.
    return (static_cast<LD>(a[0]) * b[0] + static_cast<LD>(a[1]) * b[1]) + static_cast<LD>(a[2]) * b[2];
}

// The roll the helper must give for direction d once its pitch and yaw are
// those of `a` (the frame the roll is read in has no roll yet), with the
// hardware extended float for the dot products and the scaling.
float oracle_roll(const Vec3& a, const Vec3& d) {
    const math::Axis axis = math::angles_deg_to_axis(a[0], a[1], 0.0f);
    const double r = math::atan2(static_cast<double>(dot_ld(d, axis[1])), static_cast<double>(dot_ld(d, axis[2])));
    return static_cast<float>(static_cast<LD>(r) * 180.0L / static_cast<LD>(math::X87_PI_D));
}

Vec3 random_vec(std::mt19937& rng, float range) {
    std::uniform_real_distribution<float> u(-range, range);
    // Braced initialisation evaluates left to right, so the three draws fill x, y and z in that
    // order.
    return {u(rng), u(rng), u(rng)};
}

TEST(Cod4SpreadOffset, DrawsTwiceAndScalesTheRadiusByTheFraction) {
    math::LaggedState state = math::seed_crt_random(77);
    for (int i = 0; i < 200; ++i) {
        // The copy is taken before the call and advanced by hand, which gives both the expected
        // draws and the expected generator state afterwards.
        math::LaggedState copy = state;
        const double first = math::random_next_lagged(copy) * 0x1p-31;
        const double second = math::random_next_lagged(copy) * 0x1p-31;
        const auto [x, y] = cod4_spread_offset(state, 40.0f);
        // Equal count and contents show that the call consumed exactly two draws.
        ASSERT_EQ(state.count, copy.count);
        ASSERT_EQ(state.r, copy.r);
        // The distance from the centre is the fraction of the radius, not
        // its square root.
        EXPECT_NEAR(std::hypot(x, y), second * 40.0, 1e-4);
        // Close to the centre the angle is badly conditioned, so it is checked only beyond 0.01 ×
        // 40 = 0.4 units.
        if (second > 0.01) {
            double angle = std::atan2(y, x);
            if (angle < 0) angle += 2 * M_PI;
            const double wanted = first * 2 * M_PI;
            // The remainder folds the difference into −π..π, so an angle just above 0 matches one
            // just below 2π.
            EXPECT_NEAR(std::remainder(angle - wanted, 2 * M_PI), 0.0, 1e-4);
        }
    }
}

TEST(Cod4MissileAngles, YawOnlyKeepsTheYawAndAFlatDirectionPitches270) {
    const Vec3 d{0.6f, 0.8f, 0.0f};
    // The reference pitch 10 and roll 5 must not show in the result; only the yaw 33 is used.
    const Vec3 a = cod4_missile_angles({10, 33, 5}, d, true);
    EXPECT_EQ(a[0], 270.0f);
    EXPECT_EQ(a[1], 33.0f);
    EXPECT_EQ(a[2], oracle_roll(a, d));
}

TEST(Cod4MissileAngles, YawOnlyPitchFollowsTheDirection) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const Vec3 ref = random_vec(rng, 180.0f);
        Vec3 d = random_vec(rng, 1.0f);
        // An exact zero would take the fixed 270 branch, which the test above covers, and would
        // divide by zero in the expected value below.
        if (d[2] == 0.0f) d[2] = 0.5f;
        const Vec3 a = cod4_missile_angles(ref, d, true);
        const float y = ref[1] * 0.017453292f;
        const float t = math::atanf((math::cosf(y) * d[0] + math::sinf(y) * d[1]) / d[2]);
        ASSERT_EQ(a[0], static_cast<float>(static_cast<double>(t) * 180.0 / math::X87_PI_D));
        ASSERT_EQ(a[1], ref[1]);
        ASSERT_EQ(a[2], oracle_roll(a, d)) << i;
    }
}

TEST(Cod4MissileAngles, FullAnglesTakeTheForwardPartOut) {
    std::mt19937 rng(9);
    for (int i = 0; i < 300; ++i) {
        const Vec3 ref = random_vec(rng, 180.0f);
        const Vec3 d = random_vec(rng, 1.0f);
        const Vec3 f = math::angles_deg_to_axis(ref[0], ref[1], ref[2])[0];
        const LD s = dot_ld(d, f);
        Vec3 v{};
        // The subtraction is done in `long double` and narrowed once, like the helper's own loop.
        for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(static_cast<LD>(d[k]) - s * static_cast<LD>(f[k]));
        const Vec3 want = vector_to_angles_cod4(v);
        const Vec3 a = cod4_missile_angles(ref, d, false);
        ASSERT_EQ(a[0], want[0]) << i;
        ASSERT_EQ(a[1], want[1]) << i;
        ASSERT_EQ(a[2], oracle_roll(a, d)) << i;
    }
}

TEST(Cod4ProjectOnLine, MatchesTheExtendedFloatAndKeepsPForAZeroLine) {
    // A zero n has no direction, so v must have no effect and p must return unchanged.
    EXPECT_EQ(cod4_project_on_line({1, 2, 3}, {0, 0, 0}, {7, 8, 9}), (Vec3{1, 2, 3}));
    std::mt19937 rng(13);
    for (int i = 0; i < 1000; ++i) {
        const Vec3 p = random_vec(rng, 1000.0f);
        const Vec3 n = random_vec(rng, 50.0f);
        const Vec3 v = random_vec(rng, 500.0f);
        const LD len = std::sqrt(dot_ld(n, n));
        // Dividing a float by a `long double` keeps the unit vector extended; storing it as float
        // would lose the bits the exact comparison needs.
        const LD u[3] = {n[0] / len, n[1] / len, n[2] / len};
        const LD t = (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2];
        const Vec3 got = cod4_project_on_line(p, n, v);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(got[k], static_cast<float>(p[k] + u[k] * t)) << i << " " << k;
    }
}

}  // namespace
}  // namespace brov::game::cod4

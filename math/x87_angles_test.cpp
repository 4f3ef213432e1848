// Exact single-precision conversions and angle math: fixed values, and the
// fast paths against the extended path and the hardware x87.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "math/bits_testing.h"
#include "math/math.h"
#include "math/x87.h"

namespace brov::math {
namespace {

void expect_vec(const Vec3& got, const Vec3& want) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fbits(got[i]), fbits(want[i])) << got[i] << " vs " << want[i];
    }
}

TEST(DegToRad, FixedValues) {
    EXPECT_FALSE(deg_to_rad_x87_fast(0.0f).has_value());
    EXPECT_FALSE(deg_to_rad_x87_fast(-0.0f).has_value());
    EXPECT_EQ(fbits(deg_to_rad_x87(0.0f)), fbits(0.0f));
    EXPECT_EQ(fbits(deg_to_rad_x87(-0.0f)), fbits(-0.0f));
    EXPECT_EQ(fbits(deg_to_rad_x87(90.0f)), 0x3FC90FDBU);
    EXPECT_EQ(fbits(deg_to_rad_x87(180.0f)), 0x40490FDBU);
    EXPECT_EQ(fbits(deg_to_rad_x87(1.0f)), 0x3C8EFA35U);
    EXPECT_EQ(deg_to_rad_x87(INFINITY), INFINITY);
    EXPECT_EQ(deg_to_rad_x87(-INFINITY), -INFINITY);
    EXPECT_EQ(deg_to_rad_x87(-NAN), -INFINITY);
}

TEST(DegToRad, FastPathAgreesAndRarelyDeclines) {
    std::mt19937 rng(0xd2a0);
    std::uniform_real_distribution<float> game(-720.0f, 720.0f);
    long declined = 0;
    constexpr long N = 400000;
    for (long i = 0; i < N; ++i) {
        float x = (i & 1) != 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(rng())) : game(rng);
        if (!std::isfinite(x)) continue;
        float exact = deg_to_rad_x87_exact(x);
        // The hardware's product of the single and the double, stored.
        volatile long double lx = x;
        volatile long double lr = X87_RAD;
        float hw = static_cast<float>(lx * lr);
        ASSERT_EQ(fbits(exact), fbits(hw)) << std::hexfloat << x;
        if (auto fast = deg_to_rad_x87_fast(x)) {
            ASSERT_EQ(fbits(*fast), fbits(exact)) << std::hexfloat << x;
        } else {
            ++declined;
        }
    }
    std::printf("deg_to_rad_x87: fast path declined %ld of %ld\n", declined, N);
    EXPECT_LT(declined, N * 5 / 100);
}

TEST(RoundF32Exact, ZeroAndSigns) {
    EXPECT_FALSE(round_f32_fast(0.0, 0.0).has_value());
    EXPECT_FALSE(round_f32_fast(-0.0, 1.0).has_value());
    // p*q = -0 and r*s = +0 give +0.
    EXPECT_EQ(fbits(round_f32_exact(0.0, 0.0, -0.0, 1.0, 0.0, 1.0)), fbits(0.0f));
    EXPECT_EQ(fbits(round_f32_exact(-0.0, 0.0, -0.0, 1.0, -0.0, 1.0)), fbits(-0.0f));
}

// Products of singles and a sum of two such, as the axis code forms them,
// against the hardware; half the cases cancel heavily.
TEST(RoundF32Exact, MatchesHardware) {
    std::mt19937 rng(0x20f32);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 300000; ++i) {
        double p = static_cast<double>(unit(rng)) * unit(rng);  // exact
        double q = unit(rng);
        double r = unit(rng);
        double s = unit(rng);
        if ((i & 1) != 0) {
            // r*s close to -p*q.
            s = static_cast<float>(-p * q / r * (1.0 + static_cast<double>(unit(rng)) * 0x1p-20));
        }
        double u = p * q;
        double a = r * s + u;
        float got = round_f32_exact(a, std::fabs(a) + std::fabs(u), p, q, r, s);
        volatile long double lp = p, lq = q, lr = r, ls = s;
        long double pq = lp * lq;
        long double rs = lr * ls;
        volatile long double sum = pq + rs;
        float hw = static_cast<float>(sum);
        ASSERT_EQ(fbits(got), fbits(hw)) << std::hexfloat << p << " " << q << " " << r << " " << s;
    }
}

// What the hardware x87 stores for p*q + r*s.
float hw_round_f32(double p, double q, double r, double s) {
    volatile long double lp = p, lq = q, lr = r, ls = s;
    long double pq = lp * lq;
    long double rs = lr * ls;
    volatile long double sum = pq + rs;
    return static_cast<float>(sum);
}

// Sums on a single-precision rounding midpoint at the two edges of the
// single's normal range, where the fast path's test built for the normal
// grid does not hold: it declines, and the exact path rounds as the x87.
TEST(RoundF32Exact, EdgesOfTheNormalRange) {
    struct Case {
        double p, q, r, s;
        float want;
    };
    const Case cases[] = {
        // 2^-126 - 2^-150, the midpoint below the smallest normal, less or
        // plus 2^-184: the double sum is the midpoint and rounds to 2^-126.
        {0x1.fffffep-127, 1.0, -0x1p-184, 1.0, 0x1.fffffcp-127f},
        {0x1.fffffep-127, 1.0, 0x1p-184, 1.0, 0x1p-126f},
        {-0x1.fffffep-127, 1.0, 0x1p-184, 1.0, -0x1.fffffcp-127f},
        {0x1.fffffep-127, 1.0, -0x1p-170, 0x1.8p0, 0x1.fffffcp-127f},
        // Cancellation onto 2^128 - 2^103, the midpoint above FLT_MAX, which
        // rounds to even: the infinity. Just below it, FLT_MAX.
        {0x1.0000004p65, 0x1.0000002p64, -0x1.0000014000001p128, 1.0, INFINITY},
        {-0x1.0000004p65, 0x1.0000002p64, 0x1.0000014000001p128, 1.0, -INFINITY},
        {0x1.0000004p65, 0x1.0000002p64, -0x1.0000014000002p128, 1.0, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hexfloat << c.p << " " << c.q << " " << c.r << " " << c.s);
        double u = c.p * c.q;
        double a = c.r * c.s + u;
        double b = std::fabs(a) + std::fabs(u);
        EXPECT_FALSE(round_f32_fast(a, b).has_value());
        EXPECT_EQ(fbits(round_f32_exact(a, b, c.p, c.q, c.r, c.s)), fbits(c.want));
        EXPECT_EQ(fbits(hw_round_f32(c.p, c.q, c.r, c.s)), fbits(c.want));
    }
}

// Seeded sums around 2^-126 and 2^128, with and without cancellation, on and
// near single-precision midpoints: the exact path matches the hardware, and
// so does the fast path wherever it answers.
TEST(RoundF32Exact, MatchesHardwareAtTheEdges) {
    std::mt19937_64 rng(0xed9e);
    std::uniform_int_distribution<int> steps(-64, 64);
    std::uniform_int_distribution<int> far(20, 80);
    std::uniform_real_distribution<double> unit(0.5, 1.0);
    long answered = 0;
    for (int i = 0; i < 200000; ++i) {
        const double edge = (i & 1) != 0 ? 0x1p-126 : 0x1p128;
        // A target on the single grid's midpoints (or a whole step) near the
        // edge, nudged by a few units of the double.
        double step = edge == 0x1p-126 ? 0x1p-150 : 0x1p103;
        double target = edge + step * steps(rng);
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
            target = std::nextafter(target, (rng() & 1) != 0 ? INFINITY : 0.0);
        }
        double p = 0, q = 1, r = 0, s = 1;
        if ((i & 2) != 0) {
            // No cancellation: the target plus a far smaller term.
            p = target;
            q = 1.0;
            r = std::ldexp((rng() & 1) != 0 ? 1.0 : -1.0, -far(rng)) * edge;
            s = unit(rng);
        } else {
            // Cancellation: a product up to four times the target, and the
            // second one taking most of it back.
            p = target * static_cast<double>(static_cast<float>(1.0 + 3.0 * unit(rng)));
            q = static_cast<float>(unit(rng) + 0.5);
            r = -(p * q - target);
            s = 1.0;
            if ((rng() & 1) != 0) r = std::nextafter(r, (rng() & 1) != 0 ? INFINITY : -INFINITY);
        }
        if ((rng() & 1) != 0) {
            p = -p;
            r = -r;
        }
        double u = p * q;
        double a = r * s + u;
        double b = std::fabs(a) + std::fabs(u);
        float hw = hw_round_f32(p, q, r, s);
        ASSERT_EQ(fbits(round_f32_exact(a, b, p, q, r, s)), fbits(hw))
            << std::hexfloat << p << " " << q << " " << r << " " << s;
        if (auto fast = round_f32_fast(a, b)) {
            ASSERT_EQ(fbits(*fast), fbits(hw)) << std::hexfloat << p << " " << q << " " << r << " " << s;
            ++answered;
        }
    }
    // The fast path still answers those clear of a midpoint (about a quarter).
    EXPECT_GT(answered, 200000 / 5);
}

TEST(AnglesToAxis, FixedValues) {
    Axis a = angles_to_axis(0, 0, 0);
    expect_vec(a[0], {1.0f, 0.0f, -0.0f});
    expect_vec(a[1], {0.0f, -1.0f, -0.0f});
    expect_vec(a[2], {0.0f, 0.0f, 1.0f});
    Axis b = angles_to_axis(0, 90, 0);
    expect_vec(b[0], {-4.3711388e-8f, 1.0f, -0.0f});
    expect_vec(b[1], {1.0f, 4.3711388e-8f, -0.0f});
    Axis e = angles_to_entity_axis(0, 0, 0);
    expect_vec(e[1], {0.0f, 1.0f, 0.0f});
    expect_vec(e[0], a[0]);
    expect_vec(e[2], a[2]);
    // The single-precision trigonometry gives the same at these angles.
    Axis d = angles_deg_to_axis(0, 0, 0);
    for (int i = 0; i < 3; ++i) expect_vec(d[i], a[i]);
}

// The axes of a few angles asked for over and over, in a seeded order that
// makes them share the places an axis is kept in, are each the axis its own
// angles give.
TEST(AnglesToAxis, AKeptAxisIsTheOneItsAnglesGive) {
    std::mt19937 rng(0x5ee7);
    std::uniform_real_distribution<float> deg(-400.0f, 400.0f);
    std::vector<std::array<float, 3>> angles(200);
    for (std::array<float, 3>& a : angles) a = {deg(rng), deg(rng), deg(rng)};
    angles[0] = {0.0f, 0.0f, 0.0f};
    angles[1] = {-0.0f, 0.0f, 0.0f};
    std::vector<Axis> want;
    for (const std::array<float, 3>& a : angles) {
        float s[3], c[3];
        for (int k = 0; k < 3; ++k) math::sincosf(deg_to_rad_x87(a[static_cast<std::size_t>(k)]), s[k], c[k]);
        want.push_back(axis_from_sines(s[0], c[0], s[1], c[1], s[2], c[2]));
    }
    for (int i = 0; i < 5000; ++i) {
        const std::size_t n = rng() % angles.size();
        const Axis got = angles_deg_to_axis(angles[n][0], angles[n][1], angles[n][2]);
        for (std::size_t row = 0; row < 3; ++row) {
            for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(fbits(got[row][k]), fbits(want[n][row][k])) << n;
        }
    }
}

// Every component against the hardware x87 evaluation of the same
// expressions from the same narrowed sines and cosines.
TEST(AnglesToAxis, MatchesHardware) {
    std::mt19937 rng(0xa415);
    std::uniform_real_distribution<float> deg(-400.0f, 400.0f);
    for (int i = 0; i < 20000; ++i) {
        float ang[3] = {deg(rng), deg(rng), deg(rng)};
        if (i % 7 == 0) ang[i % 3] = static_cast<float>(90 * (i % 5));
        bool single = (i & 1) != 0;
        Axis got = single ? angles_deg_to_axis(ang[0], ang[1], ang[2]) : angles_to_axis(ang[0], ang[1], ang[2]);
        float s[3], c[3];
        for (int k = 0; k < 3; ++k) {
            float r = deg_to_rad_x87(ang[k]);
            if (single) {
                math::sincosf(r, s[k], c[k]);
            } else {
                s[k] = static_cast<float>(math::sin(r));
                c[k] = static_cast<float>(math::cos(r));
            }
        }
        volatile long double sp = s[0], sy = s[1], cy = c[1], sr = s[2], cr = c[2];
        long double t1 = sp * -sr, t2 = sp * cr;
        const float want[3][3] = {
            {c[1] * c[0], s[1] * c[0], -s[0]},
            {static_cast<float>(t1 * cy + cr * sy), static_cast<float>(t1 * sy + -cr * cy),
             static_cast<float>(static_cast<double>(c[0]) * -static_cast<double>(s[2]))},
            {static_cast<float>(t2 * cy + sr * sy), static_cast<float>(t2 * sy + -sr * cy), c[0] * c[2]},
        };
        for (int row = 0; row < 3; ++row) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(fbits(got[row][k]), fbits(want[row][k]))
                    << row << k << " " << ang[0] << " " << ang[1] << " " << ang[2];
            }
        }
    }
}

TEST(X87Angles, SqrtModes) {
    Ext80 m4 = x87_from_f32(-4.0f);
    EXPECT_EQ(x87_sqrt_to_f32(0, m4), 2.0f);
    EXPECT_TRUE(std::isnan(x87_sqrt_to_f32(1, m4)));
    EXPECT_TRUE(std::isnan(x87_sqrt_to_f32(2, m4)));
    EXPECT_EQ(fbits(x87_sqrt_to_f32(0, x87_from_f32(-0.0f))), fbits(-0.0f));
    EXPECT_EQ(x87_sqrt_to_f32(1, x87_from_f32(9.0f)), 3.0f);
    EXPECT_EQ(x87_sqrt_to_f32(2, x87_from_f32(9.0f)), 3.0f);
}

TEST(X87Angles, RadiansToDegrees) {
    EXPECT_EQ(x87_rad_to_deg_f32(static_cast<float>(M_PI)), 180.0f);
    EXPECT_EQ(fbits(x87_rad_to_deg_wrapped_ext(x87_from_f64(X87_PI_D), -0.0, 180.0f)), fbits(0.0f));
    EXPECT_EQ(fbits(x87_rad_to_deg_wrapped(-0.0, 180.0)), fbits(-0.0f));
    EXPECT_EQ(x87_rad_to_deg_wrapped(-M_PI / 2, 180.0), 270.0f);
    EXPECT_EQ(x87_rad_to_deg_wrapped_ext(x87_from_f64(X87_PI_D), M_PI / 2, -180.0f), 270.0f);
}

TEST(X87Angles, Normalize360) {
    EXPECT_EQ(x87_angle_normalize_360(0.0f), Ext80{});
    EXPECT_EQ(x87_angle_normalize_360(-0.0f).sign, 0);
    EXPECT_EQ(x87_angle_normalize_360(-0.0f).mantissa, 0U);
    EXPECT_EQ(x87_angle_normalize_360(720.0f), (Ext80{0x9240000000000000ULL, -79, 0}));
    EXPECT_EQ(x87_angle_normalize_360(-90.0f), (Ext80{0x86FFFFEDB8000000ULL, -55, 0}));
    std::mt19937 rng(0x360);
    std::uniform_real_distribution<float> deg(-1e5f, 1e5f);
    const Ext80 full = x87_from_f32(360.0f);
    for (int i = 0; i < 10000; ++i) {
        Ext80 n = x87_angle_normalize_360(deg(rng));
        ASSERT_EQ(n.sign, 0);
        ASSERT_LT(x87_cmp(n, full), 0);
    }
}

// Both readings of an axis: the fixed cases each names, then a round trip
// through the entity axis of angles clear of the poles.
TEST(AxisToAngles, FixedCases) {
    const Axis identity{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    const Axis up{{{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}};
    const Axis down{{{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}};
    struct Case {
        const char* name;
        Vec3 (*fn)(const Axis&);
        Axis axis;
        Vec3 want;
    };
    const Case cases[] = {
        {"identity", axis_to_angles, identity, {0.0f, 0.0f, 0.0f}},
        {"straight up", axis_to_angles, up, {270.0f, 0.0f, 0.0f}},
        {"straight down", axis_to_angles, down, {90.0f, 0.0f, 0.0f}},
        {"identity with roll", axis_to_angles_with_roll, identity, {0.0f, 0.0f, 0.0f}},
        {"up with roll", axis_to_angles_with_roll, up, {270.0f, 0.0f, 0.0f}},
        {"down with roll", axis_to_angles_with_roll, down, {90.0f, 0.0f, 0.0f}},
        // A left row that has turned onto the vertical: the roll is a quarter
        // turn by the sign of its height.
        {"rolled left", axis_to_angles, {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}}},
         {0.0f, 0.0f, 90.0f}},
        {"rolled right", axis_to_angles, {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}}},
         {0.0f, 0.0f, -90.0f}},
        {"rolled with roll", axis_to_angles_with_roll,
         {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}}}, {0.0f, 0.0f, 90.0f}},
        // A left row of zeros leaves no direction: both readings say -90.
        {"no left row", axis_to_angles, {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}},
         {0.0f, 0.0f, -90.0f}},
        {"no left row with roll", axis_to_angles_with_roll,
         {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}}, {0.0f, 0.0f, -90.0f}},
        {"turned half", axis_to_angles_with_roll, {{{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}},
         {0.0f, 180.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 got = c.fn(c.axis);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-4f) << k;
    }
}

TEST(AxisToAngles, RoundTripsTheEntityAxis) {
    const float angles[][3] = {{10.0f, 20.0f, 30.0f}, {-45.0f, 135.0f, -60.0f}, {80.0f, 300.0f, 170.0f},
                               {5.0f, 359.0f, -170.0f}, {-30.0f, 90.0f, 0.0f}};
    for (const auto& a : angles) {
        SCOPED_TRACE(::testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        const Axis axis = angles_to_entity_axis(a[0], a[1], a[2]);
        for (auto fn : {axis_to_angles, axis_to_angles_with_roll}) {
            const Vec3 got = fn(axis);
            for (int k = 0; k < 3; ++k) {
                float d = std::fmod(got[k] - a[k] + 720.0f, 360.0f);
                if (d > 180.0f) d -= 360.0f;
                EXPECT_NEAR(d, 0.0f, 2e-3f) << k << " got " << got[k];
            }
        }
    }
}

TEST(AxisToAngles, NonFiniteRowsGiveAnAnswer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Axis bad{{{nan, 1.0f, 0.0f}, {nan, nan, nan}, {0.0f, 0.0f, 1.0f}}};
    EXPECT_TRUE(std::isnan(axis_to_angles(bad)[0]));
    EXPECT_TRUE(std::isnan(axis_to_angles_with_roll(bad)[0]));
}

}  // namespace
}  // namespace brov::math

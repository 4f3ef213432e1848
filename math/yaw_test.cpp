#include "math/yaw.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "math/bits_testing.h"
#include "math/math.h"

namespace brov::math {
namespace {

TEST(VectorToYaw, YawOfADirection) {
    struct Case {
        float x;
        float y;
        float cod2;
        float cod4;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {-0.0f, -0.0f, 0, 0}, {0, -1, 270, 270}, {-1, 0, 180, 180}, {0, 1, 90, 90}, {1, -0.0f, -0.0f, 0.0f},
        {1, 1, 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y);
        EXPECT_EQ(fbits(vector_to_yaw_cod2(c.x, c.y)), fbits(c.cod2));
        EXPECT_EQ(fbits(vector_to_yaw_cod4(c.x, c.y)), fbits(c.cod4));
    }
    // A tiny negative angle: 360 − 2^-20-ish stays below 360.
    const float yaw = vector_to_yaw_cod2(1.0f, -1e-6f);
    EXPECT_GT(yaw, 359.99f);
    EXPECT_LT(yaw, 360.0f);
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// The yaw as it was worked out before the bracket: every result straight
// from the correctly rounded double angle.
float plain_yaw_cod2(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = static_cast<float>(math::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 /
                                       3.141592653589793);
    return a < 0.0f ? a + 360.0f : a;
}

float plain_yaw_cod4(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    const float a = static_cast<float>(math::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 /
                                       3.141592653589793);
    return a < 0.0f ? a + 360.0f : 0.0f + a;
}

float yaw_step_floats(float f, int steps) {
    for (int i = 0; i < steps; ++i) f = std::nextafter(f, INFINITY);
    for (int i = 0; i > steps; --i) f = std::nextafter(f, -INFINITY);
    return f;
}

// Directions from several families: any finite bit pattern, unit vectors
// at every scale, near the axes and the diagonals, and either side of the
// table's steps (i + 1/2)/64, where the short evaluation changes entry.
std::vector<std::pair<float, float>> seeded_yaw_directions(std::uint64_t seed, int per_family) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    std::uniform_int_distribution<int> scale(-40, 40);
    std::uniform_int_distribution<int> ulps(-4, 4);
    std::uniform_int_distribution<int> step(0, 63);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto finite = [&] {
        for (;;) {
            const float f = std::bit_cast<float>(bits(rng));
            if (std::isfinite(f)) return f;
        }
    };
    const auto sign = [&](float f) { return (bits(rng) & 1) != 0 ? -f : f; };
    std::vector<std::pair<float, float>> out;
    for (int n = 0; n < per_family; ++n) {
        out.emplace_back(finite(), finite());
        const double a = angle(rng);
        const double s = std::ldexp(1.0, scale(rng));
        out.emplace_back(static_cast<float>(std::cos(a) * s), static_cast<float>(std::sin(a) * s));
        const float m = std::ldexp(1.0f + std::fabs(unit(rng)), scale(rng));
        out.emplace_back(sign(m), sign(yaw_step_floats(m, ulps(rng))));
        out.emplace_back(sign(m), sign(m * std::ldexp(std::fabs(unit(rng)), -scale(rng) / 2 - 30)));
        const float k = static_cast<float>(2 * step(rng) + 1);
        const float big = std::ldexp(1.0f, 7 + scale(rng) / 4);
        const float small = yaw_step_floats(k * std::ldexp(1.0f, scale(rng) / 4), ulps(rng));
        if ((bits(rng) & 1) != 0)
            out.emplace_back(sign(big), sign(small));
        else
            out.emplace_back(sign(small), sign(big));
        out.emplace_back(unit(rng) * 64.0f, unit(rng) * 64.0f);
    }
    return out;
}

// Zeros of both signs, infinities, NaNs, subnormals, the extremes of the
// single range, the axes, the diagonals and the steps of the table.
std::vector<std::pair<float, float>> edge_yaw_directions() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float sub = std::bit_cast<float>(0x007FFFFFu);
    const float least = std::numeric_limits<float>::min();
    const float most = std::numeric_limits<float>::max();
    const std::vector<float> values = {0.0f,
                                       -0.0f,
                                       inf,
                                       -inf,
                                       nan,
                                       tiny,
                                       -tiny,
                                       sub,
                                       -sub,
                                       least,
                                       -least,
                                       most,
                                       -most,
                                       1.0f,
                                       -1.0f,
                                       0.5f,
                                       3.0f,
                                       -7.25f,
                                       yaw_step_floats(1.0f, 1),
                                       yaw_step_floats(1.0f, -1),
                                       1e-30f,
                                       1e30f,
                                       123.456f};
    std::vector<std::pair<float, float>> out;
    for (float x : values)
        for (float y : values) out.emplace_back(x, y);
    for (int i = 0; i <= 128; ++i) {
        const float k = static_cast<float>(i);
        for (int d = -2; d <= 2; ++d) {
            out.emplace_back(128.0f, yaw_step_floats(k, d));
            out.emplace_back(yaw_step_floats(k, d), -128.0f);
            out.emplace_back(-128.0f, yaw_step_floats(-k, d));
        }
    }
    return out;
}

TEST(VectorToYaw, BracketHoldsTheCorrectlyRoundedAngle) {
    std::vector<std::pair<float, float>> cases = seeded_yaw_directions(0x5eed0124, 50000);
    const std::vector<std::pair<float, float>> edges = edge_yaw_directions();
    cases.insert(cases.end(), edges.begin(), edges.end());
    std::size_t bracketed = 0;
    for (const auto& [x, y] : cases) {
        const std::optional<detail::AngleBracket> b = detail::yaw_angle_bracket(x, y);
        const bool special = !std::isfinite(x) || !std::isfinite(y) || x == 0.0f || y == 0.0f;
        ASSERT_EQ(b.has_value(), !special) << x << " " << y;
        if (!b) continue;
        ++bracketed;
        const double angle = math::atan2(static_cast<double>(y), static_cast<double>(x));
        ASSERT_LE(b->lo, angle) << x << " " << y;
        ASSERT_GE(b->hi, angle) << x << " " << y;
        ASSERT_EQ(std::signbit(b->lo), std::signbit(angle)) << x << " " << y;
        ASSERT_EQ(std::signbit(b->hi), std::signbit(angle)) << x << " " << y;
        // The evaluation keeps well inside the bracket, as its error bound
        // says: a lost term or a wrong step shows here first.
        ASSERT_LE(std::fabs(b->approx - angle), 0x1p-48 * std::fabs(angle)) << x << " " << y;
    }
    EXPECT_GT(bracketed, cases.size() / 2);
}

TEST(VectorToYaw, MatchesThePlainYawBitForBit) {
    std::vector<std::pair<float, float>> cases = seeded_yaw_directions(0x0124cafe, 50000);
    const std::vector<std::pair<float, float>> edges = edge_yaw_directions();
    cases.insert(cases.end(), edges.begin(), edges.end());
    for (const auto& [x, y] : cases) {
        ASSERT_EQ(fbits(vector_to_yaw_cod2(x, y)), fbits(plain_yaw_cod2(x, y))) << x << " " << y;
        ASSERT_EQ(fbits(vector_to_yaw_cod4(x, y)), fbits(plain_yaw_cod4(x, y))) << x << " " << y;
        if (x != 0.0f || y != 0.0f) {
            ASSERT_EQ(fbits(detail::yaw_degrees_plain(x, y)),
                      fbits(static_cast<float>(math::atan2(static_cast<double>(y), static_cast<double>(x)) *
                                               180.0 / 3.141592653589793)));
        }
    }
}

// Directions whose yaw in degrees lies closest to a rounding boundary of
// the single, found among many: where a bracket too narrow for its error
// would give the wrong single.
TEST(VectorToYaw, MatchesThePlainYawNearSingleRoundingBoundaries) {
    std::mt19937_64 rng(0xb0a7d);
    std::uniform_real_distribution<float> unit(-100.0f, 100.0f);
    int hard = 0;
    for (int n = 0; n < 400000; ++n) {
        const float x = unit(rng);
        const float y = unit(rng);
        if (x == 0.0f && y == 0.0f) continue;
        const double q =
            math::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / 3.141592653589793;
        const float f = static_cast<float>(q);
        const float other = std::nextafter(f, q > static_cast<double>(f) ? INFINITY : -INFINITY);
        const double mid = (static_cast<double>(f) + static_cast<double>(other)) / 2.0;
        if (!(std::fabs(q - mid) < 0x1p-14 * std::fabs(static_cast<double>(other) - static_cast<double>(f))))
            continue;
        ++hard;
        ASSERT_EQ(fbits(vector_to_yaw_cod2(x, y)), fbits(plain_yaw_cod2(x, y))) << x << " " << y;
        ASSERT_EQ(fbits(vector_to_yaw_cod4(x, y)), fbits(plain_yaw_cod4(x, y))) << x << " " << y;
    }
    EXPECT_GT(hard, 0);
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// At t = i/64 the short evaluation is the table's entry alone, which must
// be the correctly rounded arc tangent.
TEST(VectorToYaw, TableStepsAreTheCorrectlyRoundedArcTangents) {
    for (int i = 1; i <= 64; ++i) {
        SCOPED_TRACE(i);
        const std::optional<detail::AngleBracket> b = detail::yaw_angle_bracket(64.0f, static_cast<float>(i));
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(dbits(b->approx), dbits(math::atan(i / 64.0)));
    }
}

}  // namespace
}  // namespace brov::math

namespace brov::math {
namespace {

// The best integer direction with both parts below 2^24 along the angle
// theta, from the continued fraction of the tangent's ratio (exact on the
// double ratio): within about 2^-46 of theta, so a theta at a rounding
// midpoint of the yaw gives a direction whose bracket often straddles it.
std::pair<float, float> direction_along(double theta) {
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const bool flat = std::fabs(c) >= std::fabs(s);
    const double ratio = flat ? std::fabs(s / c) : std::fabs(c / s);
    int e = 0;
    const double m = std::frexp(ratio, &e);
    std::uint64_t num = static_cast<std::uint64_t>(std::ldexp(m, 53));
    std::uint64_t den = std::uint64_t{1} << (53 - e);
    std::uint64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    std::uint64_t p = 0, q = 1;
    while (den != 0) {
        const std::uint64_t a = num / den;
        if (a >= (std::uint64_t{1} << 25)) break;
        const std::uint64_t h = a * h1 + h2;
        const std::uint64_t k = a * k1 + k2;
        if (h >= (std::uint64_t{1} << 24) || k >= (std::uint64_t{1} << 24)) break;
        p = h;
        q = k;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        const std::uint64_t r = num - a * den;
        num = den;
        den = r;
    }
    const auto along = static_cast<float>(q);
    const auto across = static_cast<float>(p);
    const float x = flat ? along : across;
    const float y = flat ? across : along;
    return {std::copysign(x, static_cast<float>(c)), std::copysign(y, static_cast<float>(s))};
}

// Directions aimed at the midpoints between neighbouring singles of the
// yaw, and those of them whose bracket cannot decide: the long way must
// give every one the plain yaw.
TEST(VectorToYaw, MatchesThePlainYawAtRoundingMidpoints) {
    std::mt19937_64 rng(0x51de);
    std::uniform_real_distribution<float> degrees(-179.0f, 179.0f);
    int undecided = 0;
    for (int n = 0; n < 4000; ++n) {
        const float f = degrees(rng);
        if (std::fabs(f) < 0.5f || std::fabs(std::fabs(f) - 90.0f) < 0.5f) continue;
        const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2.0;
        const auto [x, y] = direction_along(mid * 3.141592653589793 / 180.0);
        const std::optional<detail::AngleBracket> b = detail::yaw_angle_bracket(x, y);
        ASSERT_TRUE(b.has_value());
        const float lo = static_cast<float>(b->lo * 180.0 / 3.141592653589793);
        const float hi = static_cast<float>(b->hi * 180.0 / 3.141592653589793);
        undecided += fbits(lo) != fbits(hi);
        ASSERT_EQ(fbits(vector_to_yaw_cod2(x, y)), fbits(plain_yaw_cod2(x, y))) << x << " " << y;
        ASSERT_EQ(fbits(vector_to_yaw_cod4(x, y)), fbits(plain_yaw_cod4(x, y))) << x << " " << y;
    }
    EXPECT_GE(undecided, 1000);
}

}  // namespace
}  // namespace brov::math

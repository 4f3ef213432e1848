// The CoD4 extended-precision angle and vector steps, against the hardware
// x87 `long double` (64-bit significand, round to nearest) as the oracle.
#include "math/x87_angle_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/internal_error.h"
#include "math/bits_testing.h"
#include "math/math.h"

namespace brov::math {
namespace {

using LD = long double;

// Rebuilds the value as mantissa * 2^exponent with the sign apart, so a mantissa of 2^63 with
// exponent -63 is 1. A 64-bit significand holds the whole mantissa, so the conversion itself does
// not round.
LD ld_of(const Ext80& e) {
    const LD m = std::ldexp(static_cast<LD>(e.mantissa), e.exponent);
    return e.sign != 0 ? -m : m;
}

// Repeats the wrap in the same order of operations. The reciprocal must be the widened single; a
// long double 1/360 would give other last bits.
LD ld_wrap_180(LD x) {
    const LD q = x * static_cast<LD>(X87_INV_360);
    const LD whole = std::floor(q + static_cast<LD>(0.5f));
    return (q - whole) * static_cast<LD>(360.0f);
}

TEST(AngleNormalize180X87, SingleReciprocalShowsInTheResults) {
    struct Case {
        double in;
        double out;
    };
    // The single reciprocal lies slightly above 1/360. So 180 gives q just over 0.5, the floor
    // becomes 1 and the result turns negative, while -180 falls just below -0.5 and comes out
    // positive.
    for (const Case c : {Case{90.0, 90.00000217929482}, Case{180.0, -179.99999564141035},
                         Case{-180.0, 179.99999564141035}, Case{0.0, 0.0}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dbits(angle_normalize_180_x87(c.in)), dbits(c.out));
    }
}

TEST(AngleNormalize180X87, MatchesTheHardwareOnSeededAngles) {
    std::mt19937_64 rng(142);
    std::uniform_real_distribution<double> angle(-5000.0, 5000.0);
    for (int i = 0; i < 4000; ++i) {
        // Alternates full doubles with doubles that fit a single, to cover both long and short
        // significands.
        const double x = i % 2 == 0 ? angle(rng) : static_cast<double>(static_cast<float>(angle(rng)));
        SCOPED_TRACE(x);
        ASSERT_EQ(dbits(angle_normalize_180_x87(x)), dbits(static_cast<double>(ld_wrap_180(x))));
        const Ext80 a = x87_from_f64(x);
        const Ext80 b = x87_from_f32(static_cast<float>(angle(rng)));
        // Compared as long doubles without narrowing, because the wrapped difference is returned
        // extended.
        ASSERT_EQ(ld_of(vector_op_x87_b(a, b)), ld_wrap_180(ld_of(a) - ld_of(b)));
    }
}

TEST(ClampSymmetricX87, ClampsBothWays) {
    struct Case {
        float x;
        float out;
    };
    const Ext80 ten = x87_from_f32(10.0f);
    // The inputs 10 and -10 sit exactly on the limits: x - m and x + m are then 0, neither test
    // fires, and x itself comes back.
    for (const Case c : {Case{15.0f, 10.0f}, Case{-15.0f, -10.0f}, Case{5.0f, 5.0f}, Case{10.0f, 10.0f},
                         Case{-10.0f, -10.0f}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(x87_to_f32(clamp_symmetric_x87(x87_from_f32(c.x), ten)), c.out);
    }
}

TEST(TurretAimStepX87, MovesByAtMostOneFramesTurn) {
    // The widened 0.05f is a little above 0.05, so the product with 200 exceeds 10 by about
    // 1.5e-7.
    const double limit = 10.000000149011612;
    {
        SCOPED_TRACE("a far goal: the base and the second angle move by the frame limit");
        std::array<float, 4> aim{100.0f, 0.0f, 50.0f, 0.0f};
        vector_op_x87_a(aim);
        EXPECT_EQ(aim[0], 100.0f);
        // The base moved by the limit; the angle followed it by exactly 10.
        EXPECT_EQ(aim[1], 10.0f);
        // The exact difference is about 39.99999985, which rounds to 40 as a single.
        EXPECT_EQ(aim[2], static_cast<float>(50.0 - limit));
        // The base's single rounding (10) less the angle leaves no lag.
        EXPECT_EQ(aim[3], 0.0f);
    }
    {
        SCOPED_TRACE("a near goal is reached at once, up to the single 1/360's error");
        // The differences of 2 lie inside both limits, so neither clamp acts. What remains is the
        // reciprocal's relative error of about 2.4e-8, hence the tolerances.
        std::array<float, 4> aim{3.0f, 1.0f, -2.0f, 0.0f};
        vector_op_x87_a(aim);
        EXPECT_NEAR(aim[1], 3.0f, 1e-6f);
        EXPECT_NEAR(aim[2], 0.0f, 1e-6f);
        EXPECT_NEAR(aim[3], 0.0f, 1e-6f);
    }
    std::mt19937_64 rng(1420);
    std::uniform_real_distribution<float> deg(-720.0f, 720.0f);
    const LD lim = static_cast<LD>(0.05f) * static_cast<LD>(200.0f);
    // Decides on differences narrowed to double, as the tested clamp does, so both choose their
    // branch by the same rule.
    const auto clamp = [](LD x, LD m) -> LD {
        if (static_cast<double>(x - m) > 0.0) return m;
        if (!(static_cast<double>(x + m) >= 0.0)) return -m;
        return x;
    };
    for (int i = 0; i < 2000; ++i) {
        // Angles up to two turns either way make the wrap remove whole turns; the lag stays within
        // about 7.2 degrees.
        std::array<float, 4> aim{deg(rng), deg(rng), deg(rng), deg(rng) * 0.01f};
        // One widened operand is enough to carry the whole addition out in long double.
        const LD base = static_cast<LD>(aim[1]) + aim[3];
        const LD a = base + clamp(ld_wrap_180(static_cast<LD>(aim[0]) - base), lim);
        const LD p = static_cast<LD>(aim[2]) + clamp(ld_wrap_180(0.0L - aim[2]), lim);
        const LD y = static_cast<LD>(aim[1]) + clamp(ld_wrap_180(a - aim[1]), 10.0L);
        // Mirrors the two roundings of the lag: the base to a single first, then the difference
        // from the unrounded y.
        const float want_r = static_cast<float>(static_cast<LD>(static_cast<float>(a)) - y);
        // The expected values had to be worked out before this call, which overwrites three of the
        // four inputs they come from.
        vector_op_x87_a(aim);
        ASSERT_EQ(fbits(aim[1]), fbits(static_cast<float>(y)));
        ASSERT_EQ(fbits(aim[2]), fbits(static_cast<float>(p)));
        ASSERT_EQ(fbits(aim[3]), fbits(want_r));
    }
}

TEST(MissileHelpersX87, MatchTheHardwareOnSeededInputs) {
    std::mt19937_64 rng(14200);
    std::uniform_real_distribution<float> v(-3000.0f, 3000.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        const float deg = v(rng);
        const auto [s, c] = missile_helper_a_cod4(deg);
        const float rad = static_cast<float>(static_cast<LD>(0.017453292519943295) * deg);
        // Both sides call the same sinf, so this checks the conversion to radians and the
        // widening, not the accuracy of the sine.
        ASSERT_EQ(fbits(x87_to_f32(s)), fbits(sinf(rad)));
        ASSERT_EQ(fbits(x87_to_f32(c)), fbits(cosf(rad)));

        const float t = unit(rng);
        const float a = v(rng);
        const float b = v(rng);
        ASSERT_EQ(fbits(missile_helper_b_cod4(t, a, b)),
                  fbits(static_cast<float>(static_cast<LD>(a) + (static_cast<LD>(b) - a) * t)));

        const Vec3 p{v(rng), v(rng), v(rng)};
        const Vec3 q{v(rng), v(rng), v(rng)};
        std::array<float, 9> m{};
        for (float& e : m) e = unit(rng);
        // A product of two singles can need 48 significant bits, so an early narrowing of the
        // factor to a float would show in the results.
        const Ext80 se = x87_mul(x87_from_f32(unit(rng)), x87_from_f32(unit(rng)));
        std::array<Ext80, 3> ae{};
        for (Ext80& e : ae) e = x87_mul(x87_from_f32(v(rng)), x87_from_f32(unit(rng)));
        ASSERT_EQ(fbits(dot_x87(ae, p)),
                  fbits(static_cast<float>((ld_of(ae[0]) * p[0] + ld_of(ae[1]) * p[1]) + ld_of(ae[2]) * p[2])));
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const LD cw = ((static_cast<LD>(p[0]) * m[k] + static_cast<LD>(p[1]) * m[k + 3]) +
                           static_cast<LD>(p[2]) * m[k + 6]) + q[k];
            ASSERT_EQ(fbits(missile_helper_c_cod4(p, m, q, k)), fbits(static_cast<float>(cw)));
            // The scaled vector differs between the two forms: here p is multiplied and q added,
            // while the next check multiplies q and adds p.
            ASSERT_EQ(fbits(missile_param_component_cod4(p, q, t, k)),
                      fbits(static_cast<float>(static_cast<LD>(p[k]) * t + q[k])));
            ASSERT_EQ(fbits(missile_param_component_b_cod4(p, q, se, k)),
                      fbits(static_cast<float>(static_cast<LD>(p[k]) + static_cast<LD>(q[k]) * ld_of(se))));
        }
    }
}

// Index 3 is the first one refused; for the matrix it would read element 9 of nine.
TEST(MissileHelpersX87, ComponentIndexAboveTwoIsAnInternalError) {
    const Vec3 p{1, 2, 3};
    EXPECT_THROW(missile_param_component_cod4(p, p, 1.0f, 3), InternalError);
    EXPECT_THROW(missile_param_component_b_cod4(p, p, x87_from_f32(1.0f), 3), InternalError);
    EXPECT_THROW(missile_helper_c_cod4(p, {}, p, 3), InternalError);
}

// Two keys differ only by case, so "30" shows that the earlier entry wins. The entry with an empty
// key must not serve as a fallback: "missing" still yields an empty string, not "blank".
TEST(FindVehicleInfoField, FirstCaseInsensitiveMatch) {
    const std::vector<std::pair<std::string, std::string>> entries{
        {"Type", "4 wheel"}, {"maxSpeed", "30"}, {"MAXSPEED", "99"}, {"", "blank"}};
    const std::vector<std::string_view> names{"maxspeed", "type", "missing", "TYPE"};
    EXPECT_EQ(find_vehicle_info_field(entries, names), (std::vector<std::string>{"30", "4 wheel", "", "4 wheel"}));
    // Without entries there is still one result per name, which is what makes reading element 0
    // valid.
    EXPECT_TRUE(find_vehicle_info_field({}, names)[0].empty());
}

}  // namespace
}  // namespace brov::math

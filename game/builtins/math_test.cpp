/*
 * Calls the math builtins the way a script does and compares values, error texts and the random
 * state with known answers. A test builds a BuiltinFixture for one rules profile, and several loop
 * over MODES so that the same checks run under all four arithmetics. Hand-picked inputs cover
 * refusals, ties, zero vectors and axis directions. A seeded random sweep then compares result
 * bits with the oracle functions, which are picked by the mode number in the same table. The
 * oracles need a long double in the x87 extended format, because modes 0 to 2 round down from it.
 */
#include "game/builtins/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "game/area/relink.h"
#include "game/builtins/builtins_testing.h"
#include "math/math.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using math::Vec3;
using testing::BuiltinFixture;
using testing::vec;

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but differ
// here, and a NaN can match itself.
std::uint32_t fbits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Ties a profile to the arithmetic expected of it. The mode only selects the oracle and is not
// read from the profile, so it has to agree with the math mode the profile really uses.
struct ModeCase {
    const char* what;
    const RulesProfile* profile;
    std::uint8_t mode;
};
// Five profiles cover the four modes, since 1.5 and UO share mode 1. A new profile added here runs
// through each looping test.
const std::array<ModeCase, 5> MODES = {{
    {"1.1", &RULES_COD1_1_1, 0},
    {"1.5", &RULES_COD1_1_5, 1},
    {"UO", &RULES_UO, 1},
    {"CoD2", &RULES_COD2, 2},
    {"CoD4", &RULES_COD4, 3},
}};

TEST(MathBuiltins, RandomDrawsFromTheScriptState) {
    BuiltinFixture f(RULES_COD1_1_1);
    f.level->randoms.script = 0;
    // One step from state 0 gives 2531011, and 2531011 >> 17 is 19. The draw is scaled, not
    // reduced by a modulo: 19/32768 of 100 is below 1 and gives 0, while 19 modulo 100 would give
    // 19.
    EXPECT_EQ(f.call("randomint", {Value::integer(100)})->as_int(), 0);
    EXPECT_EQ(f.level->randoms.script, 2531011u);
    std::uint32_t s = 0;
    EXPECT_EQ(script_random_draw(s), 19u);

    // A range of one still draws.
    const std::uint32_t before = f.level->randoms.script;
    // The result is already certain for a range of one, yet both calls must advance the state, or
    // later draws in a script would shift. Two manual steps from the saved state give the expected
    // value.
    EXPECT_EQ(f.call("randomint", {Value::integer(1)})->as_int(), 0);
    EXPECT_EQ(f.call("randomintrange", {Value::integer(5), Value::integer(6)})->as_int(), 5);
    std::uint32_t expect = before;
    script_random_draw(expect);
    script_random_draw(expect);
    EXPECT_EQ(f.level->randoms.script, expect);

    // A Float count is truncated: 2.9 draws as 2.
    for (std::uint32_t seed : {1u, 77u, 123456789u}) {
        f.level->randoms.script = seed;
        const std::int32_t a = f.call("randomint", {Value::number(2.9f)})->as_int();
        f.level->randoms.script = seed;
        EXPECT_EQ(f.call("randomint", {Value::integer(2)})->as_int(), a);
    }
    f.level->randoms.script = 5;
    // Truncation goes toward zero, so -3.7 becomes -3. Rounding down would give -4 and a range of
    // 14 instead of 13.
    const std::int32_t rf = f.call("randomintrange", {Value::number(-3.7f), Value::integer(10)})->as_int();
    f.level->randoms.script = 5;
    EXPECT_EQ(f.call("randomintrange", {Value::integer(-3), Value::integer(10)})->as_int(), rf);
}

TEST(MathBuiltins, RandomRefusalsDrawNothing) {
    BuiltinFixture f(RULES_UO);
    f.level->randoms.script = 42;
    struct Case {
        const char* name;
        std::vector<Value> args;
        std::string text;
    };
    // Covers both kinds of refusal: a missing or wrongly typed argument, and a number that leaves
    // an empty range, such as 3 to 3. The spelling of the texts differs between the two kinds and
    // is compared exactly.
    const std::vector<Case> cases = {
        {"randomint", {Value::integer(0)}, "RandomInt parm must be positive integer."},
        {"randomint", {Value::integer(-3)}, "RandomInt parm must be positive integer."},
        {"randomint", {f.str("4")}, "randomInt takes a number"},
        {"randomint", {}, "randomInt takes a number"},
        {"randomfloat", {vec(1, 2, 3)}, "randomFloat takes a number"},
        {"randomintrange", {Value::integer(3), Value::integer(3)}, "RandomIntRange range must be positive integer."},
        {"randomintrange", {Value::integer(3)}, "randomIntRange takes two numbers"},
        {"randomfloatrange", {Value::number(1.0f), Value::number(1.0f)},
         "Scr_RandomFloatRange range must be positive float."},
        {"randomfloatrange", {Value::number(1.0f)}, "randomFloatRange takes two numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.error_of(c.name, c.args), c.text);
    }
    // Checked once after all the cases, so a draw by any one of them would show up here.
    EXPECT_EQ(f.level->randoms.script, 42u);
    // A NaN bound passes the ordered comparison.
    EXPECT_TRUE(f.call("randomfloatrange", {Value::number(NAN), Value::number(1.0f)}));
    EXPECT_NE(f.level->randoms.script, 42u);
}

TEST(MathBuiltins, RandomFloatsScaleTheDraw) {
    BuiltinFixture f(RULES_COD2);
    f.level->randoms.script = 0;  // r = 19
    // Unlike randomint, a negative argument is accepted: -1 * 19 / 32768 is about -0.00058.
    EXPECT_EQ(f.call("randomfloat", {Value::integer(-1)})->as_float(),
              static_cast<float>(0.0 + -1.0 * 19.0 * 0x1p-15));
    f.level->randoms.script = 0;
    // The product -0.0 * 19 is -0.0, and adding it to 0.0 gives +0.0. Without that addition the
    // sign bit would survive, which only the bit comparison can detect.
    EXPECT_EQ(fbits(f.call("randomfloat", {Value::number(-0.0f)})->as_float()), fbits(0.0f));
    f.level->randoms.script = 0;
    // The span 6 - 2 = 4 is scaled first and the lower bound added last: 76 / 32768 + 2 is about
    // 2.00232.
    EXPECT_EQ(f.call("randomfloatrange", {Value::number(2.0f), Value::number(6.0f)})->as_float(),
              static_cast<float>(4.0 * 19.0 * 0x1p-15 + 2.0));
}

TEST(MathBuiltins, DistancesAndLengthsOfSmallIntegersAreExactEverywhere) {
    for (const ModeCase& m : MODES) {
        SCOPED_TRACE(m.what);
        BuiltinFixture f(*m.profile);
        // Squares and sums of such small integers fit in single precision, and 25 has an exact
        // root, so the rounding differences between the modes cannot appear.
        EXPECT_EQ(f.call("distance", {vec(0, 0, 0), vec(3, 4, 0)})->as_float(), 5.0f);
        EXPECT_EQ(f.call("distancesquared", {vec(0, 0, 0), vec(3, 4, 0)})->as_float(), 25.0f);
        EXPECT_EQ(f.call("length", {vec(0, 3, 4)})->as_float(), 5.0f);
        EXPECT_EQ(f.call("vectordot", {vec(1, 2, 3), vec(4, 5, 6)})->as_float(), 32.0f);
        // Equal distances give 0, so the comparison is strict: the second point has to be nearer
        // than the third.
        EXPECT_EQ(f.call("closer", {vec(1, 2, 3), vec(5, 5, 5), vec(5, 5, 5)})->as_int(), 0);
        EXPECT_EQ(f.call("closer", {vec(0, 0, 0), vec(1, 0, 0), vec(2, 0, 0)})->as_int(), 1);
        EXPECT_EQ(f.call("closer", {vec(0, 0, 0), vec(2, 0, 0), vec(1, 0, 0)})->as_int(), 0);
        // A zero vector comes back as zero; dividing by its length would give NaN.
        const Vec3 n = f.call("vectornormalize", {vec(0, 0, 0)})->as_vector();
        EXPECT_EQ(n, (Vec3{0, 0, 0}));
        EXPECT_EQ(f.error_of("distance", {vec(0, 0, 0)}), "distance takes two vectors");
        EXPECT_EQ(f.error_of("closer", {vec(0, 0, 0), vec(0, 0, 0), Value::integer(1)}), "closer takes three vectors");
        EXPECT_EQ(f.error_of("anglestoup", {Value::integer(1)}), "anglesTo* takes an angles vector");
    }
}

TEST(MathBuiltins, VectorToAnglesOfTheAxes) {
    for (const ModeCase& m : MODES) {
        SCOPED_TRACE(m.what);
        BuiltinFixture f(*m.profile);
        const auto angles = [&](float x, float y, float z) { return f.call("vectortoangles", {vec(x, y, z)})->as_vector(); };
        // Pitch is positive downward and wrapped to be non-negative, so straight up is -90 and
        // reads 270.
        EXPECT_EQ(angles(0, 0, 1), (Vec3{270, 0, 0}));
        EXPECT_EQ(angles(0, 0, -1), (Vec3{90, 0, 0}));
        // The zero vector has no direction and gets the same answer as straight down, because its
        // z is not above zero.
        EXPECT_EQ(angles(0, 0, 0), (Vec3{90, 0, 0}));
        EXPECT_EQ(angles(0, -1, 0)[1], 270.0f);
        EXPECT_EQ(angles(1, 0, 0), (Vec3{0, 0, 0}));
        EXPECT_EQ(f.error_of("vectortoangles", {Value::integer(1)}), "vectorToAngles takes a vector");
    }
}

TEST(MathBuiltins, TangentOfNinetyIsLargeNotAnError) {
    for (const ModeCase& m : MODES) {
        SCOPED_TRACE(m.what);
        BuiltinFixture f(*m.profile);
        const float t = f.call("tan", {Value::integer(90)})->as_float();
        // The bounds fit an angle rounded to single precision before the tangent. That value lies
        // about 4.4e-8 past a quarter turn, which gives about -2.29e7. A double-precision angle
        // would give a positive value near 1.6e16 instead.
        EXPECT_LT(t, -2.2e7f);
        EXPECT_GT(t, -2.4e7f);
        EXPECT_EQ(f.error_of("tan", {f.str("x")}), "tan takes a number");
    }
}

TEST(MathBuiltins, InverseTrigonometryChecksItsArgument) {
    for (const ModeCase& m : MODES) {
        SCOPED_TRACE(m.what);
        BuiltinFixture f(*m.profile);
        // The refusal prints the argument in its own type, so the Float gives 1.5 and the Integer
        // -2. A wrong type is reported separately, and the string "1" is not converted to a
        // number.
        EXPECT_EQ(f.error_of("acos", {Value::number(1.5f)}), "1.5 out of range");
        EXPECT_EQ(f.error_of("asin", {Value::integer(-2)}), "-2 out of range");
        EXPECT_EQ(f.error_of("acos", {f.str("1")}), "acos takes a number");
        EXPECT_EQ(f.error_of("asin", {}), "asin takes a number");
        EXPECT_EQ(f.error_of("atan", {vec(1, 1, 1)}), "atan takes a number");
        EXPECT_EQ(f.call("acos", {Value::integer(1)})->as_float(), 0.0f);
        EXPECT_EQ(f.call("asin", {Value::integer(0)})->as_float(), 0.0f);
        // These results pass through rounded constants that differ by mode, so they are compared
        // with a tolerance; the sweep below checks exact bits.
        EXPECT_NEAR(f.call("acos", {Value::integer(0)})->as_float(), 90.0f, 1e-5f);
        EXPECT_NEAR(f.call("atan", {Value::integer(1)})->as_float(), 45.0f, 1e-5f);
        EXPECT_NEAR(f.call("sin", {Value::integer(30)})->as_float(), 0.5f, 1e-7f);
        EXPECT_NEAR(f.call("cos", {Value::integer(60)})->as_float(), 0.5f, 1e-7f);
    }
}

TEST(MathBuiltins, SnappingKeepsAnglesAwayFromWholeDegrees) {
    // 89.9996 is 0.0004 short of 90 and becomes 90, while 45.3 is too far from a whole degree.
    // -1.0004 stays as it is although it is just as close to -1, and so does -0.9996 under the
    // other profile.
    const Vec3 snapped = area::snap_angles(RULES_COD1_1_1, {89.9996f, 45.3f, -1.0004f});
    EXPECT_EQ(snapped, (Vec3{90.0f, 45.3f, -1.0004f}));
    EXPECT_EQ(area::snap_angles(RULES_COD2, {-0.9996f, 0, 0})[0], -0.9996f);
}

// Oracles. The extended-precision paths against the hardware x87 `long
// double`; the double and single paths against the formulas as written.
using LD = long double;
// The oracles widen this double where they work in extended precision. A longer literal would be a
// different number there and could change the last bit of a result.
constexpr double PI_D = 3.141592653589793;

// The order of the additions is part of the expected result, since floating-point sums are not
// associative: mode 3 adds x and y first and has z on the left. The other modes sum in extended
// precision and differ in how far the sum is rounded before the root: not at all in mode 0, to
// double in mode 1, to single in mode 2.
float oracle_distance(std::uint8_t mode, const Vec3& a, const Vec3& b, bool squared) {
    if (mode == 3) {
        const float dx = a[0] - b[0];
        const float dy = a[1] - b[1];
        const float dz = a[2] - b[2];
        const float s = dz * dz + (dy * dy + dx * dx);
        return squared ? s : std::sqrt(s);
    }
    LD d[3];
    // Mode 0 subtracts in extended precision, while modes 1 and 2 round each difference to single.
    // For 16777216 and -1 the first gives 16777217 and the second 16777216.
    for (int i = 0; i < 3; ++i) d[i] = mode == 0 ? static_cast<LD>(a[i]) - static_cast<LD>(b[i]) : static_cast<LD>(a[i] - b[i]);
    const LD s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    if (squared) return static_cast<float>(s);
    if (mode == 0) return static_cast<float>(std::sqrt(s));
    if (mode == 1) return static_cast<float>(std::sqrt(static_cast<double>(s)));
    return std::sqrt(static_cast<float>(s));
}

// The modes differ in how degrees become radians: mode 1 multiplies and divides in extended
// precision, mode 2 multiplies by one constant, and the default stays in double. Modes 1 and 2
// round to double just before the sine.
float oracle_sin(std::uint8_t mode, float d) {
    switch (mode) {
        case 1: return static_cast<float>(math::sin(static_cast<double>((static_cast<LD>(d) * static_cast<LD>(PI_D)) / 180.0L)));
        case 2: return static_cast<float>(math::sin(static_cast<double>(static_cast<LD>(d) * static_cast<LD>(0.017453292519943295))));
        default: return static_cast<float>(math::sin(static_cast<double>(d) * PI_D / 180.0));
    }
}

// The arc tangent is rounded to single before the change to degrees in every mode. Mode 3 also
// rounds the product with 180 to single and then divides in double.
float oracle_atan(std::uint8_t mode, float x) {
    const double a = math::atan(static_cast<double>(x));
    switch (mode) {
        case 2: return static_cast<float>(static_cast<LD>(static_cast<float>(a)) * static_cast<LD>(57.29577951308232));
        case 3: return static_cast<float>(static_cast<double>(static_cast<float>(a) * 180.0f) / PI_D);
        default: return static_cast<float>(static_cast<LD>(static_cast<float>(a)) * 180.0L / static_cast<LD>(PI_D));
    }
}

// Modes 0 and 3 get the angle from atan2 of sqrt(1 - x*x) and x, the others from acos. For x = -1
// the root is 0 and atan2(0, -1) is pi, hence 180. The input must lie in -1 to 1, or the root is
// NaN.
float oracle_acos(std::uint8_t mode, float x) {
    const double xd = x;
    const double q = std::sqrt(1.0 - xd * xd);
    switch (mode) {
        case 0: return static_cast<float>(static_cast<LD>(static_cast<float>(math::atan2(q, xd))) * 180.0L / static_cast<LD>(PI_D));
        case 1: return static_cast<float>(static_cast<LD>(static_cast<float>(math::acos(xd))) * 180.0L / static_cast<LD>(PI_D));
        case 2: return static_cast<float>(static_cast<LD>(static_cast<float>(math::acos(xd))) * static_cast<LD>(57.29577951308232));
        default: return static_cast<float>(static_cast<double>(static_cast<float>(math::atan2(q, xd)) * 180.0f) / PI_D);
    }
}

float oracle_length(std::uint8_t mode, const Vec3& v) {
    if (mode == 3) return std::sqrt(v[2] * v[2] + (v[1] * v[1] + v[0] * v[0]));
    const LD s = (static_cast<LD>(v[0]) * v[0] + static_cast<LD>(v[1]) * v[1]) + static_cast<LD>(v[2]) * v[2];
    if (mode == 0) return static_cast<float>(std::sqrt(s));
    if (mode == 1) return static_cast<float>(std::sqrt(static_cast<double>(s)));
    return std::sqrt(static_cast<float>(s));
}

// The horizontal length is rounded to single twice, as a sum and as a root. The scale of -180
// turns the pitch downward-positive: (1, 0, 1) gives -45, then 315. The zero vector does not fit
// this formula, which lacks the special case for it.
Vec3 oracle_angles_cod2(const Vec3& v) {
    const float s = static_cast<float>(static_cast<LD>(v[0]) * v[0] + static_cast<LD>(v[1]) * v[1]);
    const float f = std::sqrt(s);
    const auto deg = [](double radians, double scale) {
        float a = static_cast<float>(static_cast<LD>(radians) * static_cast<LD>(scale) / static_cast<LD>(PI_D));
        if (a < 0.0f) a += 360.0f;
        return a;
    };
    return {deg(math::atan2(v[2], f), -180.0), deg(math::atan2(v[1], v[0]), 180.0), 0.0f};
}

TEST(MathBuiltins, EveryModeMatchesItsArithmeticBitForBit) {
    // The fixed seed makes a failure repeatable, and the traces name the profile and the
    // iteration. The generator is not reseeded between profiles, so each one gets different
    // inputs.
    std::mt19937 rng(0x5eed);
    std::uniform_real_distribution<float> coord(-5000.0f, 5000.0f);
    std::uniform_real_distribution<float> degrees(-720.0f, 720.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const ModeCase& m : MODES) {
        SCOPED_TRACE(m.what);
        BuiltinFixture f(*m.profile);
        for (int i = 0; i < 400; ++i) {
            const Vec3 a{coord(rng), coord(rng), coord(rng)};
            const Vec3 b{coord(rng), coord(rng), coord(rng)};
            const float d = degrees(rng);
            const float u = unit(rng);
            SCOPED_TRACE(i);
            ASSERT_EQ(fbits(f.call("distance", {Value::vector(a), Value::vector(b)})->as_float()),
                      fbits(oracle_distance(m.mode, a, b, false)));
            ASSERT_EQ(fbits(f.call("distancesquared", {Value::vector(a), Value::vector(b)})->as_float()),
                      fbits(oracle_distance(m.mode, a, b, true)));
            ASSERT_EQ(fbits(f.call("length", {Value::vector(a)})->as_float()), fbits(oracle_length(m.mode, a)));
            // Mode 0's sine is left out of the bit comparison, so the oracle's default formula is
            // used for mode 3 alone. Mode 0 is still covered by the tolerance check at 30 degrees.
            if (m.mode != 0) {
                ASSERT_EQ(fbits(f.call("sin", {Value::number(d)})->as_float()), fbits(oracle_sin(m.mode, d)));
            }
            ASSERT_EQ(fbits(f.call("atan", {Value::number(d)})->as_float()), fbits(oracle_atan(m.mode, d)));
            ASSERT_EQ(fbits(f.call("acos", {Value::number(u)})->as_float()), fbits(oracle_acos(m.mode, u)));
            if (m.mode == 2) {
                const Vec3 angles = f.call("vectortoangles", {Value::vector(a)})->as_vector();
                const Vec3 want = oracle_angles_cod2(a);
                ASSERT_EQ(fbits(angles[0]), fbits(want[0]));
                ASSERT_EQ(fbits(angles[1]), fbits(want[1]));
            }
        }
    }
}

TEST(MathBuiltins, CodFourAnglesToForwardIsSinglePrecision) {
    BuiltinFixture f(RULES_COD4);
    const Vec3 fwd = f.call("anglestoforward", {vec(30, 45, 0)})->as_vector();
    // Both the degree constant and the product are single precision. Computing either in double
    // could change the bits passed to the sine and cosine.
    const float p = 30.0f * 0.017453292f;
    const float y = 45.0f * 0.017453292f;
    EXPECT_EQ(fbits(fwd[0]), fbits(math::cosf(p) * math::cosf(y)));
    EXPECT_EQ(fbits(fwd[2]), fbits(-math::sinf(p)));
    const Vec3 up = f.call("anglestoup", {vec(0, 0, 0)})->as_vector();
    EXPECT_EQ(up, (Vec3{0, 0, 1}));
    // A yaw of 90 faces along y, which puts the right-hand side along positive x.
    const Vec3 right = f.call("anglestoright", {vec(0, 90, 0)})->as_vector();
    EXPECT_NEAR(right[0], 1.0f, 1e-6f);
}

}  // namespace
}  // namespace brov::game::builtins

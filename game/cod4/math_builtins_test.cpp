#include "game/cod4/math_builtins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/cod4/host_state.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using gsc::Value;

constexpr float MATH_TEST_NAN = std::numeric_limits<float>::quiet_NaN();

std::uint32_t math_test_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The Float a call returns, or a failure.
float math_test_float(BuiltinFixture& f, const char* name, std::initializer_list<Value> args) {
    const gsc::VmResult<Value> r = f.call(name, args);
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().text());
    if (!r) return 0.0f;
    EXPECT_EQ(r->kind(), gsc::ValueKind::Float) << name;
    return r->as_float();
}

TEST(Cod4MathBuiltins, NumbersComeBackAsFloatsWithTheirExactBits) {
    BuiltinFixture f(RULES_COD4);
    struct Case {
        const char* name;
        std::vector<Value> args;
        float want;
    };
    const std::vector<Case> cases = {
        {"abs", {Value::integer(-3)}, 3.0f},
        {"abs", {Value::number(-0.0f)}, 0.0f},
        {"abs", {Value::number(-2.5f)}, 2.5f},
        {"max", {Value::integer(1), Value::integer(2)}, 2.0f},
        {"max", {Value::integer(2147483647), Value::integer(0)}, 2147483648.0f},
        {"max", {Value::number(MATH_TEST_NAN), Value::integer(5)}, 5.0f},
        {"max", {Value::integer(5), Value::number(MATH_TEST_NAN)}, 5.0f},
        {"min", {Value::number(MATH_TEST_NAN), Value::integer(5)}, 5.0f},
        {"min", {Value::integer(5), Value::number(MATH_TEST_NAN)}, 5.0f},
        {"min", {Value::number(1.5f), Value::integer(-2), Value::vector({})}, -2.0f},
        {"floor", {Value::integer(7)}, 7.0f},
        {"floor", {Value::number(-0.5f)}, -1.0f},
        {"ceil", {Value::number(-0.5f)}, -0.0f},
        {"ceil", {Value::number(1.25f)}, 2.0f},
        {"sqrt", {Value::integer(16)}, 4.0f},
        {"sqrt", {Value::number(2.0f)}, std::sqrt(2.0f)},
        {"lengthsquared", {Value::vector({3.0f, 4.0f, 12.0f})}, 169.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom(c.name), gsc::Receiver::none(), c.args);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->kind(), gsc::ValueKind::Float);
        EXPECT_EQ(math_test_bits(r->as_float()), math_test_bits(c.want)) << r->as_float();
    }
    EXPECT_TRUE(std::isnan(math_test_float(f, "sqrt", {Value::integer(-4)})));
    EXPECT_TRUE(std::isnan(math_test_float(f, "abs", {Value::number(-MATH_TEST_NAN)})));
}

TEST(Cod4MathBuiltins, WrongOrMissingArgumentsFailWithTheBuiltinsText) {
    BuiltinFixture f(RULES_COD4);
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"abs", {}, "abs takes a number"},
        {"abs", {f.str("1")}, "abs takes a number"},
        {"max", {Value::integer(1)}, "max takes numbers"},
        {"max", {Value::integer(1), f.str("2")}, "max takes numbers"},
        {"min", {Value::vector({}), Value::integer(2)}, "min takes numbers"},
        {"floor", {f.str("7")}, "floor takes a number"},
        {"ceil", {}, "ceil takes a number"},
        {"sqrt", {f.str("16")}, "sqrt takes a number"},
        {"lengthsquared", {Value::integer(3)}, "lengthSquared takes a vector"},
        {"combineangles", {Value::vector({})}, "combineAngles takes two vectors"},
        {"pointonsegmentnearesttopoint", {Value::vector({}), Value::vector({})},
         "pointOnSegmentNearestToPoint takes three vectors"},
        {"pointonsegmentnearesttopoint", {Value::vector({1, 1, 1}), Value::vector({1, 1, 1}), Value::vector({})},
         "Line segment must not have zero length"},
        {"physicstrace", {Value::vector({}), Value::integer(1)}, "takes a start and an end"},
        {"playerphysicstrace", {Value::vector({})}, "takes a start and an end"},
        {"weaponfiretime", {Value::integer(5)}, "takes a weapon name"},
        {"weaponfiretime", {}, "takes a weapon name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.error_of(c.name, c.args), c.text);
    }
}

TEST(Cod4MathBuiltins, IsstringIsTrueOnlyForAPlainString) {
    BuiltinFixture f(RULES_COD4);
    const gsc::Atom a = f.atom("x");
    EXPECT_EQ(f.call("isstring", {})->as_int(), 0);
    EXPECT_EQ(f.call("isstring", {Value::string(a)})->as_int(), 1);
    EXPECT_EQ(f.call("isstring", {Value::localized(a)})->as_int(), 0);
    EXPECT_EQ(f.call("isstring", {Value::integer(1)})->as_int(), 0);
}

TEST(Cod4MathBuiltins, WeaponfiretimeReadsTheDefinitionOfTheNamedWeapon) {
    BuiltinFixture f(RULES_COD4);
    HostState& state = cod4_host_state(*f.level);
    for (const char* name : {"mp5_mp", "knife_mp"}) {
        WeaponDefCod4 def;
        def.name = name;
        state.weapon_table.records.push_back(def);
    }
    auto mp5 = std::make_shared<Cod4WeaponDef>();
    mp5->def.fire_time = 100;
    state.weapon_defs["mp5_mp"] = mp5;
    EXPECT_EQ(math_test_bits(math_test_float(f, "weaponfiretime", {f.str("MP5_mp")})),
              math_test_bits(100.0f * 0.001f));
    // A weapon without a definition and a name no weapon bears.
    EXPECT_EQ(math_test_float(f, "weaponfiretime", {f.str("knife_mp")}), 0.0f);
    EXPECT_EQ(math_test_float(f, "weaponfiretime", {f.str("ak47_mp")}), 0.0f);
}

TEST(Cod4MathBuiltins, CombineanglesTurnsTheSecondRotationWithinTheFirst) {
    struct Case {
        math::Vec3 a;
        math::Vec3 b;
        math::Vec3 want;
    };
    const std::vector<Case> cases = {
        {{0, 90, 0}, {0, 90, 0}, {0, 180, 0}},
        {{0, 0, 0}, {0, -90, 0}, {0, 270, 0}},
        {{0, 0, 0}, {30, 0, 0}, {30, 0, 0}},
        {{0, 0, 0}, {-30, 0, 0}, {330, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.b[0]) + " " + std::to_string(c.b[1]));
        const math::Vec3 got = combine_angles_cod4(c.a, c.b);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4f) << i;
    }
    // The yaw wraps into [0, 360) exactly where it is a whole turn less.
    EXPECT_EQ(combine_angles_cod4({0, 0, 0}, {0, -90, 0})[1], 270.0f);
}

TEST(Cod4MathBuiltins, PointOnSegmentClampsToTheEnds) {
    BuiltinFixture f(RULES_COD4);
    const Value a = Value::vector({0, 0, 0});
    const Value b = Value::vector({10, 0, 0});
    struct Case {
        math::Vec3 p;
        math::Vec3 want;
    };
    for (const Case& c : std::vector<Case>{{{-5, 3, 0}, {0, 0, 0}}, {{25, -1, 4}, {10, 0, 0}}, {{4, 7, 7}, {4, 0, 0}}}) {
        SCOPED_TRACE(c.p[0]);
        const gsc::VmResult<Value> r = f.call("pointonsegmentnearesttopoint", {a, b, Value::vector(c.p)});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->as_vector(), c.want);
    }
    // Beyond b the result is b itself, bit for bit.
    const math::Vec3 odd{0.1f, 0.2f, 0.3f};
    const gsc::VmResult<Value> r =
        f.call("pointonsegmentnearesttopoint", {Value::vector({0, 0, 0}), Value::vector(odd), Value::vector({5, 5, 5})});
    ASSERT_TRUE(r);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(math_test_bits(r->as_vector()[i]), math_test_bits(odd[i]));
}

TEST(Cod4MathBuiltins, PhysicsTracesWithoutACollisionWorldReachTheEnd) {
    BuiltinFixture f(RULES_COD4);
    const math::Vec3 start{0.1f, -3.7f, 1e6f};
    const math::Vec3 end{-12345.678f, 0.3f, 7.0f};
    for (const char* name : {"physicstrace", "playerphysicstrace"}) {
        SCOPED_TRACE(name);
        const gsc::VmResult<Value> r = f.call(name, {Value::vector(start), Value::vector(end)});
        ASSERT_TRUE(r);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(math_test_bits(r->as_vector()[i]), math_test_bits(end[i]));
    }
}

TEST(Cod4MathBuiltins, TracePointIsRoundedOnceFromDouble) {
    const math::Vec3 start{1.0f, 0.0f, -1.0f};
    const math::Vec3 end{2.0f, 3.0f, 1.0f};
    const math::Vec3 half = trace_point_at_cod4(start, end, 0.5f);
    EXPECT_EQ(half, (math::Vec3{1.5f, 1.5f, 0.0f}));
    const float third = 1.0f / 3.0f;
    const math::Vec3 p = trace_point_at_cod4(start, end, third);
    EXPECT_EQ(math_test_bits(p[1]), math_test_bits(static_cast<float>(3.0 * static_cast<double>(third))));
}

}  // namespace
}  // namespace brov::game::cod4

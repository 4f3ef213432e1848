/*
 * Pins down the observable contract of script values and their operations: tags, debug texts,
 * number texts, equality, truth, arithmetic, text parsing and error messages. Larger groups run as
 * tables, where a loop feeds each row to the operation under a trace naming the row, so one bad
 * row doesn't hide the next. Tests that need atoms build their own AtomTable and pass that same
 * table to the operation, since an atom is only meaningful in the table that interned it. No state
 * passes between tests. Expected values are compared by identity (`Value::operator==`), which is
 * stricter than the script equality tested here.
 */
#include "gsc/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace brov::gsc {
namespace {

// Copies the bits instead of converting the number, so a constant given as a bit pattern becomes
// exactly that f32 with no decimal rounding. `Value` has the same helper, but it is private.
float from_bits(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// The numbers are spelled out rather than taken from ValueKind, so renumbering the enum fails
// here. They are stored in entity field cells and index per-tag tables.
TEST(Value, IsSixteenBytesWithFixedTags) {
    EXPECT_EQ(sizeof(Value), 16u);
    EXPECT_EQ(Value().tag(), 0u);
    EXPECT_EQ(Value::integer(1).tag(), 1u);
    EXPECT_EQ(Value::number(1).tag(), 2u);
    EXPECT_EQ(Value::string(Atom{1}).tag(), 3u);
    EXPECT_EQ(Value::localized(Atom{1}).tag(), 4u);
    EXPECT_EQ(Value::vector({1, 2, 3}).tag(), 5u);
    EXPECT_EQ(Value::entity({1, 2}).tag(), 6u);
    EXPECT_EQ(Value::structure({1}).tag(), 7u);
    EXPECT_EQ(Value::array({1}).tag(), 8u);
    EXPECT_EQ(Value::function({Atom{1}, Atom{2}}).tag(), 9u);
    EXPECT_EQ(Value::anim(Atom{1}).tag(), 10u);
    // An Entity uses two payload words. The stray 99 in the third must be dropped, because
    // identity compares all three words and would otherwise tell this value from one built by the
    // factory.
    EXPECT_EQ(Value::from_raw(6, 5, 2, 99), Value::entity({5, 2}));
    // Anim, at 10, is the highest tag, so 11 is the first one refused.
    EXPECT_THROW(Value::from_raw(11, 0, 0, 0), InternalError);
    EXPECT_THROW((void)Value::integer(1).as_float(), InternalError);
}

TEST(Value, DebugForms) {
    struct Case {
        Value v;
        const char* text;
    };
    // The rows sit on the borders of the float form: 1e16 is the first magnitude written with an
    // exponent, 0.0001 is still plain decimal and 1e-5 is not. Negative zero keeps its sign here,
    // while the script number form prints it as "0".
    const Case cases[] = {
        {Value(), "Undefined"},
        {Value::vector({1.0f, 0.5f, -2.0f}), "Vector([1.0, 0.5, -2.0])"},
        {Value::integer(-7), "Int(-7)"},
        {Value::integer(42), "Int(42)"},
        {Value::function({Atom{3}, Atom{9}}), "Function(FuncRef { file: Atom(3), name: Atom(9) })"},
        {Value::number(0.1f), "Float(0.1)"},
        {Value::number(0.5f), "Float(0.5)"},
        {Value::number(1e16f), "Float(1e16)"},
        {Value::number(1e-5f), "Float(1e-5)"},
        {Value::number(0.0001f), "Float(0.0001)"},
        {Value::number(-0.0f), "Float(-0.0)"},
        {Value::number(std::numeric_limits<float>::infinity()), "Float(inf)"},
        {Value::number(std::nanf("")), "Float(NaN)"},
        {Value::string(Atom{12}), "String(Atom(12))"},
        {Value::localized(Atom{12}), "Localized(Atom(12))"},
        {Value::entity({5, 2}), "Entity(EntId(5, 2))"},
        {Value::structure({7}), "Struct(StructId(7))"},
        {Value::array({7}), "Array(ArrayId(7))"},
        {Value::anim(Atom{40}), "Anim(Atom(40))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_form(c.v), c.text);
        // The fmt formatter is a separate entry point that forwards to `debug_form`, so both must
        // give the same text.
        EXPECT_EQ(fmt::format("{}", c.v), c.text);
    }
}

TEST(VmError, DebugForms) {
    struct Case {
        VmError e;
        const char* text;
    };
    const Case cases[] = {
        {VmError::missing_builtin(Atom{55}), "MissingBuiltin(Atom(55))"},
        {VmError::bad_type("pair has unmatching types"), "BadType(\"pair has unmatching types\")"},
        {VmError::budget(), "Budget"},
        {VmError::stack_overflow(), "StackOverflow"},
        {VmError::suspended_in_immediate_call(), "SuspendedInImmediateCall"},
        {VmError::custom("a \"q\""), "Custom(\"a \\\"q\\\"\")"},
        {VmError::custom(std::string("x\x01y\\\n\t")), "Custom(\"x\\u{1}y\\\\\\n\\t\")"},
        {VmError::game_error("no model"), "GameError(\"no model\")"},
        {VmError::too_many_variables(), "TooManyVariables"},
        {VmError::panic("boom"), "Panic(\"boom\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(debug_form(c.e), c.text);
        EXPECT_EQ(fmt::format("{}", c.e), c.text);
    }
    // Only BadType and Custom let a thread run on. GameError also carries text, which must not
    // make it recoverable.
    EXPECT_TRUE(VmError::bad_type("x").is_recoverable());
    EXPECT_TRUE(VmError::custom("x").is_recoverable());
    EXPECT_FALSE(VmError::game_error("x").is_recoverable());
    EXPECT_FALSE(VmError::budget().is_recoverable());
}

TEST(Value, IdentityOfFunctionsAndEntities) {
    // A function differs when either atom differs, and an entity when only its generation does, so
    // a reference to an earlier occupant of a slot never matches the current one.
    EXPECT_EQ(Value::function({Atom{1}, Atom{2}}), Value::function({Atom{1}, Atom{2}}));
    EXPECT_NE(Value::function({Atom{1}, Atom{2}}), Value::function({Atom{1}, Atom{3}}));
    EXPECT_NE(Value::function({Atom{1}, Atom{2}}), Value::function({Atom{4}, Atom{2}}));
    EXPECT_NE(Value::entity({1, 2}), Value::entity({1, 3}));
    EXPECT_EQ(Receiver::entity({1, 2}), Receiver::entity({1, 2}));
    // The first word is 1 on both sides; the kind keeps an entity apart from a struct with the
    // same number.
    EXPECT_NE(Receiver::entity({1, 2}), Receiver::structure({1}));
}

TEST(FormatScriptNumber, Table) {
    struct Case {
        float x;
        const char* text;
    };
    // As with %g, the exponent is judged after rounding to six digits: 999999 stays plain, but
    // 999999.7 rounds up to 1000000 and so prints as 1e+06. At the small end 0.0001 is plain and
    // 0.00001 is not. The last row is the smallest subnormal f32, whose text shows its real value
    // rather than the literal's.
    const Case cases[] = {
        {-0.0f, "0"},
        {0.0f, "0"},
        {1.0f, "1"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1000000.0f, "1e+06"},
        {999999.0f, "999999"},
        {999999.7f, "1e+06"},
        {0.00001f, "1e-05"},
        {0.000123456f, "0.000123456"},
        {16777216.0f, "1.67772e+07"},
        {2500000.0f, "2.5e+06"},
        {-1.5e10f, "-1.5e+10"},
        {3.14159274f, "3.14159"},
        {0.0001f, "0.0001"},
        {100000.0f, "100000"},
        {123.456f, "123.456"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::nanf(""), "NaN"},
        {-std::nanf(""), "NaN"},
        {3.4028235e38f, "3.40282e+38"},
        {1e-45f, "1.4013e-45"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_script_number(c.x), c.text);
    }
    // "2.000" loses its zeros and then the bare point. "100" has no point, so its zeros are
    // significant and stay.
    EXPECT_EQ(trim_number_text("1.500"), "1.5");
    EXPECT_EQ(trim_number_text("100"), "100");
    EXPECT_EQ(trim_number_text("2.000"), "2");
}

TEST(RenderValueText, KindsAndVectorForms) {
    AtomTable t;
    Atom key = t.intern_exact("GAME_KEY");
    EXPECT_EQ(render_value_text(Value::integer(INT32_MIN), t), "-2147483648");
    EXPECT_EQ(render_value_text(Value::number(0.25f), t), "0.25");
    EXPECT_EQ(render_value_text(Value::localized(key), t), "GAME_KEY");
    EXPECT_EQ(render_value_text(Value::string(key), t), "GAME_KEY");
    EXPECT_EQ(render_value_text(Value::vector({1.0f, 0.5f, -2.0f}), t), "(1.00, 0.50, -2.00)");
    // Ties round to even: exactly 0.125 and 0.375 are halfway.
    EXPECT_EQ(render_value_text(Value::vector({0.125f, 0.375f, 0.126f}), t), "(0.12, 0.38, 0.13)");
    // The setting lives in the table and changes the vector form from here on, so the two-decimal
    // checks have to come first. With it on, 0.125 keeps its third decimal instead of rounding to
    // 0.12.
    t.vector_text_numbers = 1;
    EXPECT_EQ(render_value_text(Value::vector({1.0f, 0.5f, -2.0f}), t), "(1, 0.5, -2)");
    EXPECT_EQ(render_value_text(Value::vector({0.125f, 0.125f, 0.125f}), t), "(0.125, 0.125, 0.125)");
    // The Anim holds an atom that does have text in this table, so its absent result comes from
    // its kind and not from a failed lookup.
    for (Value v : {Value(), Value::entity({1, 1}), Value::structure({0}), Value::array({0}),
                    Value::function({Atom{0}, Atom{0}}), Value::anim(key)}) {
        SCOPED_TRACE(debug_form(v));
        EXPECT_FALSE(render_value_text(v, t).has_value());
    }
}

// Reports an error result as a test failure before returning false. Without that, a BadType would
// pass unnoticed wherever the caller expects false.
bool eq(const AtomTable& t, bool sp, Value a, Value b) {
    auto r = values_equal(t, sp, a, b);
    EXPECT_TRUE(r.has_value());
    return r.has_value() && r.value();
}

TEST(ValuesEqual, NumbersWithTolerance) {
    AtomTable t;
    // These pairs are far enough from the tolerance that both comparison modes must agree. Near
    // 1.0 the next f32 is about 1.2e-7 away, within 1e-6, while 0.1 and 0.1000011 are about 1.1e-6
    // apart. NaN is unequal to itself here, although identity on the same bits holds.
    for (bool sp : {false, true}) {
        SCOPED_TRACE(sp);
        EXPECT_TRUE(eq(t, sp, Value::number(1.0f), Value::number(1.0000001f)));
        EXPECT_FALSE(eq(t, sp, Value::number(0.1f), Value::number(0.1000011f)));
        EXPECT_TRUE(eq(t, sp, Value::integer(1), Value::number(1.0f)));
        EXPECT_FALSE(eq(t, sp, Value::number(std::nanf("")), Value::number(std::nanf(""))));
    }
}

TEST(ValuesEqual, ExactlyTheToleranceApart) {
    // T lies between 2^-20 and 2^-19, so neighbours are 2^-43 apart as f32, 2^-72 as double and
    // 2^-83 in the 80-bit format. Subtracting 2^-80 therefore vanishes in a double but still shows
    // in 80 bits, and subtracting 1e-30, about 2^-100, vanishes in both.
    const float T = from_bits(EQUALITY_TOLERANCE_BITS);
    const float tiny80 = std::ldexp(1.0f, -80);
    // x87 form: the double difference rounds to T; the exact one decides.
    EXPECT_TRUE(numbers_equal(T, tiny80, false));
    EXPECT_FALSE(numbers_equal(T, 1e-30f, false));
    // In single precision the difference rounds back to T, and the comparison is strict, so
    // exactly T apart counts as unequal.
    EXPECT_FALSE(numbers_equal(T, tiny80, true));
    EXPECT_FALSE(numbers_equal(T, 1e-30f, true));
    // Oracle: the hardware 80-bit difference against T.
    for (int k = 60; k <= 110; ++k) {
        for (float sign : {1.0f, -1.0f}) {
            const float b = sign * std::ldexp(1.0f, -k);
            for (float a : {T, -T}) {
                SCOPED_TRACE(::testing::Message() << "a=" << a << " k=" << k << " sign=" << sign);
                // This needs a platform whose long double is the 80-bit x87 type; with another
                // width the reference would round at a different k.
                long double d = static_cast<long double>(a) - static_cast<long double>(b);
                bool oracle = (d < 0 ? -d : d) < static_cast<long double>(T);
                EXPECT_EQ(numbers_equal(a, b, false), oracle);
                EXPECT_EQ(numbers_equal(b, a, false), oracle);
            }
        }
    }
}

TEST(ValuesEqual, StringsNumbersAndOtherKinds) {
    AtomTable t;
    auto s = [&](const char* x) { return Value::string(t.intern_exact(x)); };
    // The expected results are those of comparing texts, not parsed numbers: 10 is written "10",
    // so "10.0" differs from it, and 1000000.0 matches "1e+06" because that is its script number
    // form.
    EXPECT_TRUE(eq(t, true, s("10"), Value::integer(10)));
    EXPECT_TRUE(eq(t, true, Value::integer(10), s("10")));
    EXPECT_FALSE(eq(t, true, s("10.0"), Value::integer(10)));
    EXPECT_TRUE(eq(t, true, s("1e+06"), Value::number(1000000.0f)));
    EXPECT_TRUE(eq(t, true, s("abc"), s("abc")));
    EXPECT_FALSE(eq(t, true, s("abc"), s("ABC")));
    // Equal text isn't enough across kinds: a String never equals a Localized here, and a vector
    // isn't compared with a scalar component by component.
    EXPECT_FALSE(eq(t, true, s("abc"), Value::localized(t.intern_exact("abc"))));
    EXPECT_TRUE(eq(t, true, Value::vector({1, 2, 3}), Value::vector({1, 2, 3})));
    // Vectors compare as numbers, so a NaN component makes the vector unequal to its own copy,
    // unlike identity.
    EXPECT_FALSE(eq(t, true, Value::vector({1, 2, std::nanf("")}), Value::vector({1, 2, std::nanf("")})));
    EXPECT_FALSE(eq(t, true, Value::vector({1, 1, 1}), Value::integer(1)));
    EXPECT_TRUE(eq(t, true, Value::entity({4, 1}), Value::entity({4, 1})));
    EXPECT_FALSE(eq(t, true, Value::entity({4, 1}), Value::entity({4, 2})));
    EXPECT_FALSE(eq(t, true, Value::function({Atom{1}, Atom{2}}), Value::function({Atom{1}, Atom{3}})));
    EXPECT_TRUE(eq(t, true, Value(), Value()));
    // Undefined equals undefined, but against another kind it is an error on either side, not
    // false.
    for (auto [l, r] : {std::pair{Value(), Value::integer(1)}, std::pair{Value::integer(1), Value()}}) {
        auto res = values_equal(t, true, l, r);
        ASSERT_FALSE(res.has_value());
        EXPECT_EQ(res.error(), VmError::bad_type("cannot compare undefined against a value"));
    }
}

TEST(ValueIsFalse, Conditions) {
    AtomTable t;
    auto s = [&](const char* x) { return Value::string(t.intern_exact(x)); };
    struct Case {
        Value v;
        bool is_false;
    };
    // Strings are read by their integer prefix, so "0abc" is 0 and false while " 12x" is 12 and
    // true. NaN is not zero and so counts as true.
    const Case ok_cases[] = {
        {Value::integer(0), true},       {Value::integer(3), false},        {Value::number(0.0f), true},
        {Value::number(-0.0f), true},    {Value::number(std::nanf("")), false}, {s("0abc"), true},
        {s(" 12x"), false},              {s("0"), true},                    {s("-0"), true},
    };
    for (const auto& c : ok_cases) {
        SCOPED_TRACE(debug_form(c.v));
        auto r = value_is_false(c.v, t);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r.value(), c.is_false);
    }
    struct ErrCase {
        Value v;
        VmError e;
    };
    // "abc" has no integer prefix, which gives a Custom error quoting the text. A zero vector is
    // an error too, not false.
    const ErrCase err_cases[] = {
        {s("abc"), VmError::custom("cannot cast \"abc\" to bool")},
        {Value::vector({0, 0, 0}), VmError::bad_type("cannot cast a vector to bool")},
        {Value(), VmError::bad_type("cannot cast undefined to bool")},
        {Value::structure({0}), VmError::bad_type("cannot cast that to bool")},
        {Value::anim(Atom{0}), VmError::bad_type("cannot cast that to bool")},
    };
    for (const auto& c : err_cases) {
        SCOPED_TRACE(debug_form(c.v));
        auto r = value_is_false(c.v, t);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.e);
    }
}

TEST(SwitchKeyError, Messages) {
    EXPECT_EQ(switch_key_error(Value()), VmError::bad_type("cannot switch on undefined"));
    EXPECT_EQ(switch_key_error(Value::number(1)), VmError::bad_type("cannot switch on float"));
    EXPECT_EQ(switch_key_error(Value::localized(Atom{0})), VmError::bad_type("cannot switch on localized string"));
    EXPECT_EQ(switch_key_error(Value::vector({})), VmError::bad_type("cannot switch on vector"));
    EXPECT_EQ(switch_key_error(Value::array({0})), VmError::bad_type("cannot switch on object"));
    EXPECT_EQ(switch_key_error(Value::function({})), VmError::bad_type("cannot switch on function"));
    EXPECT_EQ(switch_key_error(Value::anim(Atom{0})), VmError::bad_type("cannot switch on animation"));
    // Int and String are valid switch keys, so asking for their error is a caller mistake and
    // throws instead of returning a VmError.
    EXPECT_THROW(switch_key_error(Value::integer(1)), InternalError);
}

TEST(AddValues, NumbersVectorsAndConcatenation) {
    AtomTable t;
    // At 2^28 bytes the cap is far above what these short texts use, so it cannot affect the
    // results.
    const std::uint64_t cap = 1u << 28;
    auto text_of = [&](const VmResult<Value>& r) { return t.text(r.value().as_atom()); };
    EXPECT_EQ(add_values(t, cap, Value::integer(INT32_MAX), Value::integer(1)).value(), Value::integer(INT32_MIN));
    EXPECT_EQ(add_values(t, cap, Value::integer(1), Value::number(0.5f)).value(), Value::number(1.5f));
    EXPECT_EQ(add_values(t, cap, Value::vector({1, 2, 3}), Value::vector({1, 1, 1})).value(),
              Value::vector({2, 3, 4}));
    Value a = Value::string(t.intern_exact("a"));
    auto r = add_values(t, cap, Value::integer(1), a);
    EXPECT_EQ(text_of(r), "1a");
    EXPECT_TRUE(t.is_temporary(r.value().as_atom()));
    EXPECT_EQ(text_of(add_values(t, cap, a, Value::number(0.25f))), "a0.25");
    // A Localized joins only because the other operand is a String. Localized plus Int, checked
    // below, has no String to start a concatenation and is refused.
    EXPECT_EQ(text_of(add_values(t, cap, a, Value::localized(t.intern_exact("K")))), "aK");
    // Undefined has no plain text to append, so the error names the concatenation rather than the
    // operand types in general.
    EXPECT_EQ(add_values(t, cap, a, Value()).error(), VmError::bad_type("+ cannot concatenate that onto a string"));
    EXPECT_EQ(add_values(t, cap, Value::vector({}), Value::integer(1)).error(),
              VmError::bad_type("+ needs numbers, strings or vectors"));
    EXPECT_EQ(add_values(t, cap, Value::localized(Atom{0}), Value::integer(1)).error(),
              VmError::bad_type("+ needs numbers, strings or vectors"));
}

TEST(AddValues, LengthAndAtomTextCaps) {
    AtomTable t;
    Value s8000 = Value::string(t.intern_exact(std::string(8000, 'x')));
    Value s192 = Value::string(t.intern_exact(std::string(192, 'y')));
    Value s193 = Value::string(t.intern_exact(std::string(193, 'y')));
    // 8000 + 192 is exactly MAX_STRING_BYTES and passes; one byte more is refused. That refusal is
    // a recoverable BadType, while the atom text cap below gives TooManyVariables, which ends the
    // thread.
    EXPECT_TRUE(add_values(t, 1u << 28, s8000, s192).has_value());
    EXPECT_EQ(add_values(t, 1u << 28, s8000, s193).error(), VmError::bad_type("string too long"));

    AtomTable small;
    Value x = Value::string(small.intern_exact("ab"));
    Value y = Value::string(small.intern_exact("cd"));
    Value joined = Value::string(small.intern_exact("abcd"));
    // Read after all three texts are interned, so the cap leaves three bytes, one too few for
    // another 4-byte text.
    const std::uint64_t cap = small.total_bytes() + 3;
    // "abcd" exists already: accepted past the cap; "cdab" is new: refused.
    EXPECT_EQ(add_values(small, cap, x, y).value(), joined);
    EXPECT_EQ(add_values(small, cap, y, x).error(), VmError::too_many_variables());
}

TEST(MulValues, Forms) {
    const Value v123 = Value::vector({1, 2, 3});
    const Value v222 = Value::vector({2, 2, 2});
    // Plain `*` refuses two vectors; the component-wise product is available only through
    // `mul_div_vector`.
    EXPECT_EQ(mul_values(v123, v222).error(), VmError::bad_type("vector * needs a scalar"));
    EXPECT_EQ(mul_div_vector(v123, v222, false).value(), Value::vector({2, 4, 6}));
    // 65536 * 65536 is 2^32, whose low 32 bits are 0, so the wrapped product is 0.
    EXPECT_EQ(mul_values(Value::integer(65536), Value::integer(65536)).value(), Value::integer(0));
    EXPECT_EQ(mul_values(v123, Value::integer(2)).value(), Value::vector({2, 4, 6}));
    EXPECT_EQ(mul_values(Value::number(0.5f), v123).value(), Value::vector({0.5f, 1, 1.5f}));
    EXPECT_EQ(mul_values(Value::number(0.5f), Value::integer(3)).value(), Value::number(1.5f));
    EXPECT_EQ(mul_values(Value(), Value::integer(3)).error(),
              VmError::bad_type("* needs numbers, or a vector and a scalar"));
}

TEST(MulDivVector, Division) {
    // Two Ints divide as f32, so the quotient keeps its fraction and is a Float.
    EXPECT_EQ(mul_div_vector(Value::integer(7), Value::integer(2), true).value(), Value::number(3.5f));
    // One zero component is enough to refuse the whole division, also when a scalar is spread over
    // the vector. The text depends on the operands: "divide by 0" once a vector is involved,
    // "division by zero" for two scalars, even Floats.
    EXPECT_EQ(mul_div_vector(Value::vector({1, 2, 3}), Value::vector({1, 0, 1}), true).error(),
              VmError::bad_type("divide by 0"));
    EXPECT_EQ(mul_div_vector(Value::integer(2), Value::vector({1, 0, 1}), true).error(),
              VmError::bad_type("divide by 0"));
    EXPECT_EQ(mul_div_vector(Value::integer(8), Value::vector({1, 2, 4}), true).value(), Value::vector({8, 4, 2}));
    // A NaN divisor is not zero, so the division goes through. Only success is checked, since the
    // result holds NaNs, which identity would compare bit by bit.
    EXPECT_TRUE(mul_div_vector(Value::vector({1, 1, 1}), Value::number(std::nanf("")), true).has_value());
    EXPECT_EQ(mul_div_vector(Value::integer(1), Value::integer(0), true).error(),
              VmError::bad_type("division by zero"));
    EXPECT_EQ(mul_div_vector(Value::integer(1), Value::number(0.0f), true).error(),
              VmError::bad_type("division by zero"));
    EXPECT_EQ(mul_div_vector(Value(), Value::integer(2), true).error(), VmError::bad_type("/ needs numbers"));
    // With a vector on one side and a non-number on the other, the mismatch is reported the same
    // way for both operand orders and for product and quotient.
    EXPECT_EQ(mul_div_vector(Value::vector({}), Value(), true).error(), VmError::bad_type("pair has unmatching types"));
    EXPECT_EQ(mul_div_vector(Value(), Value::vector({}), false).error(), VmError::bad_type("pair has unmatching types"));
}

TEST(ParseIntText, SaturatesAndReportsFailure) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> result;
    };
    // Values past the i32 range stop at its ends instead of wrapping. "0x10" stops at the x and
    // yields a real 0, whereas "- 5" and "--5" have no digit right after the sign and are absent.
    // Comparing optionals keeps 0 and absent apart.
    const Case cases[] = {
        {"2147483648", 2147483647},  {"-2147483648", INT32_MIN}, {"99999999999", 2147483647},
        {"-99999999999", INT32_MIN}, {" \t\n12x", 12},           {"+7", 7},
        {"0", 0},                    {"-0", 0},                  {"0x10", 0},
        {"abc", std::nullopt},       {"", std::nullopt},         {"-", std::nullopt},
        {"- 5", std::nullopt},       {"--5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_int_text(c.text), c.result);
    }
}

TEST(ParseFloatText, Prefixes) {
    struct Case {
        const char* text;
        std::optional<float> result;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // An exponent without digits is ignored, so "1e+" is 1. "1e-60" underflows to 0 but doesn't
    // start like a zero, so it is absent, while "1e-45" survives as a subnormal. The very long
    // exponent must end as infinity rather than overflow while being read.
    const Case cases[] = {
        {"1.5", 1.5f},   {" -2.5e2x", -250.0f}, {".5", 0.5f},      {"5.", 5.0f},       {"1e", 1.0f},
        {"1e+", 1.0f},   {"0.1", 0.1f},         {"1e50", inf},     {"-1e50", -inf},    {"1e-60", std::nullopt},
        {"0", 0.0f},     {".0", 0.0f},          {"abc", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
        {"1e99999999999999", inf}, {"3.4028235e38", 3.4028235e38f}, {"1e-45", 1e-45f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_float_text(c.text), c.result);
    }
}

TEST(TextIsZero, Table) {
    struct Case {
        const char* text;
        bool zero;
    };
    // Only the start of the text counts, so ".05" and "0x10" are zero-like although the first is
    // not zero in value. The parsers consult this only once their result is 0, to tell a written
    // zero from a failed read.
    const Case cases[] = {{"0", true},    {"-0", true}, {"0x10", true}, {" 00", true}, {".05", true},
                          {"abc", false}, {"", false},  {".", false},   {"-", false},  {"1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_is_zero(c.text), c.zero);
    }
}

TEST(NumberInUnitRange, Checks) {
    // Static storage is required: a BadType error keeps a view of this text, not a copy.
    static constexpr const char* MSG = "acos takes a number";
    EXPECT_EQ(number_in_unit_range(Value::number(0.5f), MSG).value(), 0.5f);
    // The range includes its ends, and an Int is converted to f32.
    EXPECT_EQ(number_in_unit_range(Value::integer(-1), MSG).value(), -1.0f);
    EXPECT_EQ(number_in_unit_range(std::nullopt, MSG).error(), VmError::bad_type(MSG));
    // An Undefined argument is treated like a missing one. A number out of range instead gives a
    // Custom error that quotes the value.
    EXPECT_EQ(number_in_unit_range(Value(), MSG).error(), VmError::bad_type(MSG));
    EXPECT_EQ(number_in_unit_range(Value::number(1.5f), MSG).error(), VmError::custom("1.5 out of range"));
}

TEST(PushStackValue, ReusesStaleSlots) {
    std::vector<Value> stack;
    std::uint32_t sp = push_stack_value(stack, 0, Value::integer(1));
    sp = push_stack_value(stack, sp, Value::integer(2));
    EXPECT_EQ(sp, 2u);
    // Pushing at 1 while two slots exist acts as a push after a pop: slot 1 is overwritten, the
    // storage stays at two and the new length is 2.
    sp = push_stack_value(stack, 1, Value::integer(3));
    EXPECT_EQ(sp, 2u);
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[1], Value::integer(3));
    // Length 5 over two stored slots would leave a gap, so it is refused; a length equal to the
    // storage size appends.
    EXPECT_THROW(push_stack_value(stack, 5, Value()), InternalError);
}

}  // namespace
}  // namespace brov::gsc

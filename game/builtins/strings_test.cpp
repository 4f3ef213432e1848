/*
 * Calls the string builtins by name on a level set up with the CoD2 rules and compares results and
 * refusals with literal expectations. The fixture turns a call's value into plain text or a list
 * of texts, so most checks are simple byte comparisons. One test goes through a table of wrong
 * arguments and their error texts, the other through results at the edges: empty tokens, bounds
 * outside the text and multi-byte characters.
 */
#include "game/builtins/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/rules_profile.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;

struct StringsFixture : testing::BuiltinFixture {
    StringsFixture() : BuiltinFixture(RULES_COD2) {}
    // A refused call comes back as "error " plus its text, so a mismatch shows the reason instead
    // of reading a value that is not there.
    std::string text(std::string_view name, std::initializer_list<Value> args) {
        const gsc::VmResult<Value> r = call(name, args);
        if (!r) return "error " + std::string(r.error().text());
        return text_of(*r);
    }
    std::vector<std::string> tokens(std::string_view source, std::string_view delimiters) {
        const gsc::VmResult<Value> r = call("strtok", {str(source), str(delimiters)});
        std::vector<std::string> out;
        if (!r) return {"error " + std::string(r.error().text())};
        // The tokens lie under the int keys 0, 1, 2 and so on, and the first missing key reads as
        // undefined. That is the loop's one way out; an empty array ends it at key 0.
        for (std::int32_t i = 0;; ++i) {
            const Value v = ctx.array_get(r->as_array(), gsc::ArrayKey::int_key(i));
            if (v.is_undefined()) break;
            out.push_back(text_of(v));
        }
        return out;
    }
};

TEST(StringBuiltins, WrongArgumentsFailWithTheirTexts) {
    StringsFixture f;
    // A localized value also wraps an atom but has a kind of its own, so builtins that ask for a
    // string refuse it.
    const Value loc = Value::localized(f.atom("LOC"));
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"issubstr", {}, "isSubStr takes two strings"},
        {"issubstr", {f.str("a")}, "isSubStr takes two strings"},
        {"issubstr", {loc, f.str("a")}, "isSubStr takes two strings"},
        {"issubstr", {f.str("a"), Value::integer(1)}, "isSubStr takes two strings"},
        {"getsubstr", {}, "getSubStr takes a string"},
        {"getsubstr", {loc, Value::integer(0)}, "getSubStr takes a string"},
        {"getsubstr", {f.str("abc"), Value::number(1.0f)}, "getSubStr takes int bounds"},
        {"getsubstr", {f.str("abc"), Value::integer(0), f.str("2")}, "getSubStr takes int bounds"},
        {"tolower", {}, "toLower takes a string"},
        {"tolower", {Value::integer(3)}, "toLower takes a string"},
        {"strtok", {f.str("a")}, "strTok takes two strings"},
        {"strtok", {f.str("a"), loc}, "strTok takes two strings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gsc::VmResult<Value> r = f.level->call_builtin(f.ctx, f.atom(c.name), gsc::Receiver::none(), c.args);
        // Must be an ASSERT: the lines below read the error, which a successful call does not
        // have.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), gsc::VmErrorKind::BadType);
        EXPECT_EQ(r.error().text(), c.text);
    }
}

TEST(StringBuiltins, TokensCutsAndCase) {
    StringsFixture f;
    // Neighbouring and trailing delimiters make no empty tokens, so four separators-and-letters
    // pieces shrink to two.
    EXPECT_EQ(f.tokens("a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.tokens(",,,", ","), std::vector<std::string>{});
    // With no delimiter nothing splits, and the whole text is one token.
    EXPECT_EQ(f.tokens("a b", ""), std::vector<std::string>{"a b"});
    EXPECT_EQ(f.tokens("one two\tthree", " \t"), (std::vector<std::string>{"one", "two", "three"}));
    // A delimiter text of more than 15 bytes counts every one of them.
    EXPECT_EQ(f.tokens("a1b2c3d4e5f6g7h8i9j", "123456789abcdefgh"), (std::vector<std::string>{"i", "j"}));
    // Characters are whole UTF-8 sequences: "é" is no delimiter of "è".
    EXPECT_EQ(f.tokens("x\xC3\xA8y\xC3\xA9z", "\xC3\xA9"), (std::vector<std::string>{"x\xC3\xA8y", "z"}));
    EXPECT_EQ(f.text("tolower", {f.str("\xC3\x89" "BC")}), "\xC3\x89" "bc");
    // The end bound is exclusive: 2 to 4 takes bytes 2 and 3.
    EXPECT_EQ(f.text("getsubstr", {f.str("abcdef"), Value::integer(2), Value::integer(4)}), "cd");
    // Bounds outside the text are clamped, here to 0 and 3, and are no error.
    EXPECT_EQ(f.text("getsubstr", {f.str("abc"), Value::integer(-5), Value::integer(99)}), "abc");
    // A start at or past the end bound gives the empty string.
    EXPECT_EQ(f.text("getsubstr", {f.str("abc"), Value::integer(3), Value::integer(1)}), "");
    EXPECT_EQ(f.text("getsubstr", {f.str("abc")}), "abc");
    // A cut through "é" leaves a broken sequence, read as U+FFFD.
    EXPECT_EQ(f.text("getsubstr", {f.str("a\xC3\xA9"), Value::integer(0), Value::integer(2)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(f.call("issubstr", {f.str("Hello"), f.str("ell")})->as_int(), 1);
    EXPECT_EQ(f.call("issubstr", {f.str("Hello"), f.str("ELL")})->as_int(), 0);
    // The empty string counts as contained.
    EXPECT_EQ(f.call("issubstr", {f.str("Hello"), f.str("")})->as_int(), 1);
    // A missing argument answers 0 here, where the other builtins fail.
    EXPECT_EQ(f.call("isstring", {})->as_int(), 0);
    EXPECT_EQ(f.call("isstring", {Value::localized(f.atom("L"))})->as_int(), 0);
    EXPECT_EQ(f.call("isstring", {f.str("")})->as_int(), 1);
}

}  // namespace
}  // namespace brov::game::builtins

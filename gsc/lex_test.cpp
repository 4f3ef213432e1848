/*
 * Checks the lexer through `tokenize` and its text helpers. Many tests are tables of source,
 * dialect and expected text run by `run_cases`, which compares the debug form of the whole token
 * list, or the error with its line, as one string. A surplus token or a missing Eof shows up in
 * that same comparison. The text leaves out positions, so lines and columns, like raw string bytes
 * and exact float values, have tests that inspect the tokens themselves.
 */
#include "gsc/lex.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gsc/dialect_testing.h"

namespace brov::gsc {
namespace {

// The debug forms of the tokens, joined by ", "; the error as "error: msg @line".
std::string lex_text(std::string_view src, ScriptDialect dialect) {
    auto result = tokenize(src, dialect);
    // An error replaces the whole list, so tokens read before it are not shown. Its line is part
    // of the text, and so every error row checks it.
    if (!result) return "error: " + result.error().msg + " @" + std::to_string(result.error().line);
    std::string out;
    for (const auto& t : *result) {
        if (!out.empty()) out += ", ";
        out += token_debug(t);
    }
    return out;
}

struct LexCase {
    // A `std::string` rather than a C string, because one source holds a NUL byte and needs an
    // explicit length.
    std::string src;
    ScriptDialect dialect;
    std::string expected;
};

void run_cases(const std::vector<LexCase>& cases) {
    for (const auto& c : cases) {
        // The trace names the row, since all rows fail on the same line. `EXPECT_EQ` lets the
        // remaining rows run after a failure.
        SCOPED_TRACE(::testing::Message() << "source " << quoted_text(c.src) << " dialect "
                                        << static_cast<int>(c.dialect));
        EXPECT_EQ(lex_text(c.src, c.dialect), c.expected);
    }
}

TEST(Lex, KeywordsIdentifiersAndEof) {
    run_cases({
        {"IF (x) Wait 1;", D0, "If, LParen, Ident(\"x\"), RParen, Wait, Int(1), Semi, Eof"},
        {"True", D0, "Ident(\"True\"), Eof"},
        {"true false", D1, "Int(1), Int(0), Eof"},
        {"", D0, "Eof"},
        {"else WHILE do For switch Case default break continue return Thread", D1,
         "Else, While, Do, For, Switch, Case, Default, Break, Continue, Return, Thread, Eof"},
        {"waittillframeend", D0, "Ident(\"waittillframeend\"), Eof"},
        {"WaitTillFrameEnd", D1, "WaitTillFrameEnd, Eof"},
        {"waittillframeend", D2, "WaitTillFrameEnd, Eof"},
        {"_a1 b_2", D0, "Ident(\"_a1\"), Ident(\"b_2\"), Eof"},
        {"a/**/b", D0, "Ident(\"a\"), Ident(\"b\"), Eof"},
        {"a // rest\nb", D0, "Ident(\"a\"), Ident(\"b\"), Eof"},
        {"a /*/ b */ c", D0, "Ident(\"a\"), Ident(\"c\"), Eof"},
        {"a /# \" unbalanced #/ b", D0, "Ident(\"a\"), Ident(\"b\"), Eof"},
        {"a /# \" unbalanced #/ b", D1, "Ident(\"a\"), Ident(\"b\"), Eof"},
        {"a /# \" unbalanced #/ b", D2, "Ident(\"a\"), Ident(\"b\"), Eof"},
        {"a /", D0, "Ident(\"a\"), Slash, Eof"},
    });
}

TEST(Lex, EmptyFileIsOneEofAtLineOneColumnZero) {
    auto r = tokenize("", D0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].kind, TokenKind::Eof);
    EXPECT_EQ((*r)[0].line, 1u);
    EXPECT_EQ((*r)[0].column, 0u);
}

// `4294967296` is 2 to the 32nd: wrapping would give 0, capping gives the largest Int. `1e5`
// splits because there is no exponent form, and `010` is decimal. `16777217.0` lies midway between
// two floats and goes to the even one, 16777216.
TEST(Lex, Numbers) {
    run_cases({
        {"4294967296", D0, "Int(2147483647), Eof"},
        {"2147483647 2147483648", D0, "Int(2147483647), Int(2147483647), Eof"},
        {"99999999999999999999999999", D0, "Int(2147483647), Eof"},
        {".5", D0, "Float(0.5), Eof"},
        {"5.", D0, "Int(5), Dot, Eof"},
        {"1e5", D0, "Int(1), Ident(\"e5\"), Eof"},
        {"010", D0, "Int(10), Eof"},
        {"1.2.3", D0, "Float(1.2), Float(0.3), Eof"},
        {"1.0", D0, "Float(1.0), Eof"},
        {"0.1", D0, "Float(0.1), Eof"},
        {"16777217.0", D0, "Float(16777216.0), Eof"},
        {"a.b", D0, "Ident(\"a\"), Dot, Ident(\"b\"), Eof"},
        {std::string(60, '9') + ".5", D0, "Float(inf), Eof"},
        {"0." + std::string(60, '0') + "1", D0, "Float(0.0), Eof"},
    });
}

TEST(Lex, FloatsRoundToNearestFloatFromTheDecimalText) {
    // The third source is the smallest subnormal and must not collapse to zero. The fourth lies
    // midway between the largest float and 2 to the 128th, so rounding to even takes it out of
    // range, to infinity. The fifth is the largest float itself and must stay finite.
    struct Case {
        const char* src;
        float value;
    };
    // The second case lies just under a halfway point between two floats:
    // read through a double it would land on the halfway point and round up.
    const Case cases[] = {
        {"0.1", 0.1f},
        {"1.0000001788139343261718749", 1.0f + std::numeric_limits<float>::epsilon()},
        {"0.000000000000000000000000000000000000000000001401298464324817", 1.401298464324817e-45f},
        {"340282356779733661637539395458142568448.0", std::numeric_limits<float>::infinity()},
        {"340282346638528859811704183484516925440.0", 3.4028234663852886e38f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        auto r = tokenize(c.src, D0);
        ASSERT_TRUE(r);
        ASSERT_EQ((*r)[0].kind, TokenKind::Float);
        EXPECT_EQ((*r)[0].float_value, c.value);
    }
}

// `a <<= 1` has no combined form even where shifts exist. The line break error names the line of
// the opening quote, hence 2 in the row that begins with a line feed.
TEST(Lex, DialectDifferences) {
    run_cases({
        {"a >> 1", D1, "Ident(\"a\"), Gt, Gt, Int(1), Eof"},
        {"a >> 1", D2, "Ident(\"a\"), Shr, Int(1), Eof"},
        {"a << 1", D0, "Ident(\"a\"), Lt, Lt, Int(1), Eof"},
        {"a << 1", D2, "Ident(\"a\"), Shl, Int(1), Eof"},
        {"a <<= 1", D2, "Ident(\"a\"), Shl, Assign, Int(1), Eof"},
        {"#include", D0, "error: unknown directive '#include' @1"},
        {"#INCLUDE", D1, "Include, Eof"},
        {"#include", D2, "Include, Eof"},
        {"\"a\nb\" c", D1, "error: bad token '\"': a line break in a string @1"},
        {"\n\"a\nb\" c", D2, "error: bad token '\"': a line break in a string @2"},
        {"\"a\nb\" c", D0, "Str(\"a\\nb\"), Ident(\"c\"), Eof"},
    });
}

TEST(Lex, StringAcrossLinesInDialectZeroMovesTheNextLine) {
    auto r = tokenize("\"a\nb\" c", D0);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].line, 1u);
    EXPECT_EQ((*r)[1].line, 2u);
    // The second line starts at offset 3, just after the line feed, and `c` is at offset 6, so its
    // column is 3.
    EXPECT_EQ((*r)[1].column, 3u);
}

// Each row goes through two conversions: the source `a\qb` keeps its backslash in the token, and
// the debug form doubles it to `a\\qb`. The source `a\nb` becomes a real line feed and is printed
// as `\n` again. The explicit length 4 keeps the NUL from cutting the source short.
TEST(Lex, StringsAndEscapes) {
    run_cases({
        {R"("a\qb")", D0, R"(Str("a\\qb"), Eof)"},
        {R"("a\"b")", D0, R"(Str("a\"b"), Eof)"},
        {R"("a\\b")", D0, R"(Str("a\\b"), Eof)"},
        {R"("a\nb")", D0, R"(Str("a\nb"), Eof)"},
        {"\"tab\there\"", D0, R"(Str("tab\there"), Eof)"},
        {"\"\x1b\"", D0, R"(Str("\u{1b}"), Eof)"},
        {std::string("\"\0\r\"", 4), D0, R"(Str("\0\r"), Eof)"},
        {R"(&"KEY" & b && c)", D0, R"(Localized("KEY"), Amp, Ident("b"), AndAnd, Ident("c"), Eof)"},
        {"\"caf\xc3\xa9\"", D1, "Str(\"caf\xc3\xa9\"), Eof"},
        {"\"x", D0, "error: unterminated string @1"},
        {"\"x\\", D0, "error: unterminated string @1"},
    });
}

// Released scripts carry Latin-1 text, and bytes that are not UTF-8 at all:
// a string keeps them exactly as written, in every dialect.
TEST(Lex, StringsKeepBytesThatAreNotUtf8) {
    struct Case {
        std::string src;
        TokenKind kind;
        std::string text;
    };
    // A literal is split where a hex escape is followed by a letter that is also a hex digit:
    // unsplit, `\xa0b` would be read as one escape.
    const Case cases[] = {
        {"\"caf\xe9\"", TokenKind::Str, "caf\xe9"},
        {"\"a\xa0" "b\"", TokenKind::Str, "a\xa0" "b"},
        {"&\"\xe9t\xe9\"", TokenKind::Localized, "\xe9t\xe9"},
        {"\"\xc3\"", TokenKind::Str, "\xc3"},                  // a lead byte alone
        {"\"\xed\xa0\x80\"", TokenKind::Str, "\xed\xa0\x80"},  // a surrogate
        {"\"\xc0\xaf\"", TokenKind::Str, "\xc0\xaf"},          // an overlong form
        {"\"\xf4\x90\x80\x80\"", TokenKind::Str, "\xf4\x90\x80\x80"},
        {"\"\xff\\\"\xfe\"", TokenKind::Str, "\xff\"\xfe"},  // an escaped quote between
        {"\"\xe9\\\xe9\"", TokenKind::Str, "\xe9\\\xe9"},     // a backslash keeps the byte after it
    };
    for (auto d : {D0, D1, D2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << quoted_text(c.src) << " dialect " << static_cast<int>(d));
            auto r = tokenize(c.src, d);
            ASSERT_TRUE(r) << r.error().msg;
            ASSERT_EQ(r->size(), 2u);
            EXPECT_EQ((*r)[0].kind, c.kind);
            EXPECT_EQ((*r)[0].text, c.text);
        }
    }
    // The line of what follows is not disturbed by the bytes.
    auto r = tokenize("\n\"\xe9\" x", D1);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].line, 2u);
    EXPECT_EQ((*r)[1].line, 2u);
    // The line begins at offset 1 and `x` stands at offset 5, giving column 4: columns count
    // bytes, so 0xe9 adds one.
    EXPECT_EQ((*r)[1].column, 4u);
    // The bytes reach the debug form of messages unchanged.
    EXPECT_EQ(lex_text("\"\xe9\"", D0), "Str(\"\xe9\"), Eof");
    // Outside a string such a byte is still refused.
    EXPECT_EQ(lex_text("x \xe9", D1), "error: unexpected byte 0xe9 @1");
}

// Blanks around the sign do not matter: `a %b` is still a remainder because an operand precedes
// it. After `=`, `wait` or nothing it begins an animation name, but `% 1` has no name to take and
// stays Percent.
TEST(Lex, PercentIsAnimationOrRemainderByWhatPrecedes) {
    run_cases({
        {"x % y", D0, "Ident(\"x\"), Percent, Ident(\"y\"), Eof"},
        {"(x) %y", D0, "LParen, Ident(\"x\"), RParen, Percent, Ident(\"y\"), Eof"},
        {"a %b", D0, "Ident(\"a\"), Percent, Ident(\"b\"), Eof"},
        {"a[1] %b", D0, "Ident(\"a\"), LBracket, Int(1), RBracket, Percent, Ident(\"b\"), Eof"},
        {"= %run;", D0, "Assign, Anim(\"run\"), Semi, Eof"},
        {"wait %idle", D0, "Wait, Anim(\"idle\"), Eof"},
        {"%idle", D0, "Anim(\"idle\"), Eof"},
        {"% 1", D0, "Percent, Int(1), Eof"},
    });
}

TEST(Lex, Directives) {
    run_cases({
        {"#using_animtree(\"tree\");", D0, "UsingAnimtree(\"tree\"), Semi, Eof"},
        {"#using_animtree /*c*/ ( // x\n \"tree\" \n ) ;", D1, "UsingAnimtree(\"tree\"), Semi, Eof"},
        {"#using_animtree(tree)", D0, "error: expected a string after #using_animtree( @1"},
        {"#using_animtree", D0, "error: expected '(' @1"},
        {"#using_animtree(\"t\"", D0, "error: expected ')' @1"},
        {"#using_animtree(\n\"t\"\n;", D0, "error: expected ')' @1"},
        {"#animtree", D0, "AnimtreeRef, Eof"},
        {"#AnimTree", D2, "AnimtreeRef, Eof"},
        {"#foo", D1, "error: unknown directive '#foo' @1"},
        {"#INCLUDE", D0, "error: unknown directive '#INCLUDE' @1"},
        {"# include", D1, "error: unexpected '#' @1"},
        {"#", D1, "error: unexpected '#' @1"},
    });
}

TEST(Lex, Operators) {
    run_cases({
        {"+ += ++ - -= -- * *= / /= = == ! != | |= || & && < <= > >= ^ . , ; : :: \\ ( ) { } [ ]", D0,
         "Plus, PlusAssign, PlusPlus, Minus, MinusAssign, MinusMinus, Star, StarAssign, Slash, "
         "SlashAssign, Assign, EqEq, Not, NotEq, Pipe, PipeAssign, OrOr, Amp, AndAnd, Lt, Le, Gt, Ge, "
         "Caret, Dot, Comma, Semi, Colon, ColonColon, Backslash, LParen, RParen, LBrace, RBrace, "
         "LBracket, RBracket, Eof"},
        {"a+++b", D0, "Ident(\"a\"), PlusPlus, Plus, Ident(\"b\"), Eof"},
    });
}

TEST(Lex, PercentAssignIsOneToken) {
    run_cases({
        {"x %= 1", D0, "Ident(\"x\"), PercentAssign, Int(1), Eof"},
        {"a[i]%=b", D1, "Ident(\"a\"), LBracket, Ident(\"i\"), RBracket, PercentAssign, Ident(\"b\"), Eof"},
        // With no operand before, `%=` is still the operator: `=` cannot start an animation name.
        {"= %=x", D2, "Assign, PercentAssign, Ident(\"x\"), Eof"},
        {"x % = 1", D0, "Ident(\"x\"), Percent, Assign, Int(1), Eof"},
        {"x %== 1", D0, "Ident(\"x\"), PercentAssign, Assign, Int(1), Eof"},
        {"%", D0, "Percent, Eof"},
    });
}

// No released script needs the other compound forms, `~` or `?`: they stay
// what they were, two tokens the parser refuses or a byte the lexer refuses.
TEST(Lex, OtherCompoundAssignmentsStaySeparateTokens) {
    // `>>=` differs by dialect: with shifts it is Shr and Assign; without them the first `>`
    // stands alone and the next two bytes pair up as Ge.
    run_cases({
        {"x &= 1", D1, "Ident(\"x\"), Amp, Assign, Int(1), Eof"},
        {"x ^= 1", D1, "Ident(\"x\"), Caret, Assign, Int(1), Eof"},
        {"x <<= 1", D2, "Ident(\"x\"), Shl, Assign, Int(1), Eof"},
        {"x >>= 1", D2, "Ident(\"x\"), Shr, Assign, Int(1), Eof"},
        {"x >>= 1", D1, "Ident(\"x\"), Gt, Ge, Int(1), Eof"},
        {"~x", D1, "error: unexpected byte 0x7e @1"},
        {"a ? b : c", D1, "error: unexpected byte 0x3f @1"},
    });
}

// Unterminated blocks are reported where they open, though the scan ends lines later. `/#/` stays
// open because its `#` belongs to the opener. A vertical tab, 0x0b, is not among the blanks, and a
// UTF-8 byte order mark fails on its first byte.
TEST(Lex, ErrorsWithTheirLines) {
    run_cases({
        {"$", D0, "error: unexpected byte 0x24 @1"},
        {"a\n\n?", D1, "error: unexpected byte 0x3f @3"},
        {"~", D0, "error: unexpected byte 0x7e @1"},
        {"\x0b", D0, "error: unexpected byte 0x0b @1"},
        {"\xc3", D0, "error: unexpected byte 0xc3 @1"},
        {"\xef\xbb\xbf" "main() {}", D0, "error: unexpected byte 0xef @1"},
        {"a\n/* x\n\n", D0, "error: unterminated block comment @2"},
        {"\n\n/# x\n\n", D2, "error: unterminated developer block @3"},
        {"/#/", D0, "error: unterminated developer block @1"},
    });
}

TEST(Lex, LinesAndColumns) {
    auto r = tokenize("a b\n  c /* \n */ d\r\n\te", D0);
    ASSERT_TRUE(r);
    struct Pos {
        std::uint32_t line, column;
    };
    const Pos expected[] = {{1, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 1}, {4, 2}};
    ASSERT_EQ(r->size(), std::size(expected));
    for (std::size_t i = 0; i < r->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*r)[i].line, expected[i].line);
        EXPECT_EQ((*r)[i].column, expected[i].column);
    }
}

TEST(Lex, UsingAnimtreeIsPositionedAtTheHash) {
    auto r = tokenize("  #using_animtree(\n\"t\") x", D0);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0].line, 1u);
    EXPECT_EQ((*r)[0].column, 2u);
    EXPECT_EQ((*r)[1].line, 2u);
}

TEST(Lex, EscapedLineFeedStaysInTheStringAndCountsALine) {
    for (auto d : {D0, D1, D2}) {
        SCOPED_TRACE(static_cast<int>(d));
        auto r = tokenize("\"a\\\nb\" c", d);
        ASSERT_TRUE(r);
        // The text keeps both the backslash and the line feed, four bytes in all.
        EXPECT_EQ((*r)[0].text, "a\\\nb");
        EXPECT_EQ((*r)[1].line, 2u);
    }
}

TEST(Lex, TokenDebugForms) {
    // One token is reused and only the field for the new kind is set, so older payloads linger: as
    // an Int it still holds the text "origin", which must not show.
    Token t;
    t.kind = TokenKind::Semi;
    EXPECT_EQ(token_debug(t), "Semi");
    t.kind = TokenKind::Ident;
    t.text = "origin";
    EXPECT_EQ(token_debug(t), "Ident(\"origin\")");
    t.kind = TokenKind::Int;
    t.int_value = 5;
    EXPECT_EQ(token_debug(t), "Int(5)");
    t.kind = TokenKind::Float;
    t.float_value = 0.5f;
    EXPECT_EQ(token_debug(t), "Float(0.5)");
    t.float_value = 1.0f;
    EXPECT_EQ(token_debug(t), "Float(1.0)");
    t.kind = TokenKind::Str;
    t.text = "a\"b";
    EXPECT_EQ(token_debug(t), "Str(\"a\\\"b\")");
    t.kind = TokenKind::UsingAnimtree;
    t.text = "tree";
    EXPECT_EQ(token_debug(t), "UsingAnimtree(\"tree\")");
}

TEST(Lex, EveryKindHasItsOwnName) {
    std::set<std::string_view> names;
    for (int k = 0; k < TOKEN_KIND_COUNT; ++k) {
        const std::string_view name = token_kind_name(static_cast<TokenKind>(k));
        SCOPED_TRACE(k);
        EXPECT_NE(name, "?");
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    // The count ends the enumeration: the next value has no name.
    EXPECT_EQ(token_kind_name(static_cast<TokenKind>(TOKEN_KIND_COUNT)), "?");
    EXPECT_EQ(token_kind_name(static_cast<TokenKind>(TOKEN_KIND_COUNT - 1)), "Eof");
}

// Inserting a kind into the list shifts the values behind it, and the numbers here make that show:
// PipeAssign, PercentAssign and PlusPlus must stay 33, 34 and 35.
TEST(Lex, KindNamesFollowTheFixedOrder) {
    EXPECT_EQ(token_kind_name(TokenKind::Ident), "Ident");
    EXPECT_EQ(token_kind_name(TokenKind::SlashAssign), "SlashAssign");
    EXPECT_EQ(static_cast<int>(TokenKind::PipeAssign), 33);
    EXPECT_EQ(static_cast<int>(TokenKind::PercentAssign), 34);
    EXPECT_EQ(token_kind_name(TokenKind::PercentAssign), "PercentAssign");
    EXPECT_EQ(static_cast<int>(TokenKind::PlusPlus), 35);
    EXPECT_EQ(token_kind_name(TokenKind::Eof), "Eof");
}

}  // namespace
}  // namespace brov::gsc

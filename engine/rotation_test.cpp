/*
 * Checks which tokens come out of a rotation text and what is left of the text after a call.
 */
#include "engine/rotation.h"

#include <gtest/gtest.h>

namespace brov::engine {
namespace {

// Takes the text by value, so the caller's string stays whole, and checks that it is empty once no
// token is left.
std::vector<std::string> all_tokens(std::string text, bool escape = false) {
    std::vector<std::string> out;
    while (auto t = next_rotation_token(text, escape)) out.push_back(*t);
    EXPECT_TRUE(text.empty());
    return out;
}

TEST(Rotation, WordsThenNothing) {
    std::string text = "gametype dm map mp_carentan";
    EXPECT_EQ(next_rotation_token(text, false), "gametype");
    EXPECT_EQ(text, " dm map mp_carentan");
    EXPECT_EQ(all_tokens(text), (std::vector<std::string>{"dm", "map", "mp_carentan"}));
    std::string empty;
    EXPECT_EQ(next_rotation_token(empty, false), std::nullopt);
}

// The bytes of é are from 0x80 up and so blanks, which ends the word at "caf". A backslash before
// x stays in the token even with escapes on.
TEST(Rotation, QuotesCommentsAndBlanks) {
    struct Case {
        const char* text;
        bool escape;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"\"a b\" c", false, {"a b", "c"}},
        {"\"say \\\"hi\\\"\"", false, {"say \"hi\""}},
        {"\"a\\\\b\"", false, {"a\\\\b"}},
        {"\"a\\\\b\"", true, {"a\\b"}},
        {"\"a\\xb\"", true, {"a\\xb"}},
        {"\"unclosed", false, {"unclosed"}},
        {"  // c\n /* x */ \t", false, {}},
        {"/*/word", false, {"word"}},
        {"a // rest\nb", false, {"a", "b"}},
        {"a /* never closed", false, {"a"}},
        {"caf\xC3\xA9 x", false, {"caf", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(all_tokens(c.text, c.escape), c.tokens);
    }
    std::string with_nul("a\0b c", 5);
    EXPECT_EQ(all_tokens(with_nul), (std::vector<std::string>{"a"}));
}

// All 1500 characters are consumed though only 1023 are kept, so the next call gives the word
// behind them and not the 477 cut off.
TEST(Rotation, LongTokensAreCut) {
    std::string text = std::string(1500, 'w') + " next";
    const auto first = next_rotation_token(text, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::string(1023, 'w'));
    EXPECT_EQ(next_rotation_token(text, false), "next");
    std::string quoted = "\"" + std::string(1500, 'q') + "\" n";
    EXPECT_EQ(next_rotation_token(quoted, false)->size(), 1023u);
    EXPECT_EQ(next_rotation_token(quoted, false), "n");
}

}  // namespace
}  // namespace brov::engine

/*
 * Runs the tokenizer, the joins, the cleaners and the digit parser mostly through tables of input
 * and expected output. A trace or message names the failing row, since the rows share one
 * assertion. The limits are approached from both sides: the last input that fits and the first
 * that does not.
 */
#include "base/command_text.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace brov {
namespace {

TEST(CommandText, TokenizerTable) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    // A newline is a mere separator, so "//" also hides the lines after it and `c` is lost in the
    // fifth row. Some literals are split because a hex escape would otherwise swallow a following
    // `b` or `c` as another digit.
    const Case cases[] = {
        {"say \"hello there\" now", {"say", "hello there", "now"}},
        {"a/*x*/b", {"a", "b"}},
        {"a /*/ b", {"a", "b"}},
        {"a b /* c d", {"a", "b"}},
        {"a // b\nc", {"a"}},
        {"a\"b\"c", {"a", "b", "c"}},
        // The two bytes of an accented letter separate outside quotes and
        // stay inside them.
        {"caf\xC3\xA9s x", {"caf", "s", "x"}},
        {"\"caf\xC3\xA9s\" x", {"caf\xC3\xA9s", "x"}},
        {"a\x80" "b\xFF" "c", {"a", "b", "c"}},
        {"\"a /* b // c\"", {"a /* b // c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokenize_command_text(c.text), c.words);
    }
}

TEST(CommandText, TokenizerKeepsAtMost256OneLetterTokens) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "x ";
    EXPECT_EQ(tokenize_command_text(text).size(), 256u);
}

TEST(CommandText, JoinsOfCommandWordsFromAPosition) {
    const std::vector<std::string> words = {"set", "name", "a", "b"};
    EXPECT_EQ(join_command_args_rest(words, 2), "a b");
    // A start equal to the number of words is allowed and gives the empty text.
    EXPECT_EQ(join_command_args_rest(words, 4), "");
    EXPECT_EQ(join_command_args_tail(words), "name a b");
    EXPECT_EQ(join_command_args_tail(std::span(words).first(2)), std::nullopt);
}

TEST(CommandText, JoinCommandArgs) {
    EXPECT_EQ(join_command_args("  hello    big   world  "), "hello big world");
    EXPECT_EQ(join_command_args("\"a  b\" /* c */ d"), "a  b d");
    EXPECT_EQ(join_command_args("// only a comment"), std::nullopt);
    EXPECT_EQ(join_command_args(""), std::nullopt);
    // 1023 is above the 1022 allowed, so the first word is refused. The text did have a word,
    // hence an empty text and not none.
    EXPECT_EQ(join_command_args(std::string(1023, 'a') + " b"), "");
    EXPECT_EQ(join_command_args(std::string(1022, 'a')), std::string(1022, 'a'));
    // The blank between words is not counted: 1022 bytes of words plus one
    // blank make 1023.
    EXPECT_EQ(join_command_args(std::string(1021, 'a') + " b"), std::string(1021, 'a') + " b");
    // 1021 + 2 = 1023 is too long. The word is dropped whole, and no blank is left behind.
    EXPECT_EQ(join_command_args(std::string(1021, 'a') + " bc"), std::string(1021, 'a'));
}

TEST(CommandText, SanitizeText) {
    struct Case {
        std::string text;
        std::string clean;
    };
    // In the first row "^1" goes, the first of the two carets stays, the second takes the 7 with
    // it, and the last caret stays because nothing follows it.
    const Case cases[] = {
        {"^1Red^^7x^", "Red^x^"},
        {"^", "^"},
        {"^^", "^^"},
        {"^\xC3\xA9x", "x"},  // the colour code's second character may be any character
        {"a\tb\x7F" "c", "abc"},
        {"plain name", "plain name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sanitize_text(c.text), c.clean);
    }
    std::string accented;
    for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(sanitize_text(accented), "");
    EXPECT_EQ(clean_text_63(std::string(70, 'n')), std::string(63, 'n'));
}

TEST(CommandText, ReplaceControlChars) {
    const std::string plain = "^1colour \xC3\xA9 stays";
    std::string storage;
    const std::string_view same = replace_control_chars(plain, storage);
    // Equal pointers prove that no copy was made; equal text alone would not.
    EXPECT_EQ(same.data(), plain.data());
    EXPECT_EQ(same, plain);
    // U+0085 (two bytes) becomes one blank; U+00A0 stays.
    EXPECT_EQ(replace_control_chars("a\nb\x7F" "c\xC2\x85" "d\xC2\xA0"), "a b c d\xC2\xA0");
}

TEST(ParseU64Digits, TakesDigitsAndAPlusOnlyWhenAllowed) {
    struct Case {
        std::string_view text;
        bool allow_plus;
        std::optional<std::uint64_t> want;
    };
    // An empty `want` means the text is refused. The values on both sides of UINT64_MAX have 20
    // digits, so a check on length alone could not tell them apart, and leading zeros do no harm.
    const Case cases[] = {
        {"0", false, 0},
        {"007", false, 7},
        {"18446744073709551615", false, UINT64_MAX},
        {"18446744073709551616", false, {}},
        {"99999999999999999999", false, {}},
        {"+5", true, 5},
        {"+5", false, {}},
        {"+", true, {}},
        {"++5", true, {}},
        {"", true, {}},
        {"-1", true, {}},
        {"1x", false, {}},
        {" 1", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_u64_digits(c.text, c.allow_plus), c.want) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace brov

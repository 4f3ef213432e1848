/*
 * Checks that escape writes control characters other than tab and newline as hex, and that
 * needs_escape tells strings that need it from those that don't.
 */
#include "common/log.h"

#include <gtest/gtest.h>

namespace brov::log {
namespace {

TEST(LogEscape, ControlCharactersBecomeHex) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The two-byte U+0085 shrinks to one \x85, while U+00A0 and the ill-formed 0xFF pass through.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\rb", "a\\x0db"},
        {"tab\tand\nnewline", "tab\tand\nnewline"},
        {"nel\xc2\x85", "nel\\x85"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"del\x7f", "del\\x7f"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"bad\xff utf8", "bad\xff utf8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape(c.in), c.out);
    }
    EXPECT_FALSE(needs_escape("nothing to do here \xc2\xa0"));
    EXPECT_TRUE(needs_escape("cr\r"));
}

}  // namespace
}  // namespace brov::log

/*
 * Runs both text functions over one table of cases, in which `cod2` picks the function and `text`
 * is the exact expected result.
 */
#include "game/wire/flag_text.h"

#include <gtest/gtest.h>

namespace brov::game::wire {
namespace {

TEST(FlagText, LowBitsAsHexDigitsLowestFirst) {
    struct Case {
        bool cod2;
        std::uint64_t n;
        std::uint32_t first, last;
        std::string text;
    };
    // For n = 5 the plain form sets bits 0 to 5, "f3", and the CoD2 form bits 0 to 4, "f1".
    const Case cases[] = {
        {false, 5, 0, 5, "f3000"},
        {true, 5, 0, 5, "f1000"},
        {true, 200, 0, 33, std::string(32, 'f') + "7"},
        {false, 0, 0, 4, "1000"},
        {true, 0, 0, 3, "000"},
        {false, 5, 1, 3, "30"},
        {false, 5, 3, 3, ""},
        {true, 5, 4, 2, ""},
        {false, 130, 0, 33, std::string(32, 'f') + "7"},
        {false, 200, 0, 33, std::string(33, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(c.cod2 ? flags_to_hex_text_cod2(c.n, c.first, c.last) : flags_to_hex_text(c.n, c.first, c.last),
                  c.text);
    }
}

}  // namespace
}  // namespace brov::game::wire

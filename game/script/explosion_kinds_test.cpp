#include "game/script/explosion_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace brov::game::script {
namespace {

TEST(KindCodeForName, OneTableOfNineNamesAndEverythingElseIsGrenade) {
    struct Case {
        std::string text;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"grenade", 0}, {"smoke", 1}, {"rocket", 2}, {"molotov", 3}, {"artillery", 4},
        {"mortar", 5},  {"tank", 6},  {"b17", 7},    {"none", 8},
        // Letter case, a longer text, the empty text and a prefix all miss.
        {"Rocket", 0},  {"rockets", 0}, {"", 0},     {"smok", 0},    {"B17", 0},
        {std::string("none\0", 5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kind_code_for_name(c.text), c.code);
    }
}

}  // namespace
}  // namespace brov::game::script

/*
 * Tables of command texts and the answers expected from parse_client_command_words, one table for
 * each way of reading the menu word.
 */
#include "game/commands/menu_response.h"

#include <gtest/gtest.h>

namespace brov::game::commands {
namespace {

TEST(MenuResponseTest, ReadsTheFourWordsAgainstTheServerId) {
    struct Case {
        std::string_view text;
        std::int32_t server_id;
        std::optional<MenuResponse> want;
    };
    // 31 and 32 sit on either side of the index limit. "mr 6 12 yes" is dropped for its server id,
    // while "mr 6 12" answers "bad" because the word count comes first. "x" reads as 0 and so
    // matches server id 0.
    const Case cases[] = {
        {"mr 5 12 yes", 5, MenuResponse{12, "", "yes"}},
        {"mr 5 0 a", 5, MenuResponse{0, "", "a"}},
        {"mr 5 31 a", 5, MenuResponse{31, "", "a"}},
        {"mr 5 32 a", 5, MenuResponse{std::nullopt, "32", "a"}},
        {"mr 5 40 yes", 5, MenuResponse{std::nullopt, "40", "yes"}},
        {"mr 5 -1 yes", 5, MenuResponse{std::nullopt, "-1", "yes"}},
        // A word without digits reads as 0, so it names menu 0.
        {"mr 5 team_marinesopfor allies", 5, MenuResponse{0, "", "allies"}},
        {"mr 5 \"12\" \"two words\"", 5, MenuResponse{12, "", "two words"}},
        {"mr 6 12 yes", 5, std::nullopt},
        {"mr x 12 yes", 0, MenuResponse{12, "", "yes"}},
        {"mr 5 12", 5, MenuResponse{std::nullopt, "", "bad"}},
        {"mr 6 12", 5, MenuResponse{std::nullopt, "", "bad"}},
        {"mr 5 12 yes no", 5, MenuResponse{std::nullopt, "", "bad"}},
        {"", 5, MenuResponse{std::nullopt, "", "bad"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_client_command_words(c.text, c.server_id), c.want);
    }
}

// CoD4's scripts name their menus: a word that is not a number names its
// menu by text, while a number still picks by index.
TEST(MenuResponseTest, UnderTheNameRuleAWordWithoutANumberNamesItsMenu) {
    struct Case {
        std::string_view text;
        MenuResponse want;
    };
    // The quoted " 7" keeps its space and still counts as a number. The quoted empty word counts
    // as a word, so that text has four and yields an empty name with the response "yes", not
    // "bad".
    const Case cases[] = {
        {"mr 5 team_marinesopfor allies", MenuResponse{std::nullopt, "team_marinesopfor", "allies"}},
        {"mr 5 12 yes", MenuResponse{12, "", "yes"}},
        {"mr 5 \" 7\" yes", MenuResponse{7, "", "yes"}},
        {"mr 5 -0 yes", MenuResponse{0, "", "yes"}},
        {"mr 5 40 yes", MenuResponse{std::nullopt, "40", "yes"}},
        {"mr 5 - yes", MenuResponse{std::nullopt, "-", "yes"}},
        {"mr 5 \"\" yes", MenuResponse{std::nullopt, "", "yes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rule is passed explicitly, since leaving it out would select LeadingDigits and turn
        // "team_marinesopfor" into menu 0.
        EXPECT_EQ(parse_client_command_words(c.text, 5, MenuWordRule::NumberOrName), c.want);
    }
}

}  // namespace
}  // namespace brov::game::commands

/*
 * Runs tables of words through the team and addbot parsers and checks which preset the skill
 * lookup settles on. Each row is traced, so a failure names the input it came from.
 */
#include "bots/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brov::bots {
namespace {

TEST(BotConsole, TeamWords) {
    struct Case {
        std::string_view word;
        std::optional<std::uint8_t> team;
    };
    const Case cases[] = {{"allies", 0}, {"AXIS", 1}, {"Auto", 2}, {"autoassign", 2}, {"spectator", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parse_bot_team(c.word), c.team);
    }
}

TEST(BotConsole, AddBotWords) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        std::uint8_t team;
        std::uint64_t count;
        std::optional<std::uint8_t> skill;
    };
    // The rows cover free word order, the cap of skill 7 to 3, the last count winning, and the
    // edge of 64 bits: 18446744073709551615 is accepted and one more is refused. The "3x" row
    // shows that a number followed by other text is no count.
    const Case cases[] = {
        {{}, true, BOT_TEAM_AUTO, 1, std::nullopt},
        {{"axis", "3", "skill", "7"}, true, BOT_TEAM_AXIS, 3, 3},
        {{"SKILL", "+2", "allies"}, true, BOT_TEAM_ALLIES, 1, 2},
        {{"+4", "2"}, true, BOT_TEAM_AUTO, 2, std::nullopt},
        {{"18446744073709551615"}, true, BOT_TEAM_AUTO, UINT64_MAX, std::nullopt},
        {{"18446744073709551616"}, false, 0, 0, std::nullopt},
        {{"skill"}, false, 0, 0, std::nullopt},
        {{"skill", "256"}, false, 0, 0, std::nullopt},
        {{"skill", "+"}, false, 0, 0, std::nullopt},
        {{"3x"}, false, 0, 0, std::nullopt},
        {{""}, false, 0, 0, std::nullopt},
        {{"-1"}, false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const std::optional<AddBotRequest> request = parse_addbot_words(c.words);
        ASSERT_EQ(request.has_value(), c.ok);
        // In a refused row the team, count and skill are only fillers, so they are not compared.
        if (!request) continue;
        EXPECT_EQ(request->team, c.team);
        EXPECT_EQ(request->count, c.count);
        EXPECT_EQ(request->skill, c.skill);
    }
}

TEST(BotConsole, SkillLevelIsTheFirstMatchingPreset) {
    // Levels 1, 2 and 3 all match here; the lowest is returned.
    EXPECT_EQ(first_matching_skill([](std::uint8_t level) { return level >= 1; }), 1);
    // Level 3 is tried last and still counts as a match of its own.
    EXPECT_EQ(first_matching_skill([](std::uint8_t level) { return level == 3; }), 3);
    EXPECT_EQ(first_matching_skill([](std::uint8_t) { return false; }), std::nullopt);
}

}  // namespace
}  // namespace brov::bots

/*
 * Pins the nickname table, the choice of a bot's name, the number draw and the team words to fixed
 * results. The draw handed to `pick_bot_name` is a lambda with a constant answer, so each picked
 * name is known in advance and the lambda can check the range it was asked for. The CoD1 draw is
 * instead run in step with a second generator written out below. Each test builds its own state,
 * so their order does not matter.
 */
#include "bots/names.h"

#include <gtest/gtest.h>

#include <set>

#include "bots/console.h"

namespace brov::bots {
namespace {

std::string prefixed(std::string_view nickname) { return std::string(bot_name_prefix) + std::string(nickname); }

TEST(BotNames, TheTableHas121DifferentNicknames) {
    const std::set<std::string_view> unique(BOT_NICKNAMES.begin(), BOT_NICKNAMES.end());
    // The set drops duplicates, so a size of 121 means that no two entries of the 121-entry array
    // are equal.
    EXPECT_EQ(unique.size(), 121u);
    EXPECT_EQ(BOT_NICKNAMES.front(), "Sir Camps-a-Lot");
    EXPECT_EQ(BOT_NICKNAMES[7], "Lag Leader");
    EXPECT_EQ(BOT_NICKNAMES.back(), "Get Rekt Rudolf");
}

TEST(BotNames, WithOneNicknameLeftTheNextBotGetsIt) {
    std::vector<std::string> in_use;
    // The loop stops one short of the end, which leaves just the last nickname free.
    for (std::size_t i = 0; i + 1 < BOT_NICKNAMES.size(); ++i) in_use.push_back(prefixed(BOT_NICKNAMES[i]));
    std::uint64_t asked = 0;
    const std::string name = pick_bot_name(in_use, [&](std::uint64_t n) {
        asked = n;
        return 0;
    });
    // One free nickname means a range of 1, where 0 is the only number a draw may give.
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(name, "[BOT] Get Rekt Rudolf");
}

TEST(BotNames, WithAllTakenADrawnNicknameGetsTheFirstFreeNumber) {
    std::vector<std::string> in_use;
    for (std::string_view nickname : BOT_NICKNAMES) in_use.push_back(prefixed(nickname));
    auto third = [](std::uint64_t n) {
        // With nothing free, the draw runs over the whole table again; index 2 is PronePatrol.
        EXPECT_EQ(n, 121u);
        return 2;
    };
    EXPECT_EQ(pick_bot_name(in_use, third), "[BOT] PronePatrol 2");
    in_use.push_back("[BOT] PronePatrol 2");
    EXPECT_EQ(pick_bot_name(in_use, third), "[BOT] PronePatrol 3");
}

TEST(BotNames, OnlyBotRecordNamesBlockANickname) {
    std::map<std::uint64_t, BotRecord> bots;
    // Key 3 goes in before key 1 on purpose: the map iterates by key, so the expected list starts
    // with the name of slot 1.
    bots[3].name = "[BOT] NadeSpammer";
    bots[1].name = "[BOT] Sir Camps-a-Lot";
    // A human named after a nickname is not in the bot map.
    const std::vector<std::string> in_use = collect_bot_names(bots);
    EXPECT_EQ(in_use, (std::vector<std::string>{"[BOT] Sir Camps-a-Lot", "[BOT] NadeSpammer"}));
    EXPECT_TRUE(nickname_free("Lag Leader", in_use));
    EXPECT_FALSE(nickname_free("NadeSpammer", in_use));
    // Neither a lower-case prefix nor a trailing space matches byte for byte, so both leave the
    // nickname free.
    EXPECT_TRUE(nickname_free("NadeSpammer", {"[bot] NadeSpammer", "[BOT] NadeSpammer "}));
    EXPECT_EQ(collect_free_nicknames(in_use).size(), 119u);
    EXPECT_EQ(collect_free_nicknames(in_use).front(), "PronePatrol");
}

// The generator written out from its constants.
std::uint64_t reference_draw(std::uint64_t& s, std::uint64_t n) {
    // The three shifts must run in this order, and the state keeps their result without the
    // multiplication, which shapes only the output.
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    // Shifting by 33 keeps the top 31 bits of the product, so the value reduced modulo n lies
    // below 2^31.
    const std::uint64_t high = (s * 0x2545F4914F6CDD1Dull) >> 33;
    return high % n;
}

TEST(BotNames, TheCod1DrawIsXorshift64StarModuloN) {
    std::uint64_t ours = 0x123456789ABCDEFull;
    std::uint64_t theirs = ours;
    // One state runs through all six ranges, so a wrong step shows in later rounds too. With n at
    // 1 the result is 0 whatever the state, and only the state comparison tests that step.
    for (std::uint64_t n : {121u, 7u, 1u, 1000u, 121u, 3u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(cod1_name_draw(ours, n), reference_draw(theirs, n));
        EXPECT_EQ(ours, theirs);
    }
}

TEST(BotNames, TeamWordsAndParsedTeams) {
    EXPECT_EQ(team_word(0, false), "allies");
    EXPECT_EQ(team_word(1, true), "axis");
    EXPECT_EQ(team_word(2, true), "autoassign");
    EXPECT_EQ(team_word(2, false), "allies");
    struct Case {
        const char* text;
        std::optional<std::uint8_t> team;
    };
    // Letter case is ignored, but a trailing space, an empty text or an unknown word gives no
    // team.
    for (const Case& c : {Case{"AXIS", BOT_TEAM_AXIS}, Case{"Axis", BOT_TEAM_AXIS}, Case{"AutoAssign", BOT_TEAM_AUTO},
                          Case{"auto", BOT_TEAM_AUTO}, Case{"allies ", std::nullopt}, Case{"", std::nullopt},
                          Case{"spectator", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_bot_team(c.text), c.team);
    }
}

}  // namespace
}  // namespace brov::bots

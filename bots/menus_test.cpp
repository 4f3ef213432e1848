/*
 * Drives the menu code with literal server commands and compares the exact replies. Most tests
 * build a record with `menu_bot` and feed it to `join_bot_menus` several times, because the point
 * is often what the record remembers between calls: answered indexes, the menu name, the kept
 * weapon and the random state. The matching, splitting and comparing helpers are also called
 * directly.
 */
#include "bots/menus.h"

#include <gtest/gtest.h>

#include "bots/queries.h"

namespace brov::bots {
namespace {

// The seed is fixed so that draws repeat from run to run. It must not be zero, since an xorshift
// state of zero stays zero.
BotRecord menu_bot(std::string team = "allies") {
    BotRecord record;
    record.requested_team = std::move(team);
    record.bot_weapon_table = cod1_weapon_table();
    record.rng = 0x9E3779B97F4A7C15ull | 1;
    return record;
}

// For tests in which the allow test plays no part; team menus are answered without asking it.
const WeaponAllowed ALL = [](std::string_view) { return true; };

TEST(BotMenus, MatchesOneNationOrTwoInTableOrder) {
    const auto one = match_menu_name(cod1_weapon_table(), "german");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->first->nation, "german");
    EXPECT_EQ(one->second, nullptr);
    const auto two = match_menu_name(cod1_weapon_table(), "americangerman");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->first->nation, "american");
    EXPECT_EQ(two->second->nation, "german");
    // The name opens with a known nation, but "french" is no row, so half a match counts as none.
    EXPECT_FALSE(match_menu_name(cod1_weapon_table(), "americanfrench"));
    EXPECT_FALSE(match_menu_name(cod1_weapon_table(), ""));
    const std::vector<std::string> offered =
        build_menu_responses(*two, [](std::string_view cvar) { return cvar != "scr_allow_bar"; });
    // Five American weapons less the refused one, then all four German ones: the order shows that
    // the first nation's list leads.
    EXPECT_EQ(offered, (std::vector<std::string>{"m1carbine_mp", "m1garand_mp", "thompson_mp", "springfield_mp",
                                                 "kar98k_mp", "mp40_mp", "mp44_mp", "kar98k_sniper_mp"}));
    EXPECT_EQ(uo_weapon_table()[3].weapons.back().response, "mg34_mp");
}

TEST(BotMenus, TeamMenusAnswerTheAskedTeamOnceUntilAReset) {
    BotRecord bot = menu_bot("axis");
    // Two opens of menu 3 in one batch give one reply, and the quotes around the name are gone
    // from the record.
    EXPECT_EQ(join_bot_menus(bot, 17, {"v g_scriptMainMenu \"team_americangerman\"", "t 3", "t 3"}, ALL),
              (std::vector<std::string>{"mr 17 3 axis"}));
    EXPECT_EQ(bot.life_text, "team_americangerman");
    EXPECT_EQ(join_bot_menus(bot, 17, {"t 3"}, ALL), std::vector<std::string>{});
    EXPECT_EQ(join_bot_menus(bot, 17, {"n", "v g_scriptMainMenu team_britishgerman", "t 3"}, ALL),
              (std::vector<std::string>{"mr 17 3 axis"}));
    // The requested "allies" is overridden by the menu that has one side to offer.
    BotRecord german = menu_bot("allies");
    EXPECT_EQ(join_bot_menus(german, 2, {"v g_scriptMainMenu team_germanonly", "t 5"}, ALL),
              (std::vector<std::string>{"mr 2 5 axis"}));
    BotRecord none = menu_bot("");
    EXPECT_TRUE(join_bot_menus(none, 2, {"v g_scriptMainMenu team_x", "t 5"}, ALL).empty());
    // Unanswered, so not recorded: a later open is tried again.
    EXPECT_TRUE(none.life_list_b.empty());
}

TEST(BotMenus, WeaponMenusDrawAnAllowedWeaponAndKeepItAfterAReset) {
    BotRecord bot = menu_bot();
    const WeaponAllowed two = [](std::string_view cvar) {
        return cvar == "scr_allow_thompson" || cvar == "scr_allow_mp40";
    };
    // The draw is the record's xorshift64* step.
    std::uint64_t state = bot.rng;
    // The step runs on a copy of the state, which predicts the draw. The allow test leaves two
    // candidates, "thompson_mp" at index 0 and "mp40_mp" at 1, so the parity of `r` decides.
    const std::uint64_t r = xorshift64_star(state);
    const std::string expected = r % 2 == 0 ? "thompson_mp" : "mp40_mp";
    EXPECT_EQ(join_bot_menus(bot, 9, {"v g_scriptMainMenu weapon_americangerman", "t 4"}, two),
              (std::vector<std::string>{"mr 9 4 " + expected}));
    // Equal states prove that answering took exactly one step of the generator.
    EXPECT_EQ(bot.rng, state);
    EXPECT_EQ(bot.last_weapon_menu, "americangerman");
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(join_bot_menus(bot, 9, {"n", "v g_scriptMainMenu weapon_americangerman", "t 4"}, two),
                  (std::vector<std::string>{"mr 9 4 " + expected}));
    }
    // Five resets and reopenings later the state has not moved: the weapon was kept, not drawn
    // again by luck.
    EXPECT_EQ(bot.rng, state);
    // With all weapons refused the kept one is no longer offered either, and the bot stays silent.
    const WeaponAllowed none = [](std::string_view) { return false; };
    EXPECT_TRUE(join_bot_menus(bot, 9, {"n", "v g_scriptMainMenu weapon_americangerman", "t 4"}, none).empty());
}

TEST(BotMenus, MenuIndexesAndNotedNumbersParseStrictly) {
    BotRecord bot = menu_bot();
    struct Case {
        const char* item;
        std::vector<std::string> answer;
    };
    // All cases share one bot without a reset, so the two answered indexes have to differ. The
    // last number does not fit 32 bits and is refused instead of wrapping.
    const std::vector<Case> cases = {
        {"t -2", {"mr 1 -2 allies"}}, {"t +6", {"mr 1 6 allies"}}, {"t +", {}}, {"t -", {}},
        {"t 3x", {}},                 {"t 1 2", {}},               {"t", {}},   {"t 99999999999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(join_bot_menus(bot, 1, {"v g_scriptMainMenu team_a", c.item}, ALL), c.answer);
    }
    EXPECT_EQ(parse_menu_open("t -2"), -2);
    EXPECT_EQ(parse_menu_open("t +"), std::nullopt);
    // One above the highest number accepted; 63 below is the limit itself.
    EXPECT_TRUE(join_bot_menus(bot, 1, {"a 64"}, ALL).empty());
    EXPECT_EQ(bot.noted_number, std::nullopt);
    (void)join_bot_menus(bot, 1, {"a 63"}, ALL);
    EXPECT_EQ(bot.noted_number, 63);
    (void)join_bot_menus(bot, 1, {"a +7"}, ALL);
    EXPECT_EQ(bot.noted_number, 7);
}

// A server-info menu is closed with the number as parsed, however the open
// was written; any other menu is handed on behind its name.
TEST(BotMenus, SplitClosesServerInfoMenusByTheirParsedNumber) {
    // The position is the menu number: 1 has an empty name, and numbers past 3 have none at all.
    const std::vector<std::string> menus = {"team_a", "", "serverinfo_demo", "serverinfo"};
    const MenuText menu_text = [&](std::int64_t n) -> const std::string* {
        return n >= 0 && n < static_cast<std::int64_t>(menus.size()) ? &menus[static_cast<std::size_t>(n)]
                                                                     : nullptr;
    };
    struct Case {
        const char* command;
        std::vector<std::string> closes;
        std::vector<std::string> items;
    };
    // Closes show the number as parsed, but commands handed on keep their spelling, as the leading
    // space of " t 0" shows.
    const std::vector<Case> cases = {
        {"t 2", {"mr 9 2 close"}, {}},
        {"  t 2", {"mr 9 2 close"}, {}},
        {"t\t+2 ", {"mr 9 2 close"}, {}},
        {"t 02", {"mr 9 2 close"}, {}},
        // Ten characters: too short for a server-info name.
        {"t 3", {}, {"v g_scriptMainMenu serverinfo", "t 3"}},
        {" t 0", {}, {"v g_scriptMainMenu team_a", " t 0"}},
        {"t 1", {}, {"t 1"}},
        {"t 7", {}, {"t 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const MenuCommandSplit split = split_menu_commands({c.command}, menu_text, 9);
        EXPECT_EQ(split.closes, c.closes);
        EXPECT_EQ(split.items, c.items);
        EXPECT_FALSE(split.reset);
    }
    EXPECT_TRUE(split_menu_commands({"B"}, menu_text, 9).reset);
}

TEST(BotMenus, ChoiceStillOfferedComparesExactly) {
    EXPECT_TRUE(choice_still_offered(std::string("mp40_mp"), {"kar98k_mp", "mp40_mp"}));
    // A difference in case alone makes it another weapon.
    EXPECT_FALSE(choice_still_offered(std::string("MP40_mp"), {"mp40_mp"}));
    EXPECT_FALSE(choice_still_offered(std::nullopt, {"mp40_mp"}));
}

}  // namespace
}  // namespace brov::bots

/*
 * Calls the precache builtins by name through the fixture and compares the configstring ranges,
 * error texts and log they leave behind. The tests cover the registration window, argument checks,
 * case folding per game, duplicates, a full range and items. Each test, and each profile in the
 * folding loop, starts from a fresh fixture, because names stay registered and would otherwise
 * leak into the next check.
 */
#include "game/builtins/precache.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/configstrings.h"
#include "game/builtins/builtins_testing.h"
#include "testing/log_capture.h"

namespace brov::game::builtins {
namespace {

using engine::ConfigStringKind;
using gsc::Value;
using testing::BuiltinFixture;

// Collects the used slots of a range in slot order. Empty slots are skipped, so a test can compare
// against just the names it registered; the range's last index is included.
std::vector<std::string> range_texts(BuiltinFixture& f, ConfigStringKind kind) {
    const brov::cod1::CsRange r = f.level->configstring_layout().range(kind);
    std::vector<std::string> out;
    for (std::uint64_t i = r.first; i <= r.last; ++i) {
        const std::string& t = f.level->configstrings().table[i];
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

TEST(PrecacheBuiltins, TheWindowClosesPlainKindsButNotMenus) {
    BuiltinFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.call("precachemodel", {f.str("xmodel/crate")}));
    // An empty name is accepted but must add nothing, which is why the range below holds a single
    // entry.
    ASSERT_TRUE(f.call("precachemodel", {f.str("")}));
    EXPECT_EQ(range_texts(f, ConfigStringKind::Model), std::vector<std::string>{"xmodel/crate"});
    f.level->level_start.precache_window_open = false;
    EXPECT_EQ(f.error_of("precachemodel", {f.str("xmodel/box")}),
              "precacheModel must be called before any wait statements in the gametype or level script");
    EXPECT_EQ(f.error_of("precacheshader", {f.str("x")}),
              "precacheShader must be called before any wait statements in the gametype or level script");
    // With the window open, "x" fails as an unknown item, as the next test shows. Getting the
    // window message here proves that the window is checked first.
    EXPECT_EQ(f.error_of("precacheitem", {f.str("x")}),
              "precacheItem must be called before any wait statements in the gametype or level script");
    ASSERT_TRUE(f.call("precachemenu", {f.str("team_select")}));
    EXPECT_EQ(range_texts(f, ConfigStringKind::Menu), std::vector<std::string>{"team_select"});
}

TEST(PrecacheBuiltins, ArgumentChecks) {
    BuiltinFixture f(RULES_UO);
    EXPECT_EQ(f.error_of("precachemodel", {Value::integer(1)}), "precacheModel takes a model name");
    EXPECT_EQ(f.error_of("precacheshellshock", {}), "precacheShellShock takes a shellshock name");
    // Numbers are not turned into text; only string and localized values pass.
    EXPECT_EQ(f.error_of("precachestring", {Value::number(1)}), "precacheString takes a string key");
    EXPECT_EQ(f.error_of("precacheshader", {f.str("")}), "Shader name string is empty");
    EXPECT_EQ(f.error_of("precacheheadicon", {}), "precacheHeadIcon takes an icon name");
    // The window is still open in this fixture, so the call gets as far as looking up the name.
    EXPECT_EQ(f.error_of("precacheitem", {f.str("x")}), "unknown item 'x'");
    // A localized value is stored by its key, next to plain text in the same range.
    ASSERT_TRUE(f.call("precachestring", {Value::localized(f.atom("MPUI_AXIS"))}));
    ASSERT_TRUE(f.call("precachestring", {f.str("plain")}));
    EXPECT_EQ(range_texts(f, ConfigStringKind::Localized), (std::vector<std::string>{"MPUI_AXIS", "plain"}));
}

// The same mixed-case name goes through three rule sets: 1.5 stores it as given, the two later
// games in lower case.
TEST(PrecacheBuiltins, ShaderCaseFoldsOnTheLaterGamesOnly) {
    struct Case {
        const RulesProfile* profile;
        const char* stored;
    };
    for (const Case& c : {Case{&RULES_COD1_1_5, "Gfx/Hud/Icon"}, Case{&RULES_COD2, "gfx/hud/icon"},
                          Case{&RULES_COD4, "gfx/hud/icon"}}) {
        BuiltinFixture f(*c.profile);
        ASSERT_TRUE(f.call("precacheshader", {f.str("Gfx/Hud/Icon")}));
        EXPECT_EQ(range_texts(f, ConfigStringKind::Shader), std::vector<std::string>{c.stored});
    }
}

TEST(PrecacheBuiltins, AHeadIconTwiceIsKeptOnceAndNoted) {
    BuiltinFixture f(RULES_COD1_1_1);
    // The duplicate note is logged at debug level, so the capture has to be opened at that level
    // to see it.
    brov::testing::LogCapture log("precache_head_icon.log", "debug");
    ASSERT_TRUE(f.call("precacheheadicon", {f.str("headicon_axis")}));
    ASSERT_TRUE(f.call("precacheheadicon", {f.str("HeadIcon_Axis")}));
    // The first spelling is the one kept, while the log line quotes the spelling of the second
    // call.
    EXPECT_EQ(range_texts(f, ConfigStringKind::HeadIcon), std::vector<std::string>{"headicon_axis"});
    EXPECT_NE(log.text().find("Script tried to precache the player head icon 'HeadIcon_Axis' more than once"),
              std::string::npos);
    EXPECT_NE(log.text().find("brov_server::game::builtins::precache"), std::string::npos);
}

TEST(PrecacheBuiltins, AFullMenuRangeNamesItsSize) {
    BuiltinFixture f(RULES_COD1_1_1);
    const brov::cod1::CsRange r = f.level->configstring_layout().range(ConfigStringKind::Menu);
    // Both ends of the range count, hence the + 1; the error message has to show this same number.
    const std::uint64_t size = r.last - r.first + 1;
    for (std::uint64_t i = 0; i < size; ++i) {
        // Names must differ from each other, as a repeated one would succeed without using up a
        // slot. The streamed index tells which call failed.
        ASSERT_TRUE(f.call("precachemenu", {f.str("menu" + std::to_string(i))})) << i;
    }
    EXPECT_EQ(f.error_of("precachemenu", {f.str("one_more")}),
              "Too many menus precached. Max allowed menus is " + std::to_string(size));
    // A name already there still succeeds.
    EXPECT_TRUE(f.call("precachemenu", {f.str("MENU0")}));
}

// An item leaves its mark in the level's item flags, so this test reads those and not a
// configstring range.
TEST(PrecacheBuiltins, AnItemRegistersItsFlag) {
    BuiltinFixture f(RULES_COD1_1_1);
    ASSERT_TRUE(f.call("precacheitem", {f.str("item_health")}));
    // Must stop the test when it fails, because the indexing that follows does no bounds check of
    // its own.
    ASSERT_GT(f.level->items.flags.size(), 68u);
    EXPECT_TRUE(f.level->items.flags[68]);
}

}  // namespace
}  // namespace brov::game::builtins

/*
 * Pins down the constant configstring table and the two functions that consult it,
 * constant_configstring and configstring_sent_cod4. One test fixes the row count, the end indexes
 * and the order, one probes rows and the gaps beside them, and one checks when a string has to be
 * sent. Cases are local tables run in a loop, and the tests share no state.
 */
#include "cod4/net/constant_cs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brov::cod4 {
namespace {

TEST(Cod4ConstantConfigstrings, TableShape) {
    ASSERT_EQ(CONSTANT_CONFIGSTRINGS_COD4.size(), 832u);
    EXPECT_EQ(CONSTANT_CONFIGSTRINGS_COD4.front().index, 20);
    EXPECT_EQ(CONSTANT_CONFIGSTRINGS_COD4.back().index, 2273);
    // Strictly less, so a repeated index fails as well as a wrong order.
    for (std::size_t i = 1; i < CONSTANT_CONFIGSTRINGS_COD4.size(); ++i)
        EXPECT_LT(CONSTANT_CONFIGSTRINGS_COD4[i - 1].index, CONSTANT_CONFIGSTRINGS_COD4[i].index);
}

TEST(Cod4ConstantConfigstrings, Lookup) {
    struct Case {
        std::uint16_t index;
        std::optional<std::string_view> text;
    };
    // An index without a row gives nullopt, not empty text. The pairs 19/20, 108/109, 1995/1996
    // and 2273/2274 each straddle the edge of a run of rows.
    const Case cases[] = {
        {0, std::nullopt},
        {19, std::nullopt},
        {20, "bg_aimSpreadMoveSpeedThreshold"},
        {108, "stopspeed"},
        {109, std::nullopt},
        {350, "PLATFORM_HOLD_TO_USE"},
        {732, "MP_KILLSTREAK_N"},
        {741, "MP_DRAW"},
        {852, "weapon_saw_mg_setup"},
        {910, "tag_origin"},
        {1150, "weapon_benelli_super_90_gold_foregrip"},
        {1995, std::nullopt},
        {1996, "changeclass_offline"},
        {2020, "white"},
        {2125, "overlay_low_health"},
        {2272, "hud_status_dead"},
        {2273, "hud_status_connecting"},
        {2274, std::nullopt},
        {65535, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(constant_configstring(c.index), c.text);
    }
    const auto weapons = constant_configstring(2271);
    ASSERT_TRUE(weapons);
    // The prefix is 16 + 1 + 16 = 33 characters: two names and the space between them.
    EXPECT_EQ(weapons->substr(0, 33), "defaultweapon_mp saw_bipod_crouch");
    EXPECT_TRUE(weapons->ends_with(" cobra_20mm_mp"));
}

TEST(Cod4ConstantConfigstrings, OmissionRule) {
    struct Case {
        const char* what;
        std::uint16_t index;
        std::string text;
        bool sent;
    };
    // An index without a row behaves as if its constant were empty: at 19, "" is left out and "x"
    // is sent. Clearing a string that has a constant must be sent.
    const Case cases[] = {
        {"equal constant, case ignored from 821", 2020, "WHITE", false},
        {"equal constant", 2020, "white", false},
        {"case matters below 821", 20, "BG_AIMSPREADMOVESPEEDTHRESHOLD", true},
        {"equal below 821", 20, "bg_aimSpreadMoveSpeedThreshold", false},
        {"empty text with a constant", 2272, "", true},
        {"different text with a constant", 2273, "hud_status_other", true},
        {"no row, empty", 19, "", false},
        {"no row, text", 19, "x", true},
        {"no row above the table", 2441, "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(configstring_sent_cod4(c.index, c.text), c.sent);
    }
}

}  // namespace
}  // namespace brov::cod4

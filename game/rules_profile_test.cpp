/*
 * Checks how a RulesProfile is picked from a CoD1 protocol number, and that each of the five
 * records leads back to itself through its own profile. Both tests open a trace per row, so a
 * failure names the row.
 */
#include "game/rules_profile.h"

#include <gtest/gtest.h>

#include "engine/configstrings.h"
#include "game/builtins/set.h"
#include "game/host/game_host.h"

namespace brov::game {
namespace {

TEST(RulesProfileTest, TheCod1FamilyIsChosenByProtocol) {
    struct Case {
        std::int32_t protocol;
        GameProfile profile;
    };
    // The numbers 0 and -22 give Cod1_1_1 like 1 and 5 do, so a sign is not dropped: -22 is not
    // taken for 22.
    const Case cases[] = {
        {22, GameProfile::UnitedOffensive}, {6, GameProfile::Cod1_1_5}, {1, GameProfile::Cod1_1_1},
        {5, GameProfile::Cod1_1_1},         {0, GameProfile::Cod1_1_1}, {-22, GameProfile::Cod1_1_1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        const RulesProfile& rules = rules_profile_cod1(c.protocol);
        EXPECT_EQ(rules.profile, c.profile);
        EXPECT_EQ(rules.game, GameKind::Cod1);
    }
}

TEST(RulesProfileTest, EachRecordIsItsProfilesAndCarriesItsGamesTables) {
    const RulesProfile* records[] = {&RULES_COD1_1_1, &RULES_COD1_1_5, &RULES_UO, &RULES_COD2, &RULES_COD4};
    for (const RulesProfile* rules : records) {
        SCOPED_TRACE(static_cast<int>(rules->profile));
        // Caches key on the record's address, so each profile has one record.
        EXPECT_EQ(&rules_profile_of(rules->profile), rules);
        // ASSERT ends the test before the lines after it call or follow a null pointer.
        ASSERT_NE(rules->builtin_set, nullptr);
        ASSERT_NE(rules->builtin_set(), nullptr);
        EXPECT_EQ(rules->builtin_set()->game(), rules->game);
        ASSERT_NE(rules->configstring_layout, nullptr);
        EXPECT_GT(rules->configstring_layout().table_length, 0u);
    }
}

}  // namespace
}  // namespace brov::game

#include "game/rules_profile.h"

#include <gtest/gtest.h>

namespace brov::game {
namespace {

TEST(RulesProfileTest, TheCod1FamilyIsChosenByProtocol) {
    struct Case {
        std::int32_t protocol;
        GameProfile profile;
    };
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

TEST(RulesProfileTest, EachProfileCarriesItsSwitches) {
    struct Case {
        const RulesProfile* rules;
        GameKind game;
        std::optional<std::uint32_t> reuse_delay;
        float fontscale;
        EntityFieldView entity_fields;
        HudFieldMap hud_fields;
        bool vehicle_type_read_only;
        bool extra_callback_args;
    };
    const Case cases[] = {
        {&RULES_COD1_1_1, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1, false, false},
        {&RULES_COD1_1_5, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1, false, false},
        {&RULES_UO, GameKind::Cod1, std::nullopt, 1.0f, EntityFieldView::Cod1, HudFieldMap::Cod1, true, false},
        {&RULES_COD2, GameKind::Cod2, 500u, 1.0f, EntityFieldView::Cod2, HudFieldMap::Cod2, false, true},
        {&RULES_COD4, GameKind::Cod4, 500u, 0.0f, EntityFieldView::Cod2, HudFieldMap::Cod4, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rules->profile));
        EXPECT_EQ(c.rules->game, c.game);
        EXPECT_EQ(c.rules->entity_reuse_delay_ms, c.reuse_delay);
        EXPECT_EQ(c.rules->hud_fontscale_default, c.fontscale);
        EXPECT_EQ(c.rules->entity_fields, c.entity_fields);
        EXPECT_EQ(c.rules->hud_fields, c.hud_fields);
        EXPECT_EQ(c.rules->vehicle_type_read_only, c.vehicle_type_read_only);
        EXPECT_EQ(c.rules->extra_callback_args, c.extra_callback_args);
    }
}

}  // namespace
}  // namespace brov::game

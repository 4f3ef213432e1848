/*
 * Pins the default movement settings, so that an accidental change to a literal shows up as a
 * failing test. Decimals without an exact single are compared with their rounded form, and a
 * selection of the others directly.
 */
#include "game/cod4/rules.h"

#include "game/cod4/mantle_anims.h"

#include <gtest/gtest.h>

namespace brov::game::cod4 {
namespace {

TEST(RulesCod4, TheDefaultsAreTheNearestSinglesOfTheRetailValues) {
    const RulesCod4 r = default_rules_cod4();
    // The five values no single holds exactly.
    const std::pair<float, double> inexact[] = {
        {r.back_speed_scale, 0.7}, {r.strafe_speed_scale, 0.8}, {r.sprint_strafe_speed_scale, 0.667},
        {r.mantle_check_radius, 0.1}, {r.burst_fire_cooldown, 0.2},
    };
    for (const auto& [value, decimal] : inexact) {
        SCOPED_TRACE(decimal);
        EXPECT_EQ(value, static_cast<float>(decimal));
        // Shows that the pair belongs in this list: 0.7 as a single widens to about 0.699999988,
        // not to the double 0.7.
        EXPECT_NE(static_cast<double>(value), decimal);
    }
    EXPECT_EQ(r.sprint_time, 4.0f);
    EXPECT_EQ(r.sprint_min_time, 1.0f);
    EXPECT_EQ(r.sprint_recharge_pause, 0.0f);
    EXPECT_EQ(r.sprint_forward_minimum, 105);
    EXPECT_EQ(r.perk_sprint_multiplier, 2.0f);
    EXPECT_EQ(r.fall_damage_min_height, 128.0f);
    EXPECT_EQ(r.fall_damage_max_height, 300.0f);
    EXPECT_EQ(r.spectate_speed_scale, 1.0f);
    EXPECT_TRUE(r.jump_slowdown_enable);
    EXPECT_TRUE(r.mantle_enable);
    // Compares the pointers, not the tables, so it also holds when no level has been loaded and
    // both are null.
    EXPECT_EQ(r.mantle_anims, current_mantle_anims_cod4());
    EXPECT_EQ(r.shock_slows, 0);
}

}  // namespace
}  // namespace brov::game::cod4

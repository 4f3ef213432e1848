#include "bots/settings.h"

#include <gtest/gtest.h>

#include "engine/cvars.h"

namespace brov::bots {
namespace {

TEST(BotSettings, ClampsAndSwitches) {
    CvarStore cvars;
    EXPECT_EQ(read_bot_settings_cod4(cvars), BotSettings{});
    engine::set_cvar(cvars, "br_bot_skill", "7");
    engine::set_cvar(cvars, "br_bot_minplayers", "-5");
    engine::set_cvar(cvars, "br_bot_shoot", "x");
    engine::set_cvar(cvars, "br_bot_names", "2");
    engine::set_cvar(cvars, "br_bot_retreat", " 1abc");
    BotSettings s = read_bot_settings_cod4(cvars);
    EXPECT_EQ(s.skill, 3);
    EXPECT_EQ(s.minplayers, 0);
    EXPECT_FALSE(s.shoot);
    EXPECT_TRUE(s.names);
    EXPECT_TRUE(s.retreat);
    EXPECT_FALSE(s.autobalance);
    engine::set_cvar(cvars, "br_bot_skill", "-2");
    engine::set_cvar(cvars, "br_bot_minplayers", "6");
    s = read_bot_settings_cod4(cvars);
    EXPECT_EQ(s.skill, 0);
    EXPECT_EQ(s.minplayers, 6);
}

}  // namespace
}  // namespace brov::bots

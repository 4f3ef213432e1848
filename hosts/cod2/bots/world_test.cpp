/*
 * Starts a demo level, connects clients and checks that the hook view built from the level's rules
 * gives back the rules' own data and finds a connected player through it.
 */
#include "hosts/cod2/bots/world.h"

#include <gtest/gtest.h>

#include "hosts/cod2/demo_level_testing.h"

namespace brov::hosts::cod2 {
namespace {

TEST(Cod2BotHookGame, ReadsTheLoadedLevel) {
    testing::Cod2DemoLevel demo({});
    ASSERT_TRUE(demo.started) << (demo.started ? "" : demo.started.error().joined());
    demo.connect_all(2);
    const Cod2LevelRules& rules = *demo.rules;
    const bots::cod2::Cod2HookGame game = hook_game_cod2(rules);
    // Equal addresses, not just equal contents, show that the view borrows the records instead of
    // copying them, so it must not outlive the rules.
    EXPECT_EQ(game.clients.data(), rules.records.data());
    EXPECT_EQ(game.clients.size(), rules.records.size());
    EXPECT_EQ(game.weapons, &rules.weapon_records.lookup);
    EXPECT_EQ(game.configstrings.size(), rules.configstrings.table.size());
    EXPECT_EQ(game.cvars, &rules.cvars);
    EXPECT_EQ(game.world, rules.world.collision.get());
    EXPECT_NE(game.world, nullptr);
    EXPECT_EQ(game.level_time, rules.level_time());
    // The connected clients are seen, the free slots are not.
    const std::optional<bots::PlayerView> first = bot_view_source_cod2(&game, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->origin, rules.records[0]->ps.origin);
    EXPECT_EQ(bot_view_source_cod2(&game, 5), std::nullopt);
}

}  // namespace
}  // namespace brov::hosts::cod2

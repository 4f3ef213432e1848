/*
 * Drives one bot state through a first level, a repeated key, a restart and a map change, and
 * checks after each what was kept. The steps build on each other: each call compares its key with
 * the one the call before it stored.
 */
#include "bots/cod4/state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bots/cod4/world_testing.h"
#include "bots/console.h"
#include "bots/menus.h"
#include "nav/graph.h"
#include "world/collision/clip_world_testing.h"

namespace brov::bots::cod4 {
namespace {

TEST(Cod4BotLevels, ARestartKeepsTheGraphAndANewMapDropsIt) {
    testing::FieldWorld world;
    world.table_size = 4;
    // Puts a bot record into slot 0, which the later checks expect to survive both level changes.
    ASSERT_EQ(add_bot_shared(world, BOT_TEAM_AUTO, std::nullopt, false, cod1_weapon_table()), 0u);
    BotHostStateCod4& state = *world.bot_state();
    auto graph = std::make_shared<const nav::NavGraph>();
    auto clip = std::make_shared<const brov::world::testing::ScriptedClipWorld>();
    // Mixes per-level entries with `bot_classes`, which outlives a level, so that one reset shows
    // both outcomes.
    const auto fill = [&] {
        state.game.weapon_lists[0] = {3};
        state.game.damage_memory[1] = {2, 50};
        state.game.bot_classes[0] = 4;
        state.game.next_bot_time = 9;
    };

    // The first level only stores its key.
    state.nav.nav_graph = graph;
    state.game.collision_handles = Cod4CollisionHandles{nullptr, clip};
    state.game.nav_signature = {1, 2};
    fill();
    track_level_change_cod4(state, 17, "mp_crash");
    EXPECT_EQ(state.game.level_key, (Cod4LevelKey{17, "mp_crash"}));
    EXPECT_EQ(state.game.weapon_lists.at(0), (std::vector<std::uint32_t>{3}));
    // The same key returns early, so the 9 set by the fill is still there; a reset would have
    // emptied it.
    track_level_change_cod4(state, 17, "mp_crash");
    EXPECT_EQ(state.game.next_bot_time, 9);

    // A restart: same map, new server id.
    track_level_change_cod4(state, 18, "mp_crash");
    // Only the server id differs, so the shared rebuild is told the map is the same and leaves the
    // graph pointer alone.
    EXPECT_EQ(state.nav.nav_graph, graph);
    ASSERT_TRUE(state.game.collision_handles);
    EXPECT_EQ(state.game.collision_handles->clip_map, clip);
    EXPECT_EQ(state.game.nav_signature, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(state.game.bot_classes.at(0), 4u);
    EXPECT_TRUE(state.game.weapon_lists.empty());
    EXPECT_TRUE(state.game.damage_memory.empty());
    EXPECT_EQ(state.game.next_bot_time, std::nullopt);
    EXPECT_EQ(state.game.level_key, (Cod4LevelKey{18, "mp_crash"}));
    // The records are reset in place and not erased, so the bot stays in its slot.
    EXPECT_TRUE(state.admin.records.contains(0));

    // A new map.
    fill();
    // The tables were filled again just before, since the restart had emptied them and the checks
    // below would otherwise prove nothing.
    track_level_change_cod4(state, 19, "mp_strike");
    EXPECT_EQ(state.nav.nav_graph, nullptr);
    EXPECT_FALSE(state.game.collision_handles);
    EXPECT_TRUE(state.game.nav_signature.empty());
    EXPECT_EQ(state.game.bot_classes.at(0), 4u);
    EXPECT_TRUE(state.game.weapon_lists.empty());
    EXPECT_EQ(state.game.level_key, (Cod4LevelKey{19, "mp_strike"}));
    EXPECT_TRUE(state.admin.records.contains(0));
}

}  // namespace
}  // namespace brov::bots::cod4

/*
 * Checks what survives a level start and a graph swap by filling a state with recognisable values,
 * running the operation and comparing each part. played_state supplies that filled state, and
 * expect_bots_kept_and_memories_fresh holds the checks that must pass whether or not the
 * navigation is kept. The tests then look at the navigation and tactical parts, where the two
 * modes differ. Graphs and candidate lists are compared by pointer, which tells a kept object from
 * an equal copy.
 */
#include "bots/world_rebuild.h"

#include <gtest/gtest.h>

#include <memory>

#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// Each call allocates a separate graph, so two results have equal contents but different pointers.
std::shared_ptr<const nav::NavGraph> rebuild_test_graph() {
    return std::make_shared<const nav::NavGraph>(
        nav::testing::finished_graph_from({{0, 0, 0}, {32, 0, 0}}, {{0, 1}, {1, 0}}, 32.0f));
}

// A state that has played a level: two bots, every kind of memory filled.
BotCommonState played_state(const std::shared_ptr<const nav::NavGraph>& graph) {
    BotCommonState state = new_bot_common_state();
    state.bot_map[2].name = "two";
    state.bot_map[2].skill.turn_step = 30.0f;
    state.bot_map[2].held_point = math::Vec3{1, 2, 3};
    state.bot_map[5].name = "five";
    state.driver.sight_cache[2] = SightCacheEntry{100, Sighting{true, 5, {}, {}, 5}};
    state.driver.cover_cache[2] = {};
    state.driver.spot_memory[5] = {};
    state.driver.route_map[2] = {};
    state.driver.markers = {{1, 2}};
    state.driver.route_runs = 7;
    state.driver.route_outcomes = 3;
    state.driver.frame_counter = 40;
    state.tactical.graph_identity_set = true;
    state.tactical.graph_identity = 0xabc;
    // One list is shared by both caches, so a test can recognise it by its pointer after the
    // rebuild.
    auto candidates = std::make_shared<const std::vector<math::Vec3>>(std::vector<math::Vec3>{{4, 5, 6}});
    state.tactical.ranked_candidates.push_back(PostCandidateEntry{1.0f, {1, 1, 1}, 9, candidates});
    state.tactical.collected_candidates.push_back(PostCandidateEntry{2.0f, {2, 2, 2}, 9, candidates});
    state.nav.nav_graph = graph;
    // The generation starts at 11: a reset must give 12, and keeping the navigation must leave 11.
    state.nav.nav_generation = 11;
    state.nav.box_entry_cache.emplace_back();
    state.nav.point_goal_cache.push_back(nav::PointGoal{{1, 1, 1}, {2, 2, 2}});
    return state;
}

// Holds for both values of `keep_nav`. The two route counters are the driver values expected to
// survive, while the frame counter goes from 40 back to 0.
void expect_bots_kept_and_memories_fresh(const BotCommonState& state) {
    // Stops here on a wrong size, because `at` would throw for a missing bot.
    ASSERT_EQ(state.bot_map.size(), 2u);
    EXPECT_EQ(state.bot_map.at(2).name, "two");
    EXPECT_EQ(state.bot_map.at(2).skill.turn_step, 30.0f);
    EXPECT_EQ(state.bot_map.at(2).held_point, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(state.bot_map.at(5).name, "five");
    EXPECT_TRUE(state.driver.sight_cache.empty());
    EXPECT_TRUE(state.driver.cover_cache.empty());
    EXPECT_TRUE(state.driver.spot_memory.empty());
    EXPECT_TRUE(state.driver.route_map.empty());
    EXPECT_TRUE(state.driver.markers.empty());
    EXPECT_EQ(state.driver.frame_counter, 0u);
    EXPECT_EQ(state.driver.route_runs, 7u);
    EXPECT_EQ(state.driver.route_outcomes, 3u);
}

TEST(RebuildBotWorldOnMapLoad, WithoutKeepNavBotsStayWhileMemoriesAndTheGraphGo) {
    const auto graph = rebuild_test_graph();
    BotCommonState state = played_state(graph);
    rebuild_bot_world_on_map_load(state, false);
    expect_bots_kept_and_memories_fresh(state);
    EXPECT_EQ(state.nav.nav_graph, nullptr);
    EXPECT_FALSE(state.nav.nav_job.has_value());
    EXPECT_TRUE(state.nav.box_entry_cache.empty());
    EXPECT_TRUE(state.nav.point_goal_cache.empty());
    EXPECT_EQ(state.nav.nav_generation, 12u);
    EXPECT_FALSE(state.tactical.graph_identity_set);
    EXPECT_TRUE(state.tactical.ranked_candidates.empty());
    EXPECT_TRUE(state.tactical.collected_candidates.empty());

    // A second rebuild finds no graph to drop and still counts a generation, so the number tells
    // one level start from the next.
    rebuild_bot_world_on_map_load(state, false);
    EXPECT_EQ(state.nav.nav_generation, 13u);
}

TEST(RebuildBotWorldOnMapLoad, WithKeepNavTheGraphAndThePostCandidatesStay) {
    const auto graph = rebuild_test_graph();
    BotCommonState state = played_state(graph);
    // Copies the shared pointer before the rebuild, as the entry itself will be moved.
    const auto candidates = state.tactical.ranked_candidates.front().candidates;
    rebuild_bot_world_on_map_load(state, true);
    expect_bots_kept_and_memories_fresh(state);
    EXPECT_EQ(state.nav.nav_graph, graph);
    EXPECT_EQ(state.nav.nav_generation, 11u);
    EXPECT_EQ(state.nav.box_entry_cache.size(), 1u);
    EXPECT_EQ(state.nav.point_goal_cache.size(), 1u);
    EXPECT_TRUE(state.tactical.graph_identity_set);
    EXPECT_EQ(state.tactical.graph_identity, 0xabcu);
    ASSERT_EQ(state.tactical.ranked_candidates.size(), 1u);
    // An equal pointer shows that the cached list was carried over and not computed again.
    EXPECT_EQ(state.tactical.ranked_candidates.front().candidates, candidates);
    ASSERT_EQ(state.tactical.collected_candidates.size(), 1u);
    EXPECT_EQ(state.tactical.collected_candidates.front().kind, 2.0f);
}

// Runs all four combinations of the two flags. The inner loop reuses its state, so the second
// value is tried on one that has already been rebuilt.
TEST(RebuildBotWorldOnMapLoad, TheBackgroundFlagSurvivesEitherWay) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        BotCommonState state = played_state(rebuild_test_graph());
        for (bool background : {false, true}) {
            SCOPED_TRACE(background);
            state.nav.nav_background = background;
            rebuild_bot_world_on_map_load(state, keep);
            EXPECT_EQ(state.nav.nav_background, background);
            // Polling waits exactly when the background flag is off, so losing the flag would also
            // change how loading behaves.
            EXPECT_EQ(state.nav.poll_waits(), !background);
        }
    }
}

TEST(CarryNavCaches, MovesTheIdentityAndBothCachesReleasingTheNewOnes) {
    TacticalMemory old;
    old.graph_identity_set = true;
    old.graph_identity = 5;
    // The sizes differ so that mixing up the two caches would show.
    old.ranked_candidates.resize(2);
    old.collected_candidates.resize(3);
    TacticalMemory fresh;
    auto held = std::make_shared<const std::vector<math::Vec3>>();
    // The weak pointer watches the list without keeping it alive. Once `held` is moved into the
    // entry, the fresh cache is its only owner.
    std::weak_ptr<const std::vector<math::Vec3>> watch = held;
    fresh.ranked_candidates.push_back(PostCandidateEntry{3.0f, {}, 0, std::move(held)});
    carry_nav_caches(fresh, old);
    // Expiry proves that the fresh cache's own entry was released and not merged with the old
    // ones.
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(fresh.graph_identity_set);
    EXPECT_EQ(fresh.graph_identity, 5u);
    EXPECT_EQ(fresh.ranked_candidates.size(), 2u);
    EXPECT_EQ(fresh.collected_candidates.size(), 3u);
    EXPECT_TRUE(old.ranked_candidates.empty());
    EXPECT_TRUE(old.collected_candidates.empty());
}

TEST(InstallRebuiltNav, SwapsTheGraphInOneGenerationLaterWithTheCachesEmptied) {
    // The state already holds another graph with the same contents, so only the pointer comparison
    // below can show that the swap took place.
    BotCommonState state = played_state(rebuild_test_graph());
    const auto rebuilt = rebuild_test_graph();
    install_rebuilt_nav(state.nav, rebuilt);
    EXPECT_EQ(state.nav.nav_graph, rebuilt);
    EXPECT_EQ(state.nav.nav_generation, 12u);
    EXPECT_TRUE(state.nav.box_entry_cache.empty());
    EXPECT_TRUE(state.nav.point_goal_cache.empty());
    EXPECT_FALSE(state.nav.nav_job.has_value());
}

}  // namespace
}  // namespace brov::bots

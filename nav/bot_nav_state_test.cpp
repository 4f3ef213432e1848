/*
 * Checks a reset made while a build is still running, and the defaults of a new state. The reset
 * test holds the build's phases so that the job cannot finish early, drops it, then releases the
 * phases and looks in the registry for anything published.
 */
#include "nav/bot_nav_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>

#include "nav/job_testing.h"

namespace brov::nav {
namespace {

// A job thread may outlive the test that started it.
struct ResetRig {
    NavRegistry registry;
    testing::BuildDouble double_build;
};

ResetRig& reset_rig() {
    // Growing a deque at its end leaves references to its elements valid, and the static storage
    // keeps each rig alive after its test returns.
    static std::deque<ResetRig> rigs;
    return rigs.emplace_back();
}

TEST(ResetBotNavState, DropsTheGraphAndTheRunningJobEmptiesTheCachesAndKeepsTheBackgroundFlag) {
    ResetRig& rig = reset_rig();
    rig.double_build.hold_phases();
    BotNavState state;
    // Starts away from the default, so that counting on to 5 can be told from a return to 0.
    state.nav_generation = 4;
    state.nav_background = 0;
    state.nav_graph = std::make_shared<const NavGraph>(testing::finished_graph_from({{0, 0, 0}}, {{}}, 32.0f));
    state.box_entry_cache.push_back({{0, 0, 0}, {1, 1, 1}, {0, 0, 0}});
    state.point_goal_cache.push_back({{1, 2, 3}, {4, 5, 6}});
    state.cod4_brush_key = " (brushes 00000000000000ab)";
    state.nav_job = spawn_nav_job("Reset", testing::door_room_source(), 0, nullptr, nullptr, true,
                                  {&rig.registry, rig.double_build.builder()});
    // Without this wait the reset could come before the build has begun, and the running case
    // would go untested.
    rig.double_build.wait_until([](int builds, int) { return builds == 1; });
    ASSERT_TRUE(state.nav_job.has_value() && state.nav_job->running());

    reset_bot_nav_state(state);
    EXPECT_EQ(state.nav_graph, nullptr);
    EXPECT_FALSE(state.nav_job.has_value());
    EXPECT_TRUE(state.box_entry_cache.empty());
    EXPECT_TRUE(state.point_goal_cache.empty());
    EXPECT_EQ(state.nav_generation, 5u);
    EXPECT_EQ(state.nav_background, 0);
    EXPECT_TRUE(state.poll_waits());
    EXPECT_EQ(state.cod4_brush_key, " (brushes 00000000000000ab)");

    // The dropped job's thread ends on its own and publishes nothing.
    rig.double_build.allow_phases(INT_MAX);
    testing::wait_until_idle(rig.registry);
    const std::lock_guard<std::mutex> hold(rig.registry.lock);
    EXPECT_TRUE(rig.registry.finished.empty());
}

TEST(BotNavState, ANewStateHasNoGraphAndItsPollsNeverWait) {
    const BotNavState state;
    EXPECT_EQ(state.nav_graph, nullptr);
    EXPECT_EQ(state.nav_generation, 0u);
    EXPECT_EQ(state.nav_background, 1);
    EXPECT_FALSE(state.poll_waits());
    EXPECT_FALSE(state.cod4_brush_recheck);
}

}  // namespace
}  // namespace brov::nav

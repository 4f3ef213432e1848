// The demo level's navigation: its spawns reach the job, and the job builds
// a graph that stands on the room's floor.
#include <gtest/gtest.h>

#include <memory>

#include "game/cod1/nav_probe.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/bots/world.h"
#include "hosts/cod2/demo_level_testing.h"
#include "nav/memo_backends.h"
#include "nav/probe_params.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::hosts::cod2 {
namespace {

TEST(Cod2DemoNav, TheDemoLevelsJobBuildsAGraphOnTheFloorFromItsFloorSpawn) {
    const nav::ScopedDefaultMoveProbe probe{std::make_shared<game::cod1::NavProbeCod1>()};
    testing::Cod2DemoLevel demo({});
    ASSERT_TRUE(demo.started) << (demo.started ? "" : demo.started.error().joined());
    const std::vector<math::Vec3>& seeds = demo.rules->world.spawn_origins;
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[1], tools::COD2_DEMO_FLOOR_SPAWN);
    ASSERT_NE(demo.rules->world.collision, nullptr);
    {
        // The deathmatch spawn is half through the patch; the floor spawn
        // drops onto the floor.
        const nav::ScopedGameVersion kind(1);
        EXPECT_FALSE(nav::memo_spot_probe(*demo.rules->world.collision, seeds[0], 0.0f).found);
        const nav::SpotAnswer floor = nav::memo_spot_probe(*demo.rules->world.collision, seeds[1], 0.0f);
        ASSERT_TRUE(floor.found);
        EXPECT_NEAR(floor.spot[2], 0.125f, 0.01f);
    }

    BotHostStateCod2 state = new_bot_host_state_cod2(false);
    // Waited for here, so the graph is there when the call returns.
    state.nav.nav_background = false;
    BotWorldCod2 world(demo.host);
    bots::cod2::run_nav_job_cod2(state, world);
    ASSERT_NE(state.nav.nav_graph, nullptr);
    const nav::NavGraph& graph = *state.nav.nav_graph;
    // Only the floor spawn seeds, and the lattice covers the 512-unit room
    // at its spacing, far more than a handful of cells.
    EXPECT_EQ(graph.seed_nodes.size(), 1u);
    EXPECT_GT(graph.positions.size(), 50u);
    std::size_t edges = 0;
    for (const auto& out : graph.edges) edges += out.size();
    EXPECT_GT(edges, graph.positions.size());
    for (const math::Vec3& p : graph.positions) {
        EXPECT_GT(p[0], -256.0f);
        EXPECT_LT(p[0], 256.0f);
        EXPECT_GT(p[1], -256.0f);
        EXPECT_LT(p[1], 256.0f);
    }
}

}  // namespace
}  // namespace brov::hosts::cod2

// The graph build with the real CoD1/UO move: the box links on a ladder
// against a ledge, and the whole build of the demo level, its thinning,
// joining and drop passes included.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/cod1/nav_probe.h"
#include "nav/box_links.h"
#include "nav/build.h"
#include "nav/growth.h"
#include "nav/lattice.h"
#include "nav/memo.h"
#include "nav/parallel.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

world::CollisionWorld nav_build_world(const tools::Bsp59Map& map) {
    return world::build_collision_world(map.record, {});
}

// Every test probes with the CoD1 move as the process's default.
class Cod1NavBuild : public ::testing::Test {
protected:
    nav::ScopedDefaultMoveProbe installed{std::make_shared<NavProbeCod1>()};
};

TEST_F(Cod1NavBuild, ALadderAgainstALedgeGivesOneLinkFromTheFloorToTheLedgeBothWays) {
    const world::CollisionWorld w = nav_build_world(tools::nav_room_ladder_ledge(128));
    const std::vector<nav::LadderBox> boxes = nav::merge_nav_boxes(w, {});
    ASSERT_EQ(boxes, (std::vector<nav::LadderBox>{{{64, -64, 0}, {96, 64, 128}}}));
    const std::vector<nav::WalkBox> walk_boxes{{boxes[0].mins, boxes[0].maxs}};
    const std::vector<nav::BoxLinkItem> items = nav::box_crossings(walk_boxes);
    ASSERT_EQ(items.size(), 2u);
    const nav::ClimbBoxLinks climbs;
    // The face toward the floor climbs; the one inside the ledge has no
    // free foot spot.
    const auto link = nav::box_link_item(w, climbs, items[1]);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(items[1].direction, (math::Vec3{-1, 0, 0}));
    EXPECT_LT(link->foot[0], 64.0f);
    EXPECT_NEAR(link->foot[2], 0.0f, 2.0f);
    EXPECT_GT(link->top[0], 96.0f);
    EXPECT_NEAR(link->top[2], 128.0f, 2.0f);
    EXPECT_EQ(link->up, 1);
    EXPECT_EQ(link->down, 1);
    // The top rests on the ledge's ordinary floor: no exits.
    EXPECT_TRUE(link->exits.empty());
    EXPECT_FALSE(nav::box_link_item(w, climbs, items[0]).has_value());
}

TEST_F(Cod1NavBuild, ABoxSixteenUnitsHighOrLowerHasNoFootSpot) {
    const world::CollisionWorld w = nav_build_world(tools::nav_room_ladder_ledge(16));
    const nav::BoxLinkItem item{{{64, -64, 0}, {96, 64, 16}}, {-1, 0, 0}};
    const nav::ProbeBox box{{-15, -15, 0}, {15, 15, 70}};
    EXPECT_EQ(nav::box_foot_candidates(w, item, 1, box).kind, nav::FootCandidate::Kind::TopPassed);
    EXPECT_FALSE(nav::find_box_link(w, item).has_value());
}

// The demo level's spawn point and the weapon item's spot as the seeds.
const std::vector<math::Vec3>& nav_build_demo_seeds() {
    static const std::vector<math::Vec3> seeds{{-128, -128, 8}, {-128, -48, 16}};
    return seeds;
}

nav::NavGraph nav_build_demo(const world::CollisionWorld& w) {
    return nav::build_nav_graph(w, nav_build_demo_seeds(), {}, {}, {}, nullptr, true);
}

TEST_F(Cod1NavBuild, TheDemoLevelIsOneLatticeOnItsFloorLinkedBothWays) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    const nav::NavGraph graph = nav_build_demo(w);
    // One node on each lattice point -224 .. 224 by -224 .. 224.
    ASSERT_EQ(graph.positions.size(), 15u * 15u);
    EXPECT_EQ(graph.spacing, 32.0f);
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id) {
        const math::Vec3& p = graph.positions[id];
        SCOPED_TRACE(id);
        // On the floor, inside the walls (the room's inside is -256..256).
        EXPECT_NEAR(p[2], 0.0f, 2.0f);
        EXPECT_LE(std::fabs(p[0]), 256.0f - 15.0f);
        EXPECT_LE(std::fabs(p[1]), 256.0f - 15.0f);
        // Both ways to every axis neighbour there is.
        const nav::NavCell cell = nav::cell_of_point(graph, p);
        for (const auto& [dx, dy] : nav::axis_directions) {
            const auto neighbour = nav::find_cell_node(graph, cell.cx + dx, cell.cy + dy, p[2]);
            if (!neighbour) continue;
            const auto links = [&](std::uint32_t a, std::uint32_t b) {
                for (const nav::NavEdge& e : graph.edges[a])
                    if (e.target == b) return true;
                return false;
            };
            EXPECT_TRUE(links(id, *neighbour)) << dx << " " << dy;
            EXPECT_TRUE(links(*neighbour, id)) << dx << " " << dy;
        }
    }
    EXPECT_EQ(graph.component_nodes.size(), 1u);
    ASSERT_EQ(graph.seed_nodes.size(), 2u);
    for (const std::uint32_t seed : graph.seed_nodes) EXPECT_LT(seed, graph.positions.size());
}

TEST_F(Cod1NavBuild, TheDemoLevelHasNoDamagingDropNoFloorlessNodeAndOneMainComponent) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    const nav::NavGraph graph = nav_build_demo(w);
    ASSERT_FALSE(graph.positions.empty());
    for (std::uint32_t id = 0; id < graph.edges.size(); ++id) {
        for (const nav::NavEdge& e : graph.edges[id]) EXPECT_FALSE(e.flag3) << id << " -> " << e.target;
    }
    EXPECT_TRUE(graph.floorless_nodes.empty());
    ASSERT_EQ(graph.in_main_component.size(), graph.positions.size());
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id) EXPECT_TRUE(graph.in_main_component[id]) << id;
}

TEST_F(Cod1NavBuild, TheDemoLevelsGraphIsTheSameWithOneWorkerOrManyAndWithOrWithoutTheMemo) {
    const world::CollisionWorld w = nav_build_world(tools::scene_demo_map());
    nav::NavGraph one;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(1);
        one = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    nav::NavGraph many;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(8);
        many = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    nav::NavGraph memoised;
    {
        const unsigned previous = nav::set_parallel_hardware_threads_for_tests(8);
        const nav::ScopedProbeMemo memo(std::make_shared<nav::NavMemo>());
        memoised = nav_build_demo(w);
        nav::set_parallel_hardware_threads_for_tests(previous);
    }
    ASSERT_FALSE(one.positions.empty());
    EXPECT_EQ(one.positions, many.positions);
    EXPECT_EQ(one.edges, many.edges);
    EXPECT_EQ(one.positions, memoised.positions);
    EXPECT_EQ(one.edges, memoised.edges);
}

}  // namespace
}  // namespace brov::game::cod1

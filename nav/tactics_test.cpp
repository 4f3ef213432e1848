#include "nav/tactics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

#include "nav/graph_testing.h"
#include "nav/probe_params.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;
using testing::graph_from;

// Node 0 at the origin with an edge to each other node, in list order.
NavGraph tactics_star(std::vector<math::Vec3> around) {
    std::vector<math::Vec3> positions{{0, 0, 0}};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (const math::Vec3& p : around) {
        edges.emplace_back(0, static_cast<std::uint32_t>(positions.size()));
        positions.push_back(p);
    }
    return graph_from(std::move(positions), edges);
}

std::vector<math::Vec3> tactics_points(const std::vector<SideStepCandidate>& candidates) {
    std::vector<math::Vec3> points;
    for (const SideStepCandidate& c : candidates) points.push_back({c.x, c.y, c.z});
    return points;
}

TEST(TacticsQueries, AZeroDirectionFindsNoSideStep) {
    const NavGraph graph = tactics_star({{0, 40, 0}, {0, -60, 0}});
    EXPECT_TRUE(side_step_candidates(graph, {0, 0, 0}, 0, {0, 0}).empty());
    EXPECT_FALSE(nearest_nodes_sorted(graph, {0, 0, 0}, {0, 0}, {500, 500, 0}, {1, 0}, {500, 500, 0}).has_value());
    EXPECT_FALSE(nearest_nodes_sorted_filtered(graph, {0, 0, 0}, {0, 0}, [](const math::Vec3&) { return true; }));
    // The hunt's direction from T to P is zero when they share x and y:
    // the default point is P itself.
    EXPECT_EQ(hunt_graph_query(graph, {0, 0, 0}, {0, 0, 50}, {}), (math::Vec3{0, 0, 0}));
    // Without a node near P the default point lies 64 beyond P, away from T.
    EXPECT_EQ(hunt_graph_query(NavGraph{}, {0, 0, 5}, {-10, 0, 0}, {}), (math::Vec3{64, 0, 5}));
}

TEST(TacticsQueries, SideStepCandidatesByDistanceInDiscoveryOrder) {
    // Across the direction (1, 0): more along y than along x.
    NavGraph graph = tactics_star({{0, 23.9f, 0},
                                         {0, -24, 0},
                                         {0, 128, 0},
                                         {0, -128.1f, 0},
                                         {-30, 30, 0},  // on the diagonal: not across
                                         {10, -60, 0},
                                         {-10, 60, 0}});
    // Nodes 6 and 7 lie equally far; 7 is found first.
    std::swap(graph.edges[0][5], graph.edges[0][6]);
    const std::vector<SideStepCandidate> found = side_step_candidates(graph, {0, 0, 0}, 0, {1, 0});
    const float d60 = std::sqrt(3700.0f);
    EXPECT_EQ(found, (std::vector<SideStepCandidate>{{24, 0, -24, 0}, {d60, -10, 60, 0}, {d60, 10, -60, 0}, {128, 0, 128, 0}}));
}

TEST(TacticsQueries, SideStepsWalkTwoRingsOverLowPlainEdges) {
    // 0 -> 1 -> 2 -> 3 rising 18 a step; 0 -> 4 a jump, 0 -> 5 a damaging
    // drop, 0 -> 6 a step of 18.1.
    NavGraph graph = graph_from({{0, 0, 0},
                                 {0, 30, 18},
                                 {0, 60, 36},
                                 {0, 90, 54},
                                 {0, -40, 0},
                                 {0, -50, 0},
                                 {0, -70, 18.1f}},
                                {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {0, 5}, {0, 6}});
    graph.edges[0][1].flag0 = true;
    graph.edges[0][2].flag3 = true;
    EXPECT_EQ(tactics_points(side_step_candidates(graph, {0, 0, 0}, 0, {1, 0})),
              (std::vector<math::Vec3>{{0, 30, 18}, {0, 60, 36}}));
}

TEST(TacticsQueries, NearestNodesSortedSkipsSpotsOnTheLineOrByTheAvoidPoint) {
    const NavGraph graph = tactics_star({{20, 50, 0}, {35, 60, 0}, {-40, 80, 0}});
    // The line through the origin along y; the avoid point beside node 2.
    EXPECT_EQ(nearest_nodes_sorted(graph, {0, 0, 0}, {3, 0}, {0, 0, 0}, {0, 1}, {40, 60, 0}),
              (math::Vec3{-40, 80, 0}));
    EXPECT_EQ(nearest_nodes_sorted(graph, {0, 0, 0}, {3, 0}, {0, 0, 0}, {0, 1}, {500, 0, 0}),
              (math::Vec3{35, 60, 0}));
    // No node near the point at all.
    EXPECT_FALSE(nearest_nodes_sorted(graph, {2000, 0, 0}, {1, 0}, {0, 0, 0}, {0, 1}, {0, 0, 0}).has_value());
}

TEST(TacticsQueries, TheFilteredQueryAsksInSortedOrderUntilATestPasses) {
    const NavGraph graph = tactics_star({{0, 90, 0}, {0, -30, 0}, {0, 60, 0}});
    std::vector<math::Vec3> asked;
    const std::optional<math::Vec3> spot =
        nearest_nodes_sorted_filtered(graph, {0, 0, 0}, {0.5f, 0}, [&](const math::Vec3& p) {
            asked.push_back(p);
            return p[1] > 0;
        });
    EXPECT_EQ(spot, (math::Vec3{0, 60, 0}));
    EXPECT_EQ(asked, (std::vector<math::Vec3>{{0, -30, 0}, {0, 60, 0}}));
}

TEST(TacticsQueries, HuntQueryAwayFromTheRememberedPointAndTheHuntLine) {
    // From T (0, -10) the direction to P is +y, so the candidates lie along
    // x; node 1 is within 30 of T.
    const NavGraph graph = tactics_star({{25, 0, 0}, {-40, 0, 0}, {0, 50, 0}});
    const math::Vec3 t{0, -10, 0};
    EXPECT_EQ(hunt_graph_query(graph, {0, 0, 0}, t, {}), (math::Vec3{-40, 0, 0}));
    // With a further point the nearest segment, T to (-40, -10), gives the
    // search direction (along x, so the candidates lie along y), and node 2
    // lies within 30 of it anyway.
    const std::vector<math::Vec3> further{{-40, -10, 0}};
    EXPECT_EQ(hunt_graph_query(graph, {0, 0, 0}, t, further), (math::Vec3{0, 50, 0}));
    // A segment of 1 unit or less leaves the direction from T to P.
    const std::vector<math::Vec3> short_leg{{0.5f, -10, 0}};
    EXPECT_EQ(hunt_graph_query(graph, {0, 0, 0}, t, short_leg), (math::Vec3{-40, 0, 0}));
}

TEST(TacticsQueries, RetreatPointsWithinReachAndReachableFromTheBotsComponent) {
    const std::vector<math::Vec3> points{
        {1199, 0, 0}, {1200, 0, 0}, {0, 0, 199.9f}, {0, 0, -200}, {48, 0, 0}, {480, 0, 0}, {960, 0, 0}, {700, 0, 0}};
    const std::vector<RetreatPoint> in_reach{{1199, {1199, 0, 0}}, {0, {0, 0, 199.9f}}, {48, {48, 0, 0}},
                                             {480, {480, 0, 0}}, {960, {960, 0, 0}}, {700, {700, 0, 0}}};
    EXPECT_EQ(reachable_retreat_points(points, {0, 0, 0}, nullptr, std::nullopt), in_reach);

    // Nodes 0 and 1 reach each other; node 2 stands alone; node 3 reaches
    // node 0 but not the other way. Nothing lies near (700, 0).
    const NavGraph graph =
        finished_graph_from({{0, 0, 0}, {48, 0, 0}, {480, 0, 0}, {960, 0, 0}}, {{0, 1}, {1, 0}, {3, 0}});
    EXPECT_EQ(reachable_retreat_points(points, {0, 0, 0}, &graph, std::nullopt), in_reach);
    const std::vector<RetreatPoint> reachable{{1199, {1199, 0, 0}}, {0, {0, 0, 199.9f}}, {48, {48, 0, 0}},
                                              {700, {700, 0, 0}}};
    EXPECT_EQ(reachable_retreat_points(points, {0, 0, 0}, &graph, 0u), reachable);
}

class BlockedNodesNear : public ::testing::Test {
protected:
    // The floor under a slab from z = 50 over x 40..200.
    const world::CollisionWorld world_ = world::build_collision_world(
        tools::scene_brushes({{{-1024, -1024, -16}, {1024, 1024, 0}, 1, {}}, {{40, -1024, 50}, {200, 1024, 150}, 1, {}}},
                             {-1040, -1040, -4096}, {1040, 1040, 4096})
            .record,
        {});
    const ScopedMoveHook hook_{std::make_shared<testing::RecordingMoveHook>()};
};

TEST_F(BlockedNodesNear, NodesUnderALowCeiling) {
    const NavGraph graph =
        graph_from({{96, 0, 0}, {96, 0, 1}, {96.1f, 0, 0}, {-96, 0, 0}, {144, 0, 0}, {288, 0, 0}, {96, 0, 200}});
    // Radius 0: only a node at the point's exact place.
    EXPECT_EQ(blocked_nodes_near(graph, world_, {96, 0, 0}, 0.0f), (std::vector<std::uint32_t>{0}));
    // Around it: every node under the slab, in window order; not the one
    // in the open nor the one on top, 200 up.
    EXPECT_EQ(blocked_nodes_near(graph, world_, {96, 0, 0}, 192.0f), (std::vector<std::uint32_t>{0, 1, 2, 4}));
    EXPECT_TRUE(blocked_nodes_near(graph, world_, {96, 0, 0}, -1.0f).empty());
}

TEST(TacticsQueries, NearNodesRepeatTheNearestNode) {
    const NavGraph graph = graph_from({{0, 0, 0}, {20, 0, 10}, {100, 0, 0}});
    const std::vector<math::Vec3> points{{5, 0, 0}, {1000, 1000, 0}, {100, 0, 50}};
    EXPECT_EQ(near_nodes_iter(graph, points), (std::vector<std::uint32_t>{0, 1, 0, 2}));
}

TEST(TacticsQueries, EdgePairsNearKeyedPointsThenPoints) {
    const NavGraph graph = graph_from({{0, 0, 0}, {48, 0, 0}, {96, 0, 0}, {400, 0, 0}}, {{0, 1}, {1, 0}, {1, 2}, {3, 2}});
    const std::vector<KeyedPoint> keyed{{7, {0, 0, 0}}, {8, {0, 0, 0}}};
    const std::vector<math::Vec3> points{{0, 0, 0}};
    // Within 600 of the key-7 point: all four nodes; within 300 of the
    // point: not node 3.
    EXPECT_EQ(edge_pairs_near_iter(graph, keyed, 7, points),
              (std::vector<NodePair>{{0, 1}, {0, 1}, {1, 2}, {2, 3}, {0, 1}, {0, 1}, {1, 2}}));
    EXPECT_EQ(edge_pairs_near_iter(graph, keyed, 9, {}), (std::vector<NodePair>{}));
}

TEST(TacticsQueries, TheKeyedNodeListTestTriesEveryEntryWithTheKey) {
    const NavGraph graph = graph_from({{0, 0, 0}, {48, 0, 0}});
    const auto list = [](std::vector<std::uint32_t> ids) {
        return std::make_shared<const std::vector<std::uint32_t>>(std::move(ids));
    };
    const std::vector<KeyedNodeList> entries{{1, list({1})}, {2, list({0})}, {1, list({0, 3})}, {4, nullptr}};
    EXPECT_TRUE(nearest_node_in_keyed_list(entries, graph, 1, {2, 0, 0}));
    EXPECT_TRUE(nearest_node_in_keyed_list(entries, graph, 2, {2, 0, 0}));
    EXPECT_FALSE(nearest_node_in_keyed_list(entries, graph, 2, {46, 0, 0}));
    EXPECT_FALSE(nearest_node_in_keyed_list(entries, graph, 3, {2, 0, 0}));
    EXPECT_FALSE(nearest_node_in_keyed_list(entries, graph, 4, {2, 0, 0}));
    // No nearest node.
    EXPECT_FALSE(nearest_node_in_keyed_list(entries, graph, 1, {4000, 0, 0}));
}

TEST(TacticsQueries, TheCubeTraceStopsEightUnitsShort) {
    const world::CollisionWorld world = world::build_collision_world(tools::nav_room_floor().record, {});
    // A line that ends 4 above the floor meets it with a cube of 8.
    EXPECT_LT(cube_trace_fraction(world, world::PLAYER_SOLID_MASK, {0, 0, 100}, {0, 0, 4}), 1.0f);
    EXPECT_EQ(world::trace_line_world(world, {0, 0, 100}, {0, 0, 4}, world::PLAYER_SOLID_MASK, 0).fraction, 1.0f);
    EXPECT_EQ(cube_trace_fraction(world, world::PLAYER_SOLID_MASK, {0, 0, 20}, {200, 0, 20}), 1.0f);
    // The mask is the caller's.
    EXPECT_EQ(cube_trace_fraction(world, 0, {0, 0, 100}, {0, 0, 4}), 1.0f);
}

}  // namespace
}  // namespace brov::nav

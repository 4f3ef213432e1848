/*
 * Pins the cell rounding, the window walk and the point lookups on small hand-made graphs whose
 * expected ids can be worked out on paper. Several tests rewrite the cell map, the floorless set
 * or the edge lists after the graph is built, to reach filing orders and corner cells that the
 * points alone would not give. Tests that need component tables start from `finished_graph_from`;
 * the others use `graph_from` or a lattice.
 */
#include "nav/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/internal_error.h"
#include "nav/graph_testing.h"
#include "testing/counting_allocator.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;
using testing::graph_from;

constexpr float GRAPH_TEST_NAN = std::numeric_limits<float>::quiet_NaN();

TEST(NavCellOfPoint, RoundsHalvesAwayFromZeroAndSaturates) {
    const NavGraph graph = graph_from({});
    struct Case {
        float coordinate;
        std::int32_t cell;
    };
    // At spacing 48, 24 is exactly half a cell and goes to 1, while 23.9 is about 0.498 and stays
    // in 0. The huge values are still far past the i32 range after the division.
    for (const Case c : {Case{24.0f, 1}, Case{-24.0f, -1}, Case{23.9f, 0}, Case{GRAPH_TEST_NAN, 0},
                         Case{1e30f, INT32_MAX}, Case{-1e30f, INT32_MIN}, Case{96.0f, 2}}) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(cell_of_point(graph, {c.coordinate, 0.0f, 0.0f}), (NavCell{c.cell, 0}));
        EXPECT_EQ(cell_of_point(graph, {0.0f, c.coordinate, 0.0f}), (NavCell{0, c.cell}));
    }
}

TEST(NavCellWindow, NextToTheI32LimitsNeitherOverflowsNorSkipsACell) {
    // The positions do not matter here: the walk reads only the cell map, which is refilled by
    // hand, and the ids serve as labels.
    NavGraph graph = graph_from({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    graph.cells.clear();
    graph.cells[{INT32_MAX, INT32_MAX}] = {0};
    graph.cells[{INT32_MAX - 1, INT32_MAX}] = {1};
    graph.cells[{INT32_MAX - 2, INT32_MAX - 2}] = {2};
    graph.cells[{INT32_MIN, INT32_MIN}] = {3};
    graph.cells[{INT32_MIN + 2, INT32_MIN + 1}] = {4};
    graph.cells[{INT32_MIN + 3, INT32_MIN}] = {5};
    std::vector<std::uint32_t> seen;
    // The window is clamped to the top three rows and columns. Row INT32_MAX - 2 comes first with
    // id 2, then the last row by ascending column: 1, then 0.
    walk_cell_window(graph, {INT32_MAX, INT32_MAX}, 2, [&](std::uint32_t id) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{2, 1, 0}));
    seen.clear();
    // Id 5 lies three columns from the centre, one past the window, so only 3 and 4 are seen.
    walk_cell_window(graph, {INT32_MIN, INT32_MIN}, 2, [&](std::uint32_t id) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 4}));
    // A window wider than the whole map: its cells in the same order, the
    // row and column at INT32_MIN one past its reach.
    seen.clear();
    // The window is 2^32 - 1 cells wide, which forces the branch that collects and sorts the map's
    // cells. It starts at INT32_MIN + 1, so ids 3 and 5 fall outside and 4 is still in.
    walk_cell_window(graph, {0, 0}, INT32_MAX, [&](std::uint32_t id) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{4, 2, 1, 0}));
}

TEST(NavLookups, AGraphWithoutNodesAnswersNothing) {
    const NavGraph graph = finished_graph_from({});
    const math::Vec3 p{1, 2, 3};
    EXPECT_EQ(nearest_node(graph, p), std::nullopt);
    EXPECT_EQ(nearest_usable_node(graph, p), std::nullopt);
    EXPECT_TRUE(nodes_within_radius(graph, p, 1000, 1000).empty());
    EXPECT_FALSE(point_is_stranded(graph, p, std::vector<math::Vec3>{{0, 0, 0}}));
}

TEST(NavNearestNode, LooksOnlyTwoCellsAroundThePoint) {
    const NavGraph graph = graph_from({{0, 0, 0}});
    struct Case {
        math::Vec3 point;
        bool found;
    };
    // The node sits in cell 0. A coordinate of 96 lies in cell 2, whose window still takes in cell
    // 0; 144 lies in cell 3 and misses it. The height of 500 only raises the score and cannot hide
    // the node.
    for (const Case c : {Case{{96, 0, 0}, true}, Case{{0, -96, 500}, true}, Case{{144, 0, 0}, false},
                         Case{{0, 144, 0}, false}, Case{{-144, -144, 0}, false}}) {
        SCOPED_TRACE(c.point[0] + c.point[1]);
        EXPECT_EQ(nearest_node(graph, c.point).has_value(), c.found);
    }
}

TEST(NavNearestNode, EqualScoresGoToTheLowerIdWhateverTheCellAndFilingOrder) {
    // Same cell, filed higher id first.
    NavGraph same = graph_from({{10, 0, 0}, {-10, 0, 0}});
    // Both nodes score 10 and id 1 is now offered first, so 0 can win only through the tie rule.
    same.cells.clear();
    same.cells[{0, 0}] = {1, 0};
    EXPECT_EQ(nearest_node(same, {0, 0, 0}), 0U);
    // Different cells, the higher id's cell walked first (row dy = -1).
    const NavGraph apart = graph_from({{0, 48, 0}, {0, -48, 0}});
    EXPECT_EQ(nearest_node(apart, {0, 0, 0}), 0U);
    // Height costs four times: 10 up is worse than 39 across.
    const NavGraph height = graph_from({{0, 0, 10}, {39, 0, 0}});
    EXPECT_EQ(nearest_node(height, {0, 0, 0}), 1U);
}

TEST(NavNearestUsableNode, StepsOffAFloorlessNodeOnlyOntoAUsableOne) {
    // 0 nearest and floorless; 1 floorless with edges; 2 without edges; 3
    // with edges but more than 128 away; 4 and 5 usable, 4 the better.
    const std::vector<math::Vec3> points{{0, 0, 0},    {20, 0, 0}, {30, 0, 0},
                                         {0, 48, 130}, {60, 0, 0}, {-90, 0, 0}};
    // Each pair is a directed edge, from and to, so nodes 0 and 2 have no way out. Node 3 is
    // within the window but about 138.6 away, so the reach limit is what rejects it.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{1, 0}, {3, 0}, {4, 0}, {5, 0}};
    NavGraph graph = graph_from(points, edges);
    graph.floorless_nodes = {0, 1};
    // Node 4 scores 60 and node 5 scores 90. Clearing their edges one after the other moves the
    // answer to 5, then back to the floorless nearest node.
    EXPECT_EQ(nearest_usable_node(graph, {0, 0, 0}), 4U);
    graph.edges[4].clear();
    EXPECT_EQ(nearest_usable_node(graph, {0, 0, 0}), 5U);
    graph.edges[5].clear();
    EXPECT_EQ(nearest_usable_node(graph, {0, 0, 0}), 0U);
    // Not floorless: itself, whatever else the window holds.
    graph.floorless_nodes = {1};
    // Node 0 has no edges either, but that is asked only of replacements for a floorless node.
    EXPECT_EQ(nearest_usable_node(graph, {0, 0, 0}), 0U);
}

TEST(NavNodesWithinRadius, KeepsAStrictBoxInWindowOrder) {
    const NavGraph graph =
        graph_from({{29.9f, 29.9f, 0}, {30, 0, 0}, {0, -30, 0}, {0, 0, 10}, {-10, 0, 9.9f}});
    // Nodes 1, 2 and 3 lie exactly on a bound and drop out. Node 4 is in cell (0, 0) and node 0 in
    // cell (1, 1), a later row, which puts 4 first.
    EXPECT_EQ(nodes_within_radius(graph, {0, 0, 0}, 30, 10), (std::vector<std::uint32_t>{4, 0}));
    EXPECT_TRUE(nodes_within_radius(graph, {0, 0, 0}, -100, 10).empty());

    const NavGraph spread = graph_from({{-48, 48, 0}, {0, 0, 0}, {48, -48, 0}, {-48, -48, 0}});
    EXPECT_EQ(nodes_within_radius(spread, {0, 0, 0}, 100, 10), (std::vector<std::uint32_t>{3, 2, 1, 0}));
}

TEST(NavPointIsStranded, AsksTheLargestComponentThenTheReferencePoints) {
    // 0, 1, 2 a cycle (the largest component); 3 alone; 4 reaches 3 only.
    const NavGraph graph = finished_graph_from(
        {{0, 0, 0}, {48, 0, 0}, {96, 0, 0}, {1000, 0, 0}, {2000, 0, 0}}, {{0, 1}, {1, 2}, {2, 0}, {4, 3}});
    const math::Vec3 cut{1000, 0, 0};
    // 19 units above the node is over the height limit of 18, so the components are not asked.
    EXPECT_FALSE(point_is_stranded(graph, {1000, 0, 19}, {}));
    EXPECT_FALSE(point_is_stranded(graph, {0, 0, 0}, {}));
    EXPECT_TRUE(point_is_stranded(graph, cut, {}));
    // The reference lands on node 4, which reaches node 3 but not the cycle, so it clears the
    // point.
    EXPECT_FALSE(point_is_stranded(graph, cut, std::vector<math::Vec3>{{2000, 0, 0}}));
    // The first reference is in the largest component and the second has no node near it; neither
    // counts.
    EXPECT_TRUE(point_is_stranded(graph, cut, std::vector<math::Vec3>{{0, 0, 0}, {5000, 0, 0}}));
    EXPECT_FALSE(point_is_stranded(graph, {5000, 0, 0}, {}));
}

TEST(NavNearestNode, NeitherNearestLookupAllocates) {
    NavGraph graph = testing::lattice_graph(20, 20);
    // Node 21 is the nearest to the point, so marking it floorless sends the usable lookup through
    // its second window walk as well.
    graph.floorless_nodes = {0, 21};
    const math::Vec3 p{40, 40, 5};
    ASSERT_EQ(nearest_node(graph, p), 21U);
    const std::size_t before = brov::testing::thread_allocations();
    const std::optional<std::uint32_t> near = nearest_node(graph, p);
    const std::optional<std::uint32_t> usable = nearest_usable_node(graph, p);
    // The counter is compared before the results are checked, so that only the two lookups lie
    // between the readings.
    EXPECT_EQ(brov::testing::thread_allocations(), before);
    EXPECT_EQ(near, 21U);
    EXPECT_NE(usable, 21U);
}

TEST(NavLookups, AFiledIdPastTheNodeCountIsAnInternalError) {
    NavGraph graph = graph_from({{0, 0, 0}});
    // The graph has one node, so id 5 has no position and the checked index throws as soon as the
    // walk visits it.
    graph.cells[{0, 0}].push_back(5);
    EXPECT_THROW(nearest_node(graph, {0, 0, 0}), InternalError);
    EXPECT_THROW(nodes_within_radius(graph, {0, 0, 0}, 10, 10), InternalError);
}

}  // namespace
}  // namespace brov::nav

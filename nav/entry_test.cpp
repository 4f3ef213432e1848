/*
 * Tests the choice of main component, the box and point searches built on it, the box cache and
 * the ladder line. Small finished graphs are laid out so that the nearest node and the right node
 * differ, or so that a value lies exactly on a limit. The ladder tests fill in the boxes of an
 * empty graph by hand.
 */
#include "nav/entry.h"

#include <gtest/gtest.h>

#include <vector>

#include "nav/graph_testing.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;
using EntryEdges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Cycles of the given sizes, node ids in order, nodes spread along x.
NavGraph entry_cycles(const std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t> seeds) {
    std::vector<math::Vec3> points;
    EntryEdges edges;
    for (const std::uint32_t size : sizes) {
        // Taken before the nodes are added, so it is the id of this cycle's first node.
        const auto first = static_cast<std::uint32_t>(points.size());
        for (std::uint32_t i = 0; i < size; ++i) {
            points.push_back({static_cast<float>(points.size()) * 48.0f, 0, 0});
            // The remainder closes the loop: a cycle of 3 starting at 1000 has the edges 1000 ->
            // 1001 -> 1002 -> 1000, which makes it one component.
            edges.emplace_back(first + i, first + (i + 1) % size);
        }
    }
    NavGraph graph = testing::graph_from(points, edges);
    graph.seed_nodes = std::move(seeds);
    finish_nav_graph(graph);
    return graph;
}

TEST(NavMainComponent, TheLargestSeededComponentThenTheLowerId) {
    // Both seeds lie in the cycle of 3, so it wins over the 1000 nodes that have none.
    const NavGraph small = entry_cycles({1000, 3}, {1001, 1002});
    EXPECT_EQ(seeded_main_component(small), small.node_component[1000]);
    // The box has nodes of the large cycle inside, but they are not in the main component. The
    // answer is the nearest node that is, node 1000 at x = 48000.
    const std::optional<math::Vec3> entry = graph_entry_search(small, {0, -50, 0}, {500, 50, 50});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, small.positions[1000]);

    const NavGraph equal = entry_cycles({3, 3}, {0, 4});
    // Both components are seeded and equal in size. The test takes the smaller label without
    // assuming which cycle got it.
    EXPECT_EQ(seeded_main_component(equal), std::min(equal.node_component[0], equal.node_component[3]));
    const NavGraph unseeded = entry_cycles({2, 3}, {});
    EXPECT_EQ(seeded_main_component(unseeded), unseeded.node_component[2]);
    EXPECT_EQ(seeded_main_component(finished_graph_from({})), std::nullopt);
}

TEST(NavGraphEntrySearch, ANodeInsideTheBoxMarginElseTheNearestOfTheComponent) {
    const math::Vec3 mins{0, 0, 0};
    const math::Vec3 maxs{100, 100, 100};
    // 0 nearer the floor centre but inside the margin; 1 inside the box.
    const NavGraph both = finished_graph_from({{50, 10, 0}, {80, 80, 0}}, {{0, 1}, {1, 0}});
    // The floor centre is (50, 50, 0). Node 0 is 40 away but its y of 10 is under the margin of
    // 16, so node 1 wins at about 42.4.
    EXPECT_EQ(graph_entry_search(both, mins, maxs), (math::Vec3{80, 80, 0}));
    struct Case {
        math::Vec3 node;
        const char* why;
    };
    for (const Case& c :
         {Case{{50, 10, 0}, "inside the margin"}, Case{{50, 50, -71}, "too far below the floor"},
          Case{{50, 50, 101}, "above the box"}, Case{{5000, 0, 0}, "far away"}}) {
        SCOPED_TRACE(c.why);
        // The second node is outside the box as well, so the fallback must choose, and the case's
        // node is the nearer. Edges both ways keep the two in one component.
        const NavGraph graph = finished_graph_from({c.node, {9000, 0, 0}}, {{0, 1}, {1, 0}});
        EXPECT_EQ(graph_entry_search(graph, mins, maxs), c.node);
    }
    // Height -70 is just within the limit, so this node counts as inside and beats the other,
    // which is nearer (40 against 70) but in the margin.
    const NavGraph below = finished_graph_from({{50, 50, -70}, {10, 50, 0}}, {{0, 1}, {1, 0}});
    EXPECT_EQ(graph_entry_search(below, mins, maxs), (math::Vec3{50, 50, -70}));
}

TEST(NavBoxEntryPoint, AnswersFromItsCacheUntilItIsEmptied) {
    const math::Vec3 mins{0, 0, 0};
    const math::Vec3 maxs{100, 100, 100};
    const NavGraph first = finished_graph_from({{60, 60, 0}});
    const NavGraph second = finished_graph_from({{30, 30, 0}});
    BoxEntryCache cache;
    EXPECT_EQ(box_entry_point(cache, &first, mins, maxs), (math::Vec3{60, 60, 0}));
    // The second graph would give (30, 30, 0); the old answer shows that the graph was not
    // searched.
    EXPECT_EQ(box_entry_point(cache, &second, mins, maxs), (math::Vec3{60, 60, 0}));
    EXPECT_EQ(cache.size(), 1U);
    // One unit more in height makes it another box, so it is searched anew.
    EXPECT_EQ(box_entry_point(cache, &second, mins, {100, 100, 101}), (math::Vec3{30, 30, 0}));
    cache.clear();
    EXPECT_EQ(box_entry_point(cache, &second, mins, maxs), (math::Vec3{30, 30, 0}));
    cache.clear();
    EXPECT_EQ(box_entry_point(cache, nullptr, mins, maxs), (math::Vec3{50, 50, 0}));
    const NavGraph empty = finished_graph_from({});
    // A graph without nodes gives no answer, and the floor centre stands in: x and y halved, z
    // from the bottom.
    EXPECT_EQ(box_entry_point(cache, &empty, {0, 0, 10}, {10, 20, 30}), (math::Vec3{5, 10, 10}));
}

TEST(NavMainComponentNodeNear, StrictCylinderFirstThenTheNearestOfTheComponent) {
    const NavGraph graph =
        finished_graph_from({{0, 0, 25}, {28, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 2}, {2, 0}});
    // The first node is nearer at 25 but fails the height limit of 20, so the one at 28 wins.
    EXPECT_EQ(main_component_node_near(graph, {0, 0, 0}, 30, 20), (math::Vec3{28, 0, 0}));
    // A distance of 28 is not under a radius of 28, while a height of 25 is under 26.
    EXPECT_EQ(main_component_node_near(graph, {0, 0, 0}, 28, 26), (math::Vec3{0, 0, 25}));
    // Nothing lies in the cylinder, so the nearest of the whole component is taken.
    EXPECT_EQ(main_component_node_near(graph, {0, 0, 0}, 5, 5), (math::Vec3{0, 0, 25}));
}

TEST(NavBoxRegionAt, TheMiddleLineOfTheNearestLadder) {
    NavGraph graph = finished_graph_from({});
    graph.ladder_boxes = {{{0, 0, 0}, {4, 64, 100}}};
    struct Case {
        math::Vec3 point;
        std::optional<std::array<float, 2>> line;
    };
    using Line = std::array<float, 2>;
    // The ladder is 4 wide on x and 64 long on y, so the answer keeps x and sets y to 32. The
    // point (-28, 70) is 28 across and 6 along, within both limits; y = 80 is 16 along and x = 36
    // is 32 across, each exactly on a limit and so refused.
    for (const Case& c : {Case{{2, 30, -79}, Line{2, 32}}, Case{{2, 30, -80}, std::nullopt},
                          Case{{2, 30, 107.9f}, Line{2, 32}}, Case{{2, 30, 108}, std::nullopt},
                          Case{{-20, 10, 50}, Line{-20, 32}}, Case{{-28, 70, 50}, Line{-28, 32}},
                          Case{{-28, 80, 50}, std::nullopt}, Case{{36, 10, 50}, std::nullopt}}) {
        SCOPED_TRACE(c.point[0] + c.point[1] + c.point[2]);
        EXPECT_EQ(box_region_at(graph, c.point), c.line);
    }
    // A square box runs along x.
    graph.ladder_boxes = {{{0, 0, 0}, {10, 10, 100}}};
    EXPECT_EQ(box_region_at(graph, {3, 7, 50}), (Line{5, 7}));
    // The least outside distance wins, the first on equal ones.
    graph.ladder_boxes = {
        {{0, 0, 0}, {4, 64, 100}}, {{10, 0, 0}, {14, 40, 100}}, {{10, 0, 0}, {14, 64, 100}}};
    // The first box is 5 away and the other two are 1 away each. The earlier of those has its
    // middle at y = 20; the later would give 32.
    EXPECT_EQ(box_region_at(graph, {9, 20, 50}), (Line{9, 20}));
    // The second box is now 3 across plus 10 along, 13 in all, and loses to the first at 3.
    EXPECT_EQ(box_region_at(graph, {7, 50, 50}), (Line{7, 32}));
}

}  // namespace
}  // namespace brov::nav

/*
 * Checks the component tables and the queries on small hand-built graphs whose labels can be
 * worked out on paper. Most graphs are finished by the helper that builds them; where a test sets
 * flag3 or seeds first, it calls finish_nav_graph itself. Expected labels are written out where
 * the visiting order is the subject, and looked up from the graph where only membership matters.
 * Random draws are scripted, so the chosen goal and the number of draws can both be predicted.
 */
#include "nav/finish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/internal_error.h"
#include "nav/graph_testing.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;
using testing::graph_from;
using FinishIds = std::vector<std::uint32_t>;

// Node i lies at x = i * step on one line, which makes the distances in the tests simple
// multiples.
std::vector<math::Vec3> finish_row_of(std::uint32_t count, float step = 48.0f) {
    std::vector<math::Vec3> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back({static_cast<float>(i) * step, 0, 0});
    return out;
}

TEST(NavFinish, LabelsByKosarajuInItsVisitingOrder) {
    const NavGraph graph = finished_graph_from(finish_row_of(4), {{0, 1}, {1, 2}, {2, 0}, {3, 0}});
    // The forward pass finishes 2, 1, 0 and then 3. In reverse, node 3 comes first and takes label
    // 0; node 0 takes label 1 and passes it to 2 and 1 over the reversed edges.
    EXPECT_EQ(graph.node_component, (FinishIds{1, 1, 1, 0}));
    EXPECT_EQ(graph.component_nodes, (std::vector<FinishIds>{{3}, {0, 1, 2}}));
    // Bit c stands for component c: component 0, holding node 3, reaches itself and 1, while
    // component 1 reaches only itself.
    EXPECT_EQ(graph.component_reach, (std::vector<ComponentBits>{{0b11}, {0b10}}));
    EXPECT_EQ(graph.in_main_component, (std::vector<bool>{true, true, true, false}));
}

TEST(NavFinish, NoNodesAndOneNode) {
    const NavGraph empty = finished_graph_from({});
    EXPECT_TRUE(empty.node_component.empty());
    EXPECT_TRUE(empty.component_nodes.empty());
    EXPECT_TRUE(empty.component_reach.empty());
    EXPECT_TRUE(empty.in_main_component.empty());
    const NavGraph one = finished_graph_from({{0, 0, 0}});
    EXPECT_EQ(one.node_component, FinishIds{0});
    EXPECT_EQ(one.component_nodes, std::vector<FinishIds>{{0}});
    EXPECT_EQ(one.component_reach, std::vector<ComponentBits>{{1}});
    EXPECT_EQ(one.in_main_component, std::vector<bool>{true});
}

TEST(NavFinish, TheMainComponentLeavesOutDamagingDrops) {
    // Two pairs, joined one way by a plain edge and back only by a flag3
    // edge: one component over all edges, two without flag3 (0 and 1 get
    // label 0, 2 and 3 label 1).
    NavGraph graph = graph_from(finish_row_of(4), {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {1, 2}, {3, 0}});
    // Node 3's second edge is the one back to 0. Flagging it cuts the only way from the second
    // pair to the first.
    graph.edges[3][1].flag3 = true;
    EXPECT_EQ(label_components(graph, LabelEdges::WithoutFlag3), (FinishIds{0, 0, 1, 1}));
    struct Case {
        FinishIds seeds;
        std::vector<bool> main;
    };
    // A single seed decides for its pair despite the equal sizes, and repeating it makes no
    // difference. With a seed in each pair, or with none, the 2 to 2 tie goes to the higher label.
    for (const Case& c : {Case{{0}, {true, true, false, false}}, Case{{3, 3}, {false, false, true, true}},
                          Case{{0, 2}, {false, false, true, true}}, Case{{}, {false, false, true, true}}}) {
        graph.seed_nodes = c.seeds;
        // The same graph is finished again for each case, so results left over from the case
        // before would show up here.
        finish_nav_graph(graph);
        EXPECT_EQ(graph.node_component, (FinishIds{0, 0, 0, 0}));
        EXPECT_EQ(graph.in_main_component, c.main);
    }
}

TEST(NavFinish, ReachSetsTakeOneWordPerSixtyFourComponents) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chain;
    // A one-way chain has no cycle, so each of the 70 nodes is a component of its own.
    for (std::uint32_t i = 0; i + 1 < 70; ++i) chain.emplace_back(i, i + 1);
    const NavGraph graph = finished_graph_from(finish_row_of(70), chain);
    ASSERT_EQ(graph.component_reach.size(), 70U);
    for (const ComponentBits& bits : graph.component_reach) EXPECT_EQ(bits.size(), 2U);
    // The first node reaches all 70 components: 64 bits fill word 0, and the remaining 6 give 0x3F
    // in word 1.
    EXPECT_EQ(graph.component_reach[graph.node_component[0]], (ComponentBits{~std::uint64_t{0}, 0x3F}));
    const std::uint32_t last = graph.node_component[69];
    ComponentBits alone{0, 0};
    // The bit is worked out from the label, so this check does not depend on how the chain is
    // numbered.
    alone[last / 64] = std::uint64_t{1} << (last % 64);
    EXPECT_EQ(graph.component_reach[last], alone);
}

TEST(NavNodeReaches, ASinkAnswersItsNearestMember) {
    // {0, 1} a sink; 2 leads into it.
    const NavGraph graph =
        finished_graph_from({{0, 0, 0}, {400, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 0}, {2, 0}});
    EXPECT_EQ(node_reaches(graph, 2, 1), (std::pair<bool, std::uint32_t>{true, 1}));
    // Node 2 lies at x = 500 and cannot be reached from 0. Node 1 is 100 away from it and node 0
    // is 500 away, so the answer is 1, which differs from the start.
    EXPECT_EQ(node_reaches(graph, 0, 2), (std::pair<bool, std::uint32_t>{true, 1}));
    // Here the start is itself the nearest reachable node, hence the false.
    EXPECT_EQ(node_reaches(graph, 1, 2), (std::pair<bool, std::uint32_t>{false, 1}));
    // A member at a NaN distance sorts after every number, its lower id too.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const NavGraph odd =
        finished_graph_from({{nan, 0, 0}, {400, 0, 0}, {500, 0, 0}}, {{0, 1}, {1, 0}, {2, 0}});
    // Node 0, at the NaN position, is looked at first and kept for the moment; node 1 has to
    // displace it.
    EXPECT_EQ(node_reaches(odd, 1, 2), (std::pair<bool, std::uint32_t>{false, 1}));
    EXPECT_THROW(node_reaches(graph, 0, 3), InternalError);
}

TEST(NavLargestReachableComponent, PrefersItsOwnThenTheHigherId) {
    // {0, 1} and {2, 3} pairs, 1 -> 2; 4 leads into both.
    const NavGraph graph =
        finished_graph_from(finish_row_of(5), {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {1, 2}, {4, 0}, {4, 2}});
    const auto members = [&](std::uint32_t a) {
        const auto span = largest_reachable_component(graph, a);
        return span ? FinishIds(span->begin(), span->end()) : FinishIds{};
    };
    // Node 0 reaches both pairs, and at two members each its own is preferred.
    EXPECT_EQ(members(0), (FinishIds{0, 1}));
    EXPECT_EQ(members(2), (FinishIds{2, 3}));
    const std::uint32_t higher = std::max(graph.node_component[0], graph.node_component[2]);
    // Node 4 is alone in its component, so preferring its own does not help and the tie between
    // the two pairs falls to the higher label.
    EXPECT_EQ(members(4), graph.component_nodes[higher]);
    EXPECT_EQ(largest_reachable_component(graph, 5), std::nullopt);
}

TEST(NavPickFarGoalNode, DrawsFromTheLargestReachableComponent) {
    // A cycle of six: five within 1000 units of the origin, node 5 beyond.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cycle;
    // The cycle makes one component with members 0 to 5 in order, so a draw r picks node r % 6.
    for (std::uint32_t i = 0; i < 6; ++i) cycle.emplace_back(i, (i + 1) % 6);
    std::vector<math::Vec3> points = finish_row_of(5, 100);
    points.push_back({1500, 0, 0});
    NavGraph graph = finished_graph_from(points, cycle);
    struct Case {
        std::vector<std::int32_t> draws;
        std::optional<std::uint32_t> goal;
        std::size_t calls;
    };
    // The first draws pick 1, 4, 2, 0, 4, 0, 1, 1, and node 4 at 400 units is the farthest after
    // all eight. The second case stops at its second draw, since node 5 is 1500 away. The third
    // draws node 3 each time.
    for (const Case& c : {Case{{1, 4, 2, 0, 4, 6, 7, 13}, 4, 8}, Case{{1, 5, 2}, 5, 2}, Case{{-1}, 3, 8}}) {
        std::size_t calls = 0;
        // The last scripted value repeats once the list is used up, while the counter goes on
        // counting calls.
        const auto random = [&]() { return c.draws[std::min(calls++, c.draws.size() - 1)]; };
        EXPECT_EQ(pick_far_goal_node(graph, 0, {0, 0, 0}, random), c.goal);
        EXPECT_EQ(calls, c.calls);
    }
    graph.floorless_nodes = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(pick_far_goal_node(graph, 0, {0, 0, 0}, [] { return 5; }), std::nullopt);
}

TEST(NavPickFarGoalNode, FromTheMainComponentOnlyMainCandidatesCount) {
    // One component over all edges; without the drop 3 -> 0, {0, 1} holds
    // the seed and is main, {2, 3} is not.
    NavGraph graph = graph_from(finish_row_of(4), {{0, 1}, {1, 0}, {2, 3}, {3, 2}, {1, 2}, {3, 0}});
    graph.edges[3][1].flag3 = true;
    graph.seed_nodes = {0};
    finish_nav_graph(graph);
    const auto drawing = [](std::vector<std::int32_t> draws) {
        return [draws, i = std::size_t{0}]() mutable { return draws[i++ % draws.size()]; };
    };
    // All four nodes are members, so a draw equals a node id. 2 and 3 are outside the main
    // component and are refused in all eight draws.
    EXPECT_EQ(pick_far_goal_node(graph, 0, {0, 0, 0}, drawing({2, 3})), std::nullopt);
    EXPECT_EQ(pick_far_goal_node(graph, 0, {0, 0, 0}, drawing({2, 3, 1, 3})), 1U);
    // From outside the main component every member counts.
    EXPECT_EQ(pick_far_goal_node(graph, 2, {0, 0, 0}, drawing({2, 3})), 3U);
}

TEST(NavFinish, AnIdPastTheNodeCountIsAnInternalError) {
    // Target 2 equals the node count, which makes it the smallest invalid id.
    NavGraph target = graph_from(finish_row_of(2), {{0, 2}});
    EXPECT_THROW(finish_nav_graph(target), InternalError);
    EXPECT_THROW(label_components(target, LabelEdges::All), InternalError);
    NavGraph seed = graph_from(finish_row_of(2), {{0, 1}});
    // The edges are valid here, so the error can only come from the seed.
    seed.seed_nodes = {2};
    EXPECT_THROW(finish_nav_graph(seed), InternalError);
}

}  // namespace
}  // namespace brov::nav

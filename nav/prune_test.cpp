/*
 * Checks each pruning pass on graphs of two to five nodes, with scripted answers in place of real
 * walk tests. A test builds a graph with graph_from, sets by hand the flags it needs, runs one
 * pass and compares the targets left in the edge lists. ScriptedPairs also records the pairs asked
 * about, which shows that a selector left a pair out and not merely that the answer was false.
 * Bodies may run on several workers, so recorded pairs are sorted before they are compared.
 */
#include "nav/prune.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "nav/graph_testing.h"

namespace brov::nav {
namespace {

using testing::graph_from;

// A test body that answers from a per-pair table (false for the rest) and
// writes down what it was asked.
struct ScriptedPairs {
    std::map<NodePair, bool> answers;
    // Mutable, like the lock, because body() is const and its lambda therefore sees a const
    // object, yet has to record.
    mutable std::vector<NodePair> asked;
    mutable std::mutex lock;
    PairTest body() const {
        // Captures `this`, so the script must outlive the body and every pass that calls it.
        return [this](const NavGraph&, std::uint32_t a, std::uint32_t b) {
            const std::lock_guard<std::mutex> hold(lock);
            asked.push_back({a, b});
            const auto found = answers.find({a, b});
            // A pair missing from the table is answered false but has still been recorded as
            // asked.
            return found != answers.end() && found->second;
        };
    }
};

NavEdge& prune_test_edge(NavGraph& graph, std::uint32_t a, std::uint32_t b) {
    for (NavEdge& e : graph.edges.at(a))
        if (e.target == b) return e;
    // ADD_FAILURE marks the test failed and carries on, so a reference still has to be returned.
    ADD_FAILURE() << "no edge " << a << " -> " << b;
    return graph.edges.at(a).front();
}

// Keeps list order and duplicates, so comparisons also check that a removal leaves the other edges
// in place.
std::vector<std::uint32_t> prune_test_targets(const NavGraph& graph, std::uint32_t a) {
    std::vector<std::uint32_t> out;
    for (const NavEdge& e : graph.edges.at(a)) out.push_back(e.target);
    return out;
}

TEST(CollectJumpUpPairs, TakesNodesEighteenToThirtyNineUpTwoCellsAway) {
    struct Case {
        const char* name;
        math::Vec3 m;
        bool candidate;
    };
    const Case cases[] = {
        {"30 up two cells away", {64, 0, 30}, true},
        {"30 up on a diagonal ring cell", {64, -64, 30}, true},
        {"39 up", {0, 64, 39}, true},
        {"40 up", {64, 0, 40}, false},
        {"18 up", {64, 0, 18}, false},
        {"30 up in an adjacent cell", {32, 0, 30}, false},
        {"30 up three cells away", {96, 0, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With cells of 32 units, x = 64 lies two cells from node 0, 32 one cell and 96 three.
        // Only (0, 1) can come out: seen from node 1, node 0 lies lower and fails the height
        // check.
        const NavGraph graph = graph_from({{0, 0, 0}, c.m}, {}, 32.0f);
        const auto pairs = collect_jump_up_pairs(graph);
        EXPECT_EQ(pairs, (c.candidate ? std::vector<NodePair>{{0, 1}} : std::vector<NodePair>{}));
    }
}

TEST(CollectJumpUpPairs, SkipsSourcesReachedByAHighRise) {
    // Node 2, 50 below node 0, has an edge up to it: 0 is no source.
    const NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 30}, {640, 0, -50}}, {{2, 0}}, 32.0f);
    // Node 1 would otherwise be a candidate for node 0, 30 up and two cells away, so the empty
    // list comes from the 50-unit rise alone.
    EXPECT_TRUE(collect_jump_up_pairs(graph).empty());
}

TEST(CollectJumpUpPairs, SkipsCandidatesWithinThreeHops) {
    // 0 -> 2 -> 3 -> 1 reaches the candidate in three hops; with one more
    // node on the way it is four.
    const std::vector<math::Vec3> nodes{{0, 0, 0}, {64, 0, 30}, {1000, 0, 500}, {2000, 0, 500}, {3000, 0, 500}};
    // The nodes on the way stand far off and 500 up, so they add no candidates of their own. No
    // edge rises into node 0, which stays a valid source.
    const NavGraph three = graph_from(nodes, {{0, 2}, {2, 3}, {3, 1}}, 32.0f);
    EXPECT_TRUE(collect_jump_up_pairs(three).empty());
    // Three hops from 0 now end at node 4, which leaves node 1 outside the near set.
    const NavGraph four = graph_from(nodes, {{0, 2}, {2, 3}, {3, 4}, {4, 1}}, 32.0f);
    EXPECT_EQ(collect_jump_up_pairs(four), (std::vector<NodePair>{{0, 1}}));
}

TEST(AddJumpUpEdges, AddsALipJumpPerProvenCandidate) {
    // 0 and 2 both have 1 as a candidate; only 0's is proven.
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 30}, {128, 0, 0}}, {}, 32.0f);
    ScriptedPairs script;
    script.answers = {{{0, 1}, true}};
    add_jump_up_edges(graph, script.body(), true);
    std::sort(script.asked.begin(), script.asked.end());
    // The unproven pair (2, 1) was asked about too, so its missing edge is due to the answer.
    EXPECT_EQ(script.asked, (std::vector<NodePair>{{0, 1}, {2, 1}}));
    ASSERT_EQ(graph.edges[0].size(), 1u);
    const NavEdge& added = graph.edges[0][0];
    EXPECT_EQ(added.target, 1u);
    EXPECT_TRUE(added.flag0 && added.flag1);
    EXPECT_FALSE(added.flag2 || added.flag3 || added.flag4 || added.waypoint || added.via_point);
    EXPECT_TRUE(graph.edges[2].empty());
}

TEST(AddJumpUpEdges, AnEdgeAnEarlierPairAddedIsNotAddedAgain) {
    // An edge n -> m already in the graph puts m one hop from n, so the
    // pass never pairs them; the pair meets an edge only when m is filed
    // twice in n's ring and both pairs are proven.
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 30}}, {}, 32.0f);
    // Files node 1 under a second ring cell of node 0, next to its own cell, so the ring scan
    // meets it twice.
    graph.cells[NavCell{0, 2}].push_back(1);
    ScriptedPairs script;
    script.answers = {{{0, 1}, true}};
    ASSERT_EQ(collect_jump_up_pairs(graph), (std::vector<NodePair>{{0, 1}, {0, 1}}));
    add_jump_up_edges(graph, script.body(), true);
    // Both copies of the pair are asked about; the second is turned away only when the edges are
    // added.
    EXPECT_EQ(script.asked.size(), 2u);
    ASSERT_EQ(graph.edges[0].size(), 1u);
    EXPECT_TRUE(graph.edges[0][0].flag0 && graph.edges[0][0].flag1);
    // The other half of the claim above: with 0 -> 1 in place, node 1 is one hop away and no pair
    // forms.
    NavGraph linked = graph_from({{0, 0, 0}, {64, 0, 30}}, {{0, 1}}, 32.0f);
    EXPECT_TRUE(collect_jump_up_pairs(linked).empty());
}

TEST(AddJumpUpEdges, WithoutLipEveryEdgeLosesTheLipFlag) {
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 30}, {640, 0, 0}}, {}, 32.0f);
    NavEdge old_lip;
    // This edge was there before the pass and is level, so it is no candidate; losing its flag
    // shows that the clearing covers the whole graph.
    old_lip.target = 0;
    old_lip.flag0 = true;
    old_lip.flag1 = true;
    graph.edges[2].push_back(old_lip);
    ScriptedPairs script;
    script.answers = {{{0, 1}, true}};
    add_jump_up_edges(graph, script.body(), false);
    ASSERT_EQ(graph.edges[0].size(), 1u);
    EXPECT_TRUE(graph.edges[0][0].flag0);
    EXPECT_FALSE(graph.edges[0][0].flag1);
    EXPECT_FALSE(graph.edges[2][0].flag1);
    // Both selectors demand a clear flag1, so the two edges show up here only because the pass
    // cleared it.
    EXPECT_EQ(collect_jump_edges(graph), (std::vector<NodePair>{{0, 1}, {2, 0}}));
    EXPECT_EQ(collect_plain_jump_edges(graph), (std::vector<NodePair>{{0, 1}, {2, 0}}));
}

TEST(AnnotateJumpEdges, TagTwoRemovesTagOneSetsTheWaypoint) {
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 0}, {128, 0, 0}}, {{0, 1}}, 32.0f);
    for (const auto& [a, b] : {std::pair{0u, 2u}, std::pair{1u, 2u}, std::pair{2u, 0u}}) {
        NavEdge e;
        e.target = b;
        e.flag0 = true;
        // Only 1 -> 2 gets flag2, which shows that annotation takes such jumps although
        // collect_plain_jump_edges would not.
        e.flag2 = a == 1;
        graph.edges[a].push_back(e);
    }
    const NavEdge lip_jump = [] {
        NavEdge e;
        e.target = 1;
        e.flag0 = true;
        e.flag1 = true;
        return e;
    }();
    graph.edges[2].push_back(lip_jump);
    std::vector<NodePair> asked;
    std::mutex lock;
    annotate_jump_edges(graph, [&](const NavGraph&, std::uint32_t a, std::uint32_t b) {
        const std::lock_guard<std::mutex> hold(lock);
        asked.push_back({a, b});
        // One tag per source node: 0 loses its jump, 1 gets a waypoint, and 2 gets tag 0 with
        // coordinates that must not be stored.
        if (a == 0) return JumpGoal{2, 0, 0};
        if (a == 1) return JumpGoal{1, 70.5f, -8.0f};
        return JumpGoal{0, 1, 1};
    });
    std::sort(asked.begin(), asked.end());
    // The lip jump 2 -> 1 is missing because collect_jump_edges skips edges with flag1.
    EXPECT_EQ(asked, (std::vector<NodePair>{{0, 2}, {1, 2}, {2, 0}}));
    EXPECT_EQ(prune_test_targets(graph, 0), std::vector<std::uint32_t>{1});
    const NavEdge& annotated = prune_test_edge(graph, 1, 2);
    EXPECT_EQ(annotated.waypoint, (std::array<float, 2>{70.5f, -8.0f}));
    EXPECT_TRUE(annotated.flag0 && annotated.flag2);
    EXPECT_FALSE(prune_test_edge(graph, 2, 0).waypoint);
    // Compares the whole edge, so a stray waypoint or a changed flag on the lip jump would show.
    EXPECT_EQ(graph.edges[2][1], lip_jump);
}

TEST(HasShortPlainDetour, FindsThreePlainHopsAvoidingTheDirectEdge) {
    // 0 -> 1 direct; detours of one to four hops through 2, 3, 4.
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        bool detour;
    };
    const Case cases[] = {
        {"only the direct edge", {{0, 1}}, false},
        {"two hops", {{0, 1}, {0, 2}, {2, 1}}, true},
        {"three hops", {{0, 1}, {0, 2}, {2, 3}, {3, 1}}, true},
        {"four hops", {{0, 1}, {0, 2}, {2, 3}, {3, 4}, {4, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with the direct edge 0 -> 1; it must never count as its own detour, as
        // the first case shows.
        const NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}, {128, 64, 0}}, c.edges);
        EXPECT_EQ(has_short_plain_detour(graph, 0, 1), c.detour);
    }
    // A flagged hop breaks the detour; flag3 does not.
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {{0, 1}, {0, 2}, {2, 1}});
    graph.edges[2][0].flag3 = true;
    EXPECT_TRUE(has_short_plain_detour(graph, 0, 1));
    // flag3 is still set here, so the change from true to false comes from flag4 alone.
    graph.edges[2][0].flag4 = true;
    EXPECT_FALSE(has_short_plain_detour(graph, 0, 1));
}

TEST(RemoveFragileJumpEdges, RemovesFailingJumpsWithADetour) {
    // Jumps 0 -> 1 (detour through 2), 0 -> 3 (no detour), 2 -> 1 with
    // flag2 (not a candidate).
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}}, {{0, 2}});
    for (const auto& [a, b, second] : {std::tuple{0u, 1u, false}, std::tuple{0u, 3u, false}, std::tuple{2u, 1u, true}}) {
        NavEdge e;
        e.target = b;
        e.flag0 = true;
        e.flag2 = second;
        graph.edges[a].push_back(e);
    }
    // Gives node 2 a second, plain edge to 1. The search skips the flagged one and uses this one,
    // which completes the detour 0 -> 2 -> 1.
    NavEdge plain;
    plain.target = 1;
    graph.edges[2].push_back(plain);
    ScriptedPairs script;
    script.answers = {{{0, 1}, true}, {{0, 3}, true}, {{2, 1}, true}};
    remove_fragile_jump_edges(graph, script.body());
    // The jump to 3 stays although its test failed, because no plain edge leads to node 3.
    EXPECT_EQ(prune_test_targets(graph, 0), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(prune_test_targets(graph, 2), (std::vector<std::uint32_t>{1, 1}));
    std::sort(script.asked.begin(), script.asked.end());
    // (2, 1) is scripted true as well, so it survives because flag2 kept it from being asked
    // about.
    EXPECT_EQ(script.asked, (std::vector<NodePair>{{0, 1}, {0, 3}}));
}

TEST(RemoveGapLevelEdges, RemovesOnlyAnsweredEdgesWithADetour) {
    // a=0, b=1, c=2: a->b, a->c, c->b, b->a; only a->b and b->a over a gap.
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 10}, {0, 64, 0}}, {{0, 1}, {0, 2}, {2, 1}, {1, 0}});
    ScriptedPairs script;
    script.answers = {{{0, 1}, true}, {{1, 0}, true}};
    remove_gap_level_edges(graph, script.body());
    EXPECT_EQ(prune_test_targets(graph, 0), std::vector<std::uint32_t>{2});
    // The only edge out of node 1 is the direct one, which the search may not use.
    EXPECT_EQ(prune_test_targets(graph, 1), std::vector<std::uint32_t>{0});  // no detour back

    // Unanswered, the same edge stays.
    NavGraph kept = graph_from({{0, 0, 0}, {64, 0, 10}, {0, 64, 0}}, {{0, 1}, {0, 2}, {2, 1}});
    // The temporary script lives until the end of this full expression, so the pointer held by its
    // body stays valid during the call.
    remove_gap_level_edges(kept, ScriptedPairs{}.body());
    EXPECT_EQ(prune_test_targets(kept, 0), (std::vector<std::uint32_t>{1, 2}));
}

TEST(RemoveGapLevelEdges, SeesItsOwnEarlierRemovals) {
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {{0, 1}, {0, 2}, {1, 2}, {2, 1}});
    ScriptedPairs script;
    // Every edge is answered as a gap, so only the detour check decides what stays.
    script.answers = {{{0, 1}, true}, {{0, 2}, true}, {{1, 2}, true}, {{2, 1}, true}};
    remove_gap_level_edges(graph, script.body());
    // (0, 1) comes first and goes, as 0 -> 2 -> 1 exists. The detour for (0, 2) was 0 -> 1 -> 2,
    // which needed that edge, so 0 -> 2 stays. Judged on the starting graph, both would go and
    // node 0 would have no way out.
    EXPECT_EQ(prune_test_targets(graph, 0), std::vector<std::uint32_t>{2});
    // 1 -> 2 and 2 -> 1 have no detour left once 0 -> 1 is gone.
    EXPECT_EQ(prune_test_targets(graph, 1), std::vector<std::uint32_t>{2});
    EXPECT_EQ(prune_test_targets(graph, 2), std::vector<std::uint32_t>{1});
}

TEST(CollectLevelPlainEdges, TakesPlainEdgesWithinTheHeightLimit) {
    NavGraph graph = graph_from({{0, 0, 0}, {64, 0, 18}, {0, 64, 18.5f}}, {{0, 1}, {0, 2}, {1, 0}, {1, 2}});
    graph.edges[1][1].flag3 = true;
    // A difference of exactly 18 passes and 18.5 does not. 1 -> 2 differs by only 0.5 and is left
    // out for its flag3.
    EXPECT_EQ(collect_level_plain_edges(graph, 18.0f), (std::vector<NodePair>{{0, 1}, {1, 0}}));
}

TEST(PruneLongEdges, KeepsMantlesAndShortEdges) {
    NavGraph graph = graph_from({{0, 0, 0}, {500, 0, 0}, {0, 500, 0}, {128, 0, 300}}, {{0, 1}, {0, 2}, {0, 3}}, 32.0f);
    graph.edges[0][0].flag4 = true;
    // The limit is 4 * 32 = 128. 0 -> 3 measures exactly that in x and y, its rise of 300 ignored,
    // and stays; 0 -> 1 is 500 long and stays for its flag4.
    prune_long_edges(graph, 0, 4.0f * graph.spacing);
    EXPECT_EQ(prune_test_targets(graph, 0), (std::vector<std::uint32_t>{1, 3}));
}

TEST(PruneGraphEdges, WithoutLipDropsLongEdgesAndLipFlags) {
    NavGraph graph = graph_from({{0, 0, 0}, {500, 0, 0}, {64, 0, 0}}, {{0, 1}, {0, 2}, {2, 0}}, 32.0f);
    ScriptedPairs none;
    const PruneTests tests{none.body(), [](const NavGraph&, std::uint32_t, std::uint32_t) { return JumpGoal{0}; },
                           none.body(), none.body()};
    // Copied first, since the passes edit the graph in place and both runs need the same start.
    NavGraph with_lip = graph;
    prune_graph_edges(with_lip, tests, true);
    // With every test answering false and `lip` set, nothing changes, not even the 500-unit edge.
    EXPECT_EQ(with_lip.edges, graph.edges);
    prune_graph_edges(graph, tests, false);
    EXPECT_EQ(prune_test_targets(graph, 0), std::vector<std::uint32_t>{2});
}

}  // namespace
}  // namespace brov::nav

/*
 * Exercises the joining, drop and floorless passes on small hand-built graphs. The joining tests
 * share a fixture whose scripted landing and pair answers replace real walks and which records
 * what was asked, so the counts reveal how many passes ran and how far each got. Those runs use an
 * empty collision world with a scripted probe memo installed for the growth step. Only the last
 * test puts the real walk tests to work on a built world.
 */
#include "nav/join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "math/math.h"
#include "nav/build_testing.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::graph_from;

// Wide enough for every scripted landing, so the bounds never decide a joining test.
const BuildBounds JOIN_TEST_BOUNDS{-1000, -1000, 1000, 1000};

// A ring of `count` nodes both ways along x from `x0`, 64 apart at height z.
void join_test_ring(std::vector<math::Vec3>& nodes, std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges,
                    std::uint32_t count, float x0, float y, float z) {
    // Edges are offset by the nodes already present, so several groups can be appended to the same
    // lists.
    const auto first = static_cast<std::uint32_t>(nodes.size());
    for (std::uint32_t i = 0; i < count; ++i) nodes.push_back({x0 + 64.0f * static_cast<float>(i), y, z});
    // Writing i + 1 < count avoids the unsigned wrap that count - 1 would give for zero. Ten nodes
    // get 18 directed edges, with none between the first and the last.
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        edges.emplace_back(first + i, first + i + 1);
        edges.emplace_back(first + i + 1, first + i);
    }
}

TEST(StrandedNodes, TwoEqualComponentsStrandTheHigherLabel) {
    std::vector<math::Vec3> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    join_test_ring(nodes, edges, 10, -640, 0, 0);
    join_test_ring(nodes, edges, 10, -640, 320, 0);
    const NavGraph graph = graph_from(nodes, edges);
    const auto labels = label_components(graph, LabelEdges::All);
    const auto largest = largest_label(labels);
    ASSERT_TRUE(largest);
    // Comparing with the smallest label checks the tie rule without assuming how components are
    // numbered.
    EXPECT_EQ(*largest, *std::min_element(labels.begin(), labels.end()));
    const auto stranded = stranded_nodes(graph, labels, *largest);
    ASSERT_EQ(stranded.size(), 10u);
    for (const std::uint32_t n : stranded) EXPECT_NE(labels[n], *largest);
    EXPECT_FALSE(largest_label({}));
}

TEST(StrandedNodes, ANodeThatReachesTheLargestIsNotStranded) {
    std::vector<math::Vec3> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    join_test_ring(nodes, edges, 3, 0, 0, 0);
    nodes.push_back({0, 320, 0});  // 3 -> 0 only
    nodes.push_back({0, 640, 0});  // 4 -> 3 only
    nodes.push_back({0, 960, 0});  // 5 alone
    // Node 4 reaches the group only through 3, so a check of direct edges alone would wrongly
    // strand it. Neither 3 nor 4 can be reached from the group, yet a one-way path out is enough.
    edges.emplace_back(3, 0);
    edges.emplace_back(4, 3);
    const NavGraph graph = graph_from(nodes, edges);
    const auto labels = label_components(graph, LabelEdges::All);
    EXPECT_EQ(stranded_nodes(graph, labels, labels[0]), std::vector<std::uint32_t>{5});
}

TEST(CollectJoinCandidates, SixtyFourPerNodeNearBeforeFar) {
    const NavGraph graph = graph_from({{10, 20, 0}, {500, 500, 0}, {-300, 40, 8}});
    // Node 1 is left out, so entry 64 must belong to node 2: candidates follow the stranded list,
    // not the graph's numbering.
    const std::vector<std::uint32_t> stranded{0, 2};
    const auto candidates = collect_join_candidates(graph, stranded);
    ASSERT_EQ(candidates.size(), 128u);
    // Direction 0 points along x, giving 10 + 48 = 58 and 10 + 80 = 90.
    EXPECT_EQ(candidates[0], (JoinCandidate{0, 58, 20}));
    EXPECT_EQ(candidates[1], (JoinCandidate{0, 90, 20}));
    // k = 8: a quarter turn.
    EXPECT_NEAR(candidates[16].x, 10.0f, 1e-4f);
    EXPECT_NEAR(candidates[16].y, 68.0f, 1e-4f);
    EXPECT_NEAR(candidates[17].y, 100.0f, 1e-4f);
    // The f32 angle: k * 360, then * 1/32, then * the degree in radians.
    const float angle = ((3.0f * 360.0f) * 0.03125f) * 0.017453292f;
    // Direction k fills entries 2k and 2k + 1, so 6 and 7 are the near and far points of k = 3.
    // Exact equality pins the rounding of the angle.
    EXPECT_EQ(candidates[6].x, 10.0f + 48.0f * math::cosf(angle));
    EXPECT_EQ(candidates[7].y, 20.0f + 80.0f * math::sinf(angle));
    EXPECT_EQ(candidates[64].node, 2u);
    // Direction 0 again, now from node 2: -300 + 48 = -252.
    EXPECT_EQ(candidates[64].x, -252.0f);
}

// A largest ring of three nodes in cells 0, 2 and 4 of row 0 at z 0 and one
// stranded node 6 cells away; the landing body answers the stranded node's first
// candidate, (48, 192), with `landing`, every other one with none. The
// candidates are tried in parallel, so the answer goes by the candidate, not
// by the order of the calls.
struct JoinFixture {
    NavGraph graph;
    std::uint32_t stranded = 3;
    std::vector<NodePair> pairs_asked;
    std::size_t landings_asked = 0;
    // Guards both records, since the scripted bodies run on several workers at once.
    std::mutex lock;

    JoinFixture() {
        std::vector<math::Vec3> nodes;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        join_test_ring(nodes, edges, 3, 0, 0, 0);
        nodes.push_back({0, 192, 0});
        // With a spacing of 32, the three linked nodes at x 0, 64 and 128 fall in cells 0, 2 and
        // 4, and node 3 at y 192 falls in row 6.
        graph = graph_from(nodes, edges, 32.0f);
    }

    JoinTests tests(JoinLanding landing, JoinPair proof) {
        // The drop and floorless bodies stay empty because joining does not call them. The other
        // two capture this, so the tests must not outlive the fixture.
        JoinTests t;
        t.landing = [this, landing](const NavGraph&, std::uint32_t n, float x, float y) {
            const std::lock_guard<std::mutex> hold(lock);
            ++landings_asked;
            // Exact float comparison works here because direction 0 has a cosine of 1 and a sine
            // of 0.
            const bool first_candidate = n == stranded && x == 48.0f && y == 192.0f;
            return first_candidate ? landing : JoinLanding{};
        };
        t.pair = [this, proof](const NavGraph&, std::uint32_t a, std::uint32_t b) {
            const std::lock_guard<std::mutex> hold(lock);
            pairs_asked.push_back({a, b});
            return proof;
        };
        return t;
    }

    void join(const JoinTests& t) {
        const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::walk_fails, testing::floor_at_point);
        // Must be in place before the joining starts, and stays so until this method returns.
        const ScopedProbeMemo installed(memo);
        const world::CollisionWorld w;
        join_stranded_nodes(graph, w, JOIN_TEST_BOUNDS, {}, t);
    }
};

TEST(JoinStrandedNodes, OneComponentMakesNoCandidate) {
    JoinFixture f;
    // Edges both ways between 0 and 3 leave one component, so the pass ends before it builds
    // candidates.
    f.graph.edges[3].push_back(NavEdge{{}, {}, 0});
    f.graph.edges[0].push_back(NavEdge{{}, {}, 3});
    f.join(f.tests({}, {}));
    EXPECT_EQ(f.landings_asked, 0u);
}

TEST(JoinStrandedNodes, ALandingNearANodesHeightLinksToItByATestedPair) {
    JoinFixture f;
    // The landing falls in node 1's cell at a height difference of 5, below the limit of 8, so
    // node 1 is reused and the pair 3 to 1 is asked.
    f.join(f.tests({{64, 0, 5}, WalkJump::Walked, false}, {WalkJump::Walked, false}));
    EXPECT_EQ(f.pairs_asked, (std::vector<NodePair>{{3, 1}}));
    ASSERT_EQ(f.graph.edges[3].size(), 1u);
    EXPECT_EQ(f.graph.edges[3][0], (NavEdge{{}, {}, 1}));
    EXPECT_EQ(f.graph.positions.size(), 4u);
    // The second pass finds nothing stranded.
    EXPECT_EQ(f.landings_asked, 64u);
}

TEST(JoinStrandedNodes, ALandingTenUnitsAboveMakesANodeInTheSameCell) {
    JoinFixture f;
    // A difference of 10 is near enough for the cell lookup to find node 1 but too much to reuse
    // it. Should node 4 still be stranded in the next pass, the repeated landing finds it and is
    // skipped, so no pair is ever asked.
    f.join(f.tests({{64, 0, 10}, WalkJump::Walked, false}, {WalkJump::None, false}));
    ASSERT_EQ(f.graph.positions.size(), 5u);
    EXPECT_EQ(f.graph.positions[4], (math::Vec3{64, 0, 10}));
    EXPECT_EQ(f.graph.cells.at(NavCell{2, 0}), (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(f.graph.edges[3], (std::vector<NavEdge>{NavEdge{{}, {}, 4}}));
    EXPECT_TRUE(f.pairs_asked.empty());
}

TEST(JoinStrandedNodes, AKindOneCrouchJumpLandingGivesASecondJumpEdge) {
    JoinFixture f;
    f.join(f.tests({{64, 0, 10}, WalkJump::Jumped, true}, {WalkJump::None, false}));
    ASSERT_EQ(f.graph.edges[3].size(), 1u);
    const NavEdge& e = f.graph.edges[3][0];
    EXPECT_TRUE(e.flag0 && e.flag2);
    EXPECT_FALSE(e.flag1 || e.flag3 || e.flag4);
}

TEST(JoinStrandedNodes, ALandingOnAStrandedNodeIsSkipped) {
    JoinFixture f;
    // Positions, edges and cells are extended together, as add_nav_node would do; growth relies on
    // one edge list per node.
    f.graph.positions.push_back({64, 192, 0});  // stranded node 4, beside 3
    f.graph.edges.emplace_back();
    f.graph.cells[NavCell{2, 6}].push_back(4);
    f.join(f.tests({{64, 192, 3}, WalkJump::Walked, false}, {WalkJump::Walked, false}));
    EXPECT_TRUE(f.pairs_asked.empty());
    EXPECT_EQ(f.graph.positions.size(), 5u);
}

TEST(JoinStrandedNodes, APassWhosePairsAllFailEndsThePasses) {
    JoinFixture f;
    f.join(f.tests({{64, 0, 5}, WalkJump::Walked, false}, {WalkJump::None, false}));
    EXPECT_EQ(f.pairs_asked, (std::vector<NodePair>{{3, 1}}));
    EXPECT_TRUE(f.graph.edges[3].empty());
    // 64 landings mean a single pass: a failed pair is no progress, so the second pass never
    // starts.
    EXPECT_EQ(f.landings_asked, 64u);
}

TEST(JoinStrandedNodes, ATriedPairProofMarksItsJumpEdge) {
    JoinFixture f;
    // The landing is walked but the proof is a jump; the edge takes its kind from the proof.
    f.join(f.tests({{64, 0, 5}, WalkJump::Walked, false}, {WalkJump::Jumped, true}));
    ASSERT_EQ(f.graph.edges[3].size(), 1u);
    EXPECT_TRUE(f.graph.edges[3][0].flag0 && f.graph.edges[3][0].flag2);
}

TEST(CollectDropEdges, TakesPlainEdgesGoingDownMoreThanOneUnit) {
    NavGraph graph = graph_from({{0, 0, 10}, {64, 0, 8.5f}, {0, 64, 9.5f}, {64, 64, 0}}, {{0, 1}, {0, 2}, {0, 3}});
    // The three edges go down 1.5, 0.5 and 10 units. The second is too shallow and the third is
    // ruled out by flag4, which leaves only the edge to node 1.
    graph.edges[0][2].flag4 = true;
    graph.edges[0][1].flag3 = true;
    EXPECT_EQ(collect_drop_edges(graph), (std::vector<NodePair>{{0, 1}}));
    graph.edges[0][0].flag0 = true;
    EXPECT_TRUE(collect_drop_edges(graph).empty());
}

TEST(MarkDropEdges, SetsTheAnswerAndClearsEveryOtherFlag) {
    NavGraph graph = graph_from({{0, 0, 10}, {64, 0, 0}, {0, 64, 0}, {64, 64, 10}}, {{0, 1}, {0, 2}, {3, 0}, {0, 1}});
    // Both ends lie at height 10, so this edge is never collected and only the general clearing
    // can reset it.
    graph.edges[3][0].flag3 = true;  // a stale flag on a climb
    // The pair 0 to 1 is collected twice here, once per parallel edge, and both answers go to the
    // first.
    mark_drop_edges(graph, [](const NavGraph&, std::uint32_t, std::uint32_t b) { return b == 1; });
    EXPECT_TRUE(graph.edges[0][0].flag3);
    EXPECT_FALSE(graph.edges[0][1].flag3);
    EXPECT_FALSE(graph.edges[0][2].flag3);  // only the first edge to 1
    EXPECT_FALSE(graph.edges[3][0].flag3);
}

TEST(FillFloorlessNodes, ANodeOverAPitDeeperThanTheFallHeightIsFloorless) {
    // The box room's floor, and a point far outside it over nothing.
    const world::CollisionWorld w = world::build_collision_world(tools::scene_room_with_brushes({}).record, {});
    NavGraph graph = graph_from({{0, 0, 1}, {5000, 5000, 1}});
    fill_floorless_nodes(graph, walk_join_tests(w));
    EXPECT_EQ(graph.floorless_nodes, (std::unordered_set<std::uint32_t>{1}));
}

}  // namespace
}  // namespace brov::nav

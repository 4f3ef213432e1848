/*
 * Tests the lattice growth without real geometry: a script answers every walk, and the world
 * passed in is empty. A test builds a small graph at spacing 32, so cell (1, 0) lies at x 32,
 * grows it from node 0, and then checks the recorded walk requests, the nodes and the edges.
 * Requests with arrival mode 0 are neighbour walks and those with mode 1 are re-walks to a near
 * node, which is how the scripts and checks tell the two phases apart.
 */
#include "nav/growth.h"

#include <gtest/gtest.h>

#include "nav/build_testing.h"

namespace brov::nav {
namespace {

// Wide enough for the scripted landings of the tests that go through growth_run, which stay close
// to the origin; the bounds themselves are tested with a tighter box.
const BuildBounds GROWTH_TEST_BOUNDS{-1000, -1000, 1000, 1000};

// Ids follow the list, so the first point is node 0. Each node is filed under the cell of its own
// point, and no edges are added.
NavGraph growth_test_graph(const std::vector<math::Vec3>& nodes) {
    NavGraph graph;
    graph.spacing = 32.0f;
    for (const math::Vec3& p : nodes) {
        const NavCell cell = cell_of_point(graph, p);
        add_nav_node(graph, cell.cx, cell.cy, p);
    }
    return graph;
}

// Keeps the script alive after the run, so that a test can still read the walks that were asked
// for.
struct GrowthRun {
    std::shared_ptr<testing::BuildScriptMemo> memo;
};

// Installs the script for the length of the call and grows within the wide bounds with no no-go
// volumes. The frontier is the function's own copy, which lets it check that growth leaves the
// list empty.
GrowthRun growth_run(NavGraph& graph, std::vector<std::uint32_t> frontier, testing::BuildScriptMemo::WalkScript walks) {
    GrowthRun run{std::make_shared<testing::BuildScriptMemo>(std::move(walks), testing::floor_at_point)};
    const ScopedProbeMemo installed(run.memo);
    const world::CollisionWorld w;
    grow_lattice(graph, w, frontier, GROWTH_TEST_BOUNDS, {});
    EXPECT_TRUE(frontier.empty());
    return run;
}

// Only the neighbour walks (which have no target height).
std::vector<std::array<float, 2>> growth_neighbour_targets(const testing::BuildScriptMemo& memo) {
    std::vector<std::array<float, 2>> out;
    for (const WalkRequest& r : memo.walks)
        if (r.arrival_mode == 0) out.push_back({r.target_x, r.target_y});
    return out;
}

// The graph holds a node, yet nothing is walked: growth starts from the frontier and not from the
// nodes of the graph.
TEST(GrowLattice, AnEmptyFrontierReturnsAtOnce) {
    NavGraph graph = growth_test_graph({{0, 0, 0}});
    const GrowthRun run = growth_run(graph, {}, testing::arrive_at_target);
    EXPECT_TRUE(run.memo->walks.empty());
    EXPECT_EQ(graph.positions.size(), 1u);
}

// The failed axis walks make no node, so the next frontier is empty and the waiting diagonals run
// at once, in the second wave. That gives four axis targets followed by four diagonal ones.
TEST(GrowLattice, ANodeWhoseAxisWalksFailStillTriesItsDiagonals) {
    NavGraph graph = growth_test_graph({{0, 0, 0}});
    const GrowthRun run = growth_run(graph, {0}, testing::walk_fails);
    EXPECT_EQ(growth_neighbour_targets(*run.memo), (std::vector<std::array<float, 2>>{
                                                       {32, 0}, {0, 32}, {-32, 0}, {0, -32},
                                                       {32, 32}, {-32, 32}, {-32, -32}, {32, -32}}));
    EXPECT_EQ(graph.positions.size(), 1u);
}

TEST(GrowLattice, TheDiagonalsOfAWaveComeTwoWavesLaterBehindTheNewAxisItems) {
    // Node 0 reaches (32, 0) only; the node made there reaches nothing.
    NavGraph graph = growth_test_graph({{0, 0, 0}});
    const GrowthRun run = growth_run(graph, {0}, [](const WalkRequest& r) {
        if (r.start == math::Vec3{0, 0, 0} && r.target_x == 32 && r.target_y == 0) return testing::arrive_at_target(r);
        return testing::walk_fails(r);
    });
    ASSERT_EQ(graph.positions.size(), 2u);
    // Wave 1: node 0's axes; wave 2: node 1's axes (one list waits), its
    // way back to node 0 taken over the plain edge without a walk; wave 3:
    // node 0's diagonals; wave 4: node 1's diagonals.
    const auto targets = growth_neighbour_targets(*run.memo);
    // Four walks in wave 1, three in wave 2 because the way back needs none, and four each in
    // waves 3 and 4. The waves therefore start at indexes 0, 4, 7 and 11, and the checks below
    // look at the first target of the last three.
    ASSERT_EQ(targets.size(), 15u);
    EXPECT_EQ(targets[4], (std::array<float, 2>{64, 0}));
    EXPECT_EQ(targets[7], (std::array<float, 2>{32, 32}));
    EXPECT_EQ(targets[11], (std::array<float, 2>{64, 32}));
    // The shortcut still links node 1 back to node 0.
    ASSERT_EQ(graph.edges[1].size(), 1u);
    EXPECT_EQ(graph.edges[1][0].target, 0u);
}

// Node 0 walks toward cell (1, 0) and lands at `landing`; the cell holds
// `near`; the re-walk to `near`'s point arrives or not.
struct GrowthNearCase {
    const char* name;
    math::Vec3 start;
    math::Vec3 near;
    math::Vec3 landing;
    // What the script answers if a re-walk is asked for; it has no effect in the cases that expect
    // none.
    bool rewalk_arrives;
    // Whether a re-walk is expected to be asked for at all.
    bool rewalked;
    // Node count after, and the target of node 0's edge (none: no edge).
    std::size_t nodes;
    // Node 1 is the near node; node 2 is a second node made at the landing.
    std::optional<std::uint32_t> linked;
};

TEST(GrowLattice, NearMissesAreWalkedAgainToTheNearNode) {
    // The drop cases sit on both sides of the limits. From height 100 a landing at 0 is below 100
    // - 39 = 61, so a near node 4 units away is walked to again, while one exactly 1 unit away is
    // not more than 1 off and is linked directly. From height 39 the landing would have to be
    // below 0, so it does not count as a drop.
    const GrowthNearCase cases[] = {
        {"8 above the landing, re-walk arrives", {0, 0, 0}, {32, 0, 8}, {32, 0, 0}, true, true, 2, 1},
        {"8 above the landing, re-walk fails: a second node", {0, 0, 0}, {32, 0, 8}, {32, 0, 0}, false, true, 3, 2},
        {"7.5 above: linked without a walk", {0, 0, 0}, {32, 0, 7.5f}, {32, 0, 0}, false, false, 2, 1},
        {"a drop past the near node, re-walk arrives", {0, 0, 100}, {36, 0, 0}, {32, 0, 0}, true, true, 2, 1},
        {"a drop past the near node, re-walk fails", {0, 0, 100}, {36, 0, 0}, {32, 0, 0}, false, true, 2,
         std::nullopt},
        {"a drop onto the near node", {0, 0, 100}, {33, 0, 0}, {32, 0, 0}, false, false, 2, 1},
        {"a drop of 39 past the near node", {0, 0, 39}, {36, 0, 0}, {32, 0, 0}, false, false, 2, 1},
    };
    for (const GrowthNearCase& c : cases) {
        SCOPED_TRACE(c.name);
        NavGraph graph = growth_test_graph({c.start, c.near});
        const GrowthRun run = growth_run(graph, {0}, [&](const WalkRequest& r) {
            // The first walk answers without a jump and the re-walk with one, so the edge's flag
            // shows which of the two made it.
            if (r.start == c.start && r.arrival_mode == 0 && r.target_x == 32 && r.target_y == 0)
                return WalkResult{WalkStatus::Arrived, 0, c.landing};
            if (r.start == c.start && r.arrival_mode == 1 && c.rewalk_arrives)
                return WalkResult{WalkStatus::Arrived, 1, {r.target_x, r.target_y, r.target_z}};
            return testing::walk_fails(r);
        });
        bool rewalked = false;
        for (const WalkRequest& r : run.memo->walks) {
            if (r.arrival_mode != 1) continue;
            rewalked = true;
            EXPECT_EQ(r.start, c.start);
            // The re-walk aims at the near node's own point, not at the first landing.
            EXPECT_EQ((math::Vec3{r.target_x, r.target_y, r.target_z}), c.near);
        }
        EXPECT_EQ(rewalked, c.rewalked);
        ASSERT_EQ(graph.positions.size(), c.nodes);
        // Both nodes share cell (1, 0), the older id first, because they are 8 apart in height.
        if (c.nodes == 3) {
            EXPECT_EQ(graph.positions[2], c.landing);
            EXPECT_EQ(graph.cells.at(NavCell{1, 0}), (std::vector<std::uint32_t>{1, 2}));
        }
        // Only the failed drop ends here: both nodes stay, with no edge between them.
        if (!c.linked) {
            EXPECT_TRUE(graph.edges[0].empty());
            continue;
        }
        ASSERT_EQ(graph.edges[0].size(), 1u);
        EXPECT_EQ(graph.edges[0][0].target, *c.linked);
        // The re-walk that arrived jumped; the failed one keeps the first
        // walk's byte.
        EXPECT_EQ(graph.edges[0][0].flag0, c.rewalked && c.rewalk_arrives);
    }
}

// The edge starts with three flags set. A plain walk clears flag0 and flag2 and leaves flag3; a
// jumping walk leaves all three as they were.
TEST(GrowLattice, AWalkWithoutAJumpClearsAnEdgesJumpFlagsAndOneWithAJumpNeverChangesIt) {
    for (const bool jumped : {false, true}) {
        SCOPED_TRACE(int{jumped});
        // Node 1 stands exactly where the walk lands, so the link is applied directly, with no
        // re-walk or new node.
        NavGraph graph = growth_test_graph({{0, 0, 0}, {32, 0, 0}});
        NavEdge edge;
        edge.target = 1;
        edge.flag0 = true;
        edge.flag2 = true;
        edge.flag3 = true;
        graph.edges[0].push_back(edge);
        growth_run(graph, {0}, [&](const WalkRequest& r) {
            if (r.target_x == 32 && r.target_y == 0) return WalkResult{WalkStatus::Arrived, jumped, {32, 0, 0}};
            return testing::walk_fails(r);
        });
        // The existing edge is changed in place; a second one to the same target would fail here.
        ASSERT_EQ(graph.edges[0].size(), 1u);
        NavEdge expected = edge;
        if (!jumped) expected.flag0 = expected.flag2 = false;
        EXPECT_EQ(graph.edges[0][0], expected);
    }
}

TEST(GrowLattice, ANewEdgeCarriesTheJumpAndANodeIsFiledUnderTheCellTheWalkAimedAt) {
    NavGraph graph = growth_test_graph({{0, 0, 0}});
    growth_run(graph, {0}, [](const WalkRequest& r) {
        // Toward (32, 0) the walk jumps and overshoots into cell (2, 0).
        if (r.start == math::Vec3{0, 0, 0} && r.target_x == 32 && r.target_y == 0)
            return WalkResult{WalkStatus::Arrived, 1, {60, 0, 0}};
        return testing::walk_fails(r);
    });
    ASSERT_EQ(graph.positions.size(), 2u);
    EXPECT_EQ(graph.positions[1], (math::Vec3{60, 0, 0}));
    // By its point the node would belong to cell (2, 0), as 60 / 32 = 1.875 rounds to 2, but it is
    // filed where the walk was headed.
    EXPECT_EQ(graph.cells.at(NavCell{1, 0}), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(graph.cells.count(NavCell{2, 0}), 0u);
    NavEdge expected;
    expected.target = 1;
    expected.flag0 = true;
    EXPECT_EQ(graph.edges[0], (std::vector<NavEdge>{expected}));
}

TEST(GrowLattice, LandingsOutsideTheBoundsOrInANoGoVolumeMakeNoNode) {
    NavGraph graph = growth_test_graph({{990, 0, 0}});
    // Sets up the script by hand, because growth_run has fixed bounds and passes no volumes.
    const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::arrive_at_target, testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    std::vector<std::uint32_t> frontier{0};
    // x from 965 on with y from 10 on is forbidden; the bounds end at
    // x 1000 and y +-64.
    const std::vector<NoGoVolume> volumes{{{-1, 0, 0, -980}, {0, -1, 0, -25}}};
    // Every walk arrives, so only the bounds and the volume stop the growth. The columns at x 896
    // and 1024 and the rows at y -96 and 96 already fall outside the box.
    grow_lattice(graph, w, frontier, {900, -64, 1000, 64}, volumes);
    for (const math::Vec3& p : graph.positions) {
        EXPECT_LE(p[0], 1000.0f);
        EXPECT_FALSE(in_no_go_volume(volumes, p)) << p[0] << " " << p[1];
    }
    // The lattice points x 928, 960, 992 by y -64 .. 64 but (992, 32) and
    // (992, 64), with the start node standing for (992, 0).
    EXPECT_EQ(graph.positions.size(), 13u);
}

}  // namespace
}  // namespace brov::nav

/*
 * Runs the build phases one at a time on small hand-made graphs, with scripted walks, floor points
 * and mantles in place of simulated ones. Each test installs its script memo for its scope, calls
 * a phase, then checks the nodes, the edges and often the questions that were asked. Scripts that
 * refuse every walk but the expected ones stop the lattice from growing, so node counts show only
 * what the phase itself did. The last test runs the whole build on empty input.
 */
#include "nav/build.h"

#include <gtest/gtest.h>

#include "nav/build_testing.h"
#include "nav/growth.h"
#include "nav/links.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

// Wide enough for the points near the origin that these tests place, while the fillers at 160000
// in the full graph lie outside.
const BuildBounds BUILD_TEST_BOUNDS{-1000, -1000, 1000, 1000};

// The phases are called directly here, so the spacing that build_nav_graph would work out is set
// by hand. At 32, x = 40 belongs to cell 1 and x = 320 to cell 10.
NavGraph build_test_graph() {
    NavGraph graph;
    graph.spacing = 32.0f;
    return graph;
}

// Seed `a` lands at (0, 0, 10) and makes node 0. Seed `b` lands in the same cell at 20, close
// enough in height to find node 0 again. The walk from `c` fails, so node 1 stays at its floor
// point in cell (1, 0). The last seed finds no floor and leaves no trace.
TEST(AddSeedNodes, SeedsSnapToTheirCellsNodeOrTheirFloorPoint) {
    const math::Vec3 a{5, 5, 10};
    const math::Vec3 b{6, 6, 20};       // the same cell, 10 higher
    const math::Vec3 c{40, 3, 7};       // its walk fails
    const math::Vec3 none{500, 500, 0}; // no floor
    const auto memo = std::make_shared<testing::BuildScriptMemo>(
        [&](const WalkRequest& r) {
            // Every other walk fails, including those growth asks for, so no neighbour nodes blur
            // the expected positions.
            if ((r.start == a || r.start == b) && r.target_x == 0 && r.target_y == 0)
                return testing::arrive_at_target(r);
            return testing::walk_fails(r);
        },
        [&](const math::Vec3& p, float yaw) {
            EXPECT_EQ(yaw, 0.0f);
            if (p == none) return SpotAnswer{};
            // The floor is 7 below the seed, which shows that the node takes the floor's height
            // and not the seed's.
            if (p == c) return SpotAnswer{true, {40, 3, 0}};
            return SpotAnswer{true, p};
        });
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    NavGraph graph = build_test_graph();
    NavBuildScope scope{w, graph, BUILD_TEST_BOUNDS, {}, nullptr, true};
    const std::vector<math::Vec3> seeds{a, b, c, none};
    add_seed_nodes(scope, seeds);
    EXPECT_EQ(graph.positions, (std::vector<math::Vec3>{{0, 0, 10}, {40, 3, 0}}));
    // One entry for each seed that found a floor, in seed order, with node 0 listed twice.
    EXPECT_EQ(graph.seed_nodes, (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(graph.cells.at(NavCell{1, 0}), (std::vector<std::uint32_t>{1}));
    // Each seed is probed once and in order, even the one without a floor, and growth adds no spot
    // probe of its own.
    EXPECT_EQ(memo->spots, seeds);
}

// The box room with a block at x 100..140, y -20..20, z 0..50.
const world::CollisionWorld& build_test_room() {
    // Built on first use and then shared, since the tests only read it.
    static const world::CollisionWorld w =
        world::build_collision_world(tools::scene_room_with_brushes({{{100, -20, 0}, {140, 20, 50}, 1, {}}}).record, {});
    return w;
}

// One row of the fill test. An empty `floor` makes the spot probe find nothing. `spots` is the
// number of spot probes expected, which is 0 only when a node already in the region ends the work
// before the probe.
struct FillCase {
    const char* name;
    FillRegion region;
    std::optional<math::Vec3> floor;
    std::vector<std::pair<NavCell, math::Vec3>> before;  // nodes already filed
    std::optional<BuildBounds> bounds;  // none: the test's wide bounds
    std::vector<NoGoVolume> volumes;
    std::size_t spots;
    bool made;
};

// Each row is set up so that one test decides its outcome. With edges at 100 and an inset of 16, a
// node at x = 84 holds the region and one at 85 does not. The floor at 1 reaches up to 71, short
// of a region that begins at 100.
TEST(AddFillRegionNodes, ARegionGetsANodeOnlyWhenItHoldsNoneAndItsFloorPointPassesEveryTest) {
    const FillRegion around_origin{{-100, -100, -10}, {100, 100, 100}};
    const FillRegion around_block{{20, -100, -10}, {220, 100, 100}};
    const math::Vec3 centre_floor{0, 0, 1};
    // In the last two rows the earlier node is filed in cell (0, 0) but stands at y = 90, past the
    // inset limit of 84. The region therefore does not count as held, and the cell lookup has to
    // decide. Against a landing at 1, a node at 30 is taken as the same place, while one at 41.5
    // leaves room for a second node.
    const FillCase cases[] = {
        {"a node 16 inside its edges", around_origin, centre_floor, {{{3, 0}, {84, 0, 0}}}, {}, {}, 0, false},
        {"a node 15 from its edge", around_origin, centre_floor, {{{3, 0}, {85, 0, 0}}}, {}, {}, 1, true},
        {"a node above its top", around_origin, centre_floor, {{{0, 2}, {0, 60, 100.5f}}}, {}, {}, 1, true},
        {"no floor", around_origin, std::nullopt, {}, {}, {}, 1, false},
        {"a floor point 15 from the edge", around_origin, math::Vec3{-85, 0, 1}, {}, {}, {}, 1, false},
        {"a floor point below the region", {{-100, -100, 100}, {100, 100, 200}}, centre_floor, {}, {}, {}, 1, false},
        {"a floor point in a no-go volume", around_origin, centre_floor, {}, {}, {{{1, 0, 0, 0}}}, 1, false},
        {"a floor point outside the bounds", around_origin, centre_floor, {}, BuildBounds{200, 200, 300, 300}, {}, 1, false},
        {"a floor point in solid", around_block, math::Vec3{120, 0, 10}, {}, {}, {}, 1, false},
        {"a cell node 29 above", around_origin, centre_floor, {{{0, 0}, {20, 90, 30}}}, {}, {}, 1, false},
        {"a cell node 40.5 above", around_origin, centre_floor, {{{0, 0}, {20, 90, 41.5f}}}, {}, {}, 1, true},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the walk from the floor point to its lattice point arrives.
        const auto memo = std::make_shared<testing::BuildScriptMemo>(
            [&](const WalkRequest& r) {
                // Growth aims at neighbouring lattice points, which this refuses, so a region adds
                // one node at most.
                if (c.floor && r.start == *c.floor && r.target_x == 0 && r.target_y == 0)
                    return WalkResult{WalkStatus::Arrived, 0, {0, 0, 1}};
                return testing::walk_fails(r);
            },
            [&](const math::Vec3&, float) { return c.floor ? SpotAnswer{true, *c.floor} : SpotAnswer{}; });
        const ScopedProbeMemo installed(memo);
        NavGraph graph = build_test_graph();
        for (const auto& [cell, p] : c.before) add_nav_node(graph, cell.cx, cell.cy, p);
        // The scope keeps only a view of the volumes; they belong to `cases`, which outlives it.
        NavBuildScope scope{build_test_room(), graph, c.bounds.value_or(BUILD_TEST_BOUNDS), c.volumes, nullptr, true};
        add_fill_region_nodes(scope, std::vector<FillRegion>{c.region});
        EXPECT_EQ(memo->spots.size(), c.spots);
        // The probe must be asked at the middle of the region, in height as well as in x and y.
        if (c.spots != 0) {
            EXPECT_EQ(memo->spots[0], (math::Vec3{(c.region.mins[0] + c.region.maxs[0]) * 0.5f,
                                                  (c.region.mins[1] + c.region.maxs[1]) * 0.5f,
                                                  (c.region.mins[2] + c.region.maxs[2]) * 0.5f}));
        }
        ASSERT_EQ(graph.positions.size(), c.before.size() + (c.made ? 1 : 0));
        if (c.made) {
            EXPECT_EQ(graph.positions.back(), (math::Vec3{0, 0, 1}));
            // The new node comes last in its cell's list, which matters in the final row, where
            // the cell then holds two.
            EXPECT_EQ(graph.cells.at(NavCell{0, 0}).back(), graph.positions.size() - 1);
        }
    }
}

// The node at (320, 320, 0) was there before the phase, so it must not be asked for mantles. The
// one new node is asked in eight directions, which gives the 8 questions. Eight is also few enough
// for the recorded order to be fixed, so the first entry can be checked.
TEST(AddFillRegionNodes, TheMantlePassesStartAtTheFirstNodeThePhaseMade) {
    const auto memo = std::make_shared<testing::BuildScriptMemo>(
        [](const WalkRequest& r) {
            // The walk to the origin's lattice point is the one that succeeds, so growth adds no
            // further nodes to the mantle questions.
            if (r.target_x == 0 && r.target_y == 0 && r.arrival_mode == 0) return WalkResult{WalkStatus::Arrived, 0, {0, 0, 1}};
            return testing::walk_fails(r);
        },
        [](const math::Vec3&, float) { return SpotAnswer{true, {0, 0, 1}}; });
    const ScopedProbeMemo installed(memo);
    const testing::RecordingMantles mantles([](const math::Vec3&, float) { return std::nullopt; });
    for (const bool fills : {true, false}) {
        SCOPED_TRACE(fills);
        // The recorder is shared by both rounds, so the first round's questions have to be
        // dropped.
        mantles.asked.clear();
        NavGraph graph = build_test_graph();
        add_nav_node(graph, 10, 10, {320, 320, 0});
        NavBuildScope scope{build_test_room(), graph, BUILD_TEST_BOUNDS, {}, &mantles, true};
        // With the region already holding the node, the phase makes none
        // and runs no mantle pass.
        const FillRegion region = fills ? FillRegion{{-100, -100, -10}, {100, 100, 100}}
                                        : FillRegion{{220, 220, -10}, {420, 420, 100}};
        add_fill_region_nodes(scope, std::vector<FillRegion>{region});
        ASSERT_EQ(mantles.asked.size(), fills ? 8u : 0u);
        if (fills) {
            EXPECT_EQ(mantles.asked[0].first, (math::Vec3{0, 0, 1}));
        }
    }
}

// 200,000 nodes: fillers far away, then a at the origin and b beside it.
struct BuildFullGraph {
    NavGraph graph = build_test_graph();
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    BuildFullGraph() {
        // Stops two short of the limit to leave room for `a` and `b`, which become the last two
        // indices. The fillers share one far cell, 5000 * 32 = 160000, where no phase under test
        // reaches them.
        for (std::uint32_t i = 0; i + 2 < NAV_NODE_LIMIT; ++i) add_nav_node(graph, 5000, 5000, {160000, 160000, 0});
        a = add_nav_node(graph, 0, 0, {0, 0, 0});
        b = add_nav_node(graph, 1, 0, {32, 0, 0});
    }
};

// At the limit an edge to an existing node can still be added, while anything that needs a new
// node is dropped. Each block builds its own full graph, so one phase's edges cannot show up in
// the next.
TEST(NodeLimit, AtTwoHundredThousandNodesNoPhaseMakesANodeButLinksAreStillAdded) {
    const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::arrive_at_target, testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    {
        SCOPED_TRACE("growth");
        BuildFullGraph full;
        std::vector<std::uint32_t> frontier{full.a};
        grow_lattice(full.graph, w, frontier, BUILD_TEST_BOUNDS, {});
        EXPECT_EQ(full.graph.positions.size(), NAV_NODE_LIMIT);
        // All walks arrive, but of the cells around `a` only the one holding `b` has a node to
        // link to.
        ASSERT_EQ(full.graph.edges[full.a].size(), 1u);
        EXPECT_EQ(full.graph.edges[full.a][0].target, full.b);
    }
    {
        SCOPED_TRACE("fill regions");
        BuildFullGraph full;
        NavBuildScope scope{w, full.graph, BUILD_TEST_BOUNDS, {}, nullptr, true};
        // The region lies away from `a` and `b`, and its centre (0, 300, 45) passes the region and
        // bounds tests, so the node limit is what stops a node here.
        add_fill_region_nodes(scope, std::vector<FillRegion>{{{-100, 200, -10}, {100, 400, 100}}});
        EXPECT_EQ(full.graph.positions.size(), NAV_NODE_LIMIT);
    }
    {
        SCOPED_TRACE("mantles");
        BuildFullGraph full;
        const testing::RecordingMantles mantles([](const math::Vec3& p, float yaw) -> std::optional<math::Vec3> {
            // The pass starts at `a` and so asks from `b` as well; answering only for `a` leaves
            // two landings to judge. The one at x = 30 falls in the cell of `b` and gives an edge,
            // while the one at y = 64 would need a new node.
            if (p != math::Vec3{0, 0, 0}) return std::nullopt;
            if (yaw == 0.0f) return math::Vec3{30, 0, 0};   // b's cell
            if (yaw == 90.0f) return math::Vec3{0, 64, 0};  // an empty cell
            return std::nullopt;
        });
        add_mantle_edges(full.graph, w, {}, BUILD_TEST_BOUNDS, mantles, full.a, false);
        EXPECT_EQ(full.graph.positions.size(), NAV_NODE_LIMIT);
        ASSERT_EQ(full.graph.edges[full.a].size(), 1u);
        EXPECT_EQ(full.graph.edges[full.a][0].target, full.b);
        EXPECT_TRUE(full.graph.edges[full.a][0].flag4);
    }
}

// From a node at x < 128 the mantle lands 64 further along x.
std::optional<math::Vec3> build_test_mantle_along_x(const math::Vec3& p, float yaw) {
    // Makes a chain that ends by itself: 0 leads to 64, 64 to 128, and 128 leads nowhere.
    if (yaw != 0.0f || p[0] >= 128.0f) return std::nullopt;
    return math::Vec3{p[0] + 64.0f, p[1], p[2]};
}

// Fields not set here keep their defaults, so comparing whole edges also catches a mantle pass
// that writes anything more.
NavEdge build_test_mantle_edge(std::uint32_t target, const math::Vec3& via) {
    NavEdge edge;
    edge.target = target;
    edge.via_point = via;
    edge.flag4 = true;
    return edge;
}

// With a lip, only the starting node is asked, giving 8 questions and one new node. Without one,
// the nodes at 0, 64 and 128 are asked in turn, 3 * 8 = 24 questions, and the third batch ends the
// pass because it makes no node.
TEST(AddMantleEdges, WithALipOneBatchWithoutOneBatchesUntilOneMakesNoNode) {
    const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::walk_fails, testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    for (const bool lip : {true, false}) {
        SCOPED_TRACE(lip);
        const testing::RecordingMantles mantles(build_test_mantle_along_x);
        NavGraph graph = build_test_graph();
        add_nav_node(graph, 0, 0, {0, 0, 0});
        add_mantle_edges(graph, w, {}, BUILD_TEST_BOUNDS, mantles, 0, lip);
        if (lip) {
            EXPECT_EQ(graph.positions, (std::vector<math::Vec3>{{0, 0, 0}, {64, 0, 0}}));
            EXPECT_EQ(mantles.asked.size(), 8u);
        } else {
            EXPECT_EQ(graph.positions, (std::vector<math::Vec3>{{0, 0, 0}, {64, 0, 0}, {128, 0, 0}}));
            EXPECT_EQ(mantles.asked.size(), 24u);
            EXPECT_EQ(graph.edges[1], (std::vector<NavEdge>{build_test_mantle_edge(2, {128, 0, 0})}));
        }
        EXPECT_EQ(graph.edges[0], (std::vector<NavEdge>{build_test_mantle_edge(1, {64, 0, 0})}));
    }
}

// The landing at (66, 0, 10) falls in node 1's cell and within its height range, but node 0
// already has an edge there. The landing at (4, 4, 20) resolves to node 0 itself, which must not
// get an edge to itself.
TEST(AddMantleEdges, ALandingOnTheSourceOrOverAnExistingEdgeAddsNothing) {
    const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::walk_fails, testing::floor_at_point);
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    NavGraph graph = build_test_graph();
    add_nav_node(graph, 0, 0, {0, 0, 0});
    add_nav_node(graph, 2, 0, {64, 0, 0});
    NavEdge plain;
    plain.target = 1;
    graph.edges[0].push_back(plain);
    const testing::RecordingMantles mantles([](const math::Vec3& p, float yaw) -> std::optional<math::Vec3> {
        if (p != math::Vec3{0, 0, 0}) return std::nullopt;
        if (yaw == 0.0f) return math::Vec3{66, 0, 10};  // node 1's cell and height
        if (yaw == 45.0f) return math::Vec3{4, 4, 20};  // the source's own cell
        return std::nullopt;
    });
    add_mantle_edges(graph, w, {}, BUILD_TEST_BOUNDS, mantles, 0, true);
    EXPECT_EQ(graph.positions.size(), 2u);
    // The walking edge must survive unchanged, neither doubled nor turned into a mantle edge.
    EXPECT_EQ(graph.edges[0], (std::vector<NavEdge>{plain}));
}

// The two scoped settings must be in place before the call, because the build copies the thread's
// values into the graph when it starts. With no seeds the spacing comes out as 32.
TEST(BuildNavGraph, AnEmptyInputGivesAnEmptyFinishedGraphUnderTheThreadsMovementContext) {
    const ScopedFallHeights falls({128.0f, 300.0f});
    const ScopedGameVersion version(2);
    const world::CollisionWorld w;
    const NavGraph graph = build_nav_graph(w, {}, {}, {}, {}, nullptr, true);
    EXPECT_TRUE(graph.positions.empty());
    EXPECT_TRUE(graph.seed_nodes.empty());
    EXPECT_EQ(graph.spacing, 32.0f);
    EXPECT_EQ(graph.fall_heights, (FallHeights{128.0f, 300.0f}));
    EXPECT_EQ(graph.move_variant, 2);
}

}  // namespace
}  // namespace brov::nav

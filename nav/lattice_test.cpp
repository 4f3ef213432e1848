/*
 * Pins the arithmetic and tie rules of the lattice helpers with inputs small enough to work out by
 * hand, mostly as tables of cases run in a loop. The walk test also installs a scripted memo that
 * answers walks and records the requests, so their number shows whether an answer came from a walk
 * or from edges already in the graph. Node numbers follow insertion order, so the order in which
 * nodes are added is part of what a test expects.
 */
#include "nav/lattice.h"

#include <gtest/gtest.h>

#include "nav/build_testing.h"
#include "nav/graph_testing.h"

namespace brov::nav {
namespace {

// The measure is the area the seeds span in x and y, not the length. 4000 x 4000 is 16 million and
// stays at 32, 10,000 x 10,000 is 100 million and gives 48, and the long line spans no area.
TEST(LatticeSpacing, ThirtyTwoUnlessTheSeedsSpreadPastTwentyMillionSquareUnits) {
    struct Case {
        const char* name;
        std::vector<math::Vec3> seeds;
        float spacing;
    };
    const Case cases[] = {
        {"no seeds", {}, 32.0f},
        {"one seed", {{5, 5, 0}}, 32.0f},
        {"4000 x 4000", {{0, 0, 0}, {4000, 4000, 0}}, 32.0f},
        {"a line 10,000 long", {{0, 0, 0}, {10000, 0, 0}}, 32.0f},
        {"10,000 x 10,000", {{-5000, 0, 0}, {5000, 10000, 0}}, 48.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lattice_spacing(c.seeds), c.spacing);
    }
}

// The four numbers are min x, min y, max x and max y. Over both lists x runs from 0 to 1000 and y
// from -200 to 50, so 512 more on each side gives -512, -712, 1512 and 562. With the bound point
// alone, max y is -200 + 512 = 312.
TEST(BuildBounds, TheSeedAndBoundPointsWidenedBy512AndNothingInsideWithNeither) {
    const std::vector<math::Vec3> seeds{{0, 0, 0}, {100, 50, 9}};
    const std::vector<math::Vec3> bounds{{1000, -200, 5}};
    EXPECT_EQ(build_bounds(seeds, bounds), (BuildBounds{-512, -712, 1512, 562}));
    EXPECT_EQ(build_bounds({}, bounds), (BuildBounds{488, -712, 1512, 312}));
    const BuildBounds none = build_bounds({}, {});
    // The origin rules out an empty result that is a zero-sized box there, and the values near the
    // ends of the float range rule out one open on every side.
    for (const auto& [x, y] : std::vector<std::array<float, 2>>{{0, 0}, {1e30f, -1e30f}, {-3e38f, 3e38f}})
        EXPECT_FALSE(none.contains(x, y)) << x << " " << y;
    EXPECT_TRUE(build_bounds(seeds, {}).contains(-512, 562));
    EXPECT_FALSE(build_bounds(seeds, {}).contains(-512.5f, 0));
}

// A distance of exactly 40 is too far. For z 33 the three nodes are 33, 3 and 2 away, so node 2
// wins; for z 80 the nearer node is exactly 40 away and nothing is found.
TEST(FindCellNode, TheNearestInHeightWithinFortyOfTheCellsNodes) {
    struct Case {
        std::vector<float> heights;
        float z;
        std::optional<std::uint32_t> node;
    };
    const Case cases[] = {
        {{0, 30, 35}, 33, 2},
        {{0, 45}, 5, 0},
        {{0, 40}, 80, std::nullopt},
        {{10, 20}, 15, 0},  // a tie keeps the earlier
    };
    for (const Case& c : cases) {
        NavGraph graph;
        for (const float h : c.heights) add_nav_node(graph, 3, -2, {100, -60, h});
        EXPECT_EQ(find_cell_node(graph, 3, -2, c.z), c.node) << c.z;
        EXPECT_EQ(find_cell_node(graph, 3, -1, c.z), std::nullopt);
    }
    EXPECT_EQ(find_cell_node(NavGraph{}, 0, 0, 0), std::nullopt);
}

// The two points lie far apart, yet both are filed under cell (0, 0): the cell comes from the
// caller and is not worked out from the position. One edge list per node keeps a node's number
// valid in both vectors.
TEST(AddNavNode, FilesEveryNodeUnderTheCellItIsGivenWithAnEmptyEdgeList) {
    NavGraph graph;
    EXPECT_EQ(add_nav_node(graph, 0, 0, {500, 500, 0}), 0u);
    EXPECT_EQ(add_nav_node(graph, 0, 0, {0, 0, 0}), 1u);
    EXPECT_EQ(graph.cells.at(NavCell{0, 0}), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(graph.edges.size(), 2u);
    EXPECT_TRUE(graph.edges[1].empty());
}

// The box reaches 15 to each side of the point. The plane at x = 100 therefore still holds a point
// at 115, whose box begins at 100, but not one at 115.5. Upwards nothing is added: z 50 is in,
// 50.5 is out. No plane closes the volume from below, so -500 is in.
TEST(InNoGoVolume, TheStandingBoxBehindEveryPlaneIsInside) {
    // x <= 100, x >= 0, z <= 50.
    const std::vector<NoGoVolume> box{{{1, 0, 0, 100}, {-1, 0, 0, 0}, {0, 0, 1, 50}}};
    struct Case {
        math::Vec3 point;
        bool inside;
    };
    const Case cases[] = {
        {{50, 0, 0}, true},    {{115, 0, 0}, true},   {{115.5f, 0, 0}, false}, {{-15, 0, 0}, true},
        {{-16, 0, 0}, false},  {{50, 0, 50}, true},   {{50, 0, 50.5f}, false}, {{50, 0, -500}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(in_no_go_volume(box, c.point), c.inside) << c.point[0] << " " << c.point[2];
    // A volume without planes holds every point; no volumes hold none.
    const std::vector<NoGoVolume> everything{NoGoVolume{}};
    EXPECT_TRUE(in_no_go_volume(everything, {1e9f, -1e9f, 0}));
    EXPECT_FALSE(in_no_go_volume({}, {50, 0, 0}));
    // Any one volume is enough.
    const std::vector<NoGoVolume> two{{{1, 0, 0, -1000}}, box[0]};
    EXPECT_TRUE(in_no_go_volume(two, {50, 0, 0}));
}

// Number 2 is past the end of the first table, which counts as allowed, but it is set in the
// second and so refused. Number 3 is past both and allowed, as is any number when both are empty.
TEST(MaterialAllowsBox, SetInTheFirstTableOrPastItAndClearInTheSecondOrPastIt) {
    const std::vector<std::uint8_t> allowed{1, 0};
    const std::vector<std::uint8_t> refused{0, 0, 1};
    EXPECT_TRUE(material_allows_box(allowed, refused, 0));
    EXPECT_FALSE(material_allows_box(allowed, refused, 1));
    EXPECT_FALSE(material_allows_box(allowed, refused, 2));
    EXPECT_TRUE(material_allows_box(allowed, refused, 3));
    EXPECT_TRUE(material_allows_box({}, {}, 7));
}

// Planes go in as min then max for x, y and z, so planes[1] is the max x side that a test below
// changes. Points behind a plane have a product with its normal of at most its distance, hence the
// negated minimum: x >= 11.5 becomes normal -1, distance -11.5.
world::CollisionBrush lattice_test_brush(const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t flags) {
    world::CollisionBrush brush;
    brush.surface_flags = flags;
    for (int axis = 0; axis < 3; ++axis) {
        math::Vec3 n{};
        n[axis] = -1.0f;
        brush.planes.push_back({n, -mins[axis]});
        n[axis] = 1.0f;
        brush.planes.push_back({n, maxs[axis]});
    }
    return brush;
}

TEST(MergeNavBoxes, ProviderBoxesFirstThenFlaggedBrushesMergedWithinTwoUnits) {
    world::CollisionWorld w;
    w.brushes.push_back(lattice_test_brush({0, 0, 0}, {10, 10, 100}, 0x8));
    w.brushes.push_back(lattice_test_brush({11.5f, 0, 0}, {20, 10, 100}, 0x8));  // 1.5 apart: merges
    w.brushes.push_back(lattice_test_brush({100, 0, 0}, {110, 10, 100}, 0x8));
    w.brushes.push_back(lattice_test_brush({112.5f, 0, 0}, {120, 10, 100}, 0x8));  // 2.5 apart: stays
    w.brushes.push_back(lattice_test_brush({300, 0, 0}, {310, 10, 100}, 0x1));     // no ladder flag
    world::CollisionBrush planeless;
    planeless.surface_flags = 0x8;
    w.brushes.push_back(planeless);
    world::CollisionBrush inverted = lattice_test_brush({400, 0, 0}, {410, 10, 100}, 0x8);
    inverted.planes[1].dist = 390;  // max x below min x
    w.brushes.push_back(inverted);
    world::CollisionBrush slanted = lattice_test_brush({500, 0, 0}, {510, 10, 100}, 0x8);
    slanted.planes[1].normal = {0.6f, 0.8f, 0};  // no axial +x plane: open in x
    w.brushes.push_back(slanted);
    const std::vector<LadderBox> provided{{{-50, -50, 0}, {-40, -40, 10}}};
    const std::vector<LadderBox> merged = merge_nav_boxes(w, provided);
    const std::vector<LadderBox> expected{
        {{-50, -50, 0}, {-40, -40, 10}},
        {{0, 0, 0}, {20, 10, 100}},
        {{112.5f, 0, 0}, {120, 10, 100}},  // moved into the merged box's freed place
        {{100, 0, 0}, {110, 10, 100}},
    };
    EXPECT_EQ(merged, expected);
}

// The list starts as A, B, D, C. A and B are 11 apart, but A takes in C and grows to 19.5, which
// leaves 1.5 to B. Only a new scan finds that; B then merges too, and D, now last, moves into its
// place.
TEST(MergeNavBoxes, AMergeMovesTheLastBoxIntoTheFreedPlaceAndScansAgain) {
    world::CollisionWorld w;
    // A and C touch; C's union with A then touches B.
    w.brushes.push_back(lattice_test_brush({0, 0, 0}, {10, 10, 10}, 0x8));     // A
    w.brushes.push_back(lattice_test_brush({21, 0, 0}, {30, 10, 10}, 0x8));    // B
    w.brushes.push_back(lattice_test_brush({200, 0, 0}, {210, 10, 10}, 0x8));  // D
    w.brushes.push_back(lattice_test_brush({11, 0, 0}, {19.5f, 10, 10}, 0x8)); // C
    EXPECT_EQ(merge_nav_boxes(w, {}),
              (std::vector<LadderBox>{{{0, 0, 0}, {30, 10, 10}}, {{200, 0, 0}, {210, 10, 10}}}));
}

// The neighbour walk at spacing 32 from node 0 at the origin.
struct LatticeWalkCase {
    const char* name;
    std::vector<math::Vec3> nodes;                               // node 0 first
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // plain
    std::vector<std::pair<std::uint32_t, std::uint32_t>> jumps;  // flag0
    std::array<std::int32_t, 2> cell;
    bool walked;
    std::uint32_t shortcut_node = 0;
};

// A straight step needs the edge from the neighbour back to node 0; the edge forward alone still
// leads to a walk. A diagonal step needs both directions on all four sides of the square. Half a
// unit of height passes as level, one unit does not.
TEST(WalkToNeighbourCell, ShortcutsOnlyOverPlainEdgesBetweenLevelNodes) {
    const std::vector<math::Vec3> square{{0, 0, 0}, {32, 0, 0.5f}, {0, 32, 0}, {32, 32, 0}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> all_eight{
        {0, 1}, {1, 0}, {1, 3}, {3, 1}, {0, 2}, {2, 0}, {2, 3}, {3, 2}};
    const auto without = [&](std::pair<std::uint32_t, std::uint32_t> gone) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        for (const auto& e : all_eight)
            if (e != gone) edges.push_back(e);
        return edges;
    };
    const LatticeWalkCase cases[] = {
        {"no node in the cell", {{0, 0, 0}}, {}, {}, {1, 0}, true},
        {"straight, plain edge back", {{0, 0, 0}, {32, 0, 0.5f}}, {{1, 0}}, {}, {1, 0}, false, 1},
        {"straight, only a jump edge back", {{0, 0, 0}, {32, 0, 0}}, {}, {{1, 0}}, {1, 0}, true},
        {"straight, no edge back", {{0, 0, 0}, {32, 0, 0}}, {{0, 1}}, {}, {1, 0}, true},
        {"straight, a node 1 unit higher", {{0, 0, 0}, {32, 0, 1}}, {{1, 0}}, {}, {1, 0}, true},
        {"diagonal, all eight plain", square, all_eight, {}, {1, 1}, false, 3},
        {"diagonal, one missing", square, without({3, 2}), {}, {1, 1}, true},
        {"diagonal, one a jump", square, without({1, 3}), {{1, 3}}, {1, 1}, true},
        {"diagonal, a side node off level", {{0, 0, 0}, {32, 0, 2}, {0, 32, 0}, {32, 32, 0}}, all_eight, {}, {1, 1},
         true},
    };
    const world::CollisionWorld w;
    for (const LatticeWalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        NavGraph graph = testing::graph_from(c.nodes, c.edges, 32.0f);
        for (const auto& [from, to] : c.jumps) {
            NavEdge jump;
            jump.target = to;
            jump.flag0 = true;
            graph.edges[from].insert(graph.edges[from].begin(), jump);
        }
        const auto memo = std::make_shared<testing::BuildScriptMemo>(testing::arrive_at_target, testing::floor_at_point);
        WalkBetween answer;
        {
            const ScopedProbeMemo installed(memo);
            answer = LatticeCellProbe{}.walk_to_neighbour_cell(w, graph, 0, c.cell[0], c.cell[1]);
        }
        ASSERT_EQ(memo->walks.size(), c.walked ? 1u : 0u);
        if (c.walked) {
            const WalkRequest& r = memo->walks[0];
            EXPECT_EQ(r.start, (math::Vec3{0, 0, 0}));
            EXPECT_EQ(r.target_x, 32.0f * static_cast<float>(c.cell[0]));
            EXPECT_EQ(r.target_y, 32.0f * static_cast<float>(c.cell[1]));
            EXPECT_EQ(r.arrival_mode, 0);
            EXPECT_EQ(answer.end, (math::Vec3{r.target_x, r.target_y, 0}));
        } else {
            EXPECT_EQ(answer.jumped, WalkJump::Walked);
            // The node's exact position comes back, height included: node 1 gives z 0.5, while the
            // scripted walks above end at 0.
            EXPECT_EQ(answer.end, c.nodes[c.shortcut_node]);
        }
    }
}

// Each refusal has its own cause: 100.5 is half a unit past the bounds, -80 is within them but in
// the volume, and the last point was accepted at the start and fails on the limit alone.
TEST(AddLandingNode, OnlyUnderTheLimitInsideTheBoundsAndOutsideTheVolumes) {
    const BuildBounds bounds{-100, -100, 100, 100};
    const std::vector<NoGoVolume> volumes{{{1, 0, 0, -60}}};  // x <= -60
    NavGraph graph;
    EXPECT_EQ(add_landing_node(graph, bounds, volumes, 5, 6, {0, 0, 0}), 0u);
    EXPECT_EQ(graph.cells.at(NavCell{5, 6}), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(add_landing_node(graph, bounds, volumes, 0, 0, {100.5f, 0, 0}), std::nullopt);
    EXPECT_EQ(add_landing_node(graph, bounds, volumes, 0, 0, {-80, 0, 0}), std::nullopt);
    graph.positions.resize(NAV_NODE_LIMIT);
    graph.edges.resize(NAV_NODE_LIMIT);
    EXPECT_EQ(add_landing_node(graph, bounds, volumes, 0, 0, {0, 0, 0}), std::nullopt);
}

}  // namespace
}  // namespace brov::nav

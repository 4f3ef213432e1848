#include "nav/links.h"

#include <gtest/gtest.h>

#include <mutex>

#include "nav/build_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

const BuildBounds LINKS_TEST_BOUNDS{-1000, -1000, 1000, 1000};

NavGraph links_test_graph(const std::vector<math::Vec3>& nodes) {
    NavGraph graph;
    graph.spacing = 32.0f;
    for (const math::Vec3& p : nodes) {
        const NavCell cell = cell_of_point(graph, p);
        add_nav_node(graph, cell.cx, cell.cy, p);
    }
    return graph;
}

NavEdge links_edge(std::uint32_t target, bool flag0 = false, bool flag2 = false) {
    NavEdge edge;
    edge.target = target;
    edge.flag0 = flag0;
    edge.flag2 = flag2;
    return edge;
}

TEST(AddOrDowngradeEdge, TheFirstEdgeToTheTargetLosesItsJumpFlagsOnlyToAnEvenFlag) {
    struct Case {
        const char* name;
        std::vector<NavEdge> before;
        std::uint8_t flag;
        std::vector<NavEdge> after;
    };
    NavEdge flagged = links_edge(1, true, true);
    flagged.flag3 = true;
    flagged.waypoint = std::array<float, 2>{3, 4};
    NavEdge cleared = flagged;
    cleared.flag0 = cleared.flag2 = false;
    const Case cases[] = {
        {"new, no jump", {}, 0, {links_edge(1)}},
        {"new, a jump", {}, 1, {links_edge(1, true)}},
        {"existing, a jump", {flagged}, 1, {flagged}},
        {"existing, no jump", {flagged}, 0, {cleared}},
        {"the first of two", {flagged, flagged}, 0, {cleared, flagged}},
        {"another target first", {links_edge(2, true)}, 0, {links_edge(2, true), links_edge(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavGraph graph = links_test_graph({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}});
        graph.edges[0] = c.before;
        add_or_downgrade_edge(graph, 0, 1, c.flag);
        EXPECT_EQ(graph.edges[0], c.after);
    }
}

std::shared_ptr<testing::BuildScriptMemo> links_memo(testing::BuildScriptMemo::WalkScript walks) {
    return std::make_shared<testing::BuildScriptMemo>(std::move(walks), testing::floor_at_point);
}

TEST(ProveWalkPairs, AppliesEachPairsAnswerInOrder) {
    NavGraph graph = links_test_graph({{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {96, 0, 0}});
    graph.edges[0] = {links_edge(1, true, true), links_edge(2, true, true)};
    // Toward x 32 the walk jumps, toward 64 it does not, toward 96 it fails.
    const auto memo = links_memo([](const WalkRequest& r) {
        if (r.target_x == 96) return testing::walk_fails(r);
        return WalkResult{WalkStatus::Arrived, r.target_x == 32, {}};
    });
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    const std::vector<NodePair> pairs{{0, 1}, {0, 2}, {0, 3}, {1, 1}, {3, 2}};
    prove_walk_pairs(graph, w, pairs, false);
    EXPECT_EQ(graph.edges[0], (std::vector<NavEdge>{links_edge(1, true, true), links_edge(2)}));
    EXPECT_TRUE(graph.edges[1].empty());
    EXPECT_EQ(graph.edges[3], (std::vector<NavEdge>{links_edge(2)}));
    // Without the side goals one walk a pair; with them the failed pair
    // tries three.
    EXPECT_EQ(memo->walks.size(), 5u);
    prove_walk_pairs(graph, w, std::vector<NodePair>{{0, 3}}, true);
    EXPECT_EQ(memo->walks.size(), 8u);
}

// Answers the first item's climb by `link` and every other by none.
class LinksScriptedClimbs final : public BoxLinkProbe {
public:
    explicit LinksScriptedClimbs(BoxLink link) : link_(std::move(link)) {}
    std::optional<BoxLink> find_box_link(const world::CollisionWorld&, const BoxLinkItem& item) const override {
        if (item.direction != math::Vec3{1, 0, 0}) return std::nullopt;
        BoxLink link = link_;
        link.exits.clear();
        return link;
    }
    std::vector<BoxExit> box_top_exits(const world::CollisionWorld&, const math::Vec3&,
                                       const math::Vec3&) const override {
        return link_.exits;
    }

private:
    BoxLink link_;
};

// A graph holding `nodes` and one ladder box longer in y, whose climb (and
// exits, when the top rests on a ladder surface: never in an empty world)
// the scripted probe gives.
struct LinksBoxRun {
    NavGraph graph;
    std::shared_ptr<testing::BuildScriptMemo> memo;
};

LinksBoxRun links_box_run(const std::vector<math::Vec3>& nodes, const BoxLink& link,
                          const std::vector<NoGoVolume>& volumes, testing::BuildScriptMemo::WalkScript walks) {
    LinksBoxRun run{links_test_graph(nodes), links_memo(std::move(walks))};
    run.graph.ladder_boxes = {{{-10, -64, 0}, {10, 64, 100}}};
    const ScopedProbeMemo installed(run.memo);
    const world::CollisionWorld w;
    add_box_links(run.graph, w, volumes, LINKS_TEST_BOUNDS, nullptr, true, LinksScriptedClimbs(link));
    return run;
}

// The walks that start at `p` without a target height: the growth's.
std::size_t links_growth_walks_from(const testing::BuildScriptMemo& memo, const math::Vec3& p) {
    std::size_t n = 0;
    for (const WalkRequest& r : memo.walks) n += r.arrival_mode == 0 && r.start == p ? 1 : 0;
    return n;
}

TEST(AddBoxLinks, ALinkWithTheUpFlagOnlyGivesTwoNewNodesAndTheEdgeUp) {
    // Foot and top in one cell, and a node already there at the foot's
    // height.
    const BoxLink up_only{{-20, 0, 0}, {0, 0, 30}, 1, 0, {}};
    LinksBoxRun run = links_box_run({{-24, 4, 0}}, up_only, {}, testing::walk_fails);
    NavGraph& graph = run.graph;
    ASSERT_EQ(graph.positions.size(), 3u);
    EXPECT_EQ(graph.positions[1], up_only.foot);
    EXPECT_EQ(graph.positions[2], up_only.top);
    EXPECT_EQ(graph.cells.at(NavCell{-1, 0}), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(graph.cells.at(NavCell{0, 0}), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(graph.edges[1], (std::vector<NavEdge>{links_edge(2)}));
    EXPECT_TRUE(graph.edges[2].empty());
    // Both link nodes grew.
    EXPECT_EQ(links_growth_walks_from(*run.memo, up_only.foot), 8u);
    EXPECT_EQ(links_growth_walks_from(*run.memo, up_only.top), 8u);

    // The reverse-edge pass then walks the top down to the foot.
    const auto down = links_memo(testing::arrive_at_target);
    const ScopedProbeMemo installed(down);
    const world::CollisionWorld w;
    reverse_edge_pass(graph, w, 0, 3);
    ASSERT_EQ(down->walks.size(), 1u);
    EXPECT_EQ(down->walks[0].start, up_only.top);
    EXPECT_EQ(graph.edges[2], (std::vector<NavEdge>{links_edge(1)}));
}

TEST(ReverseEdgePass, OnlyEdgesBetweenNodesWithinFortyOfHeightAndWithoutAWayBack) {
    NavGraph graph = links_test_graph({{0, 0, 0}, {32, 0, 39.5f}, {64, 0, 40}, {96, 0, 0}});
    graph.edges[0] = {links_edge(1), links_edge(2), links_edge(3)};
    graph.edges[3] = {links_edge(0)};
    const auto memo = links_memo(testing::arrive_at_target);
    const ScopedProbeMemo installed(memo);
    const world::CollisionWorld w;
    reverse_edge_pass(graph, w, 0, 4);
    ASSERT_EQ(memo->walks.size(), 1u);
    EXPECT_EQ(memo->walks[0].start, (math::Vec3{32, 0, 39.5f}));
    EXPECT_EQ(graph.edges[1], (std::vector<NavEdge>{links_edge(0)}));
    EXPECT_TRUE(graph.edges[2].empty());
}

TEST(AddBoxLinks, TopExitsHangOffTheTopAndTheTopIsThenNoLinkNode) {
    // A free-standing ladder box, so its top rests on a ladder surface.
    const world::CollisionWorld w = world::build_collision_world(
        tools::scene_room_with_brushes({{{0, -64, 0}, {30, 64, 100}, 1, {}, 0x8}}).record, {});
    const math::Vec3 foot{-40, 0, 0};
    const math::Vec3 top{15, 0, 100};
    const BoxLink link{foot, top, 1, 1, {{{15, 24, 100}, 1}, {{15, -32, 100}, 0}, {{15, 120, 100}, 1}}};
    NavGraph graph = links_test_graph({});
    graph.ladder_boxes = {{{0, -64, 0}, {30, 64, 100}}};
    const auto memo = links_memo(testing::walk_fails);
    {
        const ScopedProbeMemo installed(memo);
        // The third exit lies in a no-go volume (y from 100 on).
        const std::vector<NoGoVolume> volumes{{{0, -1, 0, -115}}};
        add_box_links(graph, w, volumes, LINKS_TEST_BOUNDS, nullptr, true, LinksScriptedClimbs(link));
    }
    ASSERT_EQ(graph.positions.size(), 4u);
    EXPECT_EQ(graph.positions, (std::vector<math::Vec3>{foot, top, {15, 24, 100}, {15, -32, 100}}));
    EXPECT_EQ(graph.edges[0], (std::vector<NavEdge>{links_edge(1)}));
    EXPECT_EQ(graph.edges[1], (std::vector<NavEdge>{links_edge(0), links_edge(2), links_edge(3)}));
    EXPECT_EQ(graph.edges[2], (std::vector<NavEdge>{links_edge(1)}));
    EXPECT_TRUE(graph.edges[3].empty());
    // The foot and both exits grew (each exit's way to the top's cell
    // taken over the plain edge from the top, without a walk); the top did
    // not.
    EXPECT_EQ(links_growth_walks_from(*memo, foot), 8u);
    EXPECT_EQ(links_growth_walks_from(*memo, {15, 24, 100}), 7u);
    EXPECT_EQ(links_growth_walks_from(*memo, {15, -32, 100}), 7u);
    EXPECT_EQ(links_growth_walks_from(*memo, top), 0u);
    // The exits were paired with each other and the top, both ways (and
    // failed, so no exit leads to the other).
    std::size_t pairs = 0;
    for (const WalkRequest& r : memo->walks) pairs += r.arrival_mode == 1 ? 1 : 0;
    EXPECT_EQ(pairs, 8u);
}

TEST(AddBoxLinks, ALinkWithAnEndInANoGoVolumeIsDropped) {
    const BoxLink link{{-20, 0, 0}, {0, 0, 30}, 1, 1, {}};
    struct Case {
        const char* name;
        NoGoVolume volume;
        std::size_t nodes;
    };
    const Case cases[] = {
        {"the foot inside (x <= -10)", {{1, 0, 0, -25}}, 0},
        {"the top inside (x >= -10)", {{-1, 0, 0, -5}}, 0},
        {"neither inside (x <= -85)", {{1, 0, 0, -100}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinksBoxRun run = links_box_run({}, link, {c.volume}, testing::walk_fails);
        EXPECT_EQ(run.graph.positions.size(), c.nodes);
    }
}

TEST(AddBoxLinks, TheLinkNodesArePairedWithEveryNodeWithinFortyInTheTwentyFiveCellsAround) {
    // Top 200 above the foot: only the foot has neighbours in height.
    const BoxLink link{{0, 0, 0}, {0, 0, 200}, 1, 0, {}};
    const std::vector<math::Vec3> around{
        {64, -64, 39},     // cell (2, -2), 39 above: paired
        {96, 0, 0},        // cell (3, 0): too far
        {0, 32, 40},       // cell (0, 1), 40 above: too high
        {-64, 64, -39.5f}, // cell (-2, 2), 39.5 below: paired
    };
    LinksBoxRun run = links_box_run(around, link, {}, testing::walk_fails);
    std::vector<std::pair<math::Vec3, math::Vec3>> pairs;
    for (const WalkRequest& r : run.memo->walks)
        if (r.arrival_mode == 1) pairs.emplace_back(r.start, math::Vec3{r.target_x, r.target_y, r.target_z});
    const math::Vec3 f = link.foot;
    EXPECT_EQ(pairs, (std::vector<std::pair<math::Vec3, math::Vec3>>{
                         {f, around[3]}, {around[3], f}, {f, around[0]}, {around[0], f}}));
}

}  // namespace
}  // namespace brov::nav

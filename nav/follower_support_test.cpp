/*
 * Tests the follower's graph queries on small hand-made graphs whose distances and heights sit on
 * or near the limits. For the route plan, a scripted memo stands in for the walks: it decides
 * which node is reached and records each request, so the tests can check the order, the number and
 * the flags of the walks as well as the chosen node. Memos and movement hooks are installed for a
 * scope, and one test runs without a memo to show that walks are then simulated.
 */
#include "nav/follower_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "nav/graph_testing.h"
#include "nav/memo_testing.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;
using testing::scripted_walk_memo;

// Built on first use and shared by the tests, which only read it.
const world::CollisionWorld& support_room() {
    static const world::CollisionWorld w = world::build_collision_world(tools::scene_box_room().record, {});
    return w;
}

// The query answers in window order; sorting lets the cases list ids without depending on the cell
// layout.
std::vector<std::uint32_t> support_sorted(std::vector<std::uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(NodesByCellLists, TheClimbsThePointStandsOnElseEveryClimbOfTheWindow) {
    // Two climbs, 0 -> 1 at x = 0 and 2 -> 3 at x = 90; 4 -> 5 rises only 39
    // and 6 -> 7 is a jump; 8 -> 1 climbs from outside the window.
    NavGraph graph = testing::graph_from({{0, 0, 0},
                                          {0, 10, 120},
                                          {90, 0, 0},
                                          {90, 10, 100},
                                          {40, 40, 0},
                                          {40, 50, 39},
                                          {-40, 40, 0},
                                          {-40, 50, 80},
                                          {1000, 0, -50}},
                                         {{0, 1}, {1, 0}, {2, 3}, {4, 5}, {6, 7}, {8, 1}});
    // 6 -> 7 rises 80, so this flag alone keeps it from counting as a climb.
    graph.edges[6][0].flag0 = true;
    struct Case {
        const char* name;
        math::Vec3 point;
        std::vector<std::uint32_t> ends;
    };
    // At (10, 0, 60) the point is 10 from foot 0 and 80 from foot 2, so only the first climb is
    // stood on. At height 120 it is no longer below that climb's top, so the query falls back to
    // the ends of both climbs. (45, 60) is 75 from either foot, with the same result.
    const Case cases[] = {
        {"on the first climb", {10, 0, 60}, {0, 1}},
        {"at its foot", {10, 0, 0}, {0, 1}},
        {"at its top", {10, 0, 120}, {0, 1, 2, 3}},
        {"on the second", {80, 0, 30}, {2, 3}},
        {"a spacing or more from both feet", {45, 60, 30}, {0, 1, 2, 3}},
        {"far from every climb", {4000, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(support_sorted(nodes_by_cell_lists(graph, c.point)), c.ends);
    }
}

TEST(SnapPointToGraph, OnALadderTheClimbsEndsEvenWhenAnotherNodeIsNearer) {
    // The climb 0 (z 0) -> 1 (z 120); node 2 stands nearest to the point.
    NavGraph graph = finished_graph_from({{0, 0, 0}, {40, 0, 120}, {20, 0, 60}}, {{0, 1}, {1, 0}, {2, 0}});
    const math::Vec3 on_ladder{10, 0, 60};
    EXPECT_EQ(nearest_node(graph, on_ladder), 2u);
    // Node 0 is 10 away across and 60 below; node 1 is 30 across and 60 above. Node 2 is level
    // with the point but is no climb's end, as its edge leads down.
    EXPECT_EQ(snap_point_to_graph(graph, on_ladder), 0u);
    EXPECT_EQ(snap_point_to_graph(graph, {35, 0, 110}), 1u);
    // Without a climb it is the nearest node.
    graph.edges[0][0].flag4 = true;
    // With the flag the rise from 0 to 1 no longer counts as a climb, so the list of ends is
    // empty.
    EXPECT_EQ(snap_point_to_graph(graph, on_ladder), 2u);
    EXPECT_EQ(snap_point_to_graph(graph, {5000, 0, 0}), std::nullopt);
}

// Nine nodes around (0, 0, 50) by ascending score: eight level with it at
// 10 to 80 units, the ninth near it on x and y, `ninth_drop` below.
NavGraph support_nine(float ninth_drop) {
    std::vector<math::Vec3> positions;
    for (int i = 1; i <= 8; ++i) positions.push_back({static_cast<float>(i) * 10.0f, 0, 50});
    // About 7 units off across, so its place in the ranking depends on the drop. With no drop it
    // comes first; at 39 or 40 below it comes ninth, outside the first pass of eight.
    positions.push_back({5, 5, 50 - ninth_drop});
    return finished_graph_from(positions);
}

constexpr math::Vec3 SUPPORT_PLAN_POINT{0, 0, 50};

WalkResult support_reach(bool jumped = false) { return {WalkStatus::Arrived, jumped, {}}; }

TEST(PlanFollowRoute, NineCandidatesWithOnlyTheNinthReachable) {
    struct Case {
        const char* name;
        float ninth_drop;
        std::uint32_t flagged_jump;  // a flagged walk to this node arrives jumping; 99: none
        RoutePlan plan;
        std::size_t walks;
    };
    // Nine walks are eight plain ones and the drop. Sixteen are eight plain and eight flagged,
    // with node 8 never asked for, since z 11 is not lower than 50 - 39. Eleven are eight plain
    // ones and the flagged walks to 0, 1 and 2.
    const Case cases[] = {
        {"40 below: the drop pass", 40.0f, 99, {8, RoutePlanCode::Walked}, 9},
        {"39 below: no drop pass", 39.0f, 99, {0, RoutePlanCode::BestCandidate}, 16},
        {"39 below with a flagged jump", 39.0f, 2, {2, RoutePlanCode::FlaggedWalk}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavGraph graph = support_nine(c.ninth_drop);
        const math::Vec3 ninth = graph.positions[8];
        // No node has x = -1, so with 99 no flagged walk can match.
        const math::Vec3 flagged = c.flagged_jump < 8 ? graph.positions[c.flagged_jump] : math::Vec3{-1, -1, -1};
        const auto memo = scripted_walk_memo([&](const WalkRequest& r, bool stall, bool) {
            if (r.target_x == ninth[0] && r.target_y == ninth[1] && r.target_z == ninth[2]) return support_reach();
            if (stall && r.target_x == flagged[0]) return support_reach(true);
            // A default result counts as a walk that did not arrive.
            return WalkResult{};
        });
        const ScopedProbeMemo installed(memo);
        EXPECT_EQ(plan_follow_route(graph, support_room(), SUPPORT_PLAN_POINT, {}), c.plan);
        EXPECT_EQ(memo->asked.size(), c.walks);
        EXPECT_FALSE(probe_stall_jump());
        EXPECT_FALSE(probe_free_jump());
        // Plain walks first, in score order, with no start velocity and the
        // flags as they stand; then the flagged ones with a zero velocity.
        for (std::size_t i = 0; i < memo->asked.size(); ++i) {
            const auto& asked = memo->asked[i];
            // In the drop case all nine walks are plain and the plan ends there, so no index
            // reaches 9. In the other cases the flagged walks start at the ninth.
            const bool flagged_walk = i >= (c.ninth_drop > 39.0f ? 9u : 8u);
            EXPECT_EQ(asked.stall_jump, flagged_walk);
            EXPECT_EQ(asked.free_jump, flagged_walk);
            EXPECT_EQ(asked.request.initial_motion, flagged_walk ? std::optional<math::Vec3>(math::Vec3{}) : std::nullopt);
            EXPECT_EQ(asked.request.start, SUPPORT_PLAN_POINT);
            EXPECT_EQ(asked.request.arrival_mode, 1);
            EXPECT_EQ(asked.request.style, WalkStyle::Walk);
        }
        // The first and eighth requests go to the nodes at 10 and 80 units, so the plain pass
        // follows the score order.
        EXPECT_EQ(memo->asked[0].request.target_x, 10.0f);
        EXPECT_EQ(memo->asked[7].request.target_x, 80.0f);
    }
}

TEST(PlanFollowRoute, TheNodeTestNarrowsTheCandidatesUnlessItRejectsAll) {
    // Without a drop node 8 ranks first and node 7 falls to ninth. Being level with the point,
    // node 7 is no drop either, so an unfiltered plan does not walk to it.
    const NavGraph graph = support_nine(0.0f);
    // Only node 4 (50 units off) is reachable.
    const auto reach_four = [&](const WalkRequest& r, bool, bool) {
        return r.target_x == 50.0f ? support_reach() : WalkResult{};
    };
    struct Case {
        const char* name;
        std::function<bool(std::uint32_t)> accept;
        RoutePlan plan;
    };
    // With only 6 and 7 accepted, the plan ends at 6, the better scored of the two, even though
    // node 4 could be reached: the full list comes back only when the filter takes nothing.
    const Case cases[] = {
        {"rejects all: all are used", [](std::uint32_t) { return false; }, {4, RoutePlanCode::Walked}},
        {"accepts all", [](std::uint32_t) { return true; }, {4, RoutePlanCode::Walked}},
        {"accepts only 6 and 7", [](std::uint32_t n) { return n == 6 || n == 7; }, {6, RoutePlanCode::BestCandidate}},
        {"accepts 4 and 8", [](std::uint32_t n) { return n == 4 || n == 8; }, {4, RoutePlanCode::Walked}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto memo = scripted_walk_memo(reach_four);
        const ScopedProbeMemo installed(memo);
        EXPECT_EQ(plan_follow_route(graph, support_room(), SUPPORT_PLAN_POINT, c.accept), c.plan);
    }
}

TEST(PlanFollowRoute, APlainWalkMustNotJumpAndAFlaggedOneMust) {
    // Level with the point, node 8 (7 units off) comes first, then 0 to 6.
    const NavGraph graph = support_nine(0.0f);
    // Every walk to node 0 arrives jumping; flagged walks elsewhere arrive
    // without a jump.
    const auto memo = scripted_walk_memo([](const WalkRequest& r, bool stall, bool) {
        // Node 0 arrives jumping with or without the flags, so the plain pass must refuse it and
        // the flagged pass take it. Flagged arrivals elsewhere have no jump and must be passed
        // over.
        return r.target_x == 10.0f ? support_reach(true) : (stall ? support_reach(false) : WalkResult{});
    });
    const ScopedProbeMemo installed(memo);
    EXPECT_EQ(plan_follow_route(graph, support_room(), SUPPORT_PLAN_POINT, {}),
              (RoutePlan{0, RoutePlanCode::FlaggedWalk}));
    // Eight plain walks, then the flagged ones to 8 (no jump) and 0.
    EXPECT_EQ(memo->asked.size(), 10u);
}

TEST(PlanFollowRoute, NoNodeInTheWindowAndFlagsClearAfterAFailedWalk) {
    const NavGraph graph = finished_graph_from({{5000, 0, 0}});
    // Only the code is compared, because the node carries no meaning with NoCandidate. The empty
    // graph below must give the same answer without an error.
    EXPECT_EQ(plan_follow_route(graph, support_room(), SUPPORT_PLAN_POINT, {}).code, RoutePlanCode::NoCandidate);
    EXPECT_EQ(plan_follow_route(NavGraph{}, support_room(), SUPPORT_PLAN_POINT, {}).code,
              RoutePlanCode::NoCandidate);

    const NavGraph nine = support_nine(0.0f);
    const auto memo = scripted_walk_memo([](const WalkRequest&, bool stall, bool) -> WalkResult {
        // The eight plain walks fail quietly, so the throw comes from the first flagged walk,
        // while both flags are raised.
        if (stall) internal_error("a walk broke");
        return {};
    });
    const ScopedProbeMemo installed(memo);
    EXPECT_THROW((void)plan_follow_route(nine, support_room(), SUPPORT_PLAN_POINT, {}), InternalError);
    // The flags are down although the plan was left by an exception, which shows that the scope
    // object lowers them.
    EXPECT_FALSE(probe_stall_jump());
    EXPECT_FALSE(probe_free_jump());
}

TEST(PlanFollowRoute, WithoutAMemoEachWalkIsSimulated) {
    // A memo left on the thread could answer the walks itself, and the check for commands below
    // would then prove nothing.
    ASSERT_EQ(thread_probe_memo(), nullptr);
    testing::ScriptedGround walled;
    // The wall stands between the start at 0 and node 0 at x = 40, while the way to node 1 at x =
    // -60 is free.
    walled.wall_x = 20.0f;
    const auto hook = testing::scripted_hook(walled);
    const ScopedMoveHook installed(hook);
    const world::CollisionWorld floor = world::build_collision_world(tools::nav_room_floor().record, {});
    // Node 0 lies nearer but behind the wall.
    const NavGraph graph = finished_graph_from({{40, 0, 0}, {-60, 0, 0}});
    EXPECT_EQ(plan_follow_route(graph, floor, {0, 0, 0}, {}), (RoutePlan{1, RoutePlanCode::Walked}));
    // Commands reached the hook, so the answer came from simulated moves.
    EXPECT_FALSE(hook->commands().empty());
}

TEST(PathIndexNext, PlainStepsOnly) {
    // Heights 0, 18, 36.5, then level; 2 -> 3 carries a flag; 3 has no edge
    // to 4; 4 -> 5 is blocked.
    NavGraph graph = finished_graph_from({{0, 0, 0}, {40, 0, 18}, {80, 0, 36.5f}, {120, 0, 36.5f}, {160, 0, 36.5f},
                                          {200, 0, 36.5f}},
                                         {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 4}});
    const std::vector<std::uint32_t> route{0, 1, 2, 3, 4, 5};
    const std::vector<BlockedEdge> blocked{{5, 4, 10}, {4, 5, 100}};
    struct Case {
        std::size_t i;
        bool plain;
    };
    // Step 0 rises exactly 18 and passes; step 1 rises 18.5 and does not. Step 3 has no edge but
    // is level and unblocked, so it passes. Step 5 is the route's last node and 9 lies past its
    // end, and both answer true.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{3, true}, Case{4, false}, Case{5, true}, Case{9, true}}) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(path_index_next(route, blocked, graph, c.i), c.plain);
    }
    EXPECT_TRUE(path_index_next(route, {}, graph, 4));
    // A block on the way back, from 5 to 4, does not stop the step from 4 to 5.
    EXPECT_TRUE(path_index_next(route, std::vector<BlockedEdge>{{5, 4, 10}}, graph, 4));
    // Step 2 is plain until the loop below sets a flag on its edge, so each false there is due to
    // the flag.
    EXPECT_TRUE(path_index_next(route, blocked, graph, 2));
    for (int flag = 0; flag < 5; ++flag) {
        SCOPED_TRACE(flag);
        // Node 2 has a single edge, the one to 3. Each round sets one flag and clears the other
        // four, so every flag is shown to refuse the step by itself.
        NavEdge& edge = graph.edges[2][0];
        edge.flag0 = flag == 0;
        edge.flag1 = flag == 1;
        edge.flag2 = flag == 2;
        edge.flag3 = flag == 3;
        edge.flag4 = flag == 4;
        EXPECT_FALSE(path_index_next(route, blocked, graph, 2));
    }
}

TEST(NodeRecheckWalk, OffWithoutAWorldOrTheFlag) {
    const NavGraph graph = finished_graph_from({{-100, 0, 0}, {100, 0, 0}}, {{0, 1}, {1, 0}});
    const world::CollisionWorld& room = support_room();
    // The points lie at another node, at the goal node and far from both. When the check is off
    // the answer is the goal in each case, even where another node stands at the point.
    for (const math::Vec3& q : {math::Vec3{100, 0, 0}, math::Vec3{-100, 0, 0}, math::Vec3{9000, 0, 0}}) {
        EXPECT_EQ(node_recheck_walk(false, 0, graph, &room, {0, 0, 0}, q), (NodeRecheck{false, 0}));
        EXPECT_EQ(node_recheck_walk(true, 0, graph, nullptr, {0, 0, 0}, q), (NodeRecheck{false, 0}));
    }
}

TEST(NodeRecheckWalk, AReachableOtherNodeBehindAWallCallsForANewRoute) {
    const ScopedMoveHook installed(std::make_shared<testing::RecordingMoveHook>());
    const world::CollisionWorld walled =
        world::build_collision_world(tools::scene_room_with_brushes({{{40, -256, 0}, {56, 256, 256}, 1, {}}}).record, {});
    const world::CollisionWorld& open = support_room();
    // 0 and 1 reach each other; 2 reaches 0 but nothing reaches 2.
    const NavGraph graph =
        finished_graph_from({{-100, 0, 0}, {100, 0, 0}, {100, 150, 0}}, {{0, 1}, {1, 0}, {2, 0}});
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        math::Vec3 goal_point;
        NodeRecheck answer;
    };
    // The wall spans x 40 to 56, between the start at 0 and the nodes at x = 100. Node 2 is behind
    // it too, so its false comes from the graph: 0 does not reach 2, and a new route could not
    // lead there. In the open, node 1 is still reported but no new route is asked for.
    const Case cases[] = {
        {"behind a wall", &walled, {100, 0, 0}, {true, 1}},
        {"in the open", &open, {100, 0, 0}, {false, 1}},
        {"the goal node itself", &walled, {-100, 0, 0}, {false, 0}},
        {"a node the goal cannot reach", &walled, {100, 150, 0}, {false, 2}},
        {"no node near the point", &walled, {9000, 0, 0}, {false, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(node_recheck_walk(true, 0, graph, c.world, {0, 0, 0}, c.goal_point), c.answer);
    }
}

TEST(ReplacementNodeNear, ExcludedUnreachableAndTheTwoWindows) {
    // Spacing 48: node 1 is one cell from 0, node 3 two cells, node 2 ten.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 0}, {480, 0, 0}, {96, 0, 0}},
                                               {{0, 1}, {1, 0}, {0, 2}, {2, 0}});
    const std::vector<std::uint32_t> excluded{0, 1};
    // Node 3 is inside this window, but nothing leads to it from 0, and node 2 lies ten cells
    // away, outside a half-size of 6.
    EXPECT_EQ(replacement_node_near(graph, 0, excluded, 0, 6), std::nullopt);
    // A half-size of 13 takes in node 2, which 0 reaches.
    EXPECT_EQ(replacement_node_near(graph, 0, excluded, 0, 13), 2u);
    EXPECT_EQ(replacement_node_near(graph, 0, std::vector<std::uint32_t>{0}, 0, 6), 1u);
    // With nothing excluded the node stands in for itself, so a caller that wants another one must
    // list it.
    EXPECT_EQ(replacement_node_near(graph, 0, {}, 0, 6), 0u);
    // From 3, which reaches nothing but itself.
    EXPECT_EQ(replacement_node_near(graph, 0, {}, 3, 6), 3u);
    // Id 7 is not in the graph, so it reaches no component and every node of the window is
    // refused.
    EXPECT_EQ(replacement_node_near(graph, 0, {}, 7, 13), std::nullopt);

    // When all the nodes are excluded, widening the window does not help.
    const NavGraph pair = finished_graph_from({{0, 0, 0}, {48, 0, 0}}, {{0, 1}, {1, 0}});
    for (const std::int32_t window : {6, 13}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(replacement_node_near(pair, 0, std::vector<std::uint32_t>{0, 1}, 0, window), std::nullopt);
    }
}

}  // namespace
}  // namespace brov::nav

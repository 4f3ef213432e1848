/*
 * Checks the follower queries on small hand-built graphs whose expected answers can be worked out
 * on paper. Tests of pure geometry need only a graph and a follower state. Those that reach a walk
 * test install a scripted memo for their scope, which supplies the walk result in place of a
 * simulated one and can record the requests. States that walk tests write to are made afresh for
 * each scenario, because results kept in them would otherwise carry over.
 */
#include "nav/follower_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "nav/graph_testing.h"
#include "nav/memo_backends.h"
#include "nav/memo_testing.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;

// Index 1 puts the bot on the first edge of the path; index 0 leaves it without a current edge.
FollowerState query_state(std::vector<std::uint32_t> path, std::uint64_t index) {
    FollowerState state;
    state.path = std::move(path);
    state.path_index = index;
    return state;
}

// Built on first use and then shared by reference, so the tests pay for the collision world once.
const world::CollisionWorld& query_floor() {
    static const world::CollisionWorld w = world::build_collision_world(tools::nav_room_floor().record, {});
    return w;
}

TEST(RouteQueries, AnEmptyRouteHasNoEdgeToAskAbout) {
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 0}}, {{0, 1}});
    FollowerState state;
    // No walk may run: the thread has no player move and no memo.
    EXPECT_FALSE(ladder_climb_foot(state, graph).has_value());
    EXPECT_FALSE(ladder_descent_alignment(state, graph).has_value());
    // The move state is one that allows a launch, on the ground with a fresh stamp, so only the
    // lack of a route can refuse it.
    EXPECT_FALSE(jump_launch_point(state, graph, {0, 0, 0}, {true, false, 0.0f, false}).has_value());
    EXPECT_EQ(straight_run_length(state, graph, {0, 0, 0}), 0.0f);
    EXPECT_FALSE(drop_ahead_walkable(state, graph, &query_floor(), {0, 0, 100}, 39.0f));
    EXPECT_FALSE(drop_ahead_unwalkable(state, graph, &query_floor(), {0, 0, 100}));
    EXPECT_FALSE(recheck_launch_edge(state, graph, query_floor(), {0, 0, 0}));
    EXPECT_TRUE(collect_range_points({}, graph).empty());
    // A single node has nothing to pair with.
    EXPECT_TRUE(collect_range_pairs(std::vector<std::uint32_t>{4}).empty());
}

TEST(RouteQueries, CollectsARoutesPointsAndPairs) {
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 0}, {96, 0, 8}});
    const std::vector<std::uint32_t> path{0, 1, 2};
    // The first node is left out of the points but appears in the first pair.
    EXPECT_EQ(collect_range_points(path, graph), (std::vector<math::Vec3>{{48, 0, 0}, {96, 0, 8}}));
    EXPECT_EQ(collect_range_pairs(path), (std::vector<NodePair>{{0, 1}, {1, 2}}));
}

TEST(LadderDescentAlignment, TheNearestLadderBoxOfALethalDrop) {
    // A drop of 500 from (0, 0) to (40, 0).
    NavGraph graph = finished_graph_from({{0, 0, 500}, {40, 0, 0}}, {{0, 1}});
    const FollowerState state = query_state({0, 1}, 1);
    struct Case {
        const char* name;
        std::vector<LadderBox> boxes;
        std::optional<LadderDescent> answer;
    };
    // The lower node is at (40, 0), and distances run in 2D from it and from (0, 0). The box at x
    // 200 is 160 away from the nearer node, past the reach of 96. The tall box is 80 deep in y and
    // 10 in x, so the bot faces along x. The square boxes use the y axis, and the sign of their
    // centre's offset, 30 or -30, picks the yaw. In the last case the sums are about 72.4 for the
    // first box and 56.1 for the second.
    const Case cases[] = {
        {"no box near both nodes", {{{200, -10, 0}, {210, 10, 500}}}, std::nullopt},
        {"a tall box east of the bottom", {{{60, -40, 0}, {70, 40, 500}}}, LadderDescent{0.0f, 40, 0}},
        {"a square box north of it", {{{30, 20, 0}, {50, 40, 500}}}, LadderDescent{90.0f, 40, 0}},
        {"a square box south of it", {{{30, -40, 0}, {50, -20, 500}}}, LadderDescent{-90.0f, 40, 0}},
        {"equal sums take the earlier box",
         {{{30, 20, 0}, {50, 40, 500}}, {{30, -40, 0}, {50, -20, 500}}},
         LadderDescent{90.0f, 40, 0}},
        {"a strictly nearer later box",
         {{{30, 30, 0}, {50, 50, 500}}, {{30, -40, 0}, {50, -20, 500}}},
         LadderDescent{-90.0f, 40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.ladder_boxes = c.boxes;
        EXPECT_EQ(ladder_descent_alignment(state, graph), c.answer);
    }
    // A drop that does not kill needs no ladder.
    FollowerState low = state;
    // The drop of 500 falls short of 600, so the query stops before it looks at the boxes; the box
    // set next is one that gave an answer above.
    low.lethal_drop_override = 600.0f;
    graph.ladder_boxes = cases[1].boxes;
    EXPECT_FALSE(ladder_descent_alignment(low, graph).has_value());
}

TEST(LadderClimbFoot, TheFootNodeOfAClimbWithALadderFace) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {60, 0, 128}, {100, 0, 128}}, {{0, 1}, {1, 2}});
    graph.ladder_boxes = {{{30, -32, 0}, {46, 32, 128}}};
    // The first edge climbs 128 with a ladder face near its foot, so the answer is that foot's x
    // and y.
    EXPECT_EQ(ladder_climb_foot(query_state({0, 1, 2}, 1), graph), (std::array<float, 2>{0, 0}));
    // The second edge is level, which fails the height test even though the ladder is still in the
    // graph.
    EXPECT_FALSE(ladder_climb_foot(query_state({0, 1, 2}, 2), graph).has_value());
    graph.ladder_boxes.clear();
    EXPECT_FALSE(ladder_climb_foot(query_state({0, 1, 2}, 1), graph).has_value());
}

TEST(TeamRoutePairs, TeammatesPairsOnceEachAsLowHigh) {
    const std::vector<BotRoute> routes{
        {1, 7, {{5, 6}, {6, 9}}},
        {2, 7, {{9, 6}, {3, 2}}},
        {3, 8, {{1, 4}}},
        {4, 7, {{10, 11}}},
    };
    // Client 4 gets the routes of clients 1 and 2. The pair {9, 6} of client 2 turns into (6, 9),
    // which client 1 also has, so it appears once; client 3 is on another team.
    EXPECT_EQ(team_route_pairs(routes, 4, 7), (std::vector<NodePair>{{2, 3}, {5, 6}, {6, 9}}));
    EXPECT_EQ(team_route_pairs(routes, 1, 7), (std::vector<NodePair>{{2, 3}, {6, 9}, {10, 11}}));
    const std::uint64_t spread[] = {2};
    // Being on the team is not enough here: client 1 is missing from the spread set, so its pair
    // (5, 6) drops out.
    EXPECT_EQ(team_route_pairs_in_set(routes, spread, 4, 7), (std::vector<NodePair>{{2, 3}, {6, 9}}));

    const std::vector<NodePair> old_pairs{{2, 3}};
    const std::vector<NodePair> new_pairs{{2, 3}, {6, 9}};
    const std::vector<std::uint32_t> path{3, 2, 6, 9};
    // The path crosses (2, 3), (2, 6) and (6, 9). The first is in both lists and the second in
    // neither, so the last one decides.
    EXPECT_TRUE(path_meets_new_pairs(path, 0, new_pairs, old_pairs));
    EXPECT_FALSE(path_meets_new_pairs(path, 0, old_pairs, old_pairs));
    // Starting at the last node leaves no pair to test, whereas starting one node earlier, as in
    // the next check, still covers (6, 9).
    EXPECT_FALSE(path_meets_new_pairs(path, 3, new_pairs, {}));
    EXPECT_TRUE(path_meets_new_pairs(path, 2, new_pairs, {}));
    // The only pair crossed is an old one, so being in the new list as well does not count.
    EXPECT_FALSE(path_meets_new_pairs(std::vector<std::uint32_t>{3, 2}, 0, new_pairs, old_pairs));
}

TEST(BotsMotion, OthersAndTeammatesInListOrder) {
    const std::vector<BotPeerMotion> motions{
        {0, {1, 0, 0}, {}}, {1, {2, 0, 0}, {}}, {2, {3, 0, 0}, {5, 0, 0}}, {9, {4, 0, 0}, {}}};
    const std::vector<std::uint32_t> teams{1, 1, 1};
    // Client 9 lies past the end of the team table. It still counts among the other bots, but not
    // among the teammates checked next.
    EXPECT_EQ(other_bots_motion(motions, 1),
              (std::vector<PeerMotion>{{{1, 0, 0}, {}}, {{3, 0, 0}, {5, 0, 0}}, {{4, 0, 0}, {}}}));
    EXPECT_EQ(teammates_motion(motions, 1, teams, 1),
              (std::vector<PeerMotion>{{{1, 0, 0}, {}}, {{3, 0, 0}, {5, 0, 0}}}));
}

TEST(StraightRunLength, StopsAtFlaggedEdgesStepsAndAfterFortyNodes) {
    // A straight line of 60 nodes 48 apart.
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < 60; ++id) {
        positions.push_back({static_cast<float>(id) * 48.0f, 0, 0});
        if (id > 0) edges.emplace_back(id - 1, id);
    }
    std::vector<std::uint32_t> path;
    for (std::uint32_t id = 0; id < 60; ++id) path.push_back(id);
    struct Case {
        const char* name;
        int flag;  // which flag the edge 4 -> 5 takes; -1 none
        float step;  // the height of nodes 5 on
        float length;
    };
    // The origin at x 38 is 10 short of node 1, where the run begins. Without a stop, 40 nodes
    // give that 10 plus 39 legs of 48, or 1882. A stop at the edge 4 -> 5 leaves nodes 1 to 4, so
    // 10 plus 3 legs, or 154. The last two cases sit on either side of the step limit, which lets
    // exactly 18 pass.
    const Case cases[] = {
        {"forty nodes", -1, 0, 10.0f + 39 * 48.0f},
        {"a jump edge", 0, 0, 10.0f + 3 * 48.0f},
        {"a lip edge", 1, 0, 10.0f + 3 * 48.0f},
        {"a damaging drop", 3, 0, 10.0f + 3 * 48.0f},
        {"a mantle is not in the way", 4, 0, 10.0f + 39 * 48.0f},
        {"a step of 19", -1, 19, 10.0f + 3 * 48.0f},
        {"a step of 18", -1, 18, 10.0f + 39 * 48.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<math::Vec3> p = positions;
        // Raising every node from 5 on leaves one single step, between nodes 4 and 5, with level
        // ground on both sides.
        for (std::size_t id = 5; id < p.size(); ++id) p[id][2] = c.step;
        NavGraph graph = finished_graph_from(p, edges);
        NavEdge& e = graph.edges[4][0];
        e.flag0 = c.flag == 0;
        e.flag1 = c.flag == 1;
        e.flag3 = c.flag == 3;
        e.flag4 = c.flag == 4;
        FollowerState state = query_state(path, 1);
        EXPECT_EQ(straight_run_length(state, graph, {38, 0, 0}), c.length);
        // The same route now measures 0, whatever the flags and heights say.
        state.final_approach = true;
        EXPECT_EQ(straight_run_length(state, graph, {38, 0, 0}), 0.0f);
    }
}

TEST(StraightRunLength, StopsAtTheFirstNodeOffTheLine) {
    const NavGraph graph =
        finished_graph_from({{0, 0, 0}, {48, 0, 0}, {96, 10, 0}, {144, 40, 0}}, {{0, 1}, {1, 2}, {2, 3}});
    // Node 3 puts node 1 more than 16 units off the line from the origin.
    EXPECT_FLOAT_EQ(straight_run_length(query_state({0, 1, 2, 3}, 1), graph, {0, 0, 0}), 48.0f + std::sqrt(48.0f * 48.0f + 100.0f));
}

TEST(JumpLaunchPoint, WhereToStandForAJumpEdge) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 60}}, {{0, 1}});
    graph.edges[0][0].flag0 = true;
    const LaunchMoveState standing{true, false, 0.0f, false};
    struct Case {
        const char* name;
        math::Vec3 origin;
        LaunchMoveState move;
        std::optional<math::Vec3> answer;
    };
    // The landing is 60 above the start node. From a height of 12 the bot is more than 8 up with
    // 48 still to climb, so it launches where it stands; at 18 it is too far above the start to
    // use it. A stamp of exactly 500 ms is already stale, and the exemption lifts only that
    // condition.
    const Case cases[] = {
        {"near the start node", {-10, 0, 0}, standing, math::Vec3{0, 0, 0}},
        {"already on the way up", {10, 0, 12}, standing, math::Vec3{10, 0, 12}},
        {"18 or more above the start", {10, 0, 18}, standing, std::nullopt},
        {"in the air", {-10, 0, 0}, {false, false, 0.0f, false}, std::nullopt},
        {"on a ladder", {-10, 0, 0}, {true, true, 0.0f, false}, std::nullopt},
        {"a stale stamp", {-10, 0, 0}, {true, false, 500.0f, false}, std::nullopt},
        {"a stale stamp, exempt", {-10, 0, 0}, {true, false, 500.0f, true}, math::Vec3{0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jump_launch_point(query_state({0, 1}, 1), graph, c.origin, c.move), c.answer);
    }
    FollowerState remembered = query_state({0, 1}, 1);
    // An edge that matches the remembered one is refused, although the same origin and move gave a
    // launch point in the table.
    remembered.remembered_flag0_edge = EdgeNodes{0, 1};
    EXPECT_FALSE(jump_launch_point(remembered, graph, {-10, 0, 0}, standing).has_value());
    // A planned start with a lead-in launches from where the bot stands.
    FollowerState lead_in = query_state({0, 1}, 0);
    lead_in.start_route_code = 1;
    // The answer is the origin itself, 30 units short of the first node, because at index 0 no
    // start node exists to walk back to.
    EXPECT_EQ(jump_launch_point(lead_in, graph, {-30, 5, 0}, standing), (math::Vec3{-30, 5, 0}));
    graph.edges[0][0].flag0 = false;
    // With the flag cleared this is an ordinary edge, and at index 1 the lead-in does not apply
    // either.
    EXPECT_FALSE(jump_launch_point(query_state({0, 1}, 1), graph, {-10, 0, 0}, standing).has_value());
}

TEST(RecheckLaunchEdge, AFailedWalkBlocksTheEdgeOnceAndABlockedEdgeWalksNothing) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 60}}, {{0, 1}});
    graph.edges[0][0].flag0 = true;
    graph.edges[0][0].flag2 = true;
    graph.edges[0][0].waypoint = std::array<float, 2>{30, 0};
    std::vector<WalkRequest> walks;
    bool arrive = false;
    // `arrive` is captured by reference, so changing it later changes the answer of the memo
    // already installed, while `walks` collects the requests.
    const std::shared_ptr<testing::ScriptedWalkMemo> memo =
        testing::scripted_walk_memo([&](const WalkRequest& r, bool, bool) {
            walks.push_back(r);
            return WalkResult{arrive ? WalkStatus::Arrived : WalkStatus::Failed, 1, {}};
        });
    const ScopedProbeMemo installed(memo);

    FollowerState blocked = query_state({0, 1}, 1);
    block_edge(blocked, 0, 1);
    EXPECT_FALSE(recheck_launch_edge(blocked, graph, query_floor(), {-5, 0, 0}));
    // An empty list shows that the block is looked up before any walk is asked for.
    EXPECT_TRUE(walks.empty());

    arrive = true;
    FollowerState walking = query_state({0, 1}, 1);
    EXPECT_FALSE(recheck_launch_edge(walking, graph, query_floor(), {-5, 0, 0}));
    ASSERT_EQ(walks.size(), 1u);
    // The target's x is the edge's waypoint, not the landing node's 48, while its height is that
    // of the landing node.
    EXPECT_EQ(walks[0].target_x, 30.0f);
    EXPECT_EQ(walks[0].target_z, 60.0f);
    EXPECT_EQ(walks[0].style, WalkStyle::CrouchJump);
    // The success is stored under the node pair, with 1 as the answer.
    EXPECT_EQ(walking.edge_recheck_cache, (EdgePairCache{0, 1, 1}));

    arrive = false;
    walks.clear();
    // A new state is needed: the cached success in `walking` would answer without a walk and hide
    // the failure.
    FollowerState failing = query_state({0, 1}, 1);
    failing.goal_node = 1;
    EXPECT_TRUE(recheck_launch_edge(failing, graph, query_floor(), {-5, 0, 0}));
    EXPECT_EQ(walks.size(), 1u);
    // The block survives the reset, while the path and the goal node are gone.
    EXPECT_EQ(failing.blocked_edges, (std::vector<BlockedEdge>{{0, 1, 200}}));
    EXPECT_TRUE(failing.path.empty());
    EXPECT_FALSE(failing.goal_node.has_value());
}

TEST(DropAhead, WalkableAndUnwalkableDropsOfTheCurrentEdge) {
    NavGraph graph = finished_graph_from({{0, 0, 100}, {48, 0, 0}}, {{0, 1}});
    struct Case {
        const char* name;
        bool jump;
        WalkStatus walk;
        float origin_z;
        bool walkable;
        bool unwalkable;
    };
    // The edge falls from 100 to 0. From 100 the lower node is well below the 39 limit and the
    // walk decides. From 30 the limit would be -9, so both queries answer false without consulting
    // the walk. The jump edge is walkable despite a failing walk because its flag is read first.
    const Case cases[] = {
        {"a walk down", false, WalkStatus::Arrived, 100, true, false},
        {"no walk down", false, WalkStatus::Failed, 100, false, true},
        {"a jump edge", true, WalkStatus::Failed, 100, true, false},
        {"the bot already near the bottom", false, WalkStatus::Failed, 30, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph.edges[0][0].flag0 = c.jump;
        const ScopedProbeMemo installed(testing::scripted_walk_memo(
            [&](const WalkRequest&, bool, bool) { return WalkResult{c.walk, 0, {}}; }));
        // Made inside the loop so that a walk result stored in the state by one case cannot answer
        // the next.
        FollowerState state = query_state({0, 1}, 1);
        EXPECT_EQ(drop_ahead_walkable(state, graph, &query_floor(), {0, 0, c.origin_z}, 39.0f), c.walkable);
        EXPECT_EQ(drop_ahead_unwalkable(state, graph, &query_floor(), {0, 0, c.origin_z}), c.unwalkable);
        // With no world both queries answer false, even in the cases where one of them was true
        // above.
        EXPECT_FALSE(drop_ahead_walkable(state, graph, nullptr, {0, 0, c.origin_z}, 39.0f));
        EXPECT_FALSE(drop_ahead_unwalkable(state, graph, nullptr, {0, 0, c.origin_z}));
    }
}

}  // namespace
}  // namespace brov::nav

/*
 * Drives the route following through follow_path_core, on small graphs with a route planted in the
 * state instead of planned. Passing no world leaves only the geometric rules, while tests with a
 * room pair its brushes, seen by floor checks, with a scripted walker that answers the simulated
 * moves. The two can disagree on purpose, which lets a test fail one kind of check and not the
 * other. Most tests are tables of cases around one threshold, and they read the outcome from
 * path_index and the rest of the state.
 */
#include "nav/follower_follow.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "nav/finish.h"
#include "nav/graph_testing.h"
#include "nav/memo_backends.h"
#include "nav/memo_testing.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;

// A bot already on a route toward goal node `path.back()`.
struct RouteBot {
    FollowerState state;
    math::Vec3 origin{};
    BotMotion motion{{}, false, true, false};
    std::uint64_t rng = 1;

    RouteBot(std::vector<std::uint32_t> path, std::uint64_t index) {
        // The goal is read before the path is moved from; swapping these two lines would read an
        // empty vector.
        state.goal_node = path.back();
        state.path = std::move(path);
        state.path_index = index;
        // Matches the kind of goal that frame passes, so the planted route is not met as one for
        // another kind.
        state.goal_kind_seen = 2;
        // Any real distance is far below this, so the first frame counts as progress.
        state.progress_best = 1e9f;
    }

    // The default budget of 0 is for tests that only follow; the one that needs a new plan passes
    // its own.
    FollowerMove frame(const NavGraph& graph, const world::CollisionWorld* world = nullptr,
                       std::uint32_t budget = 0) {
        FollowerMove out;
        // The goal point is the goal node's own position, or the origin once the node has been
        // forgotten.
        const FollowerGoal goal{2, state.goal_node ? graph.positions.at(*state.goal_node) : math::Vec3{}};
        follow_path_core(out, state, graph, world, goal, origin, motion, budget, rng);
        return out;
    }
};

world::CollisionWorld follow_room(const std::vector<tools::RoomBrush>& brushes = {}) {
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

// A full-height wall across the room from x0 to x1.
tools::RoomBrush follow_wall(float x0, float x1) { return {{x0, -256, 0}, {x1, 256, 256}, 1, {}}; }

// The scripted walker on a flat floor, with a wall of its own when asked.
std::shared_ptr<testing::RecordingMoveHook> follow_walker(std::optional<float> wall_x = std::nullopt) {
    // This wall exists only for the walker. The collision world knows nothing of it, so a floor
    // check can succeed where the simulated walk is stopped.
    testing::ScriptedGround ground;
    ground.wall_x = wall_x;
    // The ground is captured by value because the hook outlives this function.
    return std::make_shared<testing::RecordingMoveHook>(
        [ground](ProbeBody& body, const ProbeCmd& cmd, std::int32_t ms) { ground.move(body, cmd, ms); });
}

// Nodes 48 apart along x from x0 at height z, linked both ways.
NavGraph follow_line(std::uint32_t count, float x0 = 0.0f, float z = 0.0f) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < count; ++id) {
        positions.push_back({x0 + static_cast<float>(id) * 48.0f, 0.0f, z});
        // The first node has no neighbour to link back to; each later one adds both directions.
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    return finished_graph_from(std::move(positions), edges);
}

TEST(FollowRoute, TheHeightBandOfAWaypointDependsOnTheNodeAfterIt) {
    struct Case {
        const char* name;
        float next_z;
        bool reached;
    };
    const Case cases[] = {
        {"next node 18 below: 48 above is level", -18.0f, true},
        {"next node 30 below: 8 above is too high", -30.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, c.next_z}}, {{0, 1}, {1, 0}});
        RouteBot bot({0, 1}, 0);
        // At 20 units the bot is near enough in both cases, so only the height of 40 decides:
        // inside the band of 48, outside the band of 8.
        bot.origin = {-20, 0, 40};
        EXPECT_EQ(bot.frame(graph).kind, 1u);
        EXPECT_EQ(bot.state.path_index, c.reached ? 1u : 0u);
    }
}

TEST(FollowRoute, ThirtyUnitsFromTheWaypointOnlyHavingPassedItOnAFloorToTheNext) {
    const ScopedMoveHook hook(follow_walker());
    const world::CollisionWorld open = follow_room();
    const world::CollisionWorld walled = follow_room({follow_wall(64, 80)});
    // The bot is 30 units out, beyond the 24 that count as near, so only passing can reach the
    // node. From x 30 the next node is 98 away, less than the 128 between the nodes; from -30 it
    // is 158.
    const NavGraph graph = finished_graph_from({{0, 0, 1}, {128, 0, 1}}, {{0, 1}, {1, 0}});
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        math::Vec3 origin;
        bool reached;
    };
    const Case cases[] = {
        {"past it toward the next", &open, {30, 0, 1}, true},
        {"behind it", &open, {-30, 0, 1}, false},
        {"past it, a wall before the next", &walled, {30, 0, 1}, false},
        {"past it, no world", nullptr, {30, 0, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteBot bot({0, 1}, 0);
        bot.origin = c.origin;
        bot.frame(graph, c.world);
        EXPECT_EQ(bot.state.path_index, c.reached ? 1u : 0u);
    }
}

TEST(FollowRoute, ALipEdgeIsStartedOnlyFromAStandstillAtTheWaypoint) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 20}}, {{0, 1}, {1, 0}});
    // The flag is set by hand after the graph is finished; node 0 has just this one edge.
    graph.edges[0][0].flag1 = true;
    struct Case {
        const char* name;
        float x;
        bool stalled;
        bool started;
    };
    const Case cases[] = {
        {"moving at 5 units", 5, false, false},
        {"stalled at 5 units", 5, true, true},
        {"stalled at 15 units", -15, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteBot bot({0, 1}, 0);
        // Held edges need less than 12 units and a stalled bot. The second case meets both, while
        // each of the others misses exactly one.
        bot.origin = {c.x, 0, 0};
        bot.motion.stalled = c.stalled;
        const FollowerMove move = bot.frame(graph);
        EXPECT_EQ(bot.state.path_index, c.started ? 1u : 0u);
        EXPECT_EQ(move.point, graph.positions[c.started ? 1 : 0]);
    }
}

TEST(FollowRoute, FortyOneFramesWithoutProgressBlockTheEdgeOrCoolDownAtTheStart) {
    const NavGraph graph = follow_line(3);
    struct Case {
        const char* name;
        std::uint64_t index;
    };
    const Case cases[] = {{"on the second edge", 1}, {"at the route's start", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteBot bot({0, 1, 2}, c.index);
        // A hundred units to the side is too far to arrive and too near to drop the route, so the
        // measure stays the same in every frame.
        bot.origin = {graph.positions[c.index][0], 100, 0};
        // The first frame sets the best and the next 40 stall, which leaves the count exactly at
        // its limit. The 42nd frame goes over it.
        for (int frame = 0; frame < 41; ++frame) ASSERT_EQ(bot.frame(graph).kind, 1u) << frame;
        EXPECT_EQ(bot.state.progress_stall, 40u);
        EXPECT_EQ(bot.frame(graph).kind, 0u);
        EXPECT_TRUE(bot.state.path.empty());
        EXPECT_EQ(bot.state.fail_count, 1u);
        EXPECT_TRUE(bot.state.replan_fresh);
        if (c.index > 0) {
            // The last number is the 42nd frame plus 200.
            EXPECT_EQ(bot.state.blocked_edges, (std::vector<BlockedEdge>{{0, 1, 42 + 200}}));
            EXPECT_EQ(bot.state.cooldown, 0u);
        } else {
            EXPECT_TRUE(bot.state.blocked_edges.empty());
            EXPECT_EQ(bot.state.cooldown, 20u);
        }
    }
}

TEST(FollowRoute, AProgressOfOneUnitAFrameKeepsTheRoute) {
    const NavGraph graph = follow_line(3);
    RouteBot bot({0, 1, 2}, 1);
    bot.origin = {48, 100, 0};
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_EQ(bot.frame(graph).kind, 1u) << frame;
        // A gain of 1.5 beats the one-unit margin in each frame. After the last check the bot has
        // come down from 100 to 56.5, still outside arrival range.
        bot.origin[1] -= 1.5f;
    }
    EXPECT_EQ(bot.state.progress_stall, 0u);
}

TEST(FollowRoute, FarFromTheWaypointTheRouteDropsAndTheNextFramePlans) {
    const NavGraph graph = [] {
        NavGraph g = testing::lattice_graph(3, 6);
        finish_nav_graph(g);
        return g;
    }();
    RouteBot bot({0, 1, 2}, 1);
    // 202 units from the waypoint, just past four spacings of 48. The waypoint is no higher than
    // the bot, so no edge is blocked.
    bot.origin = {48, 4 * 48 + 10, 0};
    EXPECT_EQ(bot.frame(graph).kind, 0u);
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(bot.state.goal_node, 2u);
    EXPECT_TRUE(bot.state.blocked_edges.empty());
    // The drop left the goal node in place, so with a budget the next frame can plan to it again.
    EXPECT_EQ(bot.frame(graph, nullptr, 4000).kind, 1u);
    EXPECT_FALSE(bot.state.path.empty());
    EXPECT_EQ(bot.state.path.back(), 2u);
}

TEST(FollowRoute, CornerCuttingSkipsOneNodeAFrameAndNeverPastAFlaggedEdge) {
    const ScopedMoveHook hook(follow_walker());
    const world::CollisionWorld room = follow_room();
    NavGraph graph = follow_line(6, -144.0f, 1.0f);
    RouteBot bot({0, 1, 2, 3, 4, 5}, 1);
    bot.origin = {-134, 0, 1};
    // The nodes stand at -144, -96, -48, 0 and on. From -134 the node at 0 is 134 away, within
    // three spacings of 48, but the one at 48 is 182 away, so the third frame stays put.
    const std::uint64_t expected[] = {2, 3, 3};
    for (const std::uint64_t index : expected) {
        bot.frame(graph, &room);
        EXPECT_EQ(bot.state.path_index, index);
    }
    // Two cuts in a row still remember where the first began.
    EXPECT_EQ(bot.state.skip_origin, 1u);

    graph.edges[2][1].flag1 = true;  // 2 -> 3
    // Confirms that the flagged entry is the edge meant, since the test depends on the order of
    // node 2's edges.
    ASSERT_EQ(graph.edges[2][1].target, 3u);
    RouteBot flagged({0, 1, 2, 3, 4, 5}, 1);
    flagged.origin = {-134, 0, 1};
    flagged.frame(graph, &room);
    EXPECT_EQ(flagged.state.path_index, 1u);
    // The flagged edge lies two ahead of the waypoint and ends the attempt before any walk, so no
    // holdoff starts.
    EXPECT_EQ(flagged.state.skip_holdoff, 0u);
}

TEST(FollowRoute, AFailedCutBacksOffFourFrames) {
    // The walker meets a wall of its own between the waypoint and the node
    // after it; the floor check sees none.
    const ScopedMoveHook hook(follow_walker(-70.0f));
    const world::CollisionWorld room = follow_room();
    const NavGraph graph = follow_line(6, -144.0f, 1.0f);
    RouteBot bot({0, 1, 2, 3, 4, 5}, 1);
    bot.origin = {-134, 0, 1};
    // The first frame fails and sets 4, four frames count down, and the sixth tries again and
    // fails again.
    const std::uint32_t holdoffs[] = {4, 3, 2, 1, 0, 4};
    for (const std::uint32_t holdoff : holdoffs) {
        bot.frame(graph, &room);
        EXPECT_EQ(bot.state.path_index, 1u);
        EXPECT_EQ(bot.state.skip_holdoff, holdoff);
    }
}

TEST(FollowRoute, ACutWhoseWaypointLostItsFloorWalksBackOverTheSkippedNodes) {
    const ScopedMoveHook hook(follow_walker());
    const NavGraph graph = follow_line(6, -144.0f, 1.0f);
    struct Case {
        const char* name;
        float wall_x;
        std::uint64_t index;
        bool skip_kept;
    };
    // The wall at -30 hides node 3 at 0 but not node 2 at -48. The wall at -80 hides both, so the
    // route returns to the node where the cut began and forgets the cut.
    const Case cases[] = {
        {"the node before still in line", -30.0f, 2, true},
        {"every skipped node cut off", -80.0f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::CollisionWorld room = follow_room({follow_wall(c.wall_x, c.wall_x + 10.0f)});
        RouteBot bot({0, 1, 2, 3, 4, 5}, 3);
        bot.state.skip_origin = 1;
        bot.origin = {-134, 0, 1};
        bot.frame(graph, &room);
        EXPECT_EQ(bot.state.path_index, c.index);
        EXPECT_EQ(bot.state.skip_origin.has_value(), c.skip_kept);
        EXPECT_EQ(bot.state.skip_holdoff, 4u);
    }
}

TEST(FollowRoute, AnEdgeThatFailsItsReproofAtTheWaypointIsBlocked) {
    // The walker's wall stands between the waypoint and the next node.
    const ScopedMoveHook hook(follow_walker(-120.0f));
    const world::CollisionWorld room = follow_room();
    const NavGraph graph = follow_line(3, -144.0f, 1.0f);
    struct Case {
        const char* name;
        float x;
        bool blocked;
    };
    // The node is at -144, so the offsets are 4 and 20. Both count as near, but only the first is
    // within the 12 units at which a failed proof is held against the edge.
    const Case cases[] = {{"at the waypoint", -140.0f, true}, {"20 units short of it", -164.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteBot bot({0, 1, 2}, 0);
        bot.origin = {c.x, 0, 1};
        const FollowerMove move = bot.frame(graph, &room);
        EXPECT_EQ(move.kind, c.blocked ? 0u : 1u);
        EXPECT_EQ(bot.state.path.empty(), c.blocked);
        EXPECT_EQ(bot.state.blocked_edges.size(), c.blocked ? 1u : 0u);
    }
}

TEST(FollowRoute, TheFinalApproachSteersAtTheGoalPointUntilTheBotFallsFortyEightBelowItsStart) {
    const NavGraph graph = follow_line(2);
    // A route of one node on which the bot already stands, so the first frame uses it up and
    // starts the final approach.
    RouteBot bot({0}, 0);
    const math::Vec3 point{10, 0, 0};
    const auto frame = [&] {
        FollowerMove out;
        std::uint32_t budget = 0;
        follow_path_core(out, bot.state, graph, nullptr, {2, point}, bot.origin, bot.motion, budget, bot.rng);
        return out;
    };
    EXPECT_EQ(frame(), (FollowerMove{1, point}));
    EXPECT_TRUE(bot.state.final_approach);
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(bot.state.final_approach_origin, (math::Vec3{0, 0, 0}));
    // Exactly 48 below the start is still allowed; the 49 that follows ends the approach but keeps
    // the goal node.
    bot.origin = {5, 0, -48};
    EXPECT_EQ(frame(), (FollowerMove{1, point}));
    bot.origin = {5, 0, -49};
    EXPECT_EQ(frame().kind, 0u);
    EXPECT_FALSE(bot.state.final_approach);
    EXPECT_EQ(bot.state.goal_node, 0u);
}

TEST(FollowRoute, OtherKindsForgetTheGoalNodeAtTheRouteEnd) {
    const NavGraph graph = follow_line(2);
    RouteBot bot({0}, 0);
    // Set to the kind of goal passed below, so the test reaches the route's end with the planted
    // path.
    bot.state.goal_kind_seen = 1;
    FollowerMove out;
    std::uint32_t budget = 0;
    follow_path_core(out, bot.state, graph, nullptr, {1, {}}, bot.origin, bot.motion, budget, bot.rng);
    EXPECT_EQ(out.kind, 0u);
    EXPECT_FALSE(bot.state.goal_node.has_value());
    EXPECT_FALSE(bot.state.final_approach);
}

TEST(FollowRoute, AtTheRouteEndAGoalPointCutOffFromTheBotCallsForItsOwnNode) {
    const ScopedMoveHook hook(follow_walker());
    const world::CollisionWorld open = follow_room();
    const world::CollisionWorld walled = follow_room({follow_wall(40, 50)});
    const NavGraph graph = finished_graph_from({{0, 0, 1}, {100, 0, 1}}, {{0, 1}, {1, 0}});
    const math::Vec3 point{100, 0, 1};
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        bool approach;
    };
    const Case cases[] = {{"a clear line to it", &open, true}, {"a wall in the way", &walled, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteBot bot({0}, 0);
        bot.origin = {0, 0, 1};
        FollowerMove out;
        std::uint32_t budget = 0;
        follow_path_core(out, bot.state, graph, c.world, {2, point}, bot.origin, bot.motion, budget, bot.rng);
        EXPECT_EQ(bot.state.final_approach, c.approach);
        EXPECT_EQ(out.kind, c.approach ? 1u : 0u);
        // With a clear line the node stays 0. With the wall between, it becomes node 1, which
        // stands at the goal point, and no move is given until there is a route.
        EXPECT_EQ(bot.state.goal_node, c.approach ? 0u : 1u);
    }
}

TEST(FollowRoute, ADropThatWalksNeitherFromTheNodeNorFromTheBotIsMarkedThenBlocked) {
    // The node walk down fails; the bot's own walk falls into the walker's
    // pit beyond x = 20.
    const ScopedProbeMemo memo(testing::scripted_walk_memo(
        [](const WalkRequest&, bool, bool) { return WalkResult{WalkStatus::Failed, 0, {}}; }));
    testing::ScriptedGround ground;
    ground.floor = [](float x, float) -> std::optional<float> {
        // No floor beyond x 20, so the bot starting at 4 falls before it gets to the lower node at
        // 96.
        if (x > 20.0f) return std::nullopt;
        return 0.0f;
    };
    const ScopedMoveHook hook(testing::scripted_hook(ground));
    const world::CollisionWorld room = follow_room();
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {96, 0, -100}}, {{0, 1}, {1, 0}});
    RouteBot bot({0, 1}, 0);
    bot.origin = {4, 0, 0};
    // The first failure only marks the edge, so the bot still gets a move, toward the node it is
    // leaving.
    EXPECT_EQ(bot.frame(graph, &room).kind, 1u);
    EXPECT_EQ(bot.state.special_edge, (EdgeNodes{0, 1}));
    EXPECT_EQ(bot.state.path_index, 0u);
    // Marked, the edge waits for a standstill; the second failure blocks it.
    bot.motion.stalled = true;
    EXPECT_EQ(bot.frame(graph, &room).kind, 0u);
    // Blocked in the second frame, hence 2 plus 200.
    EXPECT_EQ(bot.state.blocked_edges, (std::vector<BlockedEdge>{{0, 1, 202}}));
    EXPECT_TRUE(bot.state.path.empty());
}

}  // namespace
}  // namespace brov::nav

/*
 * Steps the path-following core one frame at a time over small hand-built graphs and checks what
 * each call leaves in the follower's state. The state carries goal node, path, running search,
 * blocks and cool-down from one frame to the next, so the order of the calls is itself under test.
 * A goal picks a node, a search paid from the frame's budget finds the route, and the move follows
 * from it. Many tests pass a budget of zero, which runs the bookkeeping but leaves a dropped route
 * empty instead of planning a new one in the same call. Helpers such as block edges, cached walks
 * and node checks are also called directly.
 */
#include "nav/follower_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "math/game_random.h"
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

// A straight line of `count` nodes 48 apart along x, linked both ways.
NavGraph core_line(std::uint32_t count, float z = 0.0f) {
    // Each node after the first adds the edge back and the edge forth, so n nodes give 2(n - 1)
    // edges. With 4 nodes, x runs 0, 48, 96, 144. The route between the ends is the whole line,
    // which lets tests state its length exactly.
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < count; ++id) {
        positions.push_back({static_cast<float>(id) * 48.0f, 0.0f, z});
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    return finished_graph_from(std::move(positions), edges);
}

NavGraph core_finished_lattice(std::uint32_t width, std::uint32_t depth) {
    NavGraph graph = testing::lattice_graph(width, depth);
    finish_nav_graph(graph);
    return graph;
}

// One bot on the ground; each frame is one core call without a world.
struct CoreBot {
    // Lives across frames. Tests also write into it before a frame to start from a situation that
    // would take many frames to reach.
    FollowerState state;
    math::Vec3 origin{};
    // As the tests use them, the third value means standing on the ground and the fourth being on
    // a ladder. With both false the bot is in the air.
    BotMotion motion{{}, false, true, false};
    std::uint64_t rng = 1;
    FollowerMove out;

    // The budget comes by reference and the core lowers it, so several bots can draw on one
    // variable and a test can read what was spent.
    FollowerMove frame(const NavGraph& graph, const FollowerGoal& goal, std::uint32_t& budget,
                       const world::CollisionWorld* world = nullptr) {
        follow_path_core(out, state, graph, world, goal, origin, motion, budget, rng);
        return out;
    }
    // Takes the budget by value for tests that don't look at what is left. A literal such as 0 can
    // only bind here. A three-argument call with a budget variable would match both overloads
    // equally well and not compile, which is why such calls spell out the nullptr.
    FollowerMove frame(const NavGraph& graph, const FollowerGoal& goal, std::uint32_t budget = 4000) {
        return frame(graph, goal, budget, nullptr);
    }
};

SharedNodeList core_list(std::vector<std::uint32_t> ids) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(ids));
}

TEST(FollowPathCore, ABudgetOfZeroSetsUpNoSearchAndGivesNoMove) {
    // In the goals passed here, the first value is the kind: 0 none, 1 roam, 2 go to a point, 3
    // flee from a point. A move of kind 0 is no move.
    const NavGraph graph = core_line(4);
    CoreBot bot;
    std::uint32_t budget = 0;
    EXPECT_EQ(bot.frame(graph, {2, graph.positions[3]}, budget, nullptr).kind, 0u);
    EXPECT_FALSE(bot.state.search.has_value());
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(budget, 0u);
    // The goal node is chosen all the same; the next frame with a budget
    // plans and moves.
    EXPECT_EQ(bot.state.goal_node, 3u);
    EXPECT_EQ(bot.frame(graph, {2, graph.positions[3]}).kind, 1u);
    EXPECT_FALSE(bot.state.path.empty());
}

TEST(FollowPathCore, AnUnreachableGoalCoolsDownTwentyFramesWithoutSearching) {
    // The start node stands alone: the nearest node its component reaches
    // to the goal is itself.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {480, 0, 0}, {528, 0, 0}}, {{1, 2}, {2, 1}});
    const FollowerGoal goal{2, graph.positions[2]};
    CoreBot bot;
    std::uint32_t budget = 4000;
    EXPECT_EQ(bot.frame(graph, goal, budget, nullptr).kind, 0u);
    // Not even the minimum charge of one is taken, since no search is set up when the picked goal
    // node is the start itself.
    EXPECT_EQ(budget, 4000u);
    EXPECT_FALSE(bot.state.search.has_value());
    EXPECT_EQ(bot.state.cooldown, 20u);
    // The frame that starts the cool-down is not counted in it. The next 20 frames read 19 down to
    // 0, and the one that reaches 0 still gives no move, so the new attempt comes on the 21st.
    for (std::uint32_t k = 0; k < 20; ++k) {
        EXPECT_EQ(bot.frame(graph, goal, budget, nullptr).kind, 0u);
        EXPECT_EQ(bot.state.cooldown, 19u - k);
    }
    EXPECT_EQ(budget, 4000u);
    // The frame after the cool-down tries again and cools down again.
    bot.frame(graph, goal, budget, nullptr);
    EXPECT_EQ(bot.state.cooldown, 20u);
}

TEST(FollowPathCore, ThreeBotsShareTheFrameBudgetTwoThousandApiece) {
    // A line long enough that the search needs about 4500 expansions.
    const NavGraph graph = core_line(4500);
    const FollowerGoal goal{2, graph.positions[4499]};
    CoreBot bots[3];
    std::uint32_t budget = 4000;
    // Bots are served in call order: the first takes 4000 to 2000, the second 2000 to 0, and the
    // third finds nothing left and sets up no search.
    for (CoreBot& bot : bots) bot.frame(graph, goal, budget, nullptr);
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(bots[0].state.search.has_value());
    EXPECT_TRUE(bots[1].state.search.has_value());
    EXPECT_FALSE(bots[2].state.search.has_value());

    // One bot alone: 2000 a frame, the route in its third frame.
    CoreBot alone;
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        // Refilled each frame, while the search itself resumes from the bot's state. Two frames
        // use 4000 expansions, and the remaining 500 or so fit in the third, so more than 2000 is
        // left over there.
        std::uint32_t frame_budget = 4000;
        const FollowerMove move = alone.frame(graph, goal, frame_budget, nullptr);
        if (frame < 3) {
            EXPECT_EQ(frame_budget, 2000u);
            EXPECT_EQ(move.kind, 0u);
            EXPECT_TRUE(alone.state.path.empty());
        } else {
            EXPECT_GT(frame_budget, 2000u);
            EXPECT_EQ(alone.state.path.size(), 4500u);
            EXPECT_EQ(move.kind, 1u);
        }
    }
}

TEST(FollowPathCore, ASearchThatExpandsNothingIsChargedOne) {
    const NavGraph graph = core_line(3);
    CoreBot bot;
    std::uint32_t budget = 4000;
    // The goal is the start: the search ends before its first expansion.
    bot.frame(graph, {2, graph.positions[0]}, budget, nullptr);
    EXPECT_EQ(budget, 3999u);
}

// A lattice region, a bridge edge from its last node to the goal node and
// the way back, the bridge blocked twice (so hard-blocked), one node to
// avoid and give-way nodes in force.
struct RetryScene {
    // Node ids below the goal are the lattice, and the goal takes the next free id. For a side of
    // 10 the lattice is 0 to 99, the bridge starts at 99 and the goal is 100.
    NavGraph graph;
    std::uint32_t goal = 0;
};

RetryScene core_retry_scene(std::uint32_t side) {
    NavGraph lattice = testing::lattice_graph(side, side);
    const std::uint32_t last = side * side - 1;
    const std::uint32_t goal = side * side;
    const math::Vec3 beyond{lattice.positions[last][0] + 48.0f, lattice.positions[last][1], 0.0f};
    std::vector<math::Vec3> positions = lattice.positions;
    positions.push_back(beyond);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // The lattice's own edges are copied out so that the bridge can be added and the whole graph
    // finished again from plain positions and pairs. Only the bridge leads to the goal, so
    // blocking that one directed edge cuts it off.
    for (std::uint32_t id = 0; id < lattice.edges.size(); ++id) {
        for (const NavEdge& e : lattice.edges[id]) edges.emplace_back(id, e.target);
    }
    edges.emplace_back(last, goal);
    edges.emplace_back(goal, last);
    return {finished_graph_from(std::move(positions), edges), goal};
}

TEST(FollowPathCore, AGoalCutOffByAHardBlockRetriesWithOneRestrictionFewerEachFrame) {
    struct Case {
        const char* name;
        std::uint32_t side;
        bool third_retry;
    };
    const Case cases[] = {
        {"more than 63 nodes reached", 10, true},
        {"63 or fewer reached", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RetryScene scene = core_retry_scene(c.side);
        const std::uint32_t last = c.side * c.side - 1;
        CoreBot bot;
        // Second node of the second row, 11 for a side of 10. It lies inside the lattice, so
        // avoiding it takes one node away without cutting off others.
        const SharedNodeList avoid = core_list({c.side + 1});
        bot.state.avoid_nodes = avoid;
        bot.state.give_way_nodes = core_list({c.side * 2 + 2});
        // Far past the few ticks this test runs, so the give-way nodes disappear from the search
        // because a retry drops them and not because they ran out.
        bot.state.give_way_until = 1000;
        // The first call makes an ordinary block and the second, while the first stands, a hard
        // one as well. That leaves two ordinary entries and one hard entry for the same edge.
        block_edge(bot.state, last, scene.goal);
        block_edge(bot.state, last, scene.goal);
        const FollowerGoal goal{2, scene.graph.positions[scene.goal]};

        // Frame 1: the full search fails; the retry drops the give-way nodes.
        EXPECT_EQ(bot.frame(scene.graph, goal).kind, 0u);
        // A search this small fails within one frame's share, and the same frame already stores
        // the next, looser search. The state therefore shows after frame n what frame n + 1 will
        // run.
        ASSERT_TRUE(bot.state.search.has_value());
        EXPECT_TRUE(bot.state.search->give_way_nodes->empty());
        // Two pairs, as many as the ordinary list holds after two blocks of the same edge. The
        // next retry is left with the single hard one.
        EXPECT_EQ(bot.state.search->blocked_pairs.size(), 2u);
        EXPECT_EQ(*bot.state.search->avoid_nodes, *avoid);
        // Frame 2: only the hard blocks, damaging drops allowed.
        EXPECT_EQ(bot.frame(scene.graph, goal).kind, 0u);
        ASSERT_TRUE(bot.state.search.has_value());
        EXPECT_EQ(bot.state.search->blocked_pairs, (std::vector<NodePair>{{last, scene.goal}}));
        EXPECT_EQ(bot.state.search->flag3_always, 1);
        // Hard blocks alone do not set this flag.
        EXPECT_FALSE(bot.state.search_used_blocks);
        // Frame 3: without the avoid list, or the dead end at once.
        EXPECT_EQ(bot.frame(scene.graph, goal).kind, 0u);
        if (c.third_retry) {
            ASSERT_TRUE(bot.state.search.has_value());
            EXPECT_TRUE(bot.state.search->avoid_nodes->empty());
            EXPECT_EQ(bot.state.search->blocked_pairs.size(), 1u);
            EXPECT_EQ(bot.state.cooldown, 0u);
            // The fourth frame runs the search without the avoid list. It fails on the hard block
            // too, and this time no dead-end set is recorded, only the cool-down.
            EXPECT_EQ(bot.frame(scene.graph, goal).kind, 0u);
            EXPECT_FALSE(bot.state.dead_end_nodes.has_value());
        } else {
            // Every lattice node but the avoided one, ascending.
            std::vector<std::uint32_t> reached;
            for (std::uint32_t id = 0; id <= last; ++id) {
                if (id != c.side + 1) reached.push_back(id);
            }
            ASSERT_TRUE(bot.state.dead_end_nodes.has_value());
            EXPECT_EQ(*bot.state.dead_end_nodes, reached);
            // Compares shared pointers, so the dead end must keep the very list it was found
            // under. An equal copy would not pass, unlike the check by content after frame 1.
            EXPECT_EQ(bot.state.dead_end_avoid, avoid);
        }
        EXPECT_FALSE(bot.state.search.has_value());
        EXPECT_EQ(bot.state.cooldown, 20u);
    }
}

TEST(FollowPathCore, APointGoalMovingNearKeepsTheRouteAndARecentRouteComesBackWithinTwentyFrames) {
    // A line of 12 nodes and, beside its end, a node 60 higher.
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < 12; ++id) {
        positions.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    // Node 12 stands 96 to the side of node 11 and 60 above it, linked only to node 11.
    positions.push_back({528.0f, 96.0f, 60.0f});
    edges.emplace_back(12, 11);
    edges.emplace_back(11, 12);
    const NavGraph graph = finished_graph_from(positions, edges);
    const FollowerGoal far_end{2, graph.positions[11]};

    CoreBot bot;
    ASSERT_EQ(bot.frame(graph, far_end).kind, 1u);
    ASSERT_EQ(bot.state.goal_node, 11u);
    const std::vector<std::uint32_t> route = bot.state.path;
    const std::uint64_t index = bot.state.path_index;
    // The index names the waypoint being walked to, so a fresh route from node 0 starts at 1.
    ASSERT_EQ(index, 1u);

    struct Keep {
        const char* name;
        math::Vec3 point;
        bool kept;
    };
    // Both points are nearer to node 12 in a straight line: 60.1 against 100 for the first, 4
    // against 116.6 for the second. Being nearer to another node is thus not enough to drop the
    // route, as the first case shows.
    const Keep keeps[] = {
        {"100 units off", {528.0f, 100.0f, 0.0f}, true},
        {"beside the high node", {528.0f, 100.0f, 60.0f}, false},
    };
    for (const Keep& k : keeps) {
        SCOPED_TRACE(k.name);
        // Each case works on its own copy, so one case's goal change can't leak into the next.
        CoreBot copy = bot;
        copy.frame(graph, {2, k.point}, 0);
        EXPECT_EQ(copy.state.path == route, k.kept);
    }

    struct Back {
        const char* name;
        std::uint32_t frames_away;
        bool restored;
    };
    const Back backs[] = {{"back after 20 frames", 20, true}, {"back after 21 frames", 21, false}};
    for (const Back& b : backs) {
        SCOPED_TRACE(b.name);
        CoreBot copy = bot;
        const float best = copy.state.progress_best;
        // Off to node 5 (a new goal node), then back to the far end.
        copy.frame(graph, {2, graph.positions[5]}, 0);
        ASSERT_EQ(copy.state.goal_node, 5u);
        ASSERT_TRUE(copy.state.recent_path.has_value());
        // The frame that left was already the first one away, so the loop starts at 1. With 20
        // frames away the return comes 20 ticks after the route was dropped and still finds it,
        // and at 21 it is too old.
        for (std::uint32_t k = 1; k < b.frames_away; ++k) copy.frame(graph, {2, graph.positions[5]}, 0);
        copy.frame(graph, far_end, 0);
        EXPECT_EQ(copy.state.goal_node, 11u);
        if (b.restored) {
            EXPECT_EQ(copy.state.path, route);
            EXPECT_EQ(copy.state.path_index, index);
            // The best progress comes back with the route, so the bot carries on where it was and
            // does not start measuring anew.
            EXPECT_EQ(copy.state.progress_best, best);
        } else {
            EXPECT_TRUE(copy.state.path.empty());
        }
    }
}

TEST(BlockEdge, ASecondBlockWhileTheFirstStandsIsHardAndEntriesLiveWhileTickIsBelowUntil) {
    FollowerState state;
    state.tick = 7;
    block_edge(state, 1, 2);
    // A block lasts 200 ticks: set at tick 7, it ends at 207.
    EXPECT_EQ(state.blocked_edges, (std::vector<BlockedEdge>{{1, 2, 207}}));
    EXPECT_TRUE(state.hard_blocked_edges.empty());
    block_edge(state, 1, 2);
    EXPECT_EQ(state.hard_blocked_edges, (std::vector<BlockedEdge>{{1, 2, 207}}));
    block_edge(state, 1, 2);
    // Every call adds an ordinary entry, repeats included, and each call after the first adds a
    // hard one: three calls give 3 and 2.
    EXPECT_EQ(state.blocked_edges.size(), 3u);
    EXPECT_EQ(state.hard_blocked_edges.size(), 2u);

    // Frames of no goal run the bookkeeping only.
    const NavGraph graph = core_line(3);
    CoreBot bot;
    bot.state = state;
    std::uint32_t budget = 4000;
    while (bot.state.tick < 206) bot.frame(graph, {0, {}}, budget, nullptr);
    // At tick 206 the entries still stand, since 206 is below 207. The next frame raises the tick
    // to 207 first and then drops both kinds.
    EXPECT_EQ(bot.state.blocked_edges.size(), 3u);
    bot.frame(graph, {0, {}}, budget, nullptr);
    EXPECT_EQ(bot.state.tick, 207u);
    EXPECT_TRUE(bot.state.blocked_edges.empty());
    EXPECT_TRUE(bot.state.hard_blocked_edges.empty());
}

TEST(BlockEdge, ABlockOnTheRecentRouteDropsIt) {
    FollowerState state;
    // Blocks have a direction. The route goes 4, 5, 6, so blocking 6 to 5 does not touch it, while
    // 5 to 6 is one of its steps.
    state.recent_path = RecentPath{{4, 5, 6}, 1, 6, 10.0f, 0, 0};
    block_edge(state, 6, 5);
    EXPECT_TRUE(state.recent_path.has_value());
    block_edge(state, 5, 6);
    EXPECT_FALSE(state.recent_path.has_value());
}

TEST(FollowPathCore, AHardBlockHoldsEvenInTheRetryWithoutBlockedEdges) {
    // 0 - 1 - 2 and nothing else: blocking (1, 2) cuts the goal off.
    const NavGraph graph = core_line(3);
    struct Case {
        const char* name;
        int blocks;
        bool routed;
    };
    const Case cases[] = {{"blocked once", 1, true}, {"blocked twice", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreBot bot;
        // One call leaves only an ordinary block, which the retry sets aside. Two calls add the
        // hard block, which stays in force in that retry.
        for (int k = 0; k < c.blocks; ++k) block_edge(bot.state, 1, 2);
        const FollowerGoal goal{2, graph.positions[2]};
        // Two frames are enough because no give-way nodes are set: the first runs the full search,
        // the second the retry without ordinary blocks. With no avoid list to drop either, failure
        // there goes straight to the cool-down.
        bot.frame(graph, goal);
        bot.frame(graph, goal);
        EXPECT_EQ(!bot.state.path.empty(), c.routed);
        EXPECT_EQ(bot.state.cooldown, c.routed ? 0u : 20u);
    }
}

TEST(RecentPathResume, ResumesARouteThatContinuesTheDroppedOne) {
    // Index 2 means the bot has left node 4 and is walking to node 5. The last value is the tick
    // of the drop, so at tick 30 the route is 20 ticks old and at 31 it is 21.
    const RecentPath recent{{3, 4, 5, 6}, 2, 6, 1.0f, 0, 10};
    struct Case {
        const char* name;
        RecentPath stored;
        std::uint32_t tick;
        std::vector<std::uint32_t> route;
        bool resumed;
    };
    // Index 0 has no node behind it that a new route could start from. Index 4 is past the end, so
    // the node behind is 6, and the one-node route {6} continues from there.
    RecentPath at_start = recent;
    at_start.path_index = 0;
    RecentPath done = recent;
    done.path_index = 4;
    const Case cases[] = {
        {"continues from its index", recent, 30, {4, 5, 9}, true},
        {"21 frames old", recent, 31, {4, 5, 9}, false},
        {"another start", recent, 30, {3, 4}, false},
        {"index 0", at_start, 30, {3, 4}, false},
        {"finished and a one-node route", done, 30, {6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recent_path_resume(c.stored, c.tick, c.route).has_value(), c.resumed);
    }
    EXPECT_FALSE(recent_path_resume(std::nullopt, 0, {1, 2}).has_value());
}

TEST(FollowPathCore, AnAvoidedNodeAheadDropsTheRouteAndTheNextPlanSkipsTheNearestNode) {
    // A 4 x 3 lattice on the room's floor: the route along the first row
    // leaves it when node 2 is to be avoided.
    const world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    NavGraph graph = testing::lattice_graph(4, 3);
    // Centres the lattice in the room, x from -72 to 72 and y from -48 to 48, one unit above the
    // floor.
    for (math::Vec3& p : graph.positions) p = {p[0] - 72.0f, p[1] - 48.0f, 1.0f};
    // The cells group nodes by position, so after the shift they must be filled again, before the
    // graph is finished. Stale cells would list nodes where they no longer stand.
    graph.cells.clear();
    for (std::uint32_t id = 0; id < graph.positions.size(); ++id)
        graph.cells[cell_of_point(graph, graph.positions[id])].push_back(id);
    finish_nav_graph(graph);
    const testing::ScriptedGround ground;
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>(
        [ground](ProbeBody& body, const ProbeCmd& cmd, std::int32_t ms) { ground.move(body, cmd, ms); }));
    // Every walk asked about arrives at its target without a jump, so the choice of start does not
    // depend on real movement.
    const std::shared_ptr<testing::ScriptedWalkMemo> memo = testing::scripted_walk_memo(
        [](const WalkRequest& r, bool, bool) { return WalkResult{WalkStatus::Arrived, 0, {r.target_x, r.target_y, 1}}; });
    const ScopedProbeMemo installed(memo);

    CoreBot bot;
    bot.origin = graph.positions[0];
    const FollowerGoal goal{2, graph.positions[3]};
    std::uint32_t budget = 0;
    bot.frame(graph, goal, budget, &room);
    budget = 4000;
    bot.frame(graph, goal, budget, &room);
    ASSERT_EQ(bot.state.path, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(bot.state.start_planned);

    bot.state.avoid_nodes = core_list({2});
    // Without a budget the dropped route stays empty and can be seen. With one, a new route could
    // already be in its place.
    budget = 0;
    bot.frame(graph, goal, budget, &room);
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(bot.state.goal_node, 3u);
    EXPECT_TRUE(bot.state.replan_fresh);
    // Forgets earlier questions, so a non-empty list below proves that this planning frame itself
    // asked for walks.
    memo->asked.clear();
    budget = 4000;
    bot.frame(graph, goal, budget, &room);
    EXPECT_TRUE(bot.state.start_planned);
    EXPECT_FALSE(bot.state.replan_fresh);
    EXPECT_FALSE(memo->asked.empty());
    ASSERT_FALSE(bot.state.path.empty());
    // Node 3 can still be reached through the second row, nodes 4 to 7, so the route goes around
    // node 2.
    EXPECT_EQ(std::count(bot.state.path.begin(), bot.state.path.end(), 2u), 0);
}

TEST(FollowPathCore, ALandingBetweenTheEndsOfADropBlocksItTwice) {
    // 0 on a ledge 200 up, 1 below it, 2 beyond.
    const NavGraph graph =
        finished_graph_from({{0, 0, 200}, {48, 0, 0}, {96, 0, 0}}, {{0, 1}, {1, 2}, {2, 1}, {1, 0}});
    struct Case {
        const char* name;
        math::Vec3 landing;
        bool blocked;
    };
    // The edge falls from 200 to 0. Landing at 100 means something in between caught the bot,
    // landing at 1 is the bottom, and landing 30 to the side says nothing about this drop.
    const Case cases[] = {
        {"on something halfway down", {50, 0, 100}, true},
        {"at the bottom", {50, 0, 1}, false},
        {"halfway down but 30 units aside", {50, 30, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreBot bot;
        bot.state.path = {0, 1, 2};
        bot.state.path_index = 1;
        // Goal node and kind are set to match the goal passed below, so the handwritten route is
        // not dropped as belonging to another goal.
        bot.state.goal_node = 2;
        bot.state.goal_kind_seen = 2;
        bot.state.progress_best = 1e9f;
        const FollowerGoal goal{2, graph.positions[2]};
        bot.origin = {40, 0, 150};
        bot.motion = {{100, 0, -300}, false, false, false};
        // The first frame has the bot falling at 150 and only starts the watch on edge 0 to 1. The
        // landing is judged in the next frame, so both are needed.
        bot.frame(graph, goal, 0);
        ASSERT_EQ(bot.state.drop_watch, (EdgeNodes{0, 1}));
        bot.origin = c.landing;
        bot.motion = {{}, false, true, false};
        bot.frame(graph, goal, 0);
        EXPECT_FALSE(bot.state.drop_watch.has_value());
        // Two blocks make the edge hard-blocked. A single one would be set aside by the retry and
        // the bot could be sent down the same drop again.
        EXPECT_EQ(bot.state.blocked_edges.size(), c.blocked ? 2u : 0u);
        EXPECT_EQ(bot.state.hard_blocked_edges.size(), c.blocked ? 1u : 0u);
        EXPECT_EQ(bot.state.replan_fresh, c.blocked);
    }
}

TEST(FollowPathCore, RoamTakesTheFarGoalPickAndFleeingPicksANodeAwayFromThePoint) {
    const NavGraph graph = core_finished_lattice(30, 1);
    // The same random source as the core's.
    std::uint64_t rng = 99;
    // Repeats the core's pick with a separate generator of the same seed. The results agree only
    // while the core spends no random number before this pick and turns each into a signed 32-bit
    // value the same way.
    const std::optional<std::uint32_t> far = pick_far_goal_node(
        graph, 0, graph.positions[0], [&rng] { return static_cast<std::int32_t>(math::bot_rng_next(rng)); });
    ASSERT_TRUE(far.has_value());
    CoreBot roam;
    roam.rng = 99;
    roam.frame(graph, {1, {}});
    EXPECT_EQ(roam.state.goal_node, far);

    CoreBot flee;
    flee.origin = graph.positions[10];
    flee.frame(graph, {3, graph.positions[12]});
    ASSERT_TRUE(flee.state.goal_node.has_value());
    ASSERT_GT(flee.state.path.size(), 1u);
    EXPECT_EQ(flee.state.flee_anchor, graph.positions[12]);
    // Moving the point 100 units keeps the anchor and the route; 200 resets.
    const std::vector<std::uint32_t> route = flee.state.path;
    flee.frame(graph, {3, {graph.positions[12][0] + 100.0f, 0, 0}}, 0);
    EXPECT_EQ(flee.state.path, route);
    // This point is again only 100 from the one before. The route is dropped because the distance
    // is taken from the anchor, which stayed at node 12, and not from the last point seen.
    flee.frame(graph, {3, {graph.positions[12][0] + 200.0f, 0, 0}}, 0);
    EXPECT_TRUE(flee.state.path.empty());
}

TEST(FollowPathCore, NoGoalResetsTheRouteAndGivesNoMove) {
    const NavGraph graph = core_line(4);
    CoreBot bot;
    ASSERT_EQ(bot.frame(graph, {2, graph.positions[3]}).kind, 1u);
    // Set by hand so that the reset has a dead end to clear.
    bot.state.dead_end_nodes = std::vector<std::uint32_t>{1};
    EXPECT_EQ(bot.frame(graph, {0, {}}).kind, 0u);
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_FALSE(bot.state.goal_node.has_value());
    EXPECT_FALSE(bot.state.dead_end_nodes.has_value());
    // An unknown kind counts as none.
    EXPECT_EQ(bot.frame(graph, {7, graph.positions[3]}).kind, 0u);
}

TEST(FollowPathCore, ABotFoundOnALadderOffItsRoutesStartPlansFromTheClimbAndCatchesUp) {
    // A climb from 0 up to 1, and node 2 off to the side.
    const NavGraph graph = finished_graph_from({{0, 0, 0}, {0, 10, 120}, {96, 0, 0}},
                                               {{0, 1}, {1, 0}, {0, 2}, {2, 0}});
    struct Case {
        const char* name;
        std::vector<std::uint32_t> path;
        bool planned_on_ladder;
        std::vector<std::uint32_t> route;
    };
    const Case cases[] = {
        {"a route from the side node", {2, 0, 1}, false, {0, 1}},
        {"the same route planned on the ladder", {2, 0, 1}, true, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreBot bot;
        // The bot hangs at height 60, halfway between nodes 0 and 1, while the route begins at
        // node 2 on the floor.
        bot.state.path = c.path;
        bot.state.goal_node = 1;
        bot.state.goal_kind_seen = 2;
        // The only difference between the cases. Once a route was planned on the ladder it is kept
        // even if it starts elsewhere, so the bot does not plan again on every frame of the climb.
        bot.state.planned_on_ladder = c.planned_on_ladder;
        bot.state.progress_best = 1e9f;
        bot.origin = {10, 0, 60};
        bot.motion = {{}, false, false, true};
        bot.frame(graph, {2, graph.positions[1]});
        EXPECT_EQ(bot.state.path, c.route);
        if (!c.planned_on_ladder) {
            EXPECT_TRUE(bot.state.start_planned);
            EXPECT_TRUE(bot.state.planned_on_ladder);
            // Already half-way up the climb: the waypoint is its top.
            EXPECT_EQ(bot.state.path_index, 1u);
        }
    }
}

TEST(CurrentEdgeQueries, ClimbsAndMantlesOfTheCurrentEdge) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {48, 0, 40}, {96, 0, 79}}, {{0, 1}, {1, 2}});
    // Node 1 has a single outgoing edge, so this is the edge to node 2.
    graph.edges[1][0].flag4 = true;
    FollowerState state;
    state.path = {0, 1, 2};
    struct Case {
        std::uint64_t index;
        bool climbs;
        bool flag4;
    };
    // The current edge runs from the node before the index to the node at it. Index 1 rises 40 and
    // climbs, index 2 rises 39 and does not. Index 0 has no node before it and index 3 is past the
    // end, so both answer false.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        state.path_index = c.index;
        EXPECT_EQ(current_edge_climbs(state, graph), c.climbs);
        EXPECT_EQ(current_edge_flag4(state, graph), c.flag4);
    }
}

TEST(DropWalkCached, WalksOncePerEdge) {
    const world::CollisionWorld room = world::build_collision_world(tools::scene_box_room().record, {});
    int walks = 0;
    const ScopedProbeMemo installed(testing::scripted_walk_memo([&walks](const WalkRequest&, bool, bool) {
        ++walks;
        return WalkResult{WalkStatus::Arrived, 1, {}};
    }));
    FollowerState state;
    // Arrived with a jump is no plain walk.
    EXPECT_FALSE(drop_walk_cached(state, room, 1, 2, {0, 0, 100}, {48, 0, 0}));
    // The answer false is cached as well, so the second question does not walk again.
    EXPECT_FALSE(drop_walk_cached(state, room, 1, 2, {0, 0, 100}, {48, 0, 0}));
    EXPECT_EQ(walks, 1);
    EXPECT_EQ(state.drop_walk_cache, (EdgePairCache{1, 2, 0}));
    // The cache holds one edge, so asking about another walks again and takes its place.
    drop_walk_cached(state, room, 2, 3, {0, 0, 100}, {48, 0, 0});
    EXPECT_EQ(walks, 2);
}

TEST(NodeUnusable, AvoidedOrBehindAWall) {
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>());
    const world::CollisionWorld wall =
        world::build_collision_world(tools::scene_room_with_brushes({{{40, -256, 0}, {50, 256, 256}, 1, {}}}).record, {});
    const NavGraph graph = finished_graph_from({{0, 0, 1}, {100, 0, 1}, {0, 60, 1}});
    FollowerState state;
    // Node 2 stands in the open, so only the avoid list can rule it out. Node 1 is not avoided,
    // but the wall from x 40 to 50 lies between it and the bot.
    state.avoid_nodes = core_list({2});
    EXPECT_TRUE(node_unusable(state, &wall, {0, 0, 1}, graph, 1));
    EXPECT_TRUE(node_unusable(state, &wall, {0, 0, 1}, graph, 2));
    EXPECT_FALSE(node_unusable(state, &wall, {0, 0, 1}, graph, 0));
    // Without a world there is no wall to test against, so the same node 1 becomes usable.
    EXPECT_FALSE(node_unusable(state, nullptr, {0, 0, 1}, graph, 1));
}

}  // namespace
}  // namespace brov::nav

/*
 * Tests the re-proof of edges by controlling what its walks see. Some tests install a scripted
 * memo that answers each walk request directly, which shows which walks are asked for and in what
 * order; others install a scripted movement hook, so the walks are really simulated over a made-up
 * floor. The ledge test traces the built collision world in both kinds, so world and scripted
 * floor are chosen separately. Memo and hook are scoped objects and must stay alive across the
 * call under test.
 */
#include "nav/follower_reprove.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "nav/graph_testing.h"
#include "nav/memo_backends.h"
#include "nav/memo_testing.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::nav {
namespace {

using testing::finished_graph_from;

world::CollisionWorld reprove_world(const tools::Bsp59Map& map) { return world::build_collision_world(map.record, {}); }

// The state of a bot whose next edge is (0, 1).
FollowerState reprove_state() {
    // The caches are left as a new state has them, so a test that builds its own state sees no
    // answer from an earlier case. Full speed keeps the slow walk after a climb out of the way.
    FollowerState state;
    state.path = {0, 1};
    state.path_index = 0;
    state.move_speed_scale = 1.0f;
    return state;
}

// Which walk a memo request is: from the node, from the bot, or from 2
// units to one side of it.
enum class ReproveWalk { Node, Bot, Left, Right };

ReproveWalk reprove_kind(const WalkRequest& r, const math::Vec3& node) {
    // The node walk is the one without initial motion. The other tests rely on the bot moving
    // along x: its side offsets of 2 units then fall wholly on y, and a threshold of 1 tells them
    // apart.
    if (r.start == node && !r.initial_motion) return ReproveWalk::Node;
    if (r.start[1] > 1.0f) return ReproveWalk::Left;
    if (r.start[1] < -1.0f) return ReproveWalk::Right;
    return ReproveWalk::Bot;
}

// A drop edge from F = (0, 0, 0) down to T below the floor of the open
// room, where every direction looks down into nothing: the ledge test holds.
struct DropScene {
    world::CollisionWorld world = reprove_world(tools::nav_room_floor());
    // T lies 100 units below F, well past the 39 unit limit, so `reprove_edge` takes its drop
    // branch.
    NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, -100}}, {{0, 1}});
};

TEST(ReproveEdge, ADropEdgeStandsOnTheBotWalkAndTheSideWalksOfAMovingBot) {
    const DropScene scene;
    // The coast check's player stays where it is.
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>());
    // `failing` names the one walk that is made to fail, and `asked` the exact sequence expected,
    // so a row checks both the answer and that no walk is run after the answer is settled.
    struct Case {
        const char* name;
        math::Vec3 velocity;
        std::optional<ReproveWalk> failing;
        bool answer;
        std::vector<ReproveWalk> asked;
    };
    // A failed node walk leaves the edge standing after one request, while a failed bot walk
    // refuses it. A moving bot adds the left and then the right walk, and a left failure saves the
    // right one.
    const Case cases[] = {
        {"still, bot walk arrives", {0, 0, 0}, std::nullopt, true, {ReproveWalk::Node, ReproveWalk::Bot}},
        {"still, bot walk fails", {0, 0, 0}, ReproveWalk::Bot, false, {ReproveWalk::Node, ReproveWalk::Bot}},
        {"node walk fails", {0, 0, 0}, ReproveWalk::Node, true, {ReproveWalk::Node}},
        {"moving, both sides arrive", {100, 0, 0}, std::nullopt, true,
         {ReproveWalk::Node, ReproveWalk::Bot, ReproveWalk::Left, ReproveWalk::Right}},
        {"moving, the left side fails", {100, 0, 0}, ReproveWalk::Left, false, {ReproveWalk::Node, ReproveWalk::Bot, ReproveWalk::Left}},
        {"moving, the right side fails", {100, 0, 0}, ReproveWalk::Right, false,
         {ReproveWalk::Node, ReproveWalk::Bot, ReproveWalk::Left, ReproveWalk::Right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReproveWalk> asked;
        const math::Vec3 node = scene.graph.positions[0];
        const ScopedProbeMemo memo(testing::scripted_walk_memo([&](const WalkRequest& r, bool, bool) {
            const ReproveWalk kind = reprove_kind(r, node);
            asked.push_back(kind);
            // An empty `failing` compares unequal to every kind, so in those rows all the walks
            // arrive.
            return WalkResult{c.failing == kind ? WalkStatus::Failed : WalkStatus::Arrived, 0, {}};
        }));
        // A state reused from the row before would already hold the node walk's answer, and the
        // expected `Node` request would never come.
        FollowerState state = reprove_state();
        // 20 units from the start node: past the coast check's reach.
        EXPECT_EQ(reprove_edge(state, &scene.world, {-20, 0, 0}, c.velocity, false, scene.graph), c.answer);
        EXPECT_EQ(asked, c.asked);
        // A still bot never reaches the ledge test.
        EXPECT_EQ(state.deep_drop_cache.answer, c.velocity[0] == 0 || c.failing == ReproveWalk::Bot ||
                                                        c.failing == ReproveWalk::Node
                                                    ? PAIR_CACHE_EMPTY
                                                    : 1);
    }
}

TEST(ReproveEdge, TwoCallsForOneEdgeWalkTheNodeAndTestTheLedgeOnce) {
    const DropScene scene;
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>());
    // Here the target lies inside solid, where the ledge test would find
    // nothing open.
    const world::CollisionWorld closed =
        reprove_world(tools::scene_brushes({{{-512, -512, -512}, {512, 512, -20}, 1, {}}}, {-512, -512, -512},
                                           {512, 512, 512}));
    std::vector<ReproveWalk> asked;
    const math::Vec3 node = scene.graph.positions[0];
    const ScopedProbeMemo memo(testing::scripted_walk_memo([&](const WalkRequest& r, bool, bool) {
        // No walk fails here, so the recorded sequence alone shows which answers were remembered.
        asked.push_back(reprove_kind(r, node));
        return WalkResult{WalkStatus::Arrived, 0, {}};
    }));
    FollowerState state = reprove_state();
    EXPECT_TRUE(reprove_edge(state, &scene.world, {-20, 0, 0}, {100, 0, 0}, false, scene.graph));
    // Both slots now hold edge (0, 1) with the answer yes, which the second call has to pick up.
    EXPECT_EQ(state.drop_walk_cache, (EdgePairCache{0, 1, 1}));
    EXPECT_EQ(state.deep_drop_cache, (EdgePairCache{0, 1, 1}));
    // Emptied so that the next comparison covers the second call alone.
    asked.clear();
    EXPECT_TRUE(reprove_edge(state, &closed, {-20, 0, 0}, {100, 0, 0}, false, scene.graph));
    // No `Node` request appears, so that walk came from the cache. The side walks are still asked
    // for although the world is now closed, which means the ledge answer was remembered as well.
    EXPECT_EQ(asked, (std::vector<ReproveWalk>{ReproveWalk::Bot, ReproveWalk::Left, ReproveWalk::Right}));
    // Asked directly, the closed world has no deep fall: even raised by 48 the target is at z =
    // -52, under the solid's top at -20. Without this check the side walks above would prove
    // nothing about the cache.
    EXPECT_FALSE(deep_drop_near(closed, scene.graph.positions[1]));
}

TEST(ReproveEdge, ABotCoastingOffTheDropNearItsStartNeedsNoSideWalks) {
    const DropScene scene;
    // A player that keeps its velocity and falls past x = 20.
    const ScopedMoveHook hook(std::make_shared<testing::RecordingMoveHook>(
        [](ProbeBody& body, const ProbeCmd&, std::int32_t ms) {
            const float t = static_cast<float>(ms) * 0.001f;
            // Speed is changed before the position, so the fall begins within the same move in
            // which gravity first acts.
            if (body.origin[0] > 20.0f) body.velocity[2] -= 800.0f * t;
            for (int k = 0; k < 3; ++k) body.origin[k] += body.velocity[k] * t;
        }));
    struct Case {
        const char* name;
        math::Vec3 origin;
        float speed;
        std::size_t walks;
    };
    // From x = 5 a speed of 300 covers the 15 units to x = 20 in 0.05 seconds, while a speed of 20
    // needs 0.75. The third bot is as fast as the first but 15 units from the start, beyond the 12
    // unit reach, so coasting is not considered for it.
    const Case cases[] = {
        {"fast, 5 units from the start", {5, 0, 0}, 300, 2},
        {"slow, 5 units from the start", {5, 0, 0}, 20, 4},
        {"fast, 15 units from the start", {-15, 0, 0}, 300, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t walks = 0;
        const ScopedProbeMemo memo(testing::scripted_walk_memo([&](const WalkRequest&, bool, bool) {
            // Two walks are those from the node and the bot; four include both sides. The answer
            // is true in each row, so the count is what tells the paths apart.
            ++walks;
            return WalkResult{WalkStatus::Arrived, 0, {}};
        }));
        FollowerState state = reprove_state();
        EXPECT_TRUE(reprove_edge(state, &scene.world, c.origin, {c.speed, 0, 0}, false, scene.graph));
        EXPECT_EQ(walks, c.walks);
    }
    // Asks the coast check itself, which ties the difference between the first two rows to its
    // answer and not to some other exit.
    EXPECT_TRUE(coast_fall_check(scene.world, {5, 0, 0}, {300, 0, 0}));
    EXPECT_FALSE(coast_fall_check(scene.world, {5, 0, 0}, {20, 0, 0}));
}

// A level edge from F = (250, 0, 0) to T = (100, 0, 0) walked toward -x;
// the real world's hole (-64..64) lies beside T, and the walker's own floor
// dips 10 units across x 140..240 and is open there half a unit or more to
// the walk's right (toward -y) when `side_pit`.
testing::ScriptedGround reprove_dip(bool side_pit) {
    testing::ScriptedGround ground;
    // The 10 unit dip matters even without the pit, because a main walk that lost no height would
    // end the re-proof before the ledge test. With the pit, a walk along y = 0 keeps its floor at
    // -10, while one started at y = -2 finds none from x = 240 down to 140.
    ground.floor = [side_pit](float x, float y) -> std::optional<float> {
        if (x < 140.0f || x > 240.0f) return 0.0f;
        if (side_pit && y < -0.5f) return std::nullopt;
        return -10.0f;
    };
    return ground;
}

TEST(ReproveEdge, ALevelEdgeBesideAnOpenPitFailsWhenASideWalkFallsIntoIt) {
    const world::CollisionWorld pit = reprove_world(tools::nav_room_pit());
    const world::CollisionWorld floor = reprove_world(tools::nav_room_floor());
    const NavGraph graph = finished_graph_from({{250, 0, 0}, {100, 0, 0}}, {{0, 1}});
    // Checks the scene before the cases lean on it. Seen from T at x = 100, a spot 48 units toward
    // -x is at x = 52 and over the hole; in the plain room there is floor all round.
    ASSERT_TRUE(deep_drop_near(pit, graph.positions[1]));
    ASSERT_FALSE(deep_drop_near(floor, graph.positions[1]));
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        bool side_pit;
        math::Vec3 velocity;
        bool answer;
        std::uint8_t ledge;
    };
    // The last column is the remembered ledge answer: 1 for a deep fall, 0 for a test that found
    // none, and empty when the bot stood still and the test was never reached. The third row has
    // the same pit in the scripted floor, yet passes because the side walks are not run.
    const Case cases[] = {
        {"moving, a side falls", &pit, true, {-150, 0, 0}, false, 1},
        {"moving, both sides dip and arrive", &pit, false, {-150, 0, 0}, true, 1},
        {"moving, no ledge at the target", &floor, true, {-150, 0, 0}, true, 0},
        {"still, a side would fall", &pit, true, {0, 0, 0}, true, PAIR_CACHE_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own floor, so the hook is installed anew inside the loop.
        const ScopedMoveHook hook(testing::scripted_hook(reprove_dip(c.side_pit)));
        FollowerState state = reprove_state();
        EXPECT_EQ(reprove_edge(state, c.world, {250, 0, 0}, c.velocity, false, graph), c.answer);
        EXPECT_EQ(state.deep_drop_cache.answer, c.ledge);
    }
}

TEST(ReproveEdge, ALevelWalkThatLostNoHeightStandsWithoutSideWalks) {
    const world::CollisionWorld pit = reprove_world(tools::nav_room_pit());
    const NavGraph graph = finished_graph_from({{150, 0, 0}, {100, 0, 0}}, {{0, 1}});
    const ScopedMoveHook hook(testing::scripted_hook({}));
    FollowerState state = reprove_state();
    EXPECT_TRUE(reprove_edge(state, &pit, {150, 0, 0}, {-150, 0, 0}, false, graph));
    // The world does have a hole near the target, so an empty slot shows that the ledge test was
    // not asked, rather than that it found nothing.
    EXPECT_EQ(state.deep_drop_cache.answer, PAIR_CACHE_EMPTY);
}

TEST(ReproveEdge, JumpsTellJumpEdgesFromPlainOnes) {
    const world::CollisionWorld floor = reprove_world(tools::nav_room_floor());
    NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, 0}}, {{0, 1}});
    struct Case {
        const char* name;
        bool jump_edge;
        bool low_wall;
        bool answer;
        bool noted;
    };
    // The same low wall is fine on an edge with `flag0` and refuses a plain one. Only an edge with
    // `flag0` that was walked without jumping leaves a note.
    const Case cases[] = {
        {"jump edge walked without a jump", true, false, true, true},
        {"jump edge that still needs its jump", true, true, true, false},
        {"plain edge that now needs a jump", false, true, false, false},
        {"plain edge", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedGround ground;
        if (c.low_wall) {
            // Halfway along the edge, so the walk from x = 0 to x = 100 has to get past it.
            ground.wall_x = 50.0f;
            ground.wall_top = 10.0f;
        }
        const ScopedMoveHook hook(testing::scripted_hook(ground));
        graph.edges[0][0].flag0 = c.jump_edge;
        FollowerState state = reprove_state();
        // A leftover from some other edge, which every row must either clear or replace with (0,
        // 1).
        state.reprove_flag0_note = EdgeNodes{7, 8};
        EXPECT_EQ(reprove_edge(state, &floor, {0, 0, 0}, {0, 0, 0}, false, graph), c.answer);
        EXPECT_EQ(state.reprove_flag0_note.has_value(), c.noted);
        if (c.noted) {
            EXPECT_EQ(*state.reprove_flag0_note, (EdgeNodes{0, 1}));
        }
    }
}

TEST(ReproveEdge, EdgesLeftStandingWithoutAWalk) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 0, 0}, {150, 0, 80}}, {{0, 1}, {1, 2}});
    // Marks the first edge as the mantle edge; the second, from z = 0 to z = 80, is the climb past
    // 39 units.
    graph.edges[0][0].flag4 = true;
    // Any walk would fail: the thread has no player move.
    const world::CollisionWorld floor = reprove_world(tools::nav_room_floor());
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        std::uint64_t index;
        math::Vec3 origin;
        bool below_skip;
    };
    // Each row picks its exit through the path index: index 2 is the last node and has no edge
    // after it, index 0 the mantle edge, index 1 the climb.
    const Case cases[] = {
        {"no world", nullptr, 1, {100, 0, 0}, false},
        {"no next edge", &floor, 2, {150, 0, 80}, false},
        {"a mantle edge", &floor, 0, {0, 0, 0}, false},
        {"a climb", &floor, 1, {100, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FollowerState state;
        state.path = {0, 1, 2};
        state.path_index = c.index;
        EXPECT_TRUE(reprove_edge(state, c.world, c.origin, {0, 0, 0}, c.below_skip, graph));
    }
}

TEST(EdgeWaypointXy, TheTakeOffPointOfTheEdgeElseTheTargetNode) {
    NavGraph graph = finished_graph_from({{0, 0, 0}, {100, 20, 0}}, {{0, 1}});
    EXPECT_EQ(edge_waypoint_xy(graph, 0, 1), (std::array<float, 2>{100, 20}));
    // No edge runs from 1 back to 0, so the answer falls back to node 0 itself.
    EXPECT_EQ(edge_waypoint_xy(graph, 1, 0), (std::array<float, 2>{0, 0}));
    graph.edges[0][0].waypoint = std::array<float, 2>{40, 5};
    EXPECT_EQ(edge_waypoint_xy(graph, 0, 1), (std::array<float, 2>{40, 5}));
}

}  // namespace
}  // namespace brov::nav

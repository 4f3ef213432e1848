/*
 * Drives the bots' vehicle planner from outside: whole steering calls through bot_drive_goal, and
 * the route planner, clearance memo, fit cache and small helpers on their own. The steering tests
 * share a rig that owns the graph, box world, planner, drive states and random state, so what one
 * call leaves behind decides what the next does, and the order of calls within a test matters.
 * Planner tests compare node lists on small graphs whose lengths can be added up by hand. Memo and
 * cache tests count the box tests the world receives, which tells a stored answer from a fresh
 * one.
 */
#include "bots/drive_planner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// Solid boxes in world space, and the entity state bytes; counts its box
// tests.
class BoxWorld : public DriveWorld {
public:
    struct Solid {
        math::Vec3 mins;
        math::Vec3 maxs;
    };
    std::vector<Solid> solids;
    std::vector<std::uint8_t> bytes;
    mutable std::uint32_t tests = 0;

    // Boxes that merely touch count as meeting, because both comparisons are strict: a box ending
    // at x 20 is blocked by a solid starting at x 20. One separated axis is enough to clear a
    // solid.
    bool box_blocked(const math::Vec3& p, const math::Vec3& mins, const math::Vec3& maxs) const override {
        ++tests;
        for (const Solid& s : solids) {
            bool meet = true;
            for (int a = 0; a < 3; ++a) {
                if (p[a] + maxs[a] < s.mins[a] || s.maxs[a] < p[a] + mins[a]) meet = false;
            }
            if (meet) return true;
        }
        return false;
    }
    std::vector<std::uint8_t> entity_state_bytes() const override { return bytes; }
};

constexpr VehicleMeasures JEEP{20.0f, 30.0f};

// The expected random states are worked out here, apart from the planner, so a changed shift or an
// extra draw shows up as a different seed. Zero maps to zero, so seeds must be nonzero.
std::uint64_t test_xorshift(std::uint64_t x) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x;
}

// The multiplication shapes only the drawn number and is not written back to the state. Shifting
// by 33 leaves 31 bits, so the result fits the return type; `count` must not be zero.
std::uint32_t test_draw(std::uint64_t state, std::uint64_t count) {
    return static_cast<std::uint32_t>(((state * 2685821657736338717ULL) >> 33) % count);
}

// `call` holds pointers to this rig's own graph and world, so a rig has to stay where it was
// built: a copy would still point into the first one.
struct DriveRig {
    nav::NavGraph graph;
    BoxWorld world;
    DrivePlanner planner;
    DriveStates states;
    std::uint64_t rng = 1;
    bool route_short = false;
    DriveCall call;

    explicit DriveRig(nav::NavGraph g) : graph(std::move(g)) {
        call.slot = 3;
        call.graph = &graph;
        call.nav_generation = 1;
        call.world = &world;
        call.vehicle = JEEP;
    }
    std::optional<math::Vec3> drive(std::int32_t now, math::Vec3 origin) {
        call.now = now;
        call.vehicle_origin = origin;
        return bot_drive_goal(planner, states, call, rng, route_short);
    }
    // Changes only the goal. The stored drive state stays, so the next drive() meets a target that
    // has moved under an existing route.
    void aim(math::Vec3 point) { call.goal = {DriveGoalKind::Point, point}; }
    const DriveState& state() const { return states.at(call.slot); }
};

TEST(BotDriveGoal, ATargetMovingThreeHundredUnitsWithTheSameNodesKeepsTheRoute) {
    // The lift is along z above the same end node, so the nearest nodes do not change and only the
    // distance the target moved can force the new plan. A plan_time still at 0 means the first
    // route was kept.
    for (const auto& [rise, replanned] : {std::pair{299.0f, false}, std::pair{301.0f, true}}) {
        SCOPED_TRACE(rise);
        DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
        rig.aim({1900, 0, 0});
        ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
        rig.aim({1900, 0, rise});
        ASSERT_TRUE(rig.drive(100, {0, 0, 0}));
        EXPECT_EQ(rig.state().plan_time, replanned ? 100 : 0);
    }
}

TEST(BotDriveGoal, ReachingTheNextNearestNodeChangesTheKeyAndReplans) {
    DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
    rig.aim({1900, 0, 0});
    ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
    ASSERT_EQ(rig.state().key->start, 0u);
    // At x 40 node 0 is still nearest, 40 units against 60 to node 1. At x 100 the vehicle stands
    // on node 1, the start in the key changes, and the plan is made anew.
    ASSERT_TRUE(rig.drive(100, {40, 0, 0}));
    EXPECT_EQ(rig.state().plan_time, 0);
    ASSERT_TRUE(rig.drive(200, {100, 0, 0}));
    EXPECT_EQ(rig.state().plan_time, 200);
    EXPECT_EQ(rig.state().key->start, 1u);
}

TEST(BotDriveGoal, StalledProgressReplansAfterFiveSecondsAndAnyRouteAfterFifteen) {
    {
        DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
        rig.aim({1900, 0, 0});
        ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
        // Exactly 5000 ms without progress is still allowed; the replan comes one millisecond
        // later.
        ASSERT_TRUE(rig.drive(5000, {0, 0, 0}));
        EXPECT_EQ(rig.state().plan_time, 0);
        ASSERT_TRUE(rig.drive(5001, {0, 0, 0}));
        EXPECT_EQ(rig.state().plan_time, 5001);
    }
    {
        // Ten units nearer every four seconds counts as progress; the start
        // node stays node 0.
        DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
        rig.aim({1900, 0, 0});
        ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
        for (std::int32_t step = 1; step <= 3; ++step) {
            ASSERT_TRUE(rig.drive(step * 4000, {static_cast<float>(10 * step), 0, 0}));
            EXPECT_EQ(rig.state().progress_time, step * 4000);
        }
        // The last progress was at 12000, so only three seconds have passed and the stall rule
        // cannot fire. What runs out at 15001 is the age of the route, and x 45 still leaves node
        // 0 nearest.
        ASSERT_TRUE(rig.drive(15000, {40, 0, 0}));
        EXPECT_EQ(rig.state().plan_time, 0);
        ASSERT_TRUE(rig.drive(15001, {45, 0, 0}));
        EXPECT_EQ(rig.state().plan_time, 15001);
    }
}

TEST(BotDriveGoal, SteersAtTheFirstRouteNodeTwoHundredTwentyAwayAndFollowsTheCursor) {
    DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
    rig.aim({1900, 0, 0});
    // The nodes at 100 and 200 lie inside 220 units, so 300 is the first far enough to steer at.
    // The cursor stands at index 2, one node short of the steering point, and `best` equals that
    // node's distance of 200.
    EXPECT_EQ(rig.drive(0, {0, 0, 0}), (math::Vec3{300, 0, 0}));
    EXPECT_EQ(rig.state().cursor, 2u);
    EXPECT_EQ(rig.state().best, 200.0f);
    EXPECT_EQ(rig.state().route.back(), 19u);
    EXPECT_EQ(rig.route_short, false);
}

TEST(BotDriveGoal, EveryNodeWithinReachGivesNoSteeringPointAndCopiesRouteShort) {
    DriveRig rig(nav::testing::graph_from({{0, 0, 0}, {50, 0, 0}}, {{0, 1}, {1, 0}}));
    // The goal hangs 200 units above node 1, so the route ends there without arriving. Both nodes
    // are too close to steer at, yet the shortness must still reach the caller although no point
    // is returned.
    rig.aim({50, 0, 200});
    EXPECT_FALSE(rig.drive(0, {0, 0, 0}));
    EXPECT_EQ(rig.state().route, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(rig.state().route_short, true);
    EXPECT_EQ(rig.route_short, true);
}

TEST(BotDriveGoal, WithoutAGraphOrAVehicleGivesNoSteeringPoint) {
    DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
    rig.aim({1900, 0, 0});
    rig.call.graph = nullptr;
    EXPECT_FALSE(rig.drive(0, {0, 0, 0}));
    rig.call.graph = &rig.graph;
    rig.call.vehicle.reset();
    EXPECT_FALSE(rig.drive(0, {0, 0, 0}));
    // Both refusals come before a state is made for the slot, so nothing is left to clean up.
    EXPECT_TRUE(rig.states.empty());
}

TEST(BotDriveGoal, ANewNavigationGenerationDropsEveryDriveState) {
    DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
    rig.aim({1900, 0, 0});
    ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
    rig.call.slot = 4;
    ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
    ASSERT_EQ(rig.states.size(), 2u);
    // The caller is slot 4, and its empty goal alone would drop its own state. Slot 3 did not
    // call, so its disappearance is what shows the new generation clearing everyone.
    rig.call.nav_generation = 2;
    rig.call.goal = {};
    EXPECT_FALSE(rig.drive(10, {0, 0, 0}));
    EXPECT_TRUE(rig.states.empty());
    EXPECT_EQ(rig.planner.nav_generation_seen, 2u);
}

TEST(BotDriveGoal, AGoalOfKindZeroDropsTheState) {
    DriveRig rig(nav::testing::lattice_graph(20, 3, 100));
    rig.aim({1900, 0, 0});
    ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
    rig.call.goal = {};
    EXPECT_FALSE(rig.drive(10, {0, 0, 0}));
    EXPECT_FALSE(rig.states.contains(3));
}

// Nodes every 100 units along +x up to 2900 and three rows deep.
nav::NavGraph wander_graph() { return nav::testing::lattice_graph(30, 3, 100); }

TEST(PlanDriveRoute, WanderDrawsFollowTheXorshiftAndDemandAheadOnlyForTheFirstTwelve) {
    const nav::NavGraph graph = wander_graph();
    const std::uint64_t count = graph.positions.size();
    struct Case {
        const char* name;
        float yaw;
    };
    for (const Case& c : {Case{"ahead", 0.0f}, Case{"everything behind", 180.0f}}) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed0 : {1ULL, 12345ULL, 0x9e3779b97f4a7c15ULL}) {
            SCOPED_TRACE(seed0);
            std::uint64_t expected_state = seed0;
            std::optional<std::uint32_t> expected;
            // The replay stops at the first accepted node, so expected_state also fixes how many
            // draws were used. Attempts 0 to 11 need a node ahead; 12 to 15 take one behind as
            // well.
            for (std::uint32_t attempt = 0; attempt < 16 && !expected; ++attempt) {
                expected_state = test_xorshift(expected_state);
                const std::uint32_t candidate = test_draw(expected_state, count);
                const math::Vec3& at = graph.positions[candidate];
                // All nodes have x of 0 or more, so facing 180 degrees none is ahead and such a
                // route can only come from the last four draws.
                const bool ahead = c.yaw == 0.0f ? at[0] > 0 : false;
                // The distance must exceed 1200: in the vehicle's own row the node at 1200 is
                // refused and the one at 1300 is taken.
                if ((attempt > 11 || ahead) && std::hypot(at[0], at[1]) > 1200.0f) expected = candidate;
            }
            BoxWorld world;
            ClearanceMemo memo;
            std::uint64_t seed = seed0;
            const auto route = plan_drive_route(graph, world, memo, JEEP, {0, 0, 0}, c.yaw, std::nullopt, {}, seed);
            EXPECT_EQ(seed, expected_state);
            ASSERT_EQ(route.has_value(), expected.has_value());
            if (route) {
                EXPECT_EQ(route->back(), *expected);
            }
        }
    }
}

TEST(PlanDriveRoute, SixteenFailedWanderDrawsGiveNoRoute) {
    // Every node lies within 1200 units of the vehicle.
    const nav::NavGraph graph = nav::testing::lattice_graph(5, 5, 100);
    BoxWorld world;
    ClearanceMemo memo;
    std::uint64_t seed = 77;
    EXPECT_FALSE(plan_drive_route(graph, world, memo, JEEP, {0, 0, 0}, 0.0f, std::nullopt, {}, seed));
    std::uint64_t expected = 77;
    // A failed plan still hands back the advanced seed, all 16 draws on, so the next try does not
    // repeat the same nodes.
    for (int i = 0; i < 16; ++i) expected = test_xorshift(expected);
    EXPECT_EQ(seed, expected);
}

TEST(BotDriveGoal, PassingTheLastWanderNodeDrawsANewGoalNextCall) {
    DriveRig rig(wander_graph());
    rig.call.goal = {DriveGoalKind::Wander, {}};
    rig.rng = 12345;
    ASSERT_TRUE(rig.drive(0, {0, 0, 0}));
    const std::uint64_t after_first = rig.rng;
    ASSERT_NE(after_first, 12345u);
    // Drive along the route, node by node, past its end.
    const std::vector<std::uint32_t> route = rig.state().route;
    std::int32_t now = 0;
    for (std::size_t i = 1; i + 2 < route.size(); ++i) {
        now += 10;
        ASSERT_TRUE(rig.drive(now, rig.graph.positions[route[i]])) << i;
    }
    const math::Vec3 end = rig.graph.positions[route.back()];
    // Standing on the last node moves the cursor to route.size(), one past the end, and gives no
    // point. The random state is untouched in this call; the new goal is drawn only by the
    // following one.
    EXPECT_FALSE(rig.drive(now + 10, end));
    EXPECT_EQ(rig.state().cursor, route.size());
    EXPECT_EQ(rig.rng, after_first);
    // The result is not checked because the new draws may find no node. For the same reason the
    // state is read below only if the slot still has one.
    rig.drive(now + 20, end);
    EXPECT_NE(rig.rng, after_first);
    if (rig.states.contains(rig.call.slot)) {
        EXPECT_EQ(rig.state().plan_time, now + 20);
    }
}

// Goal node 4 lies 300 units behind a vehicle facing +x. Straight back is
// 0 → 1 → 2 → 4; the loop ahead is 0 → 5 → 6 → 7 → 4.
nav::NavGraph boxed_graph(bool with_loop) {
    // Edges are one-way, so each link is listed in both directions. Node 3 has none and can never
    // be part of a route.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 4}, {4, 2}};
    if (with_loop) {
        for (const auto& [a, b] : {std::pair{0u, 5u}, std::pair{5u, 6u}, std::pair{6u, 7u}, std::pair{7u, 4u}}) {
            edges.emplace_back(a, b);
            edges.emplace_back(b, a);
        }
    }
    return nav::testing::graph_from({{0, 0, 0},
                                     {-100, 0, 0},
                                     {-200, 0, 0},
                                     {1000, 1000, 0},
                                     {-300, 0, 0},
                                     {100, 0, 0},
                                     {100, 300, 0},
                                     {-300, 300, 0}},
                                    edges, 100);
}

// Straight back is 300 units and the loop is 100 + 300 + 400 + 300 = 1100, so a plain shortest
// path always turns back. Taking the loop shows that turning was ruled out first, and the third
// case that it is allowed again when nothing leads ahead.
TEST(PlanDriveRoute, ABoxedInVehicleFirstPlansWithoutTurningBack) {
    struct Case {
        const char* name;
        bool boxed;
        bool loop;
        std::vector<std::uint32_t> route;
    };
    const Case cases[] = {
        {"free start takes the short way back", false, true, {0, 1, 2, 4}},
        {"boxed start goes round ahead", true, true, {0, 5, 6, 7, 4}},
        {"boxed start without a way ahead turns back", true, false, {0, 1, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nav::NavGraph graph = boxed_graph(c.loop);
        BoxWorld world;
        // Touches the W box at the origin, but no node's box.
        if (c.boxed) world.solids.push_back({{-1, 27, 40}, {1, 29, 42}});
        ClearanceMemo memo;
        std::uint64_t seed = 1;
        const auto route = plan_drive_route(graph, world, memo, JEEP, {0, 0, 0}, 0.0f, math::Vec3{-300, 0, 0}, {}, seed);
        ASSERT_TRUE(route);
        EXPECT_EQ(*route, c.route);
    }
}

TEST(PlanDriveRoute, AnUnreachableGoalGivesTheRouteToTheNearestExpandedNode) {
    // 0 - 1 - 2 lead towards node 3, which nothing reaches; node 4 stands
    // alone.
    const nav::NavGraph graph = nav::testing::graph_from(
        {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {600, 0, 0}, {0, 600, 0}}, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}, 100);
    BoxWorld world;
    ClearanceMemo memo;
    std::uint64_t seed = 1;
    // Nodes 0, 1 and 2 are 600, 500 and 400 units from the goal, so the route ends at node 2, the
    // closest one the search could expand.
    const auto route = plan_drive_route(graph, world, memo, JEEP, {0, 0, 0}, 0.0f, math::Vec3{600, 0, 0}, {}, seed);
    ASSERT_TRUE(route);
    EXPECT_EQ(*route, (std::vector<std::uint32_t>{0, 1, 2}));
    // From node 4 the search expands nothing but the start, and that gives no route rather than a
    // route of one node.
    EXPECT_FALSE(plan_drive_route(graph, world, memo, JEEP, {0, 600, 0}, 0.0f, math::Vec3{600, 0, 0}, {}, seed));
}

// The direct way is 200 units and the way round about 283, so a route through node 2 means node 1
// or an edge at it was turned down.
TEST(PlanDriveRoute, JumpEdgesStepsAndNarrowNodesAreAvoided) {
    // 0 → 1 → 3 is direct; 0 → 2 → 3 goes round.
    auto graph = nav::testing::graph_from({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {200, 0, 0}},
                                          {{0, 1}, {1, 3}, {0, 2}, {2, 3}}, 100);
    struct Case {
        const char* name;
        int change;
        std::vector<std::uint32_t> route;
    };
    for (const Case& c : {Case{"plain", 0, {0, 1, 3}}, Case{"jump edge", 1, {0, 2, 3}},
                          Case{"step of 19", 2, {0, 2, 3}}, Case{"narrow node", 3, {0, 2, 3}}}) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so a jump flag or a raised node does not carry over into
        // the next one.
        nav::NavGraph g = graph;
        BoxWorld world;
        if (c.change == 1) g.edges[0][0].flag0 = true;
        if (c.change == 2) g.positions[1][2] = 19.0f;
        // The solid spans y 14 to 16, inside a box of half-width 20 around node 1, while the same
        // box around node 2 begins at y 80.
        if (c.change == 3) world.solids.push_back({{99, 14, 30}, {101, 16, 32}});
        ClearanceMemo memo;
        std::uint64_t seed = 1;
        const auto route = plan_drive_route(g, world, memo, JEEP, {0, 0, 0}, 0.0f, math::Vec3{200, 0, 0}, {}, seed);
        ASSERT_TRUE(route);
        EXPECT_EQ(*route, c.route);
    }
}

TEST(OtherVehicleObstacles, SkipTheOwnVehicleAndAddTheBotsHalfLength) {
    const DriveVehicle vehicles[] = {{7, {0, 0, 0}, {-30, -40, 0}, {30, 20, 50}}, {9, {500, 0, 0}, {-3, -4, 0}, {1, 1, 9}}};
    // Vehicle 9 reaches at most 3 along x and 4 along y from its origin, a radius of 5, and the
    // bot's 20 makes 25. Its height of 9 does not count.
    const auto obstacles = other_vehicle_obstacles(vehicles, 7u, 20.0f);
    ASSERT_EQ(obstacles.size(), 1u);
    EXPECT_EQ(obstacles[0].centre, (math::Vec3{500, 0, 0}));
    EXPECT_EQ(obstacles[0].radius, 25.0f);
    // Without an own vehicle none is skipped, so index 0 is now vehicle 7: 30 and 40 give 50, with
    // nothing added.
    EXPECT_EQ(other_vehicle_obstacles(vehicles, std::nullopt, 0.0f)[0].radius, 50.0f);
}

TEST(VehicleMeasures, HalfTheSmallerExtentAndTheReachRaisedToIt) {
    // The sides are 120 and 60, and half of 60 is 30. The height of 50 is left out, or the result
    // would be 25.
    EXPECT_EQ(vehicle_measures({-60, -30, 0}, {60, 30, 50}, 50, 40).half_length, 30.0f);
    EXPECT_EQ(vehicle_measures({-60, -30, 0}, {60, 30, 50}, 50, 40).reach, 74.0f);
    EXPECT_EQ(vehicle_measures({-60, -30, 0}, {60, 30, 50}, 0, 2).reach, 30.0f);
}

TEST(DriveWidthKey, TruncatesAndSaturates) {
    // Converting a float that does not fit the integer type is undefined in C++, so negative, NaN
    // and huge widths need a settled key before the cast.
    EXPECT_EQ(drive_width_key(20.9f), 20u);
    EXPECT_EQ(drive_width_key(-3.0f), 0u);
    EXPECT_EQ(drive_width_key(NAN), 0u);
    EXPECT_EQ(drive_width_key(1e20f), 4294967295u);
}

TEST(NodeFitsVehicle, AnswersAreKeptPerPositionBitsAndWidthKey) {
    BoxWorld world;
    ClearanceMemo memo;
    // 20.2 and 20.9 both truncate to key 20, so the second call costs no box test. Width 21 is a
    // new key, and -0.0f equals 0 but has other bits, which brings the count to three.
    EXPECT_TRUE(node_fits_vehicle(memo, world, {0, 0, 0}, 20.2f));
    EXPECT_TRUE(node_fits_vehicle(memo, world, {0, 0, 0}, 20.9f));
    EXPECT_EQ(world.tests, 1u);
    EXPECT_TRUE(node_fits_vehicle(memo, world, {0, 0, 0}, 21.0f));
    EXPECT_TRUE(node_fits_vehicle(memo, world, {-0.0f, 0, 0}, 21.0f));
    EXPECT_EQ(world.tests, 3u);
    world.solids.push_back({{0, 0, 30}, {1, 1, 31}});
    // The memo does not notice the new solid: key 20 still answers from before, while the unseen
    // key 5 asks the world. Stored answers have to be forgotten when the world changes.
    EXPECT_TRUE(node_fits_vehicle(memo, world, {0, 0, 0}, 20.0f));
    EXPECT_FALSE(node_fits_vehicle(memo, world, {0, 0, 0}, 5.0f));
}

TEST(RefreshDriveWorld, AChangedEntityForgetsOnlyTheAnswersItsBoxMeets) {
    BoxWorld world;
    world.bytes = {0, 0};
    DrivePlanner planner;
    refresh_drive_world(planner, world, std::nullopt);
    EXPECT_EQ(planner.generation, 1u);
    for (float x : {0.0f, 100.0f, 300.0f}) node_fits_vehicle(planner.clearance, world, {x, 0, 0}, 20.0f);
    const EntityBox boxes[] = {{{110, -5, 20}, {150, 5, 40}}, {{0, 0, 0}, {0, 0, 0}}};
    // A marker value: it must survive a refresh with unchanged bytes and return to 0 after a
    // change, so that the fill visits the forgotten nodes again.
    planner.fill_cursor = 9;
    refresh_drive_world(planner, world, boxes);
    EXPECT_EQ(planner.generation, 1u);
    EXPECT_EQ(planner.fill_cursor, 9u);
    EXPECT_EQ(planner.clearance.size(), 3u);

    // The box's x from 108 reaches the node at 100, whose box ends at 120;
    // the node at 300 stays.
    world.bytes = {1, 0};
    refresh_drive_world(planner, world, boxes);
    EXPECT_EQ(planner.generation, 2u);
    EXPECT_EQ(planner.fill_cursor, 0u);
    EXPECT_TRUE(planner.clearance.contains(clearance_key({0, 0, 0}, 20)));
    EXPECT_FALSE(planner.clearance.contains(clearance_key({100, 0, 0}, 20)));
    EXPECT_TRUE(planner.clearance.contains(clearance_key({300, 0, 0}, 20)));

    // An entity past the box list counts as everywhere.
    world.bytes = {1, 1};
    refresh_drive_world(planner, world, std::span<const EntityBox>(boxes, 1));
    EXPECT_TRUE(planner.clearance.empty());
    EXPECT_EQ(planner.generation, 3u);
}

TEST(RefreshDriveWorld, AChangedEntityCountForgetsEverything) {
    BoxWorld world;
    world.bytes = {0};
    DrivePlanner planner;
    refresh_drive_world(planner, world, std::nullopt);
    node_fits_vehicle(planner.clearance, world, {0, 0, 0}, 20.0f);
    planner.fill_cursor = 4;
    // The first byte is the same and the new one is zero, so the count alone sets off the change.
    world.bytes = {0, 0};
    refresh_drive_world(planner, world, std::nullopt);
    EXPECT_TRUE(planner.clearance.empty());
    EXPECT_EQ(planner.generation, 2u);
    EXPECT_EQ(planner.fill_cursor, 0u);
}

TEST(VehicleFitCache, NoProbesWithVehiclesOffAndUnsetReadsOn) {
    const nav::NavGraph graph = nav::testing::lattice_graph(4, 4, 100);
    const VehicleMeasures jeep[] = {JEEP};
    const auto sizes = vehicle_probe_sizes(jeep);
    // 16 nodes times the three sizes of one vehicle make 48 probes. World and planner are new in
    // each round, so no stored answer lowers the count.
    for (const auto& [cvar, probes] :
         {std::pair{std::optional<std::string_view>{"0"}, 0u}, std::pair{std::optional<std::string_view>{}, 48u},
          std::pair{std::optional<std::string_view>{"2"}, 48u}}) {
        SCOPED_TRACE(cvar.value_or("unset"));
        BoxWorld world;
        DrivePlanner planner;
        const ClearanceCounts counts = fill_vehicle_fit_cache(planner, graph, 1, world, std::nullopt, sizes, cvar);
        EXPECT_EQ(counts.probes, probes);
        EXPECT_EQ(world.tests, probes);
    }
}

TEST(VehicleFitCache, SizesAreSortedByKeyKeepingTheFirstOfEach) {
    const VehicleMeasures vehicles[] = {{20.0f, 30.5f}, {30.9f, 40.0f}};
    const auto sizes = vehicle_probe_sizes(vehicles);
    // Both vehicles give three sizes. 30.5 and 30.9 share key 30, so six sizes cost only five
    // probes.
    ASSERT_EQ(sizes.size(), 6u);
    const nav::NavGraph graph = nav::testing::graph_from({{0, 0, 0}});
    BoxWorld world;
    // Blocks a box of half-width 30.9 but not one of 30.5.
    world.solids.push_back({{30.7f, 0, 30}, {31, 1, 31}});
    DrivePlanner planner;
    const ClearanceCounts counts = fill_vehicle_fit_cache(planner, graph, 1, world, std::nullopt, sizes, "1");
    // Keys 15, 20, 23, 30, 40: the first size of key 30 is 30.5, and fits.
    EXPECT_EQ(counts.probes, 5u);
    EXPECT_TRUE(planner.clearance.at(clearance_key({0, 0, 0}, 30)));
}

TEST(VehicleFitCache, ASliceStaysWithinItsLimitsAndFinishesEachNode) {
    // Seven sizes: 86 nodes make 602 probes.
    const VehicleMeasures vehicles[] = {{4, 8}, {12, 16}, {40, 41}};
    std::vector<ProbeSize> sizes = vehicle_probe_sizes(vehicles);
    ASSERT_EQ(sizes.size(), 9u);
    sizes.resize(7);
    const nav::NavGraph graph = nav::testing::lattice_graph(40, 30, 48);
    BoxWorld world;
    DrivePlanner planner;
    ClearanceCounts counts = fill_vehicle_fit_cache(planner, graph, 1, world, std::nullopt, sizes, "1");
    // 85 nodes come to 595 probes and the slice goes on; the 86th brings 602 and it stops. The
    // limit is looked at between nodes, so no node is left half probed.
    EXPECT_EQ(counts.probes, 602u);
    EXPECT_EQ(planner.fill_cursor, 86u);

    // A new navigation generation starts again at node 0 and keeps the
    // answers, so the first 86 nodes cost look-ups only.
    counts = fill_vehicle_fit_cache(planner, graph, 2, world, std::nullopt, sizes, "1");
    EXPECT_EQ(counts.lookups, 602u + 7u * 86u);
    EXPECT_EQ(counts.probes, 602u);
    EXPECT_EQ(planner.fill_cursor, 172u);

    // With every answer stored, the look-ups stop it: 1143 nodes make 8001.
    planner.fill_cursor = 0;
    // The lattice has 1200 nodes, enough for the look-up limit to stop the slice before the graph
    // ends: 1142 nodes make 7994 look-ups, and one more makes 8001.
    for (const math::Vec3& at : graph.positions) {
        for (const ProbeSize& size : sizes) planner.clearance.emplace(clearance_key(at, size.key), true);
    }
    counts = fill_vehicle_fit_cache(planner, graph, 2, world, std::nullopt, sizes, "1");
    EXPECT_EQ(counts.probes, 0u);
    EXPECT_EQ(counts.lookups, 8001u);
    EXPECT_EQ(planner.fill_cursor, 1143u);
}

TEST(AdvanceRouteCursor, TakesTheNearestNodeWithinTwoHundredTwentyOfWalking) {
    const nav::NavGraph graph = nav::testing::lattice_graph(10, 1, 100);
    const std::vector<std::uint32_t> route{0, 1, 2, 3, 4, 5};
    EXPECT_EQ(advance_route_cursor(route, 0, graph, {190, 0, 0}), 2u);
    // Node 3 is 300 units of walking on.
    EXPECT_EQ(advance_route_cursor(route, 0, graph, {310, 0, 0}), 2u);
    // The cursor does not go back, even with the vehicle at node 0 again, and an index past the
    // end is returned as it came.
    EXPECT_EQ(advance_route_cursor(route, 5, graph, {0, 0, 0}), 5u);
    EXPECT_EQ(advance_route_cursor(route, 9, graph, {0, 0, 0}), 9u);
}

TEST(RouteMissesTarget, ComparesTheRouteEndOrTheNearestNode) {
    const nav::NavGraph graph = nav::testing::lattice_graph(10, 1, 100);
    const std::vector<std::uint32_t> route{0, 1, 2};
    // The route ends at x 200, so the targets are 100 and 111 units off, one on each side of the
    // limit.
    EXPECT_FALSE(route_misses_target(graph, &route, {0, 0, 0}, {300, 0, 0}));
    EXPECT_TRUE(route_misses_target(graph, &route, {0, 0, 0}, {311, 0, 0}));
    // Without a route the node nearest the vehicle is measured: node 0 is 111 units from the
    // target. Node 1, only 11 away from it, is not considered.
    EXPECT_TRUE(route_misses_target(graph, nullptr, {0, 0, 0}, {111, 0, 0}));
    // Node 9 is the closest to this position and lies 900 units from the target, yet no miss is
    // reported: a node so far from the vehicle is not used.
    EXPECT_FALSE(route_misses_target(graph, nullptr, {5000, 5000, 0}, {0, 0, 0}));
}

}  // namespace
}  // namespace brov::bots

/*
 * Tests the reuse of precomputed route steps at two levels. The first tests call the comparison
 * functions directly, with steps that differ from the current input in one respect at a time. The
 * later ones run `think_bot` on a small recorded frame: the fixture lets the follower run once,
 * notes what it was given, and builds a plan from those notes. Whether a plan was taken over shows
 * in the number of follower runs, the budget left, and the path and random state the bot ends up
 * with.
 */
#include "bots/route_reuse.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bots/driver_testing.h"
#include "bots/think.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

using testing::RecordedFrame;
using testing::TestUserCmd;

// Each call allocates a new list, so two results with the same nodes share no pointer and test
// comparison by content.
AvoidList avoid_of(std::vector<std::uint32_t> nodes) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
}

// The step's view, budget cost and peer views stay at their defaults; with no peer views recorded,
// the peers do not matter.
PrecomputedRouteStep go_to_step(const math::Vec3& point) {
    PrecomputedRouteStep step;
    step.goal_kind = GOAL_GO_TO;
    step.goal_point = point;
    step.request.rng = 7;
    step.request.avoid = avoid_of({3, 5});
    return step;
}

bool reusable(const PrecomputedRouteStep& step, const ReactionGoal& goal, const RouteStepRequest& request,
              std::uint32_t budget = ROUTE_BUDGET, const std::vector<BotPeerView>& peers = {}) {
    // The step's own recorded view is passed as the current one, so the view check holds and the
    // other arguments decide.
    return route_step_reusable(step, budget, goal, request, step.goal_state, [&peers] { return peers; });
}

TEST(RouteReuse, GoalPointsCompareByIeeeEquality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        math::Vec3 recorded;
        math::Vec3 current;
        std::uint32_t kind;
        bool reused;
    };
    const Case cases[] = {
        {"the same point", {1, 2, 3}, {1, 2, 3}, GOAL_GO_TO, true},
        {"a NaN coordinate never matches", {1, nan, 3}, {1, nan, 3}, GOAL_GO_TO, false},
        {"-0 matches +0", {-0.0f, 2, 3}, {0.0f, 2, 3}, GOAL_GO_TO, true},
        {"another point", {1, 2, 3}, {1, 2, 4}, GOAL_GO_TO, false},
        {"kinds below 2 carry no point", {1, nan, 3}, {9, 9, 9}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrecomputedRouteStep step = go_to_step(c.recorded);
        // Replaces the kind set by the helper. The row with kind 1 has a NaN in its recorded point
        // and is still reused, since points count only from kind 2 on.
        step.goal_kind = c.kind;
        EXPECT_EQ(reusable(step, ReactionGoal{c.kind, c.current}, step.request), c.reused);
    }
    PrecomputedRouteStep step = go_to_step({1, 2, 3});
    // The points are equal here, so the kind check alone has to refuse the step.
    EXPECT_FALSE(reusable(step, ReactionGoal{GOAL_STAY, {1, 2, 3}}, step.request)) << "another kind";
}

TEST(RouteReuse, RequestsCompareFieldByField) {
    const PrecomputedRouteStep step = go_to_step({1, 2, 3});
    struct Case {
        const char* name;
        void (*change)(RouteStepRequest&);
        bool equal;
    };
    const Case cases[] = {
        {"the same shared avoid list", [](RouteStepRequest&) {}, true},
        {"another list with the same nodes", [](RouteStepRequest& r) { r.avoid = avoid_of({3, 5}); }, true},
        {"a list with other nodes", [](RouteStepRequest& r) { r.avoid = avoid_of({3, 6}); }, false},
        {"no list", [](RouteStepRequest& r) { r.avoid.reset(); }, false},
        {"one flag byte", [](RouteStepRequest& r) { r.flags[4] = 1; }, false},
        {"the random state", [](RouteStepRequest& r) { r.rng = 8; }, false},
        {"the level serial", [](RouteStepRequest& r) { r.level_serial = 1; }, false},
        {"a fall height", [](RouteStepRequest& r) { r.safe_fall_height = 10.0f; }, false},
        {"a snapshot", [](RouteStepRequest& r) { r.snapshot = MovementSnapshot{}; }, false},
        {"a goal record", [](RouteStepRequest& r) { r.goal = RouteGoalRecord{}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy shares the step's avoid list. The unchanged first row therefore compares one
        // list with itself, while the second row brings a separate list with equal nodes.
        RouteStepRequest current = step.request;
        c.change(current);
        EXPECT_EQ(bot_plan_eq(step.request, current), c.equal);
        // Repeats the case through the full check, which shows that `route_step_reusable` heeds
        // the request comparison.
        EXPECT_EQ(reusable(step, ReactionGoal{GOAL_GO_TO, {1, 2, 3}}, current), c.equal);
    }
    RouteStepRequest a;
    a.safe_fall_height = std::numeric_limits<float>::quiet_NaN();
    // Comparing two optionals compares the floats they hold, so a NaN differs from itself even
    // within one object.
    EXPECT_FALSE(bot_plan_eq(a, a)) << "a NaN fall height never matches, not even itself";
    a.safe_fall_height = -0.0f;
    RouteStepRequest b = a;
    b.safe_fall_height = 0.0f;
    EXPECT_TRUE(bot_plan_eq(a, b));
}

TEST(RouteReuse, ViewsCompareEveryField) {
    BotView a;
    BotView b;
    EXPECT_TRUE(bot_state_eq(a, b));
    b.self.velocity[1] = -0.0f;
    EXPECT_TRUE(bot_state_eq(a, b)) << "-0 matches +0";
    b.wall_probes[7].depth = 1.0f;
    EXPECT_FALSE(bot_state_eq(a, b));
    // Drops the probe depth that made the views differ, so the next comparison starts from equal
    // views.
    b = a;
    b.self.objective = bots::BotObjective{};
    // The two records are separate allocations with equal contents; comparing the pointers would
    // call the views different.
    b.self.objective->list_goal = std::make_shared<const bots::ObjectiveGoalRecord>();
    a.self.objective = bots::BotObjective{};
    a.self.objective->list_goal = std::make_shared<const bots::ObjectiveGoalRecord>();
    EXPECT_TRUE(bot_state_eq(a, b)) << "goal records compare by what they hold";
    a.self.unstick = std::numeric_limits<float>::quiet_NaN();
    // Both views now hold the same NaN, and that alone must keep them from matching.
    b.self.unstick = a.self.unstick;
    EXPECT_FALSE(bot_state_eq(a, b));
}

TEST(RouteReuse, PeerViewsAreCollectedOnlyWhenTheStepRecordedThem) {
    const BotPeerView peer{{1, 2, 3}, {4, 5, 6}};
    struct Case {
        const char* name;
        std::optional<std::vector<BotPeerView>> recorded;
        std::vector<BotPeerView> current;
        bool reused;
        // Expected calls of the peer callback: 0 when the step recorded no list, otherwise 1, even
        // for an empty list.
        int collections;
    };
    const Case cases[] = {
        {"none recorded: not collected", std::nullopt, {peer}, true, 0},
        {"an empty list needs an empty list", std::vector<BotPeerView>{}, {peer}, false, 1},
        {"empty and empty", std::vector<BotPeerView>{}, {}, true, 1},
        {"the same views", std::vector<BotPeerView>{peer}, {peer}, true, 1},
        {"one float differs", std::vector<BotPeerView>{peer}, {BotPeerView{{1, 2, 3}, {4, 5, 7}}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrecomputedRouteStep step = go_to_step({1, 2, 3});
        step.peer_views = c.recorded;
        int collections = 0;
        // Calls `route_step_reusable` directly, because the callback has to count its calls.
        const bool reused =
            route_step_reusable(step, ROUTE_BUDGET, ReactionGoal{GOAL_GO_TO, {1, 2, 3}}, step.request, step.goal_state,
                                [&] {
                                    ++collections;
                                    return c.current;
                                });
        EXPECT_EQ(reused, c.reused);
        EXPECT_EQ(collections, c.collections);
    }
    const BotPeerView other{{1, 2, 3}, {4, 5, 7}};
    const std::vector<BotPeerView> a{peer, peer};
    const std::vector<BotPeerView> b{peer, other};
    // The lists differ in the last float of the second record: n = 1 does not reach it, n = 2
    // does.
    EXPECT_TRUE(float_records_eq(a, b, 1));
    EXPECT_FALSE(float_records_eq(a, b, 2));
}

TEST(RouteReuse, TheBudgetMustHold2000) {
    const PrecomputedRouteStep step = go_to_step({1, 2, 3});
    // The limit is inclusive: a budget of 2000 passes and 1999 is refused.
    EXPECT_TRUE(reusable(step, ReactionGoal{GOAL_GO_TO, {1, 2, 3}}, step.request, 2000));
    EXPECT_FALSE(reusable(step, ReactionGoal{GOAL_GO_TO, {1, 2, 3}}, step.request, 1999));
}

TEST(RouteReuse, TheCostStopsAtZero) {
    struct Case {
        std::uint32_t budget;
        std::uint32_t cost;
        std::uint32_t left;
    };
    // The second row has the cost equal to the budget, the third has it larger: a plain unsigned
    // 2500 - 3000 would wrap to 4294966796.
    const Case cases[] = {{2500, 1500, 1000}, {2500, 2500, 0}, {2500, 3000, 0}, {4000, 0, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cost));
        std::uint32_t budget = c.budget;
        take_route_cost(budget, c.cost);
        EXPECT_EQ(budget, c.left);
    }
}

// One bot in the box room, its first route step run by the follower and
// recorded as a plan would have made it.
struct ReuseFixture : RecordedFrame {
    world::CollisionWorld room = world::room();
    BotFrame<TestUserCmd> frame;
    BotViewRow row;
    // What the follower was given in its latest run. `recorded` copies both into a plan, so the
    // plan matches the live input until a test changes something.
    RouteStepRequest seen_request;
    BotView seen_view;
    ReuseFixture() {
        auto graph = std::make_shared<nav::NavGraph>();
        graph->positions = {{0, 0, 0}, {64, 0, 0}};
        frame.graph = graph;
        // The frame points into this object, and the lambda below captures `this`, so a copied
        // fixture would still refer to the one it was copied from.
        frame.world = &room;
        frame.route_budget = ROUTE_BUDGET;
        host.bots[1];
        host.in_use.at(1) = true;
        host.views[1] = PlayerView{{0, 0, 1}, {}, true, true, false};
        row.slot = 1;
        row.view.self.origin = {0, 0, 1};
        // Plays the follower. It returns the random state it was given, so the next request
        // carries the same state as the recorded one and a plan can match.
        host.route_answer = [this](const RouteStepInput& input, nav::FollowerState& follower, std::uint32_t& budget) {
            seen_request = route_step_request(input);
            seen_view = *input.view;
            follower.path = {0, 1};
            // The charge is capped at what is left, so the unsigned budget stops at 0.
            budget -= std::min<std::uint32_t>(budget, 100);
            return RouteStepOutput{1, std::nullopt, input.rng};
        };
        // This run has no plan, so the follower is called and fills `seen_request` and
        // `seen_view`. It is also the first entry in `host.route_steps`, which the tests count
        // from.
        think(nullptr);
        frame.views.clear();
    }
    void think(const PlanResult* plan) {
        // A copy of `row` is pushed, so what `think_bot` writes into the view does not reach
        // `row`, and the next run starts from the same values.
        frame.views.push_back(row);
        think_bot(host, frame, BotSeams<TestUserCmd>{profiler, brain, pool, tactics}, frame.views.back(), plan);
    }
    PlanResult recorded(std::uint32_t cost) const {
        auto step = std::make_shared<PrecomputedRouteStep>();
        // `goal_kind` stays 0, a kind whose point is not compared, and `peer_views` stays empty,
        // so no other bots are collected.
        step->goal_state = seen_view;
        step->request = seen_request;
        step->cost = cost;
        // Path {1} and random state 42 differ from what the played follower leaves, so finding
        // them afterwards proves that the plan's step was used.
        step->follower.path = {1};
        step->output = RouteStepOutput{0, std::nullopt, 42};
        PlanResult plan;
        plan.route = step;
        return plan;
    }
};

TEST(RouteReuseStep, AnEqualStepIsTakenOverAndPaysItsCost) {
    ReuseFixture f;
    ASSERT_EQ(f.host.route_steps.size(), 1u);
    const PlanResult plan = f.recorded(1500);
    // 2500 is above the reuse limit of 2000, and paying 1500 leaves the 1000 expected below.
    f.frame.route_budget = 2500;
    f.think(&plan);
    EXPECT_EQ(f.host.route_steps.size(), 1u) << "the follower did not run";
    EXPECT_EQ(f.frame.route_budget, 1000u);
    EXPECT_EQ(f.host.bots[1].rng, 42u);
    EXPECT_EQ(f.host.memory.route_map[1].path, (std::vector<std::uint32_t>{1}));
}

TEST(RouteReuseStep, AnyDifferenceRunsTheFollower) {
    struct Case {
        const char* name;
        std::uint32_t budget;
        void (*change)(ReuseFixture&);
    };
    const Case cases[] = {
        {"1999 of the budget left", 1999, [](ReuseFixture&) {}},
        {"one flag byte", ROUTE_BUDGET, [](ReuseFixture& f) { f.host.bots[1].plan_flag_b = 0; }},
        {"the route reset", ROUTE_BUDGET, [](ReuseFixture& f) { f.host.bots[1].route_reset = 1; }},
        {"one field of the view", ROUTE_BUDGET, [](ReuseFixture& f) { f.row.view.exposure = 0.5f; }},
        {"the level serial", ROUTE_BUDGET, [](ReuseFixture& f) { f.frame.level_serial = 3; }},
        {"the movement snapshot", ROUTE_BUDGET, [](ReuseFixture& f) { f.host.snapshots[1].position = {0, 0, 2}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReuseFixture f;
        const PlanResult plan = f.recorded(100);
        // The plan holds the inputs of the constructor's run, so this change makes the live input
        // depart from it. The first row changes nothing and relies on the budget set next.
        c.change(f);
        f.frame.route_budget = c.budget;
        f.think(&plan);
        // One run came from the constructor; the second shows that the plan was refused.
        EXPECT_EQ(f.host.route_steps.size(), 2u);
    }
}

TEST(RouteReuseStep, TheHostsMovementSnapshotGoesIntoTheRequestAndAnUnchangedOneIsTakenOver) {
    ReuseFixture f;
    MovementSnapshot snapshot;
    snapshot.position = {0, 0, 1};
    snapshot.variant = 1;
    f.host.snapshots[1] = snapshot;
    // Runs the follower again with the snapshot in place, so `seen_request` holds it when the plan
    // is built below.
    f.think(nullptr);
    ASSERT_EQ(f.host.route_steps.size(), 2u);
    EXPECT_EQ(f.seen_request.snapshot, snapshot);
    f.frame.views.clear();
    const PlanResult plan = f.recorded(100);
    f.frame.route_budget = ROUTE_BUDGET;
    f.think(&plan);
    EXPECT_EQ(f.host.route_steps.size(), 2u) << "the follower did not run";
}

TEST(RouteReuseStep, ACostAboveTheBudgetLeavesNoSearchForTheNextBot) {
    ReuseFixture f;
    // The cost of 3000 exceeds the 2500 left, yet the step is taken over: reuse asks for 2000 of
    // budget, not for the full cost.
    const PlanResult plan = f.recorded(3000);
    f.frame.route_budget = 2500;
    f.think(&plan);
    EXPECT_EQ(f.frame.route_budget, 0u);
    // Without a plan the follower has to run, and its entry in `route_steps` shows the budget it
    // received. Entry 0 belongs to the constructor's run, so entry 1 is the one to read.
    f.think(nullptr);
    ASSERT_EQ(f.host.route_steps.size(), 2u);
    EXPECT_EQ(std::get<1>(f.host.route_steps[1]), 0u) << "no search budget for the follower";
}

}  // namespace
}  // namespace brov::bots

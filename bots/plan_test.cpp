/*
 * Runs whole plans in a small box room and checks which answers each one holds and where they came
 * from. PlanFixture owns everything a plan reads, and context() and input() hand out pointers into
 * it, so a test changes the fixture first and plans afterwards. Most tests go through
 * plan_bot_cod1; one swaps in a recording follower through PlanHooks, and one compares the plan
 * with what plan_function_cod1 hands the frame. The last test plans 32 varied bots on one and on
 * four threads and expects equal answers, which holds only if no plan writes what another reads.
 */
#include "bots/plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "bots/engage_testing.h"
#include "bots/pool.h"
#include "bots/tactics.h"
#include "game/cod1/nav_probe.h"
#include "nav/follower_testing.h"
#include "nav/graph_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

// A 9 × 9 lattice 40 units apart around the middle of the box room.
nav::NavGraph plan_lattice() {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t y = 0; y < 9; ++y) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            // Nodes are numbered row by row: node 0 is at (-160, -160), node 40 in the centre at
            // (0, 0) and node 80 at (160, 160). The tests below use these numbers in their paths.
            const std::uint32_t id = y * 9 + x;
            positions.push_back({-160.0f + 40.0f * static_cast<float>(x), -160.0f + 40.0f * static_cast<float>(y), 8});
            // Each node adds the edges to its own neighbours, so every link ends up in the list
            // once in each direction. The bounds tests keep the unsigned indices from wrapping
            // below zero at the border.
            if (x > 0) edges.emplace_back(id, id - 1);
            if (x + 1 < 9) edges.emplace_back(id, id + 1);
            if (y > 0) edges.emplace_back(id, id - 9);
            if (y + 1 < 9) edges.emplace_back(id, id + 9);
        }
    }
    nav::NavGraph graph = nav::testing::finished_graph_from(positions, edges, 40.0f);
    graph.move_hook = std::make_shared<game::cod1::NavProbeCod1>();
    return graph;
}

// The world of one test, with the slot number as the index into views, entries and teams and as
// the key of the maps. Members are initialised in the order they are declared, so graph must stay
// ahead of movement, which is built from it. Contexts and inputs point into the fixture and must
// not outlive it.
struct PlanFixture {
    nav::NavGraph graph = plan_lattice();
    nav::testing::ScopedGraphMovement movement{graph};
    world::CollisionWorld world = world::room();
    std::map<std::uint64_t, BotRecord> records;
    std::map<std::uint64_t, HuntCacheEntry> cache;
    std::vector<PlanClientEntry> entries;
    std::map<std::uint64_t, nav::FollowerState> routes;
    std::map<std::uint64_t, std::uint32_t> yields;
    std::map<std::uint64_t, GiveWayRecord> previous;
    std::vector<std::int32_t> teams;
    std::vector<BotView> views;

    explicit PlanFixture(std::size_t bots = 1) {
        for (std::size_t slot = 0; slot < bots; ++slot) {
            // Indexing the map inserts a default record. Without one a plan stops after the cover
            // answer, as the first test shows.
            records[slot];
            // Bot n stands on lattice node n: slot 10 gets x = -120 and y = -120, the second node
            // of the second row. Slots from 81 on would start again at node 0.
            const math::Vec3 at{-160.0f + 40.0f * static_cast<float>(slot % 9),
                                -160.0f + 40.0f * static_cast<float>(slot / 9 % 9), 8};
            BotView view = testing::engage_view(at, std::nullopt);
            view.self.alive_playing = true;
            view.self.on_ground = true;
            views.push_back(view);
            entries.push_back(PlanClientEntry{at, true, 0});
            // Even slots are on team 1 and odd slots on team 2, so neighbours in a row are
            // opponents.
            teams.push_back(static_cast<std::int32_t>(slot % 2) + 1);
        }
    }
    // The survey and the step cache are left null; tests that need the driver's step answers set
    // step_cache on the returned context.
    BotPlanContext context() const {
        return BotPlanContext{&graph, &world, &records, &cache,
                              GiveWayContext{&graph, entries, &routes, &yields, &previous, teams, {}}};
    }
    PlanInput input(std::uint64_t slot, const CoverInput* cover = nullptr) const {
        PlanInput in;
        in.slot = slot;
        // Points at the live view, so a change to views after this call is seen by the next plan.
        // Growing the vector would leave the pointer dangling.
        in.snapshot = &views[slot];
        in.aux_entry = cover;
        in.has_client = true;
        return in;
    }
};

TEST(PlanBot, WithoutRecordOnlyInputsAndCoverAndACachedCoverPassesThrough) {
    PlanFixture f;
    f.records.clear();
    // A goal, and below a request for probes, are given on purpose: the missing route and probes
    // must come from the missing record, not from a lack of things to do.
    f.views[0].goal.scripted_goal = math::Vec3{120, 120, 8};
    CoverInput cover;
    cover.request = CoverRequest::Cached;
    cover.previous.state = CoverSpotState::Found;
    cover.previous.spot = {1, 2, 3};
    // The cover request is answered before the record is needed. A cached request returns the
    // previous choice as it is.
    const BotPlan plan = plan_bot_cod1(f.context(), f.input(0, &cover), PlanProbeContext{{}, true, 0});
    EXPECT_EQ(plan.inputs, f.views[0]);
    EXPECT_EQ(plan.cover, cover.previous);
    EXPECT_FALSE(plan.retreat.has_value());
    EXPECT_FALSE(plan.vantage_spot.has_value());
    EXPECT_FALSE(plan.give_way.has_value());
    EXPECT_EQ(plan.route, nullptr);
    EXPECT_FALSE(plan.wall_probes.has_value());
    EXPECT_FALSE(plan.blocked.has_value());

    const BotPlan none = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{});
    EXPECT_FALSE(none.cover.has_value());
}

TEST(PlanBot, VantageNeedsAFreshSightingAndTakesAnExactCacheEntry) {
    const math::Vec3 spot{150, 150, 8};
    struct Row {
        const char* name;
        std::uint32_t age;
        std::optional<math::Vec3> cached_spot;
        bool searched;
        bool found;
    };
    const std::vector<Row> rows = {
        {"too old", 71, spot, false, false},
        {"cached", 70, spot, true, true},
        {"cache for another spot", 70, math::Vec3{150, 150, 9}, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PlanFixture f;
        BotRecord& bot = f.records[0];
        bot.hunt_mode = MemoryKind::Seen;
        bot.hunt_target_point = spot;
        // The age of a sighting is the skill's memory steps less hunt_delay, so this makes it
        // exactly r.age steps old. An age of 70 is still used, 71 is not.
        bot.hunt_delay = bot.skill.sighting_memory_steps - r.age;
        // The cached point is none of the graph's, so a search never gives it.
        f.cache[0] = HuntCacheEntry{*r.cached_spot, 1, {-999, -999, 8}};
        // Every line from the lattice to the spot is clear in the room, so a
        // search finds a node.
        const BotPlan plan = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{});
        // The first row has a matching cache entry and still expects no answer, so the age is
        // checked before the cache. In the third row the height differs by one unit, which is
        // enough to reject the entry; a search then finds a lattice node, so found is true but the
        // point is not the cached one.
        EXPECT_EQ(plan.vantage_spot.has_value(), r.searched);
        EXPECT_EQ(plan.vantage.found, r.searched);
        EXPECT_EQ(plan.vantage.point == (math::Vec3{-999, -999, 8}), r.found);
    }
}

TEST(PlanBot, RouteStepUsesItsOwnFollowerCopyAndReportsTheBudgetUsed) {
    PlanFixture f;
    f.views[0].goal.scripted_goal = math::Vec3{160, 160, 8};
    // A route already under way along the first row, which does not lead to the goal at node 80.
    // The plan has to replace it in its own copy, while the stored state must keep this path and
    // index.
    nav::FollowerState kept;
    kept.path = {0, 1, 2};
    kept.path_index = 1;
    f.routes[0] = kept;
    const BotPlan plan = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{});
    EXPECT_EQ(plan.goal, (MoveGoal{MoveGoal::Kind::GoTo, {160, 160, 8}}));
    ASSERT_NE(plan.route, nullptr);
    // The cost stored with the step and the budget the plan reports must agree. Being above zero
    // shows that a search really ran.
    EXPECT_EQ(plan.budget_used, plan.route->cost);
    EXPECT_LE(plan.budget_used, PLAN_ROUTE_BUDGET);
    EXPECT_GT(plan.budget_used, 0u);
    EXPECT_EQ(plan.route->goal_kind, GOAL_GO_TO);
    EXPECT_NE(plan.route->follower.path, kept.path);
    EXPECT_EQ(f.routes.at(0).path, kept.path);
    EXPECT_EQ(f.routes.at(0).path_index, kept.path_index);

    // An engaged seat, even a default one, puts the bot in a vehicle. No follower runs then, so no
    // budget is used either, although the scripted goal is still set.
    f.views[0].vehicle_seat = VehicleSeatState{};
    const BotPlan seated = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{});
    EXPECT_EQ(seated.route, nullptr);
    EXPECT_EQ(seated.budget_used, 0u);
}

TEST(PlanBot, ProbesRunOnTheirConditionsAndTheBlockedTestOnTheEngageGate) {
    struct Row {
        const char* name;
        std::uint8_t route_state;
        void (*change)(BotRecord&, BotView&);
        bool walls;
    };
    // A steer point normally spares the wall probes. The later rows set one too, so that only the
    // reason named in the row can bring the probes back.
    const auto steered = [](BotRecord&, BotView& v) { v.self.steer_point = math::Vec3{}; };
    const std::vector<Row> rows = {
        {"no steer point", 0, [](BotRecord&, BotView&) {}, true},
        {"steered", 0, steered, false},
        {"route state 1", 1, [](BotRecord&, BotView&) {}, false},
        {"route state 2", 2, [](BotRecord&, BotView&) {}, false},
        {"route state 3", 3, [](BotRecord&, BotView&) {}, true},
        {"unstuck", 0,
         [](BotRecord& b, BotView& v) {
             v.self.steer_point = math::Vec3{};
             b.unstuck.unstuck = 3;
         },
         true},
        {"9 ticks near the anchor", 0,
         [](BotRecord& b, BotView& v) {
             v.self.steer_point = math::Vec3{};
             b.objective_books.stuck = StuckTracker{v.self.origin, 224.0f, 9};
         },
         true},
        {"8 ticks near the anchor", 0,
         [](BotRecord& b, BotView& v) {
             v.self.steer_point = math::Vec3{};
             b.objective_books.stuck = StuckTracker{v.self.origin, 224.0f, 8};
         },
         false},
        {"moved 15 from the anchor", 0,
         [](BotRecord& b, BotView& v) {
             v.self.steer_point = math::Vec3{};
             // Nine ticks would be enough to count as stuck, but 15 units from the anchor is too
             // far, so the steer point spares the probes again.
             b.objective_books.stuck = StuckTracker{{v.self.origin[0] + 15, v.self.origin[1], v.self.origin[2]}, 0.0f, 9};
         },
         false},
        {"objective holds", 0,
         [](BotRecord&, BotView& v) {
             v.self.steer_point = math::Vec3{};
             v.objective_act.action_running = true;
         },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PlanFixture f;
        r.change(f.records[0], f.views[0]);
        const math::Vec3 at{20, 20, 8};
        const BotPlan plan = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{at, true, r.route_state});
        EXPECT_EQ(plan.wall_probes.has_value(), r.walls);
        // Route states 1 and 2 rule out both kinds of probes. In the other states the blocked test
        // runs even for a steered bot, for which the wall probes may be spared.
        const bool probed = r.route_state == 0 || r.route_state > 2;
        EXPECT_EQ(plan.blocked.has_value(), probed);
        if (probed) {
            EXPECT_EQ(plan.probe_position, at);
        }
    }
    // Without a request neither kind runs, although the route state and the missing steer point
    // would allow both.
    PlanFixture f;
    const BotPlan unasked = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{{20, 20, 8}, false, 0});
    EXPECT_FALSE(unasked.wall_probes.has_value());
    EXPECT_FALSE(unasked.blocked.has_value());
    // A non-zero hunt_kind closes the gate of the blocked test alone; the wall probes still run at
    // the same spot.
    f.views[0].hunt_kind = 1;
    const BotPlan gated = plan_bot_cod1(f.context(), f.input(0), PlanProbeContext{{20, 20, 8}, true, 0});
    EXPECT_TRUE(gated.wall_probes.has_value());
    EXPECT_FALSE(gated.blocked.has_value());
}

TEST(PlanBot, TheWallProbesReadTheDriversStepAnswersFirstAndLeaveThemAsTheyAre) {
    // Down a slope too steep to stand on every floor the probes find is a
    // step check; the driver's map answers each cell around the spot, all
    // stuck or all free, and the probe toward -x ends as the map says.
    PlanFixture f;
    const world::CollisionWorld slope = world::build_collision_world(tools::nav_room_slope(60).record, {});
    const math::Vec3 spot{100, 0, 62.4f};
    // Gives every cell of a block around the spot the same answer. The two maps differ in nothing
    // else, so any difference between the two plans must come from the map.
    const auto planted = [](bool stuck) {
        nav::StepCache map;
        for (std::int32_t x = 0; x <= 20; ++x) {
            for (std::int32_t y = -10; y <= 10; ++y) {
                for (std::int32_t z = -2; z <= 20; ++z) map.emplace(nav::StepCell{x, y, z}, stuck);
            }
        }
        return map;
    };
    const nav::StepCache stuck = planted(true);
    const nav::StepCache free = planted(false);
    BotPlanContext context = f.context();
    context.world = &slope;
    // The plan gets a pointer to the const map, so it can read the answers but cannot add its own.
    context.step_cache = &stuck;
    const BotPlan on_stuck = plan_bot_cod1(context, f.input(0), PlanProbeContext{spot, true, 0});
    context.step_cache = &free;
    const BotPlan on_free = plan_bot_cod1(context, f.input(0), PlanProbeContext{spot, true, 0});
    ASSERT_TRUE(on_stuck.wall_probes.has_value());
    ASSERT_TRUE(on_free.wall_probes.has_value());
    // Index 4 is the probe toward -x, down the slope. When its step check says stuck, the probe
    // counts as a hit at infinite distance.
    EXPECT_EQ(on_stuck.wall_probes->hits[4], (ProbeHit{true, std::numeric_limits<float>::infinity()}))
        << "the first floor down the slope is one a player settles on";
    EXPECT_NE(on_free.wall_probes->hits[4], on_stuck.wall_probes->hits[4]);
    EXPECT_EQ(stuck.size(), free.size());
    // The block spans 21 cells in x, 21 in y and 23 in z, 10143 in all; neither map has gained or
    // lost an entry.
    EXPECT_EQ(stuck.size(), 21u * 21u * 23u);
}

TEST(PlanBot, TheDriversWallProbesFillTheMapThePlansThenRead) {
    // The frame thread's walls probe keeps its step answers in the driver's
    // map; a later plan at the same spot reads them there and adds none.
    PlanFixture f;
    const world::CollisionWorld slope = world::build_collision_world(tools::nav_room_slope(60).record, {});
    const math::Vec3 spot{100, 0, 62.4f};
    nav::StepCache driver_map;
    // Given a map, the tactics store their step answers in it, and the map must outlive them.
    SharedTactics tactics(&driver_map);
    const WallProbes probed = tactics.probe_walls_around(slope, spot, f.views[0]);
    // With an empty map the comparison below would hold without any answer having been shared.
    ASSERT_FALSE(driver_map.empty());
    // A copy taken before the plan runs, to compare the whole content and not just the size.
    const nav::StepCache kept = driver_map;
    BotPlanContext context = f.context();
    context.world = &slope;
    context.step_cache = &driver_map;
    const BotPlan plan = plan_bot_cod1(context, f.input(0), PlanProbeContext{spot, true, 0});
    ASSERT_TRUE(plan.wall_probes.has_value());
    EXPECT_EQ(plan.wall_probes->hits, probed.hits);
    EXPECT_EQ(driver_map, kept);
    // Without the driver's map the tactics keep the answers to themselves.
    SharedTactics alone;
    // The hits must be equal here as well: the shared map may save work but must not change an
    // answer.
    EXPECT_EQ(alone.probe_walls_around(slope, spot, f.views[0]).hits, probed.hits);
}

TEST(PlanBot, TheSectionsFunctionHandsTheFrameTheRouteFleeHuntAndCover) {
    PlanFixture f;
    BotRecord& bot = f.records[0];
    // Flight, hunt, goal and cover are all set up together, so each answer of the result is
    // present and a field that was not carried over shows up.
    bot.retreat_plan = RetreatPlan{{150, 150, 8}, 0.0f, 0.0f, RetreatMode::Fallback};
    bot.hunt_mode = MemoryKind::Seen;
    bot.hunt_target_point = {150, 150, 8};
    // Five steps old, well within the 70 that still count as fresh.
    bot.hunt_delay = bot.skill.sighting_memory_steps - 5;
    f.views[0].goal.scripted_goal = math::Vec3{160, -160, 8};
    CoverInput cover;
    cover.request = CoverRequest::Cached;
    cover.previous.spot = {4, 5, 6};
    const PlanInput input = f.input(0, &cover);
    const BotPlan plan = plan_bot_cod1(f.context(), input, PlanProbeContext{});
    // The function plans the same input a second time. The two can be compared because a plan
    // leaves the fixture unchanged, so the second starts from the same state.
    const PlanResult result = plan_function_cod1(f.context())(input);
    EXPECT_EQ(result.cover, cover.previous);
    ASSERT_TRUE(result.flee.has_value());
    EXPECT_EQ(result.flee->bot_position, f.views[0].self.origin);
    EXPECT_EQ(result.flee->plan, *bot.retreat_plan);
    EXPECT_EQ(result.flee->answer, plan.retreat->answer);
    ASSERT_TRUE(result.hunt.has_value());
    EXPECT_EQ(result.hunt->target_point, bot.hunt_target_point);
    // The hunt kind handed to the frame is 1 when a vantage point was found and 0 otherwise.
    EXPECT_EQ(result.hunt->kind, plan.vantage.found ? 1u : 0u);
    EXPECT_EQ(result.hunt->point, plan.vantage.point);
    ASSERT_NE(result.route, nullptr);
    // The route is a separate object made by the second plan, so its cost and path are compared,
    // not the pointer.
    EXPECT_EQ(result.route->cost, plan.budget_used);
    EXPECT_EQ(result.route->follower.path, plan.route->follower.path);
}

// A reuse hands the bot the view the follower left, so the step keeps it:
// the steer point it answered, on the plan's inputs otherwise unchanged.
TEST(PlanBot, ThePrecomputedRouteStepKeepsTheViewTheFollowerLeft) {
    PlanFixture f;
    f.views[0].goal.scripted_goal = math::Vec3{160, -160, 8};
    const BotPlan plan = plan_bot_cod1(f.context(), f.input(0, nullptr), PlanProbeContext{});
    ASSERT_NE(plan.route, nullptr);
    ASSERT_TRUE(plan.route->output.reached.has_value());
    EXPECT_EQ(plan.route->view_after.self.steer_point, plan.route->output.reached);
    // goal_state is the view from before the follower ran, so it must not have the steer point
    // that view_after has.
    EXPECT_FALSE(plan.route->goal_state.self.steer_point.has_value());
    BotView rest = plan.route->view_after;
    // Putting the earlier self back removes the expected difference, and the comparison then
    // covers every field outside self.
    rest.self = plan.route->goal_state.self;
    EXPECT_EQ(rest, plan.route->goal_state);
}

// The move copy the plan's follower was last handed.
std::optional<PlanMove> followed_move;
// Stands in for a game's follower: it notes the move copy it was handed and answers with neither
// an outcome nor a steer point, returning the random state unchanged. The hook is a plain function
// pointer and cannot capture, which is why the note goes into a variable outside the test.
RouteStepOutput recording_follow(const RouteStepInput& input, nav::FollowerState&, const nav::NavGraph&,
                                 const world::CollisionWorld*, std::uint32_t&) {
    followed_move = input.plan_move;
    return RouteStepOutput{std::nullopt, std::nullopt, input.rng};
}

TEST(PlanBot, ThePlansFollowerIsHandedTheHostsCopyOfTheBotsMove) {
    PlanFixture f;
    f.views[0].goal.scripted_goal = math::Vec3{160, -160, 8};
    PlanInput input = f.input(0, nullptr);
    input.plan_move = PlanMove{FollowerMoveState{{3, 0, 0}, true, true, 5.0f, false}, 180.0f};
    // Only the follower is needed. The two null memo hooks mean that no probe is spared.
    static constexpr PlanHooks HOOKS{&recording_follow, nullptr, nullptr};
    // Cleared first, so that a value found afterwards can only come from the plan below.
    followed_move.reset();
    ASSERT_NE(plan_bot(f.context(), HOOKS, input, PlanProbeContext{}).route, nullptr);
    ASSERT_TRUE(followed_move);
    EXPECT_EQ(followed_move->fall_allowance, 180.0f);
    ASSERT_TRUE(followed_move->move_state);
    EXPECT_TRUE(followed_move->move_state->on_ladder);
}

// The plan's step is compared with the per-bot loop's by its request, the
// host's movement snapshot with the rest.
TEST(PlanBot, ThePrecomputedStepsRequestCarriesTheHostsMovementSnapshot) {
    PlanFixture f;
    f.views[0].goal.scripted_goal = math::Vec3{160, -160, 8};
    PlanInput input = f.input(0, nullptr);
    MovementSnapshot snapshot;
    snapshot.position = f.views[0].self.origin;
    // Differs from the default of 0, so a default snapshot in the request would not pass for this
    // one.
    snapshot.variant = 1;
    input.movement = snapshot;
    const BotPlan plan = plan_bot_cod1(f.context(), input, PlanProbeContext{});
    ASSERT_NE(plan.route, nullptr);
    EXPECT_EQ(plan.route->request.snapshot, snapshot);
    // Without a host snapshot the request must stay empty too, rather than carry a default one.
    input.movement.reset();
    EXPECT_FALSE(plan_bot_cod1(f.context(), input, PlanProbeContext{}).route->request.snapshot);
}

// Compares two plans answer by answer. Each plan allocates its own route step, so the steps are
// compared by content. A failed ASSERT leaves only this helper, which is enough to keep an empty
// optional or a null route from being dereferenced.
void expect_same_plans(const BotPlan& a, const BotPlan& b) {
    EXPECT_EQ(a.inputs, b.inputs);
    EXPECT_EQ(a.cover, b.cover);
    ASSERT_EQ(a.retreat.has_value(), b.retreat.has_value());
    if (a.retreat) {
        EXPECT_EQ(a.retreat->plan, b.retreat->plan);
        EXPECT_EQ(a.retreat->answer, b.retreat->answer);
    }
    EXPECT_EQ(a.vantage, b.vantage);
    EXPECT_EQ(a.vantage_spot, b.vantage_spot);
    EXPECT_EQ(a.give_way, b.give_way);
    EXPECT_EQ(a.goal, b.goal);
    EXPECT_EQ(a.budget_used, b.budget_used);
    ASSERT_EQ(a.route == nullptr, b.route == nullptr);
    if (a.route) {
        EXPECT_EQ(a.route->follower.path, b.route->follower.path);
        EXPECT_EQ(a.route->output.outcome, b.route->output.outcome);
        EXPECT_EQ(a.route->output.reached, b.route->output.reached);
        EXPECT_EQ(a.route->output.rng, b.route->output.rng);
        EXPECT_EQ(a.route->view_after, b.route->view_after);
    }
    ASSERT_EQ(a.wall_probes.has_value(), b.wall_probes.has_value());
    if (a.wall_probes) {
        EXPECT_EQ(a.wall_probes->hits, b.wall_probes->hits);
    }
    EXPECT_EQ(a.blocked, b.blocked);
    EXPECT_EQ(a.probe_position, b.probe_position);
}

TEST(PlanBot, ThirtyTwoPlansAreTheSameOnOneAndOnFourThreads) {
    PlanFixture f(32);
    for (std::uint64_t slot = 0; slot < 32; ++slot) {
        BotRecord& bot = f.records[slot];
        BotView& view = f.views[slot];
        // Each bot gets its own random state, so answers mixed up between bots or a shared
        // generator would show.
        bot.rng = slot * 7919 + 1;
        // The counts repeat as 0, 6 and 12, so the give-way part sees bots at different stages.
        f.yields[slot] = static_cast<std::uint32_t>(slot % 3) * 6;
        // The strides 4, 5 and 3 overlap differently from slot to slot: slot 0 hunts, flees and
        // has a goal, slot 1 does none of these. The bots thus take many different paths through
        // the plan.
        if (slot % 4 == 0) {
            bot.hunt_mode = MemoryKind::Seen;
            bot.hunt_target_point = {-150.0f + 10.0f * static_cast<float>(slot), 140, 8};
            bot.hunt_delay = bot.skill.sighting_memory_steps - 10;
        }
        if (slot % 5 == 0) bot.retreat_plan = RetreatPlan{{0, 0, 8}, 0.0f, 0.0f, RetreatMode::Fallback};
        if (slot % 3 == 0) view.goal.scripted_goal = math::Vec3{160.0f - 40.0f * static_cast<float>(slot % 9), 160, 8};
    }
    // Slots 1, 5, 9 and so on already follow a route: slot 5 has the path 4, 5, 40, from the node
    // before its own to the centre of the room.
    for (std::uint64_t slot = 1; slot < 32; slot += 4) {
        nav::FollowerState route;
        route.path = {static_cast<std::uint32_t>(slot - 1), static_cast<std::uint32_t>(slot), 40};
        f.routes[slot] = route;
    }
    std::vector<PlanInput> inputs;
    // Gathered once the views are final. Both runs read these same inputs, so they start from
    // equal state.
    for (std::uint64_t slot = 0; slot < 32; ++slot) inputs.push_back(f.input(slot));
    const BotPlanContext context = f.context();
    const auto run = [&](std::size_t threads) {
        // The thread count applies only until this run returns, so the next run can choose its
        // own.
        const ScopedBotsThreadCount count(threads);
        return par_section(std::span<const PlanInput>(inputs), [&](const PlanInput& in) {
            return plan_bot_cod1(context, in, PlanProbeContext{f.views[in.slot].self.origin, true, 0});
        });
    };
    const std::vector<BotPlan> one = run(1);
    // The workers live as long as the thread that first ran a section, so
    // the four-thread run gets a thread of its own and leaves none behind.
    const nav::BotHostContext movement = nav::BotHostContext::capture();
    // Lives outside the thread, so the plans are still there after it ends. The join below must
    // come before they are read.
    std::vector<BotPlan> four;
    std::thread section([&] {
        // The fixture set up its graph movement on the test's own thread. The context captured
        // there is installed here before the plans run, and stays so until they are done.
        const nav::ScopedBotHostContext installed(movement);
        four = run(4);
    });
    section.join();
    ASSERT_EQ(one.size(), 32u);
    ASSERT_EQ(four.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        // Results must come back in the order of the inputs, whichever worker made them. Comparing
        // the origin with the fixture's view checks this against something other than the other
        // run.
        EXPECT_EQ(one[i].inputs.self.origin, f.views[i].self.origin);
        expect_same_plans(one[i], four[i]);
    }
}

}  // namespace
}  // namespace brov::bots

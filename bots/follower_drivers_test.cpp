/*
 * Exercises a bot's whole driver frame on tiny hand-built graphs and checks what ends up in the
 * follower state, the bot's view and the verdict. A graph helper lays out the nodes, DriverBot
 * holds the input, state and view of one bot, and a test either runs the game's driver with the
 * real search or wraps the driver's own steps around a scripted core answer. Some tests stop after
 * the first half of the frame to look at the state between the halves. State and view live in the
 * DriverBot, so a test that loops over one bot carries its counters from frame to frame. Many
 * tables place a value on each side of a limit, so a changed comparison shows up as a failed row.
 */
#include "bots/follower_drivers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "bots/follower_drivers_testing.h"
#include "nav/follower_testing.h"
#include "nav/graph_testing.h"
#include "nav/memo_backends.h"
#include "nav/memo_testing.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::bots {
namespace {

using nav::testing::finished_graph_from;
using testing::scripted_survey;
using testing::SurveyBot;
using testing::tick_input_on_ground;

using DriverFn = DriverVerdict (*)(const FollowerTickInput&, nav::FollowerState&, std::uint32_t,
                                   std::uint64_t, BotSelfView&, const nav::FollowerGoal&,
                                   const nav::NavGraph&, const world::CollisionWorld*, const BotRouteSurvey&,
                                   std::uint32_t&, std::uint64_t&);

// The rules and the function must belong to the same game: a scripted step reads `rules`, while a
// full run goes through `run` and never looks at them, so a mixed pair would test two games under
// one name.
struct DriverGame {
    const char* name;
    const DriverGameRules& rules;
    DriverFn run;
};

const DriverGame DRIVER_COD2{"cod2", COD2_DRIVER_RULES, &follow_path_cod2};
const DriverGame DRIVER_COD4{"cod4", COD4_DRIVER_RULES, &follow_path_cod4};

// `count` nodes 48 apart along x, linked both ways.
nav::NavGraph driver_line(std::uint32_t count) {
    std::vector<math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < count; ++id) {
        // Node k stands at x = 48k, so a line of 8 reaches from 0 to 336. Tests that give
        // distances or node positions on the line count on this spacing.
        positions.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
        if (id > 0) {
            // Node 0 has no predecessor, hence the guard; without it `id - 1` would wrap round to
            // the largest unsigned value and name a node that does not exist.
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    return finished_graph_from(std::move(positions), edges);
}

// Two nodes with the edge 0 -> 1, the bot on it.
nav::NavGraph driver_edge_graph(const math::Vec3& to) {
    // The way back is linked as well, but node 0 has just the one outgoing edge, which is what
    // lets a test reach 0 -> 1 without searching for it.
    return finished_graph_from({{0, 0, 0}, to}, {{0, 1}, {1, 0}});
}

// Gives a mutable reference into the graph, so flags and via point have to be set before the step
// that is meant to see them. It needs node 0 to have an outgoing edge.
nav::NavEdge& driver_first_edge(nav::NavGraph& graph) { return graph.edges[0][0]; }

// The index names the node being walked to, so the current edge runs from the entry before it:
// path {0, 1, 2} with index 1 is on 0 -> 1. Index 0 means no edge is under way yet.
void driver_on_edge(nav::FollowerState& state, std::vector<std::uint32_t> path, std::uint64_t index) {
    state.path = std::move(path);
    state.path_index = index;
}

const world::CollisionWorld& driver_floor() {
    // Built once on first use and kept until the program ends, so tests can hand its address to
    // the driver without caring about lifetime.
    static const world::CollisionWorld w = world::build_collision_world(tools::nav_room_floor().record, {});
    return w;
}

// A view without a target, so without no-bot-checks.
BotSelfView driver_view() {
    BotSelfView view;
    // The low byte of the tag is the no-bot-checks flag. A nonzero one would switch off the
    // teammate scan, so the plain view sets it to 0 explicitly.
    view.target.tag = 0;
    return view;
}

// One bot of the drivers' tests; client 0 unless said otherwise.
struct DriverBot {
    FollowerTickInput input = tick_input_on_ground();
    nav::FollowerState state;
    BotSelfView view = driver_view();
    std::uint64_t client = 0;
    std::uint64_t rng = 1;

    // The whole driver, core included.
    DriverVerdict run(const DriverGame& game, const nav::NavGraph& graph, const BotRouteSurvey& survey,
                      const nav::FollowerGoal& goal, std::uint32_t& budget,
                      const world::CollisionWorld* world = nullptr) {
        // The driver expects the graph's movement settings to be in the thread's context before it
        // is called. The guard has to be a named local, since a temporary would be gone before the
        // next line.
        const nav::testing::ScopedGraphMovement movement(graph);
        // `fail_count` is passed by value, so the driver gets the count from before the frame even
        // though it may raise the one in `state` during the call.
        return game.run(input, state, state.fail_count, client, view, goal, graph, world, survey, budget,
                        rng);
    }
    DriverVerdict run(const DriverGame& game, const nav::NavGraph& graph, const BotRouteSurvey& survey = {},
                      const nav::FollowerGoal& goal = {}) {
        // A fresh counter for each call, so one run cannot starve the next. Tests that want the
        // search to find nothing pass their own counter at 0 instead.
        std::uint32_t budget = 4000;
        return run(game, graph, survey, goal, budget);
    }

    // The driver's steps around a scripted core answer.
    DriverVerdict step(const DriverGame& game, const nav::NavGraph& graph, const BotRouteSurvey& survey,
                       const nav::FollowerMove& move, const world::CollisionWorld* world = nullptr,
                       const nav::FollowerGoal& goal = {}) {
        const nav::testing::ScopedGraphMovement movement(graph);
        // Has to be read before the first half runs, because that half can already give up a
        // route, for a declared block or an occupied mantle landing. Read afterwards, the count
        // would match and the verdict would be Kept.
        const std::uint32_t before = state.fail_count;
        // The frame keeps references to the input, state, view, graph and survey, so all of them
        // must outlive the second half. The goal is held by value.
        DriverFrame frame =
            prepare_driver_frame(game.rules, input, state, client, view, goal, graph, world, survey);
        return finish_driver_frame(frame, move, before);
    }
};

TEST(FollowerDrivers, AnEmptyRouteClearsEveryEdgeAnnotation) {
    const nav::NavGraph graph = driver_line(3);
    for (const DriverGame* game : {&DRIVER_COD2, &DRIVER_COD4}) {
        SCOPED_TRACE(game->name);
        DriverBot bot;
        BotSelfView& v = bot.view;
        // Everything starts out nonzero, so a field the driver merely left alone would fail below.
        // With no goal and no path, each of them has to be actively cleared.
        v.on_jump_edge = v.on_lip_edge = v.careful_step = v.on_mantle_edge = v.jump_edge_flag2 = 1;
        v.ladder_descent = std::array<float, 3>{1, 2, 3};
        // The straight run is asked for here, so the 0 expected below comes from the missing route
        // and not from a missing request.
        v.want_straight_run = 1;
        v.straight_run = 5.0f;
        EXPECT_EQ(bot.run(*game, graph), DriverVerdict::Kept);
        EXPECT_TRUE(bot.state.path.empty());
        EXPECT_EQ(v.on_jump_edge, 0);
        EXPECT_EQ(v.on_lip_edge, 0);
        EXPECT_EQ(v.careful_step, 0);
        EXPECT_EQ(v.on_mantle_edge, 0);
        EXPECT_EQ(v.jump_edge_flag2, 0);
        EXPECT_FALSE(v.ladder_descent.has_value());
        EXPECT_EQ(v.straight_run, 0.0f);
        EXPECT_FALSE(v.steer_point.has_value());
    }
}

TEST(RouteSeed, TheFirstSplitMixOutputRotatedWithItsLowBitSet) {
    // The SplitMix64 output for an all-zero state is 0xE220A8397B1DCDAF. Rotated left by 17 it
    // becomes 0x5072F63B9B5FC441, which is already odd, so this value pins the mixing and the
    // rotation but not the forced low bit.
    EXPECT_EQ(route_seed(0, 0, 0), 0x5072F63B9B5FC441ULL);
    // Only the salt's low 24 bits count.
    EXPECT_EQ(route_seed(3, 5, 0x12345678), route_seed(3, 5, 0x00345678));
    EXPECT_NE(route_seed(3, 5, 1), route_seed(3, 5, 2));
    // The generator's seed is constant, but the compiler may evaluate the three `rng()` arguments
    // in any order. The loop therefore checks only a property that holds for every triple, never
    // an exact value.
    std::mt19937_64 rng(159);
    for (int k = 0; k < 200; ++k) {
        const std::uint64_t seed =
            route_seed(static_cast<std::uint32_t>(rng()), rng(), static_cast<std::uint32_t>(rng()));
        EXPECT_NE(seed, 0u);
    }
}

// The held flag is what the pairs table turns on: an objective the bot holds selects the objective
// pairs, one it does not hold falls through to the team mode. The record is shared, so it stays
// alive inside the returned objective.
BotObjective driver_objective(bool held) {
    auto record = std::make_shared<ObjectiveGoalRecord>();
    record->held_by_self = held;
    BotObjective objective;
    objective.tag = OBJECTIVE_GOAL;
    objective.list_goal = record;
    return objective;
}

TEST(FollowerDrivers, PenalisedPairsByMode) {
    // Clients 0, 1 and 3 on team 1, client 2 on team 2; client 1 is in the
    // spread set, client 3 is not.
    BotRouteSurvey survey = scripted_survey(
        {1, 1, 2, 1},
        {{1, {}, {}, false, {{3, 2}, {5, 4}}}, {2, {}, {}, false, {{7, 8}}}, {3, {}, {}, false, {{12, 11}}}});
    survey.spread_set = {1};
    survey.solo_clients = {5};
    // Team 1 has two rows, placed behind one of team 2. The expected {1, 2} shows that the first
    // row of the bot's own team is taken and that later rows are not merged in.
    survey.objective_pairs = {{2, {{9, 10}}}, {1, {{1, 2}}}, {1, {{3, 4}}}};
    // The routes give their pairs high node first, as {3, 2}, while the search looks them up as
    // (low, high), so the driver must turn each one round. Client 2 is on the other team, so its
    // {7, 8} must not appear.
    const std::vector<nav::NodePair> team_pairs{{2, 3}, {4, 5}, {11, 12}};
    const std::vector<nav::NodePair> set_pairs{{2, 3}, {4, 5}};
    const std::uint32_t salt = 0xABCDEF;
    const std::uint64_t seed0 = route_seed(1, 0, salt);
    const std::vector<nav::NodePair> none;

    struct Case {
        const char* name;
        std::uint64_t client;
        std::optional<bool> objective_held;
        std::uint64_t plan_kind;
        std::uint8_t spread_team_routes;
        bool share, jitter, spread_objective;
        std::vector<nav::NodePair> pairs;
        float factor;
        std::uint64_t seed;
    };
    // The rows fix the order of choice. A held objective with objective spreading on gives factor
    // 2 and a seed even without jitter. Next comes the spread set, which needs jitter and a
    // setting of exactly 1, with factor 4. Then all teammates' pairs at factor 1, seeded only with
    // jitter. A bot that is alone, without a team or not sharing gets no pairs and seed 0.
    const std::vector<Case> cases{
        {"objective held", 0, true, PLAN_NONE, 0, true, false, true, {{1, 2}}, 2.0f, seed0},
        {"objective held, objective spreading off", 0, true, PLAN_NONE, 0, true, false, false, team_pairs,
         1.0f, 0},
        {"objective not held: team mode", 0, false, PLAN_NONE, 0, true, true, true, team_pairs, 1.0f, seed0},
        {"team set", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 1, true, true, false, set_pairs, 4.0f, seed0},
        {"team set needs exactly 1", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 2, true, true, false, team_pairs,
         1.0f, seed0},
        {"team set needs jitter", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 1, true, false, false, team_pairs,
         1.0f, 0},
        {"team, seed with jitter", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 0, true, true, false, team_pairs,
         1.0f, seed0},
        {"team, no jitter", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 0, true, false, false, team_pairs, 1.0f,
         0},
        {"no plan: alone", 0, std::nullopt, PLAN_NONE, 0, true, true, false, none, 1.0f, 0},
        {"solo client: alone", 5, std::nullopt, PLAN_TEAM_OBJECTIVES, 0, true, true, false, none, 1.0f, 0},
        {"past team_of_client, objective held", 9, true, PLAN_NONE, 0, true, true, true, none, 1.0f, 0},
        {"past team_of_client", 9, std::nullopt, PLAN_TEAM_OBJECTIVES, 1, true, true, false, none, 1.0f, 0},
        {"not sharing", 0, std::nullopt, PLAN_TEAM_OBJECTIVES, 1, false, true, false, none, 1.0f, 0},
    };
    const nav::NavGraph graph = driver_line(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        bot.client = c.client;
        // A leftover pair from an earlier frame. The rows that expect no pairs pass only if the
        // driver empties the list, not if it just skips filling it.
        bot.state.penalised_pairs = {{40, 41}};
        bot.view.plan_kind = c.plan_kind;
        if (c.objective_held) bot.view.objective = driver_objective(*c.objective_held);
        bot.view.spread_team_routes = c.spread_team_routes;
        bot.input.share_routes = c.share;
        bot.input.jitter_routes = c.jitter;
        bot.input.spread_objective_routes = c.spread_objective;
        bot.input.route_salt = salt;
        // Client 5 is in the table for the solo row.
        BotRouteSurvey s = survey;
        // With the shared four-entry table client 5 would lie past the end and get no pairs for
        // that reason, and the row would say nothing about `solo_clients`.
        if (c.client == 5) s.team_of_client = {1, 1, 2, 1, 0, 1};
        bot.run(DRIVER_COD2, graph, s);
        EXPECT_EQ(bot.state.penalised_pairs, c.pairs);
        EXPECT_EQ(bot.state.penalty_factor, c.factor);
        EXPECT_EQ(bot.state.jitter_seed, c.seed);
    }
}

TEST(FollowerDrivers, TheObjectiveRecheckDropsForNewPairsAtMostOncePerFortyFrames) {
    const nav::NavGraph graph = driver_line(8);
    BotRouteSurvey survey = scripted_survey({1}, {});
    const std::vector<nav::NodePair> a{{2, 3}};
    const std::vector<nav::NodePair> b{{3, 4}};
    DriverBot bot;
    bot.view.objective = driver_objective(true);
    bot.input.share_routes = true;
    bot.input.spread_objective_routes = true;
    bot.state.penalised_pairs = a;
    // Returns whether the route was dropped. It uses a scripted step, so an empty path afterwards
    // comes from the driver's own steps and not from anything the search did.
    const auto frame = [&](const std::vector<nav::NodePair>& pairs) {
        // The core's route of every frame, the same each time.
        driver_on_edge(bot.state, {0, 1, 2, 3, 4, 5}, 1);
        survey.objective_pairs = {{1, pairs}};
        bot.step(DRIVER_COD2, graph, survey, {});
        return bot.state.path.empty();
    };
    // Already penalised last frame: nothing drops.
    EXPECT_FALSE(frame(a));
    // Still 0 after a frame without a drop: the countdown neither wraps below zero nor gets armed
    // by pairs that were already there.
    EXPECT_EQ(bot.state.penalty_recheck_countdown, 0u);
    // A new pair on the route drops it and re-arms the countdown.
    EXPECT_TRUE(frame(b));
    EXPECT_EQ(bot.state.penalty_recheck_countdown, 40u);
    // New pairs every frame from now on: a drop every 40 frames.
    std::vector<int> drops;
    for (int k = 1; k <= 80; ++k) {
        // The pairs alternate, so each frame's set is new compared with the frame before, and both
        // {2, 3} and {3, 4} lie on the route. Only the countdown holds a drop back: armed with 40
        // just before k = 1, it has run out at k = 40, which drops the route and arms it again for
        // k = 80.
        if (frame(k % 2 == 1 ? a : b)) drops.push_back(k);
    }
    EXPECT_EQ(drops, (std::vector<int>{40, 80}));
    // A drop is not a give-up.
    EXPECT_EQ(bot.state.fail_count, 0u);
    // A new pair the route does not cross drops nothing.
    bot.state.penalty_recheck_countdown = 0;
    EXPECT_FALSE(frame({{6, 7}}));
}

TEST(FollowerDrivers, AStillBotIsStalledOnlyAfterHalfASecondAndWhenNotExempt) {
    struct Case {
        const char* name;
        std::optional<FollowerMoveState> move;
        bool stalled;
    };
    // A stall needs every condition at once: on the ground, slower than 40, a stamp at least 500
    // ms old and no exemption. An unset stamp arrives as the largest float and so counts as long
    // ago. The falling row is slow enough at speed 10 and fails only for being off the ground.
    const std::vector<Case> cases{
        {"still on the ground", FollowerMoveState{{0, 0, 0}, true, false, 500.0f, false}, true},
        {"exempt", FollowerMoveState{{0, 0, 0}, true, false, 5000.0f, true}, false},
        {"stamp under 500", FollowerMoveState{{0, 0, 0}, true, false, 499.9f, false}, false},
        {"unset stamp", FollowerMoveState{{0, 0, 0}, true, false, std::numeric_limits<float>::max(), false},
         true},
        {"39.9 units a second", FollowerMoveState{{39.9f, 0, 0}, true, false, 600.0f, false}, true},
        {"40 units a second", FollowerMoveState{{0, 40.0f, 0}, true, false, 600.0f, false}, false},
        {"falling", FollowerMoveState{{0, 0, -10}, false, false, 600.0f, false}, false},
        {"no move state", std::nullopt, false},
    };
    const nav::NavGraph graph = driver_line(2);
    // A named survey, because the frame keeps a reference to it. An empty one written into the
    // call would be destroyed at the end of that statement, while the frame is still in use below.
    const BotRouteSurvey survey;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        bot.input.move_state = c.move;
        const DriverFrame frame = prepare_driver_frame(COD2_DRIVER_RULES, bot.input, bot.state, 0, bot.view,
                                                       {}, graph, nullptr, survey);
        EXPECT_EQ(frame.motion.stalled, c.stalled);
        EXPECT_EQ(frame.motion.on_ground, c.move && c.move->on_ground);
        EXPECT_EQ(frame.motion.velocity, c.move ? c.move->velocity : math::Vec3{});
    }
}

TEST(FollowerDrivers, KeepStillHoldsTheLastMovePointNearbyForFortyFrames) {
    const nav::NavGraph graph = driver_line(4);
    const nav::FollowerGoal goal{2, graph.positions[3]};
    struct Case {
        const char* name;
        math::Vec3 last;
        bool kept;
    };
    // The bot stands at the origin and both limits are exclusive: 47.9 across and 17.9 up is still
    // near, while exactly 48 across, or 18 up or down, is not.
    const std::vector<Case> cases{
        {"near", {47.9f, 0, 17.9f}, true},
        {"48 across", {0, 48.0f, 0}, false},
        {"18 up", {10, 0, 18.0f}, false},
        {"18 down", {10, 0, -18.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        bot.state.last_move_point = c.last;
        // With no expansions left the search cannot produce a route, so the core gives no move
        // although there is a goal. That is the situation in which keeping still applies.
        std::uint32_t budget = 0;
        bot.run(DRIVER_COD4, graph, {}, goal, budget);
        EXPECT_EQ(bot.view.steer_point, c.kept ? std::optional<math::Vec3>(c.last) : std::nullopt);
        EXPECT_EQ(bot.view.careful_step, c.kept ? 1 : 0);
    }
    // Without a goal there is nothing to keep still for.
    DriverBot idle;
    idle.state.last_move_point = math::Vec3{10, 0, 0};
    idle.run(DRIVER_COD4, graph);
    EXPECT_FALSE(idle.view.steer_point.has_value());

    // The 41st frame without a move ends it.
    DriverBot bot;
    bot.state.last_move_point = math::Vec3{10, 0, 0};
    // One bot goes through all 41 frames, because `no_move_ticks` has to build up in its state.
    // The count goes on to 41, but the held point is gone as soon as it passes 40.
    for (std::uint32_t frame = 1; frame <= 41; ++frame) {
        SCOPED_TRACE(frame);
        std::uint32_t budget = 0;
        bot.run(DRIVER_COD4, graph, {}, goal, budget);
        EXPECT_EQ(bot.state.no_move_ticks, frame);
        EXPECT_EQ(bot.view.steer_point.has_value(), frame <= 40);
    }
}

TEST(FollowerDrivers, ABrainRequestedBlockIsAGiveUpAndTheVerdictLooksForANearBot) {
    struct Case {
        const char* name;
        bool block;
        std::uint64_t index;
        std::vector<SurveyBot> bots;
        DriverVerdict verdict;
    };
    // Being near means under 64 across and under 64 in height, tested separately: (0, 63.9, 63.9)
    // counts although it is about 90 away in a straight line, while exactly 64 on either measure
    // does not. (-40, 40) is about 56.6 across and counts. Both the ladder and the off-ladder
    // lists are searched, and the bot's own entry is skipped.
    const std::vector<Case> cases{
        {"no request", false, 1, {{1, {10, 0, 0}}}, DriverVerdict::Kept},
        {"no current edge", true, 0, {{1, {10, 0, 0}}}, DriverVerdict::Kept},
        {"nobody near", true, 1, {{1, {64, 0, 0}}, {2, {0, 0, 64}}}, DriverVerdict::GaveUpAlone},
        {"a bot on a ladder near", true, 1, {{2, {0, 63.9f, 63.9f}, {}, true}}, DriverVerdict::GaveUpNearBot},
        {"a bot off ladders near",
         true,
         1,
         {{1, {200, 0, 0}, {}, true}, {2, {-40, 40, 0}}},
         DriverVerdict::GaveUpNearBot},
        {"only the bot itself", true, 1, {{0, {0, 0, 0}}}, DriverVerdict::GaveUpAlone},
    };
    const nav::NavGraph graph = driver_line(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        bot.input.block_current_edge = c.block;
        driver_on_edge(bot.state, {0, 1, 2}, c.index);
        EXPECT_EQ(bot.run(DRIVER_COD2, graph, scripted_survey({1, 1, 1}, c.bots)), c.verdict);
        const bool gave_up = c.verdict != DriverVerdict::Kept;
        // A block without a current edge is ignored altogether, so in that row the count stays 0
        // and nothing is added to the blocked edges.
        EXPECT_EQ(bot.state.fail_count, gave_up ? 1u : 0u);
        EXPECT_EQ(bot.state.blocked_edges.size(), gave_up ? 1u : 0u);
        if (gave_up) {
            EXPECT_EQ(bot.state.blocked_edges[0].from, 0u);
            EXPECT_EQ(bot.state.blocked_edges[0].to, 1u);
            EXPECT_TRUE(bot.state.replan_fresh);
        }
    }
}

// The bot is 5 units short of node 0, where the jump edge begins. The driver sends it to that
// start point in place of the core's move point across the jump, and keeps the edge and a frame
// count in `launch_edge`.
TEST(FollowerDrivers, TheLaunchPointEasesTheStallForFortyFramesOfOneJumpEdge) {
    nav::NavGraph graph = driver_edge_graph({48, 0, 40});
    driver_first_edge(graph).flag0 = true;
    DriverBot bot;
    bot.view.origin = {-5, 0, 0};
    driver_on_edge(bot.state, {0, 1}, 1);
    // High enough that 40 steps down end at 10 and not at 0. The value can then be seen to stop
    // because the easing has ended, not because it hit the bottom.
    bot.state.progress_stall = 50;
    const nav::FollowerMove move{1, {48, 0, 40}};
    for (std::uint32_t frame = 1; frame <= 42; ++frame) {
        SCOPED_TRACE(frame);
        bot.step(DRIVER_COD4, graph, {}, move);
        EXPECT_EQ(bot.view.steer_point, (math::Vec3{0, 0, 0}));
        EXPECT_EQ(bot.view.careful_step, 1);
        EXPECT_EQ(bot.view.special_edge_walk, 1);
        // While the bot is still walking to the start point the edge is not reported as a jump;
        // `special_edge_walk` is set in its place.
        EXPECT_EQ(bot.view.on_jump_edge, 0);
        ASSERT_TRUE(bot.state.launch_edge.has_value());
        EXPECT_EQ(bot.state.launch_edge->frames, frame);
        // One is taken off per frame up to frame 40, so 50 becomes 49, 48 and finally 10. Frames
        // 41 and 42 leave it at 10, although the launch itself and its frame count go on.
        EXPECT_EQ(bot.state.progress_stall, frame <= 40 ? 50 - frame : 10u);
    }
    // A fresh stamp remembers the edge, and the launch leaves it alone.
    bot.input.move_state->ms_since_stamp = 10.0f;
    bot.step(DRIVER_COD4, graph, {}, move);
    EXPECT_EQ(bot.state.remembered_flag0_edge, (nav::EdgeNodes{0, 1}));
    EXPECT_EQ(bot.view.steer_point, (math::Vec3{48, 0, 40}));
}

TEST(FollowerDrivers, ThePlannedStartsLeadInWalksOnCarefully) {
    nav::NavGraph graph = driver_edge_graph({48, 0, 40});
    DriverBot bot;
    bot.view.origin = {-5, 0, 0};
    driver_on_edge(bot.state, {0, 1}, 0);
    // With the path index at 0 the bot is still heading for the route's first node, so there is no
    // current edge to launch from. It walks carefully as in a launch, but no `launch_edge` is
    // stored and the stall count stays at 5.
    bot.state.start_route_code = 1;
    bot.state.progress_stall = 5;
    bot.step(DRIVER_COD4, graph, {}, {1, {0, 0, 0}});
    EXPECT_EQ(bot.view.steer_point, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(bot.view.careful_step, 1);
    EXPECT_EQ(bot.view.special_edge_walk, 1);
    EXPECT_EQ(bot.view.on_jump_edge, 0);
    EXPECT_FALSE(bot.state.launch_edge.has_value());
    EXPECT_EQ(bot.state.progress_stall, 5u);
    // Without a move state there is no launch: the lead-in is a jump.
    bot.input.move_state.reset();
    bot.step(DRIVER_COD4, graph, {}, {1, {0, 0, 0}});
    EXPECT_EQ(bot.view.on_jump_edge, 1);
}

TEST(FollowerDrivers, AFailedLaunchRecheckBlocksTheEdgeAndTheBotStands) {
    nav::NavGraph graph = driver_edge_graph({48, 0, 40});
    driver_first_edge(graph).flag0 = true;
    // Answers each walk check with a failure for as long as this object lives, so it must be in
    // place before the step and stay until the end of the test.
    const nav::ScopedProbeMemo installed(
        nav::testing::scripted_walk_memo([](const nav::WalkRequest&, bool, bool) {
            return nav::WalkResult{nav::WalkStatus::Failed, 1, {}};
        }));
    DriverBot bot;
    bot.view.origin = {-5, 0, 0};
    driver_on_edge(bot.state, {0, 1}, 1);
    // The world is needed here: with a null one the launch point would be accepted without a check
    // and the scripted failure would never be asked for.
    bot.step(DRIVER_COD4, graph, {}, {1, {48, 0, 40}}, &driver_floor());
    // Steering at its own origin is what makes the bot stand. The core's point on the far side
    // must not get through, since the edge leading there has just been blocked.
    EXPECT_EQ(bot.view.steer_point, (math::Vec3{-5, 0, 0}));
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(bot.state.blocked_edges, (std::vector<nav::BlockedEdge>{{0, 1, 200}}));
    EXPECT_EQ(bot.view.careful_step, 1);
    EXPECT_EQ(bot.view.on_jump_edge, 0);
}

TEST(FollowerDrivers, TeammateAheadRunningTheSameWay) {
    struct Case {
        const char* name;
        std::uint64_t client;
        bool wide;
        bool jitter;
        SurveyBot mate;
        std::uint8_t ahead;
    };
    // Preset by the test; a scan that does not run leaves it.
    constexpr std::uint8_t UNSCANNED = 7;
    const float c40 = std::cos(0.6981317f);
    const float s40 = std::sin(0.6981317f);
    const float c50 = std::cos(0.87266463f);
    const float s50 = std::sin(0.87266463f);
    // The bot is at the origin and steers along +x. A mate at 250 is out of reach of the normal
    // scan but inside the wide one, and 360 is outside both. Height counts up to but not including
    // 96. At 40 degrees off, 150 units become about (115, 96) and still count as ahead; 50 degrees
    // do not. The mate must also run the same way, and a speed of 60 is too slow.
    const std::vector<Case> cases{
        {"ahead, running on", 0, false, true, {1, {150, 0, 0}, {100, 0, 0}}, 1},
        {"250 away", 0, false, true, {1, {250, 0, 0}, {100, 0, 0}}, 0},
        {"250 away, wide scan", 0, true, true, {1, {250, 0, 0}, {100, 0, 0}}, 1},
        {"360 away, wide scan", 0, true, true, {1, {360, 0, 0}, {100, 0, 0}}, 0},
        {"95 above", 0, false, true, {1, {150, 0, 95}, {100, 0, 0}}, 1},
        {"96 above", 0, false, true, {1, {150, 0, 96}, {100, 0, 0}}, 0},
        {"40 degrees off", 0, false, true, {1, {150 * c40, 150 * s40, 0}, {100, 0, 0}}, 1},
        {"50 degrees off", 0, false, true, {1, {150 * c50, 150 * s50, 0}, {100, 0, 0}}, 0},
        {"moving across", 0, false, true, {1, {150, 0, 0}, {0, 100, 0}}, 0},
        {"moving at 60", 0, false, true, {1, {150, 0, 0}, {60, 0, 0}}, 0},
        {"an enemy", 0, false, true, {2, {150, 0, 0}, {100, 0, 0}}, 0},
        {"a mate on a ladder", 0, false, true, {1, {150, 0, 0}, {100, 0, 0}, true}, 0},
        {"no jitter: no scan", 0, false, false, {1, {150, 0, 0}, {100, 0, 0}}, UNSCANNED},
        {"past team_of_client: no scan", 9, false, true, {1, {150, 0, 0}, {100, 0, 0}}, UNSCANNED},
    };
    const nav::NavGraph graph = driver_line(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        bot.client = c.client;
        // Without a plan the bot would be treated as alone, as the pairs table shows, so a plan is
        // set to make it an ordinary team bot.
        bot.view.plan_kind = PLAN_TEAM_OBJECTIVES;
        bot.view.teammate_ahead = UNSCANNED;
        bot.input.wide_teammate_scan = c.wide;
        bot.input.jitter_routes = c.jitter;
        // The table puts clients 0 and 1 on team 1 and client 2 on team 2, so the enemy row
        // differs from the first one only in its client number. Client 9 lies past the three
        // entries and has no team.
        bot.step(DRIVER_COD2, graph, scripted_survey({1, 1, 2}, {c.mate}), {1, {100, 0, 0}});
        EXPECT_EQ(bot.view.teammate_ahead, c.ahead);
    }
    // No-bot-checks (the target tag's low byte) turns the scan off.
    DriverBot checked;
    checked.view.plan_kind = PLAN_TEAM_OBJECTIVES;
    checked.view.target.tag = 1;
    checked.view.teammate_ahead = UNSCANNED;
    checked.input.jitter_routes = true;
    checked.step(DRIVER_COD2, graph, scripted_survey({1, 1}, {{1, {150, 0, 0}, {100, 0, 0}}}),
                 {1, {100, 0, 0}});
    EXPECT_EQ(checked.view.teammate_ahead, UNSCANNED);
}

TEST(FollowerDrivers, PerGameSwitches) {
    const std::shared_ptr<const nav::MoveProbe> hook = std::make_shared<nav::testing::RecordingMoveHook>();
    struct Case {
        const DriverGame& game;
        bool hooked;
        bool in_range, wide_arrival, drop_check;
        float extra;
        AvoidStepSwitches switches;
    };
    // The movement hook matters for one switch in one game: CoD2 turns on the flag-4 drop check
    // only when the graph has a hook, while CoD4 has it on either way. The other values must not
    // change with the hook.
    const std::vector<Case> cases{
        {DRIVER_COD2, false, true, true, false, 0.0f, {1, 0, 0}},
        {DRIVER_COD2, true, true, true, true, 0.0f, {1, 0, 0}},
        {DRIVER_COD4, false, true, false, true, 64.0f, {0, 1, 1}},
        {DRIVER_COD4, true, true, false, true, 64.0f, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.game.name << (c.hooked ? " with a move hook" : ""));
        nav::NavGraph graph = driver_line(3);
        if (c.hooked) graph.move_hook = hook;
        testing::RecordingAvoidStep recorder;
        recorder.answer =
            std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{1, 2});
        DriverBot bot;
        bot.client = 3;
        bot.input.avoid_step = recorder.step();
        bot.run(c.game, graph);
        EXPECT_EQ(bot.state.flag4_in_range, c.in_range);
        EXPECT_EQ(bot.state.wide_arrival, c.wide_arrival);
        EXPECT_EQ(bot.state.flag4_drop_check, c.drop_check);
        EXPECT_EQ(bot.state.flag0_extra_cost, c.extra);
        ASSERT_EQ(recorder.calls->size(), 1u);
        EXPECT_EQ(recorder.calls->at(0), (testing::RecordingAvoidStep::Call{3, c.switches, 0}));
        EXPECT_EQ(bot.state.avoid_nodes, recorder.answer);
    }
    // Without an avoid-list step the follower gets the shared empty list,
    // whatever the brain's own list.
    DriverBot bot;
    // The same list sits in the state and in the input, so the test fails both if the driver
    // leaves the old list alone and if it copies the brain's.
    bot.state.avoid_nodes = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{2});
    bot.input.avoid_nodes = bot.state.avoid_nodes;
    bot.run(DRIVER_COD4, driver_line(3));
    EXPECT_EQ(bot.state.avoid_nodes, nav::shared_empty_node_list());
}

TEST(FollowerDrivers, Cod4SteersAtAFarMantleViaPoint) {
    struct Case {
        const DriverGame& game;
        math::Vec3 via;
        math::Vec3 steer;
    };
    // CoD4 takes x and y from the via point but keeps the height of the core's move point, so a
    // via at (30, 0, 50) gives (30, 0, 60). A via only 24 away is not steered at, and CoD2 keeps
    // the core's point even at 30.
    const std::vector<Case> cases{
        {DRIVER_COD4, {30, 0, 50}, {30, 0, 60}},
        {DRIVER_COD4, {24, 0, 50}, {40, 0, 60}},
        {DRIVER_COD2, {30, 0, 50}, {40, 0, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.game.name << " via x " << c.via[0]);
        nav::NavGraph graph = driver_edge_graph({40, 0, 60});
        driver_first_edge(graph).flag4 = true;
        driver_first_edge(graph).via_point = c.via;
        DriverBot bot;
        // Without a move state no launch can take over the steering, so the point checked below is
        // either the core's or the mantle's.
        bot.input.move_state.reset();
        driver_on_edge(bot.state, {0, 1}, 1);
        bot.step(c.game, graph, {}, {1, {40, 0, 60}});
        EXPECT_EQ(bot.view.on_mantle_edge, 1);
        EXPECT_EQ(bot.view.steer_point, c.steer);
    }
}

TEST(MantleLandingOccupied, AStillBotOnTheLandingBlocksTheMantle) {
    nav::NavGraph graph = driver_edge_graph({50, 0, 30});
    driver_first_edge(graph).flag4 = true;
    nav::FollowerState state;
    driver_on_edge(state, {0, 1}, 1);
    struct Case {
        const char* name;
        nav::PeerMotion other;
        bool occupied;
    };
    // The landing is node 1 at (50, 0, 30), and every limit is exclusive. Speed uses all three
    // axes: 9.9 straight up is still standing, while (6, 8, 0) has length 10 and is moving. A bot
    // 32 to the side, or at height 48 and so 18 above, is off the landing.
    const std::vector<Case> cases{
        {"still on the landing", {{50, 0, 30}, {0, 0, 0}}, true},
        {"moving at 9.9", {{50, 0, 30}, {0, 0, 9.9f}}, true},
        {"moving at 10", {{50, 0, 30}, {6, 8, 0}}, false},
        {"32 off the landing", {{50, 32, 30}, {0, 0, 0}}, false},
        {"18 above the landing", {{50, 0, 48}, {0, 0, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mantle_landing_occupied(state, graph, {0, 0, 0}, std::vector<nav::PeerMotion>{c.other}),
                  c.occupied);
    }
    const std::vector<nav::PeerMotion> still{{{50, 0, 30}, {}}};
    // A landing 18 above the bot, or 96 away, or while planning is off.
    EXPECT_FALSE(mantle_landing_occupied(state, graph, {0, 0, 12}, still));
    // 50 - (-46) = 96 along x, and the landing has to be less than 96 away.
    EXPECT_FALSE(mantle_landing_occupied(state, graph, {-46, 0, 0}, still));
    nav::FollowerState off = state;
    off.planning_disabled = true;
    EXPECT_FALSE(mantle_landing_occupied(off, graph, {0, 0, 0}, still));
    // The via point is the landing when there is one.
    driver_first_edge(graph).via_point = math::Vec3{10, 0, 30};
    // The landing has moved to (10, 0, 30), so the bot still standing on the target node is 40
    // across from it and no longer in the way.
    EXPECT_FALSE(mantle_landing_occupied(state, graph, {0, 0, 0}, still));
    EXPECT_TRUE(
        mantle_landing_occupied(state, graph, {0, 0, 0}, std::vector<nav::PeerMotion>{{{10, 0, 30}, {}}}));
}

TEST(FollowerDrivers, Cod4DropsTheRouteAtAnOccupiedMantleLanding) {
    nav::NavGraph graph = driver_edge_graph({50, 0, 30});
    driver_first_edge(graph).flag4 = true;
    struct Case {
        const DriverGame& game;
        math::Vec3 velocity;
        bool dropped;
    };
    const std::vector<Case> cases{
        {DRIVER_COD4, {0, 0, 0}, true},
        {DRIVER_COD4, {10, 0, 0}, false},
        {DRIVER_COD2, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.game.name << " speed " << c.velocity[0]);
        DriverBot bot;
        driver_on_edge(bot.state, {0, 1}, 1);
        const BotRouteSurvey survey = scripted_survey({1, 1}, {{1, {50, 0, 30}, c.velocity}});
        const std::uint32_t before = bot.state.fail_count;
        // The frame is split here to show that the route is dropped before the core would run, so
        // the core could plan afresh in the same frame. Only CoD4 has this test, and a bot moving
        // at 10 no longer counts as standing.
        DriverFrame frame =
            prepare_driver_frame(c.game.rules, bot.input, bot.state, 0, bot.view, {}, graph, nullptr, survey);
        EXPECT_EQ(bot.state.path.empty(), c.dropped);
        EXPECT_EQ(bot.state.fail_count, c.dropped ? 1u : 0u);
        // The bot on the landing is 50 across and 30 up from the origin, within 64 on both
        // measures, so it also decides the verdict: the give-up is never reported as alone.
        EXPECT_EQ(finish_driver_frame(frame, {}, before),
                  c.dropped ? DriverVerdict::GaveUpNearBot : DriverVerdict::Kept);
    }
}

// The outputs of the route-flag roles the brain reads.
struct DriverRouteFlags {
    bool goal = false;          // steer_point
    bool jump_allowed = false;  // on_jump_edge
    bool crouch_jump = false;   // jump_edge_flag2
    bool ladder_entry = false;  // ladder_descent
    bool step_point = false;    // ladder_foot
    bool clear_ahead = false;   // straight_run
    // Comparing the whole set makes a flag that is unexpectedly on fail the test just like one
    // that is missing.
    bool operator==(const DriverRouteFlags&) const = default;
};

DriverRouteFlags driver_route_flags_of(const BotSelfView& v) {
    // The values are matched to the fields by position, so a field added or moved above needs the
    // same change here. All are bool, and a swap would compile without complaint.
    return {v.steer_point.has_value(),    v.on_jump_edge != 0,       v.jump_edge_flag2 != 0,
            v.ladder_descent.has_value(), v.ladder_foot.has_value(), v.straight_run != 0.0f};
}

TEST(FollowerDrivers, EachRouteFlagRoleFromItsOutput) {
    nav::NavGraph jump = driver_edge_graph({48, 0, 40});
    driver_first_edge(jump).flag0 = true;
    // Copied after flag0 was set, so the crouch graph is a jump edge as well, and its row expects
    // both flags.
    nav::NavGraph crouch = jump;
    driver_first_edge(crouch).flag2 = true;
    nav::NavGraph drop = driver_edge_graph({40, 0, -500});
    // The box spans the whole 500 unit drop between the two nodes, which makes the edge a climb
    // down and yields a ladder descent and not a jump.
    drop.ladder_boxes = {{{10, -10, -500}, {30, 10, 0}}};
    nav::NavGraph climb = finished_graph_from({{0, 0, 0}, {60, 0, 128}, {100, 0, 128}}, {{0, 1}, {1, 2}});
    // The box stands between nodes 0 and 1 over the full 128 of height, so the edge climbs it and
    // the view receives the ladder foot.
    climb.ladder_boxes = {{{30, -32, 0}, {46, 32, 128}}};
    const nav::NavGraph line = driver_line(4);
    struct Case {
        const char* name;
        const nav::NavGraph& graph;
        std::vector<std::uint32_t> path;
        std::uint64_t index;
        nav::FollowerMove move;
        bool want_straight_run;
        DriverRouteFlags flags;
    };
    const std::vector<Case> cases{
        {"goal", line, {}, 0, {1, {48, 0, 0}}, false, {.goal = true}},
        {"jump-allowed", jump, {0, 1}, 1, {}, false, {.jump_allowed = true}},
        {"crouch-jump", crouch, {0, 1}, 1, {}, false, {.jump_allowed = true, .crouch_jump = true}},
        {"ladder entry", drop, {0, 1}, 1, {}, false, {.ladder_entry = true}},
        {"step point", climb, {0, 1, 2}, 1, {}, false, {.step_point = true}},
        {"clear distance ahead", line, {0, 1, 2, 3}, 1, {}, true, {.clear_ahead = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBot bot;
        // With a move state the jump rows would first walk to the launch point, and `on_jump_edge`
        // would stay 0.
        bot.input.move_state.reset();
        bot.view.want_straight_run = c.want_straight_run;
        driver_on_edge(bot.state, c.path, c.index);
        bot.step(DRIVER_COD4, c.graph, {}, c.move);
        EXPECT_EQ(driver_route_flags_of(bot.view), c.flags);
        // The CoD1/UO roles stay empty.
        EXPECT_FALSE(bot.view.ladder_jump.has_value());
        EXPECT_FALSE(bot.view.unstick.has_value());
        EXPECT_EQ(bot.view.climb_hold_flag, 0);
    }
}

TEST(FollowerDrivers, TheHuntingThinkTriesARouteOnACopy) {
    const nav::NavGraph graph = driver_line(6);
    DriverBot bot;
    bot.view.origin = graph.positions[0];
    // A snapshot from before the try, to compare against once the search has worked on the other
    // copy.
    const nav::FollowerState own = bot.state;
    std::uint32_t frame_budget = 1234;
    // The copy, with its own budget of 4000.
    nav::FollowerState copy = bot.state;
    std::uint32_t hunt_budget = 4000;
    // The core advances the random state it is given, so the try gets a copy and the bot's own
    // sequence stays where it was.
    std::uint64_t rng = bot.rng;
    // The driver is called directly here and not through DriverBot, so the test has to install the
    // graph's movement settings itself.
    const nav::testing::ScopedGraphMovement movement(graph);
    // State, budget and random state are separate, but the view passed is the bot's own, so the
    // try does write its steering there.
    follow_path_cod4(bot.input, copy, copy.fail_count, 0, bot.view, {2, graph.positions[5]}, graph, nullptr,
                     {}, hunt_budget, rng);
    EXPECT_EQ(copy.path, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_LT(hunt_budget, 4000u);
    EXPECT_EQ(frame_budget, 1234u);
    EXPECT_TRUE(bot.state.path.empty());
    EXPECT_EQ(bot.state.tick, own.tick);
    EXPECT_EQ(bot.state.goal_node, own.goal_node);
}

}  // namespace
}  // namespace brov::bots

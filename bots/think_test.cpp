/*
 * Checks the bots' frame against fakes of the host, the brain and the tactics that give preset
 * answers and record their calls. Small helpers are called by themselves, the per-bot steps
 * through a fixture that thinks for one bot on a kept frame, and the steps that span bots or
 * frames through a full tick. The host's memory and the bot's record outlive each call, so the
 * order of calls within a test matters: one think fills a cache, and the next shows whether it was
 * used. Fresh, cached and planned answers carry different values, so the value that lands in the
 * view tells which path produced it.
 */
#include "bots/think.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bots/driver.h"
#include "bots/driver_testing.h"
#include "bots/settings.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

using testing::RecordedFrame;
using testing::TestUserCmd;

// Matches the whole entry, so an event logged with its slot has to be asked for with the slot, as
// in "lob_probe 1". The result is the index of the first match, or -1 when the event never
// happened.
std::ptrdiff_t think_event(const testing::EventLog& log, std::string_view event) {
    auto found = std::find(log.begin(), log.end(), event);
    return found == log.end() ? -1 : found - log.begin();
}

// Fills positions and nothing else, because a path's node numbers are looked up there: a path of
// {2, 0} becomes the points {128, 32, 8} and {0, 0, 0}.
std::shared_ptr<const nav::NavGraph> two_node_graph() {
    auto graph = std::make_shared<nav::NavGraph>();
    graph->positions = {{0, 0, 0}, {64, 0, 0}, {128, 32, 8}};
    return graph;
}

// One bot (slot 1) in the box room on a three-node graph, in play on the
// ground, run through the per-bot loop directly.
struct LoopFixture : RecordedFrame {
    // The frame keeps a plain pointer to this room, so it has to live as long as the frame does;
    // both being members of one fixture ensures that.
    world::CollisionWorld room = world::room();
    // Stays the same object across all thinks of a fixture. Its moves, commands and chat requests
    // therefore pile up, and its route budget is not refilled between calls.
    BotFrame<TestUserCmd> frame;
    BotViewRow row;
    LoopFixture() {
        frame.graph = two_node_graph();
        frame.world = &room;
        frame.route_budget = ROUTE_BUDGET;
        frame.level_serial = 9;
        // Creates the record by indexing. Without one, thinking for the slot ends in an internal
        // error.
        host.bots[1];
        host.in_use.at(1) = true;
        // The flags are alive, on the ground and no movement flag. With the slot in use and a
        // world set, this makes the bot steady, so its walls are probed by default as long as no
        // enemy is seen.
        host.views[1] = PlayerView{{0, 0, 1}, {}, true, true, false};
        row.slot = 1;
        // The view's origin repeats the player's because the steps read different ones: flee and
        // hunt compare the view's, while probes and blocked directions compare the player's. A
        // test that moves the bot has to change the one its step reads.
        row.view.self.origin = {0, 0, 1};
    }
    BotRecord& record() { return host.bots[1]; }
    // Runs every per-bot span, not just the one under test, so a case must also leave the other
    // steps able to run. A null plan makes each step fall back on its cache or its own search.
    void think(const PlanResult* plan = nullptr) {
        think_bot(host, frame, BotSeams<TestUserCmd>{profiler, brain, pool, tactics}, row, plan);
    }
};

TEST(StuckCounters, TheNearAndFarAnchorsFollowTheirReach) {
    StuckCounter counter;
    // The bot swings between the anchor and a point exactly 5 units above it. The reach is
    // inclusive, so the near anchor never moves and ten frames count to 10.
    for (int frame = 0; frame < 10; ++frame) update_stuck_counter(counter, {0, 0, frame % 2 == 0 ? 0.0f : 5.0f});
    EXPECT_EQ(counter.near_count, 10u) << "5 units is still near";
    EXPECT_EQ(counter.far_count, 10u);
    // At 5.5 units the near reach is left: that anchor jumps here and its count restarts at 1, not
    // 0. The far anchor is still at the start, so its count goes on to 11.
    update_stuck_counter(counter, {5.5f, 0, 0});
    EXPECT_EQ(counter.near_count, 1u);
    EXPECT_EQ(counter.near_anchor, (math::Vec3{5.5f, 0, 0}));
    EXPECT_EQ(counter.far_count, 11u);
    // The distance is measured from the far anchor at the start, not from the near one that moved
    // to 5.5, so this is exactly 30 and still counts.
    update_stuck_counter(counter, {30, 0, 0});
    EXPECT_EQ(counter.far_count, 12u) << "30 units is still within the far reach";
    update_stuck_counter(counter, {30.5f, 0, 0});
    EXPECT_EQ(counter.far_count, 1u);
    EXPECT_EQ(counter.far_anchor, (math::Vec3{30.5f, 0, 0}));
}

TEST(StuckCounters, TheFrameCountsABotInPlayAndDropsOneOutOfPlay) {
    RecordedFrame f;
    f.add_present_bot(2);
    for (int frame = 0; frame < 10; ++frame) {
        // The x position cycles through 0, 1 and 2, so the bot moves every frame and still stays
        // inside the near reach.
        f.host.views[2] = PlayerView{{static_cast<float>(frame % 3), 0, 1}, {}, true, true, false};
        f.tick();
    }
    ASSERT_TRUE(f.host.memory.stuck_counters.contains(2));
    EXPECT_EQ(f.host.memory.stuck_counters.at(2).near_count, 10u);
    // The player view remains, but being out of play is enough to erase the counter. A bot that
    // returns starts counting afresh.
    f.host.views[2].alive = false;
    f.tick();
    EXPECT_FALSE(f.host.memory.stuck_counters.contains(2));
}

TEST(BodiesAndPaths, ListsThePlayersTheRoutesAndTheUnflaggedBots) {
    RecordedFrame f;
    // Slots 1 to 6 mix the movement flag and being alive to show the order of the player list:
    // flagged players first, then the others, each group by slot. That gives 3, 5, 1, 2; slot 6 is
    // not alive and is left out.
    f.host.views[2] = PlayerView{{2, 0, 0}, {1, 0, 0}, true, true, false};
    f.host.views[3] = PlayerView{{3, 0, 0}, {}, true, false, true};
    f.host.views[5] = PlayerView{{5, 0, 0}, {}, true, true, true};
    f.host.views[6] = PlayerView{{6, 0, 0}, {}, false, true, true};
    f.host.bots[1];
    f.host.bots[4];
    f.host.views[1] = PlayerView{{1, 0, 0}, {}, true, true, false};
    // The path runs from node 2 to node 0, so the route's points must follow the path and not the
    // order of the nodes.
    f.host.memory.route_map[1].path = {2, 0};
    // An entry with an empty path exists for bot 4, and it must not produce a route.
    f.host.memory.route_map[4];
    // Planted from an earlier frame. Bot 4 has no player view, so the gathering has to erase this
    // before it copies the counters into the stuck list.
    f.host.memory.stuck_counters[4] = StuckCounter{{9, 9, 9}, 3, {9, 9, 9}, 3};

    BotFrame<TestUserCmd> frame;
    frame.graph = two_node_graph();
    frame.bot_slots = {1, 4};
    // Indexed by slot: slot 1 holds 2, which is the team expected in bot 1's route.
    frame.team_table = {0, 2, 0, 0, 1, 0, 0, 0};
    frame.views.push_back(BotViewRow{1, {}});
    frame.views.push_back(BotViewRow{4, {}});
    // Any role but None keeps a bot off the unflagged list, which leaves bot 1 alone on it.
    frame.views[1].view.team_role = TeamRole::FirstDrawn;
    prepare_plan_inputs(f.host, frame);

    EXPECT_EQ(frame.plan_players, (std::vector<PlanPlayer>{{3, {3, 0, 0}, {}},
                                                           {5, {5, 0, 0}, {}},
                                                           {1, {1, 0, 0}, {}},
                                                           {2, {2, 0, 0}, {1, 0, 0}}}));
    EXPECT_EQ(frame.current_routes, (std::vector<CurrentRoute>{{1, 2, {{128, 32, 8}, {0, 0, 0}}}}));
    EXPECT_EQ(frame.unflagged_ids, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(frame.stuck_list.size(), 1u) << "bot 4 has no player in play";
    EXPECT_EQ(frame.stuck_list[0].first, 1u);
    EXPECT_EQ(frame.stuck_list[0].second.near_count, 1u);

    frame.graph = nullptr;
    // Gathering appends to the frame's lists, so the routes of the first call have to be cleared
    // before the second can show that it adds none. The player list is not cleared and now holds
    // each player twice, which is why it is not checked again.
    frame.current_routes.clear();
    prepare_plan_inputs(f.host, frame);
    EXPECT_TRUE(frame.current_routes.empty()) << "no points without a graph";
}

// The search is skipped in two ways that the call count alone can't tell apart: nothing may run,
// or the plan already answered. The expected answer separates them, being empty in the first case
// and {7, 7, 7} in the second.
TEST(Flee, RunsOnlyWithAPlanAGraphAndAWorldAndTakesAMatchingPlan) {
    const RetreatPlan plan{{50, 0, 0}, 100, 400};
    PlanResult same;
    same.flee = PlanFlee{{0, 0, 1}, plan, FoundPoint{true, {7, 7, 7}}};
    PlanResult moved = same;
    // One unit of height is enough to reject the plan, as positions are compared exactly and
    // without a tolerance.
    moved.flee->bot_position = {0, 0, 2};
    PlanResult other_plan = same;
    // The position still matches here, so the rejection rests on the retreat plan alone.
    other_plan.flee->plan.max_distance = 500;
    struct Case {
        const char* name;
        bool retreat;
        bool graph;
        bool world;
        const PlanResult* plan;
        std::size_t searches;
        FoundPoint answer;
    };
    const FoundPoint searched{true, {3, 3, 3}};
    const Case cases[] = {
        {"no retreat plan", false, true, true, nullptr, 0, {}},
        {"no graph", true, false, true, nullptr, 0, {}},
        {"no world", true, true, false, nullptr, 0, {}},
        {"no plan result", true, true, true, nullptr, 1, searched},
        {"the plan's answer", true, true, true, &same, 0, {true, {7, 7, 7}}},
        {"a plan made elsewhere", true, true, true, &moved, 1, searched},
        {"a plan for another retreat", true, true, true, &other_plan, 1, searched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f;
        f.tactics.flee = searched;
        if (c.retreat) f.record().retreat_plan = plan;
        if (!c.graph) f.frame.graph = nullptr;
        if (!c.world) f.frame.world = nullptr;
        f.think(c.plan);
        EXPECT_EQ(f.tactics.flee_calls, c.searches);
        EXPECT_EQ(f.row.view.flee_result, c.answer);
    }
}

// Each limit is tested at its last accepted value and one above. The remaining memory is the
// skill's sighting memory less the hunt delay, and never counts as less than 0.
TEST(Hunt, TheGateFollowsTheSightingMemoryBySkill) {
    struct Case {
        const char* name;
        std::uint8_t level;
        std::uint8_t cover_valid;
        // Given as a raw number so that all four modes can be listed; 0 and 2 close the gate, 1
        // and 3 leave it open.
        std::uint8_t mode;
        std::int64_t left;
        bool considered;
    };
    const Case cases[] = {
        {"skill 0 with no delay", 0, 1, 1, 70, true},
        {"no preset matches, at 70", 4, 1, 1, 70, true}, {"no preset matches, at 71", 4, 1, 1, 71, false},
        {"skill 1 at 70", 1, 1, 1, 70, true},       {"skill 1 at 71", 1, 1, 1, 71, false},
        {"skill 2 at 60", 2, 1, 1, 60, true},       {"skill 2 at 61", 2, 1, 1, 61, false},
        {"skill 3 at 50", 3, 1, 1, 50, true},       {"skill 3 at 51", 3, 1, 1, 51, false},
        {"delay past the memory", 3, 1, 1, -500, true}, {"bit 0 clear", 1, 2, 1, 0, false},
        {"mode 0", 1, 1, 0, 0, false},              {"mode 2", 1, 1, 2, 0, false},
        {"mode 3", 1, 1, 3, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord record;
        record.skill = skill_preset(c.level);
        // A memory of 500 steps keeps the skill from matching a preset, and the limit is then 70.
        // The row at 70 gets a delay of 430, the row at 71 one of 429.
        if (c.level > 3) record.skill.sighting_memory_steps = 500;
        record.held_cover_valid = c.cover_valid;
        record.hunt_mode = static_cast<MemoryKind>(c.mode);
        const std::int64_t steps = record.skill.sighting_memory_steps;
        // Works back from the wanted remainder to the delay. With -500 left the delay is 500 more
        // than the memory, and the remainder is held at 0. A remainder above the memory would make
        // the delay negative and wrap it to a huge unsigned number, so no row may ask for one.
        record.hunt_delay = static_cast<std::uint32_t>(steps - c.left);
        EXPECT_EQ(hunt_considered(record), c.considered);
    }
}

// One bot goes through the life of a cache entry: filled, kept, replaced twice, filled with an
// empty answer and dropped. Each step relies on the entry left by the one before.
TEST(Hunt, ACachedPointStandsAChangedOneSearchesAgainAndAFailedGateDropsTheCache) {
    LoopFixture f;
    BotRecord& record = f.record();
    record.hunt_mode = MemoryKind::Seen;
    // Large enough to bring the remaining sighting memory within the gate's limit, so that the
    // hunt is considered at all.
    record.hunt_delay = 100;
    record.hunt_target_point = {100, 0, 100};
    f.row.view.self.origin = {0, 0, 100};
    f.brain.hunt = HuntAnswer{3, {40, 40, 0}};
    f.think();
    // Holds the results of the line test handed to the search, one entry for each search, so its
    // size also counts the searches.
    EXPECT_EQ(f.brain.hunt_lines, (std::vector<bool>{true}));
    EXPECT_EQ(f.row.view.hunt_kind, 3u);
    EXPECT_EQ(f.row.view.hunt_point, (math::Vec3{40, 40, 0}));
    ASSERT_TRUE(f.host.memory.hunt_cache.contains(1));

    // A new answer that must not show yet: the cache is keyed by the target point alone, and that
    // has not changed.
    f.brain.hunt = HuntAnswer{4, {1, 1, 1}};
    f.think();
    EXPECT_EQ(f.brain.hunt_lines.size(), 1u) << "the same target point keeps the cache";
    EXPECT_EQ(f.row.view.hunt_kind, 3u);

    // The line starts 60 units above the bot: from 50 below the floor it
    // starts inside the room, from 100 below it crosses the floor.
    record.hunt_target_point = {100, 0, 101};
    f.row.view.self.origin = {0, 0, -50};
    f.think();
    // The target has to change along with the bot's position. Moving the bot alone would leave the
    // cached answer standing, and no line would be traced.
    record.hunt_target_point = {100, 0, 102};
    f.row.view.self.origin = {0, 0, -100};
    f.think();
    EXPECT_EQ(f.brain.hunt_lines, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(f.row.view.hunt_kind, 4u);

    f.brain.hunt = HuntAnswer{0, {9, 9, 9}};
    // Set apart from both the brain's {9, 9, 9} and the earlier {1, 1, 1}, so the check shows that
    // an answer of kind 0 leaves the view's point as it was.
    f.row.view.hunt_point = {5, 5, 5};
    record.hunt_target_point = {100, 0, 103};
    f.think();
    EXPECT_EQ(f.row.view.hunt_kind, 0u);
    EXPECT_EQ(f.row.view.hunt_point, (math::Vec3{5, 5, 5})) << "no target keeps the view's point";
    // The empty answer is cached as well, so a hopeless target is not searched again until its
    // point changes.
    EXPECT_EQ(f.host.memory.hunt_cache.at(1).kind, 0u);

    // The target is still the cached one, but the gate comes before the cache. The entry is erased
    // and the kind reads 0.
    record.hunt_mode = MemoryKind::None;
    f.think();
    EXPECT_FALSE(f.host.memory.hunt_cache.contains(1));
    EXPECT_EQ(f.row.view.hunt_kind, 0u);
}

TEST(Hunt, APlanMadeForTheSameInputsIsTakenAndNothingRunsWithoutAGraph) {
    LoopFixture f;
    f.record().hunt_mode = MemoryKind::Seen;
    f.record().hunt_delay = 100;
    f.record().hunt_target_point = {10, 0, 0};
    PlanResult plan;
    // Both the target point and the bot's position {0, 0, 1} equal the fixture's, which the plan
    // needs to be taken. Its answer then enters the cache like that of a search.
    plan.hunt = PlanHunt{{10, 0, 0}, {0, 0, 1}, 6, {2, 2, 2}};
    f.think(&plan);
    EXPECT_TRUE(f.brain.hunt_lines.empty());
    EXPECT_EQ(f.row.view.hunt_kind, 6u);
    EXPECT_EQ(f.host.memory.hunt_cache.at(1).point, (math::Vec3{2, 2, 2}));

    LoopFixture bare;
    bare.record().hunt_mode = MemoryKind::Seen;
    bare.record().hunt_delay = 100;
    bare.frame.graph = nullptr;
    bare.brain.hunt = HuntAnswer{3, {}};
    bare.think();
    EXPECT_TRUE(bare.brain.hunt_lines.empty());
    EXPECT_EQ(bare.row.view.hunt_kind, 0u);
    // Nothing may be cached here. An entry of kind 0 would block the search for this target once a
    // graph is there.
    EXPECT_FALSE(bare.host.memory.hunt_cache.contains(1));
}

// The view is told whether and where to give way, while the memory keeps the whole answer
// including its value. Without an answer the memory entry is erased, not just left unused.
TEST(GiveWay, AnAnswerSetsTheViewAndTheMemoryAndNoneClearsThem) {
    LoopFixture f;
    f.brain.give_way = GiveWayAnswer{{8, 8, 0}, 2.5f};
    f.think();
    EXPECT_TRUE(f.row.view.give_way);
    EXPECT_EQ(f.row.view.give_way_point, (math::Vec3{8, 8, 0}));
    EXPECT_EQ(f.host.memory.give_way_memory.at(1).value, 2.5f);
    f.brain.give_way.reset();
    f.think();
    EXPECT_FALSE(f.row.view.give_way);
    EXPECT_FALSE(f.host.memory.give_way_memory.contains(1));
}

TEST(DriveMemory, GoesUnlessADrivingBotHasAGoal) {
    struct Case {
        const char* name;
        std::uint32_t goal;
        std::optional<std::uint64_t> seat;
        bool kept;
    };
    const Case cases[] = {{"no goal, driving", GOAL_STAY, 1, false},
                          {"a goal, no seat", GOAL_GO_TO, std::nullopt, false},
                          {"a goal, the gunner's seat", GOAL_GO_TO, 2, false},
                          {"a goal, driving", GOAL_GO_TO, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f;
        // Planted beforehand, so that a missing entry afterwards proves it was erased.
        f.host.memory.drive_memory[1] = DriveState{};
        f.brain.goal = ReactionGoal{c.goal, {5, 0, 0}};
        // Seat 1 is the driver's. Any other seat counts as not driving, the same as no seat at
        // all.
        if (c.seat) f.row.view.vehicle_seat.emplace().seat = *c.seat;
        f.think();
        EXPECT_EQ(f.host.memory.drive_memory.contains(1), c.kept);
        EXPECT_EQ(think_event(f.log, "drive_goal") >= 0, c.kept);
    }
}

TEST(OtherBotsView, ListsTheOtherBotsWithAnActiveStepInListOrder) {
    std::map<std::uint64_t, BotRecord> bots;
    bots[1];
    bots[3];
    bots[4];
    bots[6];
    bots[9];
    // Only bots 3 and 4 should pass. Bot 1 is the asking bot, bot 6 has a move point but is not
    // moving, and bot 9 lies beyond the 8 slots.
    BotDriverMemory memory;
    memory.route_map[3].last_move_point = math::Vec3{13, 0, 0};
    memory.route_map[4].last_move_point = math::Vec3{4, 10, 0};
    memory.route_map[6].last_move_point = math::Vec3{6, 6, 6};
    memory.route_map[6].no_move_ticks = 2;
    memory.route_map[9].last_move_point = math::Vec3{9, 9, 9};
    memory.route_map[1].last_move_point = math::Vec3{1, 1, 1};
    // Slot 4 comes before slot 3 on purpose, since the result follows this list and not the order
    // of the records. Slot 5 has a position but no bot record, so it is passed over.
    const std::vector<PlanPlayer> positions{{4, {4, 0, 0}, {}}, {1, {1, 0, 0}, {}}, {5, {5, 0, 0}, {}},
                                            {6, {6, 0, 0}, {}}, {3, {3, 0, 0}, {}}, {9, {9, 0, 0}, {}}};
    const std::vector<bots::PeerIntent> peers = collect_other_bots_view(positions, 1, bots, memory, 8);
    ASSERT_EQ(peers.size(), 2u) << "not the own bot, a human, a bot holding still or a slot past the tables";
    EXPECT_EQ(peers[0].position, (math::Vec3{4, 0, 0}));
    // The intent is an offset, not a point: the move point {4, 10, 0} less the position {4, 0, 0}.
    EXPECT_EQ(peers[0].intent, (math::Vec3{0, 10, 0}));
    EXPECT_EQ(peers[1].position, (math::Vec3{3, 0, 0}));
    EXPECT_EQ(peers[1].intent, (math::Vec3{10, 0, 0}));
}

// Both cases leave before anything is touched, so the follower's path survives. The reset is
// consumed only after these checks, which keeps it pending until a step really runs.
TEST(Route, NoStepWithoutAGraphOrInAVehicleSeat) {
    LoopFixture f;
    f.host.memory.route_map[1].path = {1, 2};
    f.frame.graph = nullptr;
    f.think();
    f.frame.graph = two_node_graph();
    f.row.view.vehicle_seat.emplace().seat = 2;
    f.record().route_reset = 1;
    f.think();
    EXPECT_TRUE(f.host.route_steps.empty());
    EXPECT_EQ(f.host.memory.route_map.at(1).path, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(f.record().route_reset, 1) << "kept for the next step";
}

TEST(Route, TheStepTakesTheResetAndItsFollowerStateAndWritesBack) {
    LoopFixture f;
    f.host.memory.route_map[1].path = {1, 2};
    f.record().route_reset = 1;
    f.record().rng = 17;
    // The follower state is moved out of the route map before this call and put back after it, so
    // the path seen here is the stored one and the path written here is what the next step
    // receives.
    f.host.route_answer = [](const RouteStepInput& input, nav::FollowerState& follower, std::uint32_t&) {
        EXPECT_EQ(follower.path, (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(input.rng, 17u);
        EXPECT_EQ(input.level_serial, 9);
        follower.path = {0, 1, 2};
        return RouteStepOutput{std::nullopt, std::nullopt, 99};
    };
    f.think();
    // The second step runs on the fake's default answer, so the path and the random state checked
    // at the end are those written by the first step.
    f.host.route_answer = nullptr;
    f.think();
    ASSERT_EQ(f.host.route_steps.size(), 2u);
    EXPECT_EQ(std::get<2>(f.host.route_steps[0]), 1);
    EXPECT_EQ(std::get<2>(f.host.route_steps[1]), 0) << "passed once";
    EXPECT_EQ(f.record().route_reset, 0);
    EXPECT_EQ(f.host.memory.route_map.at(1).path, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(f.record().rng, 99u);
}

// An outcome of 0 and no outcome differ: 0 counts as a run and adds nothing to the sum, while no
// outcome counts nowhere. The route counts as done wherever a go-to goal's step reached a point,
// but as reached only if that point equals the goal exactly.
TEST(Route, OnlyAnOutcomeCountsAndOnlyAGoToGoalReachedSetsTheRouteDone) {
    const math::Vec3 goal{64, 0, 0};
    struct Case {
        const char* name;
        std::uint32_t goal_kind;
        std::optional<std::uint32_t> outcome;
        std::optional<math::Vec3> reached;
        std::uint64_t runs;
        std::uint64_t outcomes;
        bool done;
        std::uint8_t at_goal;
    };
    const Case cases[] = {
        {"kept, reached the goal", GOAL_GO_TO, std::nullopt, goal, 0, 0, true, 1},
        {"given up alone, reached elsewhere", GOAL_GO_TO, 0, math::Vec3{64, 0, 1}, 1, 0, true, 0},
        {"given up near a bot, nothing reached", GOAL_GO_TO, 1, std::nullopt, 1, 1, false, 0},
        {"no goal, reached the point", GOAL_STAY, 1, goal, 1, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f;
        // Both flags start set, so the rows that expect them cleared fail if the step merely
        // leaves them alone.
        f.record().route_done = true;
        f.record().route_reached = 1;
        f.brain.goal = ReactionGoal{c.goal_kind, goal};
        f.host.route_answer = [&c](const RouteStepInput& input, nav::FollowerState&, std::uint32_t&) {
            return RouteStepOutput{c.outcome, c.reached, input.rng};
        };
        f.think();
        EXPECT_EQ(f.host.memory.route_runs, c.runs);
        EXPECT_EQ(f.host.memory.route_outcomes, c.outcomes);
        EXPECT_EQ(f.record().route_done, c.done);
        EXPECT_EQ(f.record().route_reached, c.at_goal);
        // The done point is written only along with the flag. Every row marked done has a reached
        // point, which makes reading it valid.
        if (c.done) {
            EXPECT_EQ(f.record().route_done_point, *c.reached);
        }
    }
}

TEST(Route, TheBudgetStartsEachFrameAt4000AndPassesFromBotToBot) {
    RecordedFrame f;
    f.host.graph = two_node_graph();
    f.add_present_bot(2);
    f.add_present_bot(5);
    f.host.route_answer = [](const RouteStepInput& input, nav::FollowerState&, std::uint32_t& budget) {
        // Takes at most what is left, because the budget is unsigned and would wrap. The first bot
        // leaves 4000 - 2500 = 1500 and the second leaves 0, so the 4000 of the next frame has to
        // come from a refill.
        budget -= std::min<std::uint32_t>(budget, 2500);
        return RouteStepOutput{std::nullopt, std::nullopt, input.rng};
    };
    f.tick();
    f.tick();
    ASSERT_EQ(f.host.route_steps.size(), 4u);
    const std::uint32_t budgets[] = {4000, 1500, 4000, 1500};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<1>(f.host.route_steps[i]), budgets[i]);
    EXPECT_EQ(std::get<0>(f.host.route_steps[1]), 5u);
}

// Both limits are strict, and 225 is the square of 15: a bot exactly 15 units away is already
// outside, and so is a radius of exactly 225.
TEST(ActiveCloseStep, NeedsAKindOutsideTheRangeAndBothValuesBelow225) {
    struct Case {
        const char* name;
        std::int32_t kind;
        float radius;
        math::Vec3 anchor;
        bool active;
    };
    // A NaN distance would fail any comparison. It is replaced by the radius, so 100 passes and
    // 300 does not.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{"kind 9 close", 9, 100, {10, 0, 0}, true},
                          {"kind -2 close", -2, 100, {10, 0, 0}, true},
                          {"kind 8", 8, 100, {10, 0, 0}, false},
                          {"kind -1", -1, 100, {10, 0, 0}, false},
                          {"radius 225", 9, 225, {0, 0, 0}, false},
                          {"15 units away", 9, 100, {15, 0, 0}, false},
                          {"NaN distance reads the radius", 9, 100, {nan, 0, 0}, true},
                          {"NaN distance with a wide radius", 9, 300, {nan, 0, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotRecord record;
        record.step_kind = c.kind;
        record.step_radius_sq = c.radius;
        record.step_anchor = c.anchor;
        EXPECT_EQ(active_close_step(record, {0, 0, 0}), c.active);
    }
}

// Two conditions must hold together: a reason to probe and a steady bot. The first five rows vary
// the reason for a steady bot; the rest see no enemy, which is reason enough, and break steadiness
// one part at a time.
TEST(WallProbes, AreTakenOnlyUnderTheGateForASteadyBot) {
    struct Case {
        const char* name;
        bool enemy;
        std::uint32_t hold;
        std::int32_t step_kind;
        bool holds;
        PlayerView player;
        bool in_use;
        bool world;
        bool taken;
    };
    const PlayerView steady{{0, 0, 1}, {}, true, true, false};
    const PlayerView airborne{{0, 0, 1}, {}, true, false, false};
    const PlayerView flagged{{0, 0, 1}, {}, true, true, true};
    const PlayerView dead{{0, 0, 1}, {}, false, true, false};
    const Case cases[] = {
        {"no enemy", false, 0, 0, false, steady, true, true, true},
        {"an enemy", true, 0, 0, false, steady, true, true, false},
        {"an enemy with a probe hold", true, 1, 0, false, steady, true, true, true},
        {"an enemy in a close step", true, 0, 9, false, steady, true, true, true},
        {"an enemy, the objective holds", true, 0, 0, true, steady, true, true, true},
        {"in the air", false, 0, 0, false, airborne, true, true, false},
        {"movement flag set", false, 0, 0, false, flagged, true, true, false},
        {"out of play", false, 0, 0, false, dead, true, true, false},
        {"slot not in use", false, 0, 0, false, steady, false, true, false},
        {"no world", false, 0, 0, false, steady, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f;
        f.tactics.walls.hits[3] = ProbeHit{true, 12.0f};
        f.row.view.sight.seen = c.enemy;
        // A leftover from an earlier frame at an index the fake's answer leaves empty. It has to
        // vanish whether or not new probes are taken.
        f.row.view.wall_probes[5] = ProbeHit{true, 1.0f};
        f.record().probe_hold = c.hold;
        f.record().step_kind = c.step_kind;
        // The anchor is the bot's own position and the radius is small, so the step kind alone
        // decides: 0 is inside the excluded range and 9 is outside it.
        f.record().step_anchor = {0, 0, 1};
        f.record().step_radius_sq = 10;
        f.brain.holds = c.holds;
        f.host.views[1] = c.player;
        f.host.in_use.at(1) = c.in_use;
        if (!c.world) f.frame.world = nullptr;
        f.think();
        EXPECT_EQ(f.tactics.wall_calls, c.taken ? 1u : 0u);
        EXPECT_EQ(f.row.view.wall_probes[3].found, c.taken);
        EXPECT_FALSE(f.row.view.wall_probes[5].found) << "zeros otherwise";
    }
}

TEST(WallProbes, AreReusedWhereTheyWereTakenWhileTheMemoryAgrees) {
    LoopFixture f;
    const ProbeKey door{40, 1};
    f.tactics.walls.hits[0] = ProbeHit{true, 3.0f};
    // The fake reports the door in state 2 each time it probes, whatever the memory says.
    f.tactics.walls.seen = {ProbeSeen{door, 2}};
    f.think();
    EXPECT_EQ(f.host.memory.probe_memory.at(door), 2) << "the new key is added";
    f.think();
    EXPECT_EQ(f.tactics.wall_calls, 1u);
    EXPECT_TRUE(f.row.view.wall_probes[0].found);
    // The position still matches, but the stored result saw state 2. One differing key is enough
    // to discard the whole result.
    f.host.memory.probe_memory[door] = 3;
    f.think();
    EXPECT_EQ(f.tactics.wall_calls, 2u) << "the door changed";
    // Restores agreement, so the next think reuses the result and the count stays at 2. Without
    // this the third probe could be put down to the door instead of the move.
    f.host.memory.probe_memory[door] = 2;
    f.think();
    f.host.views[1].origin = {0, 0.5f, 1};
    f.think();
    EXPECT_EQ(f.tactics.wall_calls, 3u) << "the bot moved";
}

TEST(WallProbes, TheMemoryAgreesWithKnownStatesAndAddsNewKeys) {
    std::unordered_map<ProbeKey, std::uint8_t, ProbeKeyHash> memory;
    memory[ProbeKey{1, 0}] = 4;
    const std::vector<ProbeSeen> same{{{1, 0}, 4}, {{2, 7}, 1}};
    EXPECT_TRUE(probe_memory_agrees(memory, same));
    EXPECT_EQ(memory.at(ProbeKey{2, 7}), 1);
    // A conflict is reported but not settled: the known state stays 4, and the caller decides what
    // to do.
    const std::vector<ProbeSeen> changed{{{1, 0}, 5}};
    EXPECT_FALSE(probe_memory_agrees(memory, changed));
    EXPECT_EQ(memory.at(ProbeKey{1, 0}), 4);
}

TEST(BlockedDirections, AreComputedWhenReadyAndKeptWhileTheBotStands) {
    LoopFixture f;
    f.tactics.engage_ready = true;
    f.tactics.blocked[2] = 1;
    f.think();
    f.think();
    EXPECT_EQ(f.tactics.blocked_calls, 1u);
    EXPECT_EQ(f.row.view.blocked_directions[2], 1);
    // The result stays in memory, but the view must read zeros. The directions are cleared on each
    // think and copied in again only while the bot is ready.
    f.tactics.engage_ready = false;
    f.think();
    EXPECT_EQ(f.row.view.blocked_directions[2], 0);
}

// The first row meets every condition, and each failing row takes one away. Life mode lifts the
// limit on the throw phase and nothing else.
TEST(Lob, RunsWithShootAGrenadeALookPointAndAThrowPhaseOrLifeMode) {
    struct Case {
        const char* name;
        std::uint8_t shoot;
        bool grenade;
        bool look;
        std::uint32_t phase;
        std::uint8_t life_mode;
        bool runs;
    };
    const Case cases[] = {{"phase 1", 1, true, true, 1, 0, true},     {"phase 2", 1, true, true, 2, 0, false},
                          {"phase 2 with life mode", 1, true, true, 2, 1, true},
                          {"no look point", 1, true, false, 1, 0, false}, {"shoot 0", 0, true, true, 1, 0, false},
                          {"no grenade", 1, false, true, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopFixture f;
        f.record().shoot = c.shoot;
        f.record().throw_phase = c.phase;
        f.record().life_mode = c.life_mode;
        f.row.view.has_grenade = c.grenade;
        if (c.look) f.brain.look = math::Vec3{300, 0, 0};
        f.think();
        EXPECT_EQ(think_event(f.log, "lob_probe 1") >= 0, c.runs);
    }
}

TEST(Think, SendsTheRequestsOnceAndFlagsTheMove) {
    LoopFixture f;
    // The requests are raised during the fight step and read right after it, so they go out in the
    // same think. Reading resets each one, which is why the next think adds no second command.
    f.brain.on_think = [](BotRecord& record) {
        record.kill_request = 1;
        record.seat_change_request = 1;
        record.quick_chat_choice = 2;
    };
    f.think();
    EXPECT_EQ(f.frame.bot_commands, (std::vector<BotCommand>{{1, "kill"}, {1, "prevvehslot"}}));
    EXPECT_EQ(f.frame.quick_chat_requests, (std::vector<QuickChatRequest>{{1, 2}}));
    EXPECT_EQ(f.record().kill_request, 0);
    EXPECT_EQ(f.record().seat_change_request, 0);
    EXPECT_EQ(f.record().quick_chat_choice, 255);
    f.brain.on_think = nullptr;
    f.think();
    EXPECT_EQ(f.frame.bot_commands.size(), 2u);
    EXPECT_EQ(f.frame.quick_chat_requests.size(), 1u) << "choice 255 asks nothing";

    struct Case {
        const char* name;
        std::uint32_t counter;
        bool flag_b10;
        bool on_ground;
        bool multi;
    };
    // A counter above 3 is enough by itself, whereas the flag counts only in the air. The last two
    // rows show that neither half of that pair is enough alone.
    const Case cases[] = {{"counter 4", 4, false, true, true},
                          {"counter 3", 3, false, true, false},
                          {"flag in the air", 0, true, false, true},
                          {"flag on the ground", 0, true, true, false},
                          {"in the air without the flag", 0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row, since moves pile up in the frame and exactly one is
        // expected.
        LoopFixture g;
        g.record().think_counter = c.counter;
        g.row.view.self.flag_b10 = c.flag_b10;
        // This is the view's own ground flag. The player view keeps its separate one, which the
        // probes read and which stays true here.
        g.row.view.self.on_ground = c.on_ground;
        g.think();
        ASSERT_EQ(g.frame.moves.size(), 1u);
        EXPECT_EQ(g.frame.moves[0].multi_command, c.multi);
    }
}

// Follows the request past the per-bot loop: the loop only queues it in the frame, and the landing
// of the same tick has to hand it to the host under the bot's slot.
TEST(Think, AKillRequestIsSentAsAReliableCommandTheSameFrame) {
    RecordedFrame f;
    f.add_present_bot(3);
    f.brain.on_think = [](BotRecord& record) { record.kill_request = 1; };
    f.tick();
    ASSERT_EQ(f.host.client_commands.size(), 1u);
    EXPECT_EQ(std::get<0>(f.host.client_commands[0]), 3u);
    EXPECT_EQ(std::get<2>(f.host.client_commands[0]), "kill");
}

}  // namespace
}  // namespace brov::bots

/*
 * The tests drive whole bot frames through `bot_tick` with recording doubles in place of the game,
 * and check two things: the order of the logged events, and what the brain, the tactics and the
 * driver memory hold afterwards. A test fills the host's fields, calls `tick`, then reads the log
 * through `at`, `between` and `opened_spans`. `DeferringFrame` adds the two bots, graph and
 * collision world that the plans section needs, while the cases on hearing call `hear_noise`
 * directly. State carries over from one tick to the next in the same frame object, which the cache
 * and spot tests rely on.
 */
#include "bots/driver.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "bots/driver_testing.h"
#include "world/collision/scene_testing.h"

namespace brov::bots {
namespace {

using testing::RecordedFrame;

// Keeps the labels in the order they opened, whatever their nesting; 5 is the length of "open ",
// so "open bots/plans" gives "bots/plans".
std::vector<std::string> opened_spans(const testing::EventLog& log) {
    std::vector<std::string> out;
    for (const std::string& e : log) {
        if (e.starts_with("open ")) out.push_back(e.substr(5));
    }
    return out;
}

// Gives the index of the first match, or -1 when the event is not in the log, so tests compare
// with -1 to show that a step did not run. Later repeats of the same event are not seen.
std::ptrdiff_t at(const testing::EventLog& log, std::string_view event) {
    auto found = std::find(log.begin(), log.end(), event);
    return found == log.end() ? -1 : found - log.begin();
}

// Compares first occurrences only, so it suits spans that open once in the log. A missing event
// gives false, and so does a span that never closed, because its -1 cannot lie above the event's
// index.
bool between(const testing::EventLog& log, std::string_view event, std::string_view span) {
    const std::ptrdiff_t e = at(log, event);
    return e >= 0 && at(log, "open " + std::string(span)) < e && e < at(log, "close " + std::string(span));
}

// Two present bots, a graph and the box room: the frame that defers its
// covers once the pool has two threads.
struct DeferringFrame : RecordedFrame {
    // The host holds only a pointer to this world, so it has to live as long as the frame that
    // ticks.
    world::CollisionWorld room = world::room();
    // The graph has no content; having one at all is what lets the frame choose covers. Slots 1
    // and 4 leave a gap, so a mix-up of a slot with a position in a list shows: slot 4 is at
    // position 1.
    DeferringFrame() {
        host.graph = std::make_shared<const nav::NavGraph>();
        host.world = &room;
        add_present_bot(1);
        add_present_bot(4);
    }
};

// The whole log is compared, so this also shows that the nav step, the team table and the closing
// `after_moves` are not reached when there is no bot record.
TEST(BotTick, WithoutBotsTheNoisesAreTakenAndOnlyTheUpkeepRuns) {
    RecordedFrame f;
    f.host.noises = {{-1, {1, 2, 3}, 500}};
    f.tick();
    EXPECT_TRUE(f.host.noises.empty());
    EXPECT_EQ(f.log, (testing::EventLog{"take_noise_events", "open bots/manage", "bot_upkeep", "close bots/manage"}));
}

// The spans fall into three groups: those that run once for all bots, those that run once per bot,
// and the two that close the frame.
TEST(BotTick, TwoBotsRunTheSpansInOrderAndNested) {
    DeferringFrame f;
    f.use_pool_threads(2);
    f.tick();
    std::vector<std::string> expected = {"bots/manage",  "bots/nav tick", "bots/commands and inputs",
                                         "bots/sense",   "bots/covers",   "bots/deal",
                                         "bots/bodies and paths", "bots/plans", "plans/gather",
                                         "plans/map"};
    // One bot's twelve spans all open before the next bot's first, so the list is appended as a
    // block for each bot and not interleaved.
    const std::vector<std::string> per_bot = {"bots/cover and vantage", "bots/goal",      "goal/give way",
                                              "goal/pre route",         "goal/brain",     "goal/drive",
                                              "bots/route",             "bots/probes",    "probes/pre-think",
                                              "probes/drops and walls", "probes/lob",     "bots/think"};
    for (int bot = 0; bot < 2; ++bot) expected.insert(expected.end(), per_bot.begin(), per_bot.end());
    expected.push_back("bots/land");
    expected.push_back("bots/moves");
    EXPECT_EQ(opened_spans(f.log), expected);

    // Each span closes before the next one at its level opens: the closes
    // mirror the opens like brackets.
    std::vector<std::string> stack;
    for (const std::string& e : f.log) {
        if (e.starts_with("open ")) stack.push_back(e.substr(5));
        if (e.starts_with("close ")) {
            ASSERT_FALSE(stack.empty());
            // A span closed out of turn would find another label on top of the stack.
            EXPECT_EQ(stack.back(), e.substr(6));
            stack.pop_back();
        }
    }
    EXPECT_TRUE(stack.empty());
    // Only the closes are checked here: the expected order above already puts both opens after
    // "bots/plans", so a close inside it proves the nesting.
    EXPECT_TRUE(between(f.log, "close plans/gather", "bots/plans"));
    EXPECT_TRUE(between(f.log, "close plans/map", "bots/plans"));
    EXPECT_EQ(f.host.user_moves.size(), 2u);
    EXPECT_GT(f.profiler.clock_reads, 0u);
}

// Spans still open with profiling off, but the profiler's false answer must keep the frame from
// reading the clock and from closing them. The count is that of the two-bot frame: 10 shared
// spans, 2 times 12 per bot and 2 at the end make 36.
TEST(BotTick, WithProfilingOffNoClockIsRead) {
    DeferringFrame f;
    f.use_pool_threads(2);
    f.profiler.collecting = false;
    f.tick();
    EXPECT_EQ(f.profiler.clock_reads, 0u);
    EXPECT_EQ(opened_spans(f.log).size(), 36u);
    EXPECT_EQ(at(f.log, "close bots/manage"), -1);
}

// The plans section needs both two bots and two threads, and each case takes away one of them. The
// cover state tells which way was taken: the pool's cover section answers 3, its plans answer 7.
TEST(BotTick, WithoutTwoThreadsTheCoversAreChosenOnTheFrameThread) {
    struct Case {
        const char* name;
        std::size_t bots;
        std::size_t threads;
    };
    const Case cases[] = {{"one bot, two threads", 1, 2}, {"two bots, one thread", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeferringFrame f;
        // Undoes the survey and the record that the fixture gave slot 4. The slot stays in use, as
        // a client without a bot record.
        if (c.bots == 1) f.host.surveys.erase(4);
        if (c.bots == 1) f.host.bots.erase(4);
        f.use_pool_threads(c.threads);
        f.tick();
        EXPECT_EQ(at(f.log, "wake"), -1);
        EXPECT_EQ(at(f.log, "rest"), -1);
        EXPECT_TRUE(between(f.log, "cover section", "bots/covers"));
        EXPECT_EQ(at(f.log, "plans section"), -1);
        EXPECT_EQ(f.host.memory.cover_cache.at(1).cover.state, CoverSpotState{3});
        EXPECT_EQ(f.brain.seen.size(), c.bots);
    }
}

// Only bot 4 has a snapshot and only bot 1 has a move, so inputs that were swapped or shared
// between the bots would fail. Position 0 is slot 1 and position 1 is slot 4.
TEST(BotTick, ThePlansInputsCarryTheHostsMovementSnapshotAndMoveOfEachBot) {
    DeferringFrame f;
    f.use_pool_threads(2);
    MovementSnapshot snapshot;
    snapshot.position = {4, 0, 1};
    f.host.snapshots[4] = snapshot;
    f.host.plan_move_rows[1] = PlanMove{FollowerMoveState{{1, 0, 0}, true, false, 0.0f, false}, 250.0f};
    f.tick();
    // Stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(f.wider_pool->planned_snapshots.size(), 2u);
    EXPECT_FALSE(f.wider_pool->planned_snapshots[0]);
    EXPECT_EQ(f.wider_pool->planned_snapshots[1], snapshot);
    ASSERT_EQ(f.wider_pool->planned_moves.size(), 2u);
    ASSERT_TRUE(f.wider_pool->planned_moves[0]);
    EXPECT_EQ(f.wider_pool->planned_moves[0]->fall_allowance, 250.0f);
    EXPECT_FALSE(f.wider_pool->planned_moves[1]);
}

TEST(BotTick, TwoBotsAndTwoThreadsRunThePlansAndTakeTheirCovers) {
    DeferringFrame f;
    f.use_pool_threads(2);
    f.tick();
    // The workers are not woken ahead of the plans section, so that they do
    // not spin through the frame's serial steps: the section wakes them.
    EXPECT_EQ(at(f.log, "wake"), -1);
    EXPECT_EQ(at(f.log, "cover section"), -1);
    EXPECT_TRUE(between(f.log, "plans section", "plans/map"));
    // The `+ 1` asks for more than order: the pool rests as the very next event after the span
    // closes.
    EXPECT_EQ(at(f.log, "rest"), at(f.log, "close plans/map") + 1);
    for (std::uint64_t slot : {1u, 4u}) {
        EXPECT_EQ(f.host.memory.cover_cache.at(slot).cover.state, CoverSpotState{7});
        // The entry is stamped with the host's level time, which starts at 1000.
        EXPECT_EQ(f.host.memory.cover_cache.at(slot).time, 1000);
    }
    ASSERT_EQ(f.brain.seen.size(), 2u);
    // The brain already sees the planned cover in the frame that planned it, not one frame later.
    EXPECT_EQ(f.brain.seen[0].cover.state, CoverSpotState{7});
}

// Without a graph neither section runs, yet the cache still receives an entry whose state is
// `None`; `at(1)` would throw if the frame skipped the write.
TEST(BotTick, WithoutAGraphTheCoversAreNone) {
    DeferringFrame f;
    f.host.graph.reset();
    f.use_pool_threads(2);
    f.tick();
    EXPECT_EQ(at(f.log, "cover section"), -1);
    EXPECT_EQ(at(f.log, "plans section"), -1);
    EXPECT_EQ(f.host.memory.cover_cache.at(1).cover.state, CoverSpotState::None);
    // The pool was woken for two bots and rests again.
    EXPECT_EQ(at(f.log, "rest"), at(f.log, "close plans/map") + 1);
}

// An entry 99 ms old (1099 against 1000) still serves; at 100 ms the host is asked again and the
// entry takes the new time. At 1150 that second entry is only 50 ms old, so the count stays at 2.
TEST(BotTick, TheSightIsReusedFor99Ms) {
    RecordedFrame f;
    f.add_present_bot(2);
    f.host.sights[2] = Sighting{true, 5, {10, 0, 0}, {}, 5};
    const std::pair<std::int32_t, std::size_t> steps[] = {{1000, 1}, {1050, 1}, {1099, 1}, {1100, 2}, {1150, 2}};
    for (const auto& [time, calls] : steps) {
        SCOPED_TRACE(time);
        f.host.time = time;
        f.tick();
        EXPECT_EQ(f.host.sight_calls, calls);
        // The last view is checked on every tick, so a reused sighting must reach the brain just
        // as a fresh one does.
        EXPECT_TRUE(f.brain.seen.back().sight.seen);
    }
    // Reuse does not move the stamp: the last host call was at 1100, although the last tick was at
    // 1150.
    EXPECT_EQ(f.host.memory.sight_cache.at(2).time, 1100);
}

// The sighted target is 5 in every case. It is new when it was seen and the record engages nothing
// or another target, here 6; the same target or no sighting gives no hint.
TEST(BotTick, TheHintNamesANewTargetOnlyWhenItDiffersFromTheEngagedOne) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> engaged;
        bool seen;
        bool new_target;
    };
    const Case cases[] = {{"nothing engaged", std::nullopt, true, true},
                          {"the same target", 5, true, false},
                          {"another target", 6, true, true},
                          {"nothing seen", std::nullopt, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedFrame f;
        BotRecord& record = f.add_present_bot(2);
        if (c.engaged) record.engaged_target = EngagedTarget{*c.engaged, 600};
        f.host.sights[2] = Sighting{c.seen, 5, {10, 0, 0}, {}, 5};
        // The spot is on offer in each case, so its absence from the view and the memory comes
        // from the frame not asking for it. Its last value, 1, is what the view must show as
        // `shot_blocked`.
        f.host.spots[2] = ClearShotSpot{true, {7, 7, 7}, 1};
        f.tick();
        ASSERT_EQ(f.host.hints.size(), 1u);
        EXPECT_EQ(f.host.hints[0].new_target, c.new_target);
        // The spot survey runs for a new target only.
        EXPECT_EQ(at(f.log, "spot_survey 2") >= 0, c.new_target);
        EXPECT_EQ(f.brain.seen[0].spot.found, c.new_target);
        EXPECT_EQ(f.brain.seen[0].shot_blocked, c.new_target ? 1 : 0);
        EXPECT_EQ(f.host.memory.spot_memory.contains(2), c.new_target);
    }
}

// The stored time tells since when the point has held, not when it was last confirmed. The tick at
// 1100 finds the same point and keeps 1000; at 1200 the point has moved by one unit in height,
// which is enough to restart the time.
TEST(BotTick, ASpotKeepsItsTimeWhileItStaysTheSamePoint) {
    RecordedFrame f;
    f.add_present_bot(2);
    f.host.sights[2] = Sighting{true, 5, {10, 0, 0}, {}, 5};
    f.host.spots[2] = ClearShotSpot{true, {7, 7, 7}, 0};
    f.tick();
    f.host.time = 1100;
    f.tick();
    EXPECT_EQ(f.host.memory.spot_memory.at(2).time, 1000);
    f.host.spots[2] = ClearShotSpot{true, {7, 7, 8}, 0};
    f.host.time = 1200;
    f.tick();
    EXPECT_EQ(f.host.memory.spot_memory.at(2).time, 1200);
}

// The bot has a record and a client slot but no survey answer, which is what makes it not present.
// Its memories must survive the frame untouched, and its idle usercmd must still be sent.
TEST(BotTick, ABotNotPresentGetsNoViewYetItsIdleUsercmd) {
    RecordedFrame f;
    // Indexing the map creates a default record; no survey is set for this slot.
    f.host.bots[3];
    f.host.in_use[3] = true;
    f.host.input_answers[3] = BotInputAnswer::HoldIdle;
    f.host.sights[3] = Sighting{true, 5, {}, {}, 5};
    BotDriverMemory& memory = f.host.memory;
    // The stamps 10 and 20 differ from the level time of 1000, so an entry written anew in this
    // frame would show.
    memory.cover_cache[3] = CoverCacheEntry{10, CoverChoice{.spot = {1, 1, 1}, .state = CoverSpotState{1}}};
    memory.spot_memory[3] = SpotMemoryEntry{true, {2, 2, 2}, 20};
    memory.hunt_cache[3] = HuntCacheEntry{{3, 3, 3}, 1, {4, 4, 4}};
    memory.stuck_counters[3] = StuckCounter{{5, 5, 5}, 2, {6, 6, 6}, 3};
    memory.route_map[3];
    f.tick();

    EXPECT_GE(at(f.log, "bot_inputs 3"), 0);
    EXPECT_GE(at(f.log, "survey 3"), 0);
    EXPECT_EQ(at(f.log, "cover_input 3"), -1);
    EXPECT_EQ(at(f.log, "open bots/think"), -1);
    EXPECT_TRUE(f.brain.seen.empty());
    EXPECT_EQ(memory.cover_cache.at(3).time, 10);
    EXPECT_EQ(memory.spot_memory.at(3).time, 20);
    EXPECT_EQ(memory.hunt_cache.at(3).kind, 1u);
    // The stuck counters follow every bot slot's player, present or not:
    // this one has no player in play.
    EXPECT_FALSE(memory.stuck_counters.contains(3));
    EXPECT_TRUE(memory.route_map.contains(3));
    ASSERT_EQ(f.host.user_moves.size(), 1u);
    EXPECT_EQ(f.host.user_moves[0].first, 3u);
    // All zeros but for the server time, which the frame sets to the level time.
    EXPECT_EQ(f.host.user_moves[0].second, (std::vector<testing::TestUserCmd>{{1000, 0, 0}}));
    EXPECT_EQ(f.host.acknowledged, (std::vector<std::uint64_t>{3}));
}

// The second and fourth cases share one origin: with a world it is solid and gives 0, without a
// world nothing can block the box and the answer is 1.
TEST(BotTick, TheStandingBoxIsClearUnlessTheBotStandsInSolid) {
    world::CollisionWorld room = world::room();
    struct Case {
        const char* name;
        bool world;
        math::Vec3 origin;
        std::uint8_t clear;
    };
    const Case cases[] = {{"on the floor", true, {0, 0, 1}, 1},
                          {"sunk into the floor", true, {0, 0, -8}, 0},
                          {"inside a wall", true, {260, 0, 20}, 0},
                          {"no collision world", false, {0, 0, -8}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedFrame f;
        if (c.world) f.host.world = &room;
        f.add_present_bot(1, c.origin);
        f.tick();
        ASSERT_EQ(f.brain.seen.size(), 1u);
        EXPECT_EQ(f.brain.seen[0].standing_clear, c.clear);
    }
}

// The noise is 100 units from the bot, 10 from the first teammate, 5 from the second and 1 from
// the enemy. It is dropped only if all three hold: two nearer teammates, `plan_flag_a` set and the
// bot itself in the player list.
TEST(HearNoise, TwoNearerTeammatesDropANoiseForABotInPlay) {
    const std::vector<NoiseEvent> events = {{-1, {100, 0, 0}, 1000}};
    BotRecord record;
    struct Case {
        const char* name;
        std::vector<TeamMember> players;
        std::uint8_t plan_flag_a;
        bool heard;
    };
    const TeamMember self{1, 2, {0, 0, 0}};
    const TeamMember near_a{2, 2, {90, 0, 0}};
    const TeamMember near_b{3, 2, {95, 0, 0}};
    const TeamMember near_enemy{4, 1, {99, 0, 0}};
    const Case cases[] = {
        {"two nearer teammates", {self, near_a, near_b}, 1, false},
        {"one nearer teammate", {self, near_a}, 1, true},
        {"one teammate and one enemy", {self, near_a, near_enemy}, 1, true},
        {"without plan_flag_a", {self, near_a, near_b}, 0, true},
        {"the bot is not in play", {near_a, near_b}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.plan_flag_a = c.plan_flag_a;
        EXPECT_EQ(hear_noise(events, c.players, 1, {0, 0, 0}, &record).has_value(), c.heard);
    }
    // The source itself does not count among the nearer teammates.
    const std::vector<NoiseEvent> from_a = {{2, {100, 0, 0}, 1000}};
    // Set again so that the check does not depend on which case the table ends with.
    record.plan_flag_a = 1;
    EXPECT_TRUE(hear_noise(from_a, std::vector<TeamMember>{self, near_a, near_b}, 1, {0, 0, 0}, &record));
}

TEST(BotTick, TheViewRecordsTheNoiseHeard) {
    RecordedFrame f;
    BotRecord& record = f.add_present_bot(1);
    // The two distances below, 300 and 600 units, lie on either side of the reach at this scale.
    record.skill.hearing_scale = 0.5f;
    // The second noise is nearer but comes from the bot's own slot, so the view must name the
    // first.
    f.host.noises = {{-1, {300, 0, 1}, 1000}, {1, {10, 0, 1}, 1000}};
    f.tick();
    ASSERT_EQ(f.brain.seen.size(), 1u);
    EXPECT_TRUE(f.brain.seen[0].noise_heard);
    EXPECT_EQ(f.brain.seen[0].noise_point, (math::Vec3{300, 0, 1}));

    // Beyond the scaled reach nothing is heard.
    f.host.noises = {{-1, {600, 0, 1}, 1000}};
    // The brain's list grows over the ticks; clearing it makes the first entry this tick's view.
    f.brain.seen.clear();
    f.tick();
    EXPECT_FALSE(f.brain.seen[0].noise_heard);
}

// The pickup at exactly 64 units stays. The one at 63.9 goes although it is 95 units higher, about
// 114 away in a straight line, so height is not added to the horizontal distance.
TEST(BotTick, TheRetreatPlannerGetsThePickupsAwayFromTheAvoidedSpots) {
    RecordedFrame f;
    BotRecord& record = f.add_present_bot(1);
    record.avoided_spots = {AvoidedSpot{{0, 0, 0}, 0}};
    f.host.objectives.health_pickups = {{64, 0, 0}, {63.9f, 0, 95}, {400, 0, 0}};
    f.tick();
    ASSERT_EQ(f.tactics.pickups.size(), 1u);
    EXPECT_EQ(f.tactics.pickups[0], (std::vector<math::Vec3>{{64, 0, 0}, {400, 0, 0}}));
}

}  // namespace
}  // namespace brov::bots

namespace brov::bots {
namespace {

// A host that hands its tactical memory to the deal step.
class DealingHost : public testing::RecordingBotHost {
public:
    using RecordingBotHost::RecordingBotHost;
    TacticalMemory tactical;
    posts::GuardPostState guard_posts;
    // `BotDriverHost` does not ask for this method, and the base host ticks without it. The parts
    // point into this host, so they are valid only while it lives.
    TeamDealParts team_deal_parts() { return TeamDealParts{&tactical, &guard_posts, nullptr, {}}; }
};

TEST(BotTick, DealStepRunsTheTeamDealForHostsThatHandOverTheirMemory) {
    testing::EventLog log;
    DealingHost host{log};
    testing::RecordingProfiler profiler{log};
    testing::RecordingPool pool{log, 1};
    testing::RecordingBrain brain;
    testing::RecordingTactics tactics;
    // Differs from the double's default of 5, so the serial found in the deal memory can only have
    // come from this host.
    host.serial = 9;
    for (std::uint64_t slot : {1u, 2u}) {
        host.in_use.at(slot) = true;
        BotView view;
        view.self.alive_playing = true;
        host.surveys[slot] = view;
        host.bots[slot];
        host.teams.at(slot) = 1;
    }
    // Only the first bot has a sighting, hence the single team sighting expected below.
    host.sights[1] = Sighting{true, 6, {300, 0, 0}, {}, 0};
    bot_tick(host, BotSeams<testing::TestUserCmd>{profiler, brain, pool, tactics});
    EXPECT_EQ(host.tactical.deal.zones_serial, 9);
    // Without a graph only roles, zones and sightings run.
    EXPECT_TRUE(host.tactical.deal.last_players.empty());
    EXPECT_EQ(host.tactical.deal.team_sightings.size(), 1u);
}

}  // namespace
}  // namespace brov::bots

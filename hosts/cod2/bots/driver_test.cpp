/*
 * Runs bot ticks of the host on the demo level, with a double in each seam, and checks what a tick
 * leaves in the host, the bot state and the client records. BotDemo owns the level and the doubles
 * and bundles them as a Cod2TickSeams; a test that needs a real brain, pool or adapter builds its
 * own bundle and keeps the rest. The usual path is to add bots, tick until they are in play,
 * change a record or the bot state by hand, run one more tick and read the difference.
 * bot_tick_cod2 alone runs no game frame, so a test that needs one calls demo.frame() or the rig's
 * tick().
 */
#include "hosts/cod2/bots/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bots/cod2/driver_testing.h"
#include "bots/cod2/step_inputs.h"
#include "bots/frame_testing.h"
#include "bots/pool.h"
#include "bots/tactics.h"
#include "engine/cvars.h"
#include "engine/reliable.h"
#include "game/cod1/nav_probe.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/demo_level_testing.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "nav/graph_testing.h"
#include "nav/probe_testing.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::hosts::cod2 {
namespace {

using brov::cod2::Cod2UserCmd;
using bots::cod2::BotHostCod2;
using bots::cod2::Cod2BotAdapter;
using bots::cod2::Cod2BotBrain;
using bots::cod2::Cod2BotPool;
using bots::cod2::Cod2BrainAdapter;
using bots::cod2::Cod2TickSeams;
using bots::cod2::testing::Cod2BotAdapterTesting;
using bots::cod2::PlansGatherJob;
using bots::cod2::par_plans_cod2;
using bots::cod2::plans_gather_worker_cod2;

// Every client spawns as a player where its slot says; the level knows the
// team menu and both quick chat menus.
constexpr std::string_view BOT_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precacheMenu("team_americangerman");
	precacheMenu("quickcommands");
	precacheMenu("quickstatements");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (self getentitynumber() == 5)
		self.sessionteam = getcvar("victim_team");
	else
		self.sessionteam = "allies";
	self spawn((self getentitynumber() * 64, 0, 64), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// Turns the player state's origin into the vector type that the snapshots and graph nodes use, so
// the tests can compare them directly.
math::Vec3 bot_origin(const game::cod2::Cod2ClientRecord& record) {
    return {record.ps.origin[0], record.ps.origin[1], record.ps.origin[2]};
}

// What a span saw of the frame thread's walk context when it opened.
struct SpanSeen {
    // An owned copy, because the view handed to span_opens need not outlive that call.
    std::string label;
    // The thread's game version: the tests expect 1 when a tick began without a graph and the
    // graph's move_variant when it began with one.
    std::uint8_t kind = 0;
    nav::FallHeights falls;
    // A bare pointer, kept for comparison only. A shared one would add to the hook's use count,
    // which a test checks after the tick.
    const nav::MoveProbe* hook = nullptr;
};

// Records every span's label and the walk context it opened under; times
// nothing.
class RecordingProfiler final : public bots::testing::BotProfilerTesting {
  public:
    // Grows over all ticks until a test clears it, so a test that looks at one tick clears it
    // first.
    std::vector<SpanSeen> spans;
    bool span_opens(std::string_view label) override {
        // The context is read at the moment the span opens, on the thread that opens it; reading
        // it after the tick would show only what was put back.
        spans.push_back(SpanSeen{std::string(label), nav::thread_game_version(), nav::thread_fall_heights(),
                                 nav::thread_move_hook().get()});
        return false;
    }
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const SpanSeen& span : spans) out.push_back(span.label);
        return out;
    }
};

// The brain adapter's double: records each bot it is asked for and gives
// it the usercmds queued for its slot (none: nothing).
class RecordingAdapter final : public Cod2BotAdapter {
  public:
    // One entry per call in call order, so a test sees both which bots were asked and how often.
    // Ticks that only bring the bots into play add entries too.
    std::vector<std::uint64_t> asked;
    std::map<std::uint64_t, std::vector<Cod2UserCmd>> usercmds;
    std::optional<std::vector<Cod2UserCmd>> bot_adapter_cod2(std::uint64_t slot, const bots::BotUsercmd&,
                                                             bots::BotRecord&, bots::BotView&) override {
        // Noted before the lookup, so a bot with no usercmds queued still counts as asked.
        asked.push_back(slot);
        // find, not operator[]: the latter would insert an empty list, and the slot's next answer
        // would be an empty list in place of nothing.
        auto found = usercmds.find(slot);
        if (found == usercmds.end()) return std::nullopt;
        // Returns a copy and leaves the queue as it is, so the same usercmds come back on each
        // later tick until the test changes them.
        return found->second;
    }
};

// The pool's double: the calling thread alone, counting wakes and plan
// sections.
class CountingPool final : public bots::testing::BotPoolTesting {
  public:
    // What the tick is told the pool has; no thread is started for it. With 1 the plans stay on
    // the frame thread, and a test sets 2 to send them through plans_section.
    std::size_t threads = 1;
    int wakes = 0;
    int rests = 0;
    // One entry per section, holding its number of inputs: two ticks with two bots each give {2,
    // 2}.
    std::vector<std::size_t> plan_sections;
    std::size_t thread_count() const override { return threads; }
    void wake() override { ++wakes; }
    void rest() override { ++rests; }
    std::vector<bots::PlanResult> plans_section(std::span<const bots::PlanInput> inputs) override {
        plan_sections.push_back(inputs.size());
        // One default result per input, so the count matches what a caller maps back while no
        // result carries a real plan.
        return std::vector<bots::PlanResult>(inputs.size());
    }
};

// The demo level with bots added the way the console adds them.
struct BotDemo {
    // Starts the level with the given script as its callback setup, so a test picks how clients
    // spawn by passing other callbacks.
    explicit BotDemo(std::string_view callbacks = BOT_CALLBACKS)
        : demo({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(callbacks)}}) {
        // EXPECT, because a fatal assertion returns from its function and cannot be used in a
        // constructor. A level that fails to start is reported, and the constructor goes on.
        EXPECT_TRUE(demo.started) << (demo.started ? "" : demo.started.error().joined());
        install_bot_admin_cod2(demo.host);
    }
    Cod2Host& host() { return demo.host; }
    // The first bot makes the bot host state, which gets an empty graph so
    // that no navigation job is started.
    std::size_t add_bot() {
        const std::optional<std::size_t> slot = add_bot_cod2(demo.host, 0, std::nullopt);
        // Not fatal, since the method returns a value: a failed add is reported and slot 0 handed
        // back, so the slot means nothing once this has failed.
        EXPECT_TRUE(slot);
        // The empty graph is given once only. A later add_bot therefore leaves alone whatever
        // graph a test has put in or taken out since.
        if (demo.host.bot_state && !graph_given) {
            demo.host.bot_state->nav.nav_graph = std::make_shared<nav::NavGraph>();
            graph_given = true;
        }
        return slot.value_or(0);
    }
    // One tick with the doubles, then the game frame that runs what the tick
    // queued.
    void tick() {
        // The tick comes first because the game frame then runs what it queued. Swapped, a bot's
        // commands would wait for the following call.
        bot_tick_cod2(demo.host, seams());
        demo.frame();
    }
    Cod2TickSeams seams() { return Cod2TickSeams{profiler, brain, pool, tactics, adapter}; }
    // The slot must hold a record: at() checks the range, but the dereference does not check that
    // the entry is filled.
    game::cod2::Cod2ClientRecord& record(std::size_t slot) { return *demo.rules->records.at(slot); }

    // Declared first, so the move probe is in place before the level is built and is taken down
    // only after every other member is destroyed.
    nav::ScopedDefaultMoveProbe probe{std::make_shared<game::cod1::NavProbeCod1>()};
    bool graph_given = false;
    // Must stay above `world`, which is built from demo.host; members are initialised in the order
    // of their declaration.
    testing::Cod2DemoLevel demo;
    BotWorldCod2 world{demo.host};
    RecordingProfiler profiler;
    bots::testing::BotBrainTesting<bots::BotUsercmd> brain;
    CountingPool pool;
    bots::testing::BotTacticsTesting tactics;
    RecordingAdapter adapter;
};

// A tick moves the frame counter by one, as the next test shows, so an unchanged counter proves
// that no tick ran. The frame must not create a bot state of its own either.
TEST(Cod2BotDriver, WithoutABotHostStateTheFrameRunsNothingOfTheTick) {
    BotDemo rig;
    const std::uint32_t counter = rig.demo.rules->frame_counter;
    SV_BotFrame_cod2(rig.host());
    EXPECT_FALSE(rig.host().bot_state);
    EXPECT_EQ(rig.demo.rules->frame_counter, counter);
}

// Here the bot state exists but holds no bots. The tick still has duties to the level: it moves
// the counter and delivers the commands the game queued for human clients.
TEST(Cod2BotDriver, WithoutBotsOnlyManageRunsTheCounterMovesAndTheQueueIsFlushed) {
    BotDemo rig;
    rig.host().bot_state = std::make_unique<BotHostStateCod2>(new_bot_host_state_cod2(true));
    testing::place_client(rig.host(), 3, engine::ConnState::Active, "Human");
    // Addressed to slot 3, the client just placed; the check at the end looks for this text in
    // that slot's reliable ring.
    rig.demo.rules->queued_commands.push_back(QueuedServerCommand{0, true, 3, "print \"hello\""});
    // Repeated so that the counter is seen to move by exactly one per tick, and so that later
    // ticks, with the queue already empty, still open the one span.
    for (int frame = 1; frame <= 3; ++frame) {
        const std::uint32_t counter = rig.demo.rules->frame_counter;
        // Without this the second pass would compare the labels of two ticks with the label of
        // one.
        rig.profiler.spans.clear();
        bot_tick_cod2(rig.host(), rig.seams());
        EXPECT_EQ(rig.profiler.labels(), (std::vector<std::string>{"bots/manage"}));
        EXPECT_EQ(rig.demo.rules->frame_counter, counter + 1);
    }
    EXPECT_TRUE(rig.demo.rules->queued_commands.empty());
    const std::vector<std::string> ring = testing::ring_of(rig.host(), 3);
    EXPECT_NE(std::find(ring.begin(), ring.end(), "print \"hello\""), ring.end());
}

// Installs `graph` as the bots' graph when "bots/nav tick" opens, as the
// navigation step of a tick would.
class InstallingProfiler final : public bots::testing::BotProfilerTesting {
  public:
    // Keeps references to the recorder and the host, so both must outlive it; the graph is owned
    // here until it is installed.
    InstallingProfiler(RecordingProfiler& record, Cod2Host& host, std::shared_ptr<const nav::NavGraph> graph)
        : record_(record), host_(host), graph_(std::move(graph)) {}
    bool span_opens(std::string_view label) override {
        // exchange empties graph_, so the install happens once and later ticks keep the graph they
        // find. It comes before the recording, so the recorded span already has the graph in the
        // bot state while the thread still walks under the context the tick began with.
        if (graph_ && label == "bots/nav tick") host_.bot_state->nav.nav_graph = std::exchange(graph_, nullptr);
        return record_.span_opens(label);
    }

  private:
    RecordingProfiler& record_;
    Cod2Host& host_;
    std::shared_ptr<const nav::NavGraph> graph_;
};

// A tick picks its walk context when it begins and holds it to the end. A graph that arrives
// halfway must wait for the next frame, or one tick would mix two movement variants.
TEST(Cod2BotDriver, TheTickThatInstallsTheGraphEndsUnderKindOneAndTheNextRunsUnderTheGraphs) {
    BotDemo rig;
    // The frame's upkeep keeps one bot.
    engine::set_cvar(rig.host().cvars, "br_bot_minplayers", "1");
    rig.add_bot();
    // Takes out the empty graph add_bot gave, so the first frame begins without one.
    rig.host().bot_state->nav.nav_graph.reset();
    auto graph = std::make_shared<nav::NavGraph>();
    // Variant 2 and these fall heights differ from the defaults expected in the first frame, so a
    // context taken from the graph too early would show in the recorded spans.
    graph->move_variant = 2;
    graph->fall_heights = nav::FallHeights{100.0f, 200.0f};
    InstallingProfiler installing(rig.profiler, rig.host(), graph);
    const Cod2TickSeams seams{installing, rig.brain, rig.pool, rig.tactics, rig.adapter};
    // Version 0 is neither of the values expected inside the ticks (1, then 2), so a tick that set
    // nothing, or did not put the thread's version back, is caught.
    const nav::ScopedGameVersion before(0);
    bot_frame_cod2(rig.host(), &seams);
    // More than one span, so that the loop below does not pass on an empty or nearly empty record.
    ASSERT_GT(rig.profiler.spans.size(), 1u);
    for (const SpanSeen& span : rig.profiler.spans) {
        SCOPED_TRACE(span.label);
        // Holds also for the span at which the graph was installed and for those after it.
        EXPECT_EQ(span.kind, 1);
        EXPECT_EQ(span.falls, nav::FallHeights{});
    }
    // The installed graph must still be the one in place, or the second frame would not be testing
    // its variant.
    EXPECT_EQ(rig.host().bot_state->nav.nav_graph, graph);
    EXPECT_EQ(nav::thread_game_version(), 0);

    // Drops the first frame's spans, which carry kind 1 and would fail the checks for kind 2.
    rig.profiler.spans.clear();
    bot_frame_cod2(rig.host(), &seams);
    ASSERT_GT(rig.profiler.spans.size(), 1u);
    for (const SpanSeen& span : rig.profiler.spans) {
        SCOPED_TRACE(span.label);
        EXPECT_EQ(span.kind, 2);
        EXPECT_EQ(span.falls, (nav::FallHeights{100.0f, 200.0f}));
    }
    EXPECT_EQ(nav::thread_game_version(), 0);
}

// Calls the inner tick directly with a variant and a graph. The bot state still holds the empty
// graph from add_bot, so the context seen in the spans can only come from the arguments.
TEST(Cod2BotDriver, WithAGraphItsWalkContextHoldsForTheTickAndIsPutBackInOrder) {
    BotDemo rig;
    rig.add_bot();
    auto graph = std::make_shared<nav::NavGraph>();
    graph->move_variant = 2;
    graph->fall_heights = nav::FallHeights{100.0f, 200.0f};
    // From here two owners hold the hook: this variable and the graph's move_hook. The use count
    // of 2 expected at the end is exactly these two.
    auto hook = std::make_shared<nav::testing::RecordingMoveHook>();
    graph->move_hook = hook;
    const nav::ScopedGameVersion kind(0);
    run_bot_tick_cod2(graph->move_variant, *graph, rig.host(), rig.seams());
    ASSERT_FALSE(rig.profiler.spans.empty());
    for (const SpanSeen& span : rig.profiler.spans) {
        SCOPED_TRACE(span.label);
        EXPECT_EQ(span.kind, 2);
        EXPECT_EQ(span.falls, (nav::FallHeights{100.0f, 200.0f}));
        // Compares identity, not content: the thread must use the graph's own hook object for the
        // whole tick.
        EXPECT_EQ(span.hook, hook.get());
    }
    // Version, fall heights and hook are each checked, since one that stayed behind would leak
    // into whatever this thread does after the tick.
    EXPECT_EQ(nav::thread_game_version(), 0);
    EXPECT_EQ(nav::thread_fall_heights(), nav::FallHeights{});
    EXPECT_EQ(nav::thread_move_hook(), nullptr);
    // The thread's reference to the simulator is gone with the tick.
    EXPECT_EQ(hook.use_count(), 2);
}

// The pool is worth using only with at least two bots and two threads. The three parts of the test
// vary one of these at a time: one bot with two threads, two bots with two threads, two bots with
// one thread.
TEST(Cod2BotDriver, OneBotNeverWakesThePoolAndTwoPlanOnItWithTwoThreads) {
    BotDemo rig;
    rig.add_bot();
    rig.pool.threads = 2;
    rig.tick();
    rig.tick();
    // Two threads were on offer during both ticks, so it is the single bot that kept the pool out
    // of use.
    EXPECT_EQ(rig.pool.wakes, 0);
    EXPECT_TRUE(rig.pool.plan_sections.empty());
    rig.add_bot();
    rig.tick();
    rig.tick();
    // The plans section wakes the workers itself; the frame only rests them.
    EXPECT_EQ(rig.pool.wakes, 0);
    // One rest for each of the two ticks with two bots; the two earlier ticks with one bot added
    // none.
    EXPECT_EQ(rig.pool.rests, 2);
    // One section per tick with both bots in it, not one section per bot.
    EXPECT_EQ(rig.pool.plan_sections, (std::vector<std::size_t>{2, 2}));
    // One thread: the plans stay on the frame thread.
    rig.pool.threads = 1;
    rig.tick();
    // Still the 2 from before, so the tick with one thread neither rested the pool nor, as the
    // next check shows, planned on it.
    EXPECT_EQ(rig.pool.rests, 2);
    EXPECT_EQ(rig.pool.plan_sections.size(), 2u);
}

// Plans may finish in any order on several threads, so each result has to find its way back to the
// input it was made from. The same inputs are planned with one thread and with two, and the covers
// must agree.
TEST(Cod2BotDriver, ThePlansSectionMapsBackByBotIndexWhateverTheThreadCount) {
    BotDemo rig;
    const std::size_t first = rig.add_bot();
    const std::size_t second = rig.add_bot();
    rig.tick();
    rig.tick();
    std::vector<bots::BotView> views(2);
    views[0].self.origin = {1.0f, 2.0f, 3.0f};
    views[1].self.origin = {40.0f, 50.0f, 60.0f};
    std::vector<bots::CoverInput> covers(2);
    // A cached cover request hands back the previous state, which makes 7 and 9 tags for the two
    // bots: results mapped back the wrong way round would read 9 and 7.
    covers[0].request = bots::CoverRequest::Cached;
    covers[0].previous.state = bots::CoverSpotState{7};
    covers[1].request = bots::CoverRequest::Cached;
    covers[1].previous.state = bots::CoverSpotState{9};
    std::vector<bots::PlanInput> inputs(2);
    inputs[0].slot = first;
    // Inputs point at the views and covers rather than holding them, so those vectors must not be
    // resized or destroyed while plans are made.
    inputs[0].snapshot = &views[0];
    inputs[0].aux_entry = &covers[0];
    inputs[1].slot = second;
    inputs[1].snapshot = &views[1];
    inputs[1].aux_entry = &covers[1];
    bots::BotPlanContext context;
    context.records = &rig.host().bot_state->admin.records;
    std::vector<bots::PlanResult> alone;
    {
        // Lives in its own block, so the count of one has ended before the count of two is set
        // below.
        const bots::ScopedBotsThreadCount one(1);
        alone = par_plans_cod2(inputs, context);
    }
    const bots::ScopedBotsThreadCount two(2);
    const std::vector<bots::PlanResult> pooled = par_plans_cod2(inputs, context);
    ASSERT_EQ(pooled.size(), 2u);
    EXPECT_EQ(pooled[0].cover.state, bots::CoverSpotState{7});
    EXPECT_EQ(pooled[1].cover.state, bots::CoverSpotState{9});
    EXPECT_EQ(pooled[0].cover, alone[0].cover);
    EXPECT_EQ(pooled[1].cover, alone[1].cover);
    // With a count of two there must be at least one pool worker, or the second run would have
    // compared the frame thread with itself.
    EXPECT_GE(bots::bot_pool_workers(), 1u);
}

// A pool worker keeps a walk context of its own. It must take on the job's context while planning
// and restore its own afterwards, even when it finds no input to claim.
TEST(Cod2BotDriver, TheGatherWorkerInstallsTheJobsWalkContextAndPutsItsOwnBack) {
    BotDemo rig;
    const std::size_t slot = rig.add_bot();
    bots::BotView view;
    std::vector<bots::PlanInput> inputs(3);
    // All three inputs name the same bot and view: the test is about claiming and about the
    // context, so the results need not differ.
    for (bots::PlanInput& input : inputs) {
        input.slot = slot;
        input.snapshot = &view;
    }
    bots::BotPlanContext context;
    context.records = &rig.host().bot_state->admin.records;
    PlansGatherJob job;
    // Heights other than the default, so that a worker which failed to put its own back would be
    // seen in the check of thread_fall_heights.
    job.walk.falls = nav::FallHeights{10.0f, 20.0f};
    job.inputs = inputs;
    job.context = &context;
    const nav::ScopedGameVersion own(2);
    // The return value is 2 here and again in the second call, which makes no plan, so it is not a
    // count of results.
    EXPECT_EQ(plans_gather_worker_cod2(1, job), 2);
    EXPECT_EQ(nav::thread_game_version(), 2);
    EXPECT_EQ(nav::thread_fall_heights(), nav::FallHeights{});
    ASSERT_EQ(job.results.size(), 3u);
    // Each result is stored with the index of its input. A single worker claims the inputs in
    // order, so here the indexes run 0, 1, 2; with several workers the order in the list must not
    // be relied on.
    for (std::size_t i = 0; i < job.results.size(); ++i) EXPECT_EQ(job.results[i].first, i);
    // A second worker finds nothing left to claim.
    EXPECT_EQ(plans_gather_worker_cod2(1, job), 2);
    EXPECT_EQ(job.results.size(), 3u);
}

TEST(Cod2BotDriver, ABotWithoutAClientRecordTakesNoPartButTheOthersThink) {
    BotDemo rig;
    const std::size_t kept = rig.add_bot();
    const std::size_t lost = rig.add_bot();
    rig.tick();
    rig.tick();
    // Forgets the calls of the two warm-up ticks, in which both bots had records.
    rig.adapter.asked.clear();
    // Only the client record goes. The connection and the bot's admin record stay, so the tick
    // still meets this bot in its tables and has to cope with the missing view.
    rig.demo.rules->records.at(lost).reset();
    rig.host().bot_state->admin.records.at(lost).kill_request = true;
    // The team menu, the level's first, opened for the bot without a view.
    ASSERT_TRUE(engine::push_reliable_command(rig.host().table.slots[lost].ring, "t 0", true));
    const std::int32_t before = rig.host().slots[lost].last_client_command;
    bot_tick_cod2(rig.host(), rig.seams());
    // Exactly one call, for the bot that kept its record: the lost bot is skipped without ending
    // the loop for the others.
    EXPECT_EQ(rig.adapter.asked, (std::vector<std::uint64_t>{kept}));
    // Its menu answer went out; its kill request, which only the fight step
    // takes, did not.
    EXPECT_EQ(rig.host().slots[lost].last_client_command, before + 1);
    EXPECT_TRUE(rig.host().bot_state->admin.records.at(lost).kill_request);
}

// Commands a bot sends to itself must carry the sequence right after the last one run. The test
// sends three in a row and checks after each that the number rose by one and the connection
// survived.
TEST(Cod2BotDriver, BotCommandsRunAsTheNextSequenceAndNoBotIsDropped) {
    BotDemo rig;
    const std::size_t slot = rig.add_bot();
    rig.tick();
    rig.tick();
    ASSERT_TRUE(rig.host().engine.clients[slot].in_use);
    // A kill request of the fight step goes out as "kill" once per tick.
    for (int tick = 0; tick < 3; ++tick) {
        // Raised before each tick, so every pass has one command of its own to send.
        rig.host().bot_state->admin.records.at(slot).kill_request = true;
        const std::int32_t before = rig.host().slots[slot].last_client_command;
        bot_tick_cod2(rig.host(), rig.seams());
        EXPECT_EQ(rig.host().slots[slot].last_client_command, before + 1);
        EXPECT_TRUE(rig.host().engine.clients[slot].in_use);
        EXPECT_EQ(rig.host().engine.clients[slot].state, engine::ConnState::Active);
        // The game frame runs after the checks, so they see what the tick itself did.
        rig.demo.frame();
    }
}

TEST(Cod2BotDriver, ACommandForAFreedSlotIsDroppedAndItsRecordsPurgedInTheSameLand) {
    BotDemo rig;
    const std::size_t slot = rig.add_bot();
    rig.tick();
    rig.tick();
    rig.host().bot_state->admin.records.at(slot).kill_request = true;
    // The slot is freed behind the bots' back: its connection goes, its
    // client record stays for this tick.
    rig.host().engine.clients[slot].in_use = false;
    // Read after the slot is freed and before the tick, so any command that still ran for the slot
    // would show as a difference.
    const std::int32_t before = rig.host().slots[slot].last_client_command;
    bot_tick_cod2(rig.host(), rig.seams());
    EXPECT_EQ(rig.host().slots[slot].last_client_command, before);
    // Both tables are keyed by slot number, so an entry left in either would be met by the slot's
    // next owner.
    EXPECT_FALSE(rig.host().bot_state->admin.records.contains(slot));
    EXPECT_FALSE(rig.host().bot_state->game.bots.contains(slot));
}

// A quick chat memory whose first roll for `kind` passes for a bot of team
// 2 at `now`: the first of the seeds 1, 2, … that passes.
bots::QuickStatementState passing_gate(std::uint64_t slot, std::uint8_t kind, std::int32_t now) {
    // Tries seeds in order, so the answer is the same on every run. If seeds 1 and 2 were refused
    // and 3 passed, the state returned would hold seed 3.
    for (std::uint64_t seed = 1; seed < 1000; ++seed) {
        // A fresh state per seed, so a refused roll leaves nothing behind that could sway the next
        // one.
        bots::QuickStatementState trial;
        trial.rng = seed;
        if (bots::choose_quick_statement(trial, slot, 2, kind, now)) {
            // The trial roll has used up the random state and may have noted the bot's time.
            // Starting over with the same seed lets the tick make that same roll for the first
            // time, with the same outcome.
            trial = {};
            trial.rng = seed;
            return trial;
        }
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is only
    // recorded and an unseeded state returned.
    ADD_FAILURE() << "no seed passes the gate";
    return {};
}

// Each case breaks at most one condition: the age of the attack, the victim's team, or whether the
// killer is a bot. The limit is strict: an age of 999 still asks, 1000 does not.
TEST(Cod2BotDriver, AKillOfAnEnemyPlayerWithinASecondAsksForQuickChatKindThree) {
    struct Case {
        const char* name;
        std::int32_t age;
        const char* victim_team;
        bool bot_killer;
        bool requested;
    };
    const Case cases[] = {{"fresh", 999, "axis", true, true},
                          {"a second old", 1000, "axis", true, false},
                          {"teammate", 10, "allies", true, false},
                          {"human killer", 10, "axis", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BotDemo rig;
        // Set before the clients connect, because the connect callback reads it once to choose the
        // team of slot 5.
        engine::set_cvar(rig.demo.rules->cvars, "victim_team", c.victim_team);
        const std::size_t bot = rig.add_bot();
        // Slot 5 is the victim, the slot the script gives the team from the cvar; slot 6 is an
        // allied human who does the killing in the last case.
        for (std::size_t human : {std::size_t{5}, std::size_t{6}}) {
            testing::place_client(rig.host(), human, engine::ConnState::Active, "Human");
            rig.demo.connect(human, "Human");
        }
        rig.tick();
        // The humans begin only after a first tick, and two more ticks bring them in. The
        // assertion below makes sure the victim is alive before it is killed.
        rig.demo.rules->queue_client_begin(5);
        rig.demo.rules->queue_client_begin(6);
        rig.tick();
        rig.tick();
        ASSERT_EQ(rig.record(5).ps.pm_type, game::cod2::PM_NORMAL);
        // The gate is tried for this very time, so no game frame may run between here and the tick
        // under test.
        const std::int32_t now = rig.demo.rules->level_time();
        rig.host().bot_state->game.quick_statements = passing_gate(bot, 3, now);
        const std::uint64_t killer = c.bot_killer ? bot : 6;
        // The attack is dated back by the age of the case: with `fresh` it lies at now - 999.
        rig.record(5).last_attacker = game::cod2::LastAttacker{killer, now - c.age};
        // The death is written straight into the player state, so no kill callback runs; the tick
        // has to find it by looking at the victim.
        rig.record(5).ps.pm_type = game::cod2::PM_DEAD;
        const std::int32_t before = rig.host().slots[bot].last_client_command;
        bot_tick_cod2(rig.host(), rig.seams());
        // The command that goes out is the bot's own, so its sequence moves by one when a quick
        // chat was asked for and otherwise stays.
        EXPECT_EQ(rig.host().slots[bot].last_client_command, before + (c.requested ? 1 : 0));
        // An entry in bot_times marks a statement that was granted. Without a request the bot must
        // not appear there, or its next real statement would meet a used gate.
        EXPECT_EQ(rig.host().bot_state->game.quick_statements.bot_times.contains(bot), c.requested);
    }
}

TEST(Cod2BotDriver, AQuickChatOfABotNoLongerInPlayIsNotSent) {
    // The pass with the bot in play is the control: it proves that the same choice and gate do
    // send a command, so the silence of the second pass is due to the bot being dead.
    for (const bool in_play : {true, false}) {
        SCOPED_TRACE(in_play);
        BotDemo rig;
        const std::size_t bot = rig.add_bot();
        rig.tick();
        rig.tick();
        const std::int32_t now = rig.demo.rules->level_time();
        rig.host().bot_state->game.quick_statements = passing_gate(bot, 1, now);
        // The choice is the kind the gate was tried for. It is written as if decided earlier, and
        // the bot's state is looked at again when the chat is due.
        rig.host().bot_state->admin.records.at(bot).quick_chat_choice = 1;
        if (!in_play) rig.record(bot).ps.pm_type = game::cod2::PM_DEAD;
        const std::int32_t before = rig.host().slots[bot].last_client_command;
        bot_tick_cod2(rig.host(), rig.seams());
        EXPECT_EQ(rig.host().slots[bot].last_client_command, before + (in_play ? 1 : 0));
    }
}

// A game that records every usercmd its client think runs.
class ThinkRecorder final : public testing::RecordingRules {
  public:
    // Slot and server time in the order the thinks ran, so the test can check both the selection
    // and the order.
    std::vector<std::pair<std::size_t, std::int32_t>> thinks;
    void cod2_client_think(std::size_t slot, const Cod2UserCmd& cmd) override {
        // Records only and does not move the player, so the test sees the choice made by landing
        // alone.
        thinks.emplace_back(slot, cmd.server_time);
    }
};

// Landing compares each usercmd with the last one run, by signed difference, and moves that mark
// on after each think, so the later entries are judged against the new mark.
TEST(Cod2BotDriver, LandingRunsOnlyLaterUsercmdsBySignedTimeAndStopsAtAFreeSlot) {
    Cod2Host host(testing::new_server());
    auto game = std::make_unique<ThinkRecorder>();
    // Taken before ownership moves to the host. Moving a unique_ptr leaves the object where it is,
    // so the reference stays valid as long as the host keeps the game.
    ThinkRecorder& recorder = *game;
    host.game_state = std::move(game);
    testing::place_client(host, 1, engine::ConnState::Active, "Bot");
    // 47 below the largest 32-bit signed value, so that the list below can cross the wrap.
    host.slots[1].last_usercmd_time = 2147483600;
    std::vector<Cod2UserCmd> usercmds(5);
    // Against 2147483600 the first is equal and the second 1 earlier, so both are passed over.
    // 2147483647 is 47 later and runs. -2147483600 is 49 past that once the counter wraps, so it
    // runs too, and its repeat is then equal and passed over.
    const std::int32_t times[] = {2147483600, 2147483599, 2147483647, -2147483600, -2147483600};
    for (std::size_t i = 0; i < usercmds.size(); ++i) usercmds[i].server_time = times[i];
    land_bot_cmds_cod2(host, 1, usercmds);
    // Equal and earlier are passed over; a time that wrapped is later.
    EXPECT_EQ(recorder.thinks,
              (std::vector<std::pair<std::size_t, std::int32_t>>{{1, 2147483647}, {1, -2147483600}}));
    EXPECT_EQ(host.slots[1].last_usercmd_time, -2147483600);

    recorder.thinks.clear();
    // Only the slot's use changes. The usercmd below is 600 later than the last one and would
    // otherwise run.
    host.engine.clients[1].in_use = false;
    usercmds.assign(1, Cod2UserCmd{});
    usercmds[0].server_time = -2147483000;
    land_bot_cmds_cod2(host, 1, usercmds);
    EXPECT_TRUE(recorder.thinks.empty());
    EXPECT_EQ(host.slots[1].last_usercmd_time, -2147483600);
    // The first index past the end is an error of the caller and throws, unlike a free slot, which
    // is quietly skipped.
    EXPECT_THROW(land_bot_cmds_cod2(host, host.slots.size(), usercmds), InternalError);
}

TEST(Cod2BotDriver, TheAdaptersUsercmdsLandAtOnceThroughTheClientThink) {
    BotDemo rig;
    const std::size_t slot = rig.add_bot();
    rig.tick();
    rig.tick();
    // Usercmd times are built from the slot's own last time, since a command that is not later
    // would never be run.
    const std::int32_t last = rig.host().slots[slot].last_usercmd_time;
    Cod2UserCmd forward{};
    forward.server_time = last + 50;
    forward.forward_move = 127;
    // Has the same time as the first but no forward movement, so if it ran as well the last
    // command would show 0 in place of 127.
    Cod2UserCmd stale{};
    stale.server_time = last + 50;
    rig.adapter.usercmds[slot] = {forward, stale};
    // No game frame follows, so the checks below can only pass if the usercmds ran inside the tick
    // itself.
    bot_tick_cod2(rig.host(), rig.seams());
    EXPECT_EQ(rig.host().slots[slot].last_usercmd_time, last + 50);
    // The think took the first; the second, at the same time, never ran.
    EXPECT_EQ(rig.record(slot).last_cmd.server_time, last + 50);
    EXPECT_EQ(rig.record(slot).last_cmd.forward_move, 127);
}

// Two bots of the allies 64 units apart on a corridor graph through both:
// bot 0 has stood still for 12 ticks and bot 1's kept route runs back
// through bot 0's node, so bot 0 gives way to it.
TEST(Cod2BotDriver, ABotGivesWayToATeammateWhoseRouteRunsThroughItAndKeepsItForTheNextTick) {
    BotDemo rig;
    const std::size_t first = rig.add_bot();
    const std::size_t second = rig.add_bot();
    // The script spawns a client at 64 times its slot, and the memories below are filled by slot,
    // so the test depends on these exact numbers.
    ASSERT_EQ(first, 0u);
    ASSERT_EQ(second, 1u);
    rig.tick();
    rig.tick();
    const math::Vec3 here{rig.record(0).ps.origin[0], rig.record(0).ps.origin[1], rig.record(0).ps.origin[2]};
    ASSERT_EQ(rig.record(1).ps.origin[0] - here[0], 64.0f);
    std::vector<math::Vec3> corridor;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Nodes lie at -96, -48, 0, 48 and 96 from bot 0 along x. Node 2 is where bot 0 stands; bot 1,
    // at 64, is nearest to node 3. Each edge runs from a node to the one before it, the way the
    // teammate's route goes.
    for (std::uint32_t id = 0; id < 5; ++id) {
        corridor.push_back({here[0] + 48.0f * static_cast<float>(id) - 96.0f, here[1], here[2]});
        if (id > 0) edges.emplace_back(id, id - 1);
    }
    rig.host().bot_state->nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(corridor, edges));
    // The tick reads and writes this memory in the bot state, so the reference shows its changes
    // without being fetched again.
    bots::BotDriverMemory& memory = rig.host().bot_state->driver;
    memory.stuck_counters[0].near_anchor = here;
    memory.stuck_counters[0].near_count = 12;
    // From node 4 to node 0, so the route passes node 2, where bot 0 is standing.
    memory.route_map[1].path = {4, 3, 2, 1, 0};

    // A real brain in place of the double, given the books through which it reads and writes the
    // host's memory.
    Cod2BotBrain giving(cod2_give_way_books(rig.host()));
    const Cod2TickSeams seams{rig.profiler, giving, rig.pool, rig.tactics, rig.adapter};
    bot_tick_cod2(rig.host(), seams);
    ASSERT_TRUE(memory.give_way_memory.contains(0));
    EXPECT_EQ(memory.give_way_memory[0].teammate, 1u);
    // The starting value; the following tick takes 1 off and leaves 79.
    EXPECT_EQ(memory.give_way_memory[0].value, 80.0f);
    // The place where the bot stood when it began to give way, not the place it is going to.
    EXPECT_EQ(memory.give_way_memory[0].recorded, here);
    // The teammate, not stuck, gives no way.
    EXPECT_FALSE(memory.give_way_memory.contains(1));

    // The next tick's brain carries the give-way on, a tick shorter.
    memory.route_map[1].path = {4, 3, 2, 1, 0};
    // A new brain on purpose: the give-way has to survive in the host's driver memory, because
    // nothing kept inside the first brain reaches this tick.
    Cod2BotBrain next(cod2_give_way_books(rig.host()));
    const Cod2TickSeams next_seams{rig.profiler, next, rig.pool, rig.tactics, rig.adapter};
    bot_tick_cod2(rig.host(), next_seams);
    ASSERT_TRUE(memory.give_way_memory.contains(0));
    EXPECT_EQ(memory.give_way_memory[0].value, 79.0f);

    // The brain made without the books gives no way.
    Cod2BotBrain alone;
    EXPECT_EQ(alone.give_way_plan(0, {}, rig.host().bot_state->nav.nav_graph.get(), bots::BotRecord{},
                                  std::vector<bots::CurrentRoute>{{1, 2, {}}}),
              std::nullopt);
}

// A brain that writes the same fight usercmd for every bot.
class FixedBrain final : public bots::testing::BotBrainTesting<bots::BotUsercmd> {
  public:
    // Read afresh on each call, so a test can change it between ticks and the next tick uses the
    // new values.
    bots::BotUsercmd usercmd;
    bots::BotUsercmd bot_grenade_and_fight(bots::BotRecord&, bots::BotView&) override { return usercmd; }
};

TEST(Cod2BotDriver, TheBrainAdapterTurnsTheFightUsercmdIntoTheCod2CommandTheThinkRuns) {
    BotDemo rig;
    const std::size_t slot = rig.add_bot();
    rig.tick();
    rig.tick();
    FixedBrain brain;
    // The real adapter takes the place of the recording one, so the brain's usercmd goes through
    // the translation and on to the client think.
    Cod2BrainAdapter adapter(rig.world);
    const Cod2TickSeams seams{rig.profiler, brain, rig.pool, rig.tactics, adapter};
    // The first three fields are what the brain writes and `cod2` is the button mask the think
    // must see. The same downward upmove of -127 gives 0x200 alone but 0x100 when buttons2 holds
    // 0x40, so the two inputs have to be read together.
    struct Case {
        std::uint8_t buttons;
        std::uint8_t buttons2;
        std::int8_t upmove;
        std::uint32_t cod2;
    } const cases[] = {{0x01, 0, -127, 0x1 | 0x200},
                       {0x01, 0x40, -127, 0x1 | 0x100},
                       {0, 0, 127, 0x400},
                       {0x10, 0, 0, 0x1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cod2);
        brain.usercmd.buttons = c.buttons;
        brain.usercmd.buttons2 = c.buttons2;
        brain.usercmd.upmove = c.upmove;
        brain.usercmd.forwardmove = 127;
        const std::int32_t before = rig.host().slots[slot].last_usercmd_time;
        bot_tick_cod2(rig.host(), seams);
        rig.demo.frame();
        // Landing passes over a usercmd that is not later, so a time that moved proves this case's
        // command ran and that last_cmd is not left over from the case before.
        EXPECT_GT(rig.host().slots[slot].last_usercmd_time, before);
        EXPECT_EQ(rig.record(slot).last_cmd.buttons, c.cod2);
        EXPECT_EQ(rig.record(slot).last_cmd.forward_move, 127);
    }
    // A bot whose slot is free gets nothing from the adapter.
    bots::BotRecord record;
    bots::BotView view;
    EXPECT_FALSE(adapter.bot_adapter_cod2(rig.host().engine.clients.size() - 1, brain.usercmd, record, view));
}

// Every client spawns as a player with the demo rifle in hand.
constexpr std::string_view RIFLE_CALLBACKS = R"(CodeCallback_StartGameType()
{
	precacheItem("brov_rifle_mp");
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self.sessionteam = "allies";
	self spawn((self getentitynumber() * 64 - 128, -128, 0), (0, 0, 0));
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// A brain that fights as the fight step does with a semi-automatic rifle:
// the trigger pressed on every other tick, and the reload asked for while
// the bot's clip is empty.
class TriggerBrain final : public bots::testing::BotBrainTesting<bots::BotUsercmd> {
  public:
    // The weapon's index in the level's weapon records, sent with every usercmd so that the bot
    // keeps the rifle selected.
    std::uint8_t weapon = 0;
    // Set by the test from the real clip before each tick; the brain cannot see the ammunition
    // itself.
    bool clip_empty = false;
    int calls = 0;
    bots::BotUsercmd bot_grenade_and_fight(bots::BotRecord&, bots::BotView&) override {
        bots::BotUsercmd cmd;
        cmd.weapon = weapon;
        // Comes before the trigger, so reload and fire are never asked for in the same usercmd.
        if (clip_empty) {
            cmd.buttons2 = 0x08;
        } else if (calls % 2 == 0) {
            // Pressed on calls 0, 2, 4 and released between them: a semi-automatic weapon needs
            // the release before it fires again.
            cmd.buttons = 0x01;
        }
        // Counts reload calls too, so the press and release rhythm runs on through a reload.
        ++calls;
        return cmd;
    }
};

// The served adapter and the client think on the demo level: a bot that
// empties its rifle's clip reloads from its reserve and fires again.
TEST(Cod2BotDriver, ABotThatEmptiesItsClipReloadsAndFiresAgain) {
    BotDemo rig(RIFLE_CALLBACKS);
    const std::size_t slot = rig.add_bot();
    rig.tick();
    rig.tick();
    game::cod2::Cod2ClientRecord& bot = rig.record(slot);
    ASSERT_EQ(bot.ps.pm_type, game::cod2::PM_NORMAL);
    const auto& records = rig.demo.rules->weapon_records.records;
    // 0 stands for not found; the search begins at index 1, so it can never be a real hit.
    std::size_t rifle = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        // An entry can be empty, so it is tested before its name is read.
        if (records[i] && records[i]->name == tools::COD2_DEMO_RIFLE) rifle = i;
    }
    ASSERT_NE(rifle, 0u);
    // Ammunition is stored by the record's clip and ammo indexes, not by the weapon's own index.
    // Both lambdas read the live record on each call, so they follow the ticks.
    const auto clip = [&] { return bot.weapons.ammoClip.at(records[rifle]->clip_index); };
    const auto reserve = [&] { return bot.weapons.ammo.at(records[rifle]->ammo_index); };
    TriggerBrain brain;
    brain.weapon = static_cast<std::uint8_t>(rifle);
    Cod2BrainAdapter adapter(rig.world);
    const Cod2TickSeams seams{rig.profiler, brain, rig.pool, rig.tactics, adapter};
    // Tests the condition before each tick and once more after the last, for at most 400 ticks. A
    // condition that already holds returns at once without a tick, so each stage below waits for
    // something the stage before has made false.
    const auto run_until = [&](const std::function<bool()>& done) {
        for (int tick = 0; tick < 400; ++tick) {
            if (done()) return true;
            // Refreshed before every tick, so the reload is asked for from the first tick after
            // the last round until the clip is filled.
            brain.clip_empty = clip() == 0;
            bot_tick_cod2(rig.host(), seams);
            rig.demo.frame();
        }
        return done();
    };
    // The spawn's rifle comes up in hand with a full clip.
    ASSERT_TRUE(
        run_until([&] { return bot.weapons.weapon == static_cast<std::int32_t>(rifle) && clip() == 10; }));
    const std::int32_t stock = reserve();
    // More than one clip, so the reload can fill the clip completely and the numbers below are
    // exact.
    ASSERT_GT(stock, 10);
    ASSERT_TRUE(run_until([&] { return clip() == 0; }));
    // Shots come out of the clip alone; emptying it must leave the reserve as it was.
    EXPECT_EQ(reserve(), stock);
    // The reload moves a full clip from the reserve.
    ASSERT_TRUE(run_until([&] { return clip() != 0; }));
    EXPECT_EQ(clip(), 10);
    EXPECT_EQ(reserve(), stock - 10);
    // And the rifle fires again.
    ASSERT_TRUE(run_until([&] { return clip() < 10; }));
    // The new shots come out of the reloaded clip, so the reserve stays at one clip less than at
    // the start.
    EXPECT_EQ(reserve(), stock - 10);
}

// before_sight publishes the damage note and survey reads it, so the two must be called in that
// order and on the same host object.
TEST(Cod2BotDriver, TheSurveyKnowsWhoHurtTheBotFromTheNoteItsSenseJustPublished) {
    BotDemo rig;
    const std::size_t bot = rig.add_bot();
    const std::size_t attacker = rig.add_bot();
    rig.tick();
    rig.tick();
    ASSERT_EQ(rig.record(attacker).ps.pm_type, game::cod2::PM_NORMAL);
    BotHostCod2 host(rig.world, rig.adapter);
    host.before_sight(bot);  // the first look remembers the damage counter
    const std::optional<bots::BotView> unhurt = host.survey(bot, {}, {});
    ASSERT_TRUE(unhurt);
    EXPECT_FALSE(unhurt->attacker_known);

    game::cod2::Cod2ClientRecord& hurt = rig.record(bot);
    // Dated at the current level time. No game frame runs before the survey, which is why the age
    // comes out as 0.
    hurt.last_attacker = game::cod2::LastAttacker{attacker, host.level_time()};
    // The changed counter is what marks new damage: the first before_sight remembered the old
    // value, and this one differs from it.
    ++hurt.ps.damageEvent;
    host.before_sight(bot);
    const std::optional<bots::BotView> view = host.survey(bot, {}, {});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->attacker_known);
    EXPECT_EQ(view->attacker_slot, attacker);
    EXPECT_EQ(view->attacker_age, 0);
    // The note is the hurt bot's: another bot surveyed after it knows no
    // attacker.
    const std::optional<bots::BotView> other = host.survey(attacker, {}, {});
    // Checked before use, as a survey can come back empty and reading through it would then be
    // undefined.
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->attacker_known);

    // An attacker no longer in the game publishes no note.
    rig.record(attacker).ps.pm_type = game::cod2::PM_DEAD;
    host.before_sight(bot);
    EXPECT_FALSE(host.survey(bot, {}, {})->attacker_known);
}

TEST(Cod2BotDriver, TheMovementSnapshotIsTheBotsPlayerStateAtTheLevelTimeWithVariantOne) {
    BotDemo rig;
    const std::size_t bot = rig.add_bot();
    rig.tick();
    BotHostCod2 host(rig.world, rig.adapter);
    const std::optional<bots::MovementSnapshot> snapshot = host.movement_snapshot(bot);
    ASSERT_TRUE(snapshot);
    // Rebuilds the snapshot from the same player state and time, with 1 as the variant, and
    // compares it whole, so a field filled from elsewhere would show.
    EXPECT_EQ(*snapshot, bots::cod2::movement_snapshot_cod2(rig.record(bot).ps, host.level_time(), 1));
    EXPECT_EQ(snapshot->position, bot_origin(rig.record(bot)));
    // A free slot has none.
    EXPECT_FALSE(host.movement_snapshot(bot + 1));
}

// The plans' route step and the per-bot loop's take the bot's movement
// snapshot from the same hook, so on the served path a bot whose inputs did
// not change takes its plan's step over: its host follower, which notes the
// crossed edge's flag, does not run.
TEST(Cod2BotDriver, WithTheSnapshotOnBothSidesTheBotsTakeTheirPlansRouteStepOver) {
    BotDemo rig;
    rig.add_bot();
    rig.add_bot();
    rig.tick();
    rig.tick();
    const math::Vec3 here = bot_origin(rig.record(0));
    std::vector<math::Vec3> corridor;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Edges in both directions, so that a route can lead either way along the corridor.
    for (std::uint32_t id = 0; id < 5; ++id) {
        corridor.push_back({here[0] + 48.0f * static_cast<float>(id) - 96.0f, here[1], here[2]});
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    rig.host().bot_state->nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(corridor, edges));
    // The real pool needs a bot host to plan with. It is built on the same world as the tick, so
    // both sides read the same records.
    BotHostCod2 pool_host(rig.world, rig.adapter);
    Cod2BotPool pool(pool_host);
    // With fewer than two threads the plans would not go through the pool.
    const bots::ScopedBotsThreadCount two(2);
    Cod2BotBrain brain(cod2_give_way_books(rig.host()));
    const Cod2TickSeams seams{rig.profiler, brain, pool, rig.tactics, rig.adapter};
    std::map<std::uint64_t, bool>& noted = rig.host().bot_state->game.route_edge_flags;
    // No edge carries flag 4, so a follower run notes false.
    noted[0] = true;
    // True is a marker for each bot: it stays only if no follower run overwrites it.
    noted[1] = true;
    bot_tick_cod2(rig.host(), seams);
    // at() and not operator[], which would create a missing entry as false and hide whether the
    // mark was removed or overwritten.
    EXPECT_TRUE(noted.at(0));
    EXPECT_TRUE(noted.at(1));
}

void give_lob_weapon(game::cod2::Cod2ClientRecord& record, std::uint32_t index, std::int32_t ammo,
                     std::int32_t clip) {
    // Ownership is one bit per weapon in 32-bit words: index 37 sets bit 5 of word 1.
    record.weapons.weapons[index / 32] |= 1u << (index % 32);
    // Stored under the weapon's own index. This suits only a weapon whose record has ammo_index
    // and clip_index equal to that index, as the test below sets them.
    record.weapons.ammo[index] = ammo;
    record.weapons.ammoClip[index] = clip;
}

// The demo level's bot host: bot 0 at (-200, -100) with a frag, retreating,
// seeing client 1 600 units along +x; client 2, its teammate, stands by the
// aim point (50, -100). All three spawn as allied players.
TEST(Cod2LobHost, ThePreRouteAndLobProbeStepsReadTheLevelAndItsTeams) {
    testing::Cod2DemoLevel demo({{"maps/mp/gametypes/_callbacksetup.gsc", std::string(BOT_CALLBACKS)}});
    ASSERT_TRUE(demo.started) << demo.started.error().joined();
    demo.connect_all(3);
    Cod2LevelRules& rules = *demo.rules;
    // Taken before the record is appended, so it is the index the new record will get.
    const std::size_t frag = rules.weapon_records.records.size();
    // Appends an empty entry and fills it in place. The reference holds only until the list of
    // records grows again.
    game::cod2::Cod2WeaponRecord& record = rules.weapon_records.records.emplace_back().emplace();
    record.weaponType = game::cod2::WEAPON_TYPE_GRENADE;
    record.ammo_index = frag;
    record.clip_index = frag;
    // The teammate stands 60 from the aim point (y -40 against -100), inside this radius, so the
    // friendly fire check has something to protect.
    record.explosionRadius = 100;
    record.projectileSpeed = 500;
    record.fuseTime = 3000;
    const std::array<math::Vec3, 3> places{math::Vec3{-200.0f, -100.0f, 0.0f},
                                           math::Vec3{400.0f, -100.0f, 0.0f},
                                           math::Vec3{50.0f, -40.0f, 0.0f}};
    for (std::size_t slot = 0; slot < places.size(); ++slot) {
        ASSERT_TRUE(rules.records.at(slot));
        // Written straight into the player states after connecting, so the places are exact and do
        // not depend on the spawn script.
        rules.records[slot]->ps.origin = {places[slot][0], places[slot][1], places[slot][2]};
    }
    // One grenade in the clip and none in reserve, so the bot has a single throw.
    give_lob_weapon(*rules.records[0], static_cast<std::uint32_t>(frag), 0, 1);
    demo.host.bot_state = std::make_unique<BotHostStateCod2>(new_bot_host_state_cod2(true));
    // Creates the bot's admin record and marks it as retreating, the state in which the route step
    // considers a lob.
    demo.host.bot_state->admin.records[0].retreat_plan = bots::RetreatPlan{};

    // Builds a new view for each step, because a step changes it: a started lob clears
    // has_grenade.
    const auto view_of_bot = [&] {
        bots::BotView view;
        view.self.origin = places[0];
        view.self.alive_playing = true;
        view.self.on_ground = true;
        view.self.frag_weapon = static_cast<std::uint8_t>(frag);
        view.sight.seen = true;
        view.sight.slot = 1;
        view.has_grenade = true;
        return view;
    };
    Cod2BotAdapterTesting adapter;
    const auto step = [&](bots::BotView& view) {
        // World and host are made anew for each step, so whatever one step leaves for the next
        // must be in the bot state's hook tables.
        BotWorldCod2 world(demo.host);
        BotHostCod2 host(world, adapter);
        const std::vector<std::int32_t> teams = host.team_table();
        EXPECT_EQ(teams.at(2), 2);
        host.pre_route(0, view);
        // The aim point is 250 along +x from the bot, short of the enemy at 600.
        host.lob_probe(0, view, {50.0f, -100.0f, 0.0f}, teams);
    };

    // Friendly fire on: the teammate 60 from the aim point spares nobody a
    // throw.
    engine::set_cvar(rules.cvars, "scr_friendlyfire", "1");
    bots::BotView spared = view_of_bot();
    step(spared);
    // A reference into the bot state, so the same name shows the tables after both steps.
    const bots::cod2::Cod2HookTables& hooks = demo.host.bot_state->game.hooks;
    EXPECT_FALSE(hooks.lobs.contains(0));
    // With the throw called off the bot must keep its own view as well; an override left active
    // would turn it for nothing.
    EXPECT_FALSE(hooks.look_override.active);
    EXPECT_FALSE(spared.lob_plan.found);
    EXPECT_TRUE(spared.has_grenade);

    // Off: the lob starts and the brain's own throw finds its angles too.
    engine::set_cvar(rules.cvars, "scr_friendlyfire", "0");
    // The first step may have noted how far bot 0's retreat had come; clearing it lets the second
    // step begin from the same point.
    demo.host.bot_state->game.hooks.retreat_stages.clear();
    bots::BotView thrown = view_of_bot();
    step(thrown);
    ASSERT_TRUE(hooks.lobs.contains(0));
    EXPECT_EQ(hooks.lobs.at(0).weapon, frag);
    EXPECT_TRUE(hooks.look_override.active);
    // The lob under way claims the grenade, so the view no longer offers it for another throw,
    // although lob_plan is still filled in.
    EXPECT_FALSE(thrown.has_grenade);
    EXPECT_TRUE(thrown.lob_plan.found);
}

}  // namespace
}  // namespace brov::hosts::cod2

/*
 * Checks the bots' navigation upkeep and the bot host on a recorded server, with graph builds
 * going through a test double. The upkeep tests set the level's clock and brush revision, run one
 * upkeep step and read back the graph, the job, the pending change and the generation. The host
 * tests fill client slots, bot records and queues by hand, then call either a single host method
 * or a whole bots' frame, and read the result from the same server record. Wherever a job or a
 * worker runs on another thread, the test holds it or waits for it, so that no result hangs on
 * timing.
 */
#include "hosts/cod1/bots/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/internal_error.h"
#include "bots/cod1/driver_host.h"
#include "bots/frame_testing.h"
#include "bots/pool.h"
#include "engine/configstrings.h"
#include "engine/contain.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/level/level_world.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod1/client_msg.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/frame_steps.h"
#include "nav/graph_testing.h"
#include "nav/job_testing.h"
#include "testing/log_capture.h"
#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

// Looked up as a substring of the captured log, so a change to the upkeep's wording has to be
// repeated here.
constexpr std::string_view REBUILT_LINE = "bots: navigation graph rebuilt over the script's brushes";

// The door room as the level world, with its spawn point as the seed.
std::unique_ptr<game::level::LevelWorld> door_room_level() {
    auto level = std::make_unique<game::level::LevelWorld>([] { return world::door_room(); });
    // LevelNavSourceCod1 reads both values back and expects one seed at {0, 0, 8} and identity
    // 0x1234.
    level->spawn_origins = {{0, 0, 8}};
    level->collision.map_archive_entry = 0x1234;
    return level;
}

// A record on the door room with a running level whose time and brush
// revision the test sets, and a navigation job that builds through
// `build` on a registry of its own.
// Kept for the whole process: a dropped job's thread may still read them
// after its test ends.
struct JobParts {
    nav::NavRegistry registry;
    nav::testing::BuildDouble build;
};
// Each call adds a fresh pair, so no rig finds a graph that another test left in a registry. A
// deque that grows at its back does not move its elements, so the references handed to earlier
// rigs stay valid.
JobParts& job_parts() {
    static std::deque<JobParts> parts;
    return parts.emplace_back();
}

// One server with the job pieces a navigation step needs. A test alternates between `at`, which
// sets what the upkeep sees, and `step`, which runs one pass; time moves only when `at` says so,
// so the settling delay is exact to the millisecond.
struct UpkeepRig {
    testing::RecordedServer r = testing::recorded_server("mp_door");
    // Members are initialised in the order of declaration: `registry` and `build` refer into
    // `parts`, and `seams` takes both, so these four lines cannot be reordered.
    JobParts& parts = job_parts();
    nav::NavRegistry& registry = parts.registry;
    nav::testing::BuildDouble& build = parts.build;
    nav::NavJobSeams seams{&registry, build.builder()};

    UpkeepRig() {
        r.server.game_world.level_world = door_room_level();
        r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(1)));
        // The rig's polls wait, so a step that starts a job ends with its
        // graph; the background polls have their own tests.
        r.server.bots.nav.nav_background = 0;
    }
    ServerStateCod1& server() { return r.server; }
    nav::BotNavState& nav() { return r.server.bots.nav; }
    ScriptBrushTracking& brushes() { return r.server.bots.level.script_brushes; }
    // Needs a running level, since both writes go through `level->state`. A test that has reset
    // the level cannot call this afterwards.
    void at(std::int32_t time, std::uint32_t revision) {
        r.server.level->state->level_clock.time = time;
        r.server.level->state->geometry.brush_revision = revision;
    }
    // A changed brush flag, so that a rebuild's input differs from the
    // load's and is built rather than found.
    void open_door() { r.server.game_world.level_world->collision.set_submodel_enabled(1, 0); }
    void step() { rebuild_nav_over_brushes(r.server, seams); }
};

// The level still runs here and only its collision world is gone, so it is the world that decides
// whether a load job starts.
TEST(RebuildNavOverBrushes, WithoutAWorldNothingStarts) {
    UpkeepRig rig;
    rig.r.server.game_world.level_world.reset();
    rig.step();
    EXPECT_FALSE(rig.nav().nav_job.has_value());
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 0);
}

// With the background flag at 0 one step starts the job, waits for it and installs the graph. Two
// further steps leave the same pointer and the same build count, so a loaded graph is not asked
// for again.
TEST(RebuildNavOverBrushes, TheLoadJobStartsOnceAndIsWaitedFor) {
    UpkeepRig rig;
    rig.at(500, 3);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 1);
    // The load takes the revision it found as the built one. A level that is already at revision 3
    // when its graph loads therefore has no change to settle.
    EXPECT_EQ(rig.brushes().built_revision, 3u);
    const std::shared_ptr<const nav::NavGraph> graph = rig.nav().nav_graph;
    rig.step();
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, graph);
    EXPECT_EQ(rig.build.builds(), 1);
    EXPECT_TRUE(nav_current_for_brushes_cod1(rig.server()));
}

TEST(RebuildNavOverBrushes, WithTheBackgroundFlagTheLoadIsPolledWithoutWaiting) {
    UpkeepRig rig;
    rig.nav().nav_background = 1;
    // With no phase allowed the build cannot end, so the first step is sure to poll an unfinished
    // job. It has to return with the job kept and no graph.
    rig.build.allow_phases(0);
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    ASSERT_TRUE(rig.nav().nav_job.has_value());
    rig.build.allow_phases(1000);
    // The double's counters tell that the build has run its phases, not that its thread has ended.
    // The loop that follows waits for that too, because a poll that does not wait can install a
    // graph only once the job is done.
    rig.build.wait_until([](int builds, int phases) { return builds == 1 && phases == 2; });
    while (!rig.nav().nav_job->thread_done()) std::this_thread::yield();
    rig.step();
    EXPECT_NE(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 1);
}

// The step that waits for the failing load passes the error on as an InternalError. The three
// steps after it neither throw nor build: the count stays at 1.
TEST(RebuildNavOverBrushes, AFailedLoadStaysSpentAndNoSecondJobStarts) {
    UpkeepRig rig;
    rig.build.fail = true;
    EXPECT_THROW(rig.step(), InternalError);
    for (int frame = 0; frame < 3; ++frame) rig.step();
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    // The spent job stays in its place, and that is what keeps a later step from starting another
    // load on this level.
    EXPECT_TRUE(rig.nav().nav_job.has_value());
    EXPECT_EQ(rig.build.builds(), 1);
}

// The change is first seen at 1000. At 2999 it has held for 1999 ms and nothing starts; at 3000 it
// has held for 2000 ms, which is `BRUSH_SETTLE_MS`, and the rebuild starts.
TEST(RebuildNavOverBrushes, AChangedRevisionWaitsTwoSecondsThenOneRebuildIsInstalled) {
    const brov::testing::LogCapture log("bot_world_rebuild.log");
    UpkeepRig rig;
    rig.at(0, 0);
    rig.step();
    const std::shared_ptr<const nav::NavGraph> loaded = rig.nav().nav_graph;
    ASSERT_NE(loaded, nullptr);
    const std::uint64_t generation = rig.nav().nav_generation;

    rig.open_door();
    rig.at(1000, 1);
    rig.step();
    ASSERT_TRUE(rig.brushes().pending.has_value());
    EXPECT_EQ(rig.brushes().pending->revision, 1u);
    EXPECT_EQ(rig.brushes().pending->first_seen, 1000);
    // The graph stops being current as soon as a change waits, well before any job runs.
    EXPECT_FALSE(nav_current_for_brushes_cod1(rig.server()));
    rig.at(2999, 1);
    rig.step();
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_EQ(rig.build.builds(), 1);

    rig.at(3000, 1);
    rig.step();
    // The new revision counts as built and the pending change is cleared by the end of the step
    // that starts the job, even if the job is still running. Whether the graph is current
    // therefore also has to ask for a running job.
    EXPECT_EQ(rig.brushes().built_revision, 1u);
    EXPECT_FALSE(rig.brushes().pending.has_value());
    // The build may be quick enough to be polled to its end within the starting step, so the job
    // is not always here. If it is, its thread is waited for, so that the next step must install
    // the graph.
    if (rig.brushes().job) {
        const nav::NavJob* job = rig.brushes().job->navigation();
        ASSERT_NE(job, nullptr);
        while (!job->thread_done()) std::this_thread::yield();
    }
    rig.at(3050, 1);
    rig.step();
    EXPECT_NE(rig.nav().nav_graph, loaded);
    // Exactly one more than before: starting the job does not count, and the graph is installed
    // once.
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
    EXPECT_TRUE(rig.nav().box_entry_cache.empty());
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_TRUE(nav_current_for_brushes_cod1(rig.server()));
    // One build for the load and one for the rebuild; the steps at 1000 and 2999 added none.
    EXPECT_EQ(rig.build.builds(), 2);
    EXPECT_NE(log.text().find(REBUILT_LINE), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::server::bot_world"), std::string::npos);
}

// Each revision is seen at its full second and again 999 ms later, then gives way to the next one.
// As none holds for 2000 ms, ten changes in ten seconds start no job.
TEST(RebuildNavOverBrushes, ARevisionThatKeepsChangingPostponesTheRebuild) {
    UpkeepRig rig;
    rig.at(0, 0);
    rig.step();
    for (std::uint32_t change = 1; change <= 10; ++change) {
        rig.at(static_cast<std::int32_t>(change) * 1000, change);
        rig.step();
        rig.at(static_cast<std::int32_t>(change) * 1000 + 999, change);
        rig.step();
    }
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_EQ(rig.build.builds(), 1);
    ASSERT_TRUE(rig.brushes().pending.has_value());
    // A newer revision restarts the wait. The last one, 10, was first seen at 10000, so it is due
    // at 12000 and not 2000 ms after the first change.
    EXPECT_EQ(rig.brushes().pending->first_seen, 10000);
    const std::uint64_t generation = rig.nav().nav_generation;
    rig.at(12000, 10);
    rig.step();
    // The rebuild's input is the load's, so the registry answers at once.
    EXPECT_EQ(rig.brushes().built_revision, 10u);
    EXPECT_FALSE(rig.brushes().pending.has_value());
    // No thread has to be waited for here: the job is started, answered and installed within one
    // step. The generation still goes up, though the brushes the graph was built from are the
    // same.
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
}

// The failure is switched on after the load, so it strikes the rebuild alone. The change is seen
// at 100 and falls due at 2100.
TEST(RebuildNavOverBrushes, AFailedRebuildKeepsTheOldGraphAndStartsNoOther) {
    UpkeepRig rig;
    rig.at(0, 0);
    rig.step();
    const std::shared_ptr<const nav::NavGraph> loaded = rig.nav().nav_graph;
    rig.build.fail = true;
    rig.open_door();
    rig.at(100, 1);
    rig.step();
    rig.at(2100, 1);
    rig.step();
    ASSERT_TRUE(rig.brushes().job.has_value());
    const nav::NavJob* job = rig.brushes().job->navigation();
    ASSERT_NE(job, nullptr);
    while (!job->thread_done()) std::this_thread::yield();
    // Unlike a failed load, which is waited for and throws, a failed rebuild is polled and the
    // step returns normally with the old graph in use.
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, loaded);
    // Revision 2 is held from 3000 to 6000, longer than the settling time, yet the count stays at
    // 2: the load and the failed rebuild. The spent job bars a further one until the level's
    // navigation state is made anew.
    rig.at(3000, 2);
    rig.step();
    rig.at(6000, 2);
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, loaded);
    EXPECT_EQ(rig.build.builds(), 2);
}

// A level start that comes while a rebuild is running. The test fills each kind of state first, so
// that a field left over from the old level shows as a difference.
TEST(LevelBotsStartCod1, RebuildsTheBotWorldDropsTheRebuildAndKeepsTheRecords) {
    UpkeepRig rig;
    ServerStateCod1& server = rig.server();
    // The level side's own hook, not the recording one.
    server.level_side = std::make_unique<testing::NoLevelCod1>();
    // The records outlive the level, while the per-slot caches of the driver do not; one entry of
    // each kind in slot 3 shows the line between them.
    server.bots.manager.records[3].name = "three";
    server.bots.driver.sight_cache[3] = {};
    server.bots.driver.cover_cache[3] = {};
    rig.at(0, 0);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    rig.open_door();
    rig.at(100, 1);
    rig.step();
    // Holding the phases keeps the second build unfinished, and the wait below makes sure that it
    // has begun. Without both, the rebuild could have ended before the level start and there would
    // be no running job to drop.
    rig.build.hold_phases();
    rig.at(2100, 1);
    rig.step();
    ASSERT_TRUE(rig.brushes().job.has_value());
    rig.build.wait_until([](int builds, int) { return builds == 2; });
    const std::uint64_t generation = rig.nav().nav_generation;
    server.bots.vehicle_nodes.vehicles[{40, 1}] = {};
    // A value other than 0, so that the reset to 0 can be told from a field that was never
    // touched.
    server.bots.vehicle_nodes.nav_generation = 5;

    level_bots_start_cod1(server, door_room_level());
    EXPECT_EQ(server.bots.manager.records.at(3).name, "three");
    EXPECT_TRUE(server.bots.driver.sight_cache.empty());
    EXPECT_TRUE(server.bots.driver.cover_cache.empty());
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_FALSE(rig.nav().nav_job.has_value());
    // The generation is carried over the cut and goes up by one instead of starting again at 0, so
    // a number noted on the old level does not match the new one.
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_FALSE(rig.brushes().pending.has_value());
    EXPECT_TRUE(server.bots.vehicle_nodes.vehicles.empty());
    EXPECT_EQ(server.bots.vehicle_nodes.nav_generation, 0u);
    // The node lists are reached through pointers, which must lead to empty lists after the cut
    // and not be null.
    EXPECT_TRUE(server.bots.vehicle_nodes.rest_nodes->empty());
    EXPECT_TRUE(server.bots.vehicle_nodes.near_nodes->empty());
    // The dropped rebuild ends on its own; its graph is never installed.
    rig.build.allow_phases(1000);
    // The held phases have to be released first, or the build would not end and this wait would
    // not return. Once the registry is idle, a late install would have happened, so the null graph
    // below is conclusive.
    nav::testing::wait_until_idle(rig.registry);
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
}

// The restart differs from a level start in that the level world stays the very same object. The
// graph is dropped all the same and has to be loaded again.
TEST(RestartBotsWorldCod1, KeepsTheLevelWorldAndTheRecordsAndDropsTheGraphAndMemories) {
    UpkeepRig rig;
    ServerStateCod1& server = rig.server();
    server.bots.manager.records[2].name = "two";
    server.bots.driver.spot_memory[2] = {};
    rig.at(0, 0);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    const std::uint64_t generation = rig.nav().nav_generation;
    // Placed by hand: revision 4, first seen at 100. It would be long due on the next level clock
    // if the restart let it through.
    rig.brushes().pending = PendingBrushChange{4, 100};
    server.bots.vehicle_nodes.vehicles[{40, 1}] = {};
    const game::level::LevelWorld* world = server.game_world.level_world.get();

    restart_bots_world_cod1(server);
    EXPECT_EQ(server.game_world.level_world.get(), world);
    EXPECT_EQ(server.bots.manager.records.at(2).name, "two");
    EXPECT_TRUE(server.bots.driver.spot_memory.empty());
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
    EXPECT_FALSE(rig.brushes().pending.has_value());
    EXPECT_TRUE(server.bots.vehicle_nodes.vehicles.empty());
    // The next step loads the graph again.
    rig.step();
    // This also shows that the old load job was cleared, because a spent one left in place would
    // keep the step from loading.
    EXPECT_NE(rig.nav().nav_graph, nullptr);
}

// Protocol 1 stands for the values that are neither 6 nor 22, which give variant 0.
TEST(LevelNavSourceCod1, TheLiveWorldsTheSpawnSeedsAndTheArchiveEntry) {
    UpkeepRig rig;
    EXPECT_EQ(nav_game_variant_cod1(1), 0);
    EXPECT_EQ(nav_game_variant_cod1(6), 1);
    EXPECT_EQ(nav_game_variant_cod1(22), 2);
    const std::shared_ptr<const nav::LevelNavSource> source = level_nav_source_cod1(rig.server());
    ASSERT_NE(source, nullptr);
    // The addresses are compared, not the contents: the source looks at the live worlds, so a
    // brush switched later is seen by the next build.
    EXPECT_EQ(source->collision.get(), &rig.server().game_world.level_world->collision);
    EXPECT_EQ(source->map_world.get(), &rig.server().game_world.level_world->map);
    EXPECT_EQ(source->seed_points, (std::vector<math::Vec3>{{0, 0, 8}}));
    EXPECT_EQ(source->map_identity, 0x1234u);
    EXPECT_TRUE(source->no_go_volumes.empty());
    // `source` is still held at this point. Dropping the level's world touches what the next
    // request finds, which is none.
    rig.r.server.game_world.level_world.reset();
    EXPECT_EQ(level_nav_source_cod1(rig.server()), nullptr);
}

// A missing level and a level whose brushes have not changed give the same answer, 0, so a caller
// cannot tell them apart by this number.
TEST(LevelBrushRevisionCod1, ReadsTheLevelsCounterAndZeroWithoutALevel) {
    UpkeepRig rig;
    rig.at(0, 7);
    EXPECT_EQ(level_brush_revision_cod1(rig.server()), 7u);
    rig.r.server.level.reset();
    EXPECT_EQ(level_brush_revision_cod1(rig.server()), 0u);
}

}  // namespace
}  // namespace brov::hosts::cod1

namespace brov::hosts::cod1 {
namespace {

using bots::cod1::BotHostCod1;

// A bot slot as the add code leaves it: connecting, with its userinfo.
ClientSlotCod1 connecting_bot_slot(ServerStateCod1& server, std::size_t slot, std::string_view name) {
    // The slot is returned, not stored. The caller has to put it into `server.slots`, since the
    // connection is already marked as a connected bot.
    engine::ClientConn& client_conn = server.engine.clients.at(slot);
    ClientSlotCod1 client =
        init_client_channel_cod1(client_conn, server.table.slots[slot], test_client_address_cod1(slot), 0, 0,
                                 "\\name\\" + std::string(name) + "\\rate\\25000\\snaps\\20");
    client_conn.bot = true;
    client_conn.state = CS_CONNECTED;
    return client;
}

// An in-game client in `slot`, playing at `origin`.
PlayerCod1& place_player(ServerStateCod1& server, std::size_t slot, const math::Vec3& origin) {
    server.slots.at(slot) = init_client_channel_cod1(server.engine.clients.at(slot), server.table.slots.at(slot),
                                                     test_client_address_cod1(slot), 0, 0, "\\name\\p");
    server.engine.clients[slot].state = CS_ACTIVE;
    server.slots[slot]->name = "p";
    // The reference returned leads into this slot's optional player and holds only until that
    // player or the slot is replaced. Callers use it to turn the live player into a dead or a
    // spectating one.
    PlayerCod1& player = server.slots[slot]->player.emplace(new_player_cod1(origin, 0.0f, {0, 0, 0}));
    player.move.life_state = brov::cod1::LifeState::Playing;
    player.move.dead = false;
    return player;
}

// The same step is run without a graph and then with one. The first run must leave both the random
// state and the budget as they were, so a bot waiting for its graph costs the others nothing.
TEST(BotHostCod1, TheRouteStepRunsTheFollowerWithGiveWayOnTheGraph) {
    testing::RecordedServer r = testing::recorded_server();
    BotWorldCod1 host_world(r.server);
    BotHostCod1 host(host_world);
    bots::BotView view;
    bots::RouteStepInput input;
    input.slot = 0;
    input.view = &view;
    input.goal = bots::ReactionGoal{bots::GOAL_GO_TO, {192, 0, 0}};
    input.rng = 5;
    nav::FollowerState follower;
    std::uint32_t budget = 4000;
    const bots::RouteStepOutput none = host.follow_route(input, follower, budget);
    EXPECT_FALSE(none.outcome);
    EXPECT_EQ(none.rng, 5u);
    EXPECT_EQ(budget, 4000u) << "no graph, no search";

    std::vector<math::Vec3> corridor;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Five nodes 48 apart, linked both ways, run from x = 0 to x = 4 * 48 = 192, which is the goal
    // set above.
    for (std::uint32_t id = 0; id < 5; ++id) {
        corridor.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    r.server.bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(corridor, edges));
    const bots::RouteStepOutput routed = host.follow_route(input, follower, budget);
    EXPECT_EQ(follower.path.empty(), false);
    EXPECT_LT(budget, 4000u);
    EXPECT_GE(budget, 2000u) << "one search takes at most 2000";
    // The step writes the steer point into the caller's view through `input.view`, and reports the
    // same point as reached.
    EXPECT_TRUE(view.self.steer_point.has_value());
    EXPECT_EQ(routed.reached, view.self.steer_point);
}

TEST(BotHostCod1, TheNoisesComeFirstThenTheExplosionsRaised) {
    testing::RecordedServer r = testing::recorded_server();
    r.server.bots.noise_events = {{3, {1, 2, 3}, 500}};
    // An explosion becomes a noise 40 units above its origin with 1500 as its last field: z = 30
    // gives 70 and z = -40 gives 0. One without a slot is reported under -1.
    r.server.bots.explosions = {{2, {10, 20, 30}}, {std::nullopt, {0, 0, -40}}};
    BotWorldCod1 host_world(r.server);
    BotHostCod1 host(host_world);
    EXPECT_EQ(host.take_noise_events(), (std::vector<bots::NoiseEvent>{
                                            {3, {1, 2, 3}, 500}, {2, {10, 20, 70}, 1500}, {-1, {0, 0, 0}, 1500}}));
    EXPECT_TRUE(r.server.bots.noise_events.empty());
    EXPECT_TRUE(r.server.bots.explosions.empty());
    // Taking empties both queues, so a noise is heard in one frame and not again in the next.
    EXPECT_TRUE(host.take_noise_events().empty());
}

TEST(BotHostCod1, TheTeamTableReadsEachSlotsSessionTeam) {
    testing::RecordedServer r = testing::recorded_server();
    BotWorldCod1 host_world(r.server);
    BotHostCod1 host(host_world);
    // Without a level there is no session team to read, and each slot answers 0. This differs from
    // the 3 that a slot without a client entity gets below.
    EXPECT_EQ(host.team_table(), std::vector<std::int32_t>(r.server.slots.size(), 0));

    r.server.level.emplace(std::move(*game::cod1::testing::level_cod1(1)));
    game::level::LevelState& state = *r.server.level->state;
    gsc::vm::ThrowawayCtx scratch(r.server.level->vm);
    const std::pair<std::uint32_t, std::string_view> teams[] = {{0, "axis"}, {1, "allies"}, {2, "none"}, {3, "spectator"}};
    for (const auto& [number, team] : teams) {
        const game::entity::EntityHandle h = *state.table().init_client_entity(scratch.ctx, number, nullptr);
        state.set_field_unchecked(scratch.ctx, h.number, h.generation, scratch.ctx.intern_exact("sessionteam"),
                                  gsc::Value::string(scratch.ctx.intern_exact(team)));
    }
    // The table maps "axis" to 1, "allies" to 2, "none" to 0 and "spectator" to 3. Slots past the
    // fourth have no client entity here and also read 3, hence the fill value.
    std::vector<std::int32_t> expected(r.server.slots.size(), 3);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 0;
    EXPECT_EQ(host.team_table(), expected);
}

TEST(BotHostCod1, PlayersAreTheClientsInPlayOnTeamOneOrTwo) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    place_player(server, 0, {1, 0, 0});
    server.slots[1] = connecting_bot_slot(server, 1, "c");
    place_player(server, 2, {2, 0, 0}).move.life_state = brov::cod1::LifeState::Spectating;
    place_player(server, 3, {3, 0, 0}).move.dead = true;
    place_player(server, 4, {4, 0, 0});
    place_player(server, 5, {5, 0, 0});
    place_player(server, 6, {6, 0, 0});
    server.slots[7] = connecting_bot_slot(server, 7, "primed");
    server.engine.clients[7].state = CS_PRIMED;
    // Only slots 0 and 6 pass. Slot 1 is still connecting, 2 spectates, 3 is dead, 4 and 5 are on
    // teams 0 and 3, and 7 is primed but has no player yet.
    const std::vector<std::int32_t> teams = {1, 2, 1, 2, 0, 3, 2, 1};
    BotWorldCod1 host_world(server);
    BotHostCod1 host(host_world);
    EXPECT_EQ(host.players(teams), (std::vector<bots::TeamMember>{{0, 1, {1, 0, 0}}, {6, 2, {6, 0, 0}}}));

    // `player_view` is wider than `players`: it answers for the dead player in slot 3, with
    // `alive` false, and gives nothing for a slot that holds no player.
    EXPECT_FALSE(host.player_view(1));
    EXPECT_FALSE(host.player_view(7));
    ASSERT_TRUE(host.player_view(3));
    EXPECT_FALSE(host.player_view(3)->alive);
    EXPECT_TRUE(host.player_view(0)->alive);
}

TEST(BotHostCod1, CommandsUserinfoAndMovesTakeTheNetworkClientsPaths) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    server.slots[2] = connecting_bot_slot(server, 2, "Ann");
    BotWorldCod1 host_world(server);
    BotHostCod1 host(host_world);

    // Applying the userinfo moves a connected bot on to primed. No datagram goes out for it, since
    // a bot has no remote end.
    host.apply_userinfo(2);
    EXPECT_EQ(server.slots[2]->name, "Ann");
    EXPECT_EQ(server.engine.clients[2].state, CS_PRIMED);
    EXPECT_TRUE(server.outgoing.empty());

    // The command arrives with its sequence, 1, and the slot notes it as the last one run, just as
    // for a command from the network.
    host.client_command(2, 1, "userinfo \"\\name\\Zed\\rate\\9000\"");
    EXPECT_EQ(server.slots[2]->name, "Zed");
    EXPECT_EQ(server.slots[2]->last_client_command, 1);

    const brov::cod1::UserCmdCod1 cmd{500, {}, 0, 0, 0, 0, 0, 0, 0, 0};
    // The first usercmd of a primed client brings it into the world: the state becomes active, the
    // player is made and the command is queued. It has to follow `apply_userinfo`, which did the
    // priming.
    host.user_move(2, std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    EXPECT_EQ(server.engine.clients[2].state, CS_ACTIVE);
    ASSERT_TRUE(server.slots[2]->player);
    ASSERT_EQ(server.slots[2]->usercmds.size(), 1u);
    EXPECT_EQ(server.slots[2]->usercmds[0].cmd.server_time, 500);

    // Userinfo of a slot already in the game sends no second gamestate.
    host.apply_userinfo(2);
    // A second gamestate would have put the client back to primed, so the unchanged state shows
    // that none was sent.
    EXPECT_EQ(server.engine.clients[2].state, CS_ACTIVE);
}

// Entering takes two frames: the first applies the userinfo and primes the bot, the second sends
// an idle usercmd that brings it into play. The third is the first one with a view of the bot.
TEST(BotHostCod1, AConnectingBotIsPrimedThenEntersTheWorldOnItsIdleUsercmd) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    server.slots[3] = connecting_bot_slot(server, 3, "[BOT] Ann");
    bots::BotRecord& record = server.bots.manager.records[3];
    // Both fields start at the opposite of what priming leaves, so the frame must have reset them:
    // the text is emptied and the flag goes to 1.
    record.life_text = "team_select";
    record.just_spawned = 0;
    server.server_time = 1000;

    run_bots_frame_cod1(server);
    ClientSlotCod1& slot = *server.slots[3];
    engine::ClientConn& slot_conn = server.engine.clients[3];
    EXPECT_EQ(slot_conn.state, CS_PRIMED);
    EXPECT_EQ(slot.name, "[BOT] Ann");
    EXPECT_TRUE(record.life_text.empty());
    EXPECT_EQ(record.just_spawned, 1);
    EXPECT_TRUE(slot.usercmds.empty());
    EXPECT_TRUE(server.outgoing.empty());

    server.server_time = 1050;
    run_bots_frame_cod1(server);
    EXPECT_EQ(slot_conn.state, CS_ACTIVE);
    EXPECT_TRUE(slot.player);
    ASSERT_EQ(slot.usercmds.size(), 1u);
    brov::cod1::UserCmdCod1 idle{};
    idle.server_time = 1050;
    const brov::cod1::UserCmdCod1& queued = slot.usercmds[0].cmd;
    EXPECT_EQ(queued.server_time, idle.server_time);
    EXPECT_EQ(queued.angles, idle.angles);
    // Fields joined by OR give 0 only if each one is 0, so a single check covers them all; the
    // movement fields below are checked the same way.
    EXPECT_EQ(queued.buttons | queued.wbuttons | queued.weapon | queued.flags | queued.last, 0);
    EXPECT_EQ(queued.forward_move | queued.right_move | queued.up_move, 0);

    // In the game the survey sees it, so the frame lands its usercmd.
    server.server_time = 1100;
    run_bots_frame_cod1(server);
    ASSERT_EQ(slot.usercmds.size(), 2u);
    EXPECT_EQ(slot.usercmds[1].cmd.server_time, 1100);
    // The counter covers the two frames in which the bot was not yet surveyed.
    EXPECT_EQ(server.bots.driver.frame_counter, 3u);
}

TEST(BotHostCod1, BotCommandsCarryTheRecordsSequenceAndNeedARecord) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    // Spectating does not keep a bot's commands from running; what counts is that the slot has a
    // record.
    place_player(server, 1, {0, 0, 0}).move.life_state = brov::cod1::LifeState::Spectating;
    server.engine.clients[1].bot = true;
    server.bots.manager.records[1];
    place_player(server, 2, {0, 0, 0});
    // The command for slot 2 comes first and is dropped, as that slot has no record, and it does
    // not hold up the rest. Those for slot 1 run in queue order as sequences 1 and 2, so the name
    // ends as "Two" and the record holds 3 for the next.
    server.bots.driver.queued_bot_commands = {{2, "userinfo \"\\name\\Nope\""},
                                              {1, "userinfo \"\\name\\One\""},
                                              {1, "userinfo \"\\name\\Two\""}};
    run_bots_frame_cod1(server);
    EXPECT_EQ(server.slots[1]->name, "Two");
    EXPECT_EQ(server.slots[1]->last_client_command, 2);
    EXPECT_EQ(server.bots.manager.records.at(1).command_seq, 3u);
    EXPECT_EQ(server.slots[2]->name, "p");
    EXPECT_EQ(server.slots[2]->last_client_command, 0);
}

TEST(BotHostCod1, EveryBotEndsTheFrameAcknowledged) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    for (std::size_t slot : {1u, 4u}) {
        place_player(server, slot, {0, 0, 0});
        server.engine.clients[slot].bot = true;
        server.bots.manager.records[slot];
        // Two commands per bot put the ring's sequence at 2 with nothing acknowledged. The frame
        // must raise the acknowledgement to 2, as no client is there to send one.
        send_server_command_cod1(server, slot, "w");
        send_server_command_cod1(server, slot, "w");
    }
    place_player(server, 2, {0, 0, 0});
    send_server_command_cod1(server, 2, "w");
    run_bots_frame_cod1(server);
    for (std::size_t slot : {1u, 4u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(server.table.slots[slot].ring.sequence, 2);
        EXPECT_EQ(server.table.slots[slot].ring.acknowledge, server.table.slots[slot].ring.sequence);
    }
    // Slot 2 is no bot, so its acknowledgement is left for its client to send and stays at 0.
    EXPECT_EQ(server.table.slots[2].ring.acknowledge, 0);
}

TEST(BotHostCod1, RecordsOfAFreeSlotArePurgedInTheLanding) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    testing::RecordingSlotGame& game = testing::install_recording_game(server);
    place_player(server, 1, {0, 0, 0});
    server.bots.manager.records[1];
    // Indexing creates the entries. Slots 5 and 6 hold no client and each appears in a different
    // map, so the purge has to gather slots from more than one of them; slot 1 is held and keeps
    // its memory.
    server.bots.driver.sight_cache[5];
    server.bots.driver.route_map[6];
    server.bots.driver.spot_memory[1];
    run_bots_frame_cod1(server);
    EXPECT_EQ(game.calls, (std::vector<std::string>{"purge 5", "purge 6"}));
}

// The CoD1 host with every route step's budget recorded: the slot, the
// budget the step found, the budget it left, and whether the bot's search
// is still waiting for more.
class BudgetRecordingHostCod1 : public BotHostCod1 {
public:
    using BotHostCod1::BotHostCod1;
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, bool>> steps;
    bots::RouteStepOutput follow_route(const bots::RouteStepInput& input, nav::FollowerState& follower,
                                       std::uint32_t& budget) {
        // The budget is passed by reference and spent by the call, so its value has to be copied
        // beforehand.
        const std::uint32_t before = budget;
        bots::RouteStepOutput output = BotHostCod1::follow_route(input, follower, budget);
        steps.emplace_back(input.slot, before, budget, follower.search.has_value());
        return output;
    }
};

// Sends each bot to the x its origin's y names (y = 10 x bot number).
class GoalByLaneBrain final : public bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> {
public:
    std::vector<float> goal_x;
    bots::ReactionGoal pick_reaction_goal(bots::BotRecord&, bots::BotView& view) override {
        // The lane is y / 10 cut to a whole number: the fourth bot stands at y = 31, which gives
        // 3.1 and so lane 3. A lane without a goal makes `at` throw.
        const auto lane = static_cast<std::size_t>(view.self.origin[1] / 10.0f);
        return bots::ReactionGoal{bots::GOAL_GO_TO, {goal_x.at(lane), 0, 0}};
    }
};

TEST(BotHostCod1, EachSearchOfAFrameGetsTheRemainingBudgetUpToTwoThousand) {
    testing::RecordedServer r = testing::recorded_server();
    ServerStateCod1& server = r.server;
    // A line of 4500 nodes 48 apart; bot 0 goes ten nodes on, the others
    // to the far end, a search of more than 4000 expansions each.
    std::vector<math::Vec3> line;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t id = 0; id < 4500; ++id) {
        line.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
        if (id > 0) {
            edges.emplace_back(id, id - 1);
            edges.emplace_back(id - 1, id);
        }
    }
    server.bots.nav.nav_graph = std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(line, edges));
    GoalByLaneBrain brain;
    for (std::size_t bot = 0; bot < 4; ++bot) {
        // The bots start at nodes 0, 100, 200 and 300. The last still has 4199 nodes to go, so two
        // slices of 2000 cannot finish any of the long searches.
        const float start = static_cast<float>(bot) * 100.0f * 48.0f;
        place_player(server, bot, {start, static_cast<float>(bot) * 10.0f + 1.0f, 0});
        server.engine.clients[bot].bot = true;
        server.bots.manager.records[bot];
        brain.goal_x.push_back(bot == 0 ? 10.0f * 48.0f : 4499.0f * 48.0f);
    }
    BotWorldCod1 host_world(server);
    BudgetRecordingHostCod1 host(host_world);
    bots::TickProfiler profiler;
    bots::testing::BotPoolTesting pool;
    bots::testing::BotTacticsTesting tactics;
    const bots::BotSeams<brov::cod1::UserCmdCod1> seams{profiler, brain, pool, tactics};

    bots::bot_tick(host, seams);
    ASSERT_EQ(host.steps.size(), 4u);
    const auto [first_slot, first_before, first_after, first_waits] = host.steps[0];
    EXPECT_EQ(first_slot, 0u);
    EXPECT_EQ(first_before, bots::ROUTE_BUDGET);
    EXPECT_FALSE(first_waits) << "the short route is found in the first search";
    EXPECT_LT(first_after, first_before);
    // If the first search took 12, the budgets met would be 4000, 3988, 1988 and 0: the second bot
    // takes a full slice of 2000 and the third takes what is left.
    EXPECT_GT(first_after, 2000u) << "so that the next searches meet an odd remainder";
    std::uint32_t remaining = first_after;
    for (std::size_t i = 1; i < host.steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto [slot, before, after, waits] = host.steps[i];
        EXPECT_EQ(slot, i);
        EXPECT_EQ(before, remaining);
        EXPECT_EQ(after, before - std::min<std::uint32_t>(before, nav::FOLLOWER_SEARCH_SLICE));
        // The fourth bot finds 0. It does not start a search it could not advance, so it is not
        // waiting either.
        EXPECT_EQ(waits, before > 0) << "an empty budget sets no search up";
        remaining = after;
    }
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(std::get<1>(host.steps[2]), 2000u - (4000u - first_after)) << "the third gets what is left";

    // The next frame starts from the full budget again; the first bot has
    // its route and searches no more.
    host.steps.clear();
    server.server_time += 50;
    bots::bot_tick(host, seams);
    ASSERT_EQ(host.steps.size(), 4u);
    // The first bot spends nothing now, so the second takes 2000 of the full 4000, the third takes
    // the other 2000, and the fourth again finds none.
    EXPECT_EQ(std::get<1>(host.steps[0]), bots::ROUTE_BUDGET);
    EXPECT_EQ(std::get<2>(host.steps[0]), bots::ROUTE_BUDGET);
    EXPECT_EQ(std::get<1>(host.steps[1]), 4000u);
    EXPECT_EQ(std::get<2>(host.steps[1]), 2000u);
    EXPECT_EQ(std::get<2>(host.steps[2]), 0u);
    EXPECT_EQ(std::get<1>(host.steps[3]), 0u);
}

// Counts the internal errors reported inside containment and keeps them
// off the log.
class ContainedErrorCounter {
public:
    // `contained` is declared before `previous_` and so is initialised before the hook that writes
    // to it is installed. It is atomic because errors are also reported from worker threads.
    ContainedErrorCounter()
        : previous_(set_internal_error_hook([this](std::string_view, std::string_view) {
              if (engine::in_containment()) contained.fetch_add(1);
          })) {}
    // The hook holds `this`, so it has to be taken out before the counter is gone.
    ~ContainedErrorCounter() { set_internal_error_hook(std::move(previous_)); }
    std::atomic<int> contained{0};

private:
    InternalErrorHook previous_;
};

// `counter` lives outside the thread and is destroyed after the join, so the hook is there for as
// long as the thread can report an error.
TEST(BotHostCod1, AWorkerThatPanicsEndsTheBotsFrameAndTheNextFrameRuns) {
    ContainedErrorCounter counter;
    // On a thread of its own, so that its bots' pool ends with it.
    std::thread frame_thread([&] {
        engine::enable_containment();
        // Two threads are the frame's own and one worker, which is why one worker id is expected
        // further down.
        const bots::ScopedBotsThreadCount two(2);
        testing::RecordedServer r = testing::recorded_server();
        ServerStateCod1& server = r.server;
        // A running map to load again.
        server.no_level = false;
        engine::set_configstring(server.configstrings, 0, "\\mapname\\mp_test");
        server.game_world.level_world = std::make_unique<game::level::LevelWorld>([] { return world::room(); });
        std::vector<math::Vec3> corridor;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        for (std::uint32_t id = 0; id < 5; ++id) {
            corridor.push_back({static_cast<float>(id) * 48.0f, 0.0f, 0.0f});
            if (id > 0) edges.emplace_back(id, id - 1);
        }
        server.bots.nav.nav_graph =
            std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(corridor, edges));
        for (std::size_t slot : {1u, 2u}) {
            place_player(server, slot, {static_cast<float>(slot) * 48.0f, 0, 0});
            server.engine.clients[slot].bot = true;
            server.bots.manager.records[slot];
            // An unacknowledged command per bot marks the landing: its acknowledgement stays at 0
            // if the frame ended early and catches up if it ran to its end.
            send_server_command_cod1(server, slot, "w");
        }

        // The frame thread's plan holds back until the worker's has failed,
        // so that the worker surely runs one.
        const std::thread::id self = std::this_thread::get_id();
        std::atomic<bool> failing{true};
        std::atomic<bool> worker_failed{false};
        const bots::PlanFunction plan = [&](const bots::PlanInput&) {
            // Without the wait in the other branch the frame thread could take both plans itself,
            // and no worker would fail.
            if (std::this_thread::get_id() != self) {
                if (failing.load()) {
                    worker_failed.store(true);
                    internal_error("a plan went wrong");
                }
            } else {
                while (failing.load() && !worker_failed.load()) std::this_thread::yield();
            }
            return bots::PlanResult{};
        };
        // The host, the pool object and the seams are made anew for each frame, while the server
        // and the worker thread live on between the two.
        const auto frame = [&] {
            BotWorldCod1 host_world(server);
            BotHostCod1 host(host_world);
            bots::TickProfiler profiler;
            bots::testing::BotBrainTesting<brov::cod1::UserCmdCod1> brain;
            bots::ThreadedBotPool pool(plan);
            bots::testing::BotTacticsTesting tactics;
            // `contain` gives a message if the tick panicked and nothing if it ran through, so the
            // second frame skips the panic handling.
            if (auto message = engine::contain(engine::CONTEXT_LOUD, [&] {
                    bots::bot_tick(host, bots::BotSeams<brov::cod1::UserCmdCod1>{profiler, brain, pool, tactics});
                })) {
                engine::contain_panic(server, "the frame", *message, platform::Instant{});
            }
        };

        {
            const brov::testing::LogCapture capture("bot_frame_worker_panic.log");
            frame();
            EXPECT_NE(capture.text().find("the frame panicked at level time 0 (a bots' worker panicked); "
                                          "loading mp_test again"),
                      std::string::npos)
                << capture.text();
        }
        // The failure is reported twice: once on the worker and once when the frame thread raises
        // it as its own.
        EXPECT_EQ(counter.contained.load(), 2) << "the worker's error and the frame's";
        EXPECT_FALSE(server.contain_log.fatal_text);
        ASSERT_EQ(bots::bot_pool_worker_ids().size(), 1u);
        const std::thread::id worker = bots::bot_pool_worker_ids()[0];
        for (std::size_t slot : {1u, 2u}) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(server.table.slots[slot].ring.acknowledge, 0) << "the frame ended before its landing";
        }

        // Cleared before the second frame, so that the worker's plan returns a result and the
        // frame thread's does not wait.
        failing.store(false);
        frame();
        for (std::size_t slot : {1u, 2u}) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(server.table.slots[slot].ring.acknowledge, server.table.slots[slot].ring.sequence);
        }
        EXPECT_EQ(counter.contained.load(), 2);
        // The same id as before: the worker outlived its failure and served the second frame, and
        // was not replaced.
        EXPECT_EQ(bots::bot_pool_worker_ids(), std::vector<std::thread::id>{worker});
    });
    frame_thread.join();
}

}  // namespace
}  // namespace brov::hosts::cod1

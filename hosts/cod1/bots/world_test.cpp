#include "hosts/cod1/bots/world.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "bots/cod1/brain.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/player_rules.h"
#include "game/level/level_world.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod1/slots_testing.h"
#include "nav/graph_testing.h"
#include "nav/job_testing.h"
#include "testing/log_capture.h"
#include "world/collision/scene_testing.h"

namespace brov::hosts::cod1 {
namespace {

constexpr std::string_view REBUILT_LINE = "bots: navigation graph rebuilt over the script's brushes";

// The door room as the level world, with its spawn point as the seed.
std::unique_ptr<game::level::LevelWorld> door_room_level() {
    auto level = std::make_unique<game::level::LevelWorld>([] { return world::door_room(); });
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
JobParts& job_parts() {
    static std::deque<JobParts> parts;
    return parts.emplace_back();
}

struct UpkeepRig {
    testing::RecordedServer r = testing::recorded_server("mp_door");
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
    void at(std::int32_t time, std::uint32_t revision) {
        r.server.level->state->level_clock.time = time;
        r.server.level->state->geometry.brush_revision = revision;
    }
    // A changed brush flag, so that a rebuild's input differs from the
    // load's and is built rather than found.
    void open_door() { r.server.game_world.level_world->collision.set_submodel_enabled(1, 0); }
    void step() { rebuild_nav_over_brushes(r.server, seams); }
};

TEST(RebuildNavOverBrushes, WithoutAWorldNothingStarts) {
    UpkeepRig rig;
    rig.r.server.game_world.level_world.reset();
    rig.step();
    EXPECT_FALSE(rig.nav().nav_job.has_value());
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 0);
}

TEST(RebuildNavOverBrushes, TheLoadJobStartsOnceAndIsWaitedFor) {
    UpkeepRig rig;
    rig.at(500, 3);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 1);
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
    rig.build.allow_phases(0);
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    ASSERT_TRUE(rig.nav().nav_job.has_value());
    rig.build.allow_phases(1000);
    rig.build.wait_until([](int builds, int phases) { return builds == 1 && phases == 2; });
    while (!rig.nav().nav_job->thread_done()) std::this_thread::yield();
    rig.step();
    EXPECT_NE(rig.nav().nav_graph, nullptr);
    EXPECT_EQ(rig.build.builds(), 1);
}

TEST(RebuildNavOverBrushes, AFailedLoadStaysSpentAndNoSecondJobStarts) {
    UpkeepRig rig;
    rig.build.fail = true;
    EXPECT_THROW(rig.step(), InternalError);
    for (int frame = 0; frame < 3; ++frame) rig.step();
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_TRUE(rig.nav().nav_job.has_value());
    EXPECT_EQ(rig.build.builds(), 1);
}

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
    EXPECT_FALSE(nav_current_for_brushes_cod1(rig.server()));
    rig.at(2999, 1);
    rig.step();
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_EQ(rig.build.builds(), 1);

    rig.at(3000, 1);
    rig.step();
    EXPECT_EQ(rig.brushes().built_revision, 1u);
    EXPECT_FALSE(rig.brushes().pending.has_value());
    if (rig.brushes().job) {
        const nav::NavJob* job = rig.brushes().job->navigation();
        ASSERT_NE(job, nullptr);
        while (!job->thread_done()) std::this_thread::yield();
    }
    rig.at(3050, 1);
    rig.step();
    EXPECT_NE(rig.nav().nav_graph, loaded);
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
    EXPECT_TRUE(rig.nav().box_entry_cache.empty());
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_TRUE(nav_current_for_brushes_cod1(rig.server()));
    EXPECT_EQ(rig.build.builds(), 2);
    EXPECT_NE(log.text().find(REBUILT_LINE), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("brov_server::server::bot_world"), std::string::npos);
}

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
    EXPECT_EQ(rig.brushes().pending->first_seen, 10000);
    const std::uint64_t generation = rig.nav().nav_generation;
    rig.at(12000, 10);
    rig.step();
    // The rebuild's input is the load's, so the registry answers at once.
    EXPECT_EQ(rig.brushes().built_revision, 10u);
    EXPECT_FALSE(rig.brushes().pending.has_value());
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
}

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
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, loaded);
    rig.at(3000, 2);
    rig.step();
    rig.at(6000, 2);
    rig.step();
    EXPECT_EQ(rig.nav().nav_graph, loaded);
    EXPECT_EQ(rig.build.builds(), 2);
}

TEST(LevelBotsStartCod1, RebuildsTheBotWorldDropsTheRebuildAndKeepsTheRecords) {
    UpkeepRig rig;
    ServerStateCod1& server = rig.server();
    // The level side's own hook, not the recording one.
    server.level_side = std::make_unique<testing::NoLevelCod1>();
    server.bots.manager.records[3].name = "three";
    server.bots.driver.sight_cache[3] = {};
    server.bots.driver.cover_cache[3] = {};
    rig.at(0, 0);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    rig.open_door();
    rig.at(100, 1);
    rig.step();
    rig.build.hold_phases();
    rig.at(2100, 1);
    rig.step();
    ASSERT_TRUE(rig.brushes().job.has_value());
    rig.build.wait_until([](int builds, int) { return builds == 2; });
    const std::uint64_t generation = rig.nav().nav_generation;
    server.bots.vehicle_nodes.vehicles[{40, 1}] = {};
    server.bots.vehicle_nodes.nav_generation = 5;

    level_bots_start_cod1(server, door_room_level());
    EXPECT_EQ(server.bots.manager.records.at(3).name, "three");
    EXPECT_TRUE(server.bots.driver.sight_cache.empty());
    EXPECT_TRUE(server.bots.driver.cover_cache.empty());
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
    EXPECT_FALSE(rig.nav().nav_job.has_value());
    EXPECT_EQ(rig.nav().nav_generation, generation + 1);
    EXPECT_FALSE(rig.brushes().job.has_value());
    EXPECT_FALSE(rig.brushes().pending.has_value());
    EXPECT_TRUE(server.bots.vehicle_nodes.vehicles.empty());
    EXPECT_EQ(server.bots.vehicle_nodes.nav_generation, 0u);
    EXPECT_TRUE(server.bots.vehicle_nodes.rest_nodes->empty());
    EXPECT_TRUE(server.bots.vehicle_nodes.near_nodes->empty());
    // The dropped rebuild ends on its own; its graph is never installed.
    rig.build.allow_phases(1000);
    nav::testing::wait_until_idle(rig.registry);
    EXPECT_EQ(rig.nav().nav_graph, nullptr);
}

TEST(RestartBotsWorldCod1, KeepsTheLevelWorldAndTheRecordsAndDropsTheGraphAndMemories) {
    UpkeepRig rig;
    ServerStateCod1& server = rig.server();
    server.bots.manager.records[2].name = "two";
    server.bots.driver.spot_memory[2] = {};
    rig.at(0, 0);
    rig.step();
    ASSERT_NE(rig.nav().nav_graph, nullptr);
    const std::uint64_t generation = rig.nav().nav_generation;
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
    EXPECT_NE(rig.nav().nav_graph, nullptr);
}

TEST(LevelNavSourceCod1, TheLiveWorldsTheSpawnSeedsAndTheArchiveEntry) {
    UpkeepRig rig;
    EXPECT_EQ(nav_game_variant_cod1(1), 0);
    EXPECT_EQ(nav_game_variant_cod1(6), 1);
    EXPECT_EQ(nav_game_variant_cod1(22), 2);
    const std::shared_ptr<const nav::LevelNavSource> source = level_nav_source_cod1(rig.server());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->collision.get(), &rig.server().game_world.level_world->collision);
    EXPECT_EQ(source->map_world.get(), &rig.server().game_world.level_world->map);
    EXPECT_EQ(source->seed_points, (std::vector<math::Vec3>{{0, 0, 8}}));
    EXPECT_EQ(source->map_identity, 0x1234u);
    EXPECT_TRUE(source->no_go_volumes.empty());
    rig.r.server.game_world.level_world.reset();
    EXPECT_EQ(level_nav_source_cod1(rig.server()), nullptr);
}

TEST(LevelBrushRevisionCod1, ReadsTheLevelsCounterAndZeroWithoutALevel) {
    UpkeepRig rig;
    rig.at(0, 7);
    EXPECT_EQ(level_brush_revision_cod1(rig.server()), 7u);
    rig.r.server.level.reset();
    EXPECT_EQ(level_brush_revision_cod1(rig.server()), 0u);
}

// A server with two players of one team 60 units apart on a corridor
// graph: the bot in slot 0, stuck for 12 frames, and its teammate in slot
// 1, whose route runs back through the bot's node.
struct GiveWayServer {
    testing::RecordedServer r = testing::recorded_server();
    std::vector<bots::CurrentRoute> routed{{1, 0, {}}};

    GiveWayServer() {
        ServerStateCod1& server = r.server;
        for (std::size_t slot = 0; slot < 2; ++slot) {
            server.slots.at(slot) = init_client_channel_cod1(
                server.engine.clients[slot], test_client_address_cod1(slot), 0, 0, "\\name\\p");
            server.engine.clients[slot].state = CS_ACTIVE;
            PlayerCod1& player = server.slots[slot]->player.emplace(
                new_player_cod1({60.0f * static_cast<float>(slot), 0, 0}, 0.0f, {0, 0, 0}));
            player.move.life_state = brov::cod1::LifeState::Playing;
            player.move.dead = false;
        }
        std::vector<math::Vec3> corridor;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        for (std::uint32_t id = 0; id < 5; ++id) {
            corridor.push_back({48.0f * static_cast<float>(id) - 96.0f, 0, 0});
            if (id > 0) edges.emplace_back(id, id - 1);
        }
        server.bots.nav.nav_graph =
            std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from(corridor, edges));
        server.bots.driver.stuck_counters[0].near_count = 12;
        server.bots.driver.route_map[1].path = {4, 3, 2, 1, 0};
    }
    const nav::NavGraph* graph() const { return r.server.bots.nav.nav_graph.get(); }
};

TEST(BotBrainCod1, GivesWayToATeammateAndCarriesTheGiveWayToTheNextFrame) {
    GiveWayServer s;
    const bots::BotRecord record;
    BotWorldCod1 world(s.r.server);
    bots::cod1::BotBrainCod1 first(world);
    const std::optional<bots::GiveWayAnswer> started =
        first.give_way_plan(0, {}, s.graph(), record, s.routed);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->teammate, 1u);
    EXPECT_EQ(started->value, 80.0f);
    EXPECT_EQ(started->recorded, (math::Vec3{0, 0, 0}));
    // The teammate, not stuck, gives none.
    EXPECT_EQ(first.give_way_plan(1, {}, s.graph(), record, s.routed), std::nullopt);

    // The frame keeps the answer; the next frame's brain carries it on even
    // with the route gone, and this frame's books stay as they were taken.
    s.r.server.bots.driver.give_way_memory[0] = *started;
    s.r.server.bots.driver.route_map.clear();
    EXPECT_EQ(first.give_way_plan(0, {}, s.graph(), record, s.routed)->value, 80.0f);
    bots::cod1::BotBrainCod1 next(world);
    const std::optional<bots::GiveWayAnswer> going_on =
        next.give_way_plan(0, {}, s.graph(), record, s.routed);
    ASSERT_TRUE(going_on.has_value());
    EXPECT_EQ(going_on->value, 79.0f);
    EXPECT_EQ(going_on->point, started->point);
}

TEST(BotBrainCod1, GivesNoWayToABotNotListedWithARouteOrWithoutAServer) {
    GiveWayServer s;
    const bots::BotRecord record;
    BotWorldCod1 world(s.r.server);
    bots::cod1::BotBrainCod1 brain(world);
    EXPECT_EQ(brain.give_way_plan(0, {}, s.graph(), record, {}), std::nullopt);
    bots::cod1::BotBrainCod1 alone;
    EXPECT_EQ(alone.give_way_plan(0, {}, s.graph(), record, s.routed), std::nullopt);
}

}  // namespace
}  // namespace brov::hosts::cod1

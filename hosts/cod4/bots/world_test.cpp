#include "hosts/cod4/bots/world.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/internal_error.h"
#include "bots/cod4/brain_adapter.h"
#include "bots/cod4/driver.h"
#include "bots/cod4/driver_testing.h"
#include "bots/cod4/hooks.h"
#include "bots/cod4/nav_inputs.h"
#include "bots/cod4/turrets.h"
#include "bots/driver_testing.h"
#include "bots/frame_testing.h"
#include "engine/cvars.h"
#include "game/builtins/client.h"
#include "game/cod1/nav_probe.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_bodies_testing.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host.h"
#include "nav/graph.h"
#include "nav/graph_testing.h"
#include "nav/level_source.h"
#include "nav/probe_params.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/collision/clip_world_testing.h"
#include "world/entity_numbers.h"
#include "world/entity_text.h"

namespace brov::hosts::cod4 {
namespace {

using bots::cod4::BotBrainCod4;
using bots::cod4::BotHostCod4;
using bots::cod4::Cod4BotAdapter;
using bots::cod4::Cod4BotPool;
using bots::cod4::Cod4TickSeams;
using bots::cod4::NeutralBotAdapterCod4;
using bots::cod4::fall_allowance_of_cod4;
using bots::cod4::take_bot_requests_cod4;

// The console host with the test level running and `bots` bots in it.
struct DriverRig4 {
    explicit DriverRig4(int bots = 1) : DriverRig4(bots, {}, game::cod4::testing::cod4_level_data()) {}
    // With the map script `map_script` (none: the test level's own) and the
    // level data `data`.
    DriverRig4(int bots, std::string_view map_script, game::cod4::Cod4LevelData data)
        : host(testing::console_host_cod4()) {
        install_bot_admin_cod4(host);
        if (!map_script.empty()) fixture.f.scripts["maps/mp/t1.gsc"] = std::string(map_script);
        fixture.load(std::move(data));
        host.running_level = std::make_unique<game::script::Level>(std::move(*fixture.level));
        for (int i = 0; i < bots; ++i)
            EXPECT_EQ(add_bot_cod4(host, bots::BOT_TEAM_AUTO, std::nullopt), std::size_t(i));
    }
    game::level::LevelState& level() { return *host.running_level->state; }
    BotHostStateCod4& state() { return *bot_host_state_cod4(host); }
    game::cod4::HostState& cod4() { return game::cod4::cod4_host_state(level()); }
    template <typename Edit>
    void edit_player(std::size_t slot, Edit edit) {
        bots::cod4::testing::edit_player_cod4(level(), slot, edit);
    }
    void set_other_flags(std::size_t slot, std::uint32_t flags) {
        bots::cod4::testing::set_other_flags_cod4(level(), slot, flags);
    }
    void stand(std::size_t slot, const math::Vec3& origin) { bots::cod4::testing::stand_cod4(level(), slot, origin); }
    void refresh() { refresh_bot_views_cod4(state(), *host.running_level); }

    Cod4Host host;
    game::cod4::testing::Cod4Level fixture;
    BotWorldCod4 world{host};
};

TEST(Cod4BotLanding, OnlyAnActiveBotsNewerUsercmdsRun) {
    DriverRig4 rig;
    Cod4Slot& slot = rig.host.slots[0];
    slot.last_usercmd_time = 100;
    std::vector<brov::cod4::Cod4UserCmd> cmds(3);
    cmds[0].server_time = 150;
    cmds[1].server_time = 150;
    cmds[2].server_time = 120;
    // Still connecting: nothing lands and the time stays.
    rig.world.land_usercmds(0, cmds);
    EXPECT_EQ(slot.last_usercmd_time, 100);
    rig.host.engine.clients[0].state = engine::ConnState::Primed;
    rig.world.land_usercmds(0, cmds);
    EXPECT_EQ(slot.last_usercmd_time, 100);
    rig.host.engine.clients[0].state = engine::ConnState::Active;
    std::vector<brov::cod4::Cod4UserCmd> same(1);
    same[0].server_time = 100;
    rig.world.land_usercmds(0, same);
    EXPECT_EQ(slot.last_usercmd_time, 100);
    rig.world.land_usercmds(0, cmds);
    EXPECT_EQ(slot.last_usercmd_time, 150);
    EXPECT_THROW(rig.world.land_usercmds(rig.host.engine.clients.size(), cmds), InternalError);
}

TEST(Cod4BotLanding, CommandsRunAsTheBotsNextReliableCommand) {
    DriverRig4 rig(2);
    engine::set_cvar(rig.level().cvars(), "sv_floodprotect", "0");
    bots::BotRecord& record = rig.state().admin.records.at(0);
    record.kill_request = true;
    record.seat_change_request = true;
    record.quick_chat_choice = 2;
    std::vector<bots::BotCommand> commands;
    take_bot_requests_cod4(record, 0, commands);
    EXPECT_EQ(commands, (std::vector<bots::BotCommand>{{0, "kill"}, {0, "prevvehslot"}}));
    EXPECT_FALSE(record.kill_request);
    EXPECT_FALSE(record.seat_change_request);
    EXPECT_EQ(record.quick_chat_choice, 255);

    // The second bot leaves during the tick: its command is dropped.
    commands.push_back({1, "kill"});
    commands.push_back({5, "kill"});
    const std::int32_t before0 = rig.host.slots[0].last_client_command;
    const std::int32_t before1 = rig.host.slots[1].last_client_command;
    rig.host.engine.clients[1].state = engine::ConnState::Dropped;
    land_bot_commands_cod4(rig.world, rig.host.engine.clients.size(), commands);
    EXPECT_EQ(rig.host.slots[0].last_client_command, before0 + 2);
    EXPECT_EQ(rig.host.slots[1].last_client_command, before1);
    EXPECT_FALSE(rig.state().admin.records.contains(1));
    EXPECT_EQ(rig.state().game.in_play.size(), rig.host.engine.clients.size());
}

TEST(Cod4BotTick, WithoutBotsOnlyTheManageStepIsProfiled) {
    DriverRig4 rig(0);
    dynamic_cast<Cod4BotAdmin&>(*rig.host.bot_admin).create_state(bots::BotSettings{});
    bots::testing::EventLog log;
    bots::testing::RecordingProfiler profiler(log);
    game::builtins::queue_client_command(rig.level(), 0, "print \"queued\"");
    ASSERT_FALSE(rig.level().outgoing.commands.empty());
    bot_tick_cod4(rig.host, &profiler);
    EXPECT_EQ(log, (bots::testing::EventLog{"open bots/manage", "close bots/manage"}));
    // What the game queued is delivered all the same.
    EXPECT_TRUE(rig.level().outgoing.commands.empty());
    EXPECT_EQ(rig.state().driver.frame_counter, 0u);
}

TEST(Cod4BotTick, WithBotsThePhasesRunInOrderAndTheTickViewsAreCleared) {
    DriverRig4 rig(1);
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    bots::testing::EventLog log;
    bots::testing::RecordingProfiler profiler(log);
    profiler.collecting = false;
    bot_tick_cod4(rig.host, &profiler);
    EXPECT_EQ(
        log, (bots::testing::EventLog{
                 "open bots/manage", "open bots/nav tick", "open bots/commands and inputs", "open bots/sense",
                 "open bots/covers", "open bots/deal", "open bots/bodies and paths", "open bots/plans",
                 "open plans/gather", "open plans/map", "open bots/land", "open bots/moves"}));
    EXPECT_TRUE(rig.state().game.client_views.empty());
    EXPECT_EQ(rig.state().game.bot_clock, 0);
    EXPECT_EQ(rig.state().game.in_play.size(), rig.host.engine.clients.size());
    // The CoD4 tick keeps no frame counter.
    EXPECT_EQ(rig.state().driver.frame_counter, 0u);
}

TEST(Cod4BotSense, ABotSeesItsEnemyAndKeepsTheSightForUnderATenthOfASecond) {
    DriverRig4 rig(2);
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dm");
    rig.stand(0, {0.0f, 0.0f, 0.0f});
    rig.stand(1, {300.0f, 0.0f, 0.0f});
    rig.refresh();
    BotHostStateCod4& state = rig.state();
    game::script::Level& level = *rig.host.running_level;
    const std::vector<std::int32_t> teams(rig.host.engine.clients.size(), 0);
    state.new_bot_shoot = true;
    // Without the collision handles nobody sees.
    EXPECT_EQ(refresh_bot_sight_cod4(state, level, 0, teams), std::nullopt);
    auto world = std::make_shared<world::CollisionWorld>();
    world->attach_clip_world(std::make_shared<world::testing::ScriptedClipWorld>());
    state.game.collision_handles = Cod4CollisionHandles{world, world->clip_world};
    std::optional<bots::Sighting> sight = refresh_bot_sight_cod4(state, level, 0, teams);
    ASSERT_TRUE(sight);
    EXPECT_TRUE(sight->seen);
    EXPECT_EQ(sight->slot, 1u);
    // Behind the bot, outside its view cone.
    rig.edit_player(1, [](game::cod4::PlayerStateCod4& ps) { ps.origin = {-300.0f, 0.0f, 0.0f}; });
    rig.refresh();
    sight = refresh_bot_sight_cod4(state, level, 0, teams);
    ASSERT_TRUE(sight);
    EXPECT_FALSE(sight->seen);
    rig.edit_player(1, [](game::cod4::PlayerStateCod4& ps) { ps.origin = {300.0f, 0.0f, 0.0f}; });
    rig.refresh();
    // Dead, or with shooting off: no sight at all.
    rig.level().client_record(0)->dead = true;
    EXPECT_EQ(refresh_bot_sight_cod4(state, level, 0, teams), std::nullopt);
    rig.level().client_record(0)->dead = false;
    state.new_bot_shoot = false;
    EXPECT_EQ(refresh_bot_sight_cod4(state, level, 0, teams), std::nullopt);
    state.new_bot_shoot = true;

    const std::vector<std::uint64_t> slots = {0};
    rig.level().level_clock.time = 1000;
    sense_bot_sights_cod4(rig.world, level, slots, teams);
    ASSERT_TRUE(state.driver.sight_cache.contains(0));
    EXPECT_EQ(state.driver.sight_cache.at(0).time, 1000);
    EXPECT_TRUE(state.driver.sight_cache.at(0).sight.seen);
    rig.level().level_clock.time = 1099;
    sense_bot_sights_cod4(rig.world, level, slots, teams);
    EXPECT_EQ(state.driver.sight_cache.at(0).time, 1000);
    rig.level().level_clock.time = 1100;
    sense_bot_sights_cod4(rig.world, level, slots, teams);
    EXPECT_EQ(state.driver.sight_cache.at(0).time, 1100);
}

// The level's solid crate between a bot and its enemy hides him through the
// tick's hooks, from the bot's eye and from the gun it would man; with the
// lines beside the crate he is seen.
TEST(Cod4BotSense, ASolidModelOnTheLineHidesTheEnemyFromTheBotAndItsGun) {
    game::cod4::Cod4LevelData data = game::cod4::testing::cod4_level_data();
    data.models = game::cod4::testing::crate_and_lid_models_cod4();
    DriverRig4 rig(2, game::cod4::testing::CRATE_MAP_GSC_COD4, std::move(data));
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dm");
    BotHostStateCod4& state = rig.state();
    state.new_bot_shoot = true;
    auto world = std::make_shared<world::CollisionWorld>();
    world->attach_clip_world(std::make_shared<world::testing::ScriptedClipWorld>());
    state.game.collision_handles = Cod4CollisionHandles{world, world->clip_world};
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 hooks(rig.world, adapter);
    const std::vector<std::int32_t> teams(rig.host.engine.clients.size(), 0);
    // The bot looks down at its enemy below; the crate left undamageable
    // lies flat at (170, 100, 40), its floor over x, y >= 0, x + y <= 32.
    const auto look = [&](float x) {
        rig.stand(0, {x, 105.0f, 200.0f});
        rig.edit_player(0, [](game::cod4::PlayerStateCod4& ps) { ps.viewangles = {89.0f, 0.0f, 0.0f}; });
        rig.stand(1, {x, 105.0f, -100.0f});
        rig.refresh();
        (void)hooks.objective_inputs();
        const bots::Sighting sight = hooks.sight(0, teams);
        // A gun 10 units back, facing +x, its line crossing the crate's
        // floor where the bot's does.
        bots::BotTurret gun;
        gun.arc = {-45.0f, 45.0f};
        gun.origin = {x - 10.0f, 105.0f, 200.0f};
        const bots::cod4::Cod4AdapterGame game = bots::cod4::adapter_game_cod4(*rig.host.running_level);
        const std::optional<bots::TurretTarget> target =
            bots::cod4::first_visible_candidate_cod4(gun, gun.origin, bots::cod4::gun_game_cod4(state, game), 0, teams);
        end_bot_tick_cod4(state.game);
        return std::pair(sight, target);
    };
    const auto [hidden, covered] = look(180.0f);
    EXPECT_FALSE(hidden.seen);
    EXPECT_FALSE(covered);
    const auto [beside, open] = look(240.0f);
    EXPECT_TRUE(beside.seen);
    EXPECT_EQ(beside.slot, 1u);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->slot, 1u);
    // The end of the tick forgets the blockers.
    EXPECT_TRUE(state.game.blocker_list.empty());
}

TEST(Cod4BotSense, TheShootSettingIsTheStatesFlagWhichStartUpBotsSetWithoutTheCvar) {
    // Bots added by the console read "br_bot_shoot", which a CoD4 server
    // does not hold: they neither shoot nor look.
    DriverRig4 added(2);
    EXPECT_FALSE(added.state().new_bot_shoot);
    added.stand(0, {0.0f, 0.0f, 0.0f});
    added.stand(1, {300.0f, 0.0f, 0.0f});
    added.refresh();
    auto world = std::make_shared<world::CollisionWorld>();
    world->attach_clip_world(std::make_shared<world::testing::ScriptedClipWorld>());
    added.state().game.collision_handles = Cod4CollisionHandles{world, world->clip_world};
    const std::vector<std::int32_t> teams(added.host.engine.clients.size(), 0);
    EXPECT_EQ(refresh_bot_sight_cod4(added.state(), *added.host.running_level, 0, teams), std::nullopt);

    // Start-up bots take the command line's choice, which the first push of
    // the settings (the cvar still missing) leaves in place.
    DriverRig4 started(0);
    engine::set_cvar(started.level().cvars(), "g_gametype", "dm");
    ASSERT_EQ(add_bots_at_start_cod4(started.host, 2, true).size(), 2u);
    apply_bot_settings_cod4(started.state(), read_bot_settings_cod4(started.host));
    apply_bot_settings_cod4(started.state(), read_bot_settings_cod4(started.host));
    EXPECT_TRUE(started.state().new_bot_shoot);
    started.stand(0, {0.0f, 0.0f, 0.0f});
    started.stand(1, {300.0f, 0.0f, 0.0f});
    started.refresh();
    started.state().game.collision_handles = Cod4CollisionHandles{world, world->clip_world};
    const std::optional<bots::Sighting> sight =
        refresh_bot_sight_cod4(started.state(), *started.host.running_level, 0, teams);
    ASSERT_TRUE(sight);
    EXPECT_TRUE(sight->seen);
}

// The adapter's double: it records what the tick asks of it and makes one
// usercmd, 10 ms past the bot clock, for each bot it is given a fight for.
class RecordingAdapter4 final : public Cod4BotAdapter {
  public:
    void bot_adapter_cod4(BotHostStateCod4&, std::uint64_t slot, std::span<const std::string> menus,
                          std::uint32_t server_id, std::vector<bots::BotCommand>&) override {
        menu_asks.push_back(slot);
        menu_counts.push_back(menus.size());
        server_ids.push_back(server_id);
    }
    std::vector<bots::NoiseEvent> gather_noises_cod4(BotHostStateCod4& state, game::script::Level&) override {
        views_at_noises.push_back(state.game.client_views.size());
        return {};
    }
    void note_attacker_cod4(BotHostStateCod4&, game::script::Level&, std::uint64_t slot) override {
        attacker_notes.push_back(slot);
    }
    std::optional<std::vector<brov::cod4::Cod4UserCmd>> build_bot_usercmds_cod4(
        bots::cod4::BotWorld& world, std::uint64_t slot, const bots::BotUsercmd& fight,
        const bots::BotView&) override {
        fights.emplace_back(slot, fight);
        brov::cod4::Cod4UserCmd cmd;
        cmd.server_time = world.bot_state()->game.bot_clock + 10;
        return std::vector<brov::cod4::Cod4UserCmd>{cmd};
    }

    std::vector<std::uint64_t> menu_asks;
    std::vector<std::size_t> menu_counts;
    std::vector<std::uint32_t> server_ids;
    std::vector<std::size_t> views_at_noises;
    std::vector<std::uint64_t> attacker_notes;
    std::vector<std::pair<std::uint64_t, bots::BotUsercmd>> fights;
};

// A brain that sends every bot to `target` and marks its fight usercmd.
class GoingBrain4 final : public bots::testing::BotBrainTesting<bots::BotUsercmd> {
  public:
    explicit GoingBrain4(const math::Vec3& to) : target(to) {}
    bots::ReactionGoal pick_reaction_goal(bots::BotRecord&, bots::BotView&) override {
        return bots::ReactionGoal{bots::GOAL_GO_TO, target};
    }
    bots::BotUsercmd bot_grenade_and_fight(bots::BotRecord&, bots::BotView&) override {
        bots::BotUsercmd cmd;
        cmd.forwardmove = 127;
        return cmd;
    }
    math::Vec3 target;
};

// Tactics whose wall probes and blocked directions count their runs.
class CountingTactics4 final : public bots::testing::BotTacticsTesting {
  public:
    bots::WallProbes probe_walls_around(const world::CollisionWorld&, const math::Vec3&,
                                        const bots::BotView&) override {
        ++wall_probes;
        bots::WallProbes made;
        made.hits[3].found = true;
        return made;
    }
    bool check_engage_ready(const bots::BotRecord&, const bots::BotView&) override { return true; }
    std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld&,
                                                     const math::Vec3&) override {
        ++blocked_probes;
        return {1, 0, 0, 0, 0, 0, 0, 0};
    }
    int wall_probes = 0;
    int blocked_probes = 0;
};

// A pool that reports `threads` threads and runs the CoD4 plans on this
// thread, counting its sections.
class CountingPool4 final : public bots::testing::BotPoolTesting {
  public:
    explicit CountingPool4(BotHostCod4& host) : inner(host) {}
    std::size_t thread_count() const override { return 2; }
    std::vector<bots::CoverChoice> cover_section(std::span<const bots::CoverInput> inputs,
                                                 const nav::NavGraph& graph,
                                                 const world::CollisionWorld& world) override {
        ++cover_sections;
        return inner.cover_section(inputs, graph, world);
    }
    std::vector<bots::PlanResult> plans_section(std::span<const bots::PlanInput> inputs) override {
        const bots::ScopedBotsThreadCount alone(1);
        plan_sections.push_back(inputs.size());
        for (const bots::PlanInput& input : inputs) plan_moves.push_back(input.plan_move);
        std::vector<bots::PlanResult> plans = inner.plans_section(inputs);
        for (const bots::PlanResult& plan : plans) routed_plans += plan.route != nullptr ? 1 : 0;
        return plans;
    }
    Cod4BotPool inner;
    int cover_sections = 0;
    std::vector<std::size_t> plan_sections;
    std::vector<std::optional<bots::PlanMove>> plan_moves;
    int routed_plans = 0;
};

// The test level with the demo room's collision gathered as its navigation
// source, a hand-made graph along the room's floor whose edges all carry
// flag 4, and two active bots on one spot of it.
struct RoomTick4 {
    RoomTick4() : rig(2), bots_host(rig.world, adapter), pool(bots_host) {
        const Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> room =
            game::cod4::testing::playing_level_world_cod4();
        EXPECT_TRUE(room) << (room ? "" : room.error().joined());
        const std::vector<world::SpawnArgs> entities =
            world::split_entity_blocks(tools::cod4_demo_entity_string());
        BotHostStateCod4& state = rig.state();
        state.nav.cod4_nav_source = bots::cod4::gather_cod4_nav_inputs(*room, entities, {});
        state.nav.cod4_asset_handle = *room;
        nav::NavGraph graph = nav::testing::finished_graph_from(
            {{28, 28, 0}, {28, 76, 0}, {28, 124, 0}, {28, 172, 0}, {28, 220, 0}},
            {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}});
        for (auto& edges : graph.edges)
            for (nav::NavEdge& edge : edges) edge.flag4 = true;
        state.nav.nav_graph = std::make_shared<const nav::NavGraph>(std::move(graph));
        for (std::size_t slot : {0u, 1u}) {
            rig.host.engine.clients[slot].state = engine::ConnState::Active;
            rig.stand(slot, {28.0f, 28.0f, 0.0f});
        }
        state.game.first_level_time = rig.level().level_clock.time - 5000;
    }
    Cod4TickSeams seams() { return Cod4TickSeams{profiler, brain, pool, tactics, adapter}; }
    void tick() { bot_tick_cod4(rig.host, seams()); }

    // The player move the server installs at start for the walk tests.
    nav::ScopedDefaultMoveProbe move{std::make_shared<game::cod1::NavProbeCod1>()};
    DriverRig4 rig;
    RecordingAdapter4 adapter;
    BotHostCod4 bots_host;
    bots::testing::EventLog log;
    bots::testing::RecordingProfiler profiler{log};
    GoingBrain4 brain{{28.0f, 220.0f, 0.0f}};
    CountingPool4 pool;
    CountingTactics4 tactics;
};

// The attacker note published for a bot before its sight is its sense
// record's attacker; a note about another bot is not.
TEST(Cod4BotTick, TheSurveyTakesTheBotsOwnAttackerNote) {
    RoomTick4 room;
    room.rig.refresh();
    BotHostStateCod4& state = room.rig.state();
    state.game.attacker_note = bots::cod4::AttackerNote{0, true, 1, 120, {}};
    std::optional<bots::BotView> view = room.bots_host.survey(0, bots::Sighting{}, bots::SenseHint{});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->attacker_known);
    EXPECT_EQ(view->attacker_slot, 1u);
    EXPECT_EQ(view->attacker_age, 120);
    view = room.bots_host.survey(1, bots::Sighting{}, bots::SenseHint{});
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->attacker_known);
    state.game.attacker_note = bots::cod4::AttackerNote{1, false, 0, 0, {}};
    view = room.bots_host.survey(1, bots::Sighting{}, bots::SenseHint{});
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->attacker_known);
}

TEST(Cod4BotTick, BotsOnTheRoomGetSenseRecordsPlansAndRoutes) {
    RoomTick4 room;
    BotHostStateCod4& state = room.rig.state();
    room.profiler.collecting = false;
    room.tick();

    // The adapter is asked for the noises once, with the tick's views in,
    // and for each bot's menus (all 32) and attacker note.
    EXPECT_EQ(room.adapter.views_at_noises.size(), 1u);
    EXPECT_GE(room.adapter.views_at_noises.at(0), 2u);
    EXPECT_EQ(room.adapter.menu_asks, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(room.adapter.menu_counts, (std::vector<std::size_t>{32, 32}));
    EXPECT_EQ(room.adapter.server_ids, (std::vector<std::uint32_t>(2, room.rig.host.engine.server_id)));
    EXPECT_EQ(room.adapter.attacker_notes, (std::vector<std::uint64_t>{0, 1}));

    // Both bots took part: the plans ran for the two of them with a route
    // step each, and the covers waited for them.
    EXPECT_EQ(room.pool.plan_sections, (std::vector<std::size_t>{2}));
    EXPECT_EQ(room.pool.routed_plans, 2);
    for (const std::string label : {"open bots/cover and vantage", "open bots/route",
                                    "open probes/drops and walls", "open bots/think"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(std::count(room.log.begin(), room.log.end(), label), 2);
    }

    // Each bot follows a route toward the far end, and the flag-4 edge it
    // crosses is noted by its far node.
    for (std::uint64_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        const nav::FollowerState& route = state.driver.route_map.at(slot);
        ASSERT_FALSE(route.path.empty());
        EXPECT_EQ(route.path.back(), 4u);
        ASSERT_GE(route.path_index, 1u);
        ASSERT_LT(route.path_index, route.path.size());
        EXPECT_EQ(state.game.route_edge_notes.at(slot), route.path[route.path_index]);
    }

    // Two bots on one spot probe once through the memo.
    EXPECT_EQ(room.tactics.wall_probes, 1);
    EXPECT_EQ(room.tactics.blocked_probes, 1);
    EXPECT_EQ(state.game.probe_memo.walls.size(), 1u);
    EXPECT_EQ(state.game.probe_memo.blocked.size(), 1u);

    // The fight step's usercmds went through the adapter and landed.
    ASSERT_EQ(room.adapter.fights.size(), 2u);
    EXPECT_EQ(room.adapter.fights[0].second.forwardmove, 127);
    const std::int32_t landed = room.rig.level().level_clock.time + 10;
    EXPECT_EQ(room.rig.host.slots[0].last_usercmd_time, landed);
    EXPECT_EQ(room.rig.host.slots[1].last_usercmd_time, landed);

    // The tick's views are gone, no frame was counted, and the in-play flags
    // are kept.
    EXPECT_TRUE(state.game.client_views.empty());
    EXPECT_EQ(state.driver.frame_counter, 0u);
    ASSERT_EQ(state.game.in_play.size(), room.rig.host.engine.clients.size());
    EXPECT_EQ(state.game.in_play[0], 1);
}

// The plans' route step simulates from the bot's move view row, as the
// per-bot loop's follower does from the game.
TEST(Cod4BotTick, EachPlanTakesTheBotsMoveStateAndFallAllowanceFromItsMoveViewRow) {
    RoomTick4 room;
    room.profiler.collecting = false;
    room.tick();
    ASSERT_EQ(room.pool.plan_moves.size(), 2u);
    for (std::uint64_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        const std::optional<bots::PlanMove>& move = room.pool.plan_moves[slot];
        ASSERT_TRUE(move);
        ASSERT_TRUE(move->move_state);
        EXPECT_TRUE(move->move_state->on_ground);
        EXPECT_FALSE(move->move_state->on_ladder);
        EXPECT_EQ(move->fall_allowance, fall_allowance_of_cod4(room.rig.host.running_level.get(), slot));
    }
}

TEST(Cod4BotTick, AnEdgeWithoutFlagFourLeavesNoNoteAndAFreeSlotLandsNothing) {
    RoomTick4 room;
    BotHostStateCod4& state = room.rig.state();
    nav::NavGraph plain = *state.nav.nav_graph;
    for (auto& edges : plain.edges)
        for (nav::NavEdge& edge : edges) edge.flag4 = false;
    state.nav.nav_graph = std::make_shared<const nav::NavGraph>(std::move(plain));
    state.game.route_edge_notes[0] = 9;
    room.tick();
    EXPECT_FALSE(state.game.route_edge_notes.contains(0));
    EXPECT_FALSE(state.game.route_edge_notes.contains(1));

    // A bot whose client left during the tick's think lands nothing.
    const std::int32_t before = room.rig.host.slots[1].last_usercmd_time;
    room.rig.level().level_clock.time += 50;
    room.adapter.fights.clear();
    class LeavingBrain final : public bots::testing::BotBrainTesting<bots::BotUsercmd> {
      public:
        explicit LeavingBrain(Cod4Host& host) : host_(host) {}
        bots::BotUsercmd bot_grenade_and_fight(bots::BotRecord&, bots::BotView&) override {
            host_.engine.clients[1].in_use = false;
            return {};
        }

      private:
        Cod4Host& host_;
    } leaving(room.rig.host);
    bot_tick_cod4(room.rig.host,
                  Cod4TickSeams{room.profiler, leaving, room.pool, room.tactics, room.adapter});
    EXPECT_EQ(room.rig.host.slots[1].last_usercmd_time, before);
    EXPECT_FALSE(state.admin.records.contains(1));
}

TEST(Cod4BotTick, WithoutTheNavigationSourceNoBotTakesPartAndWithItTheTicksOwnAdapterLands) {
    RoomTick4 room;
    BotHostStateCod4& state = room.rig.state();
    state.nav.cod4_nav_source.reset();
    const std::int32_t before = room.rig.host.slots[0].last_usercmd_time;
    room.tick();
    EXPECT_TRUE(room.adapter.fights.empty());
    EXPECT_TRUE(room.pool.plan_sections.empty());
    EXPECT_TRUE(state.driver.route_map.empty());
    EXPECT_EQ(room.rig.host.slots[0].last_usercmd_time, before);

    // With its source back and the tick's own seams, the bots take part and
    // the brain adapter lands each bot's usercmd, stamped 50 ms on.
    RoomTick4 again;
    const std::int32_t kept = again.rig.host.slots[0].last_usercmd_time;
    bot_tick_cod4(again.rig.host);
    EXPECT_TRUE(again.rig.state().driver.route_map.contains(0));
    EXPECT_GT(again.rig.host.slots[0].last_usercmd_time, kept);
}

// Two bots of one side 48 units apart on the room's corridor graph: bot 0
// has stood still for 12 ticks on its first node and bot 1's kept route runs
// back through that node, so bot 0 gives way to it.
TEST(Cod4BotTick, ABotGivesWayToATeammateWhoseRouteRunsThroughItAndKeepsItForTheNextTick) {
    RoomTick4 room;
    Cod4Host& host = room.rig.host;
    const math::Vec3 here{28.0f, 28.0f, 0.0f};
    room.rig.stand(1, {28.0f, 76.0f, 0.0f});
    const std::vector<std::int32_t> teams = team_list_cod4(room.rig.world);
    ASSERT_GE(teams.size(), 2u);
    ASSERT_EQ(teams[0], teams[1]);
    bots::BotDriverMemory& memory = room.rig.state().driver;
    memory.stuck_counters[0].near_anchor = here;
    memory.stuck_counters[0].near_count = 12;
    memory.route_map[1].path = {4, 3, 2, 1, 0};

    BotBrainCod4 giving(cod4_give_way_books(room.rig.world));
    bot_tick_cod4(host, Cod4TickSeams{room.profiler, giving, room.pool, room.tactics, room.adapter});
    ASSERT_EQ(room.pool.plan_sections, (std::vector<std::size_t>{2}));
    ASSERT_TRUE(memory.give_way_memory.contains(0));
    EXPECT_EQ(memory.give_way_memory[0].teammate, 1u);
    EXPECT_EQ(memory.give_way_memory[0].value, 80.0f);
    EXPECT_EQ(memory.give_way_memory[0].recorded, here);
    // The teammate, not stuck, gives no way.
    EXPECT_FALSE(memory.give_way_memory.contains(1));

    // The next tick's brain carries the give-way on, a tick shorter.
    memory.route_map[1].path = {4, 3, 2, 1, 0};
    memory.route_map[1].path_index = 0;
    room.rig.level().level_clock.time += 50;
    BotBrainCod4 next(cod4_give_way_books(room.rig.world));
    bot_tick_cod4(host, Cod4TickSeams{room.profiler, next, room.pool, room.tactics, room.adapter});
    ASSERT_TRUE(memory.give_way_memory.contains(0));
    EXPECT_EQ(memory.give_way_memory[0].teammate, 1u);
    EXPECT_EQ(memory.give_way_memory[0].value, 79.0f);
    EXPECT_FALSE(memory.give_way_memory.contains(1));

    // The brain made without the books gives no way.
    BotBrainCod4 alone;
    EXPECT_EQ(alone.give_way_plan(0, {}, room.rig.state().nav.nav_graph.get(), bots::BotRecord{},
                                  std::vector<bots::CurrentRoute>{{1, 2, {}}}),
              std::nullopt);
}

TEST(Cod4BotTick, TheGametypesObjectivesAreReadForTheDealWhileTheSettingIsOn) {
    DriverRig4 rig(2);
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 bots_host(rig.world, adapter);
    const std::vector<std::int32_t> teams = {2, 2};
    const auto deal = [&] {
        std::vector<bots::BotViewRow> rows(2);
        rows[1].slot = 1;
        bots_host.objective_inputs();
        bots_host.vehicle_deal({}, teams, 0, rows);
        return rows;
    };
    // A domination level whose flags the scripts have not made yet: each
    // allied bot gets the empty zone list with its rank.
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dom");
    const std::vector<bots::BotViewRow> dealt = deal();
    for (std::uint64_t rank : {0u, 1u}) {
        const auto* dom = std::get_if<bots::DomObjectiveView>(&dealt[rank].view.gametype_objective);
        ASSERT_NE(dom, nullptr) << rank;
        EXPECT_TRUE(dom->flags.empty());
        EXPECT_EQ(dom->spread, rank);
    }
    // The kept state goes with the deal: a deal without a read deals nothing.
    std::vector<bots::BotViewRow> again(1);
    bots_host.vehicle_deal({}, teams, 0, again);
    EXPECT_EQ(again[0].view.gametype_objective.index(), 0u);

    // No objectives for a gametype without them, or with the setting off.
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dm");
    for (const bots::BotViewRow& row : deal()) EXPECT_EQ(row.view.gametype_objective.index(), 0u);
    engine::set_cvar(rig.level().cvars(), "g_gametype", "dom");
    rig.state().game.objectives = false;
    for (const bots::BotViewRow& row : deal()) EXPECT_EQ(row.view.gametype_objective.index(), 0u);
}

// The deal offers a bot whose clip runs empty the loaded weapon lying in
// the level as its pick-up spot; an emptied one is no offer.
TEST(Cod4BotTick, TheDealOffersTheLoadedWeaponLyingNearAsThePickUpSpot) {
    DriverRig4 rig(1);
    NeutralBotAdapterCod4 adapter;
    BotHostCod4 bots_host(rig.world, adapter);
    const auto lying = [](const math::Vec3& at, std::int32_t clip) {
        game::cod4::ItemRecordCod4 item;
        item.weapon = 1;
        item.first_position = item.second_position = at;
        item.clip = clip;
        return item;
    };
    rig.cod4().items = {lying({0, 40, 0}, 0), lying({200, 0, 0}, 10)};
    std::vector<bots::BotViewRow> rows(1);
    bots::BotSelfView& self = rows[0].view.self;
    self.alive_playing = true;
    self.health = self.max_health = 100;
    self.select_weapon = 2;
    self.owned_weapons = 1u << 2;
    self.clip_ammo = 0;
    bots_host.vehicle_deal({}, {2}, 0, rows);
    EXPECT_EQ(rows[0].view.pickup.spot, std::optional(math::Vec3{200, 0, 0}));
    EXPECT_EQ(rows[0].view.pickup.visit_needed, 1u);
}

}  // namespace
}  // namespace brov::hosts::cod4

/*
 * Exercises the bots' admin, tick and manage steps against a console host, checking the client
 * slots, the bot records and the console text they leave behind. The rigs build on each other: a
 * bare host with the bot hooks installed, the same host with a script level running, and that
 * level with one bot and a recording tick. Bot state comes into being with the first bot added, so
 * tests add one before they read records. Time moves only when a test advances the server clock or
 * the level clock, which are separate, so each test sets the one its step reads.
 */
#include "hosts/cod4/bots/admin.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bots/cod4/team_move.h"
#include "bots/menus.h"
#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "game/script/load.h"
#include "hosts/cod4/bots/world.h"
#include "hosts/cod4/clients.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host.h"
#include "math/game_random.h"
#include "nav/graph.h"
#include "nav/probe_params.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod4 {
namespace {

using testing::console_host_cod4;
using testing::run_console_cod4;

// A fresh host has no bot state, so state() may be called only after a bot has been added; before
// that it would dereference null.
struct BotAdminRig4 {
    BotAdminRig4() : host(console_host_cod4()) { install_bot_admin_cod4(host); }
    BotHostStateCod4& state() { return *bot_host_state_cod4(host); }

    Cod4Host host;
};

// Players who say each menu answer they get, so a bot's team move shows in
// the level's own cvars.
constexpr std::string_view SAYING_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() { self thread watch_menus(); }
watch_menus()
{
    for (;;) {
        self waittill("menuresponse", menu, response);
        setdvar("said", getdvar("said") + self getentitynumber() + " " + menu + ":" + response + ";");
    }
}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

// The console host with the test level running.
struct BotLevelRig4 : BotAdminRig4 {
    // The callback script has to be in the fixture before load(), which builds the level from
    // those scripts. The level is then moved into the host, so tests reach it through level() and
    // not through fixture.level, which is left moved-from.
    explicit BotLevelRig4(std::string_view callbacks = {}) {
        if (!callbacks.empty()) fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(callbacks);
        fixture.load();
        host.running_level = std::make_unique<game::script::Level>(std::move(*fixture.level));
    }
    // Valid only while the host holds a level. Tests that reset running_level must not call it
    // afterwards.
    game::level::LevelState& level() { return *host.running_level->state; }

    game::cod4::testing::Cod4Level fixture;
};

TEST(Cod4BotAdmin, SettingsReadZeroOrOffWhenMissing) {
    BotAdminRig4 rig;
    // Emptying the store takes away the values the console host came with, so the first read shows
    // what missing settings give. Then "2" reads as a true switch, and the negative "-4" is raised
    // to 0.
    rig.host.cvars = CvarStore{};
    EXPECT_EQ(read_bot_settings_cod4(rig.host), bots::BotSettings{});
    engine::set_cvar(rig.host.cvars, "br_bot_autobalance", "2");
    engine::set_cvar(rig.host.cvars, "br_bot_minplayers", "-4");
    const bots::BotSettings set = read_bot_settings_cod4(rig.host);
    EXPECT_TRUE(set.autobalance);
    EXPECT_EQ(set.minplayers, 0);
}

TEST(Cod4BotAdmin, ABotConnectsFlaggedWithAFreshClientState) {
    BotAdminRig4 rig;
    // The text "00" gives a name that starts with "[BOT] ", while the "0" used in later tests
    // gives bot0, bot1 and so on.
    engine::set_cvar(rig.host.cvars, "br_bot_names", "00");
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    const engine::ClientConn& conn = rig.host.engine.clients[0];
    EXPECT_TRUE(conn.in_use);
    EXPECT_TRUE(conn.bot);
    EXPECT_EQ(conn.ping, 0);
    const bots::BotRecord& record = rig.state().admin.records.at(0);
    EXPECT_TRUE(record.name.starts_with("[BOT] ")) << record.name;
    EXPECT_EQ(conn.userinfo, fmt::format("\\name\\{}\\rate\\25000\\snaps\\20", record.name));
    EXPECT_EQ(record.requested_team, "autoassign");
    // Comparing data pointers checks that the record points at the shared weapon table itself; a
    // table with equal contents elsewhere would fail.
    EXPECT_EQ(record.bot_weapon_table.data(), bots::cod1_weapon_table().data());
    const game::cod4::StatsBlock fresh = game::cod4::client_state_init_cod4();
    // The form of std::equal with four iterators also fails when the lengths differ, so a short
    // stats block can't pass on a matching prefix.
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), rig.host.slots[0].stats.begin(), rig.host.slots[0].stats.end()));
    EXPECT_EQ(rig.host.slots[0].stats_flags, 127);
}

TEST(Cod4BotAdmin, SettingsComeFromTheRunningLevelsStoreWhileOneIsLoaded) {
    BotLevelRig4 rig;
    // Both stores hold the same names with different values, so the result tells which store was
    // read: 3 and 2 from the level, then 1 and 5 from the host once the level is gone.
    engine::set_cvar(rig.host.cvars, "br_bot_skill", "1");
    engine::set_cvar(rig.host.cvars, "br_bot_minplayers", "5");
    engine::set_cvar(rig.level().cvars(), "br_bot_skill", "3");
    engine::set_cvar(rig.level().cvars(), "br_bot_minplayers", "2");
    const bots::BotSettings in_level = read_bot_settings_cod4(rig.host);
    EXPECT_EQ(in_level.skill, 3);
    EXPECT_EQ(in_level.minplayers, 2);
    rig.host.running_level.reset();
    const bots::BotSettings engine_side = read_bot_settings_cod4(rig.host);
    EXPECT_EQ(engine_side.skill, 1);
    EXPECT_EQ(engine_side.minplayers, 5);
}

TEST(Cod4BotAdmin, ABotOnARunningLevelFlagsItsGameClient) {
    BotLevelRig4 rig;
    // With one bot added to an empty host the slot is 0, which is also the index of the client
    // record read from the level below.
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    const game::host::ClientGameState* bot = rig.level().client_record(0);
    ASSERT_NE(bot, nullptr);
    EXPECT_TRUE(bot->in_use());
    EXPECT_TRUE(bot->bot);
    // The flag is the bot's alone: the free slot beside it has none.
    const game::host::ClientGameState* free = rig.level().client_record(1);
    ASSERT_NE(free, nullptr);
    EXPECT_FALSE(free->bot);
}

TEST(Cod4BotAdmin, ABotsSeedIsOneDrawOfTheGameRandom) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    ASSERT_NE(rig.host.engine.random, nullptr);
    // This is a copy of the generator, so drawing from it predicts the host's next number without
    // using it up. Both then stand one draw further on if adding the bot drew exactly once.
    math::GameRandom expected = *rig.host.engine.random;
    const std::uint32_t draw = math::game_random(expected);
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // Setting the lowest bit keeps the seed odd and so never zero: a draw of 6 gives 7, and a draw
    // of 7 stays 7.
    EXPECT_EQ(rig.state().admin.records.at(0).rng, std::uint64_t{draw} | 1);
    // Nothing else drew: the next draws agree.
    EXPECT_EQ(math::game_random(expected), math::game_random(*rig.host.engine.random));
}

TEST(Cod4BotAdmin, StartUpBotsAlternateTeamsAndCapacityCountsThem) {
    BotAdminRig4 rig;
    rig.host.gametype = "war";
    engine::set_cvar(rig.host.cvars, "g_gametype", "war");
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    // The capacity is 8 both before and after three bots join, so slots held by bots count towards
    // it and are not taken off.
    EXPECT_EQ(bot_capacity_cod4(rig.host), 8u);
    EXPECT_EQ(add_bots_at_start_cod4(rig.host, 3, true), (std::vector<std::size_t>{0, 1, 2}));
    // The asked-for teams follow the order of adding, beginning with allies, so an odd number of
    // bots leaves allies one ahead.
    const char* asks[] = {"allies", "axis", "allies"};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(rig.state().admin.records.at(slot).requested_team, asks[slot]);
        EXPECT_EQ(rig.state().admin.records.at(slot).name, fmt::format("bot{}", slot));
    }
    EXPECT_EQ(rig.state().admin.manual_count, 3u);
    EXPECT_EQ(bot_capacity_cod4(rig.host), 8u);
    EXPECT_TRUE(is_team_game_cod4(rig.host));
    // Only the cvar changes here while host.gametype still says "war", which shows that the team
    // game question is answered from the cvar.
    engine::set_cvar(rig.host.cvars, "g_gametype", "dm");
    EXPECT_FALSE(is_team_game_cod4(rig.host));
}

TEST(Cod4BotAdmin, KickbotRemovesTheLowestBotAndPurgesIt) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "br_bot_names", "0");
    ASSERT_EQ(add_bots_at_start_cod4(rig.host, 2, true).size(), 2u);
    // With bot0 and bot1 present, the argument 1 takes out bot1 and keeps bot0. The record goes
    // within the command itself, and manual_count drops from 2 to 1.
    EXPECT_EQ(run_console_cod4(rig.host, "kickbot 1"), "removed bot1\n");
    EXPECT_FALSE(rig.state().admin.records.contains(1));
    EXPECT_TRUE(rig.state().admin.records.contains(0));
    EXPECT_EQ(rig.state().admin.manual_count, 1u);
}

TEST(Cod4BotAdmin, AMoveThroughTheHostWithoutALevelSendsNothing) {
    BotAdminRig4 rig;
    engine::set_cvar(rig.host.cvars, "g_gametype", "war");
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_ALLIES, std::nullopt), 0u);
    bots::BotRecord& record = rig.state().admin.records.at(0);
    // The list is filled first so that the move's clearing of it can be seen.
    record.life_list_b = {4, 5};
    const std::int32_t before = rig.host.slots[0].last_client_command;
    BotWorldCod4 world(rig.host);
    // Menus are found through a level's config strings, so without a level there is no menu to
    // answer. The move still updates the record, but the unchanged last_client_command shows that
    // no client command was run.
    EXPECT_EQ(bots::cod4::find_team_menu_cod4(world), std::nullopt);
    world.switch_team(0, bots::BOT_TEAM_AXIS);
    EXPECT_EQ(record.requested_team, "axis");
    EXPECT_TRUE(record.life_list_b.empty());
    EXPECT_EQ(rig.host.slots[0].last_client_command, before);
    // A slot without a bot record is left alone.
    world.switch_team(5, bots::BOT_TEAM_AXIS);
    EXPECT_FALSE(rig.state().admin.records.contains(5));
}

TEST(Cod4BotAdmin, AMoveThroughTheHostReachesTheLevelsMenuWatcher) {
    BotLevelRig4 rig(SAYING_CALLBACKS_GSC);
    engine::set_cvar(rig.host.cvars_in_use(), "g_gametype", "war");
    // With flood protection on, a client command that follows another too closely may be held
    // back, which would make the counts below depend on timing.
    engine::set_cvar(rig.host.cvars_in_use(), "sv_floodprotect", "0");
    const brov::cod1::CsRange& menus = rig.level().configstring_layout().range(engine::ConfigStringKind::Menu);
    // The menu search gives an offset from the first menu string, not a config string index.
    // Offset 1 doesn't match, 3 and 5 both begin with "team_", and the lower one, 3, is the
    // answer.
    rig.level().own.configstrings.table.at(menus.first + 1) = "class";
    rig.level().own.configstrings.table.at(menus.first + 3) = "team_marinesopfor";
    rig.level().own.configstrings.table.at(menus.first + 5) = "team_other";
    rig.host.engine.server_id = 31;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_ALLIES, std::nullopt), 0u);
    BotWorldCod4 world(rig.host);
    EXPECT_EQ(bots::cod4::find_team_menu_cod4(world), 3u);
    // The connect queued the level's connect callback, which starts the
    // bot's menu watcher.
    game::script::run_client_events(*rig.host.running_level);
    const std::int32_t before = rig.host.slots[0].last_client_command;

    // Capturing starts only after the bot has connected, so the text searched below belongs to the
    // move.
    brov::testing::LogCapture log("cod4_bots_move.log");
    world.switch_team(0, bots::BOT_TEAM_AXIS);
    EXPECT_EQ(rig.host.slots[0].last_client_command, before + 1);
    EXPECT_EQ(rig.state().admin.records.at(0).requested_team, "axis");
    EXPECT_NE(log.text().find(fmt::format("cod4: bot 0 {} moves to axis", rig.state().admin.records.at(0).name)),
              std::string::npos)
        << log.text();
    (void)rig.host.running_level->vm.run_frame(rig.level(), 50);
    // The script frame run just before wakes the watcher, which writes the entity number, the menu
    // and the response. Bot 0 answering "axis" to the menu at offset 3 therefore reads "0
    // team_marinesopfor:axis".
    EXPECT_EQ(game::cod4::testing::take_said_lines(rig.level().cvars()),
              (std::vector<std::string>{"0 team_marinesopfor:axis"}));
}

TEST(Cod4BotAdmin, TheUpkeepKeepsBotsFromTimingOut) {
    BotAdminRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // Well past both the connect and the active time-out, checked more
    // often than the time-out step forgives.
    for (int step = 0; step < 10; ++step) {
        // The clock jumps 100 seconds a step, and the upkeep runs before the time-out check. That
        // order matters: the upkeep moves last_packet_time up to the new server time, so the check
        // finds no gap. Checked first, the bot would appear silent for the whole 100 seconds.
        rig.host.server_time += 100000;
        bot_upkeep_cod4(rig.host);
        check_timeouts_cod4(rig.host);
    }
    const engine::ClientConn& conn = rig.host.engine.clients[0];
    EXPECT_TRUE(conn.in_use);
    EXPECT_NE(conn.state, engine::ConnState::Dropped);
    EXPECT_EQ(conn.last_packet_time, rig.host.server_time);
}

TEST(Cod4BotAdmin, WithoutBotsNoStateIsMade) {
    BotAdminRig4 rig;
    // Neither the upkeep nor listbots may create bot state as a side effect. The listing must
    // therefore cope with a null state and still print its header, the zero counts and the
    // settings.
    bot_upkeep_cod4(rig.host);
    EXPECT_EQ(bot_host_state_cod4(rig.host), nullptr);
    EXPECT_EQ(run_console_cod4(rig.host, "listbots"),
              "num team    score pinned skill name\n0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "
              "br_bot_autobalance 1, br_bot_shoot 1, br_bot_skill 1, br_bot_retreat 1\n");
}

// The level rig with one bot in it and a tick that notes the bot time and
// the walk context it ran under.
struct TickedLevelRig4 : BotLevelRig4 {
    // The tick captures this, so the rig must stay where it was built. It checks with EXPECT
    // because the ASSERT macros return from the function, which a constructor doesn't allow.
    TickedLevelRig4() {
        EXPECT_EQ(add_bot_cod4(host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
        tick = [this](Cod4Host& ticked) {
            // Reading through the optional relies on current_bot_time being set for as long as a
            // tick runs; the tests check that it is empty again afterwards.
            ticks.push_back(*bot_host_state_cod4(ticked)->game.current_bot_time);
            kinds.push_back(nav::thread_game_version());
            falls.push_back(nav::thread_fall_heights());
        };
    }
    // Runs `frames` bots' steps, the level clock moving one frame of
    // `frame_msec` before each; gives the number of ticks of each frame.
    std::vector<std::size_t> run_frames(int frames, std::int32_t frame_msec) {
        std::vector<std::size_t> per_frame;
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the step, so from a level time of 1000 with 25 ms frames the
            // first step already sees 1025.
            level().level_clock.time += frame_msec;
            const std::size_t before = ticks.size();
            run_bot_admin_cod4(host, tick);
            per_frame.push_back(ticks.size() - before);
        }
        return per_frame;
    }

    BotTickCod4 tick;
    std::vector<std::int32_t> ticks;
    std::vector<std::uint8_t> kinds;
    std::vector<nav::FallHeights> falls;
};

TEST(Cod4BotTicks, OneTickPerFiftyMillisecondsOfLevelTimeWhateverTheFrameRate) {
    struct Case {
        const char* sv_fps;
        std::int32_t frame_msec;
        int frames;
        std::vector<std::size_t> per_frame;
    };
    // At 25 ms a frame, ticks fall due at 1025, 1075 and 1125, so every second frame has none. At
    // 100 ms, the frame at 1100 runs ticks for 1100 and 1150, and the next runs 1200 and 1250. An
    // sv_fps of 5 or one that isn't a number still gives one tick for a 50 ms frame.
    const std::vector<Case> cases = {
        {"20", 50, 4, {1, 1, 1, 1}},
        {"40", 25, 6, {1, 0, 1, 0, 1, 0}},
        {"10", 100, 3, {2, 2, 2}},
        {"5", 50, 3, {1, 1, 1}},
        {"fast", 50, 3, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sv_fps);
        TickedLevelRig4 rig;
        engine::set_cvar(rig.level().cvars(), "sv_fps", c.sv_fps);
        rig.level().level_clock.time = 1000;
        EXPECT_EQ(rig.run_frames(c.frames, c.frame_msec), c.per_frame);
        std::vector<std::int32_t> expected;
        // The first tick carries the time of the first frame and each later one is 50 ms on, even
        // when two ticks run within the same frame.
        for (std::size_t i = 0; i < rig.ticks.size(); ++i) expected.push_back(1000 + c.frame_msec + 50 * static_cast<std::int32_t>(i));
        EXPECT_EQ(rig.ticks, expected);
        EXPECT_EQ(rig.state().game.current_bot_time, std::nullopt);
    }
}

TEST(Cod4BotTicks, AThousandFramesASecondTickEveryFiftiethFrame) {
    TickedLevelRig4 rig;
    engine::set_cvar(rig.level().cvars(), "sv_fps", "1000");
    // The level clock starts at 0, so frame i runs at time i + 1. The first tick at 1 makes 51 the
    // next due time, which is frame 50.
    const std::vector<std::size_t> per_frame = rig.run_frames(200, 1);
    for (std::size_t i = 0; i < per_frame.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(per_frame[i], i % 50 == 0 ? 1u : 0u);
    }
    EXPECT_EQ(rig.ticks, (std::vector<std::int32_t>{1, 51, 101, 151}));
}

TEST(Cod4BotTicks, AFrameAfterAJumpTicksAtTheLevelTime) {
    TickedLevelRig4 rig;
    rig.level().level_clock.time = 5000;
    // The due time lies 51 ms ahead of the clock, more than one 50 ms step, as happens when the
    // level time jumps back. The step must not wait for it: it ticks at 5000 and sets the next due
    // time to 5050. The frame length of 0 keeps the clock at 5000.
    rig.state().game.next_bot_time = 5051;
    rig.run_frames(1, 0);
    EXPECT_EQ(rig.ticks, (std::vector<std::int32_t>{5000}));
    EXPECT_EQ(rig.state().game.next_bot_time, 5050);
}

TEST(Cod4BotTicks, WithoutAGraphTheTickRunsUnderTheFallbackWalkContext) {
    TickedLevelRig4 rig;
    // The outer values differ from both the fallback and the graph's values, so the checks can
    // tell whether the tick ran under its own context and whether the thread's values came back
    // afterwards.
    const nav::ScopedGameVersion before(0);
    const nav::ScopedFallHeights before_falls(nav::FallHeights{256.0f, 480.0f});
    rig.run_frames(1, 50);
    ASSERT_EQ(rig.kinds.size(), 1u);
    EXPECT_EQ(rig.kinds[0], 1);
    EXPECT_EQ(rig.falls[0], (nav::FallHeights{128.0f, 300.0f}));
    EXPECT_EQ(nav::thread_game_version(), 0);
    EXPECT_EQ(nav::thread_fall_heights(), (nav::FallHeights{256.0f, 480.0f}));

    // Once a graph is set, its own move variant and fall heights replace the fallback on the very
    // next tick.
    auto graph = std::make_shared<nav::NavGraph>();
    graph->move_variant = 2;
    graph->fall_heights = {100.0f, 200.0f};
    rig.state().nav.nav_graph = graph;
    rig.run_frames(1, 50);
    ASSERT_EQ(rig.kinds.size(), 2u);
    EXPECT_EQ(rig.kinds[1], 2);
    EXPECT_EQ(rig.falls[1], (nav::FallHeights{100.0f, 200.0f}));
    EXPECT_EQ(nav::thread_game_version(), 0);
}

TEST(Cod4BotTicks, NoTickWithoutALevelOrABotState) {
    TickedLevelRig4 rig;
    rig.host.running_level.reset();
    run_bot_admin_cod4(rig.host, rig.tick);
    EXPECT_TRUE(rig.ticks.empty());
    // Without a level the bots are let in at once.
    EXPECT_EQ(rig.host.engine.clients[0].state, engine::ConnState::Active);

    // This is the opposite case, a level without any bot. The step must neither tick nor create
    // the bot state.
    BotLevelRig4 empty;
    int ticks = 0;
    run_bot_admin_cod4(empty.host, [&](Cod4Host&) { ++ticks; });
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(bot_host_state_cod4(empty.host), nullptr);
}

TEST(Cod4BotManage, BotsWaitThreeSecondsOfLevelTimeBeforeTheyPlay) {
    BotLevelRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    engine::ClientConn& conn = rig.host.engine.clients[0];
    ASSERT_EQ(conn.state, engine::ConnState::Connecting);
    // Cleared so that the 127 seen later can only come from the bot being let in. The check on
    // spawn_flags below serves the same end, since a record already at {0, 1} would prove nothing.
    rig.host.slots[0].stats_flags = 0;
    game::cod4::HostState& cod4 = game::cod4::cod4_host_state(rig.level());
    const std::array<std::uint8_t, 2> spawn_before = cod4.client_records[0].spawn_flags;
    ASSERT_NE(spawn_before, (std::array<std::uint8_t, 2>{0, 1}));

    // The wait counts from the first level time the manage step sees, not from zero. With 700 as
    // the start, the bot still waits at 3699 and is let in at 3700.
    rig.level().level_clock.time = 700;
    manage_bots_cod4(rig.host);
    EXPECT_EQ(rig.state().game.first_level_time, 700);
    rig.level().level_clock.time = 700 + 2999;
    manage_bots_cod4(rig.host);
    EXPECT_EQ(conn.state, engine::ConnState::Connecting);
    EXPECT_EQ(rig.host.slots[0].stats_flags, 0);
    EXPECT_EQ(rig.state().game.pending_server_commands, (std::map<std::uint64_t, std::vector<std::string>>{}));

    rig.level().level_clock.time = 700 + 3000;
    manage_bots_cod4(rig.host);
    EXPECT_EQ(conn.state, engine::ConnState::Active);
    EXPECT_EQ(rig.host.slots[0].stats_flags, 127);
    EXPECT_EQ(cod4.client_records[0].spawn_flags, (std::array<std::uint8_t, 2>{0, 1}));
    EXPECT_TRUE(rig.state().game.pending_server_commands.contains(0));
}

TEST(Cod4BotManage, AnActiveBotTakesItsNewServerCommands) {
    BotLevelRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // Set by hand to skip the three second wait, since commands are gathered only for active bots.
    rig.host.engine.clients[0].state = engine::ConnState::Active;
    engine::ReliableCommandRing& ring = rig.host.table.slots[0].ring;
    const std::int32_t base = ring.sequence;
    // Acknowledging everything up to here makes the two commands pushed next the only new ones,
    // whatever the connect left in the ring.
    ring.acknowledge = base;
    ASSERT_TRUE(engine::push_reliable_command(ring, "print \"one\"", true));
    ASSERT_TRUE(engine::push_reliable_command(ring, "t 3", true));
    manage_bots_cod4(rig.host);
    EXPECT_EQ(rig.state().game.pending_server_commands.at(0),
              (std::vector<std::string>{"print \"one\"", "t 3"}));
    EXPECT_EQ(ring.acknowledge, base + 2);
    EXPECT_EQ(ring.last_sent, base + 2);
    // With nothing new in the ring, the second call replaces the bot's list by an empty one.
    // Commands therefore last one step and are not handed out twice.
    manage_bots_cod4(rig.host);
    EXPECT_EQ(rig.state().game.pending_server_commands.at(0), (std::vector<std::string>{}));
}

TEST(Cod4BotManage, ABotThatLeftIsPurged) {
    BotLevelRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // One entry goes into each of several maps keyed by slot, since a leftover would pass to the
    // next client in that slot. The Dropped state alone is enough for the purge, as in_use is not
    // touched.
    rig.state().admin.pinned.insert(0);
    rig.state().admin.explicit_skills[0] = 2;
    rig.state().game.weapon_lists[0] = {4};
    rig.state().game.bot_classes[0] = 1;
    rig.host.engine.clients[0].state = engine::ConnState::Dropped;
    manage_bots_cod4(rig.host);
    EXPECT_FALSE(rig.state().admin.records.contains(0));
    EXPECT_FALSE(rig.state().admin.pinned.contains(0));
    EXPECT_FALSE(rig.state().admin.explicit_skills.contains(0));
    EXPECT_FALSE(rig.state().game.weapon_lists.contains(0));
    EXPECT_FALSE(rig.state().game.bot_classes.contains(0));
}

TEST(Cod4BotManage, ABotSlotNeverTimesOutUnderTheBotsStep) {
    BotLevelRig4 rig;
    ASSERT_EQ(add_bot_cod4(rig.host, bots::BOT_TEAM_AUTO, std::nullopt), 0u);
    // Asked for, so the upkeep keeps it.
    rig.state().admin.manual_count = 1;
    for (int step = 0; step < 10; ++step) {
        rig.host.server_time += 100000;
        rig.level().level_clock.time += 100000;
        // The tick given here is empty, so it is the step around the tick that keeps
        // last_packet_time current. Both clocks advance because the time-outs go by server time
        // and the bots' step by level time.
        run_bot_admin_cod4(rig.host, [](Cod4Host&) {});
        check_timeouts_cod4(rig.host);
    }
    EXPECT_TRUE(rig.host.engine.clients[0].in_use);
    EXPECT_EQ(rig.host.engine.clients[0].last_packet_time, rig.host.server_time);
}

}  // namespace
}  // namespace brov::hosts::cod4

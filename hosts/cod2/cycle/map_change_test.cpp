/*
 * Drives map commands, full restarts, in-place restarts and level loads against a small demo
 * install, then checks what the host holds: its level, server id, client states, queued packets
 * and log lines. Most tests take a RunningDemo, whose host already has a level up, note some
 * values, make the change and compare. A full restart gives a new server id and sends connected
 * clients back to Connecting, while an in-place one steps only the restart count and leaves client
 * states alone. The replaced level moves to retired_game, so a pointer to it stays good for
 * comparing after a full restart.
 */
#include "hosts/cod2/cycle/map_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "engine/front_door_testing.h"
#include "game/cod2/restart.h"
#include "game/host/game_host.h"
#include "hosts/cod2/bots/admin.h"
#include "hosts/cod2/cycle/demo_testing.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "platform/loopback_testing.h"
#include "platform/tick_profile.h"
#include "platform/udp_socket.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;
using engine::cvar_string_or;

// Gametype scripts of the command line: one that only sets the callbacks up,
// one whose main meets a script error it runs on past.
constexpr std::string_view CALLBACKS_ONLY = "main()\n{\n\tmaps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n}\n";
// The callbacks are set up before the bad line, so the level still gets its entry points.
// Assigning undefined to x is legal; adding 1 to it is the single error the warning count relies
// on.
constexpr std::string_view ONE_RUNTIME_ERROR =
    "main()\n{\n\tmaps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n\tx = undefined;\n\ty = x + 1;\n}\n";

// Prints to every client and adds a localized string while the level spawns.
constexpr std::string_view SPAWN_FRAME_NOISE =
    "main()\n{\n\tmaps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n\tprecachestring(&\"DEMO_HELLO\");\n"
    "\tthread noise();\n}\n\nnoise()\n{\n\twait 0.1;\n\tiprintln(\"hello\");\n}\n";

using testing::RunningDemo;

TEST(Cod2MapCommand, MixedCaseReadsTheLowerCaseMapAndReusesItsData) {
    RunningDemo demo;
    const Cod2MapData* first = demo.map_data();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(cod2_map_command(demo.host, "MP_Demo", true));
    EXPECT_EQ(demo.host.map_name, "mp_demo");
    EXPECT_EQ(cvar_string_or(demo.host.game_state->cvars, "mapname", ""), "mp_demo");
    // The third argument is devmap, and it is what turns cheats on.
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_cheats", ""), "1");
    EXPECT_EQ(demo.map_data(), first) << "the same map on the same iwds is not read again";
    EXPECT_NE(demo.host.retired_game, nullptr);
}

TEST(Cod2MapCommand, AMissingMapChangesNothing) {
    RunningDemo demo;
    // Set to 0 beforehand so that a devmap which switched cheats on before looking for the map
    // would be caught below.
    engine::set_cvar(demo.host.cvars, "sv_cheats", "0");
    Cod2Rules* running = demo.host.game_state.get();
    LogCapture log("cod2_map_missing.log");
    // A missing map comes back as success: the command writes its own log line, so the caller has
    // no error left to report.
    ASSERT_TRUE(cod2_map_command(demo.host, "mp_gone", true));
    EXPECT_NE(log.text().find("brov_server::cod2::cycle] Can't find map maps/mp/mp_gone.d3dbsp"), std::string::npos)
        << log.text();
    EXPECT_EQ(demo.host.game_state.get(), running);
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_cheats", ""), "0");
}

TEST(Cod2FinishLevelChange, LogsWithALevelAndIsFatalWithoutOne) {
    RunningDemo demo;
    {
        LogCapture log("cod2_finish_level_change.log");
        Error error("no such thing");
        // The context goes in front of the message it wraps, so the joined text reads from the
        // outermost step inward: "map mp_x not loaded: no such thing".
        error.context("map mp_x not loaded");
        cod2_finish_level_change(demo.host, "map mp_x", std::move(error));
        EXPECT_NE(log.text().find("cod2: map mp_x: map mp_x not loaded: no such thing"), std::string::npos) << log.text();
        EXPECT_FALSE(demo.host.fatal_error);
    }
    demo.host.game_state.reset();
    // An error is already in place, which shows that a later failure with no level replaces it
    // instead of being dropped.
    demo.host.fatal_error = Error("older");
    cod2_finish_level_change(demo.host, "map mp_y", Error("broken"));
    ASSERT_TRUE(demo.host.fatal_error);
    EXPECT_EQ(demo.host.fatal_error->joined(), "cod2: map mp_y: broken");
    // A successful outcome leaves the stored fatal error alone; it does not clear it.
    cod2_finish_level_change(demo.host, "map mp_z", ok());
    EXPECT_EQ(demo.host.fatal_error->joined(), "cod2: map mp_y: broken");
}

TEST(Cod2RestartLevel, TellsClientsInTheWorldAndBringsEveryConnectedOneBack) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    const auto active = platform::SocketAddress::v4(0x50010101, 28960);
    const auto primed = platform::SocketAddress::v4(0x50010102, 28960);
    testing::place_client(host, 0, engine::ConnState::Active, "Ann", active, 1);
    testing::place_client(host, 1, engine::ConnState::Primed, "Ben", primed, 2);
    testing::place_client(host, 2, engine::ConnState::Primed, "Bot", platform::SocketAddress::v4(0x50010103, 28960), 3);
    host.engine.clients[2].bot = true;
    testing::place_client(host, 3, engine::ConnState::Connecting, "Cat", platform::SocketAddress::v4(0x50010104, 28960), 4);
    testing::place_client(host, 4, engine::ConnState::Dropped, "Zed", platform::SocketAddress::v4(0x50010105, 28960), 5);
    // Whatever the setup queued is thrown away, so the count of two below covers the restart's
    // packets alone.
    host.outgoing.clear();
    const std::uint32_t id = host.engine.server_id;

    ASSERT_TRUE(cod2_restart_level(host, "mp_demo"));

    // No sender: the notices wait for the main loop, one per primed or
    // active client that is not a bot.
    ASSERT_EQ(host.outgoing.size(), 2u);
    // The order of the packets follows the slots, so slot 0 comes before slot 1.
    EXPECT_EQ(host.outgoing[0].to, active);
    EXPECT_EQ(host.outgoing[1].to, primed);
    for (const engine::OutgoingPacket& packet : host.outgoing)
        EXPECT_EQ(engine::testing::text_of(packet.bytes), engine::testing::oob_text("loadingnewmap\nmp_demo\ndm"));
    EXPECT_NE(host.engine.server_id, id);
    EXPECT_NE(host.retired_game, nullptr);

    auto* rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
    ASSERT_NE(rules, nullptr);
    // Slots 0 to 3 include the bot and the client that was still connecting. Neither was sent the
    // notice, yet both go back to Connecting and get a fresh record like the others.
    for (std::size_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(host.engine.clients[slot].state, engine::ConnState::Connecting);
        // Type 4 is what a record freshly placed at the intermission view reports, as the
        // spectator test below also shows; an empty optional means the slot has no record in the
        // new level.
        EXPECT_EQ(rules->pm_type(slot), std::optional<std::int32_t>(4));
    }
    EXPECT_EQ(host.engine.clients[4].state, engine::ConnState::Dropped);
    EXPECT_EQ(rules->pm_type(4), std::nullopt) << "a zombie is not brought back";
}

// The new map is read before the old level goes: a damaged one is the
// error, named by its file and archive, and the level, its id and its map
// stay as they were, so the console only logs it.
TEST(Cod2MapCommand, AMapThatDoesNotReadKeepsTheLevelAndNamesItsFile) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::make_cod2_demo_install(dir.path()));
    const std::vector<std::uint8_t> whole = tools::write_d3dbsp(tools::scene_cod2_demo_room());
    const std::filesystem::path half = dir / "main" / "iw_05.iwd";
    // The map is cut to half its bytes but packed in a whole archive. The lookup therefore finds
    // it, and the failure comes from reading the map, not from the missing-map path, which would
    // return success.
    ASSERT_TRUE(tools::write_zip(
        half, {{"maps/mp/mp_half.d3dbsp",
                std::string(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))}}));
    Cod2Host host(testing::new_server(), std::make_unique<Cod2CycleLevel>());
    // The damaged archive is written before this mount, so the file set given to the host contains
    // it.
    auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
    ASSERT_TRUE(mounted);
    host.files = std::shared_ptr<fs::FileSet>(std::move(*mounted));
    host.map_name = "mp_demo";
    host.gametype = "dm";
    // The empty carry has no earlier map data to reuse, so this first load reads the map from the
    // archives.
    ASSERT_TRUE(cod2_start_level(host, host.files, Cod2LevelCarry{}));
    Cod2Rules* running = host.game_state.get();
    const std::uint32_t id = host.engine.server_id;

    Status changed = cod2_map_command(host, "mp_half", false);
    ASSERT_FALSE(changed);
    // The text is copied out here because the status itself is moved into cod2_finish_level_change
    // at the end of the test.
    const std::string error = changed.error().joined();
    EXPECT_TRUE(error.starts_with("map mp_half not loaded; the level stays: maps/mp/mp_half.d3dbsp in " +
                                  half.string() + ": "))
        << error;
    EXPECT_EQ(host.game_state.get(), running);
    EXPECT_EQ(host.retired_game, nullptr);
    // An unchanged id matters to the clients: it means they still belong to the running level and
    // need no new gamestate.
    EXPECT_EQ(host.engine.server_id, id);
    EXPECT_EQ(host.map_name, "mp_demo");
    cod2_finish_level_change(host, "map mp_half", std::move(changed));
    // The level is still there, so the failure is logged and the host goes on.
    EXPECT_FALSE(host.fatal_error);
}

TEST(Cod2RestartLevel, AGametypeWithoutItsScriptKeepsTheLevel) {
    RunningDemo demo;
    Cod2Rules* running = demo.host.game_state.get();
    const std::uint32_t id = demo.host.engine.server_id;
    // The gametype is changed in the running level's cvars, not in the host's field, because a
    // restart takes the gametype from the level. The host still says dm, yet the refusal names
    // ctf.
    engine::set_cvar(running->cvars, "g_gametype", "ctf");
    LogCapture log("cod2_restart_no_gametype.log");
    // The refusal counts as success for the caller, so only the log and the unchanged level tell
    // that nothing was restarted.
    ASSERT_TRUE(cod2_restart_level(demo.host, "mp_demo"));
    EXPECT_EQ(brov::testing::count_of(log.text(),
                                "ERROR brov_server::cod2::cycle] cod2: no script for gametype ctf; the level stays"),
              1u)
        << log.text();
    EXPECT_EQ(demo.host.game_state.get(), running);
    EXPECT_EQ(demo.host.engine.server_id, id);
    EXPECT_EQ(demo.host.retired_game, nullptr);

    // The command line's script for the gametype lets it load.
    demo.host.overlay = ScriptOverlay{"maps/mp/gametypes/ctf", std::string(CALLBACKS_ONLY)};
    Status restarted = cod2_restart_level(demo.host, "mp_demo");
    ASSERT_TRUE(restarted) << restarted.error().joined();
    // The old level is still alive in retired_game, so its address cannot have been given to the
    // new one and the comparison is meaningful.
    EXPECT_NE(demo.host.game_state.get(), running);
}

TEST(Cod2ReinitClients, AFreeSlotGetsNothingAndOnePastTheTableIsAnInternalError) {
    RunningDemo demo;
    cod2_reinit_clients(demo.host, 5);
    auto* rules = dynamic_cast<Cod2LevelRules*>(demo.host.game_state.get());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->pm_type(5), std::nullopt);
    // The size is the first index past the table. A free slot is an ordinary case and is ignored,
    // but an index outside the table is a caller's mistake and throws.
    EXPECT_THROW(cod2_reinit_clients(demo.host, demo.host.engine.clients.size()), InternalError);
}

TEST(Cod2LevelRules, ASpectatorFliesAlongItsViewUntilTheWall) {
    RunningDemo demo;
    auto* rules = dynamic_cast<Cod2LevelRules*>(demo.host.game_state.get());
    ASSERT_NE(rules, nullptr);
    ASSERT_NE(rules->world.collision, nullptr) << "the level world reaches the level";
    ASSERT_NE(rules->pmove.mantle_anims, nullptr) << "the demo's mantle animations load with the level";
    // The demo room's intermission point: (0, 0, 128), looking along +x.
    rules->cod2_init_client_record(0, demo.host.intermission_view);
    std::optional<brov::cod2::Cod2PlayerState> ps = rules->cod2_build_player_state(0, 0);
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->origin, (std::array<float, 3>{0.0f, 0.0f, 128.0f}));
    EXPECT_EQ(ps->pm_type, 4);

    brov::cod2::Cod2UserCmd cmd;
    // Starting from the player's own command time makes the first command a plain 50 ms step, like
    // those after it.
    cmd.server_time = ps->commandTime;
    cmd.forward_move = 127;
    float last_x = ps->origin[0];
    // A hundred steps of 50 ms give five seconds of flight, enough to cross from x = 0 to the wall
    // and then push against it.
    for (int i = 0; i < 100; ++i) {
        cmd.server_time += 50;
        // The server's clock goes on with the commands: the think holds a
        // command to 200 ms ahead of it.
        rules->frame_time = cmd.server_time;
        // Were the clock left standing, the commands' lead would grow by 50 ms a step and soon
        // pass the limit, and the commandTime check below would fail.
        rules->cod2_client_think(0, cmd);
        ps = rules->cod2_build_player_state(0, 0);
        ASSERT_TRUE(ps);
        // Equality is allowed because the position stops growing once the wall is reached.
        EXPECT_GE(ps->origin[0], last_x);
        EXPECT_EQ(ps->commandTime, cmd.server_time);
        last_x = ps->origin[0];
    }
    // Against the +x wall at 256, less the spectator box's half width.
    EXPECT_GT(last_x, 240.0f);
    // The box's centre can come no nearer than 256 - 8 = 248. The lower bound of 240 proves the
    // flight ended at the wall and not somewhere in mid-room.
    EXPECT_LE(last_x, 248.0f) << "the spectator's box is 8 units from its centre";
    EXPECT_NEAR(ps->origin[1], 0.0f, 0.01f);
    EXPECT_NEAR(ps->origin[2], 128.0f, 0.01f);
}

TEST(Cod2ChangeMap, TheSameGametypeReloadsInPlaceAnotherRestarts) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    testing::place_client(host, 0, engine::ConnState::Active, "Ann");
    const Cod2MapData* data = demo.map_data();
    Cod2Rules* first = host.game_state.get();
    const std::uint32_t id = host.engine.server_id;
    const std::int32_t time = host.server_time;

    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_NE(host.game_state.get(), first);
    EXPECT_EQ(demo.map_data(), data);
    EXPECT_EQ(host.engine.server_id, game::cod2::cod2_next_restart_counter(id))
        << "in place: only the restart count moves, the clients keep their gamestate";
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    EXPECT_EQ(host.game_state->pm_type(0), std::optional<std::int32_t>(4));
    // The server clock is carried on, not reset: the new level's three spawn frames of 100 ms are
    // added to the old time.
    EXPECT_EQ(host.server_time, time + 300);

    // The level's gametype is no longer the host's: a full restart.
    host.gametype = "tdm";
    // The level's g_gametype is still dm while the host now says tdm, and this mismatch alone
    // turns the fast restart into a full one.
    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_NE(host.engine.server_id, id);
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Connecting);
    EXPECT_EQ(host.gametype, "dm") << "the level's g_gametype names the gametype again";
}

// The commands queued for `slot` since `from`.
std::vector<std::string> commands_since(const Cod2Host& host, std::size_t slot, std::int32_t from) {
    std::vector<std::string> out;
    // The ring's sequence is the number of the last command queued, so the loop starts one past
    // `from` and includes the end. With nothing queued since, the result is empty.
    const engine::ReliableCommandRing& ring = host.table.slots[slot].ring;
    for (std::int32_t k = from + 1; k <= ring.sequence; ++k) out.push_back(ring.text(k));
    return out;
}

TEST(Cod2ChangeMap, InPlaceEveryConnectedClientHearsHowAndOnlyActiveOnesBegin) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    testing::place_client(host, 0, engine::ConnState::Active, "Ann");
    testing::place_client(host, 1, engine::ConnState::Connecting, "Bob", platform::SocketAddress::v4(0x50010102, 28960),
                          1235);
    // The low four bits are full, so the next step has to wrap: 0x1F becomes 0x10, with no carry
    // into the upper four.
    host.engine.server_id = 0x1F;
    const std::int32_t before0 = host.table.slots[0].ring.sequence;
    const std::int32_t before1 = host.table.slots[1].ring.sequence;
    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_EQ(host.engine.server_id, 0x10u);
    // Whole commands are compared, so "B" matches only a command that is exactly that letter and
    // not one containing it.
    const auto has = [](const std::vector<std::string>& v, std::string_view t) {
        return std::find(v.begin(), v.end(), t) != v.end();
    };
    EXPECT_TRUE(has(commands_since(host, 0, before0), "B"));
    EXPECT_TRUE(has(commands_since(host, 1, before1), "B"));
    auto* rules = dynamic_cast<Cod2LevelRules*>(host.game_state.get());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->pm_type(0), std::optional<std::int32_t>(4));
    EXPECT_EQ(rules->pm_type(1), std::optional<std::int32_t>(4));
    EXPECT_TRUE(rules->level.state->clients.records[0].in_game);
    // The connecting client gets its record and hears the command, but it does not enter the game
    // until it has finished connecting; only the active one is put in at once.
    EXPECT_FALSE(rules->level.state->clients.records[1].in_game);
    EXPECT_EQ(host.engine.clients[1].state, engine::ConnState::Connecting);

    // A persistent restart says "n".
    rules->persistent = true;
    // The flag is read from the level being replaced, so it is set before the call. `rules` points
    // to that old level and is not used once the call has put another in its place.
    const std::int32_t again = host.table.slots[0].ring.sequence;
    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_TRUE(has(commands_since(host, 0, again), "n"));
    EXPECT_EQ(host.engine.server_id, 0x11u);
}

TEST(Cod2ChangeMap, AChangedGametypeClearsThePersistentFlagAndRestartsInFull) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    Cod2Rules* first = host.game_state.get();
    first->persistent = true;
    host.gametype = "tdm";
    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_EQ(host.retired_game.get(), first);
    // Reading `first` here is allowed only because retired_game now owns that level, which the
    // line above has just checked.
    EXPECT_FALSE(first->persistent);
}

TEST(Cod2ChangeMap, WithNoLevelItIsTheFullRestart) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    testing::place_client(host, 0, engine::ConnState::Active, "Ann");
    // Moving the pointer leaves game_state null, which is how the host says it has no level.
    host.retired_game = std::move(host.game_state);
    const std::int32_t before = host.table.slots[0].ring.sequence;
    ASSERT_TRUE(cod2_change_map(host));
    ASSERT_NE(host.game_state, nullptr);
    // The full path: the client gets the new gamestate, no "B".
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Connecting);
    // An empty list tells the two paths apart: the in-place one would have queued "B" for this
    // client.
    EXPECT_TRUE(commands_since(host, 0, before).empty());
}

TEST(Cod2ChangeMap, AFailedLoadInPlaceReturnsItsErrorAndLeavesNoLevel) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    // The level's map is gone from the install by the time it reloads.
    host.map_name = "mp_gone";
    // Unlike the full restart, which reads the new map first, the in-place path gives up the old
    // level before the load succeeds. A failure here therefore leaves the host with none, which
    // cod2_finish_level_change treats as fatal.
    const Status restarted = cod2_change_map(host);
    ASSERT_FALSE(restarted);
    EXPECT_NE(restarted.error().joined().find("map mp_gone not loaded"), std::string::npos)
        << restarted.error().joined();
    EXPECT_EQ(host.game_state, nullptr);
    EXPECT_NE(host.retired_game, nullptr);
}

TEST(Cod2ChangeMap, InPlaceTheBotsGetAFreshStateAndTheirWorldIsRebuilt) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    std::vector<bool> rebuilt;
    host.bots_level_change = [&rebuilt](bool same) { rebuilt.push_back(same); };
    host.bot_state = std::make_unique<BotHostStateCod2>();
    // One altered memory cell marks the bot's state as used, so the comparison with a new state at
    // the end shows that it was really reset.
    host.bot_state->game.bots[2].entity_memory[7] = 1;
    ASSERT_TRUE(cod2_change_map(host));
    EXPECT_EQ(rebuilt, (std::vector<bool>{true}));
    EXPECT_EQ(host.bot_state->game.bots.at(2), bots::cod2::new_cod2_bot_state());
}

TEST(Cod2RestartCounter, TheLowFourBitsCountAndBitsFourToSevenStay) {
    EXPECT_EQ(game::cod2::cod2_next_restart_counter(0x1F), 0x10u);
    // Only the low byte survives: 0x123 loses its 0x100, the 2 stays, and the 3 counts up to 4,
    // giving 0x24.
    EXPECT_EQ(game::cod2::cod2_next_restart_counter(0x123), 0x24u);
    EXPECT_EQ(game::cod2::cod2_next_restart_counter(0x30), 0x31u);
}

TEST(Cod2LoadLevel, EachRecordedScriptErrorIsAWarning) {
    // The capture has to exist before the demo, because the level loads while the demo is being
    // constructed and the warning is logged then.
    LogCapture log("cod2_script_errors.log");
    RunningDemo demo(ScriptOverlay{"maps/mp/gametypes/dm", std::string(ONE_RUNTIME_ERROR)});
    ASSERT_NE(demo.host.game_state, nullptr) << log.text();
    EXPECT_EQ(brov::testing::count_of(log.text(), "WARN  brov_server::cod2::cycle] cod2 script: "), 1u) << log.text();
    EXPECT_NE(log.text().find("cod2 script: maps/mp/gametypes/dm::main:"), std::string::npos) << log.text();
}

TEST(Cod2LevelStart, CommandsOfTheSpawnFramesAreDroppedTheirConfigstringsKept) {
    RunningDemo demo(ScriptOverlay{"maps/mp/gametypes/dm", std::string(SPAWN_FRAME_NOISE)});
    ASSERT_NE(demo.host.game_state, nullptr);
    // The script's thread prints after 0.1 s, well within the 300 ms of spawn frames. Its command
    // has thus been queued by now, and an empty queue means it was dropped.
    EXPECT_TRUE(demo.host.game_state->queued_commands.empty());
    const std::vector<std::string>& table = demo.host.game_state->configstrings.table;
    EXPECT_NE(std::find(table.begin(), table.end(), "DEMO_HELLO"), table.end());
    EXPECT_NE(std::find(demo.host.configstrings.table.begin(), demo.host.configstrings.table.end(), "DEMO_HELLO"),
              demo.host.configstrings.table.end())
        << "the gamestate carries it";
}

// Each of the three spawn frames adds 50 to the new level's spawn counter,
// and they run inside their own load span.
TEST(Cod2LoadLevel, TheSpawnFramesAdvanceTheLevelsSpawnCounterInTheirSpan) {
    RunningDemo demo;
    ASSERT_NE(demo.host.game_state, nullptr);
    // Three frames of 50 make 150.
    EXPECT_EQ(demo.host.game_state->spawn_counter, 150u);
    platform::SpanTotals spans;
    // The profile is begun, filled by the restart and taken on one thread, so the totals hold this
    // restart's spans.
    std::thread collecting([&] {
        platform::tick_profile_begin();
        EXPECT_TRUE(cod2_restart_level(demo.host, "mp_demo"));
        spans = platform::tick_profile_take();
    });
    // The thread writes `spans` through a reference, so it must be joined before the names are
    // read.
    collecting.join();
    ASSERT_NE(demo.host.game_state, nullptr);
    EXPECT_EQ(demo.host.game_state->spawn_counter, 150u) << "a new level starts again at 0";
    std::vector<std::string> names;
    for (const platform::SpanTotal& s : spans) names.emplace_back(s.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "load/spawn frames"), names.end());
}

TEST(Cod2RestartLevel, TheGameLogClosesTheOldLevelBeforeTheNewOneOpens) {
    RunningDemo demo;
    set_host_cvar_cod2(demo.host, "fs_homepath", demo.dir.path().string());
    set_host_cvar_cod2(demo.host, "g_logSync", "1");
    // The demo's first level began before the log's path was set. The first restart writes an
    // InitGame line to this file, and the second adds the ShutdownGame line and the next InitGame.
    ASSERT_TRUE(cod2_restart_level(demo.host, "mp_demo"));
    ASSERT_TRUE(cod2_restart_level(demo.host, "mp_demo"));
    std::ifstream in(demo.dir / "main" / "games_mp.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t first = log.find("InitGame: ");
    ASSERT_NE(first, std::string::npos) << log;
    // Each search starts at the previous hit, so finding all three lines also proves their order.
    const std::size_t shutdown = log.find("ShutdownGame:", first);
    ASSERT_NE(shutdown, std::string::npos) << log;
    EXPECT_NE(log.find("InitGame: ", shutdown), std::string::npos) << log;
}

TEST(Cod2RestartLevel, TellsTheBotWorldWhetherTheMapNameStayedTheSame) {
    RunningDemo demo;
    std::vector<bool> told;
    demo.host.bots_level_change = [&told](bool same_map) { told.push_back(same_map); };
    const Cod2MapData* first = demo.map_data();
    ASSERT_NE(first, nullptr);

    ASSERT_TRUE(cod2_restart_level(demo.host, "mp_demo"));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(demo.map_data(), first);

    // The map data matches the name whatever its letter case, the bot world
    // only on the very same bytes.
    Status restarted = cod2_restart_level(demo.host, "MP_Demo");
    ASSERT_TRUE(restarted) << restarted.error().joined();
    // The restart passes the name on as it was given, without lowering its case as the map command
    // does, so the bots are told the map changed although its data is reused.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(demo.map_data(), first);
}

using platform::testing::address_of;
using platform::testing::datagram_on;
using platform::testing::loopback_socket;

TEST(Cod2RestartLevel, WithASenderTheNoticeGoesOutBeforeABoundedWait) {
    RunningDemo demo;
    Cod2Host& host = demo.host;
    platform::UdpSocket active = loopback_socket();
    platform::UdpSocket primed = loopback_socket();
    platform::UdpSocket bot = loopback_socket();
    platform::UdpSocket connecting = loopback_socket();
    testing::place_client(host, 0, engine::ConnState::Active, "Ann", address_of(active), 1);
    testing::place_client(host, 1, engine::ConnState::Primed, "Ben", address_of(primed), 2);
    testing::place_client(host, 2, engine::ConnState::Active, "Bot", address_of(bot), 3);
    host.engine.clients[2].bot = true;
    testing::place_client(host, 3, engine::ConnState::Connecting, "Cat", address_of(connecting), 4);
    host.outgoing.clear();
    // With a sender installed the restart sends its notices itself; without one they would stay in
    // host.outgoing.
    install_sender_cod2(host, platform::SendDatagramFn(loopback_socket()));

    // What each client holds when the wait begins.
    struct Wait {
        std::chrono::nanoseconds timeout;
        std::optional<std::string> active, primed, bot, connecting;
        std::size_t queued;
    };
    std::vector<Wait> waits;
    // The sockets are read inside the wait hook, while the restart is still under way, so a notice
    // found here must have been sent before the wait began.
    host.packet_wait = [&](std::chrono::nanoseconds timeout) {
        Wait wait{timeout, datagram_on(active, 5000), datagram_on(primed, 5000), std::nullopt, std::nullopt,
                  host.outgoing.size()};
        // The sockets expecting a notice were read first and given time for it. These two are only
        // polled, since nothing should be there and waiting would just slow the test.
        wait.bot = datagram_on(bot, 0);
        wait.connecting = datagram_on(connecting, 0);
        waits.push_back(std::move(wait));
    };

    ASSERT_TRUE(cod2_restart_level(host, "mp_demo"));

    ASSERT_EQ(waits.size(), 1u);
    const Wait& wait = waits[0];
    EXPECT_GT(wait.timeout, std::chrono::nanoseconds::zero());
    // The wait may be shorter than 250 ms but never longer, so clients cannot hold up the level
    // change.
    EXPECT_LE(wait.timeout, std::chrono::milliseconds(250));
    const std::string notice = engine::testing::oob_text("loadingnewmap\nmp_demo\ndm");
    EXPECT_EQ(wait.active, std::optional<std::string>(notice));
    EXPECT_EQ(wait.primed, std::optional<std::string>(notice));
    EXPECT_EQ(wait.bot, std::nullopt);
    EXPECT_EQ(wait.connecting, std::nullopt);
    EXPECT_EQ(wait.queued, 0u) << "the queue is sent, not left for the main loop";
    EXPECT_EQ(host.engine.clients[3].state, engine::ConnState::Connecting);
}

}  // namespace
}  // namespace brov::hosts::cod2

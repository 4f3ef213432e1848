// The console's level commands on the demo install: map, devmap,
// map_restart, fast_restart and map_rotate.
#include <gtest/gtest.h>

#include <string>

#include "engine/cvars.h"
#include "game/cod2/restart.h"
#include "hosts/cod2/console.h"
#include "hosts/cod2/cycle/demo_testing.h"
#include "hosts/cod2/cycle/rotation.h"
#include "hosts/cod2/console_testing.h"
#include "hosts/cod2/host_testing.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod2 {
namespace {

using brov::testing::LogCapture;
using engine::cvar_string_or;

// The demo level, and one console line run on it.
struct ConsoleDemo : testing::RunningDemo {
    // Each call gets a fresh capture, so the returned text belongs to this line alone, while the
    // host keeps its state from one call to the next.
    std::string run(std::string_view line) { return testing::run_console(host, line); }
};

TEST(Cod2ConsoleLevel, MapLoadsTheLowerCasedMap) {
    ConsoleDemo demo;
    ASSERT_NE(demo.host.game_state, nullptr);
    // The bare pointer only identifies the level that was up before the command. A map load moves
    // that object to `retired_game`, so the two checks below can tell a new level from the old
    // one.
    Cod2Rules* first = demo.host.game_state.get();
    EXPECT_EQ(demo.run("map MP_Demo"), "");
    EXPECT_EQ(demo.host.map_name, "mp_demo");
    EXPECT_NE(demo.host.game_state.get(), first);
    EXPECT_EQ(demo.host.retired_game.get(), first);
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_cheats", ""), "0");
    EXPECT_FALSE(demo.host.fatal_error);
}

TEST(Cod2ConsoleLevel, AMissingMapOrNoMapChangesNothing) {
    ConsoleDemo demo;
    Cod2Rules* first = demo.host.game_state.get();
    // The name is folded before the lookup, so the message shows mp_gone although mp_Gone was
    // typed.
    EXPECT_EQ(demo.run("map mp_Gone"), "Can't find map maps/mp/mp_gone.d3dbsp\n");
    EXPECT_EQ(demo.run("devmap"), "");
    EXPECT_EQ(demo.run("map"), "");
    EXPECT_EQ(demo.host.game_state.get(), first);
    // A null `retired_game` shows that no level was taken down, not even one that was replaced by
    // an equal one.
    EXPECT_EQ(demo.host.retired_game, nullptr);
}

TEST(Cod2ConsoleLevel, MapRestartClearsThePersistenceFlagFirst) {
    ConsoleDemo demo;
    // The flag starts out true so that the false read from the retired level below can only come
    // from the command.
    demo.host.game_state->persistent = true;
    Cod2Rules* first = demo.host.game_state.get();
    EXPECT_EQ(demo.run("map_restart"), "");
    // This has to be an ASSERT: `first` is read next, and it is known to be alive only while
    // `retired_game` owns it.
    ASSERT_EQ(demo.host.retired_game.get(), first);
    EXPECT_FALSE(first->persistent);
    EXPECT_NE(demo.host.game_state, nullptr);
}

TEST(Cod2ConsoleLevel, FastRestartReloadsInPlace) {
    ConsoleDemo demo;
    demo.host.game_state->persistent = true;
    const std::uint32_t id = demo.host.engine.server_id;
    Cod2Rules* first = demo.host.game_state.get();
    EXPECT_EQ(demo.run("fast_restart"), "");
    EXPECT_NE(demo.host.game_state.get(), first);
    // Only the restart count in the low four bits moves: the clients keep
    // their gamestate.
    EXPECT_EQ(demo.host.engine.server_id, game::cod2::cod2_next_restart_counter(id));
    // A carry out of the restart count, such as 0x2F becoming 0x30, would change these bits.
    EXPECT_EQ(demo.host.engine.server_id & 0xF0u, id & 0xF0u);
}

TEST(Cod2ConsoleLevel, RotationAppliesItsGametypeAndMap) {
    ConsoleDemo demo;
    // The list holds two steps. The demo runs gametype "dm", so the first step names the same
    // gametype in capitals and the second names a different one.
    engine::set_cvar(demo.host.cvars, "sv_mapRotation", "gametype DM map MP_Demo gametype sd map mp_demo");
    demo.host.game_state->persistent = true;
    Cod2Rules* first = demo.host.game_state.get();
    EXPECT_EQ(demo.run("map_rotate"), "");
    // The rest keeps its leading space because the step is cut off right behind its map name.
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_mapRotationCurrent", ""), " gametype sd map mp_demo");
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "g_gametype", ""), "DM");
    ASSERT_EQ(demo.host.retired_game.get(), first);
    EXPECT_TRUE(first->persistent) << "the same gametype in another case keeps the flag";

    // Another gametype clears the flag; the level without its script stays.
    demo.host.game_state->persistent = true;
    // The second step is compared with this level, which the first one brought up. The flag is set
    // again so that clearing it can be seen.
    Cod2Rules* second = demo.host.game_state.get();
    EXPECT_EQ(demo.run("map_rotate"), "");
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_mapRotationCurrent", "<none>"), "");
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "g_gametype", ""), "sd");
    // The new gametype has to reach the cvars of the running level as well as those of the host.
    EXPECT_EQ(cvar_string_or(demo.host.game_state->cvars, "g_gametype", ""), "sd");
    EXPECT_EQ(demo.host.game_state.get(), second);
    EXPECT_FALSE(second->persistent);
}

TEST(Cod2ConsoleLevel, ARotationStepWithoutAMapFastRestarts) {
    ConsoleDemo demo;
    // The first pair is complete and is applied. The second keyword has no value and no map
    // follows, so the step ends in the forced restart.
    engine::set_cvar(demo.host.cvars, "sv_mapRotation", "gametype dm gametype");
    const std::uint32_t id = demo.host.engine.server_id;
    Cod2Rules* first = demo.host.game_state.get();
    LogCapture log("cod2_console_rotation_restart.log");
    EXPECT_EQ(demo.run("map_rotate"), "");
    EXPECT_NE(log.text().find("brov_server::cod2::cycle] No gametype specified after 'gametype' keyword in "
                              "sv_mapRotation - forcing map_restart."),
              std::string::npos)
        << log.text();
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "g_gametype", ""), "dm");
    EXPECT_NE(demo.host.game_state.get(), first);
    EXPECT_EQ(demo.host.engine.server_id, game::cod2::cod2_next_restart_counter(id))
        << "the fast restart keeps the clients' gamestate";
}

TEST(Cod2ConsoleLevel, AMissingMapInTheRotationIsConsumed) {
    ConsoleDemo demo;
    // The first run uses up "map mp_gone" even though the load fails. The second run therefore
    // goes on to mp_demo and does not meet the same missing map again.
    engine::set_cvar(demo.host.cvars, "sv_mapRotation", "map mp_gone map mp_demo");
    Cod2Rules* first = demo.host.game_state.get();
    LogCapture log("cod2_console_rotation_missing.log");
    EXPECT_EQ(demo.run("map_rotate"), "");
    EXPECT_NE(log.text().find("Can't find map maps/mp/mp_gone.d3dbsp"), std::string::npos) << log.text();
    EXPECT_EQ(cvar_string_or(demo.host.cvars, "sv_mapRotationCurrent", ""), " map mp_demo");
    EXPECT_EQ(demo.host.game_state.get(), first);
    EXPECT_EQ(demo.run("map_rotate"), "");
    // The first level is retired only now, by the second step.
    EXPECT_EQ(demo.host.retired_game.get(), first);
}

}  // namespace
}  // namespace brov::hosts::cod2

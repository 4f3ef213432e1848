/*
 * Runs whole console lines against a host and checks the reply, the log and the state left in
 * cvars, client slots and configstrings. Most tests use the plain host of `console_host_cod4`;
 * those that need a running level load one through `DemoHostCod4`. The vstr tests cover how
 * command text that runs other command text is bounded, which value it runs and when the info
 * strings are rebuilt. State stays on the host from line to line, and a `LogCapture` has to exist
 * before the line whose messages it counts.
 */
#include "hosts/cod4/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/masters.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"

namespace brov::hosts::cod4 {
namespace {

using brov::testing::count_of;
using brov::testing::LogCapture;
using testing::connect_client_cod4;
using testing::console_host_cod4;
using testing::last_command_cod4;
using testing::run_console_cod4;

TEST(Cod4Console, CommandWordsMatchInAnyCaseAndOnlyWhole) {
    Cod4Host host = console_host_cod4();
    const std::string list = run_console_cod4(host, "cmdlist");
    for (const char* line : {"CMDLIST", "Cmdlist", "cmdlist"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(host, line), list);
    }
    // The name starts with a command's whole name, so a prefix match would print the command list
    // in place of this cvar.
    engine::set_cvar(host.cvars, "cmdlist2", "v");
    LogCapture log("cod4_console_words.log");
    EXPECT_EQ(run_console_cod4(host, "cmdlist2"), "\"cmdlist2\" is: \"v^7\" default: \"v^7\"\n  Domain is any text\n");
    EXPECT_EQ(run_console_cod4(host, "cmdlis now"), "");
    // A word that is neither a command nor a cvar prints nothing to the console; the log gets the
    // line with its arguments.
    EXPECT_EQ(count_of(log.text(), "cod4: unknown command cmdlis now"), 1u);
}

TEST(Cod4Console, EmptyLinesDoNothingAndLogNothing) {
    Cod4Host host = console_host_cod4();
    // Captured at debug level, so that a low-level message would fail the test as well.
    LogCapture log("cod4_console_empty.log", "debug");
    for (const char* line : {"", "   ", "\t \t"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(host, line), "");
    }
    EXPECT_EQ(log.text(), "");
}

TEST(Cod4Console, SayBroadcastsAndTellReachesOnlyAnActiveClient) {
    Cod4Host host = console_host_cod4();
    // Slot 2 can receive chat and slot 3 is still connecting, so the same command can be seen to
    // reach one and not the other.
    connect_client_cod4(host, 2, engine::ConnState::Active);
    connect_client_cod4(host, 3, engine::ConnState::Connecting);
    EXPECT_EQ(run_console_cod4(host, "say"), "");
    EXPECT_EQ(last_command_cod4(host, 2), std::nullopt);
    EXPECT_EQ(run_console_cod4(host, "say hi   there"), "");
    // The literal is split after `\x15` because a hex escape takes in every hex digit that
    // follows, and the `c` of "console" is one. The three spaces typed arrive as one.
    EXPECT_EQ(last_command_cod4(host, 2), "h \"\x15" "console: hi there\"");
    EXPECT_EQ(run_console_cod4(host, "tell 3 x"), "");
    EXPECT_EQ(last_command_cod4(host, 3), std::nullopt);
    // These reach nobody and print nothing: a message without text, a negative slot, and two slots
    // that no client was connected to.
    for (const char* line : {"tell 2", "tell -1 x", "tell 8 x", "tell 5 x"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(host, line), "");
    }
    EXPECT_EQ(run_console_cod4(host, "tell 2 only you"), "");
    EXPECT_EQ(last_command_cod4(host, 2), "h \"\x15" "console: only you\"");
}

TEST(Cod4Console, CmdlistTouchFileAndHeartbeat) {
    Cod4Host host = console_host_cod4();
    const std::string list = run_console_cod4(host, "cmdlist");
    // 40 command lines and the closing total line make 41 line feeds.
    EXPECT_EQ(count_of(list, "\n"), 41u);
    EXPECT_EQ(list.substr(0, 17), "cmdlist\nsay\nvstr\n");
    EXPECT_NE(list.find("\nseta\nsets\ntogglep\n40 commands\n"), std::string::npos);
    EXPECT_EQ(list.find("addbot"), std::string::npos);

    EXPECT_EQ(run_console_cod4(host, "touchFile a"), "");
    EXPECT_EQ(run_console_cod4(host, "touchFile"), "Usage: touchFile <file>\n");
    EXPECT_EQ(run_console_cod4(host, "touchfile a b"), "Usage: touchFile <file>\n");

    // Set to another time first, so that the check below sees the command's own write and not a
    // starting value.
    host.engine.masters.next_heartbeat_time = 12345;
    EXPECT_EQ(run_console_cod4(host, "heartbeat"), "");
    EXPECT_EQ(host.engine.masters.next_heartbeat_time, engine::HEARTBEAT_NOW);
}

TEST(Cod4Console, MapWordsOnAMissingMapChangeNothing) {
    Cod4Host host = console_host_cod4();
    const std::string map = engine::cvar_string_or(host.cvars, "mapname", "-");
    struct Case {
        const char* line;
        const char* reply;
    };
    // A missing map is named in lower case however it was typed, and `map` without a name is
    // silent. With both rotation cvars empty, `map_rotate` prints them and falls back to a
    // restart.
    for (const Case c : {Case{"map mp_other", "Can't find map \"mp_other\".\n"},
                         Case{"devmap MP_Other", "Can't find map \"mp_other\".\n"}, Case{"map", ""},
                         Case{"map_rotate", "map_rotate...\n\n\"sv_mapRotation\" is:\"\"\n\n"
                                            "\"sv_mapRotationCurrent\" is:\"\"\n\n"
                                            "No map specified in sv_mapRotation - forcing map_restart.\n"}}) {
        const std::string_view line = c.line;
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(host, line), c.reply);
        EXPECT_EQ(engine::cvar_string_or(host.cvars, "mapname", "-"), map);
        // An unknown map name is answered at the console and must not end the server.
        EXPECT_FALSE(host.fatal_error);
    }
}

TEST(Cod4Console, AVstrThatRunsItselfStopsAtTheNestingLimit) {
    Cod4Host host = console_host_cod4();
    EXPECT_EQ(run_console_cod4(host, "set loop \"vstr loop\""), "");
    // Each level runs a single command, so only the innermost one is refused and the message
    // appears once.
    EXPECT_EQ(run_console_cod4(host, "vstr loop"), "console: commands nested deeper than 64 are refused\n");
    // The guard unwinds: a plain command runs afterwards.
    EXPECT_EQ(run_console_cod4(host, "touchFile"), "Usage: touchFile <file>\n");
}

// A value that runs itself twice fans out within the nesting limit: the
// line ends after its command budget, says so once, and the next line has a
// budget of its own.
TEST(Cod4Console, AVstrThatRunsItselfTwiceIsCutShortOnce) {
    Cod4Host host = console_host_cod4();
    // Two runs per level would double the work at each of up to 64 levels, so the nesting limit
    // alone would not end this line in any useful time; the command budget does.
    EXPECT_EQ(run_console_cod4(host, "set loop \"vstr loop; set n 1; vstr loop\""), "");
    const std::string cut = "console: a line that runs more than 16384 commands is cut short\n";
    const std::string out = run_console_cod4(host, "vstr loop");
    // Has to stop the test on failure: with the text absent, `find` and `rfind` would both return
    // `npos` and the comparison below would pass.
    ASSERT_NE(out.find(cut), std::string::npos);
    EXPECT_EQ(out.find(cut), out.rfind(cut));
    EXPECT_NE(out.find("console: commands nested deeper than 64 are refused\n"), std::string::npos);
    // The `set` stands after a nested `vstr`, so a refusal at the nesting limit does not end the
    // commands that follow it.
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "n", ""), "1");
    EXPECT_EQ(run_console_cod4(host, "touchFile"), "Usage: touchFile <file>\n");
}

// A vstr runs the value as it stands when it starts: a command that sets the
// value anew leaves the rest of the run as it was, and the next vstr runs
// the new value, as does a vstr of the same text under another name.
TEST(Cod4Console, AVstrRunsTheValueAsItStoodWhenItStarted) {
    Cod4Host host = console_host_cod4();
    // The first command stores "set x 2" in `v` while `v` is running. The run goes on with the old
    // text, so `vstr w` sets `y` to 3 and the last command sets `x` to 1; only the second `vstr v`
    // makes it 2.
    EXPECT_EQ(run_console_cod4(host, "set v \"set v set x 2; vstr w; set x 1\""), "");
    EXPECT_EQ(run_console_cod4(host, "set w \"set y 3\""), "");
    EXPECT_EQ(run_console_cod4(host, "vstr v"), "");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "x", ""), "1");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "y", ""), "3");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "v", ""), "set x 2");
    EXPECT_EQ(run_console_cod4(host, "vstr v"), "");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "x", ""), "2");
    EXPECT_EQ(run_console_cod4(host, "set w \"set x 4; touchFile\""), "");
    EXPECT_EQ(run_console_cod4(host, "vstr w"), "Usage: touchFile <file>\n");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "x", ""), "4");
    EXPECT_EQ(run_console_cod4(host, "set u \"set x 4; touchFile\""), "");
    // Clears the 4 left by `vstr w`, so that the 4 checked below can only come from `vstr u`,
    // whose text is the same.
    EXPECT_EQ(run_console_cod4(host, "set x 0"), "");
    EXPECT_EQ(run_console_cod4(host, "vstr u"), "Usage: touchFile <file>\n");
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "x", ""), "4");
}

// A vstr's sets rebuild the info strings once, at its end, as a config's
// do; a reader among its commands sees the sets before it. Each rebuild with
// the mirror range exhausted warns once, which counts them.
TEST(Cod4Console, AVstrsSetsRebuildTheInfoStringsOnceAndBeforeAReader) {
    Cod4Host host = console_host_cod4();
    const brov::cod1::CsRange names = engine::cs_layout_cod4().mirror_names;
    std::vector<std::string> keys;
    // The range includes both ends, so it has last - first + 1 slots, and `<=` makes one key more
    // than that: for 10 to 12, three slots and four keys. The one too many is what triggers the
    // warning.
    for (std::uint32_t i = 0; i <= names.last - names.first + 1; ++i) keys.push_back("mirrored_" + std::to_string(i));
    std::vector<engine::CvarPair> pairs;
    // Filled only once `keys` has its final size, because growing the vector may move its strings.
    for (const std::string& k : keys) pairs.push_back(engine::CvarPair{k, "1"});
    engine::install_mirrored_cvars(host.cvars, pairs);
    const std::string sets = "set sv_hostname first; serverinfo; set sv_hostname second; set sv_maxclients 12";
    EXPECT_EQ(run_console_cod4(host, "set v \"" + sets + "\""), "");
    const std::string warning = "WARN  brov_server::cod4] cod4: cvar mirror range exhausted";
    // Opened after the cvars are installed and `v` is set, so warnings from that setup are not
    // counted.
    LogCapture log("cod4_console_vstr_info.log");
    const std::string shown = run_console_cod4(host, "vstr v");
    EXPECT_NE(shown.find("first"), std::string::npos);
    // `serverinfo` stands before the second hostname, so its listing must not show it.
    EXPECT_EQ(shown.find("second"), std::string::npos);
    // One rebuild before the reader, one at the end; none per set.
    EXPECT_EQ(count_of(log.text(), warning), 2u) << log.text();
    EXPECT_FALSE(host.info_stale);

    // The strings a client sees are those of the same commands run one by one.
    Cod4Host direct = console_host_cod4();
    // The same mirrored cvars are needed here, or the two hosts would differ for a reason other
    // than the batching.
    engine::install_mirrored_cvars(direct.cvars, pairs);
    for (const std::string& command : engine::split_command_text(sets)) run_console_cod4(direct, command);
    for (std::size_t index : {0, 1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(host.configstrings.table[index], direct.configstrings.table[index]);
    }
    // Equal tables could both be out of date; this pins the value of the last hostname set.
    EXPECT_NE(host.configstrings.table[0].find("\\sv_hostname\\second"), std::string::npos);
}

TEST(Cod4Console, QuitDropsEveryClientBotsIncludedAndEndsTheLoop) {
    Cod4Host host = console_host_cod4();
    connect_client_cod4(host, 0, engine::ConnState::Active);
    connect_client_cod4(host, 1, engine::ConnState::Active);
    host.engine.clients[1].bot = true;
    LogCapture log("cod4_console_quit.log");
    EXPECT_EQ(run_console_cod4(host, "quit"), "");
    EXPECT_TRUE(host.quitting);
    // One message for each of the two clients, so the bot is dropped by the same path as the
    // human.
    EXPECT_EQ(count_of(log.text(), "EXE_SERVERQUIT"), 2u);
    // Only the start of the command is compared, not the text after it. `value_or` turns a missing
    // command into a failed comparison.
    EXPECT_EQ(last_command_cod4(host, 0).value_or("").substr(0, 2), "w ");
}

TEST(Cod4Console, KillserverSendsTheLastMessagesFreesEverySlotAndKeepsTheCvars) {
    testing::DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    connect_client_cod4(host, 0, engine::ConnState::Active);
    connect_client_cod4(host, 1, engine::ConnState::Active);
    host.engine.clients[1].bot = true;
    // Written to the store in use while the level runs and read from `host.cvars` after it has
    // ended, so the value must outlive the level.
    engine::set_cvar(host.cvars_in_use(), "kept", "yes");
    // Drops what the setup may have queued, so that the packets counted below come from
    // `killserver`.
    host.outgoing.clear();
    LogCapture log("cod4_console_kill.log");
    EXPECT_EQ(run_console_cod4(host, "killserver"), "");
    EXPECT_EQ(count_of(log.text(), "EXE_SERVERKILLED"), 2u);
    EXPECT_TRUE(host.killed);
    EXPECT_FALSE(host.level_running());
    EXPECT_EQ(engine::cvar_string_or(host.cvars, "kept", "-"), "yes");
    for (const engine::ClientConn& conn : host.engine.clients) EXPECT_FALSE(conn.in_use);
    std::size_t to_human = 0;
    for (const engine::OutgoingPacket& packet : host.outgoing) to_human += packet.to == testing::client_address_cod4(1);
    EXPECT_GE(to_human, 1u);
}

// A map operation that fails, in place of a level load.
Status failed_load() { return Error("no such zone").context("loading mp_gone"); }

TEST(Cod4Console, AFailedMapCommandIsLoggedWhileALevelRunsAndFatalWithoutOne) {
    testing::DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    {
        LogCapture log("cod4_console_map_result.log");
        // Passes the failed result straight to the handler, so no real load is needed. The running
        // level must survive it, with the error only logged.
        map_command_result_cod4(host, "map mp_gone", failed_load());
        EXPECT_EQ(count_of(log.text(), "cod4: map mp_gone: loading mp_gone: no such zone"), 1u);
        EXPECT_FALSE(host.fatal_error);
        EXPECT_TRUE(host.level_running());
    }
    map_command_result_cod4(host, "map mp_demo", ok());
    EXPECT_FALSE(host.fatal_error);

    // Ends the level, so the same failure now finds nothing left to run and becomes fatal.
    EXPECT_EQ(run_console_cod4(host, "killserver"), "");
    map_command_result_cod4(host, "map mp_gone", failed_load());
    // Stops here when no error is set, because the next line dereferences it.
    ASSERT_TRUE(host.fatal_error);
    EXPECT_EQ(host.fatal_error->joined(), "cod4: map mp_gone: loading mp_gone: no such zone");

    // This host has no level either, but without game data the failed operation is not fatal.
    Cod4Host bare = console_host_cod4();
    bare.has_game_data = false;
    map_command_result_cod4(bare, "map_rotate", failed_load());
    EXPECT_FALSE(bare.fatal_error);
}

}  // namespace
}  // namespace brov::hosts::cod4

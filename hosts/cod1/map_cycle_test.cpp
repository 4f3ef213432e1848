/*
 * Exercises a level restart, a change to another map and the steps of a map rotation by calling
 * the server functions directly on a ServerStateCod1, then reading back its state, the console
 * capture, the log and the commands queued for clients. Two fixtures divide the level tests: one
 * plugs in a recording level side, so that a test can check the order of the steps or force a
 * start to fail, while the other builds a demo install and runs a real level, which has to be
 * started before it is restarted or changed. The rotation tests work either on a bare
 * MapRotationState or on a recorded server whose cvars hold the rotation and the position in it.
 */
#include "hosts/cod1/map_cycle.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "cod1/archives.h"
#include "engine/cvars.h"
#include "fs/asset_source.h"
#include "game/host/game_host.h"
#include "hosts/cod1/level_side.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state_testing.h"
#include "hosts/cod1/slots_testing.h"
#include "math/game_random.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"
#include "world/bsp.h"

namespace brov::hosts::cod1 {
namespace {

using brov::testing::LogCapture;
using testing::has_command;

// The addresses differ from one another, so the destination of a captured packet tells which
// client it was meant for.
const platform::SocketAddress ANN = testing::v4(203, 0, 113, 7, 1001);
const platform::SocketAddress BOB = testing::v4(203, 0, 113, 8, 1002);
const platform::SocketAddress CAT = testing::v4(203, 0, 113, 9, 1003);

std::shared_ptr<fs::FileSet> mount(const std::filesystem::path& root) {
    Result<std::unique_ptr<fs::FileSet>> mounted = brov::cod1::mount_cod1(root / "main", std::nullopt, false);
    // This check does not stop the test. A failed mount is reported here and the caller goes on
    // with a null pointer.
    EXPECT_TRUE(mounted);
    return mounted ? std::shared_ptr<fs::FileSet>(std::move(mounted).value()) : nullptr;
}

// The level start as a double: it records what it was asked for, and the
// level it "starts" runs on the record's own cvars.
class StartRecordingSide final : public testing::Cod1LevelSideTesting {
public:
    // One string for each call, in the order the calls came. Tests compare the whole list, so a
    // step that is added, lost or moved shows up.
    std::vector<std::string> calls;
    // When set, the start is still recorded but returns this error.
    std::optional<Error> start_error;

    Status start_level_cod1(ServerStateCod1& server, std::shared_ptr<fs::FileSet>) override {
        const std::optional<LevelStartRequestCod1>& request = server.level_starts.request;
        std::string call = "start";
        // The text holds what was requested: the gametype pair dm and dm gives "start dm/dm", and
        // a persistent request adds " persistent". Without a request it is plain "start".
        if (request && request->gametypes) {
            call += fmt::format(" {}/{}", request->gametypes->first, request->gametypes->second);
        }
        if (request && request->persistent) call += " persistent";
        calls.push_back(call);
        // Returning before no_level is cleared leaves the flag as the teardown left it, which the
        // failed start test relies on.
        if (start_error) return *start_error;
        server.no_level = false;
        // Filled only when empty, so a pair that is already in place when the start is asked for
        // survives it.
        if (!server.level_starts.started_with)
            server.level_starts.started_with = {{server.map_cycle.start_gametype, "8"}};
        return ok();
    }
    void run_settle_frames_cod1(ServerStateCod1& server) override {
        calls.push_back("settle");
        // No frames are run here. The copy of the configstrings is the one effect on the server
        // that the double gives this step.
        server.configstrings_copy = server.configstrings;
    }
    void refresh_info_configstrings(ServerStateCod1&) override { calls.push_back("refresh"); }
    void tear_down_level(ServerStateCod1&) override { calls.push_back("tear down"); }
};

// A record over the demo install whose level start is the double: the level
// "runs" (no game record) on mp_demo.
struct DoubleServer {
    // Declared first and so destroyed last: the server and the mounted files go away before the
    // directory they were opened from.
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    ServerStateCod1 server;
    // Not owned. The server's level_side holds the object, so this pointer is good only as long as
    // that member is not replaced.
    StartRecordingSide* side = nullptr;

    // The 8 agrees with the "8" in started_with below, so a restart sees no change of the client
    // count unless a test alters one of them.
    explicit DoubleServer(std::int32_t protocol = 1) : server(testing::server_cod1(8, protocol)) {
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        files = mount(dir.path());
        server.files = files;
        server.settings.map_name = "mp_demo";
        auto level_side = std::make_unique<StartRecordingSide>();
        // Taken before the move, because level_side is empty afterwards.
        side = level_side.get();
        server.level_side = std::move(level_side);
        server.no_level = false;
        server.level_starts.started_with = {{"dm", "8"}};
        // printed() dereferences the capture without a check, so it has to exist before a test
        // asks for the text.
        server.console.capture.emplace();
    }
    // Joins the finished chunks in order and then adds the text still being collected, so output
    // that has not been closed off is found too.
    std::string printed() const {
        std::string out;
        for (const std::string& chunk : server.console.capture->chunks) out += chunk;
        return out + server.console.capture->current;
    }
};

// A record over the demo install with the real level side and its level
// started on mp_demo.
struct DemoServer {
    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    ServerStateCod1 server;

    explicit DemoServer(std::int32_t protocol = 1, tools::Cod1ContentOptions content = {})
        : server(testing::server_cod1(8, protocol)) {
        EXPECT_TRUE(tools::make_demo_install(dir.path(), content));
        files = mount(dir.path());
        server.settings.map_name = "mp_demo";
        server.level_side = std::make_unique<LevelSideCod1>();
        const fs::FileSetSource source(*files);
        Result<world::BspFileV59> map = world::open_bsp(source, "mp_demo");
        EXPECT_TRUE(map);
        // gtest's ASSERT macros cannot be used in a constructor, so failures are recorded with
        // EXPECT and the ifs keep an empty result from being used.
        if (map) {
            Result<std::unique_ptr<game::level::LevelWorld>> world =
                game::level::build_level_world_cod1(*map, &source);
            EXPECT_TRUE(world);
            // The world is moved into the server before start() is called. The level start that
            // follows works on this server.
            if (world) level_bots_start_cod1(server, std::move(world).value());
        }
        server.console.capture.emplace();
    }
    // Hands over `files` as it is at this moment. A test that adds an archive to the install has
    // to mount again before calling it.
    Status start() { return start_level_steps_cod1(server, files); }
    // Looks the store up at each call instead of keeping a reference, so the value read after a
    // restart or a change comes from the store in force then.
    CvarStore& cvars() { return *level_cvars_cod1(server); }
    std::string printed() const {
        std::string out;
        for (const std::string& chunk : server.console.capture->chunks) out += chunk;
        return out + server.console.capture->current;
    }
};

// The commands queued on a client's ring, oldest first.
std::vector<std::string> commands_of(const engine::ClientNet& net) {
    std::vector<std::string> out;
    // The acknowledged command is left out and the newest one is included: with acknowledge 3 and
    // sequence 5 the result is commands 4 and 5, and with equal numbers it is empty.
    for (std::int32_t n = net.ring.acknowledge + 1; n <= net.ring.sequence; ++n) out.push_back(net.ring.text(n));
    return out;
}

// For commands whose tail varies or does not matter to the test. A trailing space in the prefix
// keeps a number whole, so "d 1 " does not match a command for 10.
bool has_command_starting(const engine::ClientNet& net, std::string_view prefix) {
    for (const std::string& command : commands_of(net)) {
        if (command.starts_with(prefix)) return true;
    }
    return false;
}

// Runs the same restart for three protocols. They differ in the command a kept client gets, "n"
// for protocol 1 and "B" for 6 and 22, and in the game name and date that are printed.
TEST(MapRestartCod1, RestartsInPlaceAndTheClientsReenter) {
    struct Case {
        std::int32_t protocol;
        std::string_view command;
        std::string_view game;
    };
    for (const Case c : {Case{1, "n", "gamename: main\ngamedate: Nov 13 2003\n"},
                         Case{6, "B", "gamename: Call of Duty\ngamedate: Nov 15 2004\n"},
                         Case{22, "B", "gamename: CoD:United Offensive\ngamedate: Feb 10 2005\n"}}) {
        SCOPED_TRACE(c.protocol);
        LogCapture log("map_cycle_restart.log", "brov_server=info");
        DemoServer d(c.protocol);
        ASSERT_TRUE(d.start()) << log.text();
        ClientSlotCod1& ann = testing::place_client(d.server, 0, ANN, "ann", CS_ACTIVE);
        ann.player = new_player_cod1({0, 0, 0}, 0, {0, 0, 0});
        // Key and time are noted before the restart, since one has to survive it and the other has
        // to move on.
        const std::uint32_t key = d.server.info.checksum_feed;
        const std::int32_t time = d.server.server_time;
        // The low four bits are at their highest value, so the restart has to wrap them to 0
        // without carrying into the high four: 0x1F becomes 0x10, not 0x20.
        d.server.info.serverinfo_id = 0x1F;

        const LevelChangeResult result = SV_MapRestart_f(d.server);
        ASSERT_EQ(result.outcome, LevelChangeResult::Outcome::Done) << (result.error ? result.error->joined() : "");
        EXPECT_EQ(d.server.info.serverinfo_id, 0x10);
        EXPECT_EQ(d.server.map_cycle.snapshot_server_bit, 4);
        // A restart does not set the clock back. It ends 300 past the time at which it began.
        EXPECT_EQ(d.server.server_time, time + 300);
        EXPECT_EQ(d.server.info.checksum_feed, key);
        // The mark equals the time at the end of the restart. That is how a second restart at the
        // same server time can be told apart from a new one.
        EXPECT_EQ(d.server.map_cycle.restart_mark, d.server.server_time);
        ASSERT_TRUE(d.server.level);

        const std::string printed = d.printed();
        // The three parts are searched for as one string, so the restart banner, the
        // initialization banner and the game's name have to follow each other with nothing in
        // between.
        EXPECT_NE(printed.find(fmt::format("==== RestartGame ====\n------- Game Initialization -------\n{}", c.game)),
                  std::string::npos)
            << printed;
        EXPECT_NE(printed.find("teams with"), std::string::npos) << printed;
        EXPECT_NE(printed.find(" entities\n" + std::string(35, '-') + "\n"), std::string::npos) << printed;

        ASSERT_TRUE(d.server.slots[0]);
        const ClientSlotCod1& kept = *d.server.slots[0];
        const engine::ClientConn& kept_conn = d.server.engine.clients[0];
        const engine::ClientNet& kept_net = d.server.table.slots[0];
        EXPECT_TRUE(has_command(kept_net, c.command)) << fmt::format("{}", fmt::join(commands_of(kept_net), " | "));
        EXPECT_TRUE(has_command_starting(kept_net, "d 1 ")) << fmt::format("{}", fmt::join(commands_of(kept_net), " | "));
        EXPECT_FALSE(has_command_starting(kept_net, "d 0 "));
        EXPECT_EQ(kept_conn.state, CS_ACTIVE);
        // The player set before the restart may not simply be lost: an active client has a player
        // again once the restart is done.
        EXPECT_TRUE(kept.player);
        EXPECT_NE(log.text().find("map_restart mp_demo (dm), serverId 0x10, 1 clients kept"), std::string::npos)
            << log.text();
    }
}

// The running level's compiled scripts would be carried into the restart;
// an overlay given since must be compiled and run by it instead.
TEST(MapRestartCod1, AGametypeOverlayGivenWhileALevelRunsIsWhatTheRestartRuns) {
    LogCapture log("map_cycle_overlay.log", "brov_server=info");
    DemoServer d;
    ASSERT_TRUE(d.start()) << log.text();
    // Without a game record there would be no compiled scripts to carry over, and the test would
    // pass without reaching the case it is for.
    ASSERT_TRUE(d.server.level_side->has_game_record());
    // Given after start(), so the first run cannot have used it. Its line differs from the
    // install's own, which lets the log tell the two scripts apart.
    set_gametype_overlay_cod1(d.server, "maps/mp/gametypes/dm", R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	println("overlay dm on " + getcvar("mapname"));
}
)");
    const LevelChangeResult result = SV_MapRestart_f(d.server);
    ASSERT_EQ(result.outcome, LevelChangeResult::Outcome::Done) << (result.error ? result.error->joined() : "");
    const std::string text = log.text();
    EXPECT_NE(text.find("overlay dm on mp_demo"), std::string::npos) << text;
    // Only the first start ran the install's own gametype script.
    const std::size_t first = text.find("demo dm on mp_demo");
    // The first hit has to exist. Searching again from one character further then proves that the
    // line occurs just once.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("demo dm on mp_demo", first + 1), std::string::npos) << text;
}

TEST(MapRestartCod1, ServerIdIsPrintedWithItsPrefixAndTwoDigits) {
    // The width of 4 counts the "0x" as well, so two places remain for the digits and the value 1
    // is padded to 0x01.
    EXPECT_EQ(fmt::format("{:#04x}", std::uint8_t{0x11}), "0x11");
    EXPECT_EQ(fmt::format("{:#04x}", std::uint8_t{0x01}), "0x01");
}

TEST(MapRestartCod1, ASecondRestartAtTheSameTimeDoesNothing) {
    // Protocol 1 returns before the gametype checks; 6 and 22 run them first,
    // so a changed gametype still changes the level.
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        LogCapture log("map_cycle_twice.log", "brov_server=info");
        DoubleServer d(protocol);
        // The first restart leaves its mark at the current server time, and nothing moves the
        // clock before the second call.
        ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        const std::uint8_t id = d.server.info.serverinfo_id;
        d.side->calls.clear();
        // A gametype other than the running one is waiting. Only a protocol that gets as far as
        // the gametype check can notice it.
        d.server.map_cycle.set_overrides.emplace_back("g_gametype", "tdm");
        ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        if (protocol == 1) {
            EXPECT_TRUE(d.side->calls.empty());
            EXPECT_EQ(d.server.info.serverinfo_id, id);
        } else {
            EXPECT_NE(log.text().find("g_gametype variable change -- restarting."), std::string::npos) << log.text();
            // The second call has turned into a level change, so the high four bits count up from
            // the value after the first restart, where a plain restart would have raised the low
            // ones.
            EXPECT_EQ(d.server.info.serverinfo_id, server_id_after_level_change(id));
        }
    }
}

// Each case alters at most one of the two values a restart compares with those the level was
// started with. A difference turns the restart into a level change that names the variable in the
// log, and a difference in letter case does not count.
TEST(MapRestartCod1, GametypeAndClientCountChecksOfProtocolOne) {
    struct Case {
        const char* name;
        std::string gametype;
        std::string started_clients;
        std::optional<std::string> variable;
    };
    const Case cases[] = {
        {"same gametype in other letters", "DM", "8", std::nullopt},
        {"another gametype", "tdm", "8", "g_gametype"},
        {"another client count", "dm", "12", "sv_maxclients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log("map_cycle_checks.log", "brov_server=info");
        DoubleServer d(1);
        engine::set_cvar(d.server.cvars, "g_gametype", c.gametype);
        // The second value of the pair is the client count at the start. The server is set up with
        // 8, so "12" is the one case where sv_maxclients appears to have changed.
        d.server.level_starts.started_with = {{"dm", c.started_clients}};
        const std::uint8_t id = d.server.info.serverinfo_id;
        ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        const std::string text = log.text();
        if (c.variable) {
            EXPECT_NE(text.find(*c.variable + " variable change -- restarting."), std::string::npos) << text;
            // A level change adds one to the high four bits. The plain sum holds as long as they
            // are not already at 15, from where they go to 1.
            EXPECT_EQ(d.server.info.serverinfo_id >> 4, (id >> 4) + 1);
            EXPECT_NE(text.find("map mp_demo (dm)"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("variable change"), std::string::npos) << text;
            EXPECT_EQ(d.server.info.serverinfo_id, server_id_after_restart(id));
        }
    }
}

TEST(MapRestartCod1, APersistentRestartNeverChangesTheLevel) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        DemoServer d(protocol);
        ASSERT_TRUE(d.start());
        testing::place_client(d.server, 0, ANN, "ann", CS_ACTIVE);
        // The flag is set on the running level itself, and with it the gametype queued in the next
        // line no longer forces a level change.
        d.server.level->state->level_end.persist = true;
        d.server.map_cycle.set_overrides.emplace_back("g_gametype", "tdm");
        const std::uint8_t id = d.server.info.serverinfo_id;
        ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        EXPECT_EQ(d.server.info.serverinfo_id, server_id_after_restart(id));
        ASSERT_TRUE(d.server.slots[0]);
        // With the flag set, clients of every protocol tried here get "n", including those of 6
        // and 22, which get "B" from an ordinary restart.
        EXPECT_TRUE(has_command(d.server.table.slots[0], "n"));
        EXPECT_FALSE(has_command(d.server.table.slots[0], "B"));
        if (protocol != 1) {
            // Put back to what the level was started with.
            EXPECT_EQ(engine::cvar_string_or(d.cvars(), "g_gametype", ""), "dm");
        }
    }
}

// Zero and a negative value are both tried. Protocol 1 leaves the cvar exactly as it was written,
// while 6 and 22 set it to "1".
TEST(MapRestartCod1, AStoppedTimescaleRestartsAtOneAfterProtocolOne) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        for (const std::string_view value : {"0", "-1"}) {
            SCOPED_TRACE(fmt::format("{} {}", protocol, value));
            DoubleServer d(protocol);
            engine::set_cvar(d.server.cvars, "timescale", value);
            ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
            EXPECT_EQ(engine::cvar_string_or(d.server.cvars, "timescale", ""), protocol == 1 ? value : "1");
        }
    }
}

TEST(MapRestartCod1, TheLevelStartIsAskedForTheGametypePair) {
    // Protocol 1 starts the configured gametype as written; 6 and 22 lower it
    // and write the lowered name back.
    struct Case {
        std::int32_t protocol;
        std::optional<std::string> configured;
        std::string expected;
    };
    const Case cases[] = {
        {1, std::nullopt, "start dm/dm"},
        {1, "DM", "start DM/DM"},
        {6, "DM", "start dm/dm"},
        {22, "DM", "start dm/dm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected + " " + std::to_string(c.protocol));
        DoubleServer d(c.protocol);
        // Queued as an override instead of being written to the cvar, so the restart has to apply
        // it before it builds the request. Without one the pair is dm and dm.
        if (c.configured) d.server.map_cycle.set_overrides.emplace_back("g_gametype", *c.configured);
        ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        // The full list is compared: the old level is torn down before the new one starts, the
        // settle step comes last, and a restart asks for no "refresh", which a level change ends
        // with.
        EXPECT_EQ(d.side->calls, (std::vector<std::string>{"tear down", c.expected, "settle"}));
        if (c.protocol != 1 && c.configured) {
            EXPECT_EQ(engine::cvar_string_or(d.server.cvars, "g_gametype", ""), "dm");
        }
    }
}

TEST(RestartConfigstringChanges, ListsWhatDiffersFromIndexTwoUp) {
    // Traced by index: 0 and 1 differ but are skipped, 2 is equal, 3 changes from "b" to "b2" and
    // is listed once although both the queue and the table hold it, 4 is queued with the value
    // already sent and so is dropped, and 5 exists only in the table and is listed as new.
    std::vector<std::string> sent = {"info", "system", "a", "b", "c"};
    const std::vector<engine::ConfigStringChange> queued = {{0, "new info"}, {1, "new system"}, {3, "b2"}, {4, "c"}};
    const std::vector<std::string> table = {"other info", "other system", "a", "b2", "c", "beyond"};
    const std::vector<std::pair<std::size_t, std::string>> changed = restart_configstring_changes(sent, queued, table);
    const std::vector<std::pair<std::size_t, std::string>> expected = {{3, "b2"}, {5, "beyond"}};
    EXPECT_EQ(changed, expected);
    // The list of sent strings is updated in place for a change that is reported, while the
    // skipped index 0 keeps its old value.
    EXPECT_EQ(sent[3], "b2");
    EXPECT_EQ(sent[0], "info");
}

TEST(MapRestartCod1, PasswordsDecideWhoStays) {
    LogCapture log("map_cycle_password.log", "brov_server=info");
    DemoServer d(1);
    ASSERT_TRUE(d.start());
    testing::place_client(d.server, 0, ANN, "ann", CS_ACTIVE);
    engine::ClientConn& ann_conn = d.server.engine.clients[0];
    ann_conn.userinfo = "\\name\\ann\\password\\right";
    testing::place_client(d.server, 1, BOB, "bob", CS_ACTIVE);
    engine::ClientConn& bob_conn = d.server.engine.clients[1];
    bob_conn.userinfo = "\\name\\bob\\password\\wrong";
    testing::place_client(d.server, 2, CAT, "bot", CS_ACTIVE);
    engine::ClientConn& bot_conn = d.server.engine.clients[2];
    // No password is put into this client's userinfo, so it stays because it is a bot.
    bot_conn.bot = true;
    // This client has the right password but is not active yet, which separates being let in again
    // from being put into the world.
    testing::place_client(d.server, 3, testing::v4(203, 0, 113, 10), "dan", CS_PRIMED);
    d.server.engine.clients[3].userinfo = "\\name\\dan\\password\\right";
    // Set once all four clients are in place, so it is the restart that checks them against it.
    engine::set_cvar(d.cvars(), "g_password", "right");

    ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
    EXPECT_TRUE(d.server.slots[0]);
    EXPECT_FALSE(d.server.slots[1]);
    // A refused client moves from slots to zombies under the same index, and its command ring is
    // still there to be read for the reason it was given.
    ASSERT_TRUE(d.server.zombies[1]);
    EXPECT_TRUE(has_command_starting(d.server.table.slots[1], "w \"GAME_INVALIDPASSWORD\""));
    EXPECT_NE(d.printed().find("SV_MapRestart_f: dropped client 1 - denied!\n"), std::string::npos) << d.printed();
    EXPECT_TRUE(d.server.slots[2]);
    // Still loading: connected again by its callback, not in the world.
    ASSERT_TRUE(d.server.slots[3]);
    EXPECT_EQ(d.server.engine.clients[3].state, CS_PRIMED);
    EXPECT_FALSE(d.server.slots[3]->player);
    EXPECT_NE(log.text().find("3 clients kept"), std::string::npos) << log.text();
}

TEST(MapRestartCod1, WithoutALevelOrFiles) {
    {
        LogCapture log("map_cycle_no_level.log", "brov_server=info");
        DoubleServer d;
        d.server.no_level = true;
        // Having no level to restart is not an error: the outcome is Done, a line is logged and
        // the level side is never called.
        EXPECT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
        EXPECT_NE(log.text().find("INFO  brov_server::server::map_cycle] Server is not running."), std::string::npos)
            << log.text();
        EXPECT_TRUE(d.side->calls.empty());
    }
    DoubleServer d;
    // Now a level runs but there are no files to start the next one from. Both functions refuse
    // before the teardown, which the empty call list below confirms.
    d.server.files.reset();
    const LevelChangeResult result = SV_MapRestart_f(d.server);
    EXPECT_EQ(result.outcome, LevelChangeResult::Outcome::Refused);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), "no paks are mounted");
    EXPECT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Refused);
    EXPECT_TRUE(d.side->calls.empty());
}

// Separates the two kinds of failure. Refused means that the old level still stands, whereas here
// it has been torn down when the start fails, so there is nothing to go back to and the outcome is
// Fatal.
TEST(MapRestartCod1, AStartThatFailsAfterTheTeardownIsFatal) {
    DoubleServer d;
    d.side->start_error = make_error("no level here");
    const LevelChangeResult restart = SV_MapRestart_f(d.server);
    EXPECT_EQ(restart.outcome, LevelChangeResult::Outcome::Fatal);
    EXPECT_TRUE(d.server.no_level);
    // The level is already gone at this point, yet a failed start still counts as Fatal and not as
    // Refused.
    EXPECT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Fatal);
}

TEST(ServerIdCod1, RestartsCountLowAndLevelChangesHigh) {
    struct Case {
        std::uint8_t id, restart, change;
    };
    // The two halves of the id count apart. A restart raises the low four bits and wraps them from
    // F to 0, so 0x1F gives 0x10. A change raises the high four and keeps the low ones, and goes
    // from F to 1, skipping 0, so 0xF3 gives 0x13.
    for (const Case& c : {Case{0x10, 0x11, 0x20}, Case{0x1F, 0x10, 0x2F}, Case{0xF3, 0xF4, 0x13}, Case{0x05, 0x06, 0x15}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(server_id_after_restart(c.id), c.restart);
        EXPECT_EQ(server_id_after_level_change(c.id), c.change);
    }
}

TEST(ChangeLevelCod1, TellsTheLoadingClientsAndSendsEveryoneBackToTheGamestate) {
    LogCapture log("map_cycle_change.log", "brov_server=info");
    DemoServer d(1);
    ASSERT_TRUE(d.start()) << log.text();
    testing::place_client(d.server, 0, ANN, "ann", CS_CONNECTED);
    testing::place_client(d.server, 1, BOB, "bob", CS_PRIMED);
    ClientSlotCod1& cat = testing::place_client(d.server, 2, CAT, "cat", CS_ACTIVE);
    cat.player = new_player_cod1({0, 0, 0}, 0, {0, 0, 0});
    // A client that is only connected is left out, and the primed and active ones come in slot
    // order. This is checked before the change, which sets all of them back to connected.
    EXPECT_EQ(collect_loading_addresses(d.server.slots, d.server.engine.clients),
              (std::vector<platform::SocketAddress>{BOB, CAT}));
    // Drops what the start and the placing of clients may have queued, so the packets counted
    // below come from the change.
    d.server.outgoing.clear();
    // Chosen so that the high half wraps during the change. The expected 0x13 also shows that the
    // low half is kept.
    d.server.info.serverinfo_id = 0xF3;
    const std::uint8_t bit = d.server.map_cycle.snapshot_server_bit;

    const LevelChangeResult result = change_level_cod1(d.server, "mp_demo2");
    ASSERT_EQ(result.outcome, LevelChangeResult::Outcome::Done) << (result.error ? result.error->joined() : "");
    std::vector<platform::SocketAddress> told;
    for (const engine::OutgoingPacket& p : d.server.outgoing) {
        // The packet is compared byte for byte: the command, the new map and the gametype, each on
        // a line of its own. Other packets are passed over.
        if (p.bytes == net::make_oob_packet("loadingnewmap\nmp_demo2\ndm")) told.push_back(p.to);
    }
    EXPECT_EQ(told, (std::vector<platform::SocketAddress>{BOB, CAT}));
    EXPECT_EQ(d.server.info.serverinfo_id, 0x13);
    // The change flips the bit with the value 4 and leaves the rest alone, so the check works from
    // either state.
    EXPECT_EQ(d.server.map_cycle.snapshot_server_bit, bit ^ 4);
    EXPECT_EQ(d.server.settings.map_name, "mp_demo2");
    ASSERT_TRUE(d.server.level);
    EXPECT_EQ(engine::cvar_string_or(d.cvars(), "mapname", ""), "mp_demo2");
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(d.server.slots[i]) << i;
        // All three keep their slots but start again from connected, whatever state they had
        // reached, and an active client loses its player.
        EXPECT_EQ(d.server.engine.clients[i].state, CS_CONNECTED) << i;
        EXPECT_FALSE(d.server.slots[i]->player) << i;
    }
    const std::string printed = d.printed();
    const std::size_t shutdown = printed.find("==== ShutdownGame ====\n");
    const std::size_t init = printed.find("------ Server Initialization ------\nServer: mp_demo2\n");
    const std::size_t game = printed.find("------- Game Initialization -------\ngamename: main\n");
    // The old game is shut down before the server banner names the new map, and the new game
    // initializes after that.
    EXPECT_LT(shutdown, init) << printed;
    EXPECT_LT(init, game) << printed;
    EXPECT_EQ(printed.find("==== RestartGame ===="), std::string::npos) << printed;
    EXPECT_NE(log.text().find("map mp_demo2 (dm), serverId 0x13, 3 clients kept"), std::string::npos) << log.text();
}

TEST(ChangeLevelCod1, WithoutARunningLevelThereIsNoShutdown) {
    DoubleServer d;
    d.server.no_level = true;
    testing::place_client(d.server, 0, ANN, "ann", CS_ACTIVE);
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Done);
    EXPECT_EQ(d.printed().find("ShutdownGame"), std::string::npos) << d.printed();
    EXPECT_FALSE(d.server.no_level);
    // The refresh comes after the level has started, so it is the last call the double records.
    EXPECT_EQ(d.side->calls.back(), "refresh");
    ASSERT_TRUE(d.server.slots[0]);
    EXPECT_EQ(d.server.engine.clients[0].state, CS_CONNECTED);
}

TEST(ChangeLevelCod1, AMapThatDoesNotLoadChangesNothing) {
    LogCapture log("map_cycle_bad.log", "brov_server=info");
    DoubleServer d;
    // Taken before the call, to show below that a refused change has not touched a single
    // configstring.
    const std::vector<std::string> configstrings = d.server.configstrings.table;
    const std::uint8_t id = d.server.info.serverinfo_id;
    const LevelChangeResult result = change_level_cod1(d.server, "mp_bad");
    EXPECT_EQ(result.outcome, LevelChangeResult::Outcome::Refused);
    ASSERT_TRUE(result.error);
    // The file is named with the archive that holds it.
    EXPECT_TRUE(result.error->message().starts_with("maps/mp/mp_bad.bsp in ")) << result.error->joined();
    EXPECT_TRUE(result.error->message().ends_with("/main/pak0.pk3")) << result.error->joined();
    EXPECT_TRUE(result.error->joined().ends_with(": file too small to be a map")) << result.error->joined();
    EXPECT_TRUE(d.side->calls.empty());
    EXPECT_EQ(d.server.configstrings.table, configstrings);
    EXPECT_EQ(d.server.info.serverinfo_id, id);
    EXPECT_EQ(d.server.settings.map_name, "mp_demo");
}

TEST(ChangeLevelCod1, AMapWhoseWorldCannotBeBuiltIsRefusedAndTheOldLevelServesOn) {
    DemoServer d(1);
    // The map is put into an archive of its own, and its patch of 129 by 19 points is what the
    // world builder turns down.
    ASSERT_TRUE(tools::write_bsp59_pk3(d.dir.path() / "main" / "zz_patchy.pk3", "maps/mp/mp_patchy.bsp",
                                       tools::write_bsp59(tools::scene_room_with_flat_patch(129, 19))));
    // The first mount was made before this archive existed, so the files are mounted anew, and
    // before start() hands them to the server.
    d.files = mount(d.dir.path());
    ASSERT_TRUE(d.start());
    testing::place_client(d.server, 0, ANN, "ann", CS_ACTIVE);
    const std::uint8_t id = d.server.info.serverinfo_id;
    const LevelChangeResult result = change_level_cod1(d.server, "mp_patchy");
    EXPECT_EQ(result.outcome, LevelChangeResult::Outcome::Refused);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->joined(),
              "loading map mp_patchy: patch surface 0 (129x19) takes more work to build than a patch may");
    EXPECT_EQ(d.server.settings.map_name, "mp_demo");
    // The old level is still present, so the new world has to be built before the old one is given
    // up.
    EXPECT_TRUE(d.server.level);
    EXPECT_EQ(d.server.info.serverinfo_id, id);
    ASSERT_TRUE(d.server.slots[0]);
    EXPECT_EQ(d.server.engine.clients[0].state, CS_ACTIVE);
}

TEST(ChangeLevelCod1, EachChangeDrawsANewKeyAndARestartKeepsIt) {
    // The low 16 bits of the first number are moved to the top, then the second number and the
    // time are mixed in by exclusive or: 0x56780000 with 0x0BADF00D gives 0x5DD5F00D, and with
    // 300, or 0x12C, the key is 0x5DD5F121.
    EXPECT_EQ(level_key_cod1(0x12345678, 0x0BADF00D, 300), 0x0BADF00Du ^ 0x56780000u ^ 300u);
    DoubleServer d;
    d.server.server_time = 1234;
    // A copy of the generator, taken before the change, yields the same numbers without using up
    // the server's own.
    math::GameRandom copy = *d.server.engine.random;
    // Drawn in separate statements because the order matters: the two numbers play different parts
    // in the key, and C++ does not fix the order in which function arguments are evaluated.
    const std::uint32_t first = math::game_random(copy);
    const std::uint32_t second = math::game_random(copy);
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Done);
    EXPECT_EQ(d.server.info.checksum_feed, level_key_cod1(first, second, 1234));
    const std::uint32_t key = d.server.info.checksum_feed;
    // The clock has to move on, or the restart could be taken for a repeat at the same time and do
    // nothing.
    d.server.server_time += 50;
    ASSERT_EQ(SV_MapRestart_f(d.server).outcome, LevelChangeResult::Outcome::Done);
    EXPECT_EQ(d.server.info.checksum_feed, key);
    d.server.server_time += 50;
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo").outcome, LevelChangeResult::Outcome::Done);
    // The copy goes on with its third and fourth numbers. The key matches only if the first change
    // drew exactly two and the restart drew none.
    const std::uint32_t third = math::game_random(copy);
    const std::uint32_t fourth = math::game_random(copy);
    EXPECT_EQ(d.server.info.checksum_feed, level_key_cod1(third, fourth, d.server.server_time));
    EXPECT_NE(d.server.info.checksum_feed, key);
}

TEST(ChangeLevelCod1, ClearsTheReferencedMarks) {
    DoubleServer d;
    // A second archive that the new map does not need. With the map's archive alone, marks that
    // were never cleared would look the same as marks that were set again.
    ASSERT_TRUE(tools::write_zip(d.dir.path() / "main" / "zz_extra.pk3", {{"sound/extra.wav", "x"}}));
    d.files = mount(d.dir.path());
    ASSERT_TRUE(d.files);
    // The change works on the server's own pointer, so replacing the fixture's is not enough.
    d.server.files = d.files;
    // Everything starts out marked, so an unmarked archive at the end can only have been cleared
    // by the change.
    for (auto& flag : d.files->referenced) flag.store(1);
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Done);
    // The double reads nothing, so only the map's own archive is marked again.
    ASSERT_EQ(d.files->archives.size(), d.files->referenced.size());
    for (std::size_t i = 0; i < d.files->archives.size(); ++i) {
        SCOPED_TRACE(d.files->archives[i].base_name);
        EXPECT_EQ(d.files->referenced[i].load() != 0, d.files->archives[i].base_name == "pak0");
    }
}

TEST(ChangeLevelCod1, APersistentLevelOfProtocolSixPutsTheGametypeBack) {
    DemoServer d(6);
    ASSERT_TRUE(d.start());
    d.server.level->state->level_end.persist = true;
    engine::set_cvar(d.cvars(), "g_gametype", "tdm");
    // The new gametype is given both ways, as the cvar's current value and as a waiting override,
    // and the persistent level has to win over both.
    d.server.map_cycle.set_overrides.emplace_back("g_gametype", "tdm");
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Done);
    EXPECT_EQ(engine::cvar_string_or(d.cvars(), "g_gametype", ""), "dm");
}

TEST(ChangeLevelCod1, LoadedModelsComeAlongAndTheirFilesAreReplayed) {
    DemoServer d(1);
    ASSERT_TRUE(d.start());
    // Refers into the level that the change is about to replace, so the check afterwards fetches
    // the cache again from the new one.
    game::EntityModelCollisionCache& models = d.server.level->state->assets.model_collisions;
    // An entry without a model is enough, since only the presence of the name is checked.
    models.models.emplace("xmodel/crate", std::nullopt);
    models.level_files.insert_or_assign("xmodel/crate", std::vector<std::string>{"xmodel/crate"});
    ASSERT_EQ(change_level_cod1(d.server, "mp_demo2").outcome, LevelChangeResult::Outcome::Done);
    ASSERT_TRUE(d.server.level);
    const game::EntityModelCollisionCache& carried = d.server.level->state->assets.model_collisions;
    EXPECT_TRUE(carried.models.contains("xmodel/crate"));
    // The file lists move from level_files to replay_files. The new level starts with no files of
    // its own noted, and the old list waits under the model's name.
    EXPECT_TRUE(carried.level_files.empty());
    ASSERT_TRUE(carried.replay_files.contains("xmodel/crate"));
    EXPECT_EQ(carried.replay_files.at("xmodel/crate"), std::vector<std::string>{"xmodel/crate"});
}

TEST(MapRotationCod1, StepsThroughTheEntriesAndStartsOver) {
    const std::string rotation = "gametype dm map mp_harbor gametype tdm map mp_carentan";
    MapRotationState state;
    struct Step {
        std::string_view map, gametype, remainder;
    };
    // A step consumes the words up to and including one map and keeps the rest as it stands,
    // leading space included. After the second step nothing is left, so the third begins again at
    // the first entry.
    const Step steps[] = {
        {"mp_harbor", "dm", " gametype tdm map mp_carentan"},
        {"mp_carentan", "tdm", ""},
        {"mp_harbor", "dm", " gametype tdm map mp_carentan"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.map);
        const RotationStep step = map_rotation_step_cod1(state, rotation, false);
        ASSERT_TRUE(step.map);
        EXPECT_EQ(step.map->first, s.map);
        EXPECT_FALSE(step.map->second);
        EXPECT_EQ(step.gametype, std::optional<std::string>(s.gametype));
        EXPECT_EQ(state.current, s.remainder);
        EXPECT_TRUE(state.warnings.empty());
    }
    // A remainder of white space or comments starts over in the same step.
    for (std::string_view rest : {"   ", "// only a comment\n", "/* c */ "}) {
        SCOPED_TRACE(rest);
        state.current = std::string(rest);
        const RotationStep step = map_rotation_step_cod1(state, rotation, false);
        ASSERT_TRUE(step.map);
        EXPECT_EQ(step.map->first, "mp_harbor");
    }
    std::string current;
    // Keywords are matched whatever their letter case, while the values after them are returned as
    // written. An empty position starts from the rotation text.
    const RotationAdvance caps = engine::advance_map_rotation("GameType sd MAP mp_x", current, {}, false);
    EXPECT_EQ(caps.gametype, std::optional<std::string>("sd"));
    EXPECT_EQ(caps.map, std::optional<std::string>("mp_x"));
}

TEST(MapRotationCod1, KeywordsAndErrorsByPatch) {
    struct Case {
        std::string_view rotation;
        bool uo;
        std::vector<std::string> warnings;
        std::optional<std::string> map;
        std::vector<RotationAction> actions;
    };
    using Kind = RotationAction::Kind;
    // Without uo, exec and the allow words are unknown, and their values too, so each word costs
    // one warning and reading goes on to the map. With uo they become actions in order of
    // appearance. A keyword without its value ends the step with a warning and no map, but "map
    // mp_x gametype" gives none, because reading stops at the map.
    const Case cases[] = {
        {"exec a.cfg allow_jeeps 1 allow_tanks 0 map mp_x", false,
         {"Unknown keyword 'exec' in sv_mapRotation.", "Unknown keyword 'a.cfg' in sv_mapRotation.",
          "Unknown keyword 'allow_jeeps' in sv_mapRotation.", "Unknown keyword '1' in sv_mapRotation.",
          "Unknown keyword 'allow_tanks' in sv_mapRotation.", "Unknown keyword '0' in sv_mapRotation."},
         "mp_x",
         {}},
        {"exec a.cfg allow_jeeps 1 ALLOW_TANKS 0 map mp_x", true, {}, "mp_x",
         {{Kind::Command, "", "exec a.cfg"}, {Kind::Cvar, "scr_allow_jeeps", "1"}, {Kind::Cvar, "scr_allow_tanks", "0"}}},
        {"", false, {"No map specified in sv_mapRotation - forcing map_restart."}, std::nullopt, {}},
        {"map mp_x gametype", false, {}, "mp_x", {}},
        {"map", false, {"No map specified after 'map' keyword in sv_mapRotation - forcing map_restart."}, std::nullopt, {}},
        {"gametype", false,
         {"No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart."}, std::nullopt, {}},
        {"allow_tanks 1 exec", true,
         {"No value specified after 'exec' keyword in sv_mapRotation - forcing map_restart."}, std::nullopt,
         {{Kind::Cvar, "scr_allow_tanks", "1"}}},
        {"allow_jeeps", true,
         {"No value specified after 'allow_jeeps' keyword in sv_mapRotation - forcing map_restart."}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // A new state for each case, so that no warnings, actions or position are carried over
        // from the one before.
        MapRotationState state;
        const RotationStep step = map_rotation_step_cod1(state, c.rotation, c.uo);
        EXPECT_EQ(state.warnings, c.warnings);
        EXPECT_EQ(step.map ? std::optional(step.map->first) : std::nullopt, c.map);
        // Actions read before an error are kept: "allow_tanks 1 exec" sets the cvar although the
        // step finds no map.
        EXPECT_EQ(state.actions, c.actions);
    }
}

// A server running a level on the record's cvars, its console capturing.
struct RotatingServer {
    testing::RecordedServer r = testing::recorded_server("mp_x");
    // Only the flag says that a level is running. None is installed, so the cvars are those of the
    // record until a test installs one.
    explicit RotatingServer(std::int32_t protocol = 1) {
        r.server.protocol.number = protocol;
        r.server.no_level = false;
        r.server.console.capture.emplace();
    }
    ServerStateCod1& server() { return r.server; }
    // The fallback text keeps a cvar that is missing apart from one that is empty, since the tests
    // expect an empty position after the last entry.
    std::string cvar(std::string_view name) { return engine::cvar_string_or(r.server.cvars, name, "<none>"); }
};

TEST(MapRotateCod1, QueuesTheMapAndKeepsThePosition) {
    RotatingServer s;
    engine::set_cvar(s.server().cvars, "sv_mapRotation", "gametype tdm map mp_harbor gametype dm map mp_carentan");
    LogCapture log("map_rotate_position.log");
    EXPECT_TRUE(map_rotate_cod1(s.server(), platform::Instant{}));
    // The rotation does not change the level itself. It puts a command into the console buffer,
    // where the tests read it without running it.
    EXPECT_EQ(s.server().console.buffer.front(), "map mp_harbor");
    EXPECT_EQ(s.cvar("sv_mapRotationCurrent"), " gametype dm map mp_carentan");
    EXPECT_EQ(s.cvar("g_gametype"), "tdm");
    // The entry's gametype is written to the settings as well as to the cvar, and both have to
    // agree.
    EXPECT_EQ(s.server().settings.gametype, "tdm");

    // The cvar moves the position.
    engine::set_cvar(s.server().cvars, "sv_mapRotationCurrent", "map mp_elsewhere");
    s.server().console.buffer.clear();
    EXPECT_TRUE(map_rotate_cod1(s.server(), platform::Instant{}));
    EXPECT_EQ(s.server().console.buffer.front(), "map mp_elsewhere");
    EXPECT_EQ(s.cvar("sv_mapRotationCurrent"), "");

    // An empty rotation without a fallback restarts, every time.
    engine::set_cvar(s.server().cvars, "sv_mapRotation", "");
    // This is the fallback for an empty cvar, so both have to be empty to reach the forced
    // restart.
    s.server().info.rotation.clear();
    // Run twice because the second step must not fall silent: the warning is searched for two
    // times in the log.
    for (int i = 0; i < 2; ++i) {
        s.server().console.buffer.clear();
        EXPECT_TRUE(map_rotate_cod1(s.server(), platform::Instant{}));
        EXPECT_EQ(s.server().console.buffer.front(), "map_restart");
    }
    const std::string text = log.text();
    const std::string warning = "WARN  brov_server::server::console_cmds] No map specified in sv_mapRotation - forcing map_restart.";
    const std::size_t first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(warning, first + 1), std::string::npos) << text;

    // A trailing gametype restarts and the next step starts over.
    engine::set_cvar(s.server().cvars, "sv_mapRotation", "map mp_a gametype ctf");
    // The position holds a gametype and no map. The step uses it up, finds nothing to load and
    // queues a restart, and the empty position makes the next step begin with mp_a.
    engine::set_cvar(s.server().cvars, "sv_mapRotationCurrent", "gametype ctf");
    s.server().console.buffer.clear();
    map_rotate_cod1(s.server(), platform::Instant{});
    EXPECT_EQ(s.server().console.buffer.front(), "map_restart");
    EXPECT_EQ(s.cvar("sv_mapRotationCurrent"), "");
}

TEST(MapRotateCod1, UoExecsTheEntryConfigAfterItsMap) {
    brov::testing::TempDir dir;
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", {{"server_dm.cfg", "set from_file 1\n"}}));
    RotatingServer s(22);
    s.server().files = mount(dir.path());
    game::level::LevelState& level = testing::install_level(s.server(), 22);
    // Set so that the test can see the rotation clear it on the level.
    level.level_end.persist = true;
    // Fetched after the level is installed, so these are the cvars the rotation works on.
    CvarStore& cvars = *level_cvars_cod1(s.server());
    engine::set_cvar(cvars, "sv_mapRotation", "exec server_dm.cfg allow_tanks 0 map mp_foy");
    // Starts at the opposite of what the entry sets, so the final "0" has to come from the
    // rotation.
    engine::set_cvar(cvars, "scr_allow_tanks", "1");
    LogCapture log("map_rotate_uo_exec.log");
    EXPECT_TRUE(map_rotate_cod1(s.server(), platform::Instant{}));
    EXPECT_NE(log.text().find("Execing: server_dm.cfg."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Setting scr_allow_tanks: 0."), std::string::npos) << log.text();
    EXPECT_EQ(engine::cvar_string_or(cvars, "scr_allow_tanks", ""), "0");
    EXPECT_FALSE(level.level_end.persist);
    ASSERT_GE(s.server().console.buffer.size(), 2u);
    EXPECT_EQ(s.server().console.buffer[0], "map mp_foy noautoexec");
    // The text of the config is queued behind the map command, so its settings are applied after
    // the map command and not before it.
    EXPECT_EQ(s.server().console.buffer[1], "set from_file 1\n");
}

TEST(MapRotateCod1, AnExecOutsideTheDataIsRefused) {
    brov::testing::TempDir dir;
    // The archive does hold an x.cfg, so a lookup that dropped the leading path would find it and
    // queue its text.
    ASSERT_TRUE(tools::write_zip(dir.path() / "main" / "pak0.pk3", {{"x.cfg", "set inside 1\n"}}));
    RotatingServer s(22);
    s.server().files = mount(dir.path());
    engine::set_cvar(s.server().cvars, "sv_mapRotation", "exec ../../x map mp_foy");
    EXPECT_TRUE(map_rotate_cod1(s.server(), platform::Instant{}));
    // The refusal goes to the console and does not end the step: the map of the same entry is
    // still queued.
    EXPECT_EQ(s.server().console.capture->current, "couldn't exec ../../x\n");
    EXPECT_EQ(s.server().console.buffer.front(), "map mp_foy noautoexec");
}

}  // namespace
}  // namespace brov::hosts::cod1

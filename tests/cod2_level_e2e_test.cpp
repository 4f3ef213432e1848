// The CoD2 demo level served by a real brov-server: its load lines and the
// level's scripts, a real server browser listing it, the project's CoD2 test
// client taking the gamestate and flying its spectator across the room to
// the wall, and the game log of a clean quit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cod2/net/delta.h"
#include "fs/pak_checksum.h"
#include "net/connectionless.h"
#include "testing/test_output.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using brov::testing::run_and_read;

// A server on the demo install, up once its level is.
struct Cod2DemoServer {
    // The outcome of the start is kept in `up` so that each test can ASSERT on it and stop with
    // the server's output. The host name set here is the one the browser tests look for.
    Cod2DemoServer() {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        port = free_udp_port();
        server.emplace(demo_server_options(t, port, {"--game", "cod2", "--set", "sv_hostname=brov"}));
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // Declared before `server`, so it is destroyed after it: the install directory outlives the
    // process object that runs on it.
    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
    bool up = false;
};

// Quits the server first and then reads its complete output and game log, so no check depends on
// timing.
TEST(Cod2LevelProcess, TheDemoLevelLoadsRunsItsScriptsAndLogsTheGame) {
    Cod2DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    demo.server->write_stdin("quit\n");
    ProcessResult r = demo.server->wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;

    const std::string& err = r.err;
    // Each search starts where the one before it matched, which checks the order as well as the
    // presence: the parts line, then the load line, then the line saying the level is up.
    const std::size_t parts = err.find("load cod2 level mp_demo parts: ");
    ASSERT_NE(parts, std::string::npos) << err;
    const std::size_t load = err.find("load cod2 level mp_demo: ", parts);
    ASSERT_NE(load, std::string::npos) << err;
    const std::size_t up = err.find("INFO  brov_server::cod2] cod2: mp_demo dm up in ", load);
    ASSERT_NE(up, std::string::npos) << err;
    // Cut down to one line so that the counts below cannot be matched by text elsewhere in the
    // log. Without a newline the length is larger than what is left, and substr stops at the end.
    const std::string summary = err.substr(up, err.find('\n', up) - up);
    EXPECT_NE(summary.find(" ms, "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" configstrings, "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" baselines, 1 iwds referenced"), std::string::npos) << summary;
    EXPECT_NE(err.find("demo dm on mp_demo"), std::string::npos) << err;
    EXPECT_NE(err.find("demo map mp_demo"), std::string::npos) << err;
    // These three must be absent: any of them in the output fails the test even though the level
    // came up.
    EXPECT_EQ(err.find("not built yet"), std::string::npos) << err;
    EXPECT_EQ(err.find("no mantle"), std::string::npos) << err;
    EXPECT_EQ(err.find("cod2 script: "), std::string::npos) << err;

    // Read only after the process has exited, since the ShutdownGame line belongs to the quit.
    const std::string log = read_text_file(demo.t.path() / "main" / "games_mp.log");
    const std::size_t init = log.find("InitGame: ");
    ASSERT_NE(init, std::string::npos) << log;
    EXPECT_NE(log.find("\\mapname\\mp_demo", init), std::string::npos) << log;
    EXPECT_NE(log.find("ShutdownGame:", init), std::string::npos) << log;
}

// The server is asked by a real quakestat, with -R for the rules and -P for the players. Its
// fields are split by commas, so ",brov,mp_demo,8,0," means host name, map, 8 slots and no
// players.
TEST(Cod2LevelProcess, QuakestatListsTheLevel) {
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    Cod2DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    // stderr is merged into the text so that a failed check also prints the tool's own error
    // messages.
    const std::string qstat = run_and_read("quakestat -cod2s " + demo.address() + " -R -P -raw , 2>&1");
    // Server line: type, address, name, map, max players, players.
    EXPECT_NE(qstat.find(",brov,mp_demo,8,0,"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("g_gametype=dm"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("sv_hostname=brov"), std::string::npos) << qstat;
    // The demo gametype marks it serverinfo.
    EXPECT_NE(qstat.find("brov_demo=1"), std::string::npos) << qstat;
    demo.server->write_stdin("quit\n");
    EXPECT_EQ(demo.server->wait(10s).exit_status, 0);
}

// gamedig asks the same server and prints JSON without spaces, so the checks match whole key and
// value pairs, quotes included. --givenPortOnly keeps it to the port it was given.
TEST(Cod2LevelProcess, GamedigListsTheLevel) {
    ASSERT_TRUE(std::filesystem::exists(gamedig_path())) << "gamedig is not installed: run scripts/install-deps.sh";
    Cod2DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::string dig = run_and_read(gamedig_path() + " --type cod2 " + demo.address() + " --givenPortOnly 2>&1");
    EXPECT_NE(dig.find("\"name\":\"brov\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"map\":\"mp_demo\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"g_gametype\":\"dm\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"shortversion\":\"1.3\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"brov_demo\":\"1\""), std::string::npos) << dig;
    demo.server->write_stdin("quit\n");
    EXPECT_EQ(demo.server->wait(10s).exit_status, 0);
}

// Goes through the whole life of a connection in order: challenge, connect, gamestate, pure check,
// usercmds. The flight is recorded first and judged afterwards from the list of snapshots.
TEST(Cod2LevelProcess, TheTestClientFliesFromTheIntermissionPointToTheWall) {
    Cod2DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    tools::Cod2ClientOptions options;
    options.port = demo.port;
    options.name = "tester";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    ASSERT_TRUE(made) << made.error().joined();
    tools::Cod2TestClient client = std::move(*made);
    // Each step needs the one before it: the connect uses the challenge, and the gamestate comes
    // only to a connected client.
    ASSERT_TRUE(client.get_challenge()) << demo.server->err();
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << demo.server->err();
    ASSERT_EQ(*reply, "connectResponse");
    ASSERT_TRUE(client.wait_for_gamestate()) << demo.server->err();

    // The gamestate is an optional that may be read only because the wait above succeeded.
    // Configstring 0 is the serverinfo.
    const auto& gamestate = *client.state().gamestate;
    const auto serverinfo = gamestate.configstrings.find(0);
    ASSERT_NE(serverinfo, gamestate.configstrings.end());
    EXPECT_EQ(net::info_value_for_key(serverinfo->second, "mapname"), std::optional<std::string_view>("mp_demo"))
        << serverinfo->second;
    EXPECT_EQ(net::info_value_for_key(serverinfo->second, "g_gametype"), std::optional<std::string_view>("dm"))
        << serverinfo->second;
    // Compares the two ends: if the client parsed 12 baselines, the server's summary must contain
    // " configstrings, 12 baselines, ".
    const std::string up_line = fmt::format(" configstrings, {} baselines, ", gamestate.baselines.size());
    EXPECT_NE(demo.server->err().find(up_line), std::string::npos) << demo.server->err();

    const std::vector<std::filesystem::path> dirs = {demo.t.path() / "main"};
    const std::vector<fs::PakArchive> archives = fs::scan_pak_archives(dirs, true);
    // The command is built from the archives on disk and the gamestate's checksum feed, so it
    // cannot be sent earlier. The server's "cp ok" line shows that it accepted the client's
    // answer.
    client.send_client_command(tools::pure_command_cod2(archives, gamestate.checksum_feed));
    ASSERT_TRUE(demo.server->wait_for("cod2: client 0 cp ok", 5s)) << demo.server->err();

    // Forward at full speed, each usercmd stamped from the newest snapshot,
    // until the snapshots have shown the spectator standing at the wall.
    std::vector<tools::Cod2Snapshot> seen;
    // Every command time sent is kept, so that the last commandTime the server reports can be
    // traced to a real command.
    std::vector<std::int32_t> sent;
    cod2::Cod2UserCmd cmd;
    const auto end = std::chrono::steady_clock::now() + 20s;
    int resting = 0;
    // Ends after ten snapshots at rest, or after 20 seconds. A command goes out in each round,
    // also when no snapshot came back.
    while (resting < 10 && std::chrono::steady_clock::now() < end) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        cmd.forward_move = 127;
        client.send_usercmds(std::span(&cmd, 1));
        sent.push_back(cmd.server_time);
        std::optional<tools::Cod2MessageContents> m = client.receive(50ms);
        if (!m || !m->snapshot) continue;
        // At rest means the same x as in the snapshot before. The limit of 200 leaves out the
        // still snapshots at the start, when x is 0 and the first commands have not yet taken
        // effect.
        if (!seen.empty() && ps_float(*m->snapshot, "origin[0]") == ps_float(seen.back(), "origin[0]") &&
            ps_float(seen.back(), "origin[0]") > 200.0f)
            ++resting;
        seen.push_back(*m->snapshot);
    }
    ASSERT_GE(seen.size(), 3u) << demo.server->err();
    EXPECT_EQ(resting, 10) << "the spectator never came to rest";

    // From the intermission point (0, 0, 128) along yaw 0, never back.
    EXPECT_EQ(ps_float(seen.front(), "origin[0]"), 0.0f);
    EXPECT_EQ(ps_float(seen.front(), "origin[2]"), 128.0f);
    float last_x = 0.0f;
    std::int32_t last_time = 0;
    bool moved = false;
    for (const tools::Cod2Snapshot& s : seen) {
        // pm_type 4 must hold in every snapshot, so the client stays a spectator for the whole
        // flight.
        EXPECT_EQ(ps_word(s, "pm_type"), 4u);
        const float x = ps_float(s, "origin[0]");
        // Equal positions are allowed, since the spectator stands still at both ends; `moved`
        // makes sure that it did fly in between.
        EXPECT_GE(x, last_x);
        moved = moved || x > last_x;
        last_x = x;
        EXPECT_EQ(ps_float(s, "origin[1]"), 0.0f);
        const auto command_time = static_cast<std::int32_t>(ps_word(s, "commandTime"));
        EXPECT_GE(command_time, last_time);
        last_time = command_time;
    }
    EXPECT_TRUE(moved);
    // A server that made up its own times could still pass the check for rising values, but not
    // this one.
    EXPECT_NE(std::find(sent.begin(), sent.end(), last_time), sent.end()) << "the command time follows the usercmds";
    // The room's +x wall stands at 256; the spectator's box reaches 8 past
    // its centre.
    EXPECT_GT(last_x, 240.0f);
    // The centre can get no further than 256 - 8 = 248. The lower bound of 240 allows it to rest a
    // little short of the wall.
    EXPECT_LE(last_x, 248.0f) << "past the room's +x wall";

    const std::optional<std::string> status = client.get_status();
    ASSERT_TRUE(status);
    EXPECT_NE(status->find(" \"tester\""), std::string::npos) << *status;

    demo.server->write_stdin("quit\n");
    ProcessResult r = demo.server->wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The quit must close the game log even though a client was still connected.
    const std::string log = read_text_file(demo.t.path() / "main" / "games_mp.log");
    EXPECT_NE(log.find("ShutdownGame:"), std::string::npos) << log;
}

}  // namespace
}  // namespace brov::test

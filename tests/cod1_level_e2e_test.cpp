// The demo level served by a real brov-server: its start lines, the level's
// scripts running, two real server browsers (quakestat and gamedig) listing
// it, the game log of a clean quit, the 1.5 info layout, a level whose map
// script cannot start, and killserver.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/installs.h"
#include "testing/test_output.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

using brov::testing::run_and_read;

// The first answer to getinfo, sent until one comes (the server answers
// from its first tick on).
std::optional<std::string> first_info(std::uint16_t port) { return udp_query(port, GETINFO, 10s); }

TEST(Cod1LevelProcess, DemoLevelIsServedAndListed) {
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    ASSERT_TRUE(std::filesystem::exists(gamedig_path())) << "gamedig is not installed: run scripts/install-deps.sh";
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    ASSERT_TRUE(first_info(port)) << server.err();

    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string qstat = run_and_read("quakestat -cods " + address + " -R -P -raw , 2>&1");
    EXPECT_NE(qstat.find("brov"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("mp_demo"), std::string::npos) << qstat;
    // Server line: type, address, name, map, max players, players.
    EXPECT_NE(qstat.find(",brov,mp_demo,8,0,"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("sv_pure=1"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("brov_demo=1"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("pswrd=0"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("g_gametype=dm"), std::string::npos) << qstat;

    std::this_thread::sleep_for(1100ms);
    const std::string dig = run_and_read(gamedig_path() + " --type cod " + address + " --givenPortOnly 2>&1");
    EXPECT_NE(dig.find("\"name\":\"brov\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"map\":\"mp_demo\""), std::string::npos) << dig;
    // gamedig passes the rule's text through.
    EXPECT_TRUE(dig.find("\"maxplayers\":8") != std::string::npos || dig.find("\"maxplayers\":\"8\"") != std::string::npos)
        << dig;
    EXPECT_NE(dig.find("\"brov_demo\":\"1\""), std::string::npos) << dig;

    server.write_stdin("quit\n");
    ProcessResult r = server.wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string& err = r.err;
    const std::size_t dm = err.find("script: demo dm on mp_demo");
    ASSERT_NE(dm, std::string::npos) << err;
    EXPECT_NE(err.find("script: demo map mp_demo", dm), std::string::npos) << err;
    EXPECT_EQ(err.find("weapon table"), std::string::npos) << err;
    // The demo install holds the player anim script.
    EXPECT_EQ(err.find("players will not animate"), std::string::npos) << err;
    EXPECT_EQ(err.find("level start is not built yet"), std::string::npos) << err;

    const std::string log = read_text_file(t.path() / "main" / "games_mp.log");
    const std::size_t init = log.find("InitGame:");
    ASSERT_NE(init, std::string::npos) << log;
    EXPECT_NE(log.find("ShutdownGame:", init), std::string::npos) << log;
}

TEST(Cod1LevelProcess, ProtocolSixAnswersInTheOneFiveLayout) {
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--set", "protocol=6"}));
    std::optional<std::string> info = first_info(port);
    ASSERT_TRUE(info) << server.err();
    EXPECT_NE(info->find("\\protocol\\6\\"), std::string::npos) << *info;
    EXPECT_NE(info->find("\\hw\\1"), std::string::npos) << *info;
    EXPECT_NE(info->find("\\pb\\0"), std::string::npos) << *info;
    EXPECT_NE(info->find("\\mod\\"), std::string::npos) << *info;
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A player named in Latin-1 is listed by a real browser with the name's
// bytes, on each of the three protocols: quakestat shows the name of its
// raw getstatus reply in hex.
TEST(Cod1LevelProcess, APlayersLatin1NameReachesTheBrowserAsItsBytes) {
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        const std::uint16_t port = free_udp_port();
        ServerProcess server(demo_server_options(t, port, {"--set", "protocol=" + std::to_string(protocol)}));
        ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
        // "Jérôme" as a CoD1 client writes it, one byte a letter.
        std::optional<tools::Cod1TestClient> client = client_for(port, protocol, "J\xE9r\xF4me");
        ASSERT_TRUE(client);
        const std::optional<std::string> reply = client->connect();
        ASSERT_TRUE(reply && reply->starts_with("connectResponse")) << server.err();
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const std::string qstat = run_and_read("quakestat -cods " + address + " -P -raw , -hpn 2>&1");
        // J é r ô m e: 4a e9 72 f4 6d 65, where UTF-8 would give c3 a9 and
        // c3 b4.
        EXPECT_NE(qstat.find("4ae972f46d65"), std::string::npos) << qstat;
        server.write_stdin("quit\n");
        EXPECT_EQ(server.wait(10s).exit_status, 0);
    }
}

TEST(Cod1LevelProcess, MapScriptWithoutMainEndsTheStart) {
    TempDir t;
    tools::Cod1ContentOptions content;
    content.map_main = false;
    ASSERT_TRUE(tools::make_demo_install(t.path(), content));
    ProcessOptions o = demo_server_options(t, free_udp_port());
    o.stdin_bytes = "";
    ProcessResult r = run_server(o, 20s);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("loading the map and gametype scripts: maps/mp/mp_demo.gsc defines no main()"),
              std::string::npos)
        << r.err;
}

TEST(Cod1LevelProcess, KillServerStopsAnsweringAndQuitStillEnds) {
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port));
    ASSERT_TRUE(first_info(port)) << server.err();
    server.write_stdin("killserver\n");
    ASSERT_TRUE(wait_for_main_loop(server)) << server.err();
    EXPECT_FALSE(udp_query(port, GETINFO, 1500ms));
    server.write_stdin("quit\n");
    ProcessResult r = server.wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
}  // namespace brov::test

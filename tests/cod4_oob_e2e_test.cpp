// The CoD4 demo level as server browsers and remote consoles see it: the
// getinfo and getstatus answers read by quakestat and gamedig, rcon, and a
// server that killserver left without a level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/test_output.h"
#include "tests/server_process.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using brov::testing::run_and_read;

struct Cod4DemoServer {
    explicit Cod4DemoServer(std::vector<std::string> extra = {}, const tools::Cod4DemoContent& content = {}) {
        EXPECT_TRUE(tools::make_cod4_demo_install(dir.path(), content));
        std::vector<std::string> args = {"--game", "cod4", "--gametype", "dm"};
        args.insert(args.end(), extra.begin(), extra.end());
        server.emplace(demo_server_options(dir, port, args));
        up = server->wait_for("brov-server: CoD4 1.7 mp_demo on udp/" + std::to_string(port) + "\n", 20s);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    void quit() {
        server->write_stdin("quit\n");
        EXPECT_EQ(server->wait(10s).exit_status, 0) << server->err();
    }

    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> server;
    bool up = false;
};

const std::string OOB_MARKER_COD4 = std::string(4, '\xFF');

TEST(Cod4OobProcess, QuakestatListsTheDemoLevel) {
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    Cod4DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::string qstat = run_and_read("quakestat -cod4s " + demo.address() + " -R -P -raw , 2>&1");
    // Server line: type, address, name, map, max players, players.
    EXPECT_NE(qstat.find(",brov,mp_demo,8,0,"), std::string::npos) << qstat;
    EXPECT_NE(qstat.find("g_gametype=dm"), std::string::npos) << qstat;
    demo.quit();
}

// The map's script sets a password once "brov_lock" is 1, in the level's
// own cvars alone, and then says so in "brov_lock".
constexpr std::string_view LOCKING_MAP_GSC = R"(// password map
main()
{
	level thread lock();
}

lock()
{
	while (getdvar("brov_lock") != "1")
		wait 0.05;
	setdvar("g_password", "secret");
	setdvar("brov_lock", "locked");
}
)";

// getstatus answers from the running level's cvars: a password the level's
// script sets shows in the reply at once.
TEST(Cod4OobProcess, QuakestatSeesThePasswordTheLevelSets) {
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    tools::Cod4DemoContent content;
    content.map_script = std::string(LOCKING_MAP_GSC);
    Cod4DemoServer demo({"--set", "rcon_password=pw"}, content);
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::string open = run_and_read("quakestat -cod4s " + demo.address() + " -R -raw , 2>&1");
    EXPECT_NE(open.find("pswrd=0"), std::string::npos) << open;
    demo.server->write_stdin("set brov_lock 1\n");
    const auto locked = [&] {
        const std::optional<std::string> shown = udp_query(demo.port, OOB_MARKER_COD4 + "rcon pw brov_lock");
        return shown && shown->find("\"brov_lock\" is: \"locked^7\"") != std::string::npos;
    };
    ASSERT_TRUE(demo.server->wait_until(locked, 20s)) << demo.server->err();
    const std::string closed = run_and_read("quakestat -cod4s " + demo.address() + " -R -raw , 2>&1");
    EXPECT_NE(closed.find("pswrd=1"), std::string::npos) << closed;
    demo.quit();
}

TEST(Cod4OobProcess, GamedigListsTheDemoLevel) {
    ASSERT_TRUE(std::filesystem::exists(gamedig_path())) << "gamedig is not installed: run scripts/install-deps.sh";
    Cod4DemoServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::string dig = run_and_read(gamedig_path() + " --type cod4mw " + demo.address() + " --givenPortOnly 2>&1");
    EXPECT_NE(dig.find("\"name\":\"brov\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"map\":\"mp_demo\""), std::string::npos) << dig;
    // The pinned gamedig reports the quake3 family's sv_maxclients as text.
    EXPECT_NE(dig.find("\"maxplayers\":\"8\""), std::string::npos) << dig;
    EXPECT_NE(dig.find("\"numplayers\":0"), std::string::npos) << dig;
    demo.quit();
}

TEST(Cod4OobProcess, RconShowsTheLevelsCvarAndKillserverSilencesTheServer) {
    Cod4DemoServer demo({"--set", "rcon_password=pw"});
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::optional<std::string> shown = udp_query(demo.port, OOB_MARKER_COD4 + "rcon pw brov_demo");
    ASSERT_TRUE(shown) << demo.server->err();
    EXPECT_EQ(shown->rfind(OOB_MARKER_COD4 + "print\n\"brov_demo\" is: \"dm on mp_demo^7\" default: ", 0), 0u) << *shown;
    ASSERT_TRUE(udp_query(demo.port, GETINFO)) << demo.server->err();

    demo.server->write_stdin("killserver\ntouchFile\n");
    // The console's reply to the line after it shows that killserver ran.
    ASSERT_TRUE(demo.server->wait_for("Usage: touchFile <file>", 10s)) << demo.server->err();
    EXPECT_EQ(udp_query(demo.port, GETINFO, 1s), std::nullopt);
    EXPECT_EQ(udp_query(demo.port, OOB_MARKER_COD4 + "getstatus", 1s), std::nullopt);
    demo.quit();
}

// A loose gametype script in the script directory runs instead of the
// zone's: it leaves its own word in the dvar the demo's sets.
TEST(Cod4OobProcess, TheScriptDirectorysGametypeRunsInsteadOfTheZones) {
    TempDir scripts;
    ASSERT_TRUE(tools::write_fixture_file(scripts.path() / "maps" / "mp" / "gametypes" / "dm.gsc",
                                          "main()\n{\n"
                                          "\tmaps\\mp\\gametypes\\_callbacksetup::SetupCallbacks();\n"
                                          "\tlevel.callbackStartGameType = ::start_game_type;\n"
                                          "\tlevel.callbackPlayerConnect = ::on_connect;\n"
                                          "\tsetdvar(\"brov_demo\", \"loose dm on \" + getdvar(\"mapname\"));\n"
                                          "}\n\nstart_game_type()\n{\n}\n\non_connect()\n{\n}\n"));
    Cod4DemoServer demo({"--set", "rcon_password=pw", "--script-dir", scripts.path().string()});
    ASSERT_TRUE(demo.up) << demo.server->err();
    const std::optional<std::string> shown = udp_query(demo.port, OOB_MARKER_COD4 + "rcon pw brov_demo");
    ASSERT_TRUE(shown) << demo.server->err();
    EXPECT_EQ(shown->rfind(OOB_MARKER_COD4 + "print\n\"brov_demo\" is: \"loose dm on mp_demo^7\"", 0), 0u) << *shown;
    demo.quit();
}

}  // namespace
}  // namespace brov::test

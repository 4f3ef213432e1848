// The CoD4 demo level served by a real brov-server: the zones, scripts and
// settle frames of its load, its summary line, and the game log of a clean
// quit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/server_process.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

TEST(Cod4LevelProcess, TheDemoLevelLoadsRunsItsScriptsAndLogsTheGame) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod4", "--gametype", "dm"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD4 1.7 mp_demo on udp/" + std::to_string(port) + "\n", 20s))
        << server.err();
    server.write_stdin("quit\n");
    ProcessResult r = server.wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;

    const std::string& err = r.err;
    const std::size_t up = err.find("INFO  brov_server::cod4] cod4: mp_demo dm up in ");
    ASSERT_NE(up, std::string::npos) << err;
    const std::string summary = err.substr(up, err.find('\n', up) - up);
    // The spawn points and the intermission point carry no model and get no
    // state of their own; the baselines are the "script_model" the map's
    // script spawned and the map's touch trigger on its inline model.
    EXPECT_NE(summary.find(" ms, 1 iwds, 2 baselines, intermission at [128, 128, 96]"), std::string::npos)
        << summary;
    EXPECT_LT(up, err.find("brov-server: CoD4 1.7 mp_demo on udp/")) << err;
    EXPECT_EQ(err.find("running without a level"), std::string::npos) << err;

    const std::string log = read_text_file(t.path() / "main" / "games_mp.log");
    const std::size_t init = log.find("InitGame: ");
    ASSERT_NE(init, std::string::npos) << log;
    EXPECT_NE(log.find("\\g_gametype\\dm\\", init), std::string::npos) << log;
    EXPECT_NE(log.find("\\mapname\\mp_demo\\", init), std::string::npos) << log;
    EXPECT_NE(log.find("ShutdownGame:", init), std::string::npos) << log;
}

}  // namespace
}  // namespace brov::test

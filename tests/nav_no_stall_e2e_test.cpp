// The frame never waits for the bots' graph: on a real brov-server with four
// bots whose navigation job is held (the job's test hold), a test client
// joins and gets a snapshot every frame while the graph is still being got,
// and the bots are in the game, idling without one; on CoD1 and on CoD4,
// whose graph is built at every start.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Snapshots watched while the graph is held: six seconds of frames.
constexpr int WATCHED_SNAPSHOTS = 120;
constexpr std::int32_t FRAME_MS = 50;

// Each later server time at most three frames after the one before.
void expect_every_frame(const std::vector<std::int32_t>& times) {
    for (std::size_t i = 1; i < times.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(times[i], times[i - 1]);
        EXPECT_LE(times[i] - times[i - 1], 3 * FRAME_MS);
    }
}

TEST(NavNoStallProcess, ACod1ClientGetsEveryFrameWhileTheBotsGraphIsHeld) {
    TempDir dir;
    TempDir cache;
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), {}));
    const std::uint16_t port = free_udp_port();
    ProcessOptions options = demo_options(dir, port, {"--bots", "4", "--nav-cache", cache.path().string()});
    // Far longer than the test: the graph never comes while it watches.
    options.env["BROV_NAV_JOB_HOLD_MS"] = "600000";
    ServerProcess server(options);
    const auto log = [&server] { return server.err() + server.out(); };
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << log();
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(server.wait_for("client " + std::to_string(slot) + " [BOT] ", 20s)) << log();

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "watcher");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect() && client->wait_for_gamestate() && enter_world(*client)) << log();

    std::vector<std::int32_t> times;
    while (times.size() < WATCHED_SNAPSHOTS) {
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(5s);
        ASSERT_TRUE(snap) << "no snapshot after " << times.size() << "\n" << log();
        if (times.empty() || snap->frame.server_time != times.back()) times.push_back(snap->frame.server_time);
        brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
        cmd.server_time = snap->frame.server_time;
        client->send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
    // One snapshot a frame; a frame held by a build would open a gap of
    // seconds here.
    expect_every_frame(times);
    server.read_output(0ms);
    EXPECT_EQ(log().find("nav graph for"), std::string::npos) << "the graph came while it was held\n" << log();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << log();
}

TEST(NavNoStallProcess, ACod4ClientGetsEveryFrameWhileTheBotsGraphIsHeld) {
    TempDir dir;
    ASSERT_TRUE(tools::make_cod4_demo_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ProcessOptions options = cod4_demo_server_options(dir, port, {"--bots", "4"});
    options.env["BROV_NAV_JOB_HOLD_MS"] = "600000";
    ServerProcess server(options);
    const auto log = [&server] { return server.err() + server.out(); };
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << log();
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(server.wait_for(" in slot " + std::to_string(slot), 20s)) << log();

    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "watcher", 4);
    ASSERT_TRUE(client) << log();
    cod4::Cod4UserCmd cmd;
    std::vector<std::int32_t> times;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (times.size() < WATCHED_SNAPSHOTS && std::chrono::steady_clock::now() < end) {
        server.read_output(0ms);
        const std::optional<tools::Cod4Snapshot> snap = cod4_step(*client, cmd);
        if (!snap) continue;
        const auto time = static_cast<std::int32_t>(snap->frame.server_time);
        if (times.empty() || time != times.back()) times.push_back(time);
    }
    ASSERT_EQ(times.size(), static_cast<std::size_t>(WATCHED_SNAPSHOTS)) << log();
    expect_every_frame(times);
    server.read_output(0ms);
    EXPECT_EQ(log().find("nav graph for"), std::string::npos) << "the graph came while it was held\n" << log();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << log();
}

}  // namespace
}  // namespace brov::test

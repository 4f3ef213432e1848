// CoD1 clients served end to end by a real brov-server on the demo install:
// the protocol test client connects, takes the gamestate, sends usercmds
// stamped from the snapshots it receives, and reads delta snapshots with the
// protocol's netfield set, for each of 1.1, 1.5 and United Offensive; the
// connect refusals of the out-of-band words, replayed from the same client;
// and a 1.5 level under `timescale` 0.5, whose clients still move in every
// frame.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/codec.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// A demo server speaking `protocol`, up and answering.
struct DemoServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    explicit DemoServer(std::vector<std::string> extra) {
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        process.emplace(demo_options(dir, port, std::move(extra)));
    }
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
};

const net::Cod1NetfieldSet& set_of(std::int32_t protocol) {
    return *net::cod1_netfield_set(static_cast<std::uint32_t>(protocol));
}

// What a run of usercmds gave: every snapshot read, and the server times the
// usercmds carried.
struct MoveRun {
    std::vector<tools::Cod1Snapshot> snapshots;
    std::vector<std::int32_t> sent_times;
};

// How long a snapshot may take to come on a machine under full load.
constexpr std::chrono::seconds SNAPSHOT_DEADLINE{20};

// One usercmd per snapshot, forward at full speed facing `yaw_units` (a
// 16-bit angle), stamped with the snapshot's time plus the real time since
// it arrived.
MoveRun run_forward(tools::Cod1TestClient& client, std::size_t snapshots, std::int32_t yaw_units) {
    MoveRun run;
    // A primed client enters the world with its first usercmd; until then
    // its messages carry no snapshot. A loaded machine may take a while to
    // get there, so the deadline is generous.
    const auto deadline = std::chrono::steady_clock::now() + SNAPSHOT_DEADLINE;
    while (!client.last_snapshot() && std::chrono::steady_clock::now() < deadline) {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        (void)client.receive(100ms);
    }
    // The entering usercmd carried no time, so the think holds the first
    // timed one a second behind: a few standing usercmds use that second up
    // before the run starts, which a spectator would otherwise spend running
    // into the demo room's wall.
    constexpr std::size_t STANDING = 3;
    for (std::size_t k = 0; k < STANDING + snapshots; ++k) {
        std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(SNAPSHOT_DEADLINE);
        if (!snap) break;
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 snap->received_at);
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time = snap->frame.server_time + static_cast<std::int32_t>(since.count());
        cmd.forward_move = k < STANDING ? 0 : 127;
        cmd.angles = {0, yaw_units, 0};
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        if (k < STANDING) continue;
        run.sent_times.push_back(cmd.server_time);
        run.snapshots.push_back(std::move(*snap));
    }
    return run;
}

// The ping of the player named `name` in a getstatus reply
// ("statusResponse\n{info}\n{score} {ping} \"{name}\"\n...").
std::optional<int> status_ping(const std::string& reply, const std::string& name) {
    std::istringstream lines(reply);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;
    while (std::getline(lines, line)) {
        if (line.find("\"" + name + "\"") == std::string::npos) continue;
        std::istringstream words(line);
        int score = 0, ping = 0;
        if (words >> score >> ping) return ping;
    }
    return std::nullopt;
}

class Cod1SnapshotProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1SnapshotProcess, AClientConnectsMovesAndReadsDeltaSnapshots) {
    const std::int32_t protocol = GetParam();
    DemoServer server({"--set", "protocol=" + std::to_string(protocol)});
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> made = client_for(server.port, protocol, "mover");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << server.process->err();
    ASSERT_EQ(reply->rfind("connectResponse", 0), 0u) << *reply;
    ASSERT_TRUE(client.wait_for_gamestate()) << server.process->err();

    constexpr std::int32_t YAW_90 = 16384;
    const MoveRun run = run_forward(client, 60, YAW_90);
    ASSERT_GE(run.snapshots.size(), 60u) << server.process->err();
    EXPECT_EQ(client.dropped_datagrams(), 0u);
    EXPECT_EQ(client.state().bad_messages, 0u);

    const net::Cod1NetfieldSet& set = set_of(protocol);
    const tools::Cod1Snapshot& first = run.snapshots[10];
    const tools::Cod1Snapshot& last = run.snapshots.back();
    // Loopback is LAN: a snapshot every frame that sends messages. A server
    // that falls behind (a loaded machine) runs catch-up frames that only
    // archive, so a snapshot may skip whole frames, never part of one.
    for (std::size_t k = 11; k < run.snapshots.size(); ++k) {
        const std::int32_t step = run.snapshots[k].frame.server_time - run.snapshots[k - 1].frame.server_time;
        EXPECT_GT(step, 0) << k;
        EXPECT_EQ(step % 50, 0) << k;
    }
    EXPECT_EQ(ps_word(last, set, "pm_type"), 4u);
    // The command time follows the usercmds the server ran.
    const auto command_time = static_cast<std::int32_t>(ps_word(last, set, "commandTime"));
    EXPECT_GE(command_time, run.sent_times.front());
    EXPECT_LE(command_time, run.sent_times.back());
    EXPECT_GT(command_time, static_cast<std::int32_t>(ps_word(first, set, "commandTime")));
    // The origin moves along the view yaw (90 degrees: +y). The demo room
    // is about 512 units across and a spectator runs at 400 units a second,
    // so the distance is taken over ten frames, before the wall stops him.
    const tools::Cod1Snapshot& start = run.snapshots[2];
    const tools::Cod1Snapshot& later = run.snapshots[12];
    const float dx = ps_float(later, set, "origin[0]") - ps_float(start, set, "origin[0]");
    const float dy = ps_float(later, set, "origin[1]") - ps_float(start, set, "origin[1]");
    const float yaw = ps_float(later, set, "viewangles[1]") * 3.14159265f / 180.0f;
    const float along = dx * std::cos(yaw) + dy * std::sin(yaw);
    const float across = -dx * std::sin(yaw) + dy * std::cos(yaw);
    EXPECT_GT(along, 50.0f) << dx << " " << dy;
    EXPECT_LT(std::fabs(across), along * 0.1f) << dx << " " << dy;
    // Once messages are acknowledged the snapshots are deltas.
    EXPECT_NE(last.delta_number, 0u);

    const std::optional<std::string> status = client.get_status();
    ASSERT_TRUE(status);
    const std::optional<int> ping = status_ping(*status, "mover");
    ASSERT_TRUE(ping) << *status;
    EXPECT_LT(*ping, 999);
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1SnapshotProcess, ::testing::Values(1, 6, 22),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "protocol_" + std::to_string(info.param);
                         });

TEST(Cod1ConnectRefusals, EachCheckRefusesFromTheSameClient) {
    DemoServer server({"--set", "protocol=1", "--max-clients", "1", "--set", "g_password=secret"});
    ASSERT_TRUE(server.up()) << server.process->err();
    struct Row {
        const char* name;
        std::int32_t protocol;
        std::optional<std::int32_t> challenge;  // in place of the server's
        const char* userinfo;
        const char* reply;
    };
    const Row rows[] = {
        {"protocol 6 against a 1.1 server", 6, std::nullopt, "\\password\\secret", "error\nEXE_SERVER_IS_DIFFERENT_VER"},
        {"an unknown challenge", 1, 12345, "\\password\\secret", "error\nEXE_BAD_CHALLENGE"},
        {"a wrong g_password", 1, std::nullopt, "\\password\\guess", "error\nGAME_INVALIDPASSWORD"},
        {"the right password", 1, std::nullopt, "\\password\\secret", "connectResponse"},
        {"a second client on a full server", 1, std::nullopt, "\\password\\secret", "error\nEXE_SERVERISFULL"},
    };
    std::vector<tools::Cod1TestClient> connected;
    std::uint16_t qport = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<tools::Cod1TestClient> made = client_for(server.port, row.protocol, "refused", ++qport, row.userinfo);
        ASSERT_TRUE(made);
        tools::Cod1TestClient& client = *made;
        if (row.challenge) client.use_challenge(*row.challenge);
        const std::optional<std::string> reply = client.connect();
        ASSERT_TRUE(reply) << server.process->err();
        EXPECT_EQ(reply->rfind(row.reply, 0), 0u) << *reply;
        connected.push_back(std::move(client));
    }
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

TEST(Cod1TimescaleProcess, AHalfSpeedLevelStillMovesItsClientEveryFrame) {
    DemoServer server({"--set", "protocol=6", "--set", "timescale=0.5"});
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> made = client_for(server.port, 6, "slow");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->rfind("connectResponse", 0), 0u) << *reply;
    ASSERT_TRUE(client.wait_for_gamestate()) << server.process->err();

    const MoveRun run = run_forward(client, 50, 0);
    ASSERT_GE(run.snapshots.size(), 50u) << server.process->err();
    const net::Cod1NetfieldSet& set = set_of(6);
    // The snapshots carry the game time, 25 ms a frame at half speed. A
    // spectator runs 10 units a frame here, so twenty frames stay clear of
    // the demo room's wall.
    for (std::size_t k = 2; k < 22; ++k) {
        SCOPED_TRACE(k);
        const tools::Cod1Snapshot& before = run.snapshots[k - 1];
        const tools::Cod1Snapshot& now = run.snapshots[k];
        EXPECT_EQ(now.frame.server_time - before.frame.server_time, 25);
        EXPECT_GT(ps_word(now, set, "commandTime"), ps_word(before, set, "commandTime"));
        EXPECT_NE(ps_word(now, set, "origin[0]"), ps_word(before, set, "origin[0]"));
    }
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

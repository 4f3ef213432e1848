// Kicking a CoD1 client from the console, end to end: "clientkick 1" over
// rcon drops the second of two protocol test clients, which receives the
// drop command, and its slot stays a zombie for about 2 s before it is
// free again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view PASSWORD = "x";

std::optional<tools::Cod1TestClient> in_game(std::uint16_t port, std::string name, std::uint16_t qport,
                                             ServerProcess& server) {
    std::optional<tools::Cod1TestClient> client =
        primed_client(port, std::move(name), qport, [&] { return server.err(); });
    if (client && !enter_world(*client)) {
        ADD_FAILURE() << server.err();
        return std::nullopt;
    }
    return client;
}

bool zombie_row(std::uint16_t port) {
    const std::optional<std::string> status = rcon_reply(port, PASSWORD, "status");
    return status && status->find("  1     0 ZMBI ") != std::string::npos;
}

TEST(Cod1ClientKickProcess, TheKickedClientGetsTheDropCommandAndItsSlotIsAZombieAWhile) {
    TempDir dir;
    ASSERT_TRUE(tools::make_demo_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        dir, port, {"--set", "sv_pure=0", "--set", "rconpassword=" + std::string(PASSWORD), "--set", "sv_master1=127.0.0.1:1"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    std::optional<tools::Cod1TestClient> first = in_game(port, "first", 4321, server);
    ASSERT_TRUE(first);
    std::optional<tools::Cod1TestClient> second = in_game(port, "second", 4322, server);
    ASSERT_TRUE(second);

    // The kicked client's last datagram, which the zombie's 2 s count from.
    second->send_acknowledge();
    const auto kicked_at = Clock::now();
    (void)rcon_reply(port, PASSWORD, "clientkick 1");
    EXPECT_TRUE(zombie_row(port));
    EXPECT_TRUE(receive_command_until(*second, [](const std::string& t) { return t == "w \"EXE_PLAYERKICKED\""; }))
        << server.err();

    // The zombie holds the slot until 2 s after the kicked client's last
    // datagram, then the row is gone.
    bool freed = false;
    for (const auto deadline = kicked_at + 15s; !freed && Clock::now() < deadline;) {
        std::this_thread::sleep_for(250ms);
        freed = !zombie_row(port);
    }
    EXPECT_TRUE(freed) << server.err();
    // A frame's worth short of 2 s at the most: the server counts in frames.
    EXPECT_GE(Clock::now() - kicked_at, 1900ms);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

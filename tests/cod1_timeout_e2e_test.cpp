// A CoD1 client that stops sending is dropped after `sv_timeout` however
// slow the game runs: a real brov-server on the demo install with a
// timescale that all but stops the game time, and the protocol test client,
// on 1.5 and UO (1.1 keeps no timescale).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

class Cod1TimeoutProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1TimeoutProcess, ASilentClientIsDroppedUnderAStoppedTimescale) {
    const std::int32_t protocol = GetParam();
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port,
                                             {"--set", "sv_pure=0", "--set", "protocol=" + std::to_string(protocol),
                                              "--set", "timescale=0.0001", "--set", "sv_timeout=2"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, protocol, "tester");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect()) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(enter_world(*client)) << server.err();
    // Heard from, in the world; from here on the client says nothing.
    EXPECT_TRUE(server.wait_for("0:tester EXE_TIMEDOUT", 30s)) << server.out() << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1TimeoutProcess, ::testing::Values(6, 22),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "protocol_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brov::test

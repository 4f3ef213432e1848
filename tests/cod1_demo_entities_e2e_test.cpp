// The demo gametype's entities and resources on a real brov-server: the
// level's spawn points found by classname, and the model, shader and
// localized string it precaches reaching a client in the gamestate.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

TEST(Cod1DemoEntities, TheGametypeFindsItsSpawnsAndTheGamestateCarriesItsPrecaches) {
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--set", "sv_pure=0"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();
    // The demo map has one team spawn point.
    EXPECT_NE(server.err().find("script: demo spawns 1"), std::string::npos) << server.err();

    tools::Cod1ClientOptions options;
    options.port = port;
    options.name = "tester";
    Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(options);
    ASSERT_TRUE(made) << made.error().joined();
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.get_challenge()) << client.last_oob_reply() << server.err();
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    const tools::Cod1Gamestate& state = *client.gamestate();
    EXPECT_TRUE(holds_text(state, "xmodel/demo_crate"));
    EXPECT_TRUE(holds_text(state, "objective_demo"));
    EXPECT_TRUE(holds_text(state, "DEMO_WELCOME"));
}

}  // namespace
}  // namespace brov::test

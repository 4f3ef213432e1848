// A CoD4 client that the gametype does not spawn stays where the server put
// its game client when it entered: the map's intermission point. The map's
// own zone carries a deathmatch script whose connect handler does nothing,
// which wins over the common zone's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* IDLE_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level.callbackPlayerConnect = ::on_connect;
}

on_connect()
{
}
)";

TEST(Cod4IntermissionProcess, AClientTheGametypeDoesNotSpawnIsAtTheIntermissionPoint) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_assets.push_back(tools::cod4_demo_raw_file("maps/mp/gametypes/dm.gsc", IDLE_DM_GSC));
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(t, port));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();

    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "watcher", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    std::vector<tools::Cod4Snapshot> seen;
    for (int round = 0; round < 20; ++round) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(*client, cmd)) seen.push_back(*s);
    }
    ASSERT_TRUE(server.wait_for("cod4: client 0 entered the world", 5s)) << server.err();
    ASSERT_FALSE(seen.empty()) << server.err();
    for (const tools::Cod4Snapshot& s : seen) {
        SCOPED_TRACE(s.frame.server_time);
        EXPECT_EQ(ps_float(s, "origin[0]"), tools::COD4_DEMO_INTERMISSION[0]);
        EXPECT_EQ(ps_float(s, "origin[1]"), tools::COD4_DEMO_INTERMISSION[1]);
        EXPECT_EQ(ps_float(s, "origin[2]"), tools::COD4_DEMO_INTERMISSION[2]);
    }

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

}  // namespace
}  // namespace brov::test

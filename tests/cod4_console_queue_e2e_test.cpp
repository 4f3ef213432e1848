// The CoD4 level's console queue on a real brov-server serving the demo
// install: what the level queues for the server's console (a passed vote, a
// script's kick, a script's level end) runs there, so the vote restarts the
// level, the kick drops the client and the level end rotates to the next
// map of "sv_mapRotation".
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

// The map's script kicks the client a dvar names and ends the level when a
// dvar names the map, each through its builtin.
constexpr std::string_view CONSOLE_QUEUE_MAP_GSC = R"(// console queue test map
main()
{
	level thread watch_dvars();
}

watch_dvars()
{
	for (;;)
	{
		if (getdvar("brov_end") == getdvar("mapname"))
		{
			exitlevel(false);
			return;
		}
		if (getdvar("brov_kick") != "")
		{
			n = getdvarint("brov_kick");
			setdvar("brov_kick", "");
			kick(n);
		}
		wait 0.05;
	}
}
)";

TEST(Cod4ConsoleQueueProcess, VoteRestartsScriptKickDropsAndLevelEndRotates) {
    TempDir install;
    tools::Cod4DemoContent content;
    content.map_script = std::string(CONSOLE_QUEUE_MAP_GSC);
    ASSERT_TRUE(tools::make_cod4_demo_install(install.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(
        install, port, {"--set", "rcon_password=pw", "--set", "sv_mapRotation=gametype dm map mp_demo2"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "voter", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server.err();
    ASSERT_TRUE(server.wait_for("cod4: client 0 entered the world", 10s)) << server.err();
    // A vote needs two players.
    std::optional<tools::Cod4TestClient> second = join_cod4_client(server, port, "second", 1);
    ASSERT_TRUE(second) << server.err();
    cod4::Cod4UserCmd second_cmd;
    ASSERT_TRUE(cod4_step_until(*second, second_cmd, [](const tools::Cod4Snapshot&) { return true; }))
        << server.err();
    ASSERT_TRUE(server.wait_for("cod4: client 1 entered the world", 10s)) << server.err();

    // Both vote for the restart, whose command the level queues once the
    // vote passes.
    std::vector<std::string> replies;
    client->send_client_command("callvote map_restart");
    // The second's vote may reach the server before the call; it votes
    // again now and then until the vote has passed.
    int steps = 0;
    const auto restarted = [&] {
        if (steps++ % 10 == 0) second->send_client_command("vote yes");
        (void)cod4_step(*client, cmd, &replies);
        (void)cod4_step(*second, second_cmd, &replies);
        return (server.err() + server.out()).find("cod4: mp_demo dm restarted") != std::string::npos;
    };
    ASSERT_TRUE(server.wait_until(restarted, 20s)) << ::testing::PrintToString(replies) << server.err();

    // The script's kick goes through the console's temporary ban.
    server.write_stdin("set brov_kick 0\n");
    ASSERT_TRUE(server.wait_for("0:voter EXE_PLAYERKICKED", 20s)) << server.err();

    // The script's level end rotates.
    server.write_stdin("set brov_end mp_demo\n");
    ASSERT_TRUE(server.wait_for("cod4: spawning mp_demo2 dm", 20s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

}  // namespace
}  // namespace brov::test

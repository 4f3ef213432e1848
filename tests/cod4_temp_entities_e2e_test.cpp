// CoD4 temp entities on a real brov-server serving the demo install. A
// player empties the rifle's rounds into the wall while the map's script
// plays 2,000 effects, many more events than the entity table has numbers.
// Each event's entity is freed once its lifetime is over, so no event is
// dropped for want of a number and the level can still spawn afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Once "brov_burst" is 1 the script plays 100 effects a frame for 20
// frames, waits a second and spawns a model; "brov_burst" then reads
// "spawned".
constexpr std::string_view BURST_MAP_GSC = R"(// temp entity burst map
main()
{
	level thread burst();
}

burst()
{
	while (getdvar("brov_burst") != "1")
		wait 0.05;
	for (i = 0; i < 2000; i++)
	{
		playfx(1, (128, 128, 32));
		if (i % 100 == 99)
			wait 0.05;
	}
	wait 1;
	crate = spawn("script_model", (128, 128, 0));
	setdvar("brov_burst", "spawned");
}
)";

TEST(Cod4TempEntitiesProcess, ThousandsOfEventsLeaveTheTableAsTheyFoundIt) {
    TempDir install;
    tools::Cod4DemoContent content;
    content.map_script = std::string(BURST_MAP_GSC);
    ASSERT_TRUE(tools::make_cod4_demo_install(install.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(install, port,
                                                  {"--set", "rcon_password=pw", "--set", "sv_clientSideBullets=0"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "shooter", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    std::optional<tools::Cod4Snapshot> armed = cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot& s) {
        return ps_word(s, "pm_type") == 0 && held_weapon(s) != 0 && ps_word(s, "weaponstate") == 0 &&
               ps_word(s, "groundEntityNum") != 1023;
    });
    ASSERT_TRUE(armed) << server.err();
    cmd.field5 = static_cast<std::uint8_t>(held_weapon(*armed));

    server.write_stdin("set brov_burst 1\n");
    // The whole clip into the wall ahead while the effects play.
    cmd.buttons |= 1;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot& s) { return clip_rounds(s) == 0; }, 30s))
        << server.err();
    cmd.buttons &= ~1u;
    const auto spawned = [&] {
        (void)cod4_step(*client, cmd);
        const std::optional<std::string> value = client->query("rcon pw brov_burst", 1s);
        return value && value->find("\"brov_burst\" is: \"spawned^7\"") != std::string::npos;
    };
    ASSERT_TRUE(server.wait_until(spawned, 30s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
    const std::string text = server.err() + server.out();
    EXPECT_EQ(text.find("temp entity"), std::string::npos) << text;
    EXPECT_EQ(text.find("entity table full"), std::string::npos) << text;
    EXPECT_EQ(text.find("gsc: "), std::string::npos) << text;
}

}  // namespace
}  // namespace brov::test

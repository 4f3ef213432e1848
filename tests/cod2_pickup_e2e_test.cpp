// A CoD2 player picking up ammunition from a weapon on the ground, end to
// end on a real brov-server: the gametype spawns the test client holding
// the demo rifle, drops the rifle at his feet, gives him another with an
// empty stock, and watches his stock until the touch pass has put the
// dropped rifle's rounds into it and taken the rifle away, and the rifle's
// "trigger" has reached the script.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The dropped rifle is his own until its drop protection ends; then the
// touch pass tops up the rifle he holds from it.
constexpr std::string_view COD2_PICKUP_DM_GSC = R"(main()
{
	precacheitem("brov_rifle_mp");
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

watch_trigger(item)
{
	item waittill("trigger", who);
	println("trigger by " + who.name);
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((-128, -128, 0), (0, 0, 0));
	self giveweapon("brov_rifle_mp");
	self switchtoweapon("brov_rifle_mp");
	wait 0.5;
	item = self dropitem("brov_rifle_mp");
	self giveweapon("brov_rifle_mp");
	self switchtoweapon("brov_rifle_mp");
	self setweaponslotammo("primary", 0);
	println("dropped, stock " + self getweaponslotammo("primary"));
	self thread watch_trigger(item);
	for(i = 0; i < 50 && self getweaponslotammo("primary") == 0; i++)
		wait 0.1;
	wait 0.5;
	println("stock " + self getweaponslotammo("primary") + ", rifle left " + isdefined(item));
}
)";

TEST(Cod2PickupProcess, APlayerWalkingOverADroppedRifleTakesItsRoundsIntoHisOwn) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(COD2_PICKUP_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    std::optional<tools::Cod2TestClient> picker = join_cod2_client(server, t.path(), port, "picker", 4321, 0);
    ASSERT_TRUE(picker) << server.err();

    // He stands still, answering the server, until the pickup is told or
    // the server gives up.
    const auto seen = [&](std::string_view line) {
        return server.out().find(line) != std::string::npos || server.err().find(line) != std::string::npos;
    };
    cod2::Cod2UserCmd cmd;
    for (int k = 0; k < 300 && !seen("rifle left"); ++k) {
        (void)cod2_step(*picker, cmd);
        server.read_output(0ms);
    }
    EXPECT_TRUE(server.wait_for("dropped, stock 0", 5s)) << server.out() << server.err();
    // The dropped rifle held the 90 rounds of its stock; taken, it is freed.
    EXPECT_TRUE(server.wait_for("stock 90, rifle left 0", 5s)) << server.out() << server.err();
    EXPECT_TRUE(server.wait_for("trigger by picker", 5s)) << server.out() << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

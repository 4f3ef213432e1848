// `istouching` and the touch pass on the CoD2 demo level: a real
// brov-server on the demo install, whose room holds a "trigger_multiple";
// two test clients are spawned by the gametype, one inside the trigger's
// brush and one outside it, and the script prints what `istouching` tells.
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
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// "inside" stands in the trigger's brush, "outside" on the open floor. Then
// an origin write moves the trigger over "outside": `istouching` right after
// the write finds it where the write put it.
constexpr std::string_view COD2_TOUCH_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	trigger = getent("demo_touch", "targetname");
	if(self.name == "inside")
		self spawn((192, 192, 0), (0, 0, 0));
	else
		self spawn((-128, -128, 0), (0, 0, 0));
	wait 0.05;
	touching = self istouching(trigger);
	println("istouching " + self.name + " " + touching);
	if(self.name != "outside")
		return;
	wait 0.5;
	trigger.origin = (-320, -320, 0);
	touching = self istouching(trigger);
	println("moved istouching " + self.name + " " + touching);
}
)";

TEST(Cod2TouchProcess, APlayerInsideTheDemoTriggerTouchesItAndOneOutsideDoesNot) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(COD2_TOUCH_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    std::optional<tools::Cod2TestClient> inside = join_cod2_client(server, t.path(), port, "inside", 4321, 0);
    ASSERT_TRUE(inside) << server.err();
    std::optional<tools::Cod2TestClient> outside = join_cod2_client(server, t.path(), port, "outside", 4322, 1);
    ASSERT_TRUE(outside) << server.err();

    // Both stand still, answering the server, until the moved trigger has
    // been tested or the server gives up.
    const auto seen = [&](const std::string& line) {
        return server.out().find(line) != std::string::npos || server.err().find(line) != std::string::npos;
    };
    cod2::Cod2UserCmd inside_cmd;
    cod2::Cod2UserCmd outside_cmd;
    for (int k = 0; k < 200 && !seen("moved istouching outside"); ++k) {
        (void)cod2_step(*inside, inside_cmd);
        (void)cod2_step(*outside, outside_cmd);
        server.read_output(0ms);
    }
    EXPECT_TRUE(server.wait_for("istouching inside 1", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("istouching outside 0", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("moved istouching outside 1", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

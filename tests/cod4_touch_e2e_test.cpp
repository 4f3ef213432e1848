// `istouching` and the touch pass on the CoD4 demo level: a real
// brov-server on the demo install, whose map zone holds a
// "trigger_multiple" on an inline model of its own; two test clients are
// spawned by the gametype, one inside the trigger's brush and one outside
// it, and the script writes what `istouching` and the trigger's notifies
// tell to the game log, which the server also prints.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// "inside" stands in the trigger's brush; "outside" stands by its cut
// corner, where his box meets the trigger's box but not its brush. Then an
// origin write moves the trigger over "outside":
// `istouching` right after the write and the next touch pass find it where
// the write put it.
constexpr const char* COD4_TOUCH_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level.callbackStartGameType = ::start_game_type;
	level.callbackPlayerConnect = ::on_connect;
}

start_game_type()
{
}

report_triggers()
{
	for(;;)
	{
		self waittill("trigger", who);
		logprint("trigger " + who.name + "\n");
	}
}

on_connect()
{
	self waittill("begin");
	trigger = getent("demo_touch", "targetname");
	if(!isdefined(level.reporting))
	{
		level.reporting = true;
		trigger thread report_triggers();
	}
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	if(self.name == "inside")
		self spawn((192, 48, 0), (0, 0, 0));
	else
		self spawn((230, 86, 0), (0, 0, 0));
	wait 0.05;
	touching = self istouching(trigger);
	logprint("istouching " + self.name + " " + touching + "\n");
	if(self.name != "outside")
		return;
	wait 0.5;
	trigger.origin = (38, 38, 0);
	touching = self istouching(trigger);
	logprint("moved istouching " + self.name + " " + touching + "\n");
}
)";

TEST(Cod4TouchProcess, APlayerInsideTheDemoTriggerTouchesItAndOneOutsideDoesNot) {
    TempDir t;
    tools::Cod4DemoContent content;
    content.map_assets.push_back(tools::cod4_demo_raw_file("maps/mp/gametypes/dm.gsc", COD4_TOUCH_DM_GSC));
    ASSERT_TRUE(tools::make_cod4_demo_install(t.path(), content));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(t, port));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();

    std::optional<tools::Cod4TestClient> inside = join_cod4_client(server, port, "inside", 0, 4321);
    ASSERT_TRUE(inside) << server.err();
    std::optional<tools::Cod4TestClient> outside = join_cod4_client(server, port, "outside", 1, 4322);
    ASSERT_TRUE(outside) << server.err();

    // Both stand still, answering the server, until the moved trigger has
    // been reported or the server gives up.
    const auto seen = [&](const std::string& line) {
        return server.out().find(line) != std::string::npos || server.err().find(line) != std::string::npos;
    };
    cod4::Cod4UserCmd inside_cmd;
    cod4::Cod4UserCmd outside_cmd;
    for (int k = 0; k < 200 && !seen("trigger outside"); ++k) {
        (void)cod4_step(*inside, inside_cmd);
        (void)cod4_step(*outside, outside_cmd);
        server.read_output(0ms);
    }
    EXPECT_TRUE(server.wait_for("istouching inside 1", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("istouching outside 0", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("moved istouching outside 1", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("trigger inside", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("trigger outside", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

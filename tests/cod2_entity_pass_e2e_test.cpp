// The entity pass of the served CoD2 level: a real brov-server on the CoD2
// demo install, whose gametype spawns a script_model, moves it with
// `moveto` and links a script_origin to it. The pass steps the mover to its
// end ("movedone" fires there) and the linked entity follows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view COD2_MOVER_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level thread moveModel();
}

near(a, b)
{
	d = a - b;
	return d < 0.5 && d > -0.5;
}

moveModel()
{
	wait 0.1;
	model = spawn("script_model", (0, 0, 32));
	rider = spawn("script_origin", (0, 0, 48));
	rider linkto(model);
	model moveto((96, 0, 32), 0.3);
	wait 0.15;
	println("mover halfway " + (model.origin[0] > 0 && model.origin[0] < 96));
	model waittill("movedone");
	println("mover arrived " + near(model.origin[0], 96));
	wait 0.1;
	println("rider followed " + (near(rider.origin[0], 96) && near(rider.origin[2], 48)));
}
)";

TEST(Cod2EntityPassProcess, AScriptModelMovedByMovetoArrivesAndTheEntityLinkedToItFollows) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
         {"maps/mp/gametypes/dm.gsc", std::string(COD2_MOVER_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();
    EXPECT_TRUE(server.wait_for("mover halfway 1", 10s)) << server.err();
    EXPECT_TRUE(server.wait_for("mover arrived 1", 10s)) << server.err();
    EXPECT_TRUE(server.wait_for("rider followed 1", 10s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

// A United Offensive player gets into the demo jeep and out again, end to
// end on a real brov-server: the protocol test client (protocol 22), spawned
// beside the usable jeep and facing it, walks up and presses use; it is told
// "v cl_run 1" and "v cl_stance 0", the script hears "activated" with the
// driver's seat, and the snapshots show the jeep's seat mask and driver. A
// second press takes it out beside the jeep with "deactivated".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The demo callbacks, but the player is spawned 60 units in front of the
// jeep facing it, and the jeep's seat notifies are printed.
constexpr std::string_view SEAT_CALLBACKS = R"(// brov vehicle seat test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	for(;;)
	{
		jeep waittill("activated", seat, player);
		println("activated " + seat);
		jeep waittill("deactivated", player);
		println("deactivated");
	}
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((64, -20, 0), (0, 270, 0));
	println("spawned " + self.origin);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

bool has_command(const tools::Cod1TestClient& client, std::string_view text) {
    const std::vector<std::string>& all = client.received_commands();
    return std::any_of(all.begin(), all.end(), [&](const std::string& c) { return c.find(text) != std::string::npos; });
}

TEST(UoVehicleSeatProcess, UseGetsThePlayerIntoTheJeepAndOut) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(SEAT_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));

    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,     "--game-dir", dir.path().string(), "--mod-dir", "uo",          "--port",
              std::to_string(port), "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0", "--set", "protocol=22"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, PROTOCOL_UO, "driver");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    ASSERT_TRUE(enter_world(client)) << server.err();
    ASSERT_TRUE(server.wait_for("script: spawned", 5s)) << server.err();

    // Walk a few frames toward the jeep, release, then press use once.
    std::optional<JeepWords> seated;
    for (int k = 0; k < 100 && !seated; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        const std::uint8_t buttons = k >= 12 && k % 4 == 0 ? USE : 0;
        answer_snapshot(client, *snap, k < 6 ? 60 : 0, 0, buttons);
        if (const std::optional<JeepWords> j = jeep_in(*snap); j && (j->seats & 0x2u) != 0) seated = j;
    }
    ASSERT_TRUE(seated) << server.err();
    EXPECT_EQ(seated->driver, 0u);
    EXPECT_TRUE(server.wait_for("script: activated 1", 5s)) << server.err();
    EXPECT_TRUE(has_command(client, "v cl_run 1")) << server.err();
    EXPECT_TRUE(has_command(client, "v cl_stance 0")) << server.err();

    // A second press: out beside the jeep.
    std::optional<JeepWords> left;
    std::optional<tools::Cod1Snapshot> out;
    for (int k = 0; k < 100 && !left; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        answer_snapshot(client, *snap, 0, 0, k % 4 == 0 ? USE : 0);
        if (const std::optional<JeepWords> j = jeep_in(*snap); j && (j->seats & 0x2u) == 0) {
            left = j;
            out = snap;
        }
    }
    ASSERT_TRUE(left) << server.err();
    EXPECT_EQ(left->driver, 1023u);
    // Beside the jeep: clear of its 100 x 60 body (turned to face +y), near
    // enough to have stepped out of it.
    const float dx = ps_float(*out, "origin[0]", PROTOCOL_UO) - tools::UO_DEMO_VEHICLE_ORIGIN[0];
    const float dy = ps_float(*out, "origin[1]", PROTOCOL_UO) - tools::UO_DEMO_VEHICLE_ORIGIN[1];
    EXPECT_TRUE(std::fabs(dx) > 30.0f || std::fabs(dy) > 50.0f) << dx << " " << dy;
    EXPECT_LT(std::hypot(dx, dy), 250.0f) << dx << " " << dy;
    EXPECT_TRUE(server.wait_for("script: deactivated", 5s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

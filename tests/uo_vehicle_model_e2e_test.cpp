// A United Offensive jeep's script `setmodel` gives the jeep the new model's
// tags, end to end on a real brov-server on the UO demo install with the
// turning gunner's gun: the gametype sets the jeep's model to the one
// without a gunner's gun as the level starts; a protocol test client
// (protocol 22) gets into the jeep by the use key, moves to the gunner's
// seat with "nextvehslot" and looks down, and the gun, which the model has
// not, stays as it stands in the jeep's snapshots. Then a console cvar makes
// the gametype set the jeep's model back to the one with the gun, and the
// gun turns down after the gunner's view.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t MODEL_DRIVER_SEAT_BIT = 0x2;
constexpr std::uint32_t MODEL_GUNNER_SEAT_BIT = 0x4;

// The client is spawned 60 units in front of the jeep facing it. The
// gametype gives the jeep the gunless model once the level has spawned
// it, and the model with the gun when the cvar "brov_gun" is set.
constexpr std::string_view MODEL_CALLBACKS = R"(// brov vehicle model test: the callbacks the game calls
CodeCallback_StartGameType()
{
	precachemodel("xmodel/jeep_test_gunless");
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	jeep setmodel("xmodel/jeep_test_gunless");
	println("model gunless");
	for(;;)
	{
		wait 0.05;
		if(getcvar("brov_gun") != "")
		{
			setcvar("brov_gun", "");
			jeep setmodel("xmodel/jeep_test");
			println("model gun");
		}
	}
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((64, -20, 0), (0, 270, 0));
	println("spawned");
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

// Looking 20 degrees down: at the jeep's bonnet from where the client is
// spawned.
constexpr std::int32_t MODEL_LOOK_DOWN = 3641;
// A seat gives its view the jeep's angles; the gunner then looks 20
// degrees further down, where the gun follows.
constexpr std::int32_t MODEL_GUN_DOWN = 3641;
// The level time the gunless gun is watched for once the gunner sits: at
// the gun's rate a gun with its tag would have turned all the way.
constexpr std::int32_t MODEL_STILL_MS = 1000;

// The jeep's seat mask and its gunner's gun pitch (degrees) in a snapshot.
struct GunWords {
    std::uint32_t seats = 0;
    float gun_pitch = 0.0f;
};

std::optional<GunWords> gun_in(const tools::Cod1Snapshot& snap) {
    const std::optional<std::uint32_t> seats = vehicle_word(snap, "animMovetype");
    if (!seats) return std::nullopt;
    return GunWords{*seats, std::bit_cast<float>(*vehicle_word(snap, "angles2[2]"))};
}

TEST(UoVehicleModelProcess, SetmodelGivesTheJeepTheNewModelsGunnerGun) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(MODEL_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));
    ASSERT_TRUE(tools::add_uo_demo_turning_gun(dir.path()));

    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,     "--game-dir", dir.path().string(), "--mod-dir", "uo",          "--port",
              std::to_string(port), "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0", "--set", "protocol=22"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: model gunless", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, PROTOCOL_UO, "gunner");
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->connect() && client->wait_for_gamestate() && enter_world(*client)) << server.err();
    ASSERT_TRUE(server.wait_for("script: spawned", 5s)) << server.err();

    // Into the driver's seat by the use key, then on to the gunner's.
    std::optional<GunWords> gun;
    std::optional<std::int32_t> seated_at;
    for (int k = 0; k < 300 && !seated_at; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(2s);
        if (!snap) break;
        const bool driving = gun && (gun->seats & MODEL_DRIVER_SEAT_BIT) != 0;
        send_jeep_usercmd(*client, *snap, MODEL_LOOK_DOWN, 0, 0, !driving && k >= 4 && k % 4 == 0 ? USE : 0);
        if (driving && k % 30 == 0) client->send_client_command("nextvehslot");
        gun = gun_in(*snap);
        if (gun && (gun->seats & MODEL_GUNNER_SEAT_BIT) != 0) seated_at = snap->frame.server_time;
    }
    ASSERT_TRUE(seated_at) << server.err();

    // The gunless model: the gun stays level however long the gunner looks
    // down.
    float gunless_pitch = 0.0f;
    float view_pitch = 0.0f;
    for (std::int32_t now = *seated_at; now - *seated_at < MODEL_STILL_MS;) {
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(2s);
        ASSERT_TRUE(snap) << server.err();
        send_jeep_usercmd(*client, *snap, MODEL_LOOK_DOWN + MODEL_GUN_DOWN, 0, 0, 0);
        now = snap->frame.server_time;
        gun = gun_in(*snap);
        ASSERT_TRUE(gun && (gun->seats & MODEL_GUNNER_SEAT_BIT) != 0) << server.err();
        if (gun->gun_pitch != 0.0f) gunless_pitch = gun->gun_pitch;
        view_pitch = ps_float(*snap, "viewangles[0]", PROTOCOL_UO);
    }
    EXPECT_GE(view_pitch, 15.0f);
    EXPECT_EQ(gunless_pitch, 0.0f) << server.err();

    // The model with the gun: the gun turns down after the view.
    server.write_stdin("set brov_gun 1\n");
    ASSERT_TRUE(server.wait_for("script: model gun\n", 5s)) << server.err();
    float pitch = 0.0f;
    for (int k = 0; k < 200 && pitch < 15.0f; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(2s);
        if (!snap) break;
        send_jeep_usercmd(*client, *snap, MODEL_LOOK_DOWN + MODEL_GUN_DOWN, 0, 0, 0);
        if ((gun = gun_in(*snap))) pitch = gun->gun_pitch;
    }
    EXPECT_GE(pitch, 15.0f) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

// A United Offensive bot drives the demo jeep end to end on a real
// brov-server. The test gametype ("sd") names the allies the attackers but
// gives them no bomb zone until the bot sits in the jeep: a bot whose
// objective lies close by boards nothing. The bot, spawned 200 units from
// the jeep, walks to it and takes the driver's seat; then a "bombzone_A"
// appears across the room, behind and to the left of the jeep. The
// gametype prints when the jeep has gone 150 units from where it stood
// with the bot at the wheel, and where it stands when the bot gets out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tests/server_process.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view DRIVE_TO_ZONE_CALLBACKS = R"(// brov vehicle bots drive test: the callbacks the game calls
CodeCallback_StartGameType()
{
	game["attackers"] = "allies";
	game["defenders"] = "axis";
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	start = jeep.origin;
	target = (-160, 160, 0);
	jeep waittill("activated", seat, player);
	println("activated " + seat + " by " + player getentitynumber());
	zone = spawn("script_origin", target);
	zone.targetname = "bombzone_A";
	level thread watch_drive(jeep, start);
	jeep waittill("deactivated", player);
	level notify("left");
	println("deactivated by " + player getentitynumber());
	if (distance(jeep.origin, target) < 200)
		println("left the jeep by the zone");
	else
		println("left the jeep away from the zone");
}

watch_drive(jeep, start)
{
	level endon("left");
	while (distance(jeep.origin, start) < 150)
		wait 0.05;
	println("jeep driven");
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((-136, -128, 8), (0, 0, 0));
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("bot spawned");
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

TEST(UoVehicleBotsProcess, ABotDrivesTheJeepToTheBombZoneAndGetsOutThere) {
    TempDir dir;
    TempDir cache;
    tools::Cod1ContentOptions content;
    content.gametypes = {"dm", "sd"};
    content.callback_setup = std::string(DRIVE_TO_ZONE_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));
    ProcessOptions o;
    o.args = {std::string(tools::UO_VEHICLE_MAP),
              "--game-dir",
              dir.path().string(),
              "--mod-dir",
              "uo",
              "--port",
              std::to_string(free_udp_port()),
              "--gametype",
              "sd",
              "--set",
              "net_ip=127.0.0.1",
              "--set",
              "sv_pure=0",
              "--set",
              "protocol=22",
              "--set",
              "sv_master1=",
              "--bots",
              "1",
              "--bots-peaceful",
              "--nav-cache",
              cache.path().string()};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    const auto log = [&server] { return server.err() + server.out(); };
    ASSERT_TRUE(server.wait_for("script: bot spawned", 120s)) << log();
    ASSERT_TRUE(server.wait_for("script: activated 1 by 0", 30s)) << log();
    ASSERT_TRUE(server.wait_for("script: jeep driven", 30s)) << log();
    ASSERT_TRUE(server.wait_for("script: deactivated by 0", 60s)) << log();
    EXPECT_TRUE(server.wait_for("script: left the jeep by the zone", 5s)) << log();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << log();
}

}  // namespace
}  // namespace brov::test

// CoD1 bots playing search and destroy on a real brov-server: the test
// gametype ("sd") names the allies the attackers and spawns one bomb zone,
// a point named "bombzone_A" on the far side of the demo room. The first
// player is an ally spawned across the room from the zone, the second an
// axis player beside it. An attacker who holds use inside the zone for half
// a second plants the bomb: the zone goes, a "bombtrigger" appears where it
// stood and level.bombplanted is set. A defender who then holds use within
// reach of the bomb for half a second defuses it. The gametype prints each
// step; the bots find the zone and the bomb through the level they read.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view SD_CALLBACKS = R"(// brov bots sd test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_players = [];
	game["attackers"] = "allies";
	game["defenders"] = "axis";
	zone = spawn("script_origin", (100, -180, 0));
	zone.targetname = "bombzone_A";
	level thread brov_zone(zone);
}

// The holder of use within `reach` of `point` for ten frames running, on
// `team`; undefined while there is none.
brov_holder(point, reach, team)
{
	for (i = 0; i < level.brov_players.size; i++)
	{
		p = level.brov_players[i];
		if (p.sessionstate != "playing" || p.sessionteam != team)
			continue;
		if (distance((p.origin[0], p.origin[1], 0), (point[0], point[1], 0)) > reach)
			continue;
		if (!p usebuttonpressed())
			continue;
		held = 0;
		while (held < 10 && isdefined(p) && p usebuttonpressed() && distance((p.origin[0], p.origin[1], 0), (point[0], point[1], 0)) <= reach)
		{
			held++;
			wait 0.05;
		}
		if (held >= 10)
			return p;
	}
	return undefined;
}

brov_zone(zone)
{
	point = zone.origin;
	for (;;)
	{
		wait 0.05;
		planter = brov_holder(point, 40, game["attackers"]);
		if (isdefined(planter))
			break;
	}
	println("bomb planted by " + planter.name);
	zone delete();
	bomb = spawn("script_origin", point);
	bomb.targetname = "bombtrigger";
	level.bombplanted = true;
	for (;;)
	{
		wait 0.05;
		defuser = brov_holder(point, 64, game["defenders"]);
		if (isdefined(defuser))
			break;
	}
	println("bomb defused by " + defuser.name);
	level.bombplanted = false;
	bomb delete();
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	first = level.brov_players.size == 0;
	level.brov_players[level.brov_players.size] = self;
	self.maxhealth = 100;
	self.health = 100;
	if (first)
	{
		self.sessionteam = "allies";
		self.sessionstate = "playing";
		self spawn((-180, -160, 8), (0, 0, 0));
	}
	else
	{
		self.sessionteam = "axis";
		self.sessionstate = "playing";
		self spawn((-180, 0, 8), (0, 0, 0));
	}
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("spawned " + self.sessionteam + " " + self.name);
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

TEST(Cod1BotsObjectivesProcess, AnAttackingBotPlantsInTheBombZoneAndADefendingBotDefuses) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.gametypes = {"dm", "sd"};
    install.content.callback_setup = std::string(SD_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(
        dir, port, {"--gametype", "sd", "--bots", "2", "--bots-peaceful", "--set", "sv_master1="}));
    const auto log = [&server] { return server.err() + server.out(); };
    ASSERT_TRUE(server.wait_for("script: spawned axis ", 60s)) << log();
    ASSERT_TRUE(server.wait_for("script: bomb planted by [BOT] ", 120s)) << log();
    EXPECT_TRUE(server.wait_for("script: bomb defused by [BOT] ", 120s)) << log();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << log();
}

}  // namespace
}  // namespace brov::test

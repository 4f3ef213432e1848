// CoD1 bots playing search and destroy on a real brov-server. The test
// gametype ("sd") names the allies the attackers and makes the demo room's
// touch trigger, in the corner across from the spawns, "bombzone_A".
// The first player is an ally, the second an axis player. Like a stock
// gametype, the script takes up a plant when an attacker holds use inside
// the zone: it links the player where it stands and plants once the use has
// been held for two seconds running (longer than a bot keeps the use key
// down unless the game reports the action as running); the zone then goes,
// a "bombtrigger" stands where it was and level.bombplanted is set. A
// defender who then holds use within reach of the bomb is linked the same
// way and defuses it after two seconds. The gametype prints each step; the
// bots find the zone and the bomb through the level they read.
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
	zone = getent("demo_touch", "targetname");
	zone.targetname = "bombzone_A";
	level thread brov_zone(zone);
}

// A player of `team` in play within `reach` of `point` on both axes across,
// holding use; undefined while there is none.
brov_user(point, reach, team)
{
	for (i = 0; i < level.brov_players.size; i++)
	{
		p = level.brov_players[i];
		if (!isdefined(p) || p.sessionstate != "playing" || p.sessionteam != team)
			continue;
		if (p.origin[0] < point[0] - reach || p.origin[0] > point[0] + reach || p.origin[1] < point[1] - reach || p.origin[1] > point[1] + reach)
			continue;
		if (p usebuttonpressed())
			return p;
	}
	return undefined;
}

// Holds `p` where it stands while it keeps use down, for at most two
// seconds; whether it held that long.
brov_hold(p)
{
	anchor = spawn("script_origin", p.origin);
	p linkto(anchor);
	held = 0;
	while (held < 40 && isdefined(p) && p.sessionstate == "playing" && p usebuttonpressed())
	{
		held++;
		wait 0.05;
	}
	if (isdefined(p))
		p unlink();
	anchor delete();
	return held >= 40;
}

brov_zone(zone)
{
	point = (192, -192, 0);
	for (;;)
	{
		wait 0.05;
		planter = brov_user(point, 32, game["attackers"]);
		if (isdefined(planter) && brov_hold(planter))
			break;
	}
	println("bomb planted by " + planter.name);
	zone.targetname = "brov_planted";
	bomb = spawn("script_origin", point);
	bomb.targetname = "bombtrigger";
	level.bombplanted = true;
	for (;;)
	{
		wait 0.05;
		defuser = brov_user(point, 64, game["defenders"]);
		if (isdefined(defuser) && brov_hold(defuser))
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
		self spawn((-160, -128, 8), (0, 0, 0));
	}
	else
	{
		self.sessionteam = "axis";
		self.sessionstate = "playing";
		self spawn((-160, 64, 8), (0, 0, 0));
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
    tools::Cod1ContentOptions content;
    content.gametypes = {"dm", "sd"};
    content.callback_setup = std::string(SD_CALLBACKS);
    ASSERT_TRUE(tools::make_demo_install(dir.path(), content));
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

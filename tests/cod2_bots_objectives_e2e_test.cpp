// CoD2 bots playing capture the flag on a real brov-server, on the demo
// hall: the test gametype ("ctf") spawns the two flags as points named
// "allied_flag" and "axis_flag", each with its team, its home and its
// at-base mark. The one bot plays for the allies and spawns beside its own
// flag in the hall's south-west, facing away from the axis flag across the
// hall; a player of the other team who comes within reach of a flag at its
// base takes it (the flag is then the player's `flag`, off its base), and
// the gametype prints who took which. From its spawn on, the gametype also
// watches the bot's way to the axis flag and prints when the bot has gone
// more than 96 units farther from it than it had come: a bot that finds the
// flag through the level it reads heads there, where a roaming one turns
// off its way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/bot_server_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view CTF_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
	level.brov_players = [];
	brov_flag("allied_flag", "allies", (-200, -700, 0));
	level.brov_axis_flag = brov_flag("axis_flag", "axis", (448, 448, 0));
}

brov_flag(name, team, point)
{
	flag = spawn("script_origin", point);
	flag.targetname = name;
	flag.team = team;
	flag.home_origin = point;
	flag.atbase = true;
	flag thread brov_watch_flag();
	return flag;
}

brov_watch_flag()
{
	for (;;)
	{
		wait 0.05;
		for (i = 0; i < level.brov_players.size; i++)
		{
			p = level.brov_players[i];
			if (p.sessionstate != "playing" || p.sessionteam == self.team || isdefined(p.flag))
				continue;
			if (brov_flat_distance(p.origin, self.origin) > 40)
				continue;
			p.flag = self;
			self.atbase = false;
			println("flag " + self.targetname + " taken by " + p.name);
			return;
		}
	}
}

brov_flat_distance(a, b)
{
	return distance((a[0], a[1], 0), (b[0], b[1], 0));
}

// Until the player holds a flag: its nearest approach to the axis flag so
// far, and a print once it has gone 96 units back from there.
brov_watch_way()
{
	best = brov_flat_distance(self.origin, level.brov_axis_flag.origin);
	while (!isdefined(self.flag))
	{
		wait 0.05;
		d = brov_flat_distance(self.origin, level.brov_axis_flag.origin);
		if (d < best)
			best = d;
		if (d > best + 96)
		{
			println("strayed " + self.name + " at " + d + " from " + best);
			return;
		}
	}
}

CodeCallback_PlayerConnect()
{
	level.brov_players[level.brov_players.size] = self;
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((-128, -640, 0), (0, 225, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	self thread brov_watch_way();
	println("spawned " + self.name);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

constexpr std::string_view CTF_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}
)";

bool make_ctf_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) && tools::add_cod2_demo_hall(dir) &&
           tools::write_zip(dir / "main" / "iw_02.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CTF_CALLBACKS_GSC)},
                             {"maps/mp/gametypes/ctf.gsc", std::string(CTF_GSC)}});
}

TEST(Cod2BotsObjectivesProcess, AnAlliedBotHeadsForTheAxisFlagAcrossTheHallAndTakesIt) {
    const std::string map(tools::COD2_DEMO_HALL_MAP);
    BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> demo(
        make_ctf_install,
        {"--game", "cod2", "--gametype", "ctf", "--set", "br_bot_names=0", "--bots", "1", "--bots-peaceful"},
        "brov-server: CoD2 1.3 " + map + " on udp/", map);
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for("script: spawned bot0", 60s)) << demo.log();
    const std::string taken = "script: flag axis_flag taken by bot0";
    const std::string strayed = "script: strayed bot0";
    EXPECT_TRUE(demo.server->wait_until(
        [&] { return demo.occurrences(taken) > 0 || demo.occurrences(strayed) > 0; }, 180s))
        << demo.log();
    EXPECT_EQ(demo.occurrences(strayed), 0u) << demo.log();
    EXPECT_EQ(demo.occurrences(taken), 1u) << demo.log();
    demo.quit();
}

}  // namespace
}  // namespace brov::test

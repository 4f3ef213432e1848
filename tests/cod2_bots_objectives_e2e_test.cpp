// CoD2 bots playing capture the flag on a real brov-server: the test
// gametype ("ctf") spawns the two flags as points named "allied_flag" and
// "axis_flag", each with its team, its home and its at-base mark, at the
// two far corners of the demo room. The one bot plays for the allies and
// spawns beside its own flag; a player of the other team who comes within
// reach of a flag at its base takes it (the flag is then the player's
// `flag`, off its base), and the gametype prints who took which. The bot
// finds the enemy flag through the level it reads.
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
	brov_flag("allied_flag", "allies", (-200, -200, 0));
	brov_flag("axis_flag", "axis", (150, 180, 0));
}

brov_flag(name, team, point)
{
	flag = spawn("script_origin", point);
	flag.targetname = name;
	flag.team = team;
	flag.home_origin = point;
	flag.atbase = true;
	flag thread brov_watch_flag();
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
			if (distance((p.origin[0], p.origin[1], 0), (self.origin[0], self.origin[1], 0)) > 40)
				continue;
			p.flag = self;
			self.atbase = false;
			println("flag " + self.targetname + " taken by " + p.name);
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
	self spawn((-160, -200, 0), (0, 45, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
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
    return tools::make_cod2_demo_install(dir) &&
           tools::write_zip(dir / "main" / "iw_01.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CTF_CALLBACKS_GSC)},
                             {"maps/mp/gametypes/ctf.gsc", std::string(CTF_GSC)}});
}

TEST(Cod2BotsObjectivesProcess, AnAlliedBotTakesTheAxisFlag) {
    BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> demo(
        make_ctf_install,
        {"--game", "cod2", "--gametype", "ctf", "--set", "br_bot_names=0", "--bots", "1", "--bots-peaceful"},
        "brov-server: CoD2 1.3 mp_demo on udp/");
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for("script: spawned bot0", 60s)) << demo.log();
    EXPECT_TRUE(demo.server->wait_for("script: flag axis_flag taken by bot0", 120s)) << demo.log();
    demo.quit();
}

}  // namespace
}  // namespace brov::test

// A CoD2 bot routing round a teammate who stands in a doorway, on a real
// brov-server. The level is the demo doorways: a south and a north room
// joined by a near doorway above the bot's spawn and a far one at the east
// end. The test gametype ("ctf") puts the axis flag in the north room; the
// one bot plays for the allies and heads for it. The test client, on the
// bot's team, spawns in the near doorway and stands there; the bot spawns
// only once it does. The gametype prints each time the bot presses up to
// the teammate (comes within 40 units of it after being more than 64 away)
// and where the bot first gets into the north room, and gives up watching
// at the 35th press. A bot that notices the teammate closing its way puts
// the doorway on its avoid list and takes the far doorway after a press or
// a few (its unsticking may pull it off before it has stood blocked long
// enough); one that only gives up the edge it walks comes back to the
// doorway by another edge and presses again and again.
//
// How many presses the avoiding bot takes rests on its random draws, and
// the server seeds those from the clock, so it differs from run to run:
// mostly 1 to 6, with a tail past 10. A bot without the avoid list pressed
// 40 times without once getting through. The limit sits between the two.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "tests/bot_server_testing.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view DOORWAY_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
	brov_flag("allied_flag", "allies", (-192, -256, 0));
	brov_flag("axis_flag", "axis", (0, 400, 0));
}

brov_flag(name, team, point)
{
	flag = spawn("script_origin", point);
	flag.targetname = name;
	flag.team = team;
	flag.home_origin = point;
	flag.atbase = true;
	return flag;
}

brov_flat_distance(a, b)
{
	return distance((a[0], a[1], 0), (b[0], b[1], 0));
}

brov_body()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
}

// Until the bot is in the north room: each press up to the keeper, then
// where it got in.
brov_watch_bot(keeper)
{
	pressed = 0;
	near = false;
	for (;;)
	{
		wait 0.05;
		d = brov_flat_distance(self.origin, keeper.origin);
		if (!near && d < 40)
		{
			near = true;
			pressed++;
			println("pressed " + self.name + " " + pressed);
			if (pressed == 35)
			{
				println("kept pressing " + self.name);
				return;
			}
		}
		else if (near && d > 64)
			near = false;
		if (self.origin[1] > 240)
		{
			println("north " + self.name + " at " + int(self.origin[0]) + " after " + pressed);
			return;
		}
	}
}

CodeCallback_PlayerConnect()
{
	if (self.name == "keeper")
	{
		self brov_body();
		self spawn((0, 192, 0), (0, 270, 0));
		self setmodel("brov_player");
		level.brov_keeper = self;
		println("keeper in the doorway");
		return;
	}
	while (!isdefined(level.brov_keeper))
		wait 0.05;
	self brov_body();
	self spawn((0, -192, 0), (0, 90, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	println("spawned " + self.name);
	self thread brov_watch_bot(level.brov_keeper);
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

constexpr std::string_view DOORWAY_CTF_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}
)";

bool make_doorway_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) && tools::add_cod2_demo_doorways(dir) &&
           tools::write_zip(dir / "main" / "iw_02.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(DOORWAY_CALLBACKS_GSC)},
                             {"maps/mp/gametypes/ctf.gsc", std::string(DOORWAY_CTF_GSC)}});
}

TEST(Cod2BotsRouteProcess, ABotTakesTheFarDoorwayRoundATeammateStandingInTheNearOne) {
    const std::string map(tools::COD2_DEMO_DOORWAYS_MAP);
    BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> demo(
        make_doorway_install,
        {"--game", "cod2", "--gametype", "ctf", "--set", "br_bot_names=0", "--bots", "1", "--bots-peaceful"},
        "brov-server: CoD2 1.3 " + map + " on udp/", map);
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for("nav graph for " + map, 120s)) << demo.log();
    std::optional<tools::Cod2TestClient> keeper = join_cod2_client(*demo.server, demo.dir.path(), demo.port,
                                                                   "keeper", 4711, 1);
    ASSERT_TRUE(keeper) << demo.log();
    // The keeper stands still in the doorway, answering every snapshot,
    // until the bot is in the north room or has given up. 35 presses run
    // some 130 s of level time; the limit only stops a hung server.
    cod2::Cod2UserCmd still;
    const std::string north = "script: north bot0 at ";
    const std::string kept_pressing = "script: kept pressing bot0";
    const auto ended = cod2_step_until(
        *keeper, still,
        [&](const tools::Cod2Snapshot&) {
            demo.server->read_output(0ms);
            return demo.occurrences(north) > 0 || demo.occurrences(kept_pressing) > 0;
        },
        240s);
    ASSERT_TRUE(ended) << demo.log();
    EXPECT_EQ(demo.occurrences(kept_pressing), 0u) << demo.log();
    EXPECT_EQ(demo.occurrences("script: keeper in the doorway"), 1u) << demo.log();
    std::smatch found;
    const std::string log = demo.log();
    ASSERT_TRUE(std::regex_search(log, found, std::regex("script: north bot0 at (-?[0-9]+) after ([0-9]+)\n")))
        << log;
    const int x = std::stoi(found[1]);
    const int presses = std::stoi(found[2]);
    // Through the far doorway, having met the keeper on the way.
    EXPECT_GT(x, static_cast<int>(tools::COD2_DEMO_FAR_DOOR_X) - 96) << log;
    EXPECT_GE(presses, 1) << log;
    demo.quit();
}

}  // namespace
}  // namespace brov::test

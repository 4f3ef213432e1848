// CoD4 bots playing the objectives of domination, headquarters and search
// and destroy on a real brov-server. Each test gametype keeps its objective
// the way the stock gametypes keep theirs, as a struct with its trigger on
// `level`: a flag in level.domFlags, the radio as level.radioObject, the
// bomb zone in level.bombZones with the bomb as level.sdBomb. Every player
// plays for the allies, spawned across the room from the objective at
// (200, 220); the gametype writes to the game log when an allied player has
// stood within reach of it for a second (the flag is captured, the radio
// held) or has held use there for half a second with the bomb (planted).
// The bots find each objective through the level they read.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/bot_server_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The parts every test gametype shares; OBJECTIVE is the gametype's own
// set-up of its objective and its watcher, called at the game's start.
constexpr std::string_view OBJECTIVE_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level.callbackStartGameType = ::start_game_type;
	level.callbackPlayerConnect = ::on_connect;
	level.callbackPlayerDamage = ::on_damage;
	level.callbackPlayerKilled = ::on_killed;
}

start_game_type()
{
	precacheitem("brov_rifle_mp");
	precachemodel("brov_body_mp");
	level.brov_point = (OBJ_X, OBJ_Y, 0);
	level.brov_trigger = spawn("trigger_radius", level.brov_point, 0, 32, 72);
	OBJECTIVE
}

brov_object()
{
	object = spawnstruct();
	object.trigger = level.brov_trigger;
	object.curOrigin = level.brov_trigger.origin;
	object.ownerTeam = "neutral";
	object.interactTeam = "friendly";
	object.numTouching = [];
	object.numTouching["axis"] = 0;
	object.numTouching["allies"] = 0;
	return object;
}

// An allied player within `reach` of the objective for `frames` frames
// running; undefined while there is none.
brov_holder(reach, frames)
{
	players = getentarray("player", "classname");
	for (i = 0; i < players.size; i++)
	{
		p = players[i];
		if (p.sessionstate != "playing" || p.sessionteam != "allies")
			continue;
		held = 0;
		while (held < frames && isdefined(p) && brov_near(p, reach))
		{
			held++;
			wait 0.05;
		}
		if (held >= frames)
			return p;
	}
	return undefined;
}

brov_near(p, reach)
{
	return distance((p.origin[0], p.origin[1], 0), (level.brov_point[0], level.brov_point[1], 0)) <= reach;
}

brov_watch(word, frames)
{
	for (;;)
	{
		wait 0.05;
		p = brov_holder(32, frames);
		if (isdefined(p))
			break;
	}
	logprint(word + " by " + p getentitynumber() + "\n");
	return p;
}

on_connect()
{
	self waittill("begin");
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((28, 128, 16), (0, 0, 0));
	self setmodel("brov_body_mp");
	self giveweapon("brov_rifle_mp");
	self givemaxammo("brov_rifle_mp");
	self switchtoweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	logprint("spawned " + self getentitynumber() + "\n");
}

on_damage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
}

on_killed(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, psOffsetTime, deathAnimDuration)
{
}

brov_dom()
{
	flag = brov_object();
	level.domFlags = [];
	level.domFlags[0] = flag;
	brov_watch("flag captured", 20);
	flag.ownerTeam = "allies";
}

// Search and destroy with one bomb zone for the attacking allies and the
// bomb carried by the first allied player; the plant is logged once the
// carrier has held use within reach of the zone for half a second.
brov_sd()
{
	game["attackers"] = "allies";
	level.bombZones = [];
	level.bombZones[0] = brov_object();
	level.plantTime = 0.5;
	level.defuseTime = 0.5;
	level.sdBomb = spawnstruct();
	carrier = undefined;
	while (!isdefined(carrier))
	{
		wait 0.05;
		carrier = brov_first_ally();
	}
	level.sdBomb.carrier = carrier;
	held = 0;
	while (held < 10)
	{
		wait 0.05;
		if (isdefined(carrier) && brov_near(carrier, 32) && carrier usebuttonpressed())
			held++;
		else
			held = 0;
	}
	logprint("bomb planted by " + carrier getentitynumber() + "\n");
}

brov_first_ally()
{
	players = getentarray("player", "classname");
	for (i = 0; i < players.size; i++)
		if (players[i].sessionstate == "playing" && players[i].sessionteam == "allies")
			return players[i];
	return undefined;
}

brov_koth()
{
	radio = brov_object();
	level.radioObject = radio;
	brov_watch("radio held", 20);
}

// A flag whose trigger is wide enough for its zone to offer a stand point,
// never captured: logs where the first allied player inside it has come to
// rest for a second.
brov_dom_wide()
{
	level.brov_point = (WIDE_X, WIDE_Y, 0);
	level.brov_trigger = spawn("trigger_radius", level.brov_point, 0, WIDE_R, 72);
	flag = brov_object();
	level.domFlags = [];
	level.domFlags[0] = flag;
	for (;;)
	{
		wait 0.05;
		p = brov_settled(WIDE_R, 20);
		if (isdefined(p))
			break;
	}
	logprint("settled by " + p getentitynumber() + " at " + p.origin[0] + " " + p.origin[1] + "\n");
}

brov_settled(reach, frames)
{
	players = getentarray("player", "classname");
	for (i = 0; i < players.size; i++)
	{
		p = players[i];
		if (p.sessionstate != "playing" || p.sessionteam != "allies")
			continue;
		start = p.origin;
		held = 0;
		while (held < frames && isdefined(p) && brov_near(p, reach) && distance(p.origin, start) < 2)
		{
			held++;
			wait 0.05;
		}
		if (held >= frames)
			return p;
	}
	return undefined;
}
)";

constexpr float OBJ_X = 200;
constexpr float OBJ_Y = 220;
// The wide flag: from the spawn at x = 28 a bot enters its trigger's box
// (x from 48) far short of the centre.
constexpr float WIDE_X = 200;
constexpr float WIDE_Y = 128;
constexpr float WIDE_R = 152;

std::string objective_gsc(std::string_view objective) {
    std::string text(OBJECTIVE_GSC);
    const auto put = [&text](std::string_view key, const std::string& value) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    };
    put("OBJECTIVE", fmt::format("level thread {}();", objective));
    put("OBJ_X", fmt::format("{}", OBJ_X));
    put("OBJ_Y", fmt::format("{}", OBJ_Y));
    put("WIDE_X", fmt::format("{}", WIDE_X));
    put("WIDE_Y", fmt::format("{}", WIDE_Y));
    put("WIDE_R", fmt::format("{}", WIDE_R));
    return text;
}

// The demo server on `gametype`, whose script sets up its objective with
// `objective`, with one peaceful bot and the game log written at once.
struct Cod4ObjectiveServer : BotDemoServer<tools::Cod4TestClient, tools::Cod4ClientOptions> {
    Cod4ObjectiveServer(const std::string& gametype, std::string_view objective)
        : BotDemoServer(
              [&](const std::filesystem::path& dir) {
                  tools::Cod4DemoContent content;
                  content.map_assets.push_back(tools::cod4_demo_raw_file("maps/mp/gametypes/" + gametype + ".gsc",
                                                                         objective_gsc(objective)));
                  return bool(tools::make_cod4_demo_install(dir, content));
              },
              {"--game", "cod4", "--gametype", gametype, "--set", "g_logSync=1", "--bots", "1", "--bots-peaceful"},
              "brov-server: CoD4 1.7 mp_demo on udp/") {}
    std::string game_log() const { return read_text_file(dir.path() / "main" / "games_mp.log"); }
    bool wait_logged(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (game_log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            server->read_output(std::chrono::milliseconds(200));
        }
        return true;
    }
};

// Serves `gametype` until the game log says `done`.
void check_objective(const std::string& gametype, std::string_view objective, const std::string& done) {
    Cod4ObjectiveServer demo(gametype, objective);
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.wait_logged("spawned 0", 60s)) << demo.log();
    EXPECT_TRUE(demo.wait_logged(done, 120s)) << demo.game_log() << demo.log();
    demo.quit();
}

TEST(Cod4BotsObjectivesProcess, ABotCapturesTheDominationFlag) { check_objective("dom", "brov_dom", "flag captured by 0"); }

TEST(Cod4BotsObjectivesProcess, ABotHoldsTheHeadquartersRadio) { check_objective("koth", "brov_koth", "radio held by 0"); }

// The bot carries the bomb: it walks into the zone and holds use there.
TEST(Cod4BotsObjectivesProcess, TheBombCarrierPlantsInSearchAndDestroy) {
    check_objective("sd", "brov_sd", "bomb planted by 0");
}

// A bot holding a flag zone wide enough to offer a stand point walks on
// past the zone's edge to its walk point, beside the zone's centre, and
// holds there: without the offered spot it comes to rest soon after it is
// inside.
TEST(Cod4BotsObjectivesProcess, ABotHoldingAWideFlagZoneStandsAtItsWalkPoint) {
    Cod4ObjectiveServer demo("dom", "brov_dom_wide");
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.wait_logged("spawned 0", 60s)) << demo.log();
    ASSERT_TRUE(demo.wait_logged("settled by 0 at ", 120s)) << demo.game_log() << demo.log();
    const std::string log = demo.game_log();
    const std::string key = "settled by 0 at ";
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + log.find(key) + key.size(), "%f %f", &x, &y), 2) << log;
    // The spot holds a bot within 32 units of the walk point, the node
    // nearest the zone's floor centre; a bot held anywhere inside comes to
    // rest some 70 units past the zone's edge, still 75 from the centre.
    EXPECT_LT(std::hypot(x - WIDE_X, y - WIDE_Y), 48.0f) << log;
    demo.quit();
}

}  // namespace
}  // namespace brov::test

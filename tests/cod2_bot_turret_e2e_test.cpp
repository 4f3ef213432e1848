// A CoD2 bot manning the demo hall's mounted gun on a real brov-server: a
// bot behind the gun's stand spot that sees the test client far down the
// hall inside the gun's arc walks to the gun, mounts it (its entity flags
// show the turret bits) and hurts the client with it; once the client has
// walked out of the arc the bot leaves the gun after four seconds without a
// target.
//
// Whether one placement ends on the gun is up to the bot's own random
// draws: a bot that has just spawned may still act on the sighting it made
// as a spectator (a sighting lives up to 99 ms), and then roams along a
// random escape heading, which may turn the client out of its sight cone;
// once it fights, its strafes may carry it past the gun. So the test puts
// the bot back on its point, facing the client, until one placement ends on
// the gun.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test::bot_turret {
namespace {

using namespace std::chrono_literals;

// The first client (the bot) plays dm, once the second has come in, 100
// units behind the gun's stand spot,
// which is 40 behind the gun; the second (the test client) 600 units in
// front of the gun, facing east along the hall's width so that walking
// forward takes it out of the gun's arc. Every client has the demo rifle
// (40 a hit; the gun's are 30); the damage callback prints the hit and
// tops the health up before a hit that would kill, so the client keeps
// walking under fire and every hit still shows as a fall.
constexpr std::string_view TURRET_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
	precacheitem("brov_rifle_mp");
	precachemodel("brov_player");
}

CodeCallback_PlayerConnect()
{
	point = level.brov_spawned;
	level.brov_spawned = level.brov_spawned + 1;
	if (point == 0)
	{
		self thread spawn_with_target();
		return;
	}
	level notify("brov_target");
	self spawn_at(1);
}

// The bot waits for the test client, so that it has not wandered off its
// point when its enemy comes in, and comes in a second after it, so that
// the client is in play in front of it. "brov_place" puts it back there.
spawn_with_target()
{
	level waittill("brov_target");
	wait 1;
	self spawn_at(0);
	for (;;)
	{
		wait 0.05;
		if (getcvar("brov_place") != "")
		{
			setcvar("brov_place", "");
			self spawn_at(0);
		}
	}
}

spawn_at(point)
{
	self.sessionteam = "none";
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	if (point == 0)
		self spawn((256, -700, 0), (0, 90, 0));
	else
		self spawn((256, 40, 0), (0, 0, 0));
	self setmodel("brov_player");
	self giveweapon("brov_rifle_mp");
	self setspawnweapon("brov_rifle_mp");
	println("spawned " + self.name + " at " + point);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
	name = "none";
	if (isdefined(eAttacker) && isdefined(eAttacker.name))
		name = eAttacker.name;
	println("damage " + iDamage + " " + name + " " + sWeapon);
	if (iDamage >= self.health)
		self.health = 100;
	self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

bool make_hall_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) && tools::add_cod2_demo_hall(dir) &&
           tools::write_zip(dir / "main" / "iw_02.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(TURRET_CALLBACKS_GSC)}});
}

// The entity flags of a player on a turret, standing or crouched.
constexpr std::uint32_t TURRET_FLAGS = 0x300;

std::int32_t client_health(const tools::Cod2Snapshot& s) { return s.frame.ps.stats[0]; }

// The bot's entity flags and position in a snapshot; none while the bot's
// entity is not in it.
struct BotSeen {
    std::uint32_t flags = 0;
    float x = 0.0f;
    float y = 0.0f;
};
std::optional<BotSeen> bot_in(const tools::Cod2Snapshot& s) {
    const auto bot = s.frame.entities.find(0);
    if (bot == s.frame.entities.end()) return std::nullopt;
    return BotSeen{entity_word(bot->second, "eFlags"),
                   std::bit_cast<float>(entity_word(bot->second, "pos.trBase[0]")),
                   std::bit_cast<float>(entity_word(bot->second, "pos.trBase[1]"))};
}

// A placement that has not put the bot on the gun within this much server
// time is given up, and at most this many placements are made.
constexpr std::int32_t PLACEMENT_MS = 4000;
constexpr int PLACEMENTS = 20;

// Whether a point on the floor lies inside the hall gun's yaw arc.
bool inside_gun_arc(float x, float y) {
    const float bearing = std::atan2(y - tools::COD2_DEMO_HALL_TURRET_Y, x - tools::COD2_DEMO_HALL_TURRET_X) *
                          180.0f / 3.14159265f;
    return std::fabs(bearing - 90.0f) <= tools::COD2_DEMO_HALL_TURRET_ARC;
}

struct HallServer {
    HallServer() {
        EXPECT_TRUE(make_hall_install(dir.path()));
        ProcessOptions options = demo_server_options(dir, port,
                                                     {"--game", "cod2", "--set", "br_bot_names=0", "--bots",
                                                      "1", "--bots-shoot", "--set", "br_bot_skill=3"});
        options.args.at(0) = std::string(tools::COD2_DEMO_HALL_MAP);
        server.emplace(std::move(options));
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo_hall on udp/", 30s);
    }
    std::string log() const { return server->err() + server->out(); }
    void quit() {
        server->write_stdin("quit\n");
        EXPECT_EQ(server->wait(20s).exit_status, 0) << log();
    }
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> server;
    bool up = false;
};

TEST(Cod2BotTurretProcess, ABotMountsTheGunHurtsTheClientInItsArcAndLeavesItWhenTheClientWalksOut) {
    HallServer hall;
    ASSERT_TRUE(hall.up) << hall.log();
    ASSERT_TRUE(hall.server->wait_for("nav graph for mp_demo_hall", 120s)) << hall.log();
    std::optional<tools::Cod2TestClient> client =
        join_cod2_client(*hall.server, hall.dir.path(), hall.port, "target", 4711, 1);
    ASSERT_TRUE(client) << hall.log();
    ASSERT_TRUE(hall.server->wait_for("script: spawned bot0 at 0", 30s)) << hall.log();
    cod2::Cod2UserCmd still;
    ASSERT_TRUE(cod2_step_until(*client, still, [](const tools::Cod2Snapshot& s) {
        return ps_word(s, "pm_type") == 0;
    })) << hall.log();
    ASSERT_TRUE(inside_gun_arc(256.0f, 40.0f));

    // Standing in the arc: the bot walks the 140 units to the stand spot,
    // mounts and fires until the client's health falls while it is on the
    // gun. (It may shoot its rifle on the way.) A placement that has not
    // ended on the gun in time is made again once the bot is off the gun's
    // spot, so that it is never moved while mounting.
    std::optional<std::int32_t> placed_at;
    int placements = 1;
    std::optional<std::int32_t> mounted_at;
    std::size_t log_at_mount = 0;
    std::int32_t health_before = client_health(*client->last_snapshot());
    bool fell_on_gun = false;
    const std::optional<tools::Cod2Snapshot> hurt = cod2_step_until(
        *client, still,
        [&](const tools::Cod2Snapshot& s) {
            hall.server->read_output(0ms);
            if (!placed_at) placed_at = s.frame.server_time;
            const std::optional<BotSeen> bot = bot_in(s);
            const bool on = bot && (bot->flags & TURRET_FLAGS) != 0;
            if (!mounted_at && on) {
                mounted_at = s.frame.server_time;
                log_at_mount = hall.log().size();
            }
            if (!mounted_at && bot && s.frame.server_time - *placed_at >= PLACEMENT_MS &&
                std::hypot(bot->x - tools::COD2_DEMO_HALL_TURRET_X, bot->y - tools::COD2_DEMO_HALL_TURRET_Y) >
                    64.0f) {
                if (placements == PLACEMENTS) return true;
                hall.server->write_stdin("set brov_place 1\n");
                placed_at = s.frame.server_time;
                ++placements;
            }
            fell_on_gun = on && mounted_at && client_health(s) < health_before;
            health_before = client_health(s);
            return fell_on_gun;
        },
        180s);
    ASSERT_TRUE(hurt) << hall.log();
    ASSERT_TRUE(mounted_at) << placements << " placements\n" << hall.log();
    EXPECT_TRUE(fell_on_gun) << hall.log();
    RecordProperty("placements", placements);
    // The gun's hits are 30, the rifle's 40; a gunner's hits name the weapon
    // in his hands. A hit of the gun before the mount would satisfy a plain
    // wait, so the wait reads from the mount on.
    EXPECT_TRUE(hall.server->wait_until(
        [&] { return hall.log().find("script: damage 30 bot0 brov_rifle_mp", log_at_mount) != std::string::npos; },
        10s))
        << hall.log();

    // Walking east out of the arc; the bot stays on the gun until it has had
    // no target for four seconds after the client left the arc.
    cod2::Cod2UserCmd walk;
    walk.server_time = still.server_time;
    walk.forward_move = 127;
    std::optional<std::int32_t> last_in_arc_at;
    std::optional<std::int32_t> off_gun_at;
    bool walking = true;
    bool off_while_in_arc = false;
    const std::optional<tools::Cod2Snapshot> off = cod2_step_until(
        *client, walk,
        [&](const tools::Cod2Snapshot& s) {
            hall.server->read_output(0ms);
            const float x = ps_float(s, "origin[0]");
            const float y = ps_float(s, "origin[1]");
            // The bot's four seconds run from its last tick with a target.
            if (inside_gun_arc(x, y)) last_in_arc_at = s.frame.server_time;
            // Well outside the arc the client stops, short of the east wall.
            if (walking && x > 680.0f) {
                walking = false;
                walk.forward_move = 0;
            }
            const std::optional<BotSeen> bot = bot_in(s);
            if (bot && (bot->flags & TURRET_FLAGS) == 0) off_gun_at = s.frame.server_time;
            if (off_gun_at && inside_gun_arc(x, y)) off_while_in_arc = true;
            return off_gun_at.has_value() || s.frame.server_time - *mounted_at > 60000;
        },
        120s);
    ASSERT_TRUE(off) << hall.log();
    ASSERT_TRUE(last_in_arc_at) << hall.log();
    ASSERT_TRUE(off_gun_at) << hall.log();
    // The bot left the gun only once the client was out of the arc.
    EXPECT_FALSE(off_while_in_arc) << hall.log();
    EXPECT_GE(*off_gun_at - *last_in_arc_at, 4000) << hall.log();
    EXPECT_LE(*off_gun_at - *last_in_arc_at, 8000) << hall.log();
    hall.quit();
}

}  // namespace
}  // namespace brov::test::bot_turret

// A United Offensive jeep's gunner fires its gun, end to end on a real
// brov-server on the UO demo install: a protocol test client (protocol 22)
// gets into the jeep by the use key, moves to the gunner's seat with
// "nextvehslot" and holds attack; the jeep notifies "turret_gunner_fire" and
// the gametype answers with `firegunner`, as the game's own scripts do. The
// first bullets fly along the jeep into the room's far wall, and the
// gunner's snapshots carry their impact events; then a console cvar makes
// the gametype put a second client in the line of fire, whose damage
// callback runs with the jeep's gun and whose health falls in its own
// snapshots.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod1/protocol.h"
#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t GUN_ATTACK = 0x01;
constexpr std::uint32_t GUN_DRIVER_SEAT_BIT = 0x2;
constexpr std::uint32_t GUN_GUNNER_SEAT_BIT = 0x4;
// The bullet impact events (pistol, rifle) as United Offensive's
// temp-entity types: its own event number past its first event type, 16.
constexpr std::uint32_t GUN_UO_EVENT_TYPES = 16;
const std::uint32_t GUN_PISTOL_IMPACT_TYPE = cod1::map_event_uo(173) + GUN_UO_EVENT_TYPES;
const std::uint32_t GUN_RIFLE_IMPACT_TYPE = cod1::map_event_uo(174) + GUN_UO_EVENT_TYPES;
// The room's walls stand at ±256.
constexpr float GUN_FAR_WALL_Y = 256.0f;

// The first client to enter is spawned 60 units in front of the jeep
// facing it, the second off the jeep's line of fire; when the cvar
// "brov_line" is set, the gametype moves the second one into that line,
// some 110 units ahead of the gunner's gun. The gunner's fire notifies are answered
// with `firegunner`; every hit is passed on to finishplayerdamage.
constexpr std::string_view GUN_CALLBACKS = R"(// brov vehicle gun test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	level thread watch_seat(jeep);
	for(;;)
	{
		jeep waittill("turret_gunner_fire");
		jeep firegunner();
	}
}

watch_seat(jeep)
{
	for(;;)
	{
		jeep waittill("activated", seat, player);
		println("activated " + seat);
	}
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	me = level.brov_spawned;
	level.brov_spawned++;
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	if(me == 0)
	{
		self spawn((64, -20, 0), (0, 270, 0));
		println("spawned " + me);
		return;
	}
	self spawn((-160, 60, 0), (0, 270, 0));
	println("spawned " + me);
	for(;;)
	{
		wait 0.05;
		if(getcvar("brov_line") != "")
		{
			setcvar("brov_line", "");
			self setorigin((79, 40, 0));
			println("in line");
		}
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("damage " + sWeapon + " " + iDamage);
	self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

std::uint32_t gun_word(const std::vector<std::uint32_t>& words, std::string_view name) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(PROTOCOL_UO);
    const std::optional<std::size_t> row = net::find_row(set.entity, name);
    return row && *row < words.size() ? words[*row] : 0;
}

// The jeep's occupied-seat mask in the snapshot.
std::optional<std::uint32_t> gun_jeep_seats(const tools::Cod1Snapshot& snap) {
    for (const auto& [number, words] : snap.frame.entities) {
        if (gun_word(words, "eType") == VEHICLE_ETYPE_ON_WIRE) return gun_word(words, "animMovetype");
    }
    return std::nullopt;
}

// Whether the snapshot holds a bullet impact of `attacker` on the far wall.
bool gun_wall_impact(const tools::Cod1Snapshot& snap, std::uint32_t attacker) {
    for (const auto& [number, words] : snap.frame.entities) {
        const std::uint32_t type = gun_word(words, "eType");
        if (type != GUN_PISTOL_IMPACT_TYPE && type != GUN_RIFLE_IMPACT_TYPE) continue;
        if (gun_word(words, "attackerEntityNum") != attacker) continue;
        if (std::bit_cast<float>(gun_word(words, "pos.trBase[1]")) > GUN_FAR_WALL_Y - 2.0f) return true;
    }
    return false;
}

// The snapshots a client holds, waiting for the first: two clients served
// in turn each fall behind their own snapshots, and a usercmd answering an
// old one would carry a time the server has passed.
std::vector<tools::Cod1Snapshot> gun_snapshots(tools::Cod1TestClient& client) {
    std::vector<tools::Cod1Snapshot> out;
    for (std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s); snap;
         snap = client.wait_for_snapshot(1ms)) {
        out.push_back(std::move(*snap));
    }
    return out;
}

// Looking 20 degrees down: at the jeep's bonnet from where the gunner is
// spawned.
constexpr std::int32_t GUN_LOOK_DOWN = 3641;

TEST(UoVehicleGunProcess, TheGunnersBulletsStrikeTheWallAndThenThePlayerInTheirLine) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(GUN_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));

    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,     "--game-dir", dir.path().string(), "--mod-dir", "uo",          "--port",
              std::to_string(port), "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0", "--set", "protocol=22"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 20s)) << server.err();

    std::vector<tools::Cod1TestClient> clients;
    for (const auto& [name, qport] : {std::pair{"gunner", std::uint16_t{4321}}, std::pair{"target", std::uint16_t{4322}}}) {
        std::optional<tools::Cod1TestClient> made = client_for(port, PROTOCOL_UO, name, qport);
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->connect()) << server.err();
        ASSERT_TRUE(made->wait_for_gamestate()) << server.err();
        ASSERT_TRUE(enter_world(*made)) << server.err();
        ASSERT_TRUE(server.wait_for("script: spawned " + std::to_string(clients.size()), 5s)) << server.err();
        clients.push_back(std::move(*made));
    }
    tools::Cod1TestClient& gunner = clients[0];
    tools::Cod1TestClient& target = clients[1];
    // The target only answers its snapshots; gives the newest.
    const auto keep_target = [&]() -> std::optional<tools::Cod1Snapshot> {
        std::vector<tools::Cod1Snapshot> snaps = gun_snapshots(target);
        if (snaps.empty()) return std::nullopt;
        answer_snapshot(target, snaps.back(), 0);
        return std::move(snaps.back());
    };

    // Into the driver's seat by the use key, then on to the gunner's.
    std::optional<std::uint32_t> seats;
    for (int k = 0; k < 300 && !(seats && (*seats & GUN_GUNNER_SEAT_BIT) != 0); ++k) {
        const std::vector<tools::Cod1Snapshot> snaps = gun_snapshots(gunner);
        if (snaps.empty()) break;
        const bool driving = seats && (*seats & GUN_DRIVER_SEAT_BIT) != 0;
        send_jeep_usercmd(gunner, snaps.back(), GUN_LOOK_DOWN, 0, 0, !driving && k >= 4 && k % 4 == 0 ? USE : 0);
        if (driving && k % 30 == 0) gunner.send_client_command("nextvehslot");
        seats = gun_jeep_seats(snaps.back());
        (void)keep_target();
    }
    ASSERT_TRUE(seats && (*seats & GUN_GUNNER_SEAT_BIT) != 0 && (*seats & GUN_DRIVER_SEAT_BIT) == 0)
        << (seats ? *seats : 0u) << server.err();
    EXPECT_TRUE(server.wait_for("script: activated 2", 5s)) << server.err();

    // Attack: the bullets reach the far wall.
    bool wall = false;
    for (int k = 0; k < 200 && !wall; ++k) {
        const std::vector<tools::Cod1Snapshot> snaps = gun_snapshots(gunner);
        if (snaps.empty()) break;
        send_jeep_usercmd(gunner, snaps.back(), GUN_LOOK_DOWN, 0, 0, GUN_ATTACK);
        for (const tools::Cod1Snapshot& snap : snaps) wall = wall || gun_wall_impact(snap, 0);
        (void)keep_target();
    }
    EXPECT_TRUE(wall) << server.err();
    EXPECT_EQ((server.out() + server.err()).find("script: damage"), std::string::npos) << server.err();

    // The target in the line of fire: it is hit by the jeep's gun.
    server.write_stdin("set brov_line 1\n");
    ASSERT_TRUE(server.wait_for("script: in line", 5s)) << server.err();
    std::optional<std::int32_t> health;
    for (int k = 0; k < 200 && !(health && *health < 100); ++k) {
        if (const std::vector<tools::Cod1Snapshot> snaps = gun_snapshots(gunner); !snaps.empty()) {
            send_jeep_usercmd(gunner, snaps.back(), GUN_LOOK_DOWN, 0, 0, GUN_ATTACK);
        }
        if (const std::optional<tools::Cod1Snapshot> snap = keep_target()) health = snap->frame.ps.stats[0];
    }
    ASSERT_TRUE(health) << server.err();
    EXPECT_LT(*health, 100) << server.err();
    EXPECT_TRUE(server.wait_for("script: damage " + std::string(tools::UO_DEMO_GUNNER_WEAPON), 5s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

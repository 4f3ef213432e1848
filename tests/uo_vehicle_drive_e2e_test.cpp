// A United Offensive player drives the demo jeep, end to end on a real
// brov-server: the protocol test client (protocol 22), spawned beside the
// jeep and facing it, presses use and sits in the driver's seat, then holds
// forward while steering one way and the other. Its snapshots show the
// jeep's origin advancing, its headings on the 16-bit angle grid, and its
// body bytes and wheel steer changing; holding attack makes the jeep's
// turret notify "turret_fire", which the gametype prints. The install's jeep
// is given a turret weapon by a pack file that sorts after the install's.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/uo_demo_install.h"
#include "tools/fixtures/vehicle_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t ATTACK = 0x01;
constexpr std::uint32_t DRIVER_SEAT_BIT = 0x2;
constexpr float ANGLE_STEP = 360.0f / 65536.0f;

// The demo callbacks, with the player spawned 60 units in front of the jeep
// facing it, and the jeep's seat and turret notifies printed.
constexpr std::string_view DRIVE_CALLBACKS = R"(// brov vehicle drive test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level thread watch_jeep();
}

watch_jeep()
{
	wait 0.05;
	jeep = getent("demo_jeep", "targetname");
	// A vehicle without health may not be used.
	jeep.health = 1000;
	level thread watch_seat(jeep);
	for(;;)
	{
		jeep waittill("turret_fire");
		println("turret_fire");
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
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = self.maxhealth;
	self spawn((64, -20, 0), (0, 270, 0));
	println("spawned " + self.origin);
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

struct JeepState {
    std::uint32_t seats = 0;
    std::uint32_t driver = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::array<float, 3> angles{};
    std::uint32_t body_pitch = 0;
    std::uint32_t body_roll = 0;
    float wheel_steer = 0.0f;
};

std::optional<JeepState> jeep_state_in(const tools::Cod1Snapshot& snap) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(PROTOCOL_UO);
    const auto word = [&](const std::vector<std::uint32_t>& words, std::string_view name) -> std::uint32_t {
        const std::optional<std::size_t> row = net::find_row(set.entity, name);
        return row && *row < words.size() ? words[*row] : 0;
    };
    const auto real = [&](const std::vector<std::uint32_t>& words, std::string_view name) {
        return std::bit_cast<float>(word(words, name));
    };
    for (const auto& [number, words] : snap.frame.entities) {
        if (word(words, "eType") != VEHICLE_ETYPE_ON_WIRE) continue;
        JeepState j;
        j.seats = word(words, "animMovetype");
        j.driver = word(words, "otherEntityNum");
        j.x = real(words, "pos.trBase[0]");
        j.y = real(words, "pos.trBase[1]");
        j.angles = {real(words, "apos.trBase[0]"), real(words, "apos.trBase[1]"), real(words, "apos.trBase[2]")};
        j.body_pitch = word(words, "origin2[0]");
        j.body_roll = word(words, "origin2[2]");
        j.wheel_steer = real(words, "leanf");
        return j;
    }
    return std::nullopt;
}

// Whether `degrees` is a whole number of 16-bit angle steps.
bool on_angle_grid(float degrees) {
    const double steps = static_cast<double>(degrees) / ANGLE_STEP;
    return std::fabs(steps - std::round(steps)) < 1e-3;
}

// Looking 20 degrees down: at the jeep's bonnet from where the player
// stands, whatever his exact eye height.
constexpr std::int32_t LOOK_DOWN = 3641;

TEST(UoVehicleDriveProcess, TheDriverMovesTheJeepAndItsTurretFires) {
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(DRIVE_CALLBACKS);
    ASSERT_TRUE(tools::make_uo_demo_install(dir.path(), content));
    // The jeep with a turret weapon of the install's weapon list, and a body
    // that leans as it speeds up and turns.
    ASSERT_TRUE(tools::write_zip(dir.path() / "uo" / "pakuo99.pk3",
                                 {{"vehicles/" + std::string(tools::UO_DEMO_VEHICLE_TYPE),
                                   tools::jeep_vehicle_file() +
                                       "\\turretweapon\\mg42_bipod_stand_mp\\accelFwdRollDegrees\\6"
                                       "\\accelSideRollDegrees\\8"}}));

    const std::uint16_t port = free_udp_port();
    const std::string map(tools::UO_VEHICLE_MAP);
    ProcessOptions o;
    o.args = {map,     "--game-dir", dir.path().string(), "--mod-dir", "uo",          "--port",
              std::to_string(port), "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0", "--set", "protocol=22"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, PROTOCOL_UO, "driver");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    ASSERT_TRUE(enter_world(client)) << server.err();
    ASSERT_TRUE(server.wait_for("script: spawned", 5s)) << server.err();

    // Into the driver's seat by the use key.
    std::optional<JeepState> seated;
    for (int k = 0; k < 100 && !seated; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        send_jeep_usercmd(client, *snap, LOOK_DOWN, 0, 0, k >= 4 && k % 4 == 0 ? USE : 0);
        if (const std::optional<JeepState> j = jeep_state_in(*snap); j && (j->seats & DRIVER_SEAT_BIT) != 0)
            seated = j;
    }
    ASSERT_TRUE(seated) << server.err();
    EXPECT_EQ(seated->driver, 0u);
    EXPECT_TRUE(server.wait_for("script: activated 1", 5s)) << server.err();

    // Forward, steering right and then left, then attack as well.
    std::vector<JeepState> seen{*seated};
    for (int k = 0; k < 120; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        const std::int8_t right = k < 40 ? 127 : k < 80 ? -127 : 0;
        send_jeep_usercmd(client, *snap, LOOK_DOWN, 127, right, k >= 80 ? ATTACK : 0);
        if (const std::optional<JeepState> j = jeep_state_in(*snap)) seen.push_back(*j);
    }
    ASSERT_GT(seen.size(), 60u) << server.err();

    float farthest = 0.0f;
    std::set<std::uint32_t> pitch_bytes;
    std::set<std::uint32_t> roll_bytes;
    std::set<float> steers;
    for (const JeepState& j : seen) {
        farthest = std::max(farthest, std::hypot(j.x - seated->x, j.y - seated->y));
        for (const float a : j.angles) EXPECT_TRUE(on_angle_grid(a)) << a;
        pitch_bytes.insert(j.body_pitch);
        roll_bytes.insert(j.body_roll);
        steers.insert(j.wheel_steer);
    }
    EXPECT_GT(farthest, 32.0f) << server.err();
    EXPECT_GT(pitch_bytes.size() + roll_bytes.size(), 2u) << server.err();
    EXPECT_GT(steers.size(), 1u) << server.err();
    EXPECT_TRUE(server.wait_for("script: turret_fire", 5s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

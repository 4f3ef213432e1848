// A CoD1 shot's damage scaled by the level's hit-location table end to end
// on a real brov-server, for 1.1, 1.5 and United Offensive: two protocol
// test clients are spawned as playing players wearing the demo's body, one
// facing the other along a line. The shooter fires at the other's head
// (aiming level) and at his chest (aiming down at the chest bone), with the
// same rifle from the same spot, and the gametype's damage callback prints
// each hit's damage and location. The demo's table gives the head twice
// the torso's multiplier, so the two damages differ by that ratio.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first player to enter stands at x = -100 facing -x, the next at
// x = -200 facing +x, 100 units apart, both wearing the demo's body and
// holding the demo's "kar98k_mp". The damage callback only reports.
constexpr std::string_view HIT_CALLBACKS = R"(// brov hit-location test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
	precachemodel("xmodel/brov_body");
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	if (level.brov_spawned == 0)
		self spawn((-100, -100, 8), (0, 180, 0));
	else
		self spawn((-200, -100, 8), (0, 0, 0));
	self setmodel("xmodel/brov_body");
	level.brov_spawned = level.brov_spawned + 1;
	self giveweapon("kar98k_mp");
	self switchtoweapon("kar98k_mp");
	println("armed " + level.brov_spawned);
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("hit " + sHitLoc + " " + iDamage + " .");
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

// The standing eye height of a CoD1 player.
constexpr float EYE_HEIGHT = 60.0f;
constexpr float RANGE = 100.0f;

// A pitch in the usercmd's 16-bit angle units that aims from the shooter's
// eye down at `height` above the target's origin.
std::int32_t pitch_units_at(float height) {
    const double degrees = std::atan2(EYE_HEIGHT - height, RANGE) * 180.0 / 3.14159265358979;
    return static_cast<std::int32_t>(std::lround(degrees * 65536.0 / 360.0));
}

// The damage of the first "hit {location} {damage} ." line logged after
// `from` in the server's standard error.
std::optional<int> damage_at(const std::string& out, std::size_t from, std::string_view location) {
    const std::string head = "script: hit " + std::string(location) + " ";
    const std::size_t at = out.find(head, from);
    if (at == std::string::npos || out.find(" .", at) == std::string::npos) return std::nullopt;
    std::istringstream words(out.substr(at + head.size()));
    int damage = 0;
    if (!(words >> damage)) return std::nullopt;
    return damage;
}

// Fires at `pitch` until a hit on `location` is reported, then lets the
// trigger go for a while so the next shot starts fresh.
std::optional<int> shoot_at(ServerProcess& server, tools::Cod1TestClient& shooter, tools::Cod1TestClient& target,
                            std::int32_t pitch, std::string_view location) {
    const std::size_t from = server.err().size();
    std::optional<int> damage;
    for (int k = 0; k < 200 && !damage; ++k) {
        step_armed(target);
        step_armed(shooter, 1, pitch);
        server.read_output(1ms);
        damage = damage_at(server.err(), from, location);
    }
    for (int k = 0; k < 20; ++k) {
        step_armed(target);
        step_armed(shooter, 0, pitch);
    }
    return damage;
}

class Cod1HitLocationProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1HitLocationProcess, AHeadShotDoesTheTablesMultipleOfAChestShot) {
    const std::int32_t protocol = GetParam();
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(HIT_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        dir, port, {"--set", "protocol=" + std::to_string(protocol), "--set", "sv_pure=0", "--set", "sv_master1="}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> target = client_for(port, protocol, "target", 4321);
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->connect()) << server.err();
    ASSERT_TRUE(target->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(step_until_printed(server, *target, nullptr, "script: armed 1")) << server.out() << server.err();
    std::optional<tools::Cod1TestClient> shooter = client_for(port, protocol, "shooter", 4322);
    ASSERT_TRUE(shooter);
    ASSERT_TRUE(shooter->connect()) << server.err();
    ASSERT_TRUE(shooter->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(step_until_printed(server, *shooter, &*target, "script: armed 2")) << server.out() << server.err();

    const std::optional<int> head =
        shoot_at(server, *shooter, *target, pitch_units_at(tools::COD1_DEMO_BODY_HEAD_HEIGHT), "head");
    ASSERT_TRUE(head) << server.out() << server.err();
    const std::optional<int> chest =
        shoot_at(server, *shooter, *target, pitch_units_at(tools::COD1_DEMO_BODY_CHEST_HEIGHT), "torso_upper");
    ASSERT_TRUE(chest) << server.out() << server.err();
    // The demo's table: head 2, torso_upper 1.
    EXPECT_GT(*chest, 0);
    EXPECT_EQ(*head, 2 * *chest) << server.out();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1HitLocationProcess, ::testing::Values(1, 6, 22),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return "protocol_" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace brov::test

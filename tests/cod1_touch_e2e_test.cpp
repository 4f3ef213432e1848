// A CoD1 player walking into a trigger reaches the gametype script: a real
// brov-server on a generated install whose map is the room with a door and a
// trigger_multiple; the protocol test client connects and walks into the
// trigger, whose "touch" notify the connect callback prints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The stock callbacks, but a connecting player prints what it touches.
constexpr std::string_view TOUCH_CALLBACKS = R"(// brov touch test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	for(;;)
	{
		self waittill("touch", other);
		println("touch ", other.classname);
	}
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

TEST(Cod1TouchProcess, APlayerWalkingIntoATriggerReachesTheScript) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.maps = {"mp_touch"};
    install.map_file = tools::write_bsp59(tools::scene_room_with_door_and_trigger());
    install.content.callback_setup = std::string(TOUCH_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));

    const std::uint16_t port = free_udp_port();
    ProcessOptions o;
    o.args = {"mp_touch", "--game-dir", dir.path().string(), "--port", std::to_string(port), "--set",
              "net_ip=127.0.0.1", "--set", "sv_pure=0"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map mp_touch", 20s)) << server.err();

    tools::Cod1ClientOptions options;
    options.port = port;
    options.protocol = 1;
    options.name = "walker";
    Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(options);
    ASSERT_TRUE(made) << made.error().message();
    tools::Cod1TestClient& client = *made;
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();

    for (int tries = 0; tries < 50 && !client.last_snapshot(); ++tries) {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        (void)client.receive(100ms);
    }
    // Facing -x (yaw 180), the trigger's volume lies about 200 units ahead
    // of the spawn point; a spectator runs 400 units a second, so two
    // seconds of usercmds reach it.
    constexpr std::int32_t YAW_180 = 32768;
    for (int k = 0; k < 60; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        if (!snap) break;
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap->received_at);
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time = snap->frame.server_time + static_cast<std::int32_t>(since.count());
        cmd.forward_move = k < 3 ? 0 : 127;
        cmd.angles = {0, YAW_180, 0};
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
    EXPECT_TRUE(server.wait_for("script: touch trigger_multiple", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// On the demo level: a player spawned inside its "trigger_multiple" and one
// spawned outside it, each told by `istouching` against the trigger's
// brushes; then the trigger moved by an origin write over the player
// outside, which `istouching` right after the write and the next touch pass
// of that player find where the write put it.
constexpr std::string_view IS_TOUCHING_CALLBACKS = R"(// brov istouching test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.trigger = getent("demo_touch", "targetname");
	level.trigger thread report_triggers();
}

report_triggers()
{
	for(;;)
	{
		self waittill("trigger", who);
		println("trigger " + who.name);
	}
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	self.maxhealth = 100;
	self.health = 100;
	if(self.name == "inside")
		self spawn((192, -192, 8), (0, 0, 0));
	else
		self spawn((0, 0, 8), (0, 0, 0));
	wait 0.05;
	touching = self istouching(level.trigger);
	println("istouching " + self.name + " " + touching);
	if(self.name != "outside")
		return;
	wait 0.5;
	level.trigger.origin = (-192, 192, 0);
	touching = self istouching(level.trigger);
	println("moved istouching " + self.name + " " + touching);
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

// One game of the CoD1 family on its own demo install.
struct DemoLevel {
    const char* name;
    bool uo;
    std::string_view map;
    std::int32_t protocol;
    friend void PrintTo(const DemoLevel& level, std::ostream* out) { *out << level.name; }
};

class IsTouchingProcess : public ::testing::TestWithParam<DemoLevel> {};

TEST_P(IsTouchingProcess, APlayerInsideTheDemoTriggerTouchesItAndOneOutsideDoesNot) {
    const DemoLevel& game = GetParam();
    TempDir dir;
    tools::Cod1ContentOptions content;
    content.callback_setup = std::string(IS_TOUCHING_CALLBACKS);
    ASSERT_TRUE(game.uo ? tools::make_uo_demo_install(dir.path(), content)
                        : tools::make_demo_install(dir.path(), content));

    const std::uint16_t port = free_udp_port();
    ProcessOptions o;
    o.args = {std::string(game.map), "--game-dir", dir.path().string(), "--port", std::to_string(port),
              "--set", "net_ip=127.0.0.1", "--set", "sv_pure=0"};
    if (game.uo) {
        o.args.push_back("--mod-dir");
        o.args.push_back("uo");
    }
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    ServerProcess server(o);
    ASSERT_TRUE(server.wait_for("script: demo map " + std::string(game.map), 20s)) << server.err();

    const auto primed = [&](std::string name, std::uint16_t qport) -> std::optional<tools::Cod1TestClient> {
        std::optional<tools::Cod1TestClient> client = client_for(port, game.protocol, std::move(name), qport);
        if (!client) return std::nullopt;
        const std::optional<std::string> reply = client->connect();
        if (!reply || !reply->starts_with("connectResponse") || !client->wait_for_gamestate()) {
            ADD_FAILURE() << (reply ? *reply : std::string("no reply")) << server.err();
            return std::nullopt;
        }
        return client;
    };
    std::optional<tools::Cod1TestClient> inside = primed("inside", 4321);
    ASSERT_TRUE(inside);
    std::optional<tools::Cod1TestClient> outside = primed("outside", 4322);
    ASSERT_TRUE(outside);
    // Both stand still, answering every snapshot, until the moved trigger
    // has been reported or the server gives up.
    const auto seen = [&](const std::string& line) {
        return server.out().find(line) != std::string::npos || server.err().find(line) != std::string::npos;
    };
    for (int k = 0; k < 200 && !seen("script: trigger outside"); ++k) {
        for (tools::Cod1TestClient* client : {&*inside, &*outside}) {
            if (std::optional<tools::Cod1Snapshot> snap = client->wait_for_snapshot(50ms)) {
                answer_snapshot(*client, *snap, 0);
            } else {
                brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
                client->send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            }
        }
        server.read_output(std::chrono::milliseconds(0));
    }
    EXPECT_TRUE(server.wait_for("script: istouching inside 1", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: istouching outside 0", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: moved istouching outside 1", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: trigger inside", 5s)) << server.err();
    EXPECT_TRUE(server.wait_for("script: trigger outside", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, IsTouchingProcess,
                         ::testing::Values(DemoLevel{"Cod1", false, "mp_demo", 1},
                                           DemoLevel{"UnitedOffensive", true, tools::UO_VEHICLE_MAP, 22}),
                         [](const ::testing::TestParamInfo<DemoLevel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brov::test

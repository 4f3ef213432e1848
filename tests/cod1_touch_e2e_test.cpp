// A CoD1 player walking into a trigger reaches the gametype script: a real
// brov-server on a generated install whose map is the room with a door and a
// trigger_multiple; the protocol test client connects and walks into the
// trigger, whose "touch" notify the connect callback prints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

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
        world::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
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
        world::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time = snap->frame.server_time + static_cast<std::int32_t>(since.count());
        cmd.forward_move = k < 3 ? 0 : 127;
        cmd.angles = {0, YAW_180, 0};
        client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
    }
    EXPECT_TRUE(server.wait_for("script: touch trigger_multiple", 5s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

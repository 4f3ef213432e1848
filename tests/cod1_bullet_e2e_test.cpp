// A CoD1 bullet hitting another player end to end on a real brov-server:
// two protocol test clients are spawned as playing players on one line, the
// second facing the first; holding the attack button, the first one's shots
// hit the second one's body (the demo players wear no model, so the body is
// hit as its box) and the gametype's damage callback runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first player to enter stands at x = -100 facing -x, the next at
// x = -200 facing +x, both with the demo's "kar98k_mp".
constexpr std::string_view BULLET_CALLBACKS = R"(// brov bullet test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	if (level.brov_spawned == 0)
		self spawn((-100, -100, 8), (0, 180, 0));
	else
		self spawn((-200, -100, 8), (0, 0, 0));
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
	println("damage " + iDamage + " " + sMeansOfDeath + " " + sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

// Answers both clients' snapshots, the shooter holding `buttons`, until the
// server prints `text` or the tries run out.
bool play_until(ServerProcess& server, tools::Cod1TestClient& shooter, tools::Cod1TestClient& target,
                std::uint8_t buttons, const std::string& text) {
    // A client without a snapshot yet sends its last usercmd, which enters
    // a primed client into the world.
    const auto step = [](tools::Cod1TestClient& client, std::uint8_t held) {
        if (std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(200ms)) {
            answer_armed(client, *snap, held);
        } else {
            world::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const world::UserCmdCod1>(&cmd, 1));
        }
    };
    for (int k = 0; k < 200; ++k) {
        step(target, 0);
        if (&shooter != &target) step(shooter, buttons);
        if (server.wait_for(text, 1ms)) return true;
    }
    return false;
}

TEST(Cod1BulletProcess, AShotAtAPlayerInTheLineOfFireRunsTheDamageCallback) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(BULLET_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--set", "sv_pure=0", "--set", "sv_master1="}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> target = client_for(port, 1, "target", 4321);
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->connect()) << server.err();
    ASSERT_TRUE(target->wait_for_gamestate()) << server.err();
    std::optional<tools::Cod1TestClient> shooter = client_for(port, 1, "shooter", 4322);
    ASSERT_TRUE(shooter);
    // The target enters first, so it is the one spawned at -100.
    ASSERT_TRUE(play_until(server, *target, *target, 0, "script: armed 1")) << server.out() << server.err();
    ASSERT_TRUE(shooter->connect()) << server.err();
    ASSERT_TRUE(shooter->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(play_until(server, *shooter, *target, 0, "script: armed 2")) << server.out() << server.err();

    // Nobody is hurt before the trigger is pulled.
    EXPECT_FALSE(server.wait_for("script: damage", 10ms));
    ASSERT_TRUE(play_until(server, *shooter, *target, 1, "script: damage ")) << server.out() << server.err();
    EXPECT_TRUE(server.wait_for("_BULLET none", 1s)) << server.out();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

// A CoD1 bullet hitting another player end to end on a real brov-server:
// two protocol test clients are spawned as playing players on one line, the
// second facing the first; holding the attack button, the first one's shots
// hit the second one's body (the demo players wear no model, so the body is
// hit as its box) and the gametype's damage callback runs. When that
// callback passes the hit on to finishplayerdamage, the shot player dies:
// the kill callback runs and its snapshots show the dead move type.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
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
// x = -200 facing +x, both with the demo's "kar98k_mp". With the cvar
// "brov_finish" set the first one has 1 health and the damage callback
// applies every hit.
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
	if (level.brov_spawned == 0 && getcvar("brov_finish") != "")
		self.health = 1;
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
	if (getcvar("brov_finish") != "")
		self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
	println("killed " + sMeansOfDeath + " " + sWeapon);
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
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        }
    };
    for (int k = 0; k < 200; ++k) {
        step(target, 0);
        if (&shooter != &target) step(shooter, buttons);
        if (server.wait_for(text, 1ms)) return true;
    }
    return false;
}

// The server with the two players armed on their line, the target first.
struct TwoPlayers {
    TempDir dir;
    std::optional<ServerProcess> server;
    std::optional<tools::Cod1TestClient> target;
    std::optional<tools::Cod1TestClient> shooter;
};

void arm_two_players(TwoPlayers& p, std::vector<std::string> extra) {
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(BULLET_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(p.dir.path(), install));
    const std::uint16_t port = free_udp_port();
    extra.insert(extra.end(), {"--set", "sv_pure=0", "--set", "sv_master1="});
    p.server.emplace(demo_server_options(p.dir, port, extra));
    ServerProcess& server = *p.server;
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    p.target = client_for(port, 1, "target", 4321);
    ASSERT_TRUE(p.target);
    ASSERT_TRUE(p.target->connect()) << server.err();
    ASSERT_TRUE(p.target->wait_for_gamestate()) << server.err();
    p.shooter = client_for(port, 1, "shooter", 4322);
    ASSERT_TRUE(p.shooter);
    // The target enters first, so it is the one spawned at -100.
    ASSERT_TRUE(play_until(server, *p.target, *p.target, 0, "script: armed 1")) << server.out() << server.err();
    ASSERT_TRUE(p.shooter->connect()) << server.err();
    ASSERT_TRUE(p.shooter->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(play_until(server, *p.shooter, *p.target, 0, "script: armed 2")) << server.out() << server.err();
}

TEST(Cod1BulletProcess, AShotAtAPlayerInTheLineOfFireRunsTheDamageCallback) {
    TwoPlayers p;
    ASSERT_NO_FATAL_FAILURE(arm_two_players(p, {}));
    ServerProcess& server = *p.server;
    // Nobody is hurt before the trigger is pulled.
    EXPECT_FALSE(server.wait_for("script: damage", 10ms));
    ASSERT_TRUE(play_until(server, *p.shooter, *p.target, 1, "script: damage ")) << server.out() << server.err();
    EXPECT_TRUE(server.wait_for("_BULLET none", 1s)) << server.out();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

TEST(Cod1BulletProcess, APlayerShotDeadRunsTheKillCallbackAndMovesAsTheDead) {
    TwoPlayers p;
    ASSERT_NO_FATAL_FAILURE(arm_two_players(p, {"--set", "brov_finish=1"}));
    ServerProcess& server = *p.server;
    tools::Cod1TestClient& target = *p.target;
    const std::optional<tools::Cod1Snapshot> alive = target.last_snapshot();
    ASSERT_TRUE(alive);
    EXPECT_EQ(ps_word(*alive, "pm_type"), 0u);
    EXPECT_FALSE(server.wait_for("script: killed", 10ms));

    ASSERT_TRUE(play_until(server, *p.shooter, target, 1, "script: killed MOD_")) << server.out() << server.err();
    EXPECT_TRUE(server.wait_for("_BULLET kar98k_mp", 1s)) << server.out();
    // The dead move type (6) reaches the shot player's snapshots.
    std::optional<tools::Cod1Snapshot> dead;
    for (int k = 0; k < 100 && !dead; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = target.wait_for_snapshot(200ms);
        if (!snap) continue;
        answer_armed(target, *snap, 0);
        if (ps_word(*snap, "pm_type") == 6) dead = snap;
    }
    ASSERT_TRUE(dead) << server.out() << server.err();
    EXPECT_LE(dead->frame.ps.stats[0], 0);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

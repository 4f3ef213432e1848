// CoD1 radius damage and player deaths end to end on a real brov-server: the
// gametype's damage callback passes each hit on to finishplayerdamage, a
// console cvar makes the gametype set off a radius damage at the player, the
// player's health falls in its snapshots, and the blast that kills it runs
// the kill callback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// A client that entered the world is spawned as a playing player with 100
// health; every frame the gametype looks at "brov_blast" and, when it is
// set, clears it and sets off a blast of 40 at the player's feet.
constexpr std::string_view COMBAT_CALLBACKS = R"(// brov combat test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
	self.sessionstate = "playing";
	self spawn(spawnpoint.origin, spawnpoint.angles);
	self.health = 100;
	println("spawned");
	for(;;)
	{
		wait 0.05;
		if(getcvar("brov_blast") != "")
		{
			setcvar("brov_blast", "");
			radiusdamage(self.origin, 100, 40, 40);
			println("blast");
		}
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
	println("damage " + iDamage + " " + sMeansOfDeath);
	self finishplayerdamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc);
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
	println("killed " + sMeansOfDeath);
}

SetupCallbacks()
{
}
)";

ProcessOptions combat_options(const TempDir& t, std::uint16_t port) {
    ProcessOptions o;
    o.args = {"mp_demo", "--game-dir", t.path().string(), "--port", std::to_string(port), "--set", "net_ip=127.0.0.1",
              "--set", "sv_pure=0"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

// Answers snapshots with still usercmds until one satisfies `done`.
template <typename Done>
std::optional<tools::Cod1Snapshot> stand_until(tools::Cod1TestClient& client, Done done, int limit = 200) {
    for (int k = 0; k < limit; ++k) {
        std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        if (snap) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     snap->received_at);
            cmd.server_time = snap->frame.server_time + static_cast<std::int32_t>(since.count());
        }
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        if (snap && done(*snap)) return snap;
    }
    return std::nullopt;
}

TEST(Cod1CombatProcess, ARadiusDamageLowersTheHealthAndTheLastBlastKills) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(COMBAT_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(combat_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "target");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    ASSERT_TRUE(stand_until(client, [](const tools::Cod1Snapshot& s) { return s.frame.ps.stats[0] == 100; }))
        << server.err();
    ASSERT_TRUE(server.wait_for("script: spawned", 5s)) << server.err();

    server.write_stdin("set brov_blast 1\n");
    ASSERT_TRUE(server.wait_for("script: damage 40 MOD_EXPLOSIVE", 10s)) << server.err();
    const std::optional<tools::Cod1Snapshot> hurt =
        stand_until(client, [](const tools::Cod1Snapshot& s) { return s.frame.ps.stats[0] == 60; });
    ASSERT_TRUE(hurt) << server.err();
    EXPECT_EQ(ps_word(*hurt, "pm_type"), 0u);

    for (const std::int32_t health : {20, -20}) {
        server.write_stdin("set brov_blast 1\n");
        ASSERT_TRUE(stand_until(client, [&](const tools::Cod1Snapshot& s) {
            return s.frame.ps.stats[0] == health || (health < 0 && s.frame.ps.stats[0] <= 0);
        })) << health << server.err();
    }
    ASSERT_TRUE(server.wait_for("script: killed MOD_EXPLOSIVE", 10s)) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

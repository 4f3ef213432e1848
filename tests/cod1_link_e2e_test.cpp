// A CoD1 player linked to a moving entity follows it, end to end on a real
// brov-server: once the console sets a cvar, the connect callback spawns a
// script_origin at the playing player, links the player to it and moves it
// two units along x each frame, 16 units up; the protocol test client's
// snapshots show the player carried along.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/cod1_netfields.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view LINK_CALLBACKS = R"(// brov link test: the callbacks the game calls
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
	self.sessionstate = "playing";
	self spawn(spawnpoint.origin, spawnpoint.angles);
	println("spawned " + self.origin);
	while(getcvar("brov_link") == "")
		wait 0.05;
	base = self.origin;
	carrier = spawn("script_origin", base);
	self linkto(carrier);
	println("linked");
	step = 0;
	for(;;)
	{
		wait 0.05;
		step = step + 1;
		carrier.origin = (base[0] + step * 2, base[1], base[2] + 16);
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

ProcessOptions link_options(const TempDir& t, std::uint16_t port) {
    ProcessOptions o;
    o.args = {"mp_demo", "--game-dir", t.path().string(), "--port", std::to_string(port), "--set", "net_ip=127.0.0.1",
              "--set", "sv_pure=0", "--set", "sv_master1=127.0.0.1:1"};
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

// Standing still: one usercmd answering the snapshot.
void answer(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// The next snapshot, answered; none when none came in time.
std::optional<tools::Cod1Snapshot> next_snapshot(tools::Cod1TestClient& client) {
    std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
    if (snap) {
        answer(client, *snap);
    } else {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    }
    return snap;
}

TEST(Cod1LinkProcess, APlayerLinkedToAMovingScriptOriginFollowsIt) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(LINK_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(link_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> made = client_for(port, 1, "rider");
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    ASSERT_TRUE(client.connect()) << server.err();
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    bool spawned = false;
    for (int k = 0; k < 100 && !spawned; ++k) {
        (void)next_snapshot(client);
        server.read_output(std::chrono::milliseconds(0));
        spawned = server.err().find("script: spawned (") != std::string::npos ||
                  server.out().find("script: spawned (") != std::string::npos;
    }
    ASSERT_TRUE(server.wait_for("script: spawned (", 10s)) << server.err();
    // The player settles where it spawned before the link.
    std::optional<tools::Cod1Snapshot> before;
    for (int k = 0; k < 10; ++k) {
        if (std::optional<tools::Cod1Snapshot> snap = next_snapshot(client)) before = snap;
    }
    ASSERT_TRUE(before) << server.err();
    const float x0 = ps_float(*before, "origin[0]");
    const float z0 = ps_float(*before, "origin[2]");

    server.write_stdin("set brov_link 1\n");
    bool linked = false;
    for (int k = 0; k < 100 && !linked; ++k) {
        (void)next_snapshot(client);
        server.read_output(std::chrono::milliseconds(0));
        linked = server.err().find("script: linked") != std::string::npos ||
                 server.out().find("script: linked") != std::string::npos;
    }
    ASSERT_TRUE(server.wait_for("script: linked", 10s)) << server.err();

    // Carried two units a frame along x, held 16 above where it stood.
    float x = x0;
    float z = z0;
    for (int k = 0; k < 60 && x < x0 + 40.0f; ++k) {
        const std::optional<tools::Cod1Snapshot> snap = next_snapshot(client);
        if (!snap) continue;
        x = ps_float(*snap, "origin[0]");
        z = ps_float(*snap, "origin[2]");
    }
    EXPECT_GE(x, x0 + 40.0f) << server.err();
    EXPECT_NEAR(z, z0 + 16.0f, 1.0f);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

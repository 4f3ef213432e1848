// A player a script hides leaves the other clients' snapshots and comes
// back when it shows him, end to end on a real brov-server: two protocol
// test clients are spawned as playing players in the demo room, and the
// gametype's connect callback hides the first one once the second is in,
// then shows him again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first player waits for the second, then is hidden and, after
// "hidden", shown again when the console sets "brov_show".
constexpr std::string_view HIDE_CALLBACKS = R"(// brov hide test: the callbacks the game calls
CodeCallback_StartGameType()
{
	level.brov_spawned = 0;
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionstate = "playing";
	number = level.brov_spawned;
	level.brov_spawned = level.brov_spawned + 1;
	self spawn((-100 - 100 * number, -100, 8), (0, 0, 0));
	println("spawned " + level.brov_spawned);
	if (number != 0)
		return;
	while (level.brov_spawned < 2)
		wait 0.05;
	while (getcvar("brov_hide") != "1")
		wait 0.05;
	self hide();
	println("hidden");
	while (getcvar("brov_show") != "1")
		wait 0.05;
	self show();
	println("shown");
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

// Steps both clients until one of the viewer's snapshots does (`seen`) or
// does not carry the entity `number`, for at most 200 snapshots.
bool viewer_sees_until(tools::Cod1TestClient& viewer, tools::Cod1TestClient& other, std::uint32_t number,
                       bool seen) {
    for (int k = 0; k < 200; ++k) {
        step_armed(other);
        std::optional<tools::Cod1Snapshot> snap = viewer.wait_for_snapshot(200ms);
        if (!snap) {
            step_armed(viewer);
            continue;
        }
        answer_armed(viewer, *snap, 0);
        if (snap->frame.entities.contains(number) == seen) return true;
    }
    return false;
}

TEST(Cod1HidePlayerProcess, AHiddenPlayerLeavesTheOthersSnapshotsUntilShown) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(HIDE_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--set", "sv_pure=0", "--set", "sv_master1="}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> hidden = client_for(port, 1, "hidden", 4321);
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->connect()) << server.err();
    ASSERT_TRUE(hidden->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(step_until_printed(server, *hidden, nullptr, "script: spawned 1")) << server.out() << server.err();
    const std::uint32_t number = hidden->gamestate()->client_slot;
    std::optional<tools::Cod1TestClient> viewer = client_for(port, 1, "viewer", 4322);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->connect()) << server.err();
    ASSERT_TRUE(viewer->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(step_until_printed(server, *viewer, &*hidden, "script: spawned 2")) << server.out() << server.err();

    ASSERT_TRUE(viewer_sees_until(*viewer, *hidden, number, true)) << server.out();
    server.write_stdin("set brov_hide 1\n");
    ASSERT_TRUE(step_until_printed(server, *viewer, &*hidden, "script: hidden")) << server.out() << server.err();
    EXPECT_TRUE(viewer_sees_until(*viewer, *hidden, number, false)) << server.out();
    server.write_stdin("set brov_show 1\n");
    ASSERT_TRUE(step_until_printed(server, *viewer, &*hidden, "script: shown")) << server.out() << server.err();
    EXPECT_TRUE(viewer_sees_until(*viewer, *hidden, number, true)) << server.out();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

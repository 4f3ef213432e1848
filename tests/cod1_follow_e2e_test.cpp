// CoD1 spectators following a player, end to end on a real brov-server: the
// gametype makes the first client a playing player and the second a
// spectator whose "spectatorclient" names the first. The follower's
// snapshots carry the followed player's state, live or, with "archivetime",
// as the snapshot archive held it that long ago.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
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

// The first client to enter plays at the map's spawn point; the second
// spectates it, from "brov_follow_archivetime" seconds back when that is set
// (the archive runs from the start of the level then); a third plays beside
// the first, in the same room. With "brov_follow_axis_leader" the first
// plays for axis and the second, where the 1.5 test gives the script its
// "allowspectateteam" call in place of the /*forbid*/ mark (1.1 has no
// such builtin), may not spectate axis.
constexpr std::string_view FOLLOW_CALLBACKS = R"(// brov follow test: the callbacks the game calls
CodeCallback_StartGameType()
{
	if(getcvarint("brov_follow_archivetime") > 0)
		setarchive(true);
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	self.sessionteam = "allies";
	if(getcvarint("brov_follow_axis_leader") > 0 && !isdefined(level.brov_leader))
		self.sessionteam = "axis";
	if(!isdefined(level.brov_entered))
		level.brov_entered = 0;
	level.brov_entered = level.brov_entered + 1;
	if(level.brov_entered == 3)
	{
		spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
		self.sessionstate = "playing";
		self.maxhealth = 100;
		self.health = self.maxhealth;
		self spawn(spawnpoint.origin + (0, 192, 0), spawnpoint.angles);
		println("mate spawned");
		return;
	}
	if(!isdefined(level.brov_leader))
	{
		level.brov_leader = self;
		spawnpoint = getentarray("mp_tdm_spawn", "classname")[0];
		self.sessionstate = "playing";
		self.maxhealth = 100;
		self.health = self.maxhealth;
		self spawn(spawnpoint.origin, spawnpoint.angles);
		println("leader spawned");
		return;
	}
	self.sessionstate = "spectator";
	if(getcvarint("brov_follow_archivetime") > 0)
	{
		// The archive must hold the leader that far back, or the view
		// would start nearer and keep that.
		wait 3;
		self.archivetime = getcvarint("brov_follow_archivetime");
	}
	/*forbid*/
	self.spectatorclient = level.brov_leader getentitynumber();
	println("follower set");
	if(getcvarint("brov_follow_axis_leader") > 0)
	{
		wait 0.5;
		println("follower now " + self.spectatorclient);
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

void answer(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, std::int8_t forward) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.forward_move = forward;
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

void keep_alive(tools::Cod1TestClient& client) {
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

struct FollowRun {
    // The leader's origin (x) by the server time of its snapshots.
    std::map<std::int32_t, float> leader_x;
    // The follower's snapshots once it follows.
    std::vector<tools::Cod1Snapshot> follower;
    std::vector<std::uint32_t> leader_compass;
    std::vector<std::uint32_t> mate_compass;
};

// Connects the leader, then the follower (and with `mate` a third player),
// on `protocol`, and runs the leader forward for `frames` of the follower's
// followed snapshots or `steps` rounds of the clients, whichever comes
// first.
std::optional<FollowRun> run_follow(std::uint16_t port, ServerProcess& server, int frames, bool mate = false,
                                    std::int32_t protocol = 1, int steps = 400) {
    std::optional<tools::Cod1TestClient> leader = client_for(port, protocol, "leader", 4321);
    std::optional<tools::Cod1TestClient> follower = client_for(port, protocol, "follower", 4322);
    if (!leader || !follower) return std::nullopt;
    EXPECT_TRUE(leader->connect()) << server.err();
    EXPECT_TRUE(leader->wait_for_gamestate()) << server.err();
    EXPECT_TRUE(enter_world(*leader)) << server.err();
    EXPECT_TRUE(server.wait_for("script: leader spawned", 10s)) << server.err();
    EXPECT_TRUE(follower->connect()) << server.err();
    EXPECT_TRUE(follower->wait_for_gamestate()) << server.err();
    EXPECT_TRUE(enter_world(*follower)) << server.err();
    EXPECT_TRUE(server.wait_for("script: follower set", 10s)) << server.err();
    std::optional<tools::Cod1TestClient> third;
    if (mate) {
        third = client_for(port, protocol, "mate", 4323);
        if (!third) return std::nullopt;
        EXPECT_TRUE(third->connect()) << server.err();
        EXPECT_TRUE(third->wait_for_gamestate()) << server.err();
        EXPECT_TRUE(enter_world(*third)) << server.err();
        EXPECT_TRUE(server.wait_for("script: mate spawned", 10s)) << server.err();
    }

    FollowRun run;
    for (int k = 0; k < steps && static_cast<int>(run.follower.size()) < frames; ++k) {
        if (std::optional<tools::Cod1Snapshot> snap = leader->wait_for_snapshot(100ms)) {
            run.leader_x[snap->frame.server_time] = ps_float(*snap, "origin[0]", protocol);
            run.leader_compass.push_back(ps_word(*snap, "iCompassFriendInfo", protocol));
            answer(*leader, *snap, 127);
        } else {
            keep_alive(*leader);
        }
        if (std::optional<tools::Cod1Snapshot> snap = follower->wait_for_snapshot(100ms)) {
            if ((ps_word(*snap, "pm_flags", protocol) & 0x10000u) != 0) run.follower.push_back(*snap);
            answer(*follower, *snap, 0);
        } else {
            keep_alive(*follower);
        }
        if (!third) continue;
        if (std::optional<tools::Cod1Snapshot> snap = third->wait_for_snapshot(100ms)) {
            run.mate_compass.push_back(ps_word(*snap, "iCompassFriendInfo", protocol));
            answer(*third, *snap, 0);
        } else {
            keep_alive(*third);
        }
    }
    return run;
}

TEST(Cod1FollowProcess, ASpectatorSeesTheFollowedPlayerLive) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(FOLLOW_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    const std::optional<FollowRun> run = run_follow(port, server, 40, true);
    ASSERT_TRUE(run);
    ASSERT_GE(run->follower.size(), 20u) << server.err();
    // Each followed state is the leader's at that time; the leader moves, so
    // the follower's view moves with it.
    std::size_t matched = 0;
    for (const tools::Cod1Snapshot& snap : run->follower) {
        const auto at = run->leader_x.find(snap.frame.server_time);
        if (at == run->leader_x.end()) continue;
        EXPECT_NEAR(ps_float(snap, "origin[0]"), at->second, 0.01f) << snap.frame.server_time;
        ++matched;
    }
    EXPECT_GE(matched, 10u);
    EXPECT_GT(ps_float(run->follower.back(), "origin[0]"), ps_float(run->follower.front(), "origin[0]") + 20.0f);
    // The two allies in the room see each other: neither is shown the
    // other on the compass.
    ASSERT_FALSE(run->mate_compass.empty());
    for (const std::uint32_t info : run->leader_compass) EXPECT_EQ(info, 0u);
    for (const std::uint32_t info : run->mate_compass) EXPECT_EQ(info, 0u);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

TEST(Cod1FollowProcess, WithAnArchivetimeTheViewIsTheArchivedOne) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    install.content.callback_setup = std::string(FOLLOW_CALLBACKS);
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port, {"--set", "brov_follow_archivetime=2"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    const std::optional<FollowRun> run = run_follow(port, server, 80);
    ASSERT_TRUE(run);
    ASSERT_GE(run->follower.size(), 40u) << server.err();
    // 2000 ms are 40 frames back: the follower sees where the leader was
    // then.
    std::size_t matched = 0;
    for (const tools::Cod1Snapshot& snap : run->follower) {
        const auto at = run->leader_x.find(snap.frame.server_time - 2000);
        if (at == run->leader_x.end()) continue;
        EXPECT_NEAR(ps_float(snap, "origin[0]"), at->second, 0.01f) << snap.frame.server_time;
        ++matched;
    }
    EXPECT_GE(matched, 10u);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A spectator the script forbade to watch axis is not given the axis
// leader he asks for: his "spectatorclient" goes back to -1 and none of his
// snapshots is a followed view (1.5, the first protocol with the
// permission).
TEST(Cod1FollowProcess, ASpectatorForbiddenATeamFollowsNoneOfItsPlayers) {
    TempDir dir;
    tools::Cod1InstallOptions install;
    std::string callbacks(FOLLOW_CALLBACKS);
    const std::size_t mark = callbacks.find("/*forbid*/");
    ASSERT_NE(mark, std::string::npos);
    callbacks.replace(mark, std::string_view("/*forbid*/").size(), "self allowspectateteam(\"axis\", false);");
    install.content.callback_setup = callbacks;
    ASSERT_TRUE(tools::write_cod1_install(dir.path(), install));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(dir, port, {"--set", "protocol=6", "--set", "brov_follow_axis_leader=1"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    const std::optional<FollowRun> run = run_follow(port, server, 1, false, 6, 60);
    ASSERT_TRUE(run);
    EXPECT_TRUE(server.wait_for("script: follower now -1", 10s)) << server.out() << server.err();
    EXPECT_TRUE(run->follower.empty()) << run->follower.size() << " followed views";
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

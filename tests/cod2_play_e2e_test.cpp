// A CoD2 player in play on a real brov-server: the demo install with a
// gametype whose connect callback spawns the client as a player, and the
// project's CoD2 test client seeing its own playing record in the snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cod2/net/delta.h"
#include "fs/pak_checksum.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

const std::string GETINFO = std::string("\xFF\xFF\xFF\xFFgetinfo xyz", 15);

// The gametype's own spawn, which the connect callback runs.
constexpr std::string_view PLAY_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	println("play dm on " + getcvar("mapname"));
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((16, 0, 64), (0, 90, 0));
	println("spawned " + self getentitynumber());
}
)";

constexpr std::string_view PLAY_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self maps\mp\gametypes\dm::spawnPlayer();
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

std::uint32_t ps_word(const tools::Cod2Snapshot& s, std::string_view name) {
    return cod2::netfield_word_cod2(s.frame.ps.fields, name);
}

TEST(Cod2PlayProcess, AConnectedClientSpawnedByTheGametypeIsAPlayingRecord) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(PLAY_CALLBACKS_GSC)},
                                  {"maps/mp/gametypes/dm.gsc", std::string(PLAY_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    EXPECT_NE(server.err().find("play dm on mp_demo"), std::string::npos) << server.err();

    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = "player";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    ASSERT_TRUE(made) << made.error().joined();
    tools::Cod2TestClient client = std::move(*made);
    ASSERT_TRUE(client.get_challenge()) << server.err();
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << server.err();
    ASSERT_EQ(*reply, "connectResponse");
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    const auto& gamestate = *client.state().gamestate;
    const std::vector<std::filesystem::path> dirs = {t.path() / "main"};
    client.send_client_command(tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), gamestate.checksum_feed));
    ASSERT_TRUE(server.wait_for("cod2: client 0 cp ok", 5s)) << server.err();

    std::optional<tools::Cod2Snapshot> playing;
    cod2::Cod2UserCmd cmd;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!playing && std::chrono::steady_clock::now() < end) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        client.send_usercmds(std::span(&cmd, 1));
        std::optional<tools::Cod2MessageContents> m = client.receive(50ms);
        if (m && m->snapshot && ps_word(*m->snapshot, "pm_type") == 0) playing = *m->snapshot;
    }
    ASSERT_TRUE(playing) << "no snapshot showed the client playing\n" << server.err();
    EXPECT_NE(server.err().find("spawned 0"), std::string::npos) << server.err();
    // In play, not a spectator; standing at the spawn's yaw.
    EXPECT_EQ(ps_word(*playing, "pm_flags") & 0x1000000u, 0u);
    EXPECT_EQ(ps_word(*playing, "clientNum"), 0u);
    EXPECT_EQ(std::bit_cast<float>(ps_word(*playing, "viewangles[1]")), 90.0f);
    EXPECT_EQ(std::bit_cast<float>(ps_word(*playing, "origin[0]")), 16.0f);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A gametype whose level thread keeps the script phase busy for a few
// milliseconds every frame, so that its sections pass the report's 1 ms.
constexpr std::string_view BUSY_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level thread busy();
}

busy()
{
	for (;;)
	{
		x = 0;
		for (i = 0; i < 10000; i++)
			x = x + i;
		wait 0.05;
	}
}
)";

TEST(Cod2PlayProcess, TheTickProfileReportsTheFramesSections) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(PLAY_CALLBACKS_GSC)},
                                  {"maps/mp/gametypes/dm.gsc", std::string(BUSY_DM_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ProcessOptions options = demo_server_options(t, port, {"--game", "cod2"});
    // Every tick is reported.
    options.env["BROV_TICK_PROFILE_MS"] = "0";
    ServerProcess server(options);
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server.err();
    // The busy script phase and its script passes show in the reports of the
    // ticks that ran a frame.
    ASSERT_TRUE(server.wait_for("frame/scripts ", 10s)) << server.err();
    ASSERT_TRUE(server.wait_for("scripts/threads ", 10s)) << server.err();
    std::this_thread::sleep_for(300ms);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
    const std::string err = server.err();
    std::vector<std::string> reports;
    for (std::size_t at = err.find("WARN  brov_server] tick "); at != std::string::npos;
         at = err.find("WARN  brov_server] tick ", at + 1)) {
        reports.push_back(err.substr(at, err.find('\n', at) - at));
    }
    auto shows_the_scripts = [](const std::string& line) {
        return line.find("frame/scripts ") != std::string::npos && line.find("scripts/threads ") != std::string::npos;
    };
    // From the first tick of the running level on, every tick shows them;
    // the tick of the quit may end the level before its frame.
    const auto first = std::find_if(reports.begin(), reports.end(), shows_the_scripts);
    ASSERT_NE(first, reports.end()) << err;
    const auto last = reports.end() - 1;
    EXPECT_GE(last - first, 2) << err;
    for (auto it = first; it < last; ++it) EXPECT_TRUE(shows_the_scripts(*it)) << *it;
}

}  // namespace
}  // namespace brov::test

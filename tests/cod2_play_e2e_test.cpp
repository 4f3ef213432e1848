// A CoD2 player in play on a real brov-server: the demo install with a
// gametype whose connect callback spawns the client as a player, and the
// project's CoD2 test client seeing its own playing record in the snapshots.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/trajectory.h"
#include "fs/pak_checksum.h"
#include "net/connectionless.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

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

TEST(Cod2PlayProcess, AConnectedClientSpawnedByTheGametypeIsAPlayingRecord) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    // A later archive wins over the demo's own scripts.
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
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
    // The snapshot comes over the network, the spawn's line through the
    // pipe: it is waited for.
    EXPECT_TRUE(server.wait_for("spawned 0", 10s)) << server.err();
    // In play, not a spectator; standing at the spawn's yaw.
    EXPECT_EQ(ps_word(*playing, "pm_flags") & 0x1000000u, 0u);
    EXPECT_EQ(ps_word(*playing, "clientNum"), 0u);
    EXPECT_EQ(std::bit_cast<float>(ps_word(*playing, "viewangles[1]")), 90.0f);
    EXPECT_EQ(std::bit_cast<float>(ps_word(*playing, "origin[0]")), 16.0f);

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// A gametype whose level thread keeps the script phase busy for several
// milliseconds every frame: five times what the sections need to pass the
// report's 1 ms, so a faster VM or an idle machine keeps them listed, and
// still well inside a thread run's budget of a million instructions.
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
		for (i = 0; i < 50000; i++)
			x = x + i;
		wait 0.05;
	}
}
)";

TEST(Cod2PlayProcess, TheTickProfileReportsTheFramesSections) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(
        t.path() / "main" / "iw_01.iwd",
        {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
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
    // Two reports more after the first that shows them, however long the
    // machine takes to them.
    EXPECT_TRUE(server.wait_until([&] {
        const std::string& err = server.err();
        return brov::testing::count_of(err.substr(err.find("scripts/threads ")),
                                       "WARN  brov_server] tick ") >= 2;
    })) << server.err();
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

// A gametype whose connect callback spawns entity 0 alone, so a second
// client stays a spectator; a cvar adds a test client, another restarts the
// level from the script.
constexpr std::string_view TWO_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
	level thread watch();
}

watch()
{
	for (;;)
	{
		if (getcvar("addtest") == "1")
		{
			setcvar("addtest", "");
			// The first call of a level is held back (nothing has marked
			// the slots yet); the next one adds the client.
			if (!isdefined(addtestclient()))
				addtestclient();
		}
		if (getcvar("keeprestart") == "1")
		{
			setcvar("keeprestart", "");
			map_restart(1);
		}
		wait 0.05;
	}
}

spawnPlayer()
{
	self.maxhealth = 100;
	self.health = 100;
	if (self getentitynumber() != 0 || getcvar("nospawn") == "1")
		return;
	self.sessionstate = "playing";
	self spawn((16, 0, 64), (0, 90, 0));
	println("spawned " + self getentitynumber());
}
)";

// A demo install with these gametype scripts, served on a free port.
struct PlayServer {
    explicit PlayServer(std::string_view dm, std::vector<std::string> extra = {}) {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        EXPECT_TRUE(tools::write_zip(
            t.path() / "main" / "iw_01.iwd",
            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(COD2_SPAWN_ON_CONNECT_CALLBACKS_GSC)},
             {"maps/mp/gametypes/dm.gsc", std::string(dm)}}));
        port = free_udp_port();
        std::vector<std::string> args{"--game", "cod2"};
        args.insert(args.end(), extra.begin(), extra.end());
        server.emplace(demo_server_options(t, port, args));
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s);
    }

    // A client through challenge, connect, gamestate and the pure check.
    std::optional<tools::Cod2TestClient> join(std::string name, std::uint16_t qport, std::size_t slot) {
        return join_cod2_client(*server, t.path(), port, std::move(name), qport, slot);
    }

    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
    bool up = false;
};

TEST(Cod2PlayProcess, ASpawnedPlayerSettlesAndWalksAlongItsViewYaw) {
    PlayServer play(PLAY_DM_GSC);
    ASSERT_TRUE(play.up) << play.server->err();
    std::optional<tools::Cod2TestClient> client = play.join("walker", 4321, 0);
    ASSERT_TRUE(client) << play.server->err();
    cod2::Cod2UserCmd cmd;
    std::optional<tools::Cod2Snapshot> previous;
    // In play and in the game, standing still where the fall from the spawn
    // point ends.
    const std::optional<tools::Cod2Snapshot> settled =
        cod2_step_until(*client, cmd, [&](const tools::Cod2Snapshot& s) {
            const bool same = previous && ps_word(*previous, "origin[2]") == ps_word(s, "origin[2]") &&
                              ps_word(s, "groundEntityNum") != 1023;
            previous = s;
            return ps_word(s, "pm_type") == 0 && (ps_word(s, "pm_flags") & 0x800000u) != 0 && same;
        });
    ASSERT_TRUE(settled) << play.server->err();
    const float x0 = ps_float(*settled, "origin[0]");
    const float y0 = ps_float(*settled, "origin[1]");
    EXPECT_LE(ps_float(*settled, "origin[2]"), 64.0f);

    cmd.forward_move = 127;
    std::optional<tools::Cod2Snapshot> last;
    std::int32_t sent = 0;
    for (int i = 0; i < 20;) {
        const std::int32_t newest = client->last_snapshot() ? client->last_snapshot()->frame.server_time : 0;
        if (newest <= cmd.server_time) {
            // One command per server frame, stamped with its time.
            (void)client->receive(20ms);
            continue;
        }
        cmd.server_time = newest;
        sent = cmd.server_time;
        client->send_usercmds(std::span(&cmd, 1));
        ++i;
        (void)client->receive(20ms);
    }
    cmd.forward_move = 0;
    last = cod2_step_until(*client, cmd, [&](const tools::Cod2Snapshot& s) {
        return static_cast<std::int32_t>(ps_word(s, "commandTime")) >= sent;
    });
    ASSERT_TRUE(last) << play.server->err();
    // Yaw 90 is +y: the player went that way and not sideways.
    EXPECT_GT(ps_float(*last, "origin[1]"), y0 + 50.0f);
    EXPECT_NEAR(ps_float(*last, "origin[0]"), x0, 1.0f);
    EXPECT_EQ(ps_float(*last, "viewangles[1]"), 90.0f);

    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

TEST(Cod2PlayProcess, ASpectatorSeesThePlayerAndThePlayerSeesNoSpectator) {
    PlayServer play(TWO_DM_GSC);
    ASSERT_TRUE(play.up) << play.server->err();
    std::optional<tools::Cod2TestClient> a = play.join("alpha", 4321, 0);
    ASSERT_TRUE(a) << play.server->err();
    cod2::Cod2UserCmd cmd_a;
    ASSERT_TRUE(cod2_step_until(*a, cmd_a, [](const tools::Cod2Snapshot& s) {
        return ps_word(s, "pm_type") == 0;
    })) << play.server->err();
    std::optional<tools::Cod2TestClient> b = play.join("bravo", 4322, 1);
    ASSERT_TRUE(b) << play.server->err();
    cod2::Cod2UserCmd cmd_b;
    const std::optional<tools::Cod2Snapshot> seen =
        cod2_step_until(*b, cmd_b, [](const tools::Cod2Snapshot& s) {
            return ps_word(s, "pm_type") == 4 && s.frame.entities.count(0) != 0;
        });
    ASSERT_TRUE(seen) << play.server->err();
    const cod2::testing::EntityWords& alpha = seen->frame.entities.at(0);
    EXPECT_EQ(entity_word(alpha, "eType"), 1u);
    EXPECT_EQ(entity_word(alpha, "solid"), (102u << 16) | (1u << 8) | 15u);
    EXPECT_EQ(entity_word(alpha, "clientNum"), 0u);
    const float base_x = std::bit_cast<float>(entity_word(alpha, "pos.trBase[0]"));
    const float base_z = std::bit_cast<float>(entity_word(alpha, "pos.trBase[2]"));
    EXPECT_EQ(base_x, std::trunc(base_x));
    EXPECT_EQ(base_z, std::trunc(base_z));
    EXPECT_EQ(base_x, 16.0f);

    // The player's own snapshots hold no entity for the spectator.
    for (int i = 0; i < 10; ++i) {
        const std::optional<tools::Cod2Snapshot> s = cod2_step(*a, cmd_a);
        if (!s) continue;
        EXPECT_EQ(s->frame.entities.count(1), 0u);
        EXPECT_EQ(s->frame.entities.count(0), 0u);
    }
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

TEST(Cod2PlayProcess, AScriptsTestClientIsNamedInTheClientStates) {
    PlayServer play(TWO_DM_GSC);
    ASSERT_TRUE(play.up) << play.server->err();
    std::optional<tools::Cod2TestClient> a = play.join("alpha", 4321, 0);
    ASSERT_TRUE(a) << play.server->err();
    play.server->write_stdin("set addtest 1\n");
    // The held-back first call still counted, so the name carries 1.
    ASSERT_TRUE(play.server->wait_for("cod2: test client bot1 in slot 1", 10s)) << play.server->err();
    EXPECT_EQ(play.server->err().find("cod2: test client bot0"), std::string::npos);
    const std::string name = "bot1";
    cod2::Cod2UserCmd cmd;
    const std::optional<tools::Cod2Snapshot> s = cod2_step_until(
        *a, cmd, [](const tools::Cod2Snapshot& snap) { return snap.frame.clients.count(1) != 0; });
    ASSERT_TRUE(s) << play.server->err();
    const cod2::testing::ClientWords& bot = s->frame.clients.at(1);
    EXPECT_EQ(bot[0], 3u);                          // team
    const std::uint32_t name_word = static_cast<std::uint8_t>(name[0]) | static_cast<std::uint8_t>(name[1]) << 8 |
                                    static_cast<std::uint8_t>(name[2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3])) << 24;
    EXPECT_EQ(bot[1], name_word);                   // name[0]
    EXPECT_EQ(bot[2], 0u);                          // name[4]
    // The player's own entry has its name too.
    EXPECT_EQ(s->frame.clients.at(0)[1], 0x68706C61u);  // "alph"
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

// Steps both clients until each has heard `text` as a reliable command.
bool both_hear(tools::Cod2TestClient& a, tools::Cod2TestClient& b, std::string_view text) {
    cod2::Cod2UserCmd cmd_a;
    cod2::Cod2UserCmd cmd_b;
    cmd_a.server_time = a.last_snapshot() ? a.last_snapshot()->frame.server_time : 0;
    cmd_b.server_time = b.last_snapshot() ? b.last_snapshot()->frame.server_time : 0;
    std::vector<std::string> heard_a;
    std::vector<std::string> heard_b;
    const auto has = [&](const std::vector<std::string>& v) { return std::find(v.begin(), v.end(), text) != v.end(); };
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && !(has(heard_a) && has(heard_b))) {
        (void)cod2_step(a, cmd_a, &heard_a);
        (void)cod2_step(b, cmd_b, &heard_b);
    }
    return has(heard_a) && has(heard_b);
}

// Alpha in slot 0 with a first snapshot, and bravo in slot 1.
std::optional<std::pair<tools::Cod2TestClient, tools::Cod2TestClient>> join_two(PlayServer& play) {
    std::optional<tools::Cod2TestClient> a = play.join("alpha", 4321, 0);
    if (!a) return std::nullopt;
    std::optional<tools::Cod2TestClient> b = play.join("bravo", 4322, 1);
    if (!b) return std::nullopt;
    cod2::Cod2UserCmd cmd;
    if (!cod2_step_until(*a, cmd, [](const tools::Cod2Snapshot&) { return true; })) return std::nullopt;
    return std::make_pair(std::move(*a), std::move(*b));
}

// Receives until the out-of-band `text` arrives.
bool hears_oob(tools::Cod2TestClient& client, std::string_view text) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        (void)client.receive(100ms);
        if (client.last_oob_reply() == text) return true;
    }
    return false;
}

// The console's map_restart is the full restart: no level is kept in place,
// so the clients hear no "B" but the loading notice, take the new gamestate
// and come back as spectators of the new level.
TEST(Cod2PlayProcess, RconMapRestartReloadsTheLevelAndBringsBothClientsBack) {
    PlayServer play(TWO_DM_GSC, {"--set", "nospawn=1", "--set", "rcon_password=secret"});
    ASSERT_TRUE(play.up) << play.server->err();
    std::optional<std::pair<tools::Cod2TestClient, tools::Cod2TestClient>> both = join_two(play);
    ASSERT_TRUE(both) << play.server->err();
    tools::Cod2TestClient* a = &both->first;
    tools::Cod2TestClient* b = &both->second;

    tools::Cod2ClientOptions options;
    options.port = play.port;
    options.qport = 4999;
    Result<tools::Cod2TestClient> rcon = tools::Cod2TestClient::create(options);
    ASSERT_TRUE(rcon);
    // Sent once: a resent line would restart the level twice.
    rcon->send_raw(net::make_oob_packet("rcon secret map_restart"));
    ASSERT_TRUE(hears_oob(*a, "loadingnewmap\nmp_demo\ndm")) << play.server->err();
    ASSERT_TRUE(hears_oob(*b, "loadingnewmap\nmp_demo\ndm")) << play.server->err();
    const std::vector<std::filesystem::path> dirs = {play.t.path() / "main"};
    std::size_t slot = 0;
    for (tools::Cod2TestClient* client : {a, b}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(client->wait_for_gamestate(20s)) << play.server->err();
        client->send_client_command(
            tools::pure_command_cod2(fs::scan_pak_archives(dirs, true), client->state().gamestate->checksum_feed));
        cod2::Cod2UserCmd again;
        std::vector<std::string> heard;
        const auto end = std::chrono::steady_clock::now() + 10s;
        std::optional<tools::Cod2Snapshot> s;
        while (!s && std::chrono::steady_clock::now() < end) {
            std::optional<tools::Cod2Snapshot> next = cod2_step(*client, again, &heard);
            if (next && ps_word(*next, "pm_type") == 4) s = next;
        }
        ASSERT_TRUE(s) << play.server->err();
        EXPECT_EQ(ps_word(*s, "clientNum"), slot);
        EXPECT_EQ(std::find(heard.begin(), heard.end(), "B"), heard.end());
        ++slot;
    }
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

// The in-place restart (fast_restart, or a script's map_restart) keeps the
// level's world and the clients' gamestate and says which kind it was.
TEST(Cod2PlayProcess, RestartsInPlaceKeepTheClientsAndTellThemHow) {
    PlayServer play(TWO_DM_GSC, {"--set", "nospawn=1"});
    ASSERT_TRUE(play.up) << play.server->err();
    std::optional<std::pair<tools::Cod2TestClient, tools::Cod2TestClient>> both = join_two(play);
    ASSERT_TRUE(both) << play.server->err();
    tools::Cod2TestClient* a = &both->first;
    tools::Cod2TestClient* b = &both->second;

    play.server->write_stdin("fast_restart\n");
    ASSERT_TRUE(both_hear(*a, *b, "B")) << play.server->err();
    // Still connected, set up again as spectators.
    cod2::Cod2UserCmd after;
    const std::optional<tools::Cod2Snapshot> s = cod2_step_until(
        *b, after, [](const tools::Cod2Snapshot& snap) { return ps_word(snap, "pm_type") == 4; });
    ASSERT_TRUE(s) << play.server->err();
    EXPECT_EQ(ps_word(*s, "clientNum"), 1u);

    play.server->write_stdin("set keeprestart 1\n");
    ASSERT_TRUE(both_hear(*a, *b, "n")) << play.server->err();
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

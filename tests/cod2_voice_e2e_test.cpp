// The CoD2 voice relay and the session teams on a real brov-server: three
// players of the demo level in two teams, a voice datagram from one of them
// heard by his team-mate alone, the talker's `istalking` turning 1, and the
// console's bot list counting the players on a team.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Clients 0 and 1 play for the allies, client 2 for the axis; each prints
// once when its `istalking` first answers 1.
constexpr std::string_view TEAMS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	if (self getentitynumber() == 2)
		self.sessionteam = "axis";
	else
		self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 100 - 100, 100, 0), (0, 0, 0));
	self thread watch_talking();
}

watch_talking()
{
	for (;;)
	{
		if (self istalking())
		{
			println("talking " + self getentitynumber());
			return;
		}
		wait 0.05;
	}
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

constexpr std::array<std::uint16_t, 3> QPORTS = {4401, 4402, 4403};

struct Listener {
    tools::Cod2TestClient client;
    cod2::Cod2UserCmd cmd;
    std::optional<tools::Cod2Snapshot> last;

    void step() {
        if (std::optional<tools::Cod2Snapshot> s = cod2_step(client, cmd)) last = s;
    }
    bool heard_voice() const { return client.last_oob_reply().starts_with(std::string_view("v\0", 2)); }
};

TEST(Cod2VoiceProcess, AVoiceDatagramReachesTheTalkersTeamMateAloneAndMarksHimTalking) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(TEAMS_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        t, port, {"--game", "cod2", "--set", "sv_voice=1", "--set", "g_voiceChatTalkingDuration=5000"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();

    std::vector<Listener> players;
    for (std::size_t slot = 0; slot < QPORTS.size(); ++slot) {
        std::optional<tools::Cod2TestClient> made =
            join_cod2_client(server, t.path(), port, "p" + std::to_string(slot), QPORTS[slot], slot,
                             "\\cl_voice\\1\\rate\\25000");
        ASSERT_TRUE(made) << server.err();
        players.push_back(Listener{std::move(*made), {}, {}});
    }
    const auto all_playing = [&] {
        for (const Listener& p : players)
            if (!p.last || ps_word(*p.last, "pm_type") != 0) return false;
        return true;
    };
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !all_playing() && std::chrono::steady_clock::now() < end;)
        for (Listener& p : players) p.step();
    ASSERT_TRUE(all_playing()) << server.err();

    // The bot list counts a human player only while he is on a team.
    server.write_stdin("listbots\n");
    EXPECT_TRUE(server.wait_for("0 bot(s), 3 human player(s)", 10s)) << server.out() << server.err();

    // Client 0 speaks one frame of three bytes.
    const std::vector<std::uint8_t> voice = {0xFF, 0xFF, 0xFF, 0xFF, 'v', '\n', QPORTS[0] & 0xFF, QPORTS[0] >> 8,
                                             1,    3,    'a',  'b',  'c'};
    players[0].client.send_raw(voice);
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !players[1].heard_voice() && std::chrono::steady_clock::now() < end;)
        for (Listener& p : players) p.step();
    // The relayed datagram: "v", the word's zero byte, one frame from slot 0.
    EXPECT_EQ(players[1].client.last_oob_reply(), std::string("v\0\x01\x00\x03" "abc", 8));
    EXPECT_TRUE(server.wait_for("talking 0", 10s)) << server.err();
    // The enemy's and the talker's own messages of that tick have gone by
    // once each has taken a few more snapshots; neither carried the voice.
    for (Listener* p : {&players[0], &players[2]}) {
        int snapshots = 0;
        for (const auto end = std::chrono::steady_clock::now() + 5s;
             snapshots < 5 && std::chrono::steady_clock::now() < end;) {
            const std::int32_t before = p->last ? p->last->frame.server_time : 0;
            p->step();
            if (p->last && p->last->frame.server_time != before) ++snapshots;
        }
        EXPECT_EQ(snapshots, 5);
        EXPECT_FALSE(p->heard_voice()) << p->client.last_oob_reply();
    }
    EXPECT_EQ((server.out() + server.err()).find("talking 1"), std::string::npos);
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

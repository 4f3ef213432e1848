// Chat, the scoreboard and votes of CoD2 players on a real brov-server: three
// clients of the project's CoD2 test client, two of them allies and one
// axis, hear one another's chat as reliable commands, read the scoreboard
// and carry a map vote that restarts the level.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_text.h"
#include "net/connectionless.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// Every client spawns; entity 1 plays for the axis, the others for the
// allies.
constexpr std::string_view CHAT_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.maxhealth = 100;
	self.health = 100;
	if (self getentitynumber() == 1)
		self.sessionteam = "axis";
	else
		self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((self getentitynumber() * 64, 0, 64), (0, 90, 0));
	println("spawned " + self getentitynumber());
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

constexpr std::string_view CHAT_DM_GSC = R"(main()
{
	maps\mp\gametypes\_callbacksetup::SetupCallbacks();
}
)";

// The marks of the reply texts: a localisation key follows the first, plain
// text the second.
constexpr char KEY = '\x14';
constexpr char TEXT = '\x15';

struct ChatServer {
    explicit ChatServer(std::vector<std::string> extra) {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        EXPECT_TRUE(
            tools::write_zip(t.path() / "main" / "iw_01.iwd",
                             {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(CHAT_CALLBACKS_GSC)},
                              {"maps/mp/gametypes/dm.gsc", std::string(CHAT_DM_GSC)}}));
        port = free_udp_port();
        // The commands follow one another faster than the flood protection
        // lets a client speak.
        std::vector<std::string> args{"--game", "cod2", "--set", "sv_floodProtect=0"};
        args.insert(args.end(), extra.begin(), extra.end());
        server.emplace(demo_server_options(t, port, args));
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s);
    }

    // alpha, bravo and charlie in slots 0 to 2, each spawned and playing.
    bool join_three() {
        const std::array<std::string_view, 3> names = {"alpha", "bravo", "charlie"};
        for (std::size_t slot = 0; slot < names.size(); ++slot) {
            std::optional<tools::Cod2TestClient> c =
                join_cod2_client(*server, t.path(), port, std::string(names[slot]),
                                 static_cast<std::uint16_t>(4321 + slot), slot);
            if (!c) return false;
            clients.push_back(std::move(*c));
            cmds.emplace_back();
            heard.emplace_back();
        }
        for (std::size_t slot = 0; slot < clients.size(); ++slot) {
            if (!cod2_step_until(clients[slot], cmds[slot],
                                 [](const tools::Cod2Snapshot& s) { return ps_word(s, "pm_type") == 0; }))
                return false;
        }
        return true;
    }

    // Steps every client until each of `who` has heard `text`.
    bool hear(std::vector<std::size_t> who, std::string_view text) {
        const auto has = [&](std::size_t slot) {
            return std::find(heard[slot].begin(), heard[slot].end(), text) != heard[slot].end();
        };
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (std::all_of(who.begin(), who.end(), has)) return true;
            for (std::size_t slot = 0; slot < clients.size(); ++slot)
                (void)cod2_step(clients[slot], cmds[slot], &heard[slot]);
        }
        return std::all_of(who.begin(), who.end(), has);
    }

    bool heard_by(std::size_t slot, std::string_view text) const {
        return std::find(heard[slot].begin(), heard[slot].end(), text) != heard[slot].end();
    }

    // The first command `slot` heard that starts with `prefix`.
    std::optional<std::string> heard_starting(std::size_t slot, std::string_view prefix) const {
        for (const std::string& text : heard[slot])
            if (text.starts_with(prefix)) return text;
        return std::nullopt;
    }

    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
    bool up = false;
    std::vector<tools::Cod2TestClient> clients;
    std::vector<cod2::Cod2UserCmd> cmds;
    std::vector<std::vector<std::string>> heard;
};

std::string chat(std::string_view name, std::string_view text) {
    return fmt::format("h \"{}{}{}^7: ^7{}\"", TEXT, TEXT, name, text);
}

std::string team_chat(std::string_view name, std::string_view team_key, std::string_view text) {
    return fmt::format("i \"{}{}({}{}{}){}^7: ^5{}\"", TEXT, TEXT, KEY, team_key, TEXT, name, text);
}

TEST(Cod2ChatVoteProcess, ChatReachesEveryoneAndTeamChatOnlyTheSpeakersSide) {
    ChatServer play({});
    ASSERT_TRUE(play.up) << play.server->err();
    ASSERT_TRUE(play.join_three()) << play.server->err();

    play.clients[0].send_client_command("say   hello   there ");
    ASSERT_TRUE(play.hear({0, 1, 2}, chat("alpha", "hello there"))) << play.server->err();

    // A team chat, then a chat to everyone: the reliable commands arrive in
    // order, so the opponent who has the second has been spared the first.
    play.clients[0].send_client_command("say_team hold the bridge");
    play.clients[0].send_client_command("say done");
    const std::string team = team_chat("alpha", "GAME_ALLIES", "hold the bridge");
    ASSERT_TRUE(play.hear({0, 1, 2}, chat("alpha", "done"))) << play.server->err();
    EXPECT_TRUE(play.heard_by(0, team));
    EXPECT_TRUE(play.heard_by(2, team));
    EXPECT_FALSE(play.heard_by(1, team));
    // The axis player's team chat reaches no ally.
    play.clients[1].send_client_command("say_team flank");
    play.clients[1].send_client_command("say over");
    ASSERT_TRUE(play.hear({0, 1, 2}, chat("bravo", "over"))) << play.server->err();
    const std::string axis = team_chat("bravo", "GAME_AXIS", "flank");
    EXPECT_TRUE(play.heard_by(1, axis));
    EXPECT_FALSE(play.heard_by(0, axis));
    EXPECT_FALSE(play.heard_by(2, axis));

    // What a client says is never a console command.
    play.clients[2].send_client_command("say bye;quit");
    ASSERT_TRUE(play.hear({0}, chat("charlie", "bye;quit"))) << play.server->err();
    play.clients[2].send_client_command("say \"quit\"");
    ASSERT_TRUE(play.hear({0}, chat("charlie", "quit"))) << play.server->err();
    // A long text is cut to the chat length at a character boundary (the
    // server reads the client's bytes as Latin-1: "\xC3" becomes two bytes
    // and the cut falls inside them); unquoted, a non-ASCII byte parts words.
    const std::string long_text = std::string(148, 'x') + "\xC3\xA9tail";
    play.clients[2].send_client_command("say \"" + long_text + "\"");
    ASSERT_TRUE(play.hear({0}, chat("charlie", std::string(148, 'x')))) << play.server->err();
    play.clients[2].send_client_command("say caf\xC3\xA9s open");
    ASSERT_TRUE(play.hear({0}, chat("charlie", "caf s open"))) << play.server->err();
    ASSERT_TRUE(play.server->wait_for("say: charlie: quit", 5s)) << play.server->err();
    EXPECT_TRUE(udp_query(play.port, GETINFO, 5s)) << "the server went down";

    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

// On a server whose votes are off, with the scoreboard beside it.
TEST(Cod2ChatVoteProcess, ScoreGivesTheScoreboardAndAVoteIsRefusedWhileVotesAreOff) {
    ChatServer play({"--set", "g_allowvote=0"});
    ASSERT_TRUE(play.up) << play.server->err();
    ASSERT_TRUE(play.join_three()) << play.server->err();

    play.clients[1].send_client_command("score");
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::optional<std::string> board;
    while (!board && std::chrono::steady_clock::now() < end) {
        (void)cod2_step(play.clients[1], play.cmds[1], &play.heard[1]);
        board = play.heard_starting(1, "b ");
    }
    ASSERT_TRUE(board) << play.server->err();
    // Three rows of client, score, ping, deaths and icon after the row count
    // and the two team scores, in client order as the scores tie.
    const std::vector<std::string> words = tokenize_command_text(*board);
    ASSERT_EQ(words.size(), 19u) << *board;
    EXPECT_EQ(words[1], "3") << *board;
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(words[4 + row * 5], std::to_string(row)) << *board;
        EXPECT_EQ(words[5 + row * 5], "0") << *board;
        EXPECT_EQ(words[7 + row * 5], "0") << *board;
    }

    play.clients[0].send_client_command("callvote map mp_demo");
    ASSERT_TRUE(play.hear({0}, "e \"GAME_VOTINGNOTENABLED\"")) << play.server->err();
    play.clients[0].send_client_command("say after");
    ASSERT_TRUE(play.hear({0, 1, 2}, chat("alpha", "after"))) << play.server->err();
    EXPECT_FALSE(play.heard_by(1, fmt::format("e \"GAME_CALLEDAVOTE{}alpha\"", TEXT)));
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

TEST(Cod2ChatVoteProcess, AMapVotePassesAndTheLevelRestartsOnTheMap) {
    ChatServer play({});
    ASSERT_TRUE(play.up) << play.server->err();
    ASSERT_TRUE(play.join_three()) << play.server->err();

    const std::string called = fmt::format("e \"GAME_CALLEDAVOTE{}alpha\"", TEXT);
    play.clients[0].send_client_command("callvote map mp_demo");
    ASSERT_TRUE(play.hear({0, 1, 2}, called)) << play.server->err();
    play.clients[1].send_client_command("vote yes");
    ASSERT_TRUE(play.hear({1}, "e \"GAME_VOTECAST\"")) << play.server->err();
    ASSERT_TRUE(play.hear({0, 1, 2}, "e \"GAME_VOTEPASSED\"")) << play.server->err();

    // Three seconds later the vote's command loads the map again.
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool loading = false;
    while (!loading && std::chrono::steady_clock::now() < until) {
        (void)play.clients[2].receive(100ms);
        loading = play.clients[2].last_oob_reply() == "loadingnewmap\nmp_demo\ndm";
    }
    EXPECT_TRUE(loading) << play.server->err();
    play.server->write_stdin("quit\n");
    EXPECT_EQ(play.server->wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

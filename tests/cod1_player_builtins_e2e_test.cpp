// The player builtins of the demo gametype reach the client: a real
// brov-server on the demo install, whose connect callback sets a client
// cvar, gives the player a weapon of the install's weapon files, switches
// to it and, once the player is in the game, starts the ambient sound (a
// configstring) and prints a line to everyone (its accent, one Latin-1 byte
// in the script, arrives as that byte). The protocol test client
// receives the three reliable commands in that order, numbered in one
// sequence with the configstrings, and the configstring the print's frame
// changed before the print arrives before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The position of the first command that starts with `prefix`; none when
// none does.
std::optional<std::size_t> first_with(const std::vector<std::pair<std::int32_t, std::string>>& commands,
                                      std::string_view prefix) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].second.starts_with(prefix)) return i;
    }
    return std::nullopt;
}

TEST(Cod1PlayerBuiltinsProcess, TheConnectCallbacksCommandsArriveInOrder) {
    TempDir dir;
    ASSERT_TRUE(tools::make_demo_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--set", "sv_pure=0", "--set", "sv_master1=127.0.0.1:1"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "player");
    ASSERT_TRUE(client);
    const std::optional<std::string> reply = client->connect();
    ASSERT_TRUE(reply && reply->starts_with("connectResponse")) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();

    // Every reliable command the client holds, by sequence number: those
    // that came with the gamestate's messages and those after it.
    const auto held = [&] {
        std::vector<std::pair<std::int32_t, std::string>> out;
        const std::int32_t newest = client->state().server_command_sequence;
        for (std::int32_t n = std::max(1, newest - 63); n <= newest; ++n) {
            out.emplace_back(n, client->state().server_commands[static_cast<std::size_t>(n) % 64]);
        }
        return out;
    };
    std::vector<std::pair<std::int32_t, std::string>> commands = held();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && !first_with(commands, "f ")) {
        brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
        if (client->last_snapshot()) cmd.server_time = client->last_snapshot()->frame.server_time;
        client->send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        (void)client->receive(100ms);
        commands = held();
    }
    const std::optional<std::size_t> cvar = first_with(commands, "v cg_brov_demo ");
    const std::optional<std::size_t> weapon = first_with(commands, "a ");
    const std::optional<std::size_t> print = first_with(commands, "f ");
    const std::optional<std::size_t> ambient = first_with(commands, "d 3 n\\demo_ambient\\t\\");
    EXPECT_TRUE(server.wait_for("script: iprintln demo: welcome", 2s)) << server.err();
    std::string received;
    for (const auto& [number, text] : commands) received += std::to_string(number) + " " + text + "\n";
    ASSERT_TRUE(cvar && weapon && print && ambient) << received << server.err();
    EXPECT_EQ(commands[*cvar].second, "v cg_brov_demo \"1\"");
    // kar98k_mp is the ninth weapon of the 1.1 list.
    EXPECT_EQ(commands[*weapon].second, "a 9");
    EXPECT_NE(commands[*print].second.find("demo: welcome"), std::string::npos) << commands[*print].second;
    // The script file spells the accent in one Latin-1 byte; it reaches the
    // wire as that byte, not as a replacement character's '.'.
    EXPECT_NE(commands[*print].second.find("welcome to the caf\xE9\""), std::string::npos)
        << commands[*print].second;
    EXPECT_LT(*cvar, *weapon);
    EXPECT_LT(*weapon, *print);
    // The game numbered the ambient change before the print, so it goes
    // out first; both came in the frame after "begin", after the connect's
    // commands.
    EXPECT_LT(*weapon, *ambient) << received;
    EXPECT_LT(*ambient, *print) << received;
    // One sequence numbers the configstrings and the game's commands, and
    // the client holds each of them.
    for (const auto& [number, text] : commands) EXPECT_FALSE(text.empty()) << number;
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

// The demo gametype, asked to, sets both team scores at its start; the
// client finds them in the gamestate's team score configstrings and in the
// scoreboard it asks for.
TEST(Cod1PlayerBuiltinsProcess, TheScoreboardShowsTheTeamScoresTheGametypeSet) {
    TempDir dir;
    ASSERT_TRUE(tools::make_demo_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(
        dir, port, {"--set", "sv_pure=0", "--set", "sv_master1=127.0.0.1:1", "--set", "brov_demo_teamscore=7"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = primed_client(port, "player", 4242, [&] { return server.err(); });
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->gamestate());
    const std::map<std::uint32_t, std::string>& cs = client->gamestate()->configstrings;
    ASSERT_TRUE(cs.contains(5) && cs.contains(6));
    EXPECT_EQ(cs.at(5), "7");
    EXPECT_EQ(cs.at(6), "-3");

    ASSERT_TRUE(enter_world(*client)) << server.err();
    // A command too soon after the last one is dropped; the client asks
    // again until the scoreboard comes.
    const auto scoreboard = [](const std::string& t) { return t.starts_with("b "); };
    bool answered = false;
    for (int tries = 0; tries < 10 && !answered; ++tries) {
        client->send_client_command("score");
        answered = receive_command_until(*client, scoreboard, 1s);
    }
    ASSERT_TRUE(answered) << server.err();
    const std::vector<std::string>& received = client->received_commands();
    const auto board = std::find_if(received.begin(), received.end(), scoreboard);
    EXPECT_TRUE(board->starts_with("b 1 7 -3 ")) << *board;
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

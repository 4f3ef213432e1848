// The CoD2 console of a real brov-server on the demo level: rcon's status
// table, a map change typed on standard input that the connected test
// client follows into the new gamestate, kick all, and a quit that the
// client hears before the process ends cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <vector>
#include <optional>
#include <string>

#include "cod2/net/usercmd.h"
#include "fs/pak_checksum.h"
#include "testing/test_output.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The constructor brings up a demo install and a server on it, and the test bodies then work
// through `up` and `join`. A failed start does not stop the constructor, because gtest's ASSERT
// macros return from the function and cannot be used in one. Each test therefore has to check `up`
// before it calls `join`.
struct ConsoleServer {
    ConsoleServer() {
        EXPECT_TRUE(tools::make_cod2_demo_install(t.path()));
        port = free_udp_port();
        // The server is held in an optional because its options need the finished install and the
        // chosen port, neither of which exists when the members are initialised.
        server.emplace(demo_server_options(t, port, {"--game", "cod2", "--set", "rcon_password=secret"}));
        // `up` needs both signs of life: the startup line in the server's output, then an answer
        // to a real UDP query. If the line does not appear within 20 seconds, the query is not
        // sent and `up` stays false.
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s);
    }
    // A test client in the level, or none.
    std::optional<tools::Cod2TestClient> join(std::string name) {
        // The handshake runs in a fixed order: challenge, connect, gamestate. A failure at any
        // step gives nullopt, so callers need only one check. The returned client holds a
        // gamestate but has not entered the level; `enter` does that.
        tools::Cod2ClientOptions options;
        options.port = port;
        options.name = std::move(name);
        Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
        if (!made) return std::nullopt;
        tools::Cod2TestClient client = std::move(*made);
        if (!client.get_challenge(10s)) return std::nullopt;
        std::optional<std::string> reply = client.connect(10s);
        if (!reply || *reply != "connectResponse") return std::nullopt;
        if (!client.wait_for_gamestate(20s)) return std::nullopt;
        return client;
    }

    // Members are destroyed in reverse order, so `server` goes before the directory it runs on.
    // Keep `t` declared ahead of `server`.
    TempDir t;
    std::uint16_t port = 0;
    std::optional<ServerProcess> server;
    bool up = false;
};

// Receives (acknowledging as it goes) until a reliable command holding
// `text` arrives.
bool wait_for_command(tools::Cod2TestClient& client, std::string_view text, std::chrono::milliseconds limit) {
    // The limit is checked only between rounds, so a call can run past it by about one 200ms
    // receive.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        client.send_acknowledge();
        std::optional<tools::Cod2MessageContents> m = client.receive(200ms);
        if (!m) continue;
        for (const auto& [number, command] : m->commands) {
            // A match may sit anywhere in the command. Messages read on the way are used up, so a
            // later call cannot find a command that this one has already passed over.
            if (command.find(text) != std::string::npos) return true;
        }
    }
    return false;
}

// Enters the level the last gamestate named: the pure check, then moves
// until a snapshot comes.
bool enter(tools::Cod2TestClient& client, const TempDir& install) {
    // The archives are scanned on each call, so the pure answer covers whatever lies in `main` at
    // that moment, including an archive a test added itself.
    const std::vector<std::filesystem::path> dirs = {install.path() / "main"};
    const std::vector<fs::PakArchive> archives = fs::scan_pak_archives(dirs, true);
    // The gamestate is dereferenced unchecked, so `wait_for_gamestate` must have succeeded first.
    // Its checksum feed goes into the answer, which is why `enter` is called again after a map
    // change.
    client.send_client_command(tools::pure_command_cod2(archives, client.state().gamestate->checksum_feed));
    cod2::Cod2UserCmd cmd;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::int32_t newest = client.last_snapshot() ? client.last_snapshot()->frame.server_time : 0;
        // The command time rises on every round, even when no snapshot has arrived, and jumps
        // ahead to the server's time once that is larger. From 1 with no snapshot it goes to 2;
        // with a snapshot at 5000 it goes to 5000, then 5001.
        cmd.server_time = std::max(cmd.server_time + 1, newest);
        client.send_usercmds(std::span(&cmd, 1));
        std::optional<tools::Cod2MessageContents> m = client.receive(50ms);
        if (m && m->snapshot) return true;
    }
    return false;
}

TEST(Cod2ConsoleProcess, RconStatusReturnsTheTable) {
    ConsoleServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    std::optional<tools::Cod2TestClient> client = demo.join("tester");
    ASSERT_TRUE(client) << demo.server->err();
    const std::optional<std::string> reply = client->query("rcon secret status", 10s);
    ASSERT_TRUE(reply) << demo.server->err();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the reply must open with the map line.
    EXPECT_EQ(reply->rfind("print\nmap: mp_demo\n", 0), 0u) << *reply;
    EXPECT_NE(reply->find("num score ping guid   name            lastmsg address               qport rate\n"),
              std::string::npos)
        << *reply;
    EXPECT_NE(reply->find(" tester^7"), std::string::npos) << *reply;
    EXPECT_NE(reply->find("127.0.0.1:"), std::string::npos) << *reply;

    // A wrong password must still get an answer, so the refusal can be told apart from a timeout.
    const std::optional<std::string> wrong = client->query("rcon nope status", 10s);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(*wrong, "print\nInvalid password.\n");
    demo.server->write_stdin("quit\n");
    EXPECT_EQ(demo.server->wait(20s).exit_status, 0);
}

// The level's scripts give every connecting player a score of 7.
constexpr std::string_view SCORED_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self.score = 7;
	self.sessionteam = "allies";
	self.sessionstate = "playing";
	self spawn((0, 0, 0), (0, 90, 0));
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

// The score column is the "score" field the level's scripts gave the
// player's entity.
TEST(Cod2ConsoleProcess, RconStatusShowsTheScoreTheScriptsGave) {
    // `ConsoleServer` is not used here because it starts the server as soon as the install is
    // made, and the extra archive has to be in place before that.
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    ASSERT_TRUE(tools::write_zip(t.path() / "main" / "iw_01.iwd",
                                 {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(SCORED_CALLBACKS_GSC)}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, {"--game", "cod2", "--set", "rcon_password=secret"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s) && udp_query(port, GETINFO, 10s))
        << server.err();
    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = "scorer";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    ASSERT_TRUE(made);
    tools::Cod2TestClient& client = *made;
    ASSERT_TRUE(client.get_challenge(10s));
    std::optional<std::string> reply = client.connect(10s);
    ASSERT_TRUE(reply && *reply == "connectResponse") << server.err();
    ASSERT_TRUE(client.wait_for_gamestate(20s)) << server.err();
    ASSERT_TRUE(enter(client, t)) << server.err();
    const std::optional<std::string> status = client.query("rcon secret status", 10s);
    ASSERT_TRUE(status) << server.err();
    // The leading newline ties the match to the start of a row. Client number 0 fills three
    // columns, then comes a space, then score 7 right-aligned in five, which makes five spaces
    // between the digits.
    EXPECT_NE(status->find("\n  0     7 "), std::string::npos) << *status;
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0);
}

TEST(Cod2ConsoleProcess, AMapChangeOnStdinTakesTheClientAlong) {
    ConsoleServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    std::optional<tools::Cod2TestClient> client = demo.join("tester");
    ASSERT_TRUE(client) << demo.server->err();
    ASSERT_TRUE(enter(*client, demo.t)) << demo.server->err();

    // The level named is the one already running, so the test looks for the notice and a new
    // gamestate, not for a different map name.
    demo.server->write_stdin("map mp_demo\n");
    bool notice = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!notice && std::chrono::steady_clock::now() < deadline) {
        (void)client->receive(200ms);
        // The notice arrives outside the normal message stream, so the result of `receive` is
        // dropped and the text is read from the client. It must match exactly: the keyword, the
        // map and the gametype, one per line.
        notice = client->last_oob_reply() == "loadingnewmap\nmp_demo\ndm";
    }
    ASSERT_TRUE(notice) << client->last_oob_reply() << demo.server->err();
    ASSERT_TRUE(client->wait_for_gamestate(30s)) << demo.server->err();
    EXPECT_TRUE(enter(*client, demo.t)) << demo.server->err();
    demo.server->write_stdin("quit\n");
    EXPECT_EQ(demo.server->wait(20s).exit_status, 0);
}

TEST(Cod2ConsoleProcess, KickAllDropsTheClient) {
    ConsoleServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    std::optional<tools::Cod2TestClient> client = demo.join("tester");
    ASSERT_TRUE(client) << demo.server->err();
    // The client is kicked with only its gamestate received, before entering the level. The server
    // also reports `all` as a player name it cannot find, and the test expects that line as well
    // as the kick.
    demo.server->write_stdin("kick all\n");
    EXPECT_TRUE(wait_for_command(*client, "EXE_PLAYERKICKED", 10s)) << demo.server->err();
    EXPECT_TRUE(demo.server->wait_for("Player all is not on the server", 10s)) << demo.server->err();
    EXPECT_TRUE(demo.server->wait_for("0:tester EXE_PLAYERKICKED", 10s)) << demo.server->err();
    demo.server->write_stdin("quit\n");
    EXPECT_EQ(demo.server->wait(20s).exit_status, 0);
}

TEST(Cod2ConsoleProcess, QuitTellsTheClientAndEndsCleanly) {
    ConsoleServer demo;
    ASSERT_TRUE(demo.up) << demo.server->err();
    std::optional<tools::Cod2TestClient> client = demo.join("tester");
    ASSERT_TRUE(client) << demo.server->err();
    demo.server->write_stdin("quit\n");
    // The reason is matched with its command letter and quotes, so the text appearing elsewhere
    // would not pass. It is read before waiting for the process to exit.
    EXPECT_TRUE(wait_for_command(*client, "w \"EXE_SERVERQUIT\"", 10s)) << demo.server->err();
    ProcessResult r = demo.server->wait(20s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The game log is read only after the process has ended, so the shutdown line has had its
    // chance to be written. The directory still exists because `demo` owns it until the test
    // returns.
    EXPECT_NE(read_text_file(demo.t.path() / "main" / "games_mp.log").find("ShutdownGame:"), std::string::npos);
}

}  // namespace
}  // namespace brov::test

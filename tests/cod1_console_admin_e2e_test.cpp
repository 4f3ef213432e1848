// The CoD1 operator's console through rcon, end to end, on the demo level
// with protocol test clients: the status table, kicking by slot and
// everyone, the pending gametype and the map rotation, console chat and the
// serverinfo listing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view RCON_PASSWORD = "x";

// Members are destroyed in reverse order, so the process goes before the TempDir it runs from. It
// is an optional because the install has to be written in the constructor body before the server
// can start.
struct AdminServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    // gtest's ASSERT macros return from the function and so cannot stand in a constructor. A
    // failed install is only recorded here, and the server is started anyway.
    explicit AdminServer(std::vector<std::string> extra = {}) {
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        std::vector<std::string> args = {"--set", "sv_pure=0", "--set", "rconpassword=" + std::string(RCON_PASSWORD),
                                         "--set", "sv_master1=127.0.0.1:1"};
        args.insert(args.end(), extra.begin(), extra.end());
        process.emplace(demo_server_options(dir, port, std::move(args)));
    }
    // Has to succeed before the first client or rcon command, since the script prints this line
    // once the level is running.
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
    void quit() {
        process->write_stdin("quit\n");
        EXPECT_EQ(process->wait(10s).exit_status, 0);
    }
};

// Stops at the connectResponse, without waiting for the gamestate, which leaves the client in the
// state that the status table shows as CNCT. in_game() takes the same client further.
std::optional<tools::Cod1TestClient> connected(AdminServer& server, std::string name, std::uint16_t qport,
                                               std::string extra_userinfo = {}) {
    std::optional<tools::Cod1TestClient> client = client_for(server.port, 1, std::move(name), qport, std::move(extra_userinfo));
    if (!client) return std::nullopt;
    const std::optional<std::string> reply = client->connect();
    if (!reply || !reply->starts_with("connectResponse")) {
        ADD_FAILURE() << (reply ? *reply : std::string("no reply")) << server.process->err();
        return std::nullopt;
    }
    return client;
}

std::optional<tools::Cod1TestClient> in_game(AdminServer& server, std::string name, std::uint16_t qport,
                                             std::string extra_userinfo = {}) {
    std::optional<tools::Cod1TestClient> client = connected(server, std::move(name), qport, std::move(extra_userinfo));
    if (!client) return std::nullopt;
    // The order matters: entering the world takes usercmds, and these are keyed by what the
    // gamestate carries. If no gamestate comes, enter_world() is not tried.
    if (!client->wait_for_gamestate() || !enter_world(*client)) {
        ADD_FAILURE() << server.process->err();
        return std::nullopt;
    }
    return client;
}

// The tests count on this order: "first" is to get slot 0 and "second" slot 1, the numbers used by
// "clientkick 1" and the status rows. The second is tried even if the first failed.
bool two_in_game(AdminServer& server, std::optional<tools::Cod1TestClient>& first,
                 std::optional<tools::Cod1TestClient>& second) {
    first = in_game(server, "first", 4321);
    second = in_game(server, "second", 4322);
    return first && second;
}

// The console's reply to an rcon command with the test's password.
std::optional<std::string> rcon(std::uint16_t port, std::string_view command) {
    return rcon_reply(port, RCON_PASSWORD, command);
}

// Reads messages until a reliable command satisfies `want`.
bool receive_command(tools::Cod1TestClient& client, const std::function<bool(const std::string&)>& want) {
    // One limit for the whole search. A receive begun just before it ends can run about 200 ms
    // over.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<tools::Cod1MessageContents> m = client.receive(200ms);
        if (!m) continue;
        for (const auto& [number, text] : m->commands) {
            // Returns at the first match, so later commands in the same message are not looked at,
            // and this message is not acknowledged here.
            if (want(text)) return true;
        }
        // Tells the server how far this client has read, so that it need not keep repeating the
        // commands already delivered.
        client.send_acknowledge();
    }
    return false;
}

// The dashes give the column widths that the row checks rely on: 3 for the slot, 5 for the score,
// 4 for the ping. Slot 1 with score 0 as a zombie is thus "  1     0 ZMBI ".
const std::string STATUS_HEADER =
    "map: mp_demo\nnum score ping name            lastmsg address               qport rate\n"
    "--- ----- ---- --------------- ------- --------------------- ----- -----\n";

TEST(Cod1ConsoleAdminProcess, StatusShowsLoadingClientsAndLoopbackRates) {
    AdminServer server({"--set", "dedicated=1"});
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> first = in_game(server, "first", 4321, "\\rate\\25000");
    ASSERT_TRUE(first);
    std::optional<tools::Cod1TestClient> second = connected(server, "second", 4322);
    ASSERT_TRUE(second);
    const std::optional<std::string> status = rcon(server.port, "status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with(STATUS_HEADER)) << *status;
    const std::size_t first_row = status->find("first");
    ASSERT_NE(first_row, std::string::npos) << *status;
    // The client asked for 25000, but with dedicated=1 its row shows 99999 for a loopback address.
    // Searching from the name on skips the header.
    EXPECT_NE(status->find(" 4321 99999\n", first_row), std::string::npos) << *status;
    // The state stands in the ping column, directly before the name.
    const std::size_t second_row = status->find("CNCT second");
    ASSERT_NE(second_row, std::string::npos) << *status;
    EXPECT_TRUE(status->ends_with("\n\n")) << *status;
    server.quit();
}

// The counterpart of the loopback rate check: same client, same userinfo, but with dedicated=2 the
// row shows the 25000 it asked for.
TEST(Cod1ConsoleAdminProcess, StatusShowsTheUserinfoRateOnAListedServer) {
    AdminServer server({"--set", "dedicated=2"});
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> first = in_game(server, "first", 4321, "\\rate\\25000");
    ASSERT_TRUE(first);
    const std::optional<std::string> status = rcon(server.port, "status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find(" 4321 25000\n"), std::string::npos) << *status;
    server.quit();
}

TEST(Cod1ConsoleAdminProcess, ClientKickDropsTheSecondClientAndKickAllEveryone) {
    AdminServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> first, second;
    ASSERT_TRUE(two_in_game(server, first, second));

    (void)rcon(server.port, "clientkick 1");
    // Asked for right after the kick, because a zombie keeps its row for only about 2 s.
    const std::optional<std::string> status = rcon(server.port, "status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("  1     0 ZMBI "), std::string::npos) << *status;
    // The others are told who was kicked.
    EXPECT_TRUE(receive_command(*first, [](const std::string& t) { return t.find("EXE_PLAYERKICKED") != std::string::npos; }))
        << server.process->err();

    const std::optional<std::string> all = rcon(server.port, "kick all");
    ASSERT_TRUE(all);
    // The reply treats "all" as an unknown player name although the command does drop everyone.
    // Only the start is compared, so more text may follow.
    EXPECT_TRUE(all->starts_with("Player all is not on the server\n")) << *all;
    const std::optional<std::string> after = rcon(server.port, "status");
    ASSERT_TRUE(after);
    // Only slot 0 is checked: slot 1 was kicked earlier and its zombie may be gone by now.
    EXPECT_NE(after->find("  0     0 ZMBI "), std::string::npos) << *after;
    server.quit();
}

TEST(Cod1ConsoleAdminProcess, PendingGametypeAndTheRotationChangeTheLevel) {
    AdminServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    // The tdm set here stays pending, and the rotation's own "gametype dm" must win over it, as
    // the last check shows.
    EXPECT_EQ(rcon(server.port, "set g_gametype tdm"), "g_gametype will be changed upon restarting.\n");
    (void)rcon(server.port, "set sv_mapRotation \"gametype dm map mp_demo2\"");
    (void)rcon(server.port, "map_rotate");
    // The first level's line ends in "mp_demo" and cannot satisfy this wait, so a match means the
    // new level.
    ASSERT_TRUE(server.process->wait_for("script: demo map mp_demo2", 20s)) << server.process->err();
    const std::optional<std::string> current = rcon(server.port, "sv_mapRotationCurrent");
    ASSERT_TRUE(current);
    // The closing quote right after the colour code means an empty value: the rotation's single
    // map entry has been used up.
    EXPECT_TRUE(current->starts_with("\"sv_mapRotationCurrent\" is:\"^7\"")) << *current;

    std::optional<tools::Cod1TestClient> asker = client_for(server.port, 1, "asker", 7777);
    ASSERT_TRUE(asker);
    const std::optional<std::string> status = asker->get_status();
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\\mapname\\mp_demo2"), std::string::npos) << *status;
    // The backslash before "dm" keeps a leftover "tdm" from matching.
    EXPECT_NE(status->find("\\g_gametype\\dm"), std::string::npos) << *status;
    server.quit();
}

TEST(Cod1ConsoleAdminProcess, SayReachesClientsAndServerinfoLists) {
    AdminServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> first, second;
    ASSERT_TRUE(two_in_game(server, first, second));
    // An empty reply still has to arrive, since a missing one is nullopt and not equal to "".
    EXPECT_EQ(rcon(server.port, "say hello"), "");
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the
    // "c" of "console" would be read as part of "\x15c".
    const auto said = [](const std::string& t) { return t == "h \"\x15" "console: hello\""; };
    EXPECT_TRUE(receive_command(*first, said)) << server.process->err();
    EXPECT_TRUE(receive_command(*second, said)) << server.process->err();

    const std::optional<std::string> info = rcon(server.port, "serverinfo");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->starts_with("Server info settings:\n")) << *info;
    // The key is padded to 20 columns, 7 letters and 13 spaces here. The newlines on both sides
    // pin the whole line, so "mp_demo2" would not pass.
    EXPECT_NE(info->find("\nmapname             mp_demo\n"), std::string::npos) << *info;
    server.quit();
}

}  // namespace
}  // namespace brov::test

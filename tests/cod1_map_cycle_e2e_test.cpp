// A CoD1 server changing its level with a client kept, end to end: the
// protocol test client in game on the demo install while the console
// restarts the level in place (map_restart, and map naming the running map)
// and loads another map (map mp_demo2); a map that does not load is refused
// with nothing changed, and a level that fails to start after the old one
// is gone ends the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/connectionless.h"
#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// cycle_options() sets this on the server and rcon() sends it, so both must go on reading the same
// constant.
constexpr std::string_view CYCLE_RCON_PASSWORD = "cycle";

// The extra settings are appended after the two fixed ones, so a test such as the protocol one
// adds to them and cannot displace them.
ProcessOptions cycle_options(const TempDir& t, std::uint16_t port, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--set", "sv_pure=0", "--set",
                                     "rconpassword=" + std::string(CYCLE_RCON_PASSWORD)};
    args.insert(args.end(), extra.begin(), extra.end());
    return demo_server_options(t, port, std::move(args));
}

// The member order matters: the directory is declared before the process, so it is destroyed after
// it and the server never outlives its install. The process sits in an optional because it may
// start only once the constructor body has written the files.
struct CycleServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    // `add_files` writes into the install before the server starts.
    explicit CycleServer(std::vector<std::string> extra = {},
                         const std::function<void(const std::filesystem::path&)>& add_files = {}) {
        // A constructor cannot use ASSERT_TRUE, which returns from the function. A failed install
        // is therefore recorded and the server is still started; the test then stops at its check
        // of up().
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        if (add_files) add_files(dir.path());
        process.emplace(cycle_options(dir, port, std::move(extra)));
    }
    // The awaited line is printed by the map script, so true means the level's scripts have run,
    // not merely that the process exists. Call it before connecting a client.
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
    // Reads the whole file anew on each call, so it can be polled while the server is still
    // writing. A file that does not exist yet gives an empty string.
    std::string game_log() const {
        std::ifstream in(dir.path() / "main" / "games_mp.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A client connected, holding the gamestate and in the world.
std::optional<tools::Cod1TestClient> client_in_game(CycleServer& server, std::int32_t protocol) {
    std::optional<tools::Cod1TestClient> client = client_for(server.port, protocol, "cycler", 4321);
    if (!client) return std::nullopt;
    const std::optional<std::string> reply = client->connect();
    // Any answer other than connectResponse counts as a refusal, and its text goes into the
    // failure. ADD_FAILURE with nullopt stands in for ASSERT, which cannot be used in a function
    // returning a value.
    if (!reply || !reply->starts_with("connectResponse")) {
        ADD_FAILURE() << (reply ? *reply : std::string("no reply")) << server.process->err();
        return std::nullopt;
    }
    if (!client->wait_for_gamestate() || !enter_world(*client)) {
        ADD_FAILURE() << server.process->err();
        return std::nullopt;
    }
    return client;
}

// The console's answer to an rcon command, from a client of its own.
std::string rcon(std::uint16_t port, std::int32_t protocol, std::string_view command) {
    // This client sends a query without ever calling connect(), so it takes no part in the "1
    // clients kept" count, and the reply does not land in the player's own client.
    std::optional<tools::Cod1TestClient> admin = client_for(port, protocol, "admin", 9999);
    if (!admin) return {};
    std::optional<std::string> reply =
        admin->query(fmt::format("rcon {} {}", CYCLE_RCON_PASSWORD, command), 10s);
    // No answer within 10 s becomes an empty string, so a caller that searches the text fails
    // there and one that ignores it goes on.
    return reply.value_or(std::string());
}

// Reads the decimal digits after the key and keeps the low 8 bits: "\sv_serverid\17" gives 17,
// which is 0x11. A missing key gives nullopt, but a key with no digits after it gives 0.
std::optional<std::uint8_t> server_id_in(std::string_view systeminfo_command) {
    constexpr std::string_view KEY = "\\sv_serverid\\";
    const std::size_t at = systeminfo_command.find(KEY);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + KEY.size();
    unsigned value = 0;
    while (end < systeminfo_command.size() && systeminfo_command[end] >= '0' && systeminfo_command[end] <= '9') {
        value = value * 10 + static_cast<unsigned>(systeminfo_command[end] - '0');
        ++end;
    }
    return static_cast<std::uint8_t>(value);
}

// The parameter is the protocol number, which selects the expected banner and the restart command.
class Cod1MapRestartProcess : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(Cod1MapRestartProcess, TheClientStaysInGameAndIsToldOfTheRestart) {
    const std::int32_t protocol = GetParam();
    CycleServer server({"--set", "protocol=" + std::to_string(protocol)});
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> made = client_in_game(server, protocol);
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    // The id and the flags must be read before the restart, since the checks below compare the new
    // values with them.
    const std::uint8_t old_id = client.server_id();
    const std::uint8_t old_flags = client.last_snapshot()->frame.snap_flags;

    const std::string printed = rcon(server.port, protocol, "map_restart");
    const std::string banner = protocol == 1
                                   ? "==== RestartGame ====\n------- Game Initialization -------\ngamename: main\n"
                                     "gamedate: Nov 13 2003\n"
                                   : "==== RestartGame ====\n------- Game Initialization -------\ngamename: Call of "
                                     "Duty\ngamedate: Nov 15 2004\n";
    EXPECT_NE(printed.find(banner), std::string::npos) << printed;
    // The entities line and its rule of 35 dashes are searched from this position on, so they must
    // come after the teams text.
    const std::size_t teams = printed.find(" teams with ");
    ASSERT_NE(teams, std::string::npos) << printed;
    EXPECT_NE(printed.find(" entities\n" + std::string(35, '-') + "\n", teams), std::string::npos) << printed;

    // The restart command, the changed configstrings and configstring 1, and
    // no new gamestate.
    const std::string restart_command = protocol == 1 ? "n" : "B";
    // These gather over several messages, because the command, the new id and a snapshot need not
    // arrive together. The loop ends when all three are there or after 5 s, and the 200 ms receive
    // keeps the deadline checked.
    bool told = false;
    bool gamestate = false;
    std::optional<std::uint8_t> new_id;
    std::optional<tools::Cod1Snapshot> after;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline && !(told && new_id && after)) {
        std::optional<tools::Cod1MessageContents> m = client.receive(200ms);
        if (!m) continue;
        gamestate = gamestate || m->gamestate;
        for (const auto& [number, text] : m->commands) {
            if (text == restart_command) told = true;
            if (text.starts_with("d 1 ")) new_id = server_id_in(text);
        }
        // A snapshot seen before both commands may still belong to the old level, so it is passed
        // over. The commands of a message are read first, so a snapshot in the same message as the
        // last of them counts.
        if (told && new_id && m->snapshot && !after) {
            // With no new gamestate to bring the id, the client is given it by hand before it
            // sends its next usercmd.
            client.set_server_id(*new_id);
            brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
            cmd.server_time = m->snapshot->frame.server_time;
            client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
            after = m->snapshot;
        }
    }
    ASSERT_TRUE(told) << server.process->err();
    ASSERT_TRUE(new_id) << server.process->err();
    ASSERT_TRUE(after);
    EXPECT_FALSE(gamestate);
    // A restart counts up the low four bits and leaves the high four: 0x10 becomes 0x11, and 0x1F
    // would wrap to 0x10 without a carry.
    EXPECT_EQ(*new_id, static_cast<std::uint8_t>((old_id & 0xF0) | ((old_id + 1) & 0x0F)));
    // Bit 4 of the flags flips at a restart, from 0 to 4 or from 4 to 0; the other bits are not
    // compared. The later snapshot must show the same value, so the bit flips once and stays.
    EXPECT_EQ(after->frame.snap_flags & 4, (old_flags & 4) ^ 4);
    // Keyed as before, the client's usercmds still run.
    std::optional<tools::Cod1Snapshot> next = client.wait_for_snapshot(2s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->frame.snap_flags & 4, (old_flags & 4) ^ 4);
    EXPECT_TRUE(server.process->wait_for(
        fmt::format("map_restart mp_demo (dm), serverId {:#04x}, 1 clients kept", *new_id), 5s))
        << server.process->err();

    // A map command naming the running map restarts it in place too.
    (void)rcon(server.port, protocol, "map MP_DEMO");
    // The name in capitals must still match the running map. The low four bits go up once more,
    // for example from 0x11 to 0x12.
    EXPECT_TRUE(server.process->wait_for(
        fmt::format("map_restart mp_demo (dm), serverId {:#04x}, 1 clients kept", (*new_id & 0xF0) | ((*new_id + 1) & 0x0F)),
        5s))
        << server.process->err();
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Cod1MapRestartProcess, ::testing::Values(1, 6));

// Runs with the demo server's own settings and gives the command on the console instead of through
// rcon. The expected 0x11 pins the absolute id, where the test above checks just the step.
TEST(Cod1MapRestartProcess, TheFirstRestartOfTheDemoServerIsServerIdEleven) {
    CycleServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> made = client_in_game(server, 1);
    ASSERT_TRUE(made);
    server.process->write_stdin("map_restart\n");
    EXPECT_TRUE(server.process->wait_for("map_restart mp_demo (dm), serverId 0x11, 1 clients kept", 10s))
        << server.process->err();
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

TEST(Cod1ChangeLevelProcess, TheClientLoadsTheNewMapAndPlaysOnIt) {
    CycleServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> made = client_in_game(server, 1);
    ASSERT_TRUE(made);
    tools::Cod1TestClient& client = *made;
    const std::uint32_t old_key = client.gamestate()->checksum_feed;
    // Restarting first moves the id to 0x11, so the 0x21 expected below shows that a level change
    // counts up the high four bits and keeps the low four.
    server.process->write_stdin("map_restart\n");
    ASSERT_TRUE(server.process->wait_for("serverId 0x11", 10s)) << server.process->err();

    (void)rcon(server.port, 1, "map mp_demo2");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The notice is an out-of-band text with the map and the gametype on lines of their own. Game
    // messages received meanwhile are dropped, and the check after the loop reports a timeout.
    while (std::chrono::steady_clock::now() < deadline && client.last_oob_reply() != "loadingnewmap\nmp_demo2\ndm") {
        (void)client.receive(200ms);
    }
    EXPECT_EQ(client.last_oob_reply(), "loadingnewmap\nmp_demo2\ndm");
    // The reply can come before the old level's last lines reach the file.
    EXPECT_TRUE(server.process->wait_until(
        [&] { return server.game_log().find("ShutdownGame:") != std::string::npos; }, 10s))
        << server.game_log();

    // Its next packets still carry the old server id: the server answers
    // with the new gamestate.
    ASSERT_TRUE(client.wait_for_gamestate()) << server.process->err();
    EXPECT_EQ(client.server_id(), 0x21);
    // A level change brings a new checksum feed, whereas the restart test expects no gamestate at
    // all.
    EXPECT_NE(client.gamestate()->checksum_feed, old_key);
    ASSERT_TRUE(enter_world(client)) << server.process->err();
    // Usercmds keyed with the new level's key are accepted: the player's
    // command time follows them.
    std::optional<tools::Cod1Snapshot> snap = client.wait_for_snapshot(2s);
    ASSERT_TRUE(snap);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap->frame.server_time + 50;
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
    EXPECT_TRUE(server.process->wait_for("map mp_demo2 (dm), serverId 0x21, 1 clients kept", 5s))
        << server.process->err();

    const std::optional<std::string> status = client.get_status();
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\\mapname\\mp_demo2"), std::string::npos) << *status;
    EXPECT_EQ(client.dropped_datagrams(), 0u);
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

TEST(Cod1ChangeLevelProcess, AMapThatDoesNotLoadIsRefusedWithNothingChanged) {
    CycleServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    // The four 0xff bytes mark a connectionless packet. The last escape ends before the g, which
    // is not a hex digit, so the literal holds the bytes as meant.
    const std::string getstatus = "\xff\xff\xff\xffgetstatus";
    const std::optional<std::string> before = udp_query(server.port, getstatus);
    ASSERT_TRUE(before);
    server.process->write_stdin("map mp_bad\n");
    // The error names the map file and the archive holding it.
    const std::string archive = (server.dir / "main" / "pak0.pk3").string();
    EXPECT_TRUE(server.process->wait_for(
        "map mp_bad: maps/mp/mp_bad.bsp in " + archive + ": file too small to be a map", 10s))
        << server.process->err();
    const std::optional<std::string> after = udp_query(server.port, getstatus);
    ASSERT_TRUE(after);
    // The whole replies are compared, so a change to any setting or player they list would fail
    // the test.
    EXPECT_EQ(*before, *after);
    EXPECT_EQ(server.process->err().find("ShutdownGame"), std::string::npos) << server.process->err();
    server.process->write_stdin("quit\n");
    EXPECT_EQ(server.process->wait(10s).exit_status, 0);
}

TEST(Cod1ChangeLevelProcess, ALevelThatFailsToStartAfterTheTeardownEndsTheProcess) {
    // A map whose room loads but which has no map script.
    CycleServer server({}, [](const std::filesystem::path& root) {
        const std::vector<std::uint8_t> bsp = tools::write_bsp59(tools::scene_demo_map());
        EXPECT_TRUE(tools::write_zip(root / "main" / "zz_x.pk3", {{"maps/mp/mp_x.bsp", std::string(bsp.begin(), bsp.end())}}));
    });
    // The first level must be up before the command, so that the exit below comes from the level
    // change and not from a failed first start.
    ASSERT_TRUE(server.up()) << server.process->err();
    server.process->write_stdin("map mp_x\n");
    // No quit is sent: the process has to end by itself, with status 1 where a quit gives 0.
    const ProcessResult r = server.process->wait(20s);
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("map mp_x: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace brov::test

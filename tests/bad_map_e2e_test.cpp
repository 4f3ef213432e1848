// A damaged map at run time keeps the server up, on each game: with a test
// client in the world, the console's `map` of a map whose file is cut in
// half logs an error that names the file, the server keeps its old level
// (rcon's status shows it) and the client goes on getting snapshots.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/cod2_test_clients.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/d3dbsp.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The first half of a map file's bytes.
std::string first_half(const std::vector<std::uint8_t>& bytes) {
    // The division rounds down, so 5 bytes give the first 2, and an input of 0 or 1 byte gives an
    // empty string. The cut keeps the start of the file intact and loses its tail.
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
}

// Ends a test whose server should still be running: the exit status is 0 only if the server took
// the command and shut down in order, so a server that had died from the bad map fails here too.
// Call it last, since the process is gone afterwards.
void quit(ServerProcess& server) {
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

TEST(BadMapProcess, Cod1KeepsTheOldLevelAndNamesTheFile) {
    TempDir install;
    ASSERT_TRUE(tools::make_demo_install(install.path()));
    // The half is taken before the archive is written, so the archive itself is well formed and
    // only the map inside it is damaged. The server can therefore start on mp_demo with this
    // archive in place.
    ASSERT_TRUE(
        tools::write_zip(install / "main" / "zz_half.pk3",
                         {{"maps/mp/mp_half.bsp", first_half(tools::write_bsp59(tools::scene_demo_map()))}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_options(install, port, {"--set", "rconpassword=pw"}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 30s)) << server.err();
    // The log is passed as a callable, so it is read when the helper asks for it and not frozen at
    // the time of this call.
    std::optional<tools::Cod1TestClient> client =
        primed_client(port, "stays", 4321, [&] { return server.err(); });
    ASSERT_TRUE(client);
    ASSERT_TRUE(enter_world(*client)) << server.err();

    server.write_stdin("map mp_half\n");
    // The expected text holds both the map's path inside the archive and the path of the archive
    // on disk, so an error that names just one of them does not pass.
    ASSERT_TRUE(server.wait_for_line("maps/mp/mp_half.bsp in " + (install / "main" / "zz_half.pk3").string()))
        << server.err();
    const std::optional<std::string> status = rcon_reply(port, "pw", "status");
    ASSERT_TRUE(status) << server.err();
    EXPECT_TRUE(status->starts_with("map: mp_demo\n")) << *status;
    // With no snapshot yet the mark is 0, and the first snapshot with a positive server time
    // counts as newer.
    const std::int32_t before = client->last_snapshot() ? client->last_snapshot()->frame.server_time : 0;
    bool newer = false;
    // Ends at the first newer snapshot or after 10 seconds. Each receive is given only 100 ms, so
    // a silent server cannot hold the loop far past its deadline.
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !newer && std::chrono::steady_clock::now() < end;) {
        if (const std::optional<tools::Cod1MessageContents> m = client->receive(100ms); m && m->snapshot) {
            newer = m->snapshot->frame.server_time > before;
            // Every snapshot that arrives is answered, whether or not it is newer than the mark.
            answer_snapshot(*client, *m->snapshot, 0);
        }
    }
    EXPECT_TRUE(newer) << server.err();
    quit(server);
}

// A call of a function no builtin set holds fails the level's start, and
// the error names the script file and the line of the call.
TEST(BadMapProcess, AnUnknownFunctionNamesTheFileAndLineOfItsCall) {
    TempDir install;
    tools::Cod1ContentOptions content;
    content.callback_setup = "SetupCallbacks()\n{\n}\n\nunused()\n{\n\tnosuchbuiltin();\n}\n";
    ASSERT_TRUE(tools::make_demo_install(install.path(), content));
    ProcessOptions o = demo_options(install, free_udp_port());
    o.stdin_bytes = "";
    const ProcessResult r = run_server(o, 20s);
    // Here the first level is the one that fails, so there is no old level to keep and the process
    // is expected to end with status 1.
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("unknown (builtin) function 'nosuchbuiltin' (maps/mp/gametypes/_callbacksetup.gsc:7)"),
              std::string::npos)
        << r.err;
}

TEST(BadMapProcess, Cod2KeepsTheOldLevelAndNamesTheFile) {
    TempDir install;
    ASSERT_TRUE(tools::make_cod2_demo_install(install.path()));
    // Kept in a variable because the same path is needed again for the error line expected after
    // the map command.
    const std::filesystem::path half = install / "main" / "iw_05.iwd";
    ASSERT_TRUE(tools::write_zip(
        half, {{"maps/mp/mp_half.d3dbsp", first_half(tools::write_d3dbsp(tools::scene_cod2_demo_room()))}}));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(install, port, {"--game", "cod2", "--set", "rcon_password=pw"}));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 30s)) << server.err();
    std::optional<tools::Cod2TestClient> client =
        join_cod2_client(server, install.path(), port, "stays", 4321, 0);
    ASSERT_TRUE(client) << server.err();
    cod2::Cod2UserCmd cmd;
    // The predicate accepts any snapshot, so this stops at the first one. It has to succeed before
    // last_snapshot() is dereferenced further down without a check.
    ASSERT_TRUE(cod2_step_until(*client, cmd, [](const tools::Cod2Snapshot&) { return true; }))
        << server.err();

    server.write_stdin("map mp_half\n");
    ASSERT_TRUE(server.wait_for_line("maps/mp/mp_half.d3dbsp in " + half.string())) << server.err();
    const std::optional<std::string> status = client->query("rcon pw status");
    ASSERT_TRUE(status) << server.err();
    // The reply is compared as the client's query returns it, with the "print" line still in
    // front, unlike the CoD1 reply above, which starts at the map line.
    EXPECT_TRUE(status->starts_with("print\nmap: mp_demo\n")) << *status;
    const std::int32_t before = client->last_snapshot()->frame.server_time;
    // The same cmd object is carried on from the first stepping call, and the predicate now asks
    // for a server time above the mark.
    EXPECT_TRUE(cod2_step_until(*client, cmd, [&](const tools::Cod2Snapshot& s) {
        return s.frame.server_time > before;
    })) << server.err();
    quit(server);
}

TEST(BadMapProcess, Cod4KeepsTheOldLevelAndNamesTheFile) {
    TempDir install;
    ASSERT_TRUE(tools::make_cod4_demo_install(install.path()));
    // This map is a file of its own in the install and not a member of an archive, so the test
    // overwrites the file that the demo install wrote. The server starts on mp_demo and is told to
    // load this one only later.
    const std::filesystem::path zone =
        install / "zone" / "english" / (std::string(tools::COD4_DEMO_SECOND_MAP) + ".ff");
    const std::vector<std::uint8_t> whole = tools::read_fixture_bytes(zone);
    // Half of nothing is still nothing, so without this check the test could go on with an empty
    // file in place of a truncated one.
    ASSERT_FALSE(whole.empty());
    ASSERT_TRUE(tools::write_fixture_file(zone, first_half(whole)));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(install, port, {"--set", "rcon_password=pw"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 30s)) << server.err();
    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "stays", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; }))
        << server.err();

    server.write_stdin(fmt::format("map {}\n", tools::COD4_DEMO_SECOND_MAP));
    // The zone file is itself the damaged file, so its path followed by a colon is all that the
    // line must hold.
    ASSERT_TRUE(server.wait_for_line(zone.string() + ": ")) << server.err();
    const std::optional<std::string> status = client->query("rcon pw status");
    ASSERT_TRUE(status) << server.err();
    EXPECT_TRUE(status->starts_with("print\nmap: mp_demo\n")) << *status;
    const auto before = client->last_snapshot()->frame.server_time;
    EXPECT_TRUE(cod4_step_until(*client, cmd, [&](const tools::Cod4Snapshot& s) {
        return s.frame.server_time > before;
    })) << server.err();
    quit(server);
}

}  // namespace
}  // namespace brov::test

// The CoD4 level cycle on a real brov-server serving the demo install, with
// the project's CoD4 test client in the world: a map change on the console
// brings the client through "loadingnewmap", a new stats upload and a new
// gamestate back into the world; a fast restart keeps it connected on the
// gamestate it holds; rcon's map_rotate returns to the rotation's map; and
// a map the install lacks is refused.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "net/connectionless.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "testing/test_output.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

bool received(const tools::Cod4TestClient& client, std::string_view text) {
    const std::vector<std::string>& got = client.oob_received();
    return std::find(got.begin(), got.end(), text) != got.end();
}

std::optional<std::string_view> gamestate_map(const tools::Cod4TestClient& client) {
    const auto& cs = client.state().gamestate->configstrings;
    const auto serverinfo = cs.find(0);
    if (serverinfo == cs.end()) return std::nullopt;
    return net::info_value_for_key(serverinfo->second, "mapname");
}

TEST(Cod4MapCycleProcess, MapChangeFastRestartRotationAndAMissingMap) {
    TempDir install;
    ASSERT_TRUE(tools::make_cod4_demo_install(install.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(cod4_demo_server_options(install, port, {"--set", "rcon_password=pw"}));
    ASSERT_TRUE(server.wait_for(cod4_level_line(port), 20s)) << server.err();
    std::optional<tools::Cod4TestClient> client = join_cod4_client(server, port, "cycler", 0);
    ASSERT_TRUE(client) << server.err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server.err();
    ASSERT_TRUE(server.wait_for("cod4: client 0 entered the world", 10s)) << server.err();

    // The change: the notice, the stats request, the upload and a gamestate
    // of the new map, then the world again.
    const std::uint32_t requests = client->stats_requests();
    server.write_stdin("map mp_demo2\n");
    ASSERT_TRUE(server.wait_for("cod4: spawning mp_demo2 dm", 20s)) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate(20s)) << server.err();
    EXPECT_TRUE(received(*client, "loadingnewmap\nmp_demo2\ndm"));
    EXPECT_TRUE(received(*client, "requeststats\n"));
    EXPECT_GT(client->stats_requests(), requests);
    EXPECT_EQ(gamestate_map(*client), std::optional<std::string_view>("mp_demo2"));
    const std::uint8_t id = client->server_id();
    ASSERT_TRUE(client->send_pure_proof());
    ASSERT_TRUE(server.wait_for("cod4: client 0 cp ok", 10s)) << server.err();
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server.err();

    // The fast restart: told out of band and by the reliable "B", on the
    // gamestate the client holds, with the restart counted in the id's low
    // nibble of the systeminfo it is sent.
    server.write_stdin("fast_restart\n");
    ASSERT_TRUE(server.wait_for("cod4: mp_demo2 dm restarted", 20s)) << server.err();
    const std::string next_id = fmt::format("\\sv_serverid\\{}", (id & 0xF0) | ((id + 1) & 0x0F));
    std::vector<std::string> told;
    const auto until = std::chrono::steady_clock::now() + 10s;
    const auto seen = [&](std::string_view what) {
        return std::any_of(told.begin(), told.end(), [&](const std::string& c) { return c.find(what) != std::string::npos; });
    };
    while (!(std::find(told.begin(), told.end(), "B") != told.end() && seen(next_id)) &&
           std::chrono::steady_clock::now() < until)
        (void)cod4_step(*client, cmd, &told);
    EXPECT_TRUE(received(*client, "fastrestart"));
    EXPECT_NE(std::find(told.begin(), told.end(), "B"), told.end()) << server.err();
    EXPECT_TRUE(seen(next_id)) << fmt::format("{}", fmt::join(told, " | "));
    EXPECT_EQ(gamestate_map(*client), std::optional<std::string_view>("mp_demo2")) << "no new gamestate";
    // The client now sends the restart's id, so the server runs its commands
    // again: its proof is checked once more.
    const std::uint8_t restarted_id = static_cast<std::uint8_t>((id & 0xF0) | ((id + 1) & 0x0F));
    EXPECT_EQ(client->server_id(), restarted_id);
    const auto proofs_checked = [&] {
        return brov::testing::count_of(server.err() + server.out(), "cod4: client 0 cp ok");
    };
    const std::size_t checked = proofs_checked();
    ASSERT_TRUE(client->send_pure_proof());
    const auto proof_until = std::chrono::steady_clock::now() + 10s;
    while (proofs_checked() == checked && std::chrono::steady_clock::now() < proof_until) {
        (void)cod4_step(*client, cmd);
        server.read_output(0ms);
    }
    EXPECT_GT(proofs_checked(), checked) << server.err();

    // The rotation, through rcon.
    const std::optional<std::string> set = client->query("rcon pw sv_mapRotation \"map mp_demo\"");
    ASSERT_TRUE(set) << server.err();
    // The notice of the change reaches the client before the command's reply.
    ASSERT_TRUE(client->query("rcon pw map_rotate", 20s)) << server.err();
    ASSERT_TRUE(server.wait_for("cod4: spawning mp_demo dm", 20s)) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate(20s)) << server.err();
    EXPECT_EQ(gamestate_map(*client), std::optional<std::string_view>("mp_demo"));
    const std::vector<std::string>& got = client->oob_received();
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& text) {
        return text.starts_with("print\n") && text.find("Setting map: mp_demo.") != std::string::npos;
    })) << fmt::format("{}", fmt::join(got, " | "));

    server.write_stdin("map mp_none\n");
    EXPECT_TRUE(server.wait_for("Can't find map \"mp_none\".", 10s)) << server.err();

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

}  // namespace
}  // namespace brov::test

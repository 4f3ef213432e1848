// A CoD4 client on a real brov-server serving the demo level, played by the
// project's own CoD4 protocol test client: challenge, connect, the seven
// stats chunks the server asks for, the gamestate, the "cp" proof of the
// archives the systeminfo lists, then usercmds and the delta snapshots that
// answer them. A client that never proves its archives is dropped on a pure
// server; one that disconnects leaves its slot free once its zombie time
// has passed. A player's chat reaches the other players in the game.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "net/connectionless.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

class Cod4ClientProcess : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(tools::make_cod4_demo_install(t_.path()));
        port_ = free_udp_port();
        ProcessOptions options = cod4_demo_server_options(t_, port_, std::move(extra));
        // The zombie's release is a debug line.
        std::erase(options.unset_env, "BROV_LOG");
        options.env["BROV_LOG"] = "info,brov_server::cod4=debug";
        server_.emplace(options);
        ASSERT_TRUE(server_->wait_for(cod4_level_line(port_), 20s)) << server_->err();
    }

    tools::Cod4TestClient connected(std::string name) {
        tools::Cod4ClientOptions options;
        options.port = port_;
        options.name = std::move(name);
        options.qport = 0;
        Result<tools::Cod4TestClient> made = tools::Cod4TestClient::create(options);
        EXPECT_TRUE(made) << made.error().joined();
        tools::Cod4TestClient client = std::move(*made);
        const std::optional<std::int32_t> challenge = client.get_challenge();
        EXPECT_TRUE(challenge) << client.last_oob_reply() << server_->err();
        EXPECT_EQ(client.last_oob_reply(), fmt::format("challengeResponse {}", challenge.value_or(0)));
        const std::optional<std::string> reply = client.connect();
        EXPECT_TRUE(reply && reply->starts_with("connectResponse")) << reply.value_or("(none)") << server_->err();
        return client;
    }

    TempDir t_;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
};

TEST_F(Cod4ClientProcess, AProvenClientEntersTheWorldAndGetsDeltaSnapshots) {
    start();
    tools::Cod4TestClient client = connected("tester");
    // The client's datagrams name no level yet: the server asks for the
    // stats, and once all seven chunks are in answers with the gamestate.
    ASSERT_TRUE(client.wait_for_gamestate(20s)) << server_->err();
    EXPECT_GE(client.stats_requests(), 1u);
    EXPECT_EQ(client.stats_missing(), 0);
    const tools::Cod4ReceiveState& state = client.state();
    ASSERT_TRUE(state.gamestate);
    EXPECT_EQ(state.gamestate->client_number, 0u);
    const auto serverinfo = state.gamestate->configstrings.find(0);
    ASSERT_NE(serverinfo, state.gamestate->configstrings.end());
    EXPECT_EQ(net::info_value_for_key(serverinfo->second, "mapname"), std::optional<std::string_view>("mp_demo"))
        << serverinfo->second;
    // A gamestate of 1300 bytes or more comes in fragments, and only then.
    EXPECT_EQ(client.fragments_received() > 0, state.gamestate_body_bytes >= 1300)
        << state.gamestate_body_bytes << " bytes in " << client.fragments_received() << " fragments";
    // The demo's one baseline, the script model its script spawned.
    EXPECT_EQ(state.gamestate->baselines.size(), 1u);
    EXPECT_NE(client.server_id(), 0);

    ASSERT_TRUE(client.send_pure_proof());
    ASSERT_TRUE(server_->wait_for("cod4: client 0 cp ok", 10s)) << server_->err();

    cod4::Cod4UserCmd cmd;
    std::vector<tools::Cod4Snapshot> seen;
    for (int round = 0; round < 40; ++round) {
        if (std::optional<tools::Cod4Snapshot> s = cod4_step(client, cmd)) seen.push_back(*s);
    }
    EXPECT_TRUE(server_->wait_for("cod4: client 0 entered the world", 5s)) << server_->err();
    ASSERT_GE(seen.size(), 5u) << server_->err();
    bool delta = false;
    for (const tools::Cod4Snapshot& s : seen) delta = delta || s.frame.delta_number != 0;
    // Every delta was read against a frame the client had acknowledged: the
    // reader refuses any other, and nothing was refused.
    EXPECT_TRUE(delta) << "no snapshot was delta-coded";
    EXPECT_EQ(client.dropped_datagrams(), 0u);
    const tools::Cod4Snapshot& last = seen.back();
    EXPECT_EQ(ps_word(last, "clientNum"), 0u);
    // The demo gametype spawns a connecting player at the first spawn point;
    // standing still, it stays over it (a fall may only take it lower).
    EXPECT_EQ(ps_float(last, "origin[0]"), tools::COD4_DEMO_SPAWN_A[0]);
    EXPECT_EQ(ps_float(last, "origin[1]"), tools::COD4_DEMO_SPAWN_A[1]);
    EXPECT_LE(ps_float(last, "origin[2]"), tools::COD4_DEMO_SPAWN_A[2]);

    const std::optional<std::string> status = client.get_status();
    ASSERT_TRUE(status);
    const std::size_t line = status->find(" \"tester\"");
    ASSERT_NE(line, std::string::npos) << *status;
    const std::size_t begin = status->rfind('\n', line);
    const std::string player = status->substr(begin + 1, line - begin - 1);
    const std::size_t blank = player.find(' ');
    ASSERT_NE(blank, std::string::npos) << player;
    EXPECT_LT(std::stoi(player.substr(blank + 1)), 999) << *status;

    // A second client that never sends "cp" is dropped as soon as it plays,
    // and told why.
    tools::Cod4TestClient skipper = connected("skipper");
    ASSERT_TRUE(skipper.wait_for_gamestate(20s)) << server_->err();
    EXPECT_EQ(skipper.state().gamestate->client_number, 1u);
    cod4::Cod4UserCmd skipped;
    std::vector<std::string> told;
    const auto until = std::chrono::steady_clock::now() + 10s;
    const auto reason_seen = [&] {
        return std::any_of(told.begin(), told.end(),
                           [](const std::string& c) { return c.find("EXE_CANNOTVALIDATEPURECLIENT") != std::string::npos; });
    };
    while (!reason_seen() && std::chrono::steady_clock::now() < until) (void)cod4_step(skipper, skipped, &told);
    EXPECT_TRUE(reason_seen()) << server_->err();
    EXPECT_TRUE(server_->wait_for("1:skipper EXE_CANNOTVALIDATEPURECLIENT", 5s)) << server_->err();

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, ADisconnectedClientsSlotIsFreeAfterItsZombieTime) {
    start({"--set", "sv_zombietime=1"});
    std::optional<tools::Cod4TestClient> client = join_cod4_client(*server_, port_, "leaver", 0);
    ASSERT_TRUE(client) << server_->err();
    cod4::Cod4UserCmd cmd;
    ASSERT_TRUE(cod4_step_until(*client, cmd, [](const tools::Cod4Snapshot&) { return true; })) << server_->err();
    client->send_client_command("disconnect");
    ASSERT_TRUE(server_->wait_for("0:leaver EXE_DISCONNECTED", 10s)) << server_->err();
    ASSERT_TRUE(server_->wait_for("Going from CS_ZOMBIE to CS_FREE for client #0", 10s)) << server_->err();

    // The freed slot is the first free one again.
    std::optional<tools::Cod4TestClient> next = join_cod4_client(*server_, port_, "joiner", 0);
    ASSERT_TRUE(next) << server_->err();
    EXPECT_EQ(next->state().gamestate->client_number, 0u);

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod4ClientProcess, OnePlayersChatReachesAnother) {
    start();
    std::optional<tools::Cod4TestClient> speaker = join_cod4_client(*server_, port_, "speaker", 0);
    ASSERT_TRUE(speaker) << server_->err();
    std::optional<tools::Cod4TestClient> listener = join_cod4_client(*server_, port_, "listener", 1);
    ASSERT_TRUE(listener) << server_->err();
    cod4::Cod4UserCmd spoken;
    cod4::Cod4UserCmd heard_cmd;
    std::vector<std::string> heard;
    // Both play before anything is said: chat goes only to clients in the
    // game.
    for (int round = 0; round < 5; ++round) {
        (void)cod4_step(*speaker, spoken);
        (void)cod4_step(*listener, heard_cmd, &heard);
    }
    ASSERT_TRUE(server_->wait_for("cod4: client 0 entered the world", 10s)) << server_->err();
    ASSERT_TRUE(server_->wait_for("cod4: client 1 entered the world", 10s)) << server_->err();

    speaker->send_client_command("say hello there");
    EXPECT_TRUE(server_->wait_for("say: speaker: hello there", 10s)) << server_->err();
    const auto chat_seen = [&] {
        return std::any_of(heard.begin(), heard.end(), [](const std::string& c) {
            return c.starts_with("h \"") && c.find("speaker^7: ^7hello there\"") != std::string::npos;
        });
    };
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!chat_seen() && std::chrono::steady_clock::now() < until) {
        (void)cod4_step(*speaker, spoken);
        (void)cod4_step(*listener, heard_cmd, &heard);
    }
    EXPECT_TRUE(chat_seen()) << server_->err();

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

}  // namespace
}  // namespace brov::test

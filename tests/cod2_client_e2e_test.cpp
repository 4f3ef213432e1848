// A CoD2 client on a real brov-server serving the demo level, played by the
// project's own CoD2 protocol test client: challenge, connect, the gamestate
// reassembled from its fragments, the "cp" proof of its archives, then
// usercmds and the delta snapshots that answer them. A client that never
// proves its archives is dropped on a pure server and kept on one that is
// not.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cod2/net/delta.h"
#include "fs/pak_checksum.h"
#include "net/connectionless.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The CoD2 demo install and, beside its own iwd, archives with long names enough
// to carry the gamestate's systeminfo past one datagram; each holds its own
// text, so every archive has its own checksum.
Status write_install(const std::filesystem::path& dir) {
    BROV_TRY(tools::make_cod2_demo_install(dir));
    for (int i = 0; i < 40; ++i) {
        const std::string name = fmt::format("iw_extra_archive_with_a_rather_long_name_{:02}", i);
        BROV_TRY(tools::write_zip(dir / "main" / (name + ".iwd"), {{fmt::format("text_{}.txt", i), name}}));
    }
    return ok();
}

class Cod2ClientProcess : public ::testing::Test {
  protected:
    void start(std::vector<std::string> extra) {
        ASSERT_TRUE(write_install(t_.path()));
        port_ = free_udp_port();
        server_.emplace(demo_server_options(t_, port_, std::move(extra)));
        ASSERT_TRUE(server_->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 20s)) << server_->err();
        tools::Cod2ClientOptions options;
        options.port = port_;
        options.name = "tester";
        Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
        ASSERT_TRUE(made) << made.error().joined();
        client_.emplace(std::move(*made));

        const std::optional<std::int32_t> challenge = client_->get_challenge();
        ASSERT_TRUE(challenge) << client_->last_oob_reply() << server_->err();
        EXPECT_EQ(client_->last_oob_reply(), fmt::format("challengeResponse {}", *challenge));
        const std::optional<std::string> reply = client_->connect();
        ASSERT_TRUE(reply) << server_->err();
        ASSERT_EQ(*reply, "connectResponse");
        // The client's datagrams name no level yet; the server answers one
        // with the gamestate.
        ASSERT_TRUE(client_->wait_for_gamestate()) << server_->err();
    }

    // The "cp" proof over the install's archives and the gamestate's feed.
    void prove_archives() {
        const std::vector<std::filesystem::path> dirs = {t_.path() / "main"};
        const std::vector<fs::PakArchive> archives = fs::scan_pak_archives(dirs, true);
        ASSERT_EQ(archives.size(), 41u);
        client_->send_client_command(tools::pure_command_cod2(archives, client_->state().gamestate->checksum_feed));
        ASSERT_TRUE(server_->wait_for("cod2: client 0 cp ok", 5s)) << server_->err();
    }

    // One usercmd per round, each later than the last and than the newest
    // snapshot's time; the snapshots that came meanwhile.
    std::vector<tools::Cod2Snapshot> play(int rounds, std::vector<std::int32_t>& sent) {
        std::vector<tools::Cod2Snapshot> seen;
        cod2::Cod2UserCmd cmd;
        for (int i = 0; i < rounds; ++i) {
            const std::int32_t newest = client_->last_snapshot() ? client_->last_snapshot()->frame.server_time : 0;
            cmd.server_time = std::max(cmd.server_time + 1, newest);
            cmd.forward_move = 127;
            client_->send_usercmds(std::span(&cmd, 1));
            sent.push_back(cmd.server_time);
            const auto until = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < until) {
                std::optional<tools::Cod2MessageContents> m = client_->receive(20ms);
                if (m && m->snapshot) seen.push_back(*m->snapshot);
            }
        }
        return seen;
    }

    TempDir t_;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
    std::optional<tools::Cod2TestClient> client_;
};

TEST_F(Cod2ClientProcess, AProvenClientEntersTheWorldAndGetsDeltaSnapshots) {
    start({});
    const tools::Cod2ReceiveState& state = client_->state();
    ASSERT_TRUE(state.gamestate);
    EXPECT_EQ(state.gamestate->client_number, 0u);
    EXPECT_GT(client_->fragments_received(), 1u) << "the gamestate came in one datagram";
    const auto systeminfo = state.gamestate->configstrings.find(1);
    ASSERT_NE(systeminfo, state.gamestate->configstrings.end());
    EXPECT_TRUE(net::info_value_for_key(systeminfo->second, "sv_serverid")) << systeminfo->second;
    EXPECT_TRUE(net::info_value_for_key(systeminfo->second, "sv_iwds")) << systeminfo->second;
    EXPECT_NE(client_->server_id(), 0);

    prove_archives();
    std::vector<std::int32_t> sent;
    std::vector<tools::Cod2Snapshot> seen = play(30, sent);
    EXPECT_TRUE(server_->wait_for("cod2: client 0 entered the world", 2s)) << server_->err();
    ASSERT_GE(seen.size(), 5u) << server_->err();

    bool delta = false;
    for (const tools::Cod2Snapshot& s : seen) {
        EXPECT_EQ(ps_word(s, "pm_type"), 4u);
        delta = delta || s.frame.delta_number != 0;
    }
    EXPECT_TRUE(delta) << "no snapshot was delta-coded";
    // The command time follows the usercmds: the last snapshot shows one of
    // the times sent, and a late one.
    const auto command_time = static_cast<std::int32_t>(ps_word(seen.back(), "commandTime"));
    EXPECT_NE(std::find(sent.begin(), sent.end(), command_time), sent.end()) << command_time;
    EXPECT_GE(command_time, sent[sent.size() / 2]);
    EXPECT_EQ(client_->dropped_datagrams(), 0u);

    const std::optional<std::string> status = client_->get_status();
    ASSERT_TRUE(status);
    const std::size_t line = status->find(" \"tester\"");
    ASSERT_NE(line, std::string::npos) << *status;
    const std::size_t start = status->rfind('\n', line);
    const std::string player = status->substr(start + 1, line - start - 1);
    const std::size_t blank = player.find(' ');
    ASSERT_NE(blank, std::string::npos) << player;
    EXPECT_LT(std::stoi(player.substr(blank + 1)), 999) << *status;

    server_->write_stdin("quit\n");
    EXPECT_EQ(server_->wait().exit_status, 0) << server_->err();
}

TEST_F(Cod2ClientProcess, WithoutProofAPureServerDropsTheClient) {
    start({});
    std::vector<std::int32_t> sent;
    (void)play(10, sent);
    EXPECT_TRUE(server_->wait_for("cod2: client 0 dropped: EXE_CANNOTVALIDATEPURECLIENT", 3s)) << server_->err();
}

TEST_F(Cod2ClientProcess, WithoutProofAServerThatIsNotPureKeepsTheClient) {
    start({"--set", "sv_pure=0"});
    std::vector<std::int32_t> sent;
    std::vector<tools::Cod2Snapshot> seen = play(20, sent);
    EXPECT_TRUE(server_->wait_for("cod2: client 0 entered the world", 2s)) << server_->err();
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(server_->err().find("dropped"), std::string::npos) << server_->err();
}

}  // namespace
}  // namespace brov::test

// A CoD1 client on the demo level of a real brov-server, played by the
// project's own protocol test client: challenge, connect, the gamestate (its
// op 8 naming the client's slot and the checksum feed that keys its
// usercmds), and the first usercmds that put the client in the world.
// On a pure server the same client, which never sends its "cp" checksums,
// is dropped at its first usercmd.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

tools::Cod1ClientOptions tester_options(std::uint16_t port) {
    tools::Cod1ClientOptions o;
    o.port = port;
    o.name = "tester";
    return o;
}

// Challenge, connect and the gamestate; fails the test where a step fails.
void connect_and_prime(ServerProcess& server, tools::Cod1TestClient& client) {
    const std::optional<std::int32_t> challenge = client.get_challenge();
    ASSERT_TRUE(challenge) << client.last_oob_reply() << server.err();
    const std::optional<std::string> reply = client.connect();
    ASSERT_TRUE(reply) << server.err();
    ASSERT_EQ(reply->rfind("connectResponse", 0), 0u) << *reply;
    // The client's datagrams still name no level; the server answers one of
    // them with the gamestate.
    ASSERT_TRUE(client.wait_for_gamestate()) << server.err();
    ASSERT_TRUE(client.gamestate());
    EXPECT_EQ(client.gamestate()->client_slot, 0u);
    EXPECT_NE(client.server_id() & 0xF0, 0) << "the gamestate named no server id";
}

// One usercmd at a time, each 50 ms of command time after the last, until
// `text` shows in the log (half a second's wait after each).
bool send_usercmds_until(ServerProcess& server, tools::Cod1TestClient& client, const std::string& text) {
    brov::cod1::UserCmdCod1 cmd;
    for (int i = 0; i < 20; ++i) {
        cmd.server_time += 50;
        const std::vector<brov::cod1::UserCmdCod1> cmds{cmd};
        client.send_usercmds(cmds);
        if (server.wait_for(text, 500ms)) return true;
        (void)client.receive(10ms);
    }
    return false;
}

// The demo level served on a free port and the test client "tester", the
// server's first client, connected and primed.
class Cod1ClientProcess : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra) {
        ASSERT_TRUE(tools::make_demo_install(t_.path()));
        port_ = free_udp_port();
        server_.emplace(demo_server_options(t_, port_, std::move(extra)));
        ASSERT_TRUE(server_->wait_for("script: demo map mp_demo", 20s)) << server_->err();
        Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(tester_options(port_));
        ASSERT_TRUE(made) << made.error().joined();
        client_.emplace(std::move(*made));
        connect_and_prime(*server_, *client_);
    }

    TempDir t_;
    std::uint16_t port_ = 0;
    std::optional<ServerProcess> server_;
    std::optional<tools::Cod1TestClient> client_;
};

TEST_F(Cod1ClientProcess, AClientConnectsReceivesTheGamestateAndEntersTheWorld) {
    start({"--set", "sv_pure=0"});
    if (HasFatalFailure()) return;
    ServerProcess& server = *server_;
    EXPECT_TRUE(send_usercmds_until(server, *client_, "client 0 tester begin (spectator)")) << server.err();
    EXPECT_NE(server.err().find("client 0: gamestate, "), std::string::npos) << server.err();
    const std::optional<std::string> status = client_->get_status();
    ASSERT_TRUE(status) << server.err();
    EXPECT_NE(status->find("\"tester\""), std::string::npos) << *status;

    server.write_stdin("quit\n");
    const ProcessResult r = server.wait(10s);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("EXE_CANNOTVALIDATEPURECLIENT"), std::string::npos) << r.err;
}

TEST_F(Cod1ClientProcess, APureServerDropsAClientThatSentNoChecksums) {
    start({});
    if (HasFatalFailure()) return;
    ServerProcess& server = *server_;
    EXPECT_TRUE(send_usercmds_until(server, *client_, "tester EXE_CANNOTVALIDATEPURECLIENT")) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

}  // namespace
}  // namespace brov::test

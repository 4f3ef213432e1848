// CoD1 reliable client commands, end to end, with two protocol test
// clients on the demo level: a name change through "userinfo" seen in the
// status reply, chat reaching the other client and the game log, the
// 800 ms flood rule that spares "userinfo", the scoreboard, and "tell"
// reaching both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct CommandsServer {
    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> process;

    CommandsServer() {
        EXPECT_TRUE(tools::make_demo_install(dir.path()));
        ProcessOptions options = demo_server_options(dir, port, {"--set", "sv_pure=0"});
        options.env["BROV_LOG"] = "info,brov_server::server::client_msg=debug";
        process.emplace(std::move(options));
    }
    bool up() { return process->wait_for("script: demo map mp_demo", 20s); }
    void quit() {
        process->write_stdin("quit\n");
        EXPECT_EQ(process->wait(10s).exit_status, 0);
    }
};

std::optional<tools::Cod1TestClient> primed(CommandsServer& server, std::string name, std::uint16_t qport) {
    return primed_client(server.port, std::move(name), qport, [&] { return server.process->err(); });
}

template <typename Want>
bool receive_until(tools::Cod1TestClient& client, Want want) {
    return receive_command_until(client, want);
}

// Past the 800 ms an active client waits between its commands (server time
// runs at least as fast as the wall clock here).
void past_flood_interval() { std::this_thread::sleep_for(1200ms); }

TEST(Cod1ClientCommandsProcess, NamesChatFloodRuleScoreboardAndTell) {
    CommandsServer server;
    ASSERT_TRUE(server.up()) << server.process->err();
    std::optional<tools::Cod1TestClient> a = primed(server, "first", 4321);
    ASSERT_TRUE(a);

    a->send_client_command("userinfo \"\\name\\^1Bob\x01\\rate\\25000\"");
    std::optional<tools::Cod1TestClient> asker = client_for(server.port, 1, "asker", 7777);
    ASSERT_TRUE(asker);
    std::optional<std::string> status;
    // Asked again until the rename shows, up to the hang limit: how many
    // asks that takes depends on the machine.
    for (const auto end = std::chrono::steady_clock::now() + HANG_LIMIT;
         std::chrono::steady_clock::now() < end;) {
        status = asker->get_status();
        if (status && status->find("\"^1Bob\"") != std::string::npos) break;
        a->send_acknowledge();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\n0 999 \"^1Bob\"\n"), std::string::npos) << *status;

    ASSERT_TRUE(enter_world(*a)) << server.process->err();
    std::optional<tools::Cod1TestClient> b = primed(server, "second", 4322);
    ASSERT_TRUE(b);
    ASSERT_TRUE(enter_world(*b)) << server.process->err();
    past_flood_interval();

    // Chat: the second "say" comes within 800 ms and is not run; the
    // "userinfo" right after it still is.
    a->send_client_command("say hi");
    a->send_client_command("say x");
    a->send_client_command("userinfo \"\\name\\Bobby\\rate\\25000\"");
    const auto chat = [](std::string_view said) {
        return [said](const std::string& t) { return t.starts_with("h \"") && t.ends_with(std::string(said) + "\""); };
    };
    EXPECT_TRUE(receive_until(*b, chat("^7hi"))) << server.process->err();
    EXPECT_TRUE(server.process->wait_for("client text ignored for ^1Bob: say x", 5s)) << server.process->err();
    for (const auto end = std::chrono::steady_clock::now() + HANG_LIMIT;
         std::chrono::steady_clock::now() < end;) {
        status = asker->get_status();
        if (status && status->find("\"Bobby\"") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\"Bobby\""), std::string::npos) << *status;

    past_flood_interval();
    a->send_client_command("score");
    EXPECT_TRUE(receive_until(*a, [](const std::string& t) { return t.starts_with("b 2 "); })) << server.process->err();

    past_flood_interval();
    a->send_client_command("tell 1 yo");
    const auto tell = [](const std::string& t) { return t.starts_with("h \"") && t.find("[Bobby]") != std::string::npos &&
                                                        t.ends_with("yo\""); };
    EXPECT_TRUE(receive_until(*b, tell)) << server.process->err();
    EXPECT_TRUE(receive_until(*a, tell)) << server.process->err();
    // Let the frame that writes the game log run.
    std::this_thread::sleep_for(300ms);

    server.quit();
    const std::string says = b->received_commands().empty() ? std::string() : b->received_commands().back();
    EXPECT_EQ(std::count_if(b->received_commands().begin(), b->received_commands().end(), chat("^7x")), 0) << says;
    const std::string log = read_text_file(server.dir.path() / "main" / "games_mp.log");
    EXPECT_NE(log.find("say: Bob: hi\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("say: Bob: x\n"), std::string::npos) << log;
    EXPECT_NE(log.find("tell: Bobby to second: yo\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace brov::test

// The CoD1 client log of a real brov-server (`--client-log`): the header,
// a human client's entering, its reliable commands, a move of three
// usercmds written with its usercmd lines, and the snapshots it was sent.
// g++ 12 with the sanitizers at -O1 reports std::regex's own std::function
// moves as maybe-uninitialized; the warning is about the library, not here.
// clang has no such warning and would report the unknown name instead.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <span>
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

TEST(Cod1ClientLogProcess, RecordsEnteringCommandsMovesAndSnapshots) {
    TempDir dir;
    ASSERT_TRUE(tools::make_demo_install(dir.path()));
    const std::filesystem::path log_path = dir / "clients.log";
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(dir, port, {"--set", "sv_pure=0", "--client-log", log_path.string()}));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 20s)) << server.err();

    std::optional<tools::Cod1TestClient> client = client_for(port, 1, "logged", 4321);
    ASSERT_TRUE(client);
    const std::optional<std::string> reply = client->connect();
    ASSERT_TRUE(reply && reply->starts_with("connectResponse")) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();
    client->send_client_command("userinfo \"\\name\\logged\\rate\\25000\"");
    ASSERT_TRUE(enter_world(*client)) << server.err();

    brov::cod1::UserCmdCod1 cmd = client->last_usercmd();
    std::vector<brov::cod1::UserCmdCod1> three;
    for (int i = 0; i < 3; ++i) {
        cmd.server_time += 50;
        three.push_back(cmd);
    }
    client->send_usercmds(three);
    for (int i = 0; i < 5; ++i) (void)client->receive(100ms);

    server.write_stdin("quit\n");
    ASSERT_EQ(server.wait(10s).exit_status, 0);
    const std::string log = read_text_file(log_path);

    EXPECT_TRUE(std::regex_search(log, std::regex("^# brov-server [^\n]+ client log, map mp_demo\n")))
        << log.substr(0, 200);
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\nenter w=[0-9]+\\.[0-9] svs=-?[0-9]+ slot=0 proto=1 addr=127\\.0\\.0\\.1:[0-9]+ name=logged\n")))
        << log;
    EXPECT_TRUE(std::regex_search(
        log, std::regex("\nccmd w=[0-9]+\\.[0-9] svs=-?[0-9]+ slot=0 seq=1 ok=1 text=userinfo \"\\\\\\\\name\\\\\\\\logged")))
        << log;
    const std::string st = "st=" + std::to_string(three[0].server_time) + " ";
    EXPECT_TRUE(std::regex_search(log, std::regex("\nmove [^\n]* n=3\ncmd slot=0 " + st + "[^\n]*\ncmd slot=0 st=" +
                                                  std::to_string(three[1].server_time) + " [^\n]*\ncmd slot=0 st=" +
                                                  std::to_string(three[2].server_time) + " [^\n]*\n")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\nsnap svs=-?[0-9]+ slot=0 msg=[0-9]+ time=[0-9]+ ct=[0-9]+ pm_type=")))
        << log;
}

}  // namespace
}  // namespace brov::test

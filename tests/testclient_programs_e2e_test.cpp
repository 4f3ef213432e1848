// The project's test client programs, several at once from 127.0.0.1 on one
// server under the default pure check: each picks its own qport, so none is
// taken for another reconnecting, and each proves its archives with "cp", so
// the server runs its usercmds (the command time of its snapshots moves on).
// The last one reads its socket only at each frame's end, as the process
// share script's clients may, and still sees its snapshots move on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

// The command times of the snapshots a client program printed, in order.
std::vector<long> command_times(const std::string& out) {
    std::vector<long> times;
    constexpr std::string_view KEY = " command time ";
    for (std::size_t at = out.find(KEY); at != std::string::npos; at = out.find(KEY, at + 1))
        times.push_back(std::strtol(out.c_str() + at + KEY.size(), nullptr, 10));
    return times;
}

struct GameCase {
    const char* game;
    const char* program;
    const char* level_line;  // the server's line once the level runs
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.game; }

class TestClientPrograms : public ::testing::TestWithParam<GameCase> {};

TEST_P(TestClientPrograms, SeveralPlayOnOnePureServer) {
    const GameCase& c = GetParam();
    TempDir t;
    const bool cod4 = std::string_view(c.game) == "cod4";
    std::vector<std::string> server_args;
    if (std::string_view(c.game) == "cod2") {
        ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    } else if (cod4) {
        ASSERT_TRUE(tools::make_cod4_demo_install(t.path()));
        server_args = {"--game", "cod4", "--gametype", "dm"};
    } else {
        tools::Cod1ContentOptions content;
        content.client_modules = true;
        ASSERT_TRUE(tools::make_demo_install(t.path(), content));
    }
    const std::uint16_t port = free_udp_port();
    ServerProcess server(demo_server_options(t, port, server_args));
    ASSERT_TRUE(server.wait_for(c.level_line, 20s)) << server.err();

    const std::vector<std::string> names = {"alpha", "bravo", "charlie"};
    std::vector<std::unique_ptr<ServerProcess>> clients;
    for (const std::string& name : names) {
        ProcessOptions o;
        o.program = std::string(BROV_TOOLS_DIR) + "/" + c.program;
        // The CoD4 client proves the archives its systeminfo lists; the others
        // read the install's own.
        o.args = {"--name", name, "--usercmds", "40"};
        if (name == names.back()) o.args.push_back("--read-at-frame-end");
        if (!cod4) o.args.insert(o.args.end(), {"--main", (t.path() / "main").string()});
        o.args.push_back(std::to_string(port));
        clients.push_back(std::make_unique<ServerProcess>(o));
    }
    for (std::size_t k = 0; k < clients.size(); ++k) {
        const ProcessResult r = clients[k]->wait();
        EXPECT_EQ(r.exit_status, 0) << names[k] << ": " << r.err;
        const std::vector<long> times = command_times(r.out);
        ASSERT_GE(times.size(), 2u) << names[k] << ": " << r.out << r.err;
        EXPECT_GT(times.back(), times.front()) << names[k] << " never moved: " << r.out;
    }
    server.read_output(100ms);
    // What the server logs when it drops a client whose archives are not proven.
    EXPECT_EQ(server.err().find("EXE_CANNOTVALIDATEPURECLIENT"), std::string::npos) << server.err();
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(10s).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(Games, TestClientPrograms,
                         ::testing::Values(GameCase{"cod1", "cod1_testclient", "script: demo map mp_demo"},
                                           GameCase{"cod2", "cod2_testclient", "brov-server: CoD2 1.3 mp_demo on udp/"},
                                           GameCase{"cod4", "cod4_testclient", "brov-server: CoD4 1.7 mp_demo on udp/"}),
                         [](const ::testing::TestParamInfo<GameCase>& info) { return std::string(info.param.game); });

}  // namespace
}  // namespace brov::test

// CoD4 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 0,
// and kickbot takes one away.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_output.h"
#include "tests/bot_server_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod4BotServer : BotDemoServer<tools::Cod4TestClient, tools::Cod4ClientOptions> {
    explicit Cod4BotServer(std::vector<std::string> extra)
        : BotDemoServer([](const std::filesystem::path& dir) { return bool(tools::make_cod4_demo_install(dir)); },
                        with_game(std::move(extra)), "brov-server: CoD4 1.7 mp_demo on udp/") {}
    static std::vector<std::string> with_game(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--game", "cod4", "--gametype", "dm"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST(Cod4BotsProcess, StartUpBotsAreNamedListedAtPing0AndKickbotRemovesOne) {
    Cod4BotServer demo({"--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(demo.server->wait_for(fmt::format(" in slot {}", slot), 10s)) << demo.log();
    }
    EXPECT_EQ(demo.occurrences("cod4: bot [BOT] "), 2u) << demo.log();

    const std::vector<std::pair<int, std::string>> rows = demo.status();
    ASSERT_EQ(rows.size(), 2u) << demo.log();
    std::set<std::string> names;
    for (const auto& [ping, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ping, 0);
        EXPECT_TRUE(bot_nickname_form(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u);

    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod4s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    for (const std::string& name : names) EXPECT_NE(qstat.find(name + ",0,0"), std::string::npos) << qstat;

    const std::string removed = demo.console("kickbot 1", "removed ");
    EXPECT_EQ(demo.occurrences("removed [BOT] "), 1u) << removed;
    EXPECT_EQ(demo.status().size(), 1u) << demo.log();
    demo.quit();
}

}  // namespace
}  // namespace brov::test

// CoD4 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 0,
// and kickbot takes one away.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/test_output.h"
#include "tests/bot_status_rows.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod4BotServer {
    explicit Cod4BotServer(std::vector<std::string> extra) {
        EXPECT_TRUE(tools::make_cod4_demo_install(dir.path()));
        std::vector<std::string> args = {"--game", "cod4", "--gametype", "dm"};
        args.insert(args.end(), extra.begin(), extra.end());
        server.emplace(demo_server_options(dir, port, args));
        up = server->wait_for("brov-server: CoD4 1.7 mp_demo on udp/", 30s);
    }
    std::string log() const { return server->err() + server->out(); }
    // The status rows through the test client.
    std::vector<std::pair<int, std::string>> status() {
        tools::Cod4ClientOptions options;
        options.port = port;
        Result<tools::Cod4TestClient> asker = tools::Cod4TestClient::create(options);
        if (!asker) return {};
        const std::optional<std::string> reply = asker->get_status(10s);
        return reply ? bot_status_rows(*reply) : std::vector<std::pair<int, std::string>>{};
    }
    // Console text typed on stdin, read up to the line holding `last`.
    std::string console(const std::string& line, const std::string& last) {
        const std::size_t from = log().size();
        server->write_stdin(line + "\n");
        if (!server->wait_for(last, 20s)) return {};
        return bot_console_text_after(log(), from, last);
    }
    // Reads on until `text` shows `count` times; false at the hang limit.
    bool wait_for_count(const std::string& text, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
        while (occurrences(text) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            server->read_output(200ms);
        }
        return true;
    }
    std::size_t occurrences(const std::string& text) const {
        const std::string all = log();
        std::size_t n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
    void quit() {
        server->write_stdin("quit\n");
        EXPECT_EQ(server->wait(20s).exit_status, 0) << log();
    }

    TempDir dir;
    std::uint16_t port = free_udp_port();
    std::optional<ServerProcess> server;
    bool up = false;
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

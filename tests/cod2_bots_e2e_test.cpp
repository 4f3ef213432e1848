// CoD2 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 999,
// listbots shows them, and with plain names the console's addbot, removebot
// and br_bot_minplayers add, remove and top them up.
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
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod2BotServer {
    explicit Cod2BotServer(std::vector<std::string> extra) {
        EXPECT_TRUE(tools::make_cod2_demo_install(dir.path()));
        std::vector<std::string> args = {"--game", "cod2"};
        args.insert(args.end(), extra.begin(), extra.end());
        server.emplace(demo_server_options(dir, port, args));
        up = server->wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 30s);
    }
    std::string log() const { return server->err() + server->out(); }
    // The status rows through the test client.
    std::vector<std::pair<int, std::string>> status() {
        tools::Cod2ClientOptions options;
        options.port = port;
        Result<tools::Cod2TestClient> asker = tools::Cod2TestClient::create(options);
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

TEST(Cod2BotsProcess, StartUpBotsAreNamedListedAtPing999AndShownByListbots) {
    Cod2BotServer demo({"--bots", "3"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(demo.server->wait_for(fmt::format(" in slot {}", slot), 10s)) << demo.log();
    }
    EXPECT_EQ(demo.occurrences("cod2: bot [BOT] "), 3u) << demo.log();

    const std::vector<std::pair<int, std::string>> rows = demo.status();
    ASSERT_EQ(rows.size(), 3u) << demo.log();
    std::set<std::string> names;
    for (const auto& [ping, name] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ping, 999);
        EXPECT_TRUE(bot_nickname_form(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);

    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod2s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    EXPECT_NE(qstat.find(",mp_demo,8,3,"), std::string::npos) << qstat;
    for (const std::string& name : names) EXPECT_NE(qstat.find(name + ",0,999"), std::string::npos) << qstat;

    const std::string listing = demo.console("listbots", "br_bot_retreat");
    EXPECT_NE(listing.find("num team    score pinned skill name\n"), std::string::npos) << listing;
    for (const std::string& name : names) EXPECT_NE(listing.find(" " + name + "\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("3 bot(s), 0 human player(s); manual 3, "), std::string::npos) << listing;
    demo.quit();
}

TEST(Cod2BotsProcess, PlainNamedBotsAreAddedRemovedAndToppedUpFromTheConsole) {
    Cod2BotServer demo({"--set", "br_bot_names=0", "--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    ASSERT_TRUE(demo.server->wait_for("cod2: bot bot1 in slot 1", 10s)) << demo.log();
    EXPECT_NE(demo.log().find("cod2: bot bot0 in slot 0"), std::string::npos) << demo.log();

    const std::string adding = demo.console("addbot 2", "adding 2 bot(s)");
    EXPECT_TRUE(adding.ends_with("adding 2 bot(s)")) << adding;
    ASSERT_TRUE(demo.server->wait_for("cod2: bot bot3 in slot 3", 10s)) << demo.log();
    EXPECT_EQ(demo.status().size(), 4u) << demo.log();

    const std::string removed = demo.console("removebot all", "removed bot0");
    std::size_t lines = 0;
    for (std::size_t at = removed.find("removed "); at != std::string::npos; at = removed.find("removed ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << removed;
    EXPECT_TRUE(demo.status().empty()) << demo.log();

    demo.server->write_stdin("set br_bot_minplayers 2\n");
    // The upkeep adds the two back under the first numbers again.
    ASSERT_TRUE(demo.wait_for_count("cod2: bot bot1 in slot 1", 2)) << demo.log();
    EXPECT_EQ(demo.occurrences("cod2: bot bot0 in slot 0"), 2u) << demo.log();
    EXPECT_EQ(demo.status().size(), 2u) << demo.log();
    const std::string note = demo.console("removebot", "tops the bots back up");
    EXPECT_NE(note.find("br_bot_minplayers 2 tops the bots back up; set it to 0 to keep them out"), std::string::npos)
        << note;
    demo.quit();
}

}  // namespace
}  // namespace brov::test

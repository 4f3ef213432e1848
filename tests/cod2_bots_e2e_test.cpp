// CoD2 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 999,
// listbots shows them, and with plain names the console's addbot, removebot
// and br_bot_minplayers add, remove and top them up; without any, none come.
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
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct Cod2BotServer : BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> {
    explicit Cod2BotServer(std::vector<std::string> extra)
        : BotDemoServer([](const std::filesystem::path& dir) { return bool(tools::make_cod2_demo_install(dir)); },
                        with_game(std::move(extra)), "brov-server: CoD2 1.3 mp_demo on udp/") {}
    static std::vector<std::string> with_game(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--game", "cod2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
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

    demo.server->write_stdin("br_bot_minplayers 2\n");
    // The upkeep adds the two back under the first numbers again.
    ASSERT_TRUE(demo.wait_for_count("cod2: bot bot1 in slot 1", 2)) << demo.log();
    EXPECT_EQ(demo.occurrences("cod2: bot bot0 in slot 0"), 2u) << demo.log();
    EXPECT_EQ(demo.status().size(), 2u) << demo.log();
    const std::string note = demo.console("removebot", "tops the bots back up");
    EXPECT_NE(note.find("br_bot_minplayers 2 tops the bots back up; set it to 0 to keep them out"), std::string::npos)
        << note;
    demo.quit();
}

TEST(Cod2BotsProcess, WithoutBotsOrAMinimumListbotsShowsNoneAndNoneAreAdded) {
    Cod2BotServer demo({"--set", "br_bot_minplayers=0"});
    ASSERT_TRUE(demo.up) << demo.log();
    const std::string listing = demo.console("listbots", "br_bot_retreat");
    EXPECT_NE(listing.find("num team    score pinned skill name\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "), std::string::npos)
        << listing;
    EXPECT_EQ(demo.occurrences("cod2: bot "), 0u) << demo.log();
    EXPECT_TRUE(demo.status().empty()) << demo.log();
    demo.quit();
}

}  // namespace
}  // namespace brov::test

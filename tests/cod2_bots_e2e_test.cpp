// CoD2 bots on a real brov-server on the demo level: `--bots` fills public
// slots with nicknamed bots that getstatus and quakestat list at ping 999,
// listbots shows them, and with plain names the console's addbot, removebot
// and br_bot_minplayers add, remove and top them up; without any, none come.
// With a gametype that opens its team menu for each client, the bots answer
// it through their reliable commands; the bots' navigation graph is built
// into, loaded from and rebuilt over a `--nav-cache` directory.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/test_output.h"
#include "tests/bot_server_testing.h"
#include "tests/nav_cache_testing.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/zip_writer.h"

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

// The test gametype: every connecting client is shown the team menu, and
// each answer is printed with the menu's name.
constexpr std::string_view MENU_CALLBACKS_GSC = R"(CodeCallback_StartGameType()
{
	precacheMenu("team_americangerman");
}

CodeCallback_PlayerConnect()
{
	self thread answers();
	self openMenu("team_americangerman");
}

answers()
{
	for (;;)
	{
		self waittill("menuresponse", menu, response);
		println("menuresponse " + self getentitynumber() + " " + menu + " " + response);
	}
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// The demo install with the test gametype's callbacks in a later archive.
bool make_menu_install(const std::filesystem::path& dir) {
    return tools::make_cod2_demo_install(dir) &&
           tools::write_zip(dir / "main" / "iw_01.iwd",
                            {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(MENU_CALLBACKS_GSC)}});
}

struct Cod2MenuBotServer : BotDemoServer<tools::Cod2TestClient, tools::Cod2ClientOptions> {
    explicit Cod2MenuBotServer(std::vector<std::string> extra)
        : BotDemoServer(make_menu_install, Cod2BotServer::with_game(std::move(extra)),
                        "brov-server: CoD2 1.3 mp_demo on udp/") {}
};

TEST(Cod2BotsProcess, TwoBotsAreActiveListedAndAnswerTheTeamMenuThroughTheReliablePath) {
    Cod2MenuBotServer demo({"--set", "br_bot_names=0", "--bots", "2"});
    ASSERT_TRUE(demo.up) << demo.log();
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        const std::string answered = fmt::format("script: menuresponse {} team_americangerman ", slot);
        ASSERT_TRUE(demo.wait_for_count(answered, 1)) << demo.log();
        const std::string all = demo.log();
        const std::size_t at = all.find(answered) + answered.size();
        const std::string answer = all.substr(at, all.find('\n', at) - at);
        EXPECT_TRUE(answer == "autoassign" || answer == "allies" || answer == "axis") << answer;
    }
    // The menu is answered once, not again every tick.
    EXPECT_EQ(demo.occurrences("script: menuresponse "), 2u) << demo.log();

    const std::string status = demo.console("status", "bot1");
    EXPECT_NE(status.find("bot0"), std::string::npos) << status;
    EXPECT_EQ(status.find("CNCT"), std::string::npos) << status;

    // The first bot tick builds the graph and its poll waits for it, holding
    // the frame; a query sent meanwhile can time out on a loaded machine.
    ASSERT_TRUE(demo.server->wait_for("nav graph for mp_demo", 120s)) << demo.log();
    ASSERT_EQ(std::system("command -v quakestat >/dev/null 2>&1"), 0) << "quakestat is not installed";
    const std::string qstat = brov::testing::run_and_read(
        "quakestat -cod2s 127.0.0.1:" + std::to_string(demo.port) + " -P -raw , 2>&1");
    EXPECT_NE(qstat.find(",mp_demo,8,2,"), std::string::npos) << qstat;
    for (const char* name : {"bot0", "bot1"})
        EXPECT_NE(qstat.find(std::string(name) + ",0,999"), std::string::npos) << qstat;
    demo.quit();
}

constexpr std::string_view NAV_LINE_HEAD = "nav graph for mp_demo (mantles) (no lip): ";

// The word of the graph line ("built" or "loaded"), once it is logged;
// empty when it does not come.
std::string nav_word(Cod2BotServer& demo) {
    if (!demo.server->wait_for(std::string(NAV_LINE_HEAD), 120s)) return {};
    const std::regex line("nav graph for mp_demo \\(mantles\\) \\(no lip\\): "
                          "[0-9]+ nodes, [0-9]+ edges, spacing [0-9.]+, (built|loaded) in");
    for (int tries = 0; tries < 100; ++tries) {
        std::smatch match;
        const std::string text = demo.log();
        if (std::regex_search(text, match, line)) return match[1];
        demo.server->read_output(100ms);
    }
    return {};
}

std::vector<std::filesystem::path> files_in(const TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path());
    return files;
}

TEST(Cod2BotsProcess, TheBotsGraphIsCachedLoadedRebuiltWhenCutAndKeptOverAMapRestart) {
    TempDir cache;
    const std::vector<std::string> args = {"--set", "br_bot_names=0", "--bots",
                                           "2",     "--nav-cache",    cache.path().string()};
    std::filesystem::path file;
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "built") << demo.log();
        EXPECT_EQ(demo.occurrences(std::string(NAV_LINE_HEAD)), 1u) << demo.log();
        demo.quit();
        const std::vector<std::filesystem::path> files = files_in(cache);
        ASSERT_EQ(files.size(), 1u);
        file = files[0];
        EXPECT_TRUE(std::regex_match(file.filename().string(),
                                     std::regex("mp_demo__mantles___no_lip_-[0-9a-f]{16}\\.nav")))
            << file;
        // The graph the bots walk on stands on the room's floor.
        const std::optional<nav::NavGraph> graph = cached_nav_graph(cache);
        ASSERT_TRUE(graph);
        EXPECT_GT(graph->positions.size(), 50u);
        EXPECT_FALSE(graph->seed_nodes.empty());
    }
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "loaded") << demo.log();
        // A restart keeps the bots in their slots and the graph.
        ASSERT_TRUE(demo.server->wait_for("cod2: bot bot1 in slot 1", 10s)) << demo.log();
        demo.server->write_stdin("map_restart\n");
        ASSERT_TRUE(demo.wait_for_count("cod2: mp_demo dm up in ", 2)) << demo.log();
        const std::string listing = demo.console("listbots", "br_bot_retreat");
        EXPECT_NE(listing.find(" bot0\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(" bot1\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("2 bot(s), 0 human player(s)"), std::string::npos) << listing;
        EXPECT_EQ(demo.occurrences(std::string(NAV_LINE_HEAD)), 1u) << demo.log();
        EXPECT_EQ(demo.occurrences("cod2: bot bot0 in slot 0"), 1u) << demo.log();
        EXPECT_EQ(demo.status().size(), 2u) << demo.log();
        demo.quit();
    }
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        bytes.resize(bytes.size() / 2);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        Cod2BotServer demo(args);
        ASSERT_TRUE(demo.up) << demo.log();
        EXPECT_EQ(nav_word(demo), "built") << demo.log();
        EXPECT_NE(demo.log().find(file.string() + ": not a graph for this map and build; rebuilding"),
                  std::string::npos)
            << demo.log();
        demo.quit();
    }
}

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

    // The first bot tick builds the graph and its poll waits for it, holding
    // the frame; a query sent meanwhile can time out on a loaded machine.
    ASSERT_TRUE(demo.server->wait_for("nav graph for mp_demo", 120s)) << demo.log();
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

// The CoD1 bots' navigation graph on a real brov-server: with a bot the
// server builds the map's graph and saves it in the `--nav-cache`
// directory, the next start loads it, a cut, flipped or foreign file is
// refused and built again, a start killed during the build or the save
// leaves nothing that a clean start refuses, no bot means no graph, and a
// script that makes a brush not solid has the graph rebuilt once the brush
// holds still.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cod1_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view NAV_REFUSED = ": not a graph for this map and build; rebuilding";
constexpr std::string_view NAV_REBUILT = "bots: navigation graph rebuilt over the script's brushes";

struct NavCacheInstall {
    TempDir install;
    TempDir cache;

    explicit NavCacheInstall(tools::Cod1InstallOptions options = {}) {
        EXPECT_TRUE(tools::write_cod1_install(install.path(), options));
    }
};

ProcessOptions nav_server_options(const NavCacheInstall& setup, std::string_view map, int bots) {
    ProcessOptions o = demo_options(setup.install, free_udp_port(),
                                    {"--bots", std::to_string(bots), "--nav-cache", setup.cache.path().string()});
    o.args.at(0) = std::string(map);
    return o;
}

std::string nav_log(const ServerProcess& server) { return server.err() + server.out(); }

// Waits for the graph line of `map`; its word ("built" or "loaded"), empty
// when it does not come.
std::string nav_graph_word(ServerProcess& server, std::string_view map) {
    const std::string head = "nav graph for " + std::string(map) + ": ";
    if (!server.wait_for(head, 60s)) return {};
    const std::regex line(head + "[0-9]+ nodes, [0-9]+ edges, spacing 32, (built|loaded) in [0-9]+ ms");
    // The line's end may still be unread.
    if (!server.wait_until([&] { return std::regex_search(nav_log(server), line); }, 10s)) return {};
    const std::string text = nav_log(server);
    std::smatch match;
    return std::regex_search(text, match, line) ? std::string(match[1]) : std::string();
}

void nav_quit(ServerProcess& server) {
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait(20s).exit_status, 0) << nav_log(server);
}

// Starts `map` with one bot and returns the graph line's word.
std::string nav_start(const NavCacheInstall& setup, std::string_view map = "mp_demo",
                      std::string* log = nullptr) {
    ServerProcess server(nav_server_options(setup, map, 1));
    const std::string word = nav_graph_word(server, map);
    nav_quit(server);
    if (log != nullptr) *log = nav_log(server);
    return word;
}

std::vector<std::filesystem::path> nav_cache_files(const TempDir& cache) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(cache.path())) files.push_back(entry.path());
    return files;
}

std::vector<char> nav_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void nav_write_bytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The one graph file of a start on `map`, checked for its name and head.
std::filesystem::path nav_only_file(const TempDir& cache, std::string_view map) {
    const std::vector<std::filesystem::path> files = nav_cache_files(cache);
    EXPECT_EQ(files.size(), 1u);
    if (files.empty()) return {};
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(std::string(map) + "-[0-9a-f]{16}\\.nav"))) << name;
    EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
    const std::vector<char> bytes = nav_file_bytes(files[0]);
    EXPECT_GE(bytes.size(), 8u);
    if (bytes.size() >= 8) {
        EXPECT_EQ(std::string(bytes.data(), 8), std::string("brovnav\0", 8));
    }
    return files[0];
}

TEST(Cod1BotsNavProcess, ABotBuildsAndSavesTheGraphAndTheNextStartLoadsIt) {
    const NavCacheInstall setup;
    EXPECT_EQ(nav_start(setup), "built");
    const std::filesystem::path file = nav_only_file(setup.cache, "mp_demo");
    const std::vector<char> saved = nav_file_bytes(file);

    std::string log;
    EXPECT_EQ(nav_start(setup, "mp_demo", &log), "loaded");
    EXPECT_EQ(log.find("spacing 32, built in"), std::string::npos) << log;
    EXPECT_EQ(nav_only_file(setup.cache, "mp_demo"), file);
    EXPECT_EQ(nav_file_bytes(file), saved);
}

TEST(Cod1BotsNavProcess, WithoutBotsNoGraphIsMade) {
    const NavCacheInstall setup;
    ProcessOptions options = nav_server_options(setup, "mp_demo", 0);
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(options.args.at(4)));
    ServerProcess server(options);
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 30s)) << nav_log(server);
    // Frames run: the server answers, and no bot ever asks for a graph.
    for (int query = 0; query < 3; ++query) EXPECT_TRUE(udp_query(port, GETINFO, 5s).has_value());
    nav_quit(server);
    EXPECT_TRUE(nav_cache_files(setup.cache).empty());
    EXPECT_EQ(nav_log(server).find("nav graph for"), std::string::npos) << nav_log(server);
}

TEST(Cod1BotsNavProcess, ACutFlippedOrForeignFileIsRefusedAndBuiltAgain) {
    tools::Cod1InstallOptions options;
    options.maps = {"mp_demo", "mp_demo2"};
    const NavCacheInstall setup(options);
    ASSERT_EQ(nav_start(setup), "built");
    const std::filesystem::path file = nav_only_file(setup.cache, "mp_demo");
    const std::vector<char> good = nav_file_bytes(file);
    ASSERT_GT(good.size(), 64u);

    ASSERT_EQ(nav_start(setup, "mp_demo2"), "built");
    std::vector<char> foreign;
    for (const std::filesystem::path& path : nav_cache_files(setup.cache)) {
        if (path.filename().string().rfind("mp_demo2-", 0) == 0) {
            foreign = nav_file_bytes(path);
            std::filesystem::remove(path);
        }
    }
    ASSERT_FALSE(foreign.empty());

    std::vector<char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    std::vector<char> flipped = good;
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x01);
    const std::pair<const char*, std::vector<char>> broken[] = {{"cut", cut}, {"flipped", flipped}, {"foreign", foreign}};
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        nav_write_bytes(file, bytes);
        std::string log;
        EXPECT_EQ(nav_start(setup, "mp_demo", &log), "built");
        EXPECT_NE(log.find(file.string() + std::string(NAV_REFUSED)), std::string::npos) << log;
        EXPECT_NE(log.find("brov_server::nav::disk"), std::string::npos) << log;
        EXPECT_EQ(nav_start(setup, "mp_demo", &log), "loaded");
        EXPECT_EQ(log.find(NAV_REFUSED), std::string::npos) << log;
    }
}

TEST(Cod1BotsNavProcess, AStartKilledDuringTheBuildOrTheSaveLeavesNothingRefused) {
    const NavCacheInstall setup;
    // Later and later points of a start with a bot: the set-up, the level,
    // the bot (its graph build starts), the build's end (its save follows),
    // the graph line (the save is done).
    const char* const kill_points[] = {"brov-server: mp_demo on udp/", "script: demo map mp_demo",
                                       "connected (bot, asks for", "nav memo:", "nav graph for mp_demo: "};
    for (const char* point : kill_points) {
        SCOPED_TRACE(point);
        // Each killed start builds: it finds no graph to load.
        for (const std::filesystem::path& path : nav_cache_files(setup.cache)) std::filesystem::remove(path);
        {
            ServerProcess doomed(nav_server_options(setup, "mp_demo", 1));
            EXPECT_TRUE(doomed.wait_for(point, 60s)) << nav_log(doomed);
            doomed.signal(SIGKILL);
            EXPECT_EQ(doomed.wait().signal, SIGKILL);
        }
        std::string log;
        const std::string word = nav_start(setup, "mp_demo", &log);
        EXPECT_TRUE(word == "built" || word == "loaded") << log;
        EXPECT_EQ(log.find(NAV_REFUSED), std::string::npos) << log;
    }
}

// The door room's callbacks: the level thread `brushes()` changes the door.
std::string nav_door_callbacks(std::string_view brushes) {
    std::string text = R"(// brov bots nav test: script brushes
CodeCallback_StartGameType()
{
	level thread brushes();
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";
    text += brushes;
    return text;
}

NavCacheInstall nav_door_install(std::string_view brushes) {
    tools::Cod1InstallOptions options;
    options.maps = {"mp_door"};
    options.map_file = tools::write_bsp59(tools::scene_room_with_door_and_trigger());
    options.content.callback_setup = nav_door_callbacks(brushes);
    return NavCacheInstall(options);
}

TEST(Cod1BotsNavProcess, ADoorMadeNotSolidHasTheGraphRebuiltOnceItHolds) {
    const NavCacheInstall setup = nav_door_install(R"(
brushes()
{
	wait 1;
	door = getentarray("func_door", "classname")[0];
	door notsolid();
	println("nav test door off");
}
)");
    ServerProcess server(nav_server_options(setup, "mp_door", 1));
    ASSERT_EQ(nav_graph_word(server, "mp_door"), "built") << nav_log(server);
    ASSERT_TRUE(server.wait_for("nav test door off", 60s)) << nav_log(server);
    ASSERT_TRUE(server.wait_for(std::string(NAV_REBUILT), 60s)) << nav_log(server);
    const std::string log = nav_log(server);
    EXPECT_NE(log.find("brov_server::server::bot_world"), std::string::npos) << log;
    EXPECT_EQ(log.find(NAV_REBUILT), log.rfind(NAV_REBUILT)) << "one rebuild";
    nav_quit(server);
}

TEST(Cod1BotsNavProcess, ADoorToggledEverySecondIsRebuiltOnlyOnceItStops) {
    const NavCacheInstall setup = nav_door_install(R"(
brushes()
{
	door = getentarray("func_door", "classname")[0];
	for(i = 0; i < 10; i++)
	{
		wait 1;
		if(i % 2 == 0)
			door notsolid();
		else
			door solid();
	}
	println("nav test toggles done");
}
)");
    ServerProcess server(nav_server_options(setup, "mp_door", 1));
    ASSERT_EQ(nav_graph_word(server, "mp_door"), "built") << nav_log(server);
    ASSERT_TRUE(server.wait_for("nav test toggles done", 60s)) << nav_log(server);
    EXPECT_EQ(nav_log(server).find(NAV_REBUILT), std::string::npos) << nav_log(server);
    ASSERT_TRUE(server.wait_for(std::string(NAV_REBUILT), 60s)) << nav_log(server);
    const std::string log = nav_log(server);
    EXPECT_GT(log.find(NAV_REBUILT), log.find("nav test toggles done"));
    nav_quit(server);
}

}  // namespace
}  // namespace brov::test

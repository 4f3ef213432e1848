// The demo installs that `make run` serves, played by bots on each game: the
// demo deathmatch spawns them, they fight, the dead spawn again and the
// scores move, all read from outside as an admin does (the game log on
// disk while the server runs, the getstatus reply). And the game log is on
// disk as it is written: a test client's connect line is in the file while
// the server runs, and a kill -9 loses none of it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "tests/cod1_test_clients.h"
#include "tests/cod4_test_clients.h"
#include "tests/server_process.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;

struct PlayGame {
    const char* name;
    std::function<Status(const std::filesystem::path&)> make_install;
    std::vector<std::string> args;  // the map first
    const char* log_dir;            // the game log's directory under the install
    // Whether getstatus shows the scores: CoD2's gives every player 0, as
    // the retail server did, so there the kill lines alone show the scoring.
    bool scores_in_status = true;
};

std::vector<PlayGame> play_games() {
    const auto cod1_play = [] {
        tools::Cod1ContentOptions content;
        content.play = true;
        return content;
    };
    return {
        {"CoD1",
         [=](const std::filesystem::path& dir) { return tools::make_demo_install(dir, cod1_play()); },
         {"mp_demo", "--set", "sv_pure=0"},
         "main"},
        {"UO",
         [=](const std::filesystem::path& dir) { return tools::make_uo_demo_install(dir, cod1_play()); },
         {std::string(tools::UO_VEHICLE_MAP), "--mod-dir", "uo", "--set", "sv_pure=0"},
         "uo"},
        {"CoD2",
         [](const std::filesystem::path& dir) { return tools::make_cod2_demo_install(dir, true); },
         {"mp_demo", "--game", "cod2"},
         "main",
         false},
        {"CoD4",
         [](const std::filesystem::path& dir) {
             tools::Cod4DemoContent content;
             content.play = true;
             return tools::make_cod4_demo_install(dir, content);
         },
         {"mp_demo", "--game", "cod4", "--gametype", "dm"},
         "main"},
    };
}

ProcessOptions play_options(const PlayGame& game, const TempDir& dir, std::uint16_t port,
                            std::vector<std::string> extra) {
    ProcessOptions o;
    o.args = {game.args.front(),    "--game-dir", dir.path().string(), "--port",
              std::to_string(port), "--set",      "net_ip=127.0.0.1"};
    o.args.insert(o.args.end(), game.args.begin() + 1, game.args.end());
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

// The "K;{victim};{killer};..." lines of a game log: (victim, killer).
std::vector<std::pair<int, int>> kill_lines(const std::string& log) {
    std::vector<std::pair<int, int>> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(" K;");
        if (at == std::string::npos) continue;
        int victim = 0, killer = 0;
        if (std::sscanf(line.c_str() + at + 3, "%d;%d;", &victim, &killer) == 2)
            out.emplace_back(victim, killer);
    }
    return out;
}

// Whether some victim was killed by a player twice: it fought, died, was
// spawned again and died again.
bool someone_respawned_and_died_again(const std::vector<std::pair<int, int>>& kills) {
    std::map<int, int> deaths;
    for (const auto& [victim, killer] : kills) {
        if (killer >= 0 && killer != victim && ++deaths[victim] >= 2) return true;
    }
    return false;
}

// The scores of a getstatus reply's player rows.
std::vector<int> status_scores(const std::string& reply) {
    std::istringstream lines(reply);
    std::string line;
    for (int skip = 0; skip < 2 && std::getline(lines, line);) ++skip;
    std::vector<int> out;
    while (std::getline(lines, line)) {
        int score = 0;
        if (std::sscanf(line.c_str(), "%d ", &score) == 1) out.push_back(score);
    }
    return out;
}

// gtest names a row by its game rather than dumping its bytes.
void PrintTo(const PlayGame& game, std::ostream* out) { *out << game.name; }

class DemoPlayProcess : public ::testing::TestWithParam<PlayGame> {};

TEST_P(DemoPlayProcess, BotsSpawnFightRespawnAndScore) {
    const PlayGame& game = GetParam();
    TempDir dir;
    ASSERT_TRUE(game.make_install(dir.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(play_options(game, dir, port, {"--bots", "4"}));
    const std::filesystem::path log_path = dir / game.log_dir / "games_mp.log";
    std::string log;
    // Read from the file as it is written; the hang limit only guards.
    const bool fought = server.wait_until(
        [&] {
            log = read_text_file(log_path);
            return someone_respawned_and_died_again(kill_lines(log));
        },
        2 * HANG_LIMIT);
    EXPECT_TRUE(fought) << log << server.err();
    EXPECT_NE(log.find(" J;"), std::string::npos) << log;

    if (game.scores_in_status) {
        const std::optional<std::string> reply = udp_query(port, "\xFF\xFF\xFF\xFFgetstatus", 10s);
        ASSERT_TRUE(reply) << server.err();
        const std::vector<int> scores = status_scores(*reply);
        EXPECT_EQ(scores.size(), 4u) << *reply;
        EXPECT_TRUE(std::any_of(scores.begin(), scores.end(), [](int s) { return s > 0; })) << *reply;
    }

    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

INSTANTIATE_TEST_SUITE_P(Games, DemoPlayProcess, ::testing::ValuesIn(play_games()),
                         [](const ::testing::TestParamInfo<PlayGame>& info) {
                             return std::string(info.param.name);
                         });

// A test client's connect line is in the game log while the server runs
// (no g_logSync), and a kill -9 keeps it; on CoD1 and CoD4, whose logs
// stayed empty until the server quit.
TEST(GameLogOnDiskProcess, AConnectLineIsInTheFileWhileRunningAndSurvivesAKill) {
    const std::vector<PlayGame> games = play_games();
    struct Row {
        const PlayGame& game;
        // Waits for the server to serve, then joins a test client named
        // "tailed"; whether it got in.
        std::function<bool(ServerProcess&, std::uint16_t)> join;
    };
    const Row rows[] = {
        {games.front(),
         [](ServerProcess& server, std::uint16_t port) {
             return wait_for_main_loop(server) &&
                    primed_client(port, "tailed", 4321, [&] { return server.err(); }).has_value();
         }},
        {games.back(),
         [](ServerProcess& server, std::uint16_t port) {
             return server.wait_for(cod4_level_line(port), HANG_LIMIT) &&
                    join_cod4_client(server, port, "tailed", 0).has_value();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.game.name);
        TempDir dir;
        ASSERT_TRUE(row.game.make_install(dir.path()));
        const std::uint16_t port = free_udp_port();
        ServerProcess server(play_options(row.game, dir, port, {}));
        ASSERT_TRUE(row.join(server, port)) << server.err();
        const std::filesystem::path log_path = dir / row.game.log_dir / "games_mp.log";
        std::string log;
        const bool written = server.wait_until([&] {
            log = read_text_file(log_path);
            return log.find(";tailed\n") != std::string::npos;
        });
        EXPECT_TRUE(written) << log << server.err();
        EXPECT_NE(log.find(" J;"), std::string::npos) << log;

        server.signal(SIGKILL);
        EXPECT_EQ(server.wait().signal, SIGKILL);
        EXPECT_NE(read_text_file(log_path).find(";tailed\n"), std::string::npos) << read_text_file(log_path);
    }
}

}  // namespace
}  // namespace brov::test

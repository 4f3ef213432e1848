// A saver killed at any moment leaves the cache path holding one whole graph:
// the file under the final name is always one of the two it writes, and only
// its temporary files may lie beside it; a server that starts on the cache
// then removes those.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "nav/disk.h"
#include "testing/temp_dir.h"
#include "tests/helpers/nav_cache_graphs.h"
#include "tests/server_process.h"
#include "tools/fixtures/installs.h"

namespace brov::test {
namespace {

TEST(NavCacheKill, AKilledSaveLeavesOneWholeGraph) {
    const nav::NavGraph graphs[2] = {nav::testing::kill_test_graph(0), nav::testing::kill_test_graph(1)};
    const brov::testing::TempDir dir;
    const std::filesystem::path path = dir / "m-0000000000000001.nav";
    for (int round = 0; round < 50; ++round) {
        ProcessOptions options;
        options.program = BROV_NAV_CACHE_SAVER_PATH;
        options.args = {path.string()};
        ServerProcess saver(options);
        ASSERT_TRUE(saver.wait_for("saved")) << saver.err();
        // Not a wait for anything: the point in the save loop where the kill
        // lands, later each round.
        std::this_thread::sleep_for(std::chrono::microseconds(150 * round));
        saver.signal(SIGKILL);
        const ProcessResult result = saver.wait();
        EXPECT_EQ(result.signal, SIGKILL);

        const std::optional<nav::NavGraph> read = nav::read_nav_cache_file(
            nav::testing::KILL_TEST_KEY, path, {graphs[0].move_variant, graphs[0].fall_heights, nullptr});
        ASSERT_TRUE(read.has_value()) << "round " << round;
        EXPECT_TRUE(*read == graphs[0] || *read == graphs[1]) << "round " << round;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path() == path) continue;
            EXPECT_EQ(entry.path().extension().string().rfind(".tmp", 0), 0u) << entry.path();
        }
    }
}

// What a killed save leaves is removed when a server starts on the cache:
// a temporary whose pid runs nothing goes, a running saver's stays.
TEST(NavCacheKill, AServerStartRemovesTheTemporariesOfDeadSaves) {
    const brov::testing::TempDir install;
    ASSERT_TRUE(tools::make_demo_install(install.path()));
    const brov::testing::TempDir cache;
    // Above any pid the kernel hands out.
    const std::filesystem::path dead = cache / "m-0000000000000001.tmp999999999";
    const std::filesystem::path running = cache / ("m-0000000000000002.tmp" + std::to_string(::getpid()));
    for (const std::filesystem::path& planted : {dead, running}) std::ofstream(planted) << "cut short";
    ServerProcess server(
        demo_server_options(install, free_udp_port(), {"--nav-cache", cache.path().string()}));
    ASSERT_TRUE(wait_for_main_loop(server)) << server.err();
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(running));
    server.write_stdin("quit\n");
    EXPECT_EQ(server.wait().exit_status, 0) << server.err();
}

}  // namespace
}  // namespace brov::test

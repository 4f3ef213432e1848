// A saver killed at any moment leaves the cache path holding one whole graph:
// the file under the final name is always one of the two it writes, and only
// its temporary files may lie beside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "nav/disk.h"
#include "tests/helpers/nav_cache_graphs.h"
#include "tests/server_process.h"
#include "testing/temp_dir.h"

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

}  // namespace
}  // namespace brov::test

// Saves the kill test's two graphs in turn to one cache path until it is
// killed: nav_cache_saver <path>. Says "saved" once the first save is done.
#include <cstdio>
#include <filesystem>

#include "nav/disk.h"
#include "tests/helpers/nav_cache_graphs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nav_cache_saver <path>\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const brov::nav::NavGraph graphs[2] = {brov::nav::testing::kill_test_graph(0),
                                           brov::nav::testing::kill_test_graph(1)};
    for (unsigned long i = 0;; ++i) {
        brov::nav::save_nav_cache_file(brov::nav::testing::KILL_TEST_KEY, path, graphs[i % 2]);
        if (i == 0) {
            std::fprintf(stdout, "saved\n");
            std::fflush(stdout);
        }
    }
}

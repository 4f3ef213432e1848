// Writes navigation cache files as the seed corpus of the cache file fuzz
// target: write_nav_cache_seeds <directory>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "nav/disk.h"
#include "nav/graph_testing.h"

namespace {

// Builds four navigation graphs, from an empty one to one that uses the optional edge and node
// data, and writes each in two forms. The payload from write_nav_payload is saved as it is, and
// also wrapped with the key by nav_cache_file_bytes. nav_seed_rich edits a small lattice and then
// finishes it again, so finish_nav_graph must stay after the last edit.
brov::nav::NavGraph nav_seed_rich() {
    brov::nav::NavGraph graph = brov::nav::testing::lattice_graph(3, 2, 40.0f);
    graph.edges[0][0].flag0 = true;
    graph.edges[0][0].waypoint = std::array<float, 2>{1.5f, -2.5f};
    // These indices need node 4 to have at least two edges, so a smaller lattice would break them.
    graph.edges[4][1].flag4 = true;
    graph.edges[4][1].via_point = brov::math::Vec3{3, 4, 5};
    graph.edges[2][0].flag3 = true;
    graph.floorless_nodes = {1, 5};
    // The list is deliberately unsorted and names node 4 twice.
    graph.seed_nodes = {4, 0, 4};
    graph.ladder_boxes = {{{9, 9, 9}, {10, 10, 10}}};
    graph.cells[brov::nav::NavCell{-3, 3}] = {};
    brov::nav::finish_nav_graph(graph);
    return graph;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_nav_cache_seeds <directory>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // The fuzz target's key.
    const std::vector<std::uint8_t> key = {'s', 'e', 'e', 'd'};
    const std::vector<std::pair<const char*, brov::nav::NavGraph>> seeds = {
        {"empty", brov::nav::testing::finished_graph_from({}, {}, 32.0f)},
        {"pair", brov::nav::testing::finished_graph_from({{0, 0, 0}, {48, 0, 0}}, {{0, 1}, {1, 0}})},
        {"lattice", brov::nav::testing::lattice_graph(4, 4)},
        {"rich", nav_seed_rich()},
    };
    for (const auto& [name, graph] : seeds) {
        const std::vector<std::uint8_t> payload = brov::nav::write_nav_payload(graph);
        const std::vector<std::uint8_t> file = brov::nav::nav_cache_file_bytes(key, payload);
        // The pairs hold pointers, so neither buffer is copied; both outlive this loop.
        for (const auto& [suffix, bytes] : {std::pair{".nav", &file}, std::pair{".payload", &payload}}) {
            std::ofstream out(dir / (std::string(name) + suffix), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        }
    }
    return 0;
}

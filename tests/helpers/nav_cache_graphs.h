#pragma once
// The two graphs the cache kill test's saver writes in turn, and the key it
// writes them under (tests only).

#include <cstdint>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::nav::testing {

inline const std::vector<std::uint8_t> KILL_TEST_KEY = {'k', 'i', 'l', 'l'};

// Two graphs of different sizes, so a torn file cannot pass for either.
inline NavGraph kill_test_graph(int which) {
    NavGraph graph = which == 0 ? lattice_graph(40, 40, 40.0f) : lattice_graph(7, 90, 32.0f);
    graph.edges[0][0].flag0 = true;
    graph.seed_nodes = {static_cast<std::uint32_t>(which)};
    finish_nav_graph(graph);
    return graph;
}

}  // namespace brov::nav::testing

// The graph's finishing and its nearest-node lookup: `finish_nav_graph` on a
// 10,000-node lattice, reported per 1,000 nodes and against one plain pass
// over all its edges in the same run; and `nearest_node` per query against a
// bare probe of the 25 cells of its window in the same map.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "nav/finish.h"
#include "nav/graph.h"
#include "nav/graph_testing.h"

namespace {

namespace nav = brov::nav;

constexpr std::uint32_t SIDE = 100;  // 10,000 nodes

double bench_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FinishLattice(benchmark::State& state) {
    const nav::NavGraph base = nav::testing::lattice_graph(SIDE, SIDE);
    nav::NavGraph graph = base;
    graph.seed_nodes = {0};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        nav::finish_nav_graph(graph);
        benchmark::DoNotOptimize(graph.component_reach.data());
    }
    const double finish_seconds = bench_seconds_since(start);

    // The peer: every edge looked at once.
    const auto peer_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        std::uint64_t sum = 0;
        for (const std::vector<nav::NavEdge>& edges : graph.edges) {
            for (const nav::NavEdge& edge : edges) sum += edge.target + (edge.flag3 ? 1U : 0U);
        }
        benchmark::DoNotOptimize(sum);
    }
    const double peer_seconds = bench_seconds_since(peer_start);
    const double iterations = static_cast<double>(state.iterations());
    const double thousands = static_cast<double>(graph.positions.size()) / 1000.0;
    state.counters["us_per_1000_nodes"] = iterations > 0 ? finish_seconds * 1e6 / iterations / thousands : 0;
    state.counters["finish_over_edge_pass"] = peer_seconds > 0 ? finish_seconds / peer_seconds : 0;
}
BENCHMARK(BM_FinishLattice);

void BM_NearestNode(benchmark::State& state) {
    const nav::NavGraph graph = nav::testing::lattice_graph(SIDE, SIDE);
    std::mt19937 rng(149);
    std::uniform_real_distribution<float> across(0.0f, static_cast<float>(SIDE) * graph.spacing);
    std::uniform_real_distribution<float> height(-30.0f, 30.0f);
    std::vector<brov::math::Vec3> points(1024);
    for (brov::math::Vec3& p : points) p = {across(rng), across(rng), height(rng)};

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const brov::math::Vec3& p : points) benchmark::DoNotOptimize(nav::nearest_node(graph, p));
    }
    const double lookup_seconds = bench_seconds_since(start);

    // The peer: the same 25 cells found in the map, their nodes not scored.
    const auto peer_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        for (const brov::math::Vec3& p : points) {
            const nav::NavCell centre = nav::cell_of_point(graph, p);
            std::size_t found = 0;
            for (std::int32_t dy = -2; dy <= 2; ++dy) {
                for (std::int32_t dx = -2; dx <= 2; ++dx) {
                    found += graph.cells.count(nav::NavCell{centre.cx + dx, centre.cy + dy});
                }
            }
            benchmark::DoNotOptimize(found);
        }
    }
    const double peer_seconds = bench_seconds_since(peer_start);
    const double queries = static_cast<double>(state.iterations()) * static_cast<double>(points.size());
    state.counters["ns_per_query"] = queries > 0 ? lookup_seconds * 1e9 / queries : 0;
    state.counters["lookup_over_cell_probe"] = peer_seconds > 0 ? lookup_seconds / peer_seconds : 0;
}
BENCHMARK(BM_NearestNode);

}  // namespace

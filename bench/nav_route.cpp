// Route search per query on a 10,000-node lattice (100 × 100 at spacing 32,
// eight neighbours, some jump and damaging-drop edges) between fixed-seed
// start and goal pairs: whole searches, and searches sliced at the
// follower's 2,000 expansions a call. Each reports against a plain
// breadth-first pass over the same graph in the same run (how many
// whole-graph passes one query costs), and how many queries fit one 50 ms
// tick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "nav/finish.h"
#include "nav/graph.h"
#include "nav/graph_testing.h"
#include "nav/route_search.h"

namespace {

namespace nav = brov::nav;

constexpr std::uint32_t ROUTE_SIDE = 100;
constexpr float ROUTE_SPACING = 32.0f;
constexpr std::size_t ROUTE_PAIRS = 64;
constexpr std::uint32_t ROUTE_SLICE = 2000;
constexpr double ROUTE_TICK_SECONDS = 0.05;

double route_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every node linked both ways to its eight neighbours; every 7th edge a
// jump, every 29th a damaging drop; heights rolling gently.
nav::NavGraph route_lattice() {
    // Positions are pushed row by row, x fastest, so the node at (x, y) has index y * ROUTE_SIDE +
    // x. The pairs below and the node numbers in BM_RouteSliced rely on that order.
    std::vector<brov::math::Vec3> positions;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t y = 0; y < ROUTE_SIDE; ++y) {
        for (std::uint32_t x = 0; x < ROUTE_SIDE; ++x) {
            // Heights stay within 0 to 15: x = 3, y = 2 gives (21 + 6) % 16 = 11.
            positions.push_back({static_cast<float>(x) * ROUTE_SPACING, static_cast<float>(y) * ROUTE_SPACING,
                                 static_cast<float>((x * 7 + y * 3) % 16)});
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // Widened to signed 64 bits before the offset is added, so x = 0 with dx = -1
                    // gives -1 and is rejected below, where unsigned arithmetic would wrap.
                    const std::int64_t nx = std::int64_t{x} + dx;
                    const std::int64_t ny = std::int64_t{y} + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= ROUTE_SIDE || ny >= ROUTE_SIDE) continue;
                    // Only the outgoing direction is added here; the reverse comes when the loop
                    // reaches the neighbour. Inner nodes get 8 edges, border nodes 5 and corners
                    // 3.
                    pairs.emplace_back(y * ROUTE_SIDE + x, static_cast<std::uint32_t>(ny * ROUTE_SIDE + nx));
                }
            }
        }
    }
    nav::NavGraph graph = nav::testing::graph_from(std::move(positions), pairs, ROUTE_SPACING);
    // Runs on across nodes instead of restarting at each, so the flags don't fall on the same
    // directions everywhere. An edge can carry both: k = 185 leaves 3 modulo 7 and 11 modulo 29.
    std::size_t k = 0;
    for (std::vector<nav::NavEdge>& edges : graph.edges) {
        for (nav::NavEdge& edge : edges) {
            edge.flag0 = k % 7 == 3;
            edge.flag3 = k % 29 == 11;
            ++k;
        }
    }
    // Seeds and edge flags are set before finishing, so that it works on the same graph the
    // searches will use.
    graph.seed_nodes = {0};
    nav::finish_nav_graph(graph);
    return graph;
}

// The generator is seeded anew on each call, so the whole and the sliced benchmark search the same
// pairs. Both bounds are inclusive, 0 to 9999, and a pair may have the same node at both ends.
std::vector<std::pair<std::uint32_t, std::uint32_t>> route_pairs() {
    std::mt19937 rng(156);
    std::uniform_int_distribution<std::uint32_t> node(0, ROUTE_SIDE * ROUTE_SIDE - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out(ROUTE_PAIRS);
    for (auto& p : out) p = {node(rng), node(rng)};
    return out;
}

// The peer: one breadth-first pass from `start` over every edge.
std::size_t route_breadth_first(const nav::NavGraph& graph, std::uint32_t start, std::vector<std::uint8_t>& seen,
                                std::vector<std::uint32_t>& queue) {
    // Refilled on each call because the caller hands in the same buffers again; their capacity is
    // kept, so later passes need not allocate.
    seen.assign(graph.positions.size(), 0);
    queue.clear();
    queue.push_back(start);
    seen[start] = 1;
    // Entries are never removed: `head` walks the vector while it grows. Indexing stays valid when
    // push_back reallocates, where an iterator would not.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        for (const nav::NavEdge& edge : graph.edges[queue[head]]) {
            if (seen[edge.target] != 0) continue;
            // Marked when queued, not when visited, so a node reached over several edges enters
            // the queue once.
            seen[edge.target] = 1;
            queue.push_back(edge.target);
        }
    }
    return queue.size();
}

// Runs as many passes as the benchmark ran queries, one from each pair's start. The goal is
// ignored because a pass never stops early.
double route_peer_seconds_per_pass(const nav::NavGraph& graph,
                                   const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                   std::int64_t rounds) {
    std::vector<std::uint8_t> seen;
    std::vector<std::uint32_t> queue;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < rounds; ++i) {
        for (const auto& [from, to] : pairs) {
            (void)to;
            benchmark::DoNotOptimize(route_breadth_first(graph, from, seen, queue));
        }
    }
    const double passes = static_cast<double>(rounds) * static_cast<double>(pairs.size());
    return passes > 0 ? route_seconds_since(start) / passes : 0;
}

// Both times are seconds for one unit of work: a query of 0.0005 s reports 500 us and 100 queries
// per tick.
void route_report(benchmark::State& state, double query_seconds, double peer_seconds) {
    state.counters["us_per_query"] = query_seconds * 1e6;
    state.counters["query_over_bfs_pass"] = peer_seconds > 0 ? query_seconds / peer_seconds : 0;
    state.counters["queries_per_tick"] = query_seconds > 0 ? ROUTE_TICK_SECONDS / query_seconds : 0;
}

void BM_RouteWhole(benchmark::State& state) {
    const nav::NavGraph graph = route_lattice();
    const auto pairs = route_pairs();
    std::size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [from, to] : pairs) {
            const auto path = nav::find_path(graph, from, to, {});
            found += path ? 1 : 0;
            benchmark::DoNotOptimize(path);
        }
    }
    const double queries = static_cast<double>(state.iterations()) * static_cast<double>(pairs.size());
    // The clock is read here, before the peer passes run in the next statement, so their time
    // stays out of the query time.
    const double query_seconds = queries > 0 ? route_seconds_since(start) / queries : 0;
    route_report(state, query_seconds, route_peer_seconds_per_pass(graph, pairs, state.iterations()));
    state.counters["found_share"] = queries > 0 ? static_cast<double>(found) / queries : 0;
}
BENCHMARK(BM_RouteWhole)->Unit(benchmark::kMillisecond);

// As a follower asks: jitter, a give-way list, jump costs and a penalised
// pair, resumed 2,000 expansions at a time.
void BM_RouteSliced(benchmark::State& state) {
    const nav::NavGraph graph = route_lattice();
    const auto pairs = route_pairs();
    // Built once, outside the timed loop, and handed to each request. Nodes 5050 to 5052 lie side
    // by side in row 50, from column 50, in the middle of the lattice.
    const nav::SharedNodeList give_way =
        std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{5050, 5051, 5052});
    std::size_t slices = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const auto& [from, to] : pairs) {
            // Each query starts from a new request, and its setup is timed along with the search.
            nav::PathRequest request = nav::init_path_search(graph, from, to, {});
            nav::with_give_way_nodes(request, give_way);
            // Depends only on the start node, so a pair gets the same jitter seed in every
            // iteration.
            request.jitter_seed = 0x5EEDull + from;
            request.flag0_extra_cost = 64.0f;
            // Node 5150 is row 51, column 50, the direct neighbour of 5050 one row up.
            request.penalised_pairs = {{5050, 5150}};
            nav::PathResult result;
            do {
                // Set again for each call, so every slice starts with the full 2,000. The request
                // is kept between calls, and any outcome other than BudgetExhausted ends the loop,
                // whether or not a path was found.
                std::uint32_t budget = ROUTE_SLICE;
                result = nav::astar_search(request, graph, budget);
                ++slices;
            } while (result.outcome == nav::PathOutcome::BudgetExhausted);
            benchmark::DoNotOptimize(result.path.data());
        }
    }
    const double queries = static_cast<double>(state.iterations()) * static_cast<double>(pairs.size());
    const double query_seconds = queries > 0 ? route_seconds_since(start) / queries : 0;
    route_report(state, query_seconds, route_peer_seconds_per_pass(graph, pairs, state.iterations()));
    // At least 1, since the loop calls the search before testing the outcome; 96 slices over 64
    // queries would give 1.5.
    state.counters["slices_per_query"] = queries > 0 ? static_cast<double>(slices) / queries : 0;
}
BENCHMARK(BM_RouteSliced)->Unit(benchmark::kMillisecond);

}  // namespace

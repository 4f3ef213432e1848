// The graph build's parallel map over its lattice walks: 10,000 node pairs
// of the demo room, each walked from one lattice point to a neighbour's with
// the CoD1/UO move, once on one thread and once on all of them in the same
// run. one_thread_over_all is the scaling (the wall time of one thread over
// that of all, ideally the thread count); the per-1,000-items times are
// the wall times of each run per 1,000 pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "game/cod1/nav_probe.h"
#include "nav/graph_testing.h"
#include "nav/parallel.h"
#include "nav/phases.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace nav = brov::nav;
namespace world = brov::world;

constexpr std::uint32_t NAV_PARALLEL_PAIRS = 10000;
constexpr std::uint32_t NAV_PARALLEL_SIDE = 11;  // lattice points across the room's floor

// The room's floor lattice at spacing 48 (-240..240 on x and y), standing 1
// unit up, and the pairs: a seeded draw of a node and one of its eight
// lattice neighbours.
struct NavParallelRoom {
    nav::NavGraph graph;
    std::vector<nav::PendingLink> links;
};

NavParallelRoom nav_parallel_room() {
    std::vector<brov::math::Vec3> positions;
    for (std::uint32_t y = 0; y < NAV_PARALLEL_SIDE; ++y)
        for (std::uint32_t x = 0; x < NAV_PARALLEL_SIDE; ++x)
            positions.push_back({-240.0f + 48.0f * static_cast<float>(x), -240.0f + 48.0f * static_cast<float>(y), 1});
    NavParallelRoom room{nav::testing::graph_from(std::move(positions)), {}};
    std::mt19937 draw(150);
    std::uniform_int_distribution<std::int32_t> cell(0, NAV_PARALLEL_SIDE - 1);
    std::uniform_int_distribution<std::int32_t> step(-1, 1);
    while (room.links.size() < NAV_PARALLEL_PAIRS) {
        const std::int32_t x = cell(draw);
        const std::int32_t y = cell(draw);
        const std::int32_t nx = x + step(draw);
        const std::int32_t ny = y + step(draw);
        const auto side = static_cast<std::int32_t>(NAV_PARALLEL_SIDE);
        if ((nx == x && ny == y) || nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
        nav::PendingLink link;
        link.from = static_cast<std::uint32_t>(y * side + x);
        link.near = static_cast<std::uint32_t>(ny * side + nx);
        room.links.push_back(link);
    }
    return room;
}

double nav_parallel_seconds(const world::CollisionWorld& w, const NavParallelRoom& room, unsigned threads) {
    const unsigned previous = nav::set_parallel_hardware_threads_for_tests(threads);
    const auto start = std::chrono::steady_clock::now();
    const auto answers = nav::parallel_map(room.links, [&](const nav::PendingLink& link) {
        return nav::pending_link_walk(w, room.graph, link);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nav::set_parallel_hardware_threads_for_tests(previous);
    benchmark::DoNotOptimize(answers.data());
    return seconds;
}

void BM_NavParallelLatticeWalks(benchmark::State& state) {
    const world::CollisionWorld w = world::build_collision_world(brov::tools::scene_demo_map().record, {});
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<brov::game::cod1::NavProbeCod1>());
    const NavParallelRoom room = nav_parallel_room();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double one = 0;
    double all = 0;
    for (auto _ : state) {
        one += nav_parallel_seconds(w, room, 1);
        all += nav_parallel_seconds(w, room, cores);
    }
    const double runs = static_cast<double>(state.iterations());
    const double thousands = NAV_PARALLEL_PAIRS / 1000.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * NAV_PARALLEL_PAIRS * 2);
    state.counters["one_thread_over_all"] = all > 0 ? one / all : 0;
    state.counters["threads"] = cores;
    state.counters["ms_per_1000_one_thread"] = one / runs / thousands * 1e3;
    state.counters["ms_per_1000_all_threads"] = all / runs / thousands * 1e3;
}
BENCHMARK(BM_NavParallelLatticeWalks)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The breach-stand search of one base on a 21 × 21 lattice with blockers
// around it, on one thread and on eight: "stands/1 thread over 8" is the
// single-threaded time over the eight-threaded time of the same search in
// the same run (the scaling; at most 8 on a machine with 8 cores).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <vector>

#include "bots/cod1/breach.h"
#include "bots/cod1/breach_testing.h"
#include "nav/graph_testing.h"
#include "world/collision/world.h"

namespace {

using namespace brov;
using math::Vec3;

struct StandBench : bots::cod1::testing::BreachCubes {
    nav::NavGraph graph = nav::testing::lattice_graph(21, 21, 100.0f);
    world::CollisionWorld world;
    Vec3 base{1000, 1000, 0};

    StandBench() {
        nav::finish_nav_graph(graph);
        cube(base, 32);
        for (float a : {-450.0f, 450.0f}) {
            cube({base[0] + a, base[1], 30}, 40);
            cube({base[0], base[1] + a, 30}, 40);
        }
    }

    double time(std::size_t threads, int runs) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            benchmark::DoNotOptimize(bots::cod1::first_clear_stand_per_sector(graph, world, models, base, threads));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    }
};

void BM_BreachStands(benchmark::State& bench) {
    StandBench scene;
    const double one = scene.time(1, 20);
    double total = 0.0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bots::cod1::first_clear_stand_per_sector(scene.graph, scene.world, scene.models,
                                                                           scene.base, 8));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double eight = total / static_cast<double>(bench.iterations());
    bench.counters["stands/1 thread over 8"] = eight > 0.0 ? one / eight : 0.0;
}
BENCHMARK(BM_BreachStands)->Unit(benchmark::kMicrosecond);

}  // namespace

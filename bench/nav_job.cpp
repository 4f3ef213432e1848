// A navigation job's graph taken at each level of the cache: from the
// registry's finished graphs, from the cache file (a fresh registry), and
// built on the demo room with the CoD1/UO move (a fresh registry, no file).
// file_over_registry and build_over_file are what each level saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "base/log.h"
#include "game/cod1/nav_probe.h"
#include "nav/cache_key.h"
#include "nav/job_input.h"
#include "nav/load_or_build.h"
#include "nav/registry.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace nav = brov::nav;
namespace world = brov::world;

// The clock is read again only after the full expression holding `run()` has ended, so the time
// covers the call and the destruction of the value it returned. Passing that value to
// DoNotOptimize keeps the compiler from dropping work whose result nobody reads.
template <typename Run>
double nav_job_bench_seconds(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NavJobRegistryFileAndBuild(benchmark::State& state) {
    brov::log::init("warn", "never");
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<brov::game::cod1::NavProbeCod1>());
    auto demo = std::make_shared<const world::CollisionWorld>(
        world::build_collision_world(brov::tools::scene_demo_map().record, {}));
    nav::LevelNavSource source;
    source.collision = demo;
    source.seed_points = {{-128, -128, 8}, {-128, -48, 16}};
    source.map_identity = 0xde70;
    const brov::testing::TempDir dir;
    nav::NavJobContext job;
    job.input = nav::build_nav_job_input("mp_demo", *demo, source, 0);
    job.snapshot = demo;
    job.lists = std::make_shared<const nav::LevelNavSource>(source);
    job.map_identity = source.map_identity;
    // Copied before `key_and_path` is set on `job`, so this job names no cache file. Taking the
    // copy after the next line would turn the build measurement into another file load.
    nav::NavJobContext unsaved = job;
    job.key_and_path = nav::nav_cache_key_and_path_in(job.input, job.map_identity, dir.path(), 1);
    // The untimed load into `kept` has to come before the loop: it pays for the build once, so
    // that the timed calls find the graph in this registry and in the file.
    nav::NavRegistry kept;
    (void)nav::load_or_build_nav(kept, job);
    double registry = 0;
    double file = 0;
    double built = 0;
    for (auto _ : state) {
        registry += nav_job_bench_seconds([&] { return nav::load_or_build_nav(kept, job); });
        // A new registry on each call holds no graph from an earlier one; its construction and
        // destruction are part of the time.
        file += nav_job_bench_seconds([&] {
            nav::NavRegistry fresh;
            return nav::load_or_build_nav(fresh, job);
        });
        built += nav_job_bench_seconds([&] {
            nav::NavRegistry fresh;
            return nav::load_or_build_nav(fresh, unsaved);
        });
    }
    const double runs = static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so the ratio needs no division by `runs`.
    state.counters["file_over_registry"] = registry > 0 ? file / registry : 0;
    state.counters["build_over_file"] = file > 0 ? built / file : 0;
    state.counters["us_registry"] = registry / runs * 1e6;
    state.counters["us_file"] = file / runs * 1e6;
    state.counters["ms_build"] = built / runs * 1e3;
}
// The fixed count makes `runs` 3: build times summing to 0.6 s are reported as 200 ms.
BENCHMARK(BM_NavJobRegistryFileAndBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

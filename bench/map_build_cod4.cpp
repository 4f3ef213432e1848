// The CoD4 map build on a synthetic map zone of 20,000 surfaces (80,000
// vertices), 500 materials and 2,000 static models over 20 xmodels, against
// the keep-set walk of the same zone from its inflated image in the same
// run. `build_over_walk` is what the build adds to a map load's walk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cod4/map.h"
#include "cod4/walk.h"
#include "cod4/zone.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace {

const std::vector<std::uint8_t>& bench_map_image() {
    static const std::vector<std::uint8_t> image = brov::tools::cod4_scaled_map_zone({20000, 500, 2000, 20});
    return image;
}

brov::cod4::ZoneAssets bench_walk() {
    auto header = brov::cod4::read_zone_header(std::make_unique<brov::cod4::MemoryZoneStream>(bench_map_image()));
    if (!header) std::abort();
    auto walked = brov::cod4::walk_zone_assets_srv(std::move(*header), true);
    if (!walked) std::abort();
    return std::move(*walked);
}

void BM_MapBuildCod4(benchmark::State& state) {
    double walk = 0;
    double build = 0;
    std::size_t surfaces = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const brov::cod4::ZoneAssets zone = bench_walk();
        const auto walked = std::chrono::steady_clock::now();
        auto map = brov::cod4::build_map_cod4(zone);
        const auto built = std::chrono::steady_clock::now();
        if (!map) std::abort();
        surfaces = map->surfaces.size();
        benchmark::DoNotOptimize(map);
        walk += std::chrono::duration<double>(walked - start).count();
        build += std::chrono::duration<double>(built - walked).count();
    }
    state.counters["surfaces"] = static_cast<double>(surfaces);
    state.counters["build_ms"] = build * 1e3 / static_cast<double>(state.iterations());
    state.counters["build_over_walk"] = build / walk;
}
BENCHMARK(BM_MapBuildCod4)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

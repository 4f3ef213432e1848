// Loading a navigation cache file of a 10,000-node lattice (reading the
// container, parsing the payload and finishing the graph) against writing
// the same graph's payload bytes, as a ratio measured in the same run, and
// the load time per 1,000 nodes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "nav/disk.h"
#include "nav/graph_testing.h"

namespace {

void BM_NavCacheLoadAgainstPayloadWrite(benchmark::State& state) {
    const brov::nav::NavGraph lattice = brov::nav::testing::lattice_graph(100, 100);
    const std::vector<std::uint8_t> key = {'b', 'e', 'n', 'c', 'h'};
    const std::vector<std::uint8_t> file =
        brov::nav::nav_cache_file_bytes(key, brov::nav::write_nav_payload(lattice));
    double load_seconds = 0;
    double write_seconds = 0;
    std::uint64_t loads = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto payload = brov::nav::nav_cache_file_payload(file, key);
        auto loaded = brov::nav::read_nav_payload(payload.value(), {});
        benchmark::DoNotOptimize(loaded);
        load_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        auto written = brov::nav::write_nav_payload(lattice);
        benchmark::DoNotOptimize(written);
        write_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++loads;
    }
    state.counters["load_over_payload_write"] = write_seconds > 0 ? load_seconds / write_seconds : 0;
    state.counters["load_us_per_1000_nodes"] =
        loads > 0 ? load_seconds / static_cast<double>(loads) / 10.0 * 1e6 : 0;
}
BENCHMARK(BM_NavCacheLoadAgainstPayloadWrite)->Unit(benchmark::kMillisecond);

}  // namespace

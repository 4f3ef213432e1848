// CoD2 level starts of the demo map: a fresh read of the map against a
// restart that reuses the map data of the running level. The timed loop is
// the reuse; the fresh starts are timed in the same run, and "reuse/fresh"
// is the reuse's time over theirs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/rules_level.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod2_demo_install.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod2;

double seconds_of(const std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Cod2LevelReuseAgainstFreshRead(benchmark::State& state) {
    brov::testing::TempDir dir;
    if (!tools::make_cod2_demo_install(dir.path())) {
        state.SkipWithError("the demo install is not written");
        return;
    }
    auto mounted = fs::mount_game_dir(dir / "main", std::nullopt);
    if (!mounted) {
        state.SkipWithError(mounted.error().joined().c_str());
        return;
    }
    std::shared_ptr<fs::FileSet> files(std::move(*mounted));
    Cod2Host host(hosts::cod2::testing::new_server(), std::make_unique<Cod2CycleLevel>());
    host.map_name = "mp_demo";
    host.gametype = "dm";

    constexpr int FRESH_RUNS = 10;
    double fresh_total = 0.0;
    for (int i = 0; i < FRESH_RUNS; ++i) {
        host.game_state.reset();
        const auto start = std::chrono::steady_clock::now();
        Status started = cod2_start_level(host, files, Cod2LevelCarry{});
        fresh_total += seconds_of(start);
        if (!started) {
            state.SkipWithError(started.error().joined().c_str());
            return;
        }
    }

    double reuse_total = 0.0;
    for (auto _ : state) {
        Cod2LevelCarry carry;
        carry.previous_map_data = dynamic_cast<Cod2LevelRules&>(*host.game_state).map_data;
        const auto start = std::chrono::steady_clock::now();
        Status started = cod2_start_level(host, files, std::move(carry));
        reuse_total += seconds_of(start);
        if (!started) {
            state.SkipWithError(started.error().joined().c_str());
            return;
        }
    }
    const double reuse = reuse_total / static_cast<double>(state.iterations());
    const double fresh = fresh_total / FRESH_RUNS;
    state.counters["reuse/fresh"] = fresh > 0.0 ? reuse / fresh : 0.0;
    state.counters["fresh loads/s"] = fresh > 0.0 ? 1.0 / fresh : 0.0;
    state.counters["reused loads/s"] = reuse > 0.0 ? 1.0 / reuse : 0.0;
}
BENCHMARK(BM_Cod2LevelReuseAgainstFreshRead)->Unit(benchmark::kMicrosecond);

}  // namespace

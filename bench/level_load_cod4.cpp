// The CoD4 level load of the demo map: a second load, which reads only the
// map zone, against the first load of a process, which reads the five
// common zones too, in the same run. `second_over_first` is the share of a
// first load that a map change costs (1: the common zones cost nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/log.h"
#include "engine/records.h"
#include "hosts/cod4/cycle/level_load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace {

struct DemoInstall {
    brov::testing::TempDir dir;
    brov::cod4::Cod4Install install;

    DemoInstall() {
        if (!brov::tools::make_cod4_demo_install(dir.path())) std::abort();
        std::optional<brov::cod4::Cod4Install> found = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!found) std::abort();
        install = *found;
    }
};

DemoInstall& demo_install() {
    static DemoInstall in;
    return in;
}

void BM_Cod4SecondLevelLoadAgainstTheFirst(benchmark::State& state) {
    brov::log::init("error", "never");
    DemoInstall& in = demo_install();
    double first = 0;
    double second = 0;
    for (auto _ : state) {
        brov::engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
        brov::hosts::cod4::Cod4Host host(brov::engine::build_server<brov::GameKind::Cod4>(settings, 7), in.install,
                                         std::make_unique<brov::hosts::cod4::Cod4CycleLevel>());
        const auto start = std::chrono::steady_clock::now();
        if (!host.level->level_load_cod4(host)) std::abort();
        const auto loaded = std::chrono::steady_clock::now();
        if (!host.level->level_load_cod4(host)) std::abort();
        const auto reloaded = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(host.baselines.size());
        first += std::chrono::duration<double>(loaded - start).count();
        second += std::chrono::duration<double>(reloaded - loaded).count();
    }
    state.counters["second_over_first"] = second / first;
}
BENCHMARK(BM_Cod4SecondLevelLoadAgainstTheFirst)->Unit(benchmark::kMillisecond);

}  // namespace

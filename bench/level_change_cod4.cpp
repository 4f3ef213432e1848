// The CoD4 restart of the demo level with two clients kept: a fast restart
// in place (the level state started again from the kept setup, three settle
// frames) against a full reload of the same map through the map change
// (the map zone read again, the setup rebuilt), both timed in the same run.
// `fast_over_full` is the share of a reload that a fast restart costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/log.h"
#include "engine/records.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/cycle/restart.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace {

namespace cod4 = brov::hosts::cod4;

struct DemoLevelChange {
    brov::testing::TempDir dir;
    std::optional<cod4::Cod4Host> host;

    DemoLevelChange() {
        if (!brov::tools::make_cod4_demo_install(dir.path())) std::abort();
        std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!install) std::abort();
        brov::engine::StartSettings settings{"mp_demo", "brov", "dm", 8, 0, true, 7};
        host.emplace(brov::engine::build_server<brov::GameKind::Cod4>(settings, 7), *install,
                     std::make_unique<cod4::Cod4CycleLevel>());
        host->pause = [](std::chrono::nanoseconds) {};
        if (!host->level->level_load_cod4(*host)) std::abort();
        cod4::testing::connect_client_cod4(*host, 0, brov::engine::ConnState::Active);
        cod4::testing::connect_client_cod4(*host, 1, brov::engine::ConnState::Active);
    }
};

double timed_restart(cod4::Cod4Host& host, bool fast) {
    host.outgoing.clear();
    const auto start = std::chrono::steady_clock::now();
    if (!cod4::map_restart_cod4(host, fast)) std::abort();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(host.baselines.size());
    return took;
}

void BM_Cod4FastRestartAgainstFullReload(benchmark::State& state) {
    brov::log::init("error", "never");
    static DemoLevelChange demo;
    cod4::Cod4Host& host = *demo.host;
    double fast = 0;
    double full = 0;
    for (auto _ : state) {
        fast += timed_restart(host, true);
        full += timed_restart(host, false);
    }
    state.counters["fast_over_full"] = full > 0 ? fast / full : 0;
}
BENCHMARK(BM_Cod4FastRestartAgainstFullReload)->Unit(benchmark::kMillisecond);

}  // namespace

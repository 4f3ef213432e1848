// The main loop's own cost per idle tick: no datagrams, an empty command
// queue, one frame of the CoD2 host without a level, on an injected clock
// that never sleeps.
#include <benchmark/benchmark.h>

#include "engine/main_loop.h"
#include "engine/main_loop_testing.h"
#include "engine/records.h"
#include "hosts/cod2/host.h"

namespace {

using brov::hosts::cod2::Cod2Host;
using namespace brov::platform;

void BM_IdleTick(benchmark::State& state) {
    brov::engine::StartSettings settings{"mp_bench", "bench", "dm", 8, 0, true, 1};
    Cod2Host host(brov::engine::build_server<brov::GameKind::Cod2>(settings, 1));
    brov::engine::testing::FakeNetwork net;
    brov::engine::MainLoop<Cod2Host, brov::engine::testing::FakeNetwork> loop(
        host, net, nullptr, brov::engine::LoopSettings{}, std::make_shared<std::atomic<bool>>(false),
        std::make_shared<std::atomic<bool>>(false));
    if (!loop.start()) state.SkipWithError("start failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop.tick());
        loop.wait();
    }
}
BENCHMARK(BM_IdleTick);

}  // namespace

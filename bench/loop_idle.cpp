// The main loop's own cost per idle tick: no datagrams, an empty command
// queue, one frame of an empty host, on an injected clock that never sleeps.
#include <benchmark/benchmark.h>

#include "engine/main_loop.h"
#include "engine/main_loop_testing.h"
#include "server/empty_hosts.h"

namespace {

using namespace brov::server;
using namespace brov::platform;

void BM_IdleTick(benchmark::State& state) {
    EmptyHostCod2 host;
    brov::engine::testing::FakeNetwork net;
    brov::engine::MainLoop<EmptyHostCod2, brov::engine::testing::FakeNetwork> loop(host, net, nullptr, brov::engine::LoopSettings{},
                                                       std::make_shared<std::atomic<bool>>(false),
                                                       std::make_shared<std::atomic<bool>>(false));
    if (!loop.start()) state.SkipWithError("start failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(loop.tick());
        loop.wait();
    }
}
BENCHMARK(BM_IdleTick);

}  // namespace

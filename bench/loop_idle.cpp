// The main loop's own cost per idle tick: no datagrams, an empty command
// queue, one frame of an empty host, on an injected clock that never sleeps.
#include <benchmark/benchmark.h>

#include "server/empty_hosts.h"
#include "server/loop_test_host.h"
#include "server/main_loop.h"

namespace {

using namespace brov::server;

void BM_IdleTick(benchmark::State& state) {
    EmptyHostCod2 host;
    testing::FakeNetwork net;
    MainLoop<EmptyHostCod2, testing::FakeNetwork> loop(host, net, nullptr, LoopSettings{},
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

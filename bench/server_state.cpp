// Draw rates of the game random source in both modes, and the configstring
// search over a full range.
#include <benchmark/benchmark.h>

#include <string>

#include "common/game_random.h"
#include "server/engine/configstrings.h"

namespace {

void BM_DrawXorshift(benchmark::State& state) {
    brov::GameRandom g;
    for (auto _ : state) benchmark::DoNotOptimize(brov::game_random(g));
}
BENCHMARK(BM_DrawXorshift);

void BM_DrawLagged(benchmark::State& state) {
    auto g = brov::GameRandom::lagged(1);
    for (auto _ : state) benchmark::DoNotOptimize(brov::game_random(g));
}
BENCHMARK(BM_DrawLagged);

void BM_FloatDrawLagged(benchmark::State& state) {
    auto g = brov::GameRandom::lagged(1);
    for (auto _ : state) benchmark::DoNotOptimize(brov::level_random_float(g));
}
BENCHMARK(BM_FloatDrawLagged);

void BM_FindConfigstringFullRange(benchmark::State& state) {
    using namespace brov::server;
    const ConfigStringLayout& layout = cs_layout_cod11();
    ConfigStrings cs(layout.table_length);
    auto alloc = ConfigStringAllocator::create(cs, layout);
    for (int i = 0;; ++i) {
        if (!configstring_index_for(alloc, cs, ConfigStringKind::Model, "xmodel/model_" + std::to_string(i))) break;
    }
    for (auto _ : state) {
        // Absent: the search walks the whole handed-out range.
        benchmark::DoNotOptimize(find_configstring(alloc, cs, ConfigStringKind::Model, "XMODEL/ABSENT"));
    }
}
BENCHMARK(BM_FindConfigstringFullRange);

}  // namespace

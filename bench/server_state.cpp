// Draw rates of the game random source in both modes, and the configstring
// search over a full range.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/configstrings.h"
#include "math/game_random.h"

namespace {

void BM_DrawXorshift(benchmark::State& state) {
    brov::math::GameRandom g;
    // The generator is built outside the timed loop, so only draws are measured; DoNotOptimize
    // keeps the compiler from dropping the unused result.
    for (auto _ : state) benchmark::DoNotOptimize(brov::math::game_random(g));
}
BENCHMARK(BM_DrawXorshift);

void BM_DrawLagged(benchmark::State& state) {
    auto g = brov::math::GameRandom::lagged(1);
    for (auto _ : state) benchmark::DoNotOptimize(brov::math::game_random(g));
}
BENCHMARK(BM_DrawLagged);

void BM_FloatDrawLagged(benchmark::State& state) {
    auto g = brov::math::GameRandom::lagged(1);
    // Built with the same argument as in BM_DrawLagged, so the two results differ only by the draw
    // function called.
    for (auto _ : state) benchmark::DoNotOptimize(brov::math::level_random_float(g));
}
BENCHMARK(BM_FloatDrawLagged);

void BM_FindConfigstringFullRange(benchmark::State& state) {

    const brov::engine::ConfigStringLayout& layout = brov::engine::cs_layout_cod11();
    brov::engine::ConfigStrings cs(layout.table_length);
    auto alloc = brov::engine::ConfigStringAllocator::create(cs, layout);
    // Untimed fill with no fixed count: each pass asks for a name not used before (model_0,
    // model_1, ...), and the loop ends only when configstring_index_for yields no index.
    for (int i = 0;; ++i) {
        if (!brov::engine::configstring_index_for(alloc, cs, brov::engine::ConfigStringKind::Model, "xmodel/model_" + std::to_string(i))) break;
    }
    for (auto _ : state) {
        // Absent: the search walks the whole handed-out range.
        benchmark::DoNotOptimize(brov::engine::find_configstring(alloc, cs, brov::engine::ConfigStringKind::Model, "XMODEL/ABSENT"));
    }
}
BENCHMARK(BM_FindConfigstringFullRange);

}  // namespace

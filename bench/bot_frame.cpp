// One CoD1 bots' frame (`bot_tick_cod1` through the server's bots' step) on
// the demo room's built graph, with 32 bots in two teams of 16 facing each
// other across the open room, so that every bot sees enemies, asks for
// cover and routes. Two identical records run side by side in the same
// run, one on all the bots' threads and one on the frame thread alone,
// each on its own clock, so that the sight and cover caches age alike:
// `one_tick_share` and `all_tick_share` are the frames' wall time against
// the 50 ms tick, `all_cpu_share` the process CPU time of the threaded
// frame (the workers' spin included) against the tick, and `all_over_one`
// the scaling ratio. The same 32 bots on a capture-the-flag and a
// search-and-destroy level give `tick_share`, the frame against the tick,
// and `deal_share`, the objective and team deal's part of the frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bot_frame_scene.h"
#include "bots/pool.h"
#include "platform/tick_profile.h"

namespace {

using namespace brov;
using bench_scene::BotFrameScene;
using bench_scene::BOTS;
using bench_scene::process_cpu_seconds;
using Clock = std::chrono::steady_clock;

void BM_BotFrameCod1ThirtyTwoBotsAllThreadsAgainstOne(benchmark::State& state) {
    BotFrameScene spread;
    BotFrameScene alone;
    double all_wall = 0;
    double all_cpu = 0;
    double one_wall = 0;
    for (auto _ : state) {
        const double cpu_start = process_cpu_seconds();
        auto start = Clock::now();
        spread.frame();
        all_wall += std::chrono::duration<double>(Clock::now() - start).count();
        all_cpu += process_cpu_seconds() - cpu_start;
        const bots::ScopedBotsThreadCount single(1);
        start = Clock::now();
        alone.frame();
        one_wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (spread.server.bots.manager.records.size() != BOTS || alone.server.bots.manager.records.size() != BOTS) {
        state.SkipWithError("the upkeep changed the bots");
        return;
    }
    // How much of the scene the frames did: the bots whose last sight found
    // an enemy, and those with a cover answer kept.
    std::size_t seeing = 0;
    for (const auto& [slot, entry] : spread.server.bots.driver.sight_cache) seeing += entry.sight.seen ? 1 : 0;
    state.counters["bots_seeing"] = static_cast<double>(seeing);
    state.counters["covers_kept"] = static_cast<double>(spread.server.bots.driver.cover_cache.size());
    const double frames = static_cast<double>(state.iterations());
    state.counters["threads"] = static_cast<double>(bots::bots_thread_count());
    state.counters["nodes"] = static_cast<double>(spread.server.bots.nav.nav_graph->positions.size());
    state.counters["one_tick_share"] = frames > 0 ? one_wall / frames / 0.05 : 0;
    state.counters["all_tick_share"] = frames > 0 ? all_wall / frames / 0.05 : 0;
    state.counters["all_cpu_share"] = frames > 0 ? all_cpu / frames / 0.05 : 0;
    state.counters["all_over_one"] = one_wall > 0 ? all_wall / one_wall : 0;
}
BENCHMARK(BM_BotFrameCod1ThirtyTwoBotsAllThreadsAgainstOne)->UseRealTime();

double span_total_seconds(const platform::SpanTotals& totals, std::string_view name) {
    for (const platform::SpanTotal& total : totals) {
        if (total.name == name)
            return static_cast<double>(total.seconds) + static_cast<double>(total.nanos) * 1e-9;
    }
    return 0.0;
}

void deal_frames(benchmark::State& state, BotFrameScene& scene) {
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        scene.frame();
        wall += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double deal = span_total_seconds(platform::tick_profile_take(), "bots/deal");
    if (scene.server.bots.manager.records.size() != BOTS) {
        state.SkipWithError("the upkeep changed the bots");
        return;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["tick_share"] = frames > 0 ? wall / frames / 0.05 : 0;
    state.counters["deal_share"] = wall > 0 ? deal / wall : 0;
    state.counters["posts_held"] =
        static_cast<double>(scene.server.bots.level.deal.guard_posts.memory.size());
}

void BM_BotFrameCod1ThirtyTwoBotsCaptureTheFlag(benchmark::State& state) {
    BotFrameScene scene("ctf");
    scene.capture_the_flag();
    deal_frames(state, scene);
}
BENCHMARK(BM_BotFrameCod1ThirtyTwoBotsCaptureTheFlag)->UseRealTime();

void BM_BotFrameCod1ThirtyTwoBotsSearchAndDestroy(benchmark::State& state) {
    BotFrameScene scene("sd");
    scene.search_and_destroy();
    deal_frames(state, scene);
}
BENCHMARK(BM_BotFrameCod1ThirtyTwoBotsSearchAndDestroy)->UseRealTime();

}  // namespace

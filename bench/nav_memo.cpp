// The probe memo. reuse: a walk test on the demo room answered from a kept
// table against the same walk simulated, in the same run;
// simulation_over_reuse is what one reuse saves, as a ratio. append: entries
// appended into one memo from every core against the same number from one
// core; all_cores_over_one is the shards' contention, as a ratio of wall
// times (below 1 when the cores gain on one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "game/cod1/nav_probe.h"
#include "nav/memo.h"
#include "nav/probe.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace {

namespace nav = brov::nav;
namespace world = brov::world;

nav::WalkRequest nav_memo_walk() {
    nav::WalkRequest r;
    r.start = {-128, -128, 1};
    r.target_x = 64;
    r.target_y = -128;
    return r;
}

void BM_NavMemoReuse(benchmark::State& state) {
    const world::CollisionWorld w = world::build_collision_world(brov::tools::scene_demo_map().record, {});
    const nav::ScopedDefaultMoveProbe installed(std::make_shared<brov::game::cod1::NavProbeCod1>());
    const nav::WalkRequest request = nav_memo_walk();
    const auto first = nav::log_nav_memo_stats(nullptr, w, 0, false, [&] { return nav::memo_walk(w, request); });
    double reuse_seconds = 0;
    double simulate_seconds = 0;
    for (auto _ : state) {
        auto memo = std::make_shared<nav::NavMemo>(first.kept, std::vector<nav::TracedBox>{});
        {
            const nav::ScopedProbeMemo slot(memo);
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(nav::memo_walk(w, request));
            reuse_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const auto start = std::chrono::steady_clock::now();
        nav::WalkResult result;
        nav::walk_test_trail_check(result, w, request);
        simulate_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
    }
    state.counters["simulation_over_reuse"] = reuse_seconds > 0 ? simulate_seconds / reuse_seconds : 0;
}
BENCHMARK(BM_NavMemoReuse)->Unit(benchmark::kMicrosecond);

constexpr std::uint32_t NAV_MEMO_APPENDS = 1u << 18;

double nav_memo_append_seconds(unsigned threads) {
    nav::NavMemo memo;
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::uint32_t n = t; n < NAV_MEMO_APPENDS; n += threads) {
                nav::MemoEntry entry{false, {}, {}};
                entry.key.words = {n, n * 7u, n ^ 0x5555u, 0, 0, 0, 0, 0, 0, 0x2000u};
                nav::insert_memo_entry(memo, entry);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(memo.drain());
    return seconds;
}

void BM_NavMemoAppend(benchmark::State& state) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double all = 0;
    double one = 0;
    for (auto _ : state) {
        all += nav_memo_append_seconds(cores);
        one += nav_memo_append_seconds(1);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * NAV_MEMO_APPENDS * 2);
    state.counters["all_cores_over_one"] = one > 0 ? all / one : 0;
    state.counters["cores"] = cores;
}
BENCHMARK(BM_NavMemoAppend)->Unit(benchmark::kMillisecond);

}  // namespace

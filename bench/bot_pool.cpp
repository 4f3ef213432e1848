// The bots' worker pool: one section of 32 items, each a fixed loop of box
// traces across the demo room, on all the bots' threads against the same
// section on the frame thread alone (`all_over_one`); and the time from
// publishing a job to a worker starting it while the worker spins against
// while it is parked (`spinning_over_parked`), both measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "bots/pool.h"
#include "world/collision/query.h"
#include "world/collision/scene_testing.h"

namespace {

using namespace brov;
using Clock = std::chrono::steady_clock;

float traced_item(const world::CollisionWorld& room, std::uint32_t item) {
    float sum = 0.0f;
    for (int i = 0; i < 200; ++i) {
        const float y = static_cast<float>((item * 37 + static_cast<std::uint32_t>(i) * 11) % 400) - 200.0f;
        const world::TraceResult trace =
            world::trace_box(room, {-200.0f, y, 20.0f}, {300.0f, -y, 40.0f}, {-15, -15, 0}, {15, 15, 70}, 1);
        sum += trace.fraction;
    }
    return sum;
}

void BM_BotPoolSection32AllThreadsAgainstOne(benchmark::State& state) {
    const world::CollisionWorld room = world::room();
    std::vector<std::uint32_t> items(32);
    for (std::uint32_t i = 0; i < items.size(); ++i) items[i] = i;
    const auto work = [&room](const std::uint32_t& item) { return traced_item(room, item); };
    double all = 0;
    double one = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto spread = bots::par_section(std::span<const std::uint32_t>(items), work);
        benchmark::DoNotOptimize(spread);
        all += std::chrono::duration<double>(Clock::now() - start).count();
        const bots::ScopedBotsThreadCount single(1);
        start = Clock::now();
        auto alone = bots::par_section(std::span<const std::uint32_t>(items), work);
        benchmark::DoNotOptimize(alone);
        one += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["threads"] = static_cast<double>(bots::bots_thread_count());
    state.counters["all_over_one"] = one > 0 ? all / one : 0;
}
BENCHMARK(BM_BotPoolSection32AllThreadsAgainstOne)->UseRealTime();

// The time from `run_bot_workers` to the worker's start of the job.
double start_latency(bots::BotWorkerPool& pool) {
    std::atomic<bool> started{false};
    Clock::time_point worker_start;
    const std::thread::id frame = std::this_thread::get_id();
    const Clock::time_point published = Clock::now();
    bots::run_bot_workers(pool, [&] {
        if (std::this_thread::get_id() == frame) {
            while (!started.load()) std::this_thread::yield();
            return;
        }
        if (started.load()) return;
        worker_start = Clock::now();
        started.store(true);
    });
    return std::chrono::duration<double>(worker_start - published).count();
}

void BM_BotPoolStartSpinningAgainstParked(benchmark::State& state) {
    bots::BotWorkerPool pool(1);
    double spinning = 0;
    double parked = 0;
    for (auto _ : state) {
        pool.shared().spin.store(true);
        pool.unpark_all();
        spinning += start_latency(pool);
        pool.shared().spin.store(false);
        while (pool.shared().parked.load() != 1) std::this_thread::yield();
        parked += start_latency(pool);
    }
    state.counters["spinning_over_parked"] = parked > 0 ? spinning / parked : 0;
}
BENCHMARK(BM_BotPoolStartSpinningAgainstParked)->UseRealTime();

}  // namespace

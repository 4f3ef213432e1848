// Anim file reading, timing facts, track sampling and the shared anim cache.
// Each figure is set against a peer measured in the same run: the reader
// against memcpy of the same bytes, the header timing against the whole
// read, the slerp against the lerp branch, the cache's hits on every thread
// against one thread.
#include "world/xanim.h"
#include "world/xanim_load.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "fs/asset_source_testing.h"
#include "tools/fixtures/xanim_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_ReadXAnim(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = brov::tools::write_xanim_bytes(brov::tools::simple_xanim(300, 30, 60, false));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto anim = brov::world::read_xanim("bench", bytes);
        benchmark::DoNotOptimize(anim);
    }
    const double read_seconds = seconds_since(start);
    std::vector<std::uint8_t> dst(bytes.size());
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const auto copy_start = Clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        benchmark::DoNotOptimize(bytes.data());
        std::memcpy(dst.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    const double copy_seconds = seconds_since(copy_start);
    const double total = static_cast<double>(bytes.size()) * static_cast<double>(iterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.counters["read_MB/s"] = read_seconds > 0 ? total / read_seconds / 1e6 : 0;
    state.counters["memcpy_MB/s"] = copy_seconds > 0 ? total / copy_seconds / 1e6 : 0;
    state.counters["read_over_memcpy"] = copy_seconds > 0 ? read_seconds / copy_seconds : 0;
}
BENCHMARK(BM_ReadXAnim);

brov::world::XAnimPart two_keys(float half_angle) {
    brov::world::XAnimPart part;
    part.rot_keys = {{0, {0.0f, 0.0f, 0.0f, 1.0f}}, {100, {0.0f, 0.0f, std::sin(half_angle), std::cos(half_angle)}}};
    part.trans_keys = {{0, {0, 0, 0}}, {100, {10, 20, 30}}};
    return part;
}

template <typename F>
double time_calls(std::int64_t calls, F&& f) {
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < calls; ++i) f(i);
    return seconds_since(start);
}

// The timing facts read from the header and the root delta track alone
// (what a level load asks of every mantle and anim-tree animation), against
// the whole read of the same file.
void BM_XAnimInfo(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes =
        brov::tools::write_xanim_bytes(brov::tools::simple_xanim(300, 30, 60, false, 2.0f));
    const auto start = Clock::now();
    for (auto _ : state) {
        auto info = brov::world::xanim_info_from_bytes("bench", bytes);
        benchmark::DoNotOptimize(info);
    }
    const double info_seconds = seconds_since(start);
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const double read_seconds = time_calls(iterations, [&](std::int64_t) {
        auto anim = brov::world::read_xanim("bench", bytes);
        benchmark::DoNotOptimize(anim);
    });
    const double n = static_cast<double>(iterations);
    state.counters["info_per_s"] = info_seconds > 0 ? n / info_seconds : 0;
    state.counters["read_per_s"] = read_seconds > 0 ? n / read_seconds : 0;
    state.counters["info_over_read"] = read_seconds > 0 ? info_seconds / read_seconds : 0;
}

BENCHMARK(BM_XAnimInfo);

void BM_SampleTrack(benchmark::State& state) {
    // A quarter turn takes the slerp; a hair's turn the lerp.
    const brov::world::XAnimPart slerp = two_keys(0.4f);
    const brov::world::XAnimPart lerp = two_keys(1e-5f);
    constexpr std::int64_t CALLS = 1000;
    auto run = [](const brov::world::XAnimPart& p) {
        return [&p](std::int64_t i) {
            auto s = brov::world::sample_xanim_track(p, 0.5f + static_cast<float>(i % 99));
            benchmark::DoNotOptimize(s);
        };
    };
    double slerp_seconds = 0, lerp_seconds = 0;
    for (auto _ : state) {
        slerp_seconds += time_calls(CALLS, run(slerp));
        lerp_seconds += time_calls(CALLS, run(lerp));
    }
    const double calls = static_cast<double>(CALLS) * static_cast<double>(state.iterations());
    state.counters["slerp_ns"] = slerp_seconds / calls * 1e9;
    state.counters["lerp_ns"] = lerp_seconds / calls * 1e9;
    state.counters["slerp_over_lerp"] = lerp_seconds > 0 ? slerp_seconds / lerp_seconds : 0;
}
BENCHMARK(BM_SampleTrack);

void BM_CacheHits(benchmark::State& state) {
    brov::fs::testing::MemorySource source;
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) {
        names.push_back("pb_anim_" + std::to_string(i));
        source.put("xanim/" + names.back(), brov::tools::write_xanim(brov::tools::simple_xanim(10, 30, 2, true)));
    }
    brov::world::XAnimCache cache;
    for (const auto& n : names) benchmark::DoNotOptimize(brov::world::load_xanim_cached(cache, source, n));
    const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    constexpr int HITS = 20000;
    auto hits = [&](int offset) {
        for (int i = 0; i < HITS; ++i) {
            auto anim = brov::world::load_xanim_cached(cache, source, names[static_cast<std::size_t>(i + offset) % 32]);
            benchmark::DoNotOptimize(anim);
        }
    };
    double all_seconds = 0, one_seconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(hits, static_cast<int>(t));
        for (auto& t : pool) t.join();
        all_seconds += seconds_since(start);
        start = Clock::now();
        hits(0);
        one_seconds += seconds_since(start);
    }
    const double n = static_cast<double>(state.iterations()) * HITS;
    state.counters["threads"] = threads;
    state.counters["all_threads_hits/s"] = all_seconds > 0 ? n * threads / all_seconds : 0;
    state.counters["one_thread_hits/s"] = one_seconds > 0 ? n / one_seconds : 0;
    state.counters["all_over_one"] = all_seconds > 0 && one_seconds > 0 ? (n * threads / all_seconds) / (n / one_seconds) : 0;
}
BENCHMARK(BM_CacheHits)->Unit(benchmark::kMillisecond);

}  // namespace

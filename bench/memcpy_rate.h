#pragma once
// A codec bench's rate beside memcpy's over the same bytes in the same run,
// so that its figures compare across machines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brov::bench {

// The run's bytes, the codec's and memcpy's speeds over them, and the
// codec's time relative to memcpy's.
inline void report_rates(benchmark::State& state, const std::vector<std::uint8_t>& plain, double codec_seconds,
                         double memcpy_seconds) {
    const double bytes = static_cast<double>(plain.size()) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["memcpy_MB/s"] = memcpy_seconds > 0 ? bytes / memcpy_seconds / 1e6 : 0;
    state.counters["codec_MB/s"] = codec_seconds > 0 ? bytes / codec_seconds / 1e6 : 0;
    state.counters["memcpy_over_codec"] = memcpy_seconds > 0 ? codec_seconds / memcpy_seconds : 0;
}

// Times as many memcpy calls of `plain` as the run's iterations and reports
// the rates above.
inline void report_against_memcpy(benchmark::State& state, const std::vector<std::uint8_t>& plain,
                                  double codec_seconds) {
    std::vector<std::uint8_t> dst(plain.size());
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        benchmark::DoNotOptimize(plain.data());
        std::memcpy(dst.data(), plain.data(), plain.size());
        benchmark::ClobberMemory();
    }
    const double memcpy_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_rates(state, plain, codec_seconds, memcpy_seconds);
}

}  // namespace brov::bench

// The log facade's escaping: messages that need nothing written unchanged,
// and ones with control characters or several lines.
#include <benchmark/benchmark.h>

#include <string>

#include "base/log.h"

namespace {

void BM_plain_message(benchmark::State& state) {
    std::string m = "cod2: client 3 connected from 127.0.0.1:28961, rate 25000, snaps 20";
    for (auto _ : state) {
        benchmark::DoNotOptimize(brov::log::needs_escape(m));
    }
}
BENCHMARK(BM_plain_message);

void BM_message_to_escape(benchmark::State& state) {
    std::string m = "say from \x1b[31mplayer\x1b[0m: hello\r\nsecond line\xc2\x85 end";
    for (auto _ : state) {
        benchmark::DoNotOptimize(brov::log::format_message(m));
    }
}
BENCHMARK(BM_message_to_escape);

void BM_disabled_record(benchmark::State& state) {
    brov::log::init("info", "never", "/dev/null");
    for (auto _ : state) {
        brov::log::debug("brov_server::engine::conn", "packet {} from {}", 42, "127.0.0.1");
    }
}
BENCHMARK(BM_disabled_record);

}  // namespace

// Usercmd decoding speed: a client's batch of 32 CoD1 usercmds, every one in
// the compact branch or every one in the full branch with all fields sent,
// decoded per iteration. The same run times the Huffman decode of the same
// message, which every client message goes through first, and reports the
// ratio, so the figure compares across machines.
#include "cod1/net/usercmd.h"
#include "net/huffman.h"
#include "net/usercmd_testing.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace brov;

constexpr std::uint32_t KEY = 0x5A3C9E17;
constexpr int BATCH = 32;

const net::HuffmanCode& fixed_code() {
    static const net::HuffmanCode code = net::build_huffman_code();
    return code;
}

// A batch as a client at 30 ms per frame sends it: each command 30 ms after
// the one before, with turning angles.
std::vector<std::uint8_t> batch_message(bool full) {
    net::testing::UsercmdWriter w(KEY);
    std::int32_t time = 100000;
    for (int i = 0; i < BATCH; ++i) {
        time += 30;
        const std::uint32_t kt = KEY ^ static_cast<std::uint32_t>(time);
        const std::uint32_t mask = full ? KEY : kt;
        w.time_delta(30).changed_header(full, static_cast<unsigned>(i & 1), mask);
        w.field(static_cast<std::uint32_t>(i * 997), 16, mask).field(static_cast<std::uint32_t>(i * 131), 16, mask);
        w.field(static_cast<std::uint32_t>(i & 15), 4, mask);
        if (full) {
            w.field(static_cast<std::uint32_t>(i * 7), 16, kt).field(static_cast<std::uint32_t>(i & 63), 6, kt);
            w.field(static_cast<std::uint32_t>(i), 8, kt).field(static_cast<std::uint32_t>(i & 3), 2, kt);
            w.field(static_cast<std::uint32_t>(i & 127), 7, kt);
        }
    }
    return w.bytes();
}

brov::cod1::UserCmdCod1 start_cmd() {
    brov::cod1::UserCmdCod1 c;
    c.server_time = 100000;
    return c;
}

void decode_batch(const std::vector<std::uint8_t>& message) {
    net::MsgReader reader(message);
    brov::cod1::UserCmdCod1 previous = start_cmd();
    for (int i = 0; i < BATCH; ++i) {
        Result<brov::cod1::UserCmdCod1> cmd = cod1::decode_usercmds_cod1(reader, cod1::cod1_protocol_uo(), KEY, previous);
        if (!cmd) {
            // The message is well formed, so this never runs; a failure here
            // would make the figure meaningless.
            std::abort();
        }
        previous = *cmd;
    }
    benchmark::DoNotOptimize(previous);
}

void run(benchmark::State& state, bool full) {
    const std::vector<std::uint8_t> plain = batch_message(full);
    const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(fixed_code(), plain);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) decode_batch(plain);
    const double decode_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const auto huffman_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        auto out = net::huffman_decode_buffer(fixed_code(), coded);
        benchmark::DoNotOptimize(out.data());
    }
    const double huffman_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - huffman_start).count();

    const double commands = static_cast<double>(iterations) * BATCH;
    state.SetItemsProcessed(static_cast<std::int64_t>(commands));
    state.counters["message_bytes"] = static_cast<double>(plain.size());
    state.counters["usercmds/s"] = decode_seconds > 0 ? commands / decode_seconds : 0;
    // Below 1: the usercmds of a batch decode faster than its message's
    // Huffman decode.
    state.counters["usercmds_over_huffman"] = huffman_seconds > 0 ? decode_seconds / huffman_seconds : 0;
}

void BM_UsercmdCompactBatch(benchmark::State& state) { run(state, false); }
void BM_UsercmdFullBatch(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_UsercmdCompactBatch);
BENCHMARK(BM_UsercmdFullBatch);

// Packet Huffman coding speed over message-sized buffers: the fixed CoD1/CoD2
// code (encode, also into a kept room as the server codes a datagram, and
// decode, client datagrams' sizes among them), the same coding with the
// caches emptied before each message, as the served loop codes its datagrams
// after a frame's other work, the CoD4
// code (decode) and the adaptive procedure that
// decompresses a CoD1 connect string. Each benchmark also
// times memcpy of the same plain bytes in the same run and reports the
// ratio, so results compare across machines. Building the fixed code, which
// the server does before it answers anyone, reports its share of the 0.1 s
// a start-up may take before the first reply; growing it by the adaptive
// steps, as the constant tree was made, is timed beside it.
#include "cod1/net/connect_packet.h"
#include "cod1/net/connect_packet_testing.h"
#include "cod4/net/huffman.h"
#include "bench/memcpy_rate.h"
#include "net/huffman.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using brov::bench::report_against_memcpy;
using brov::bench::report_rates;
using Bytes = std::vector<std::uint8_t>;

const brov::net::HuffmanCode& fixed_code() {
    static const brov::net::HuffmanCode code = brov::net::build_huffman_code();
    return code;
}

const brov::cod4::Cod4HuffmanCode& cod4_code() {
    static const brov::cod4::Cod4HuffmanCode code = brov::cod4::build_huffman_cod4();
    return code;
}

// Bytes drawn from the fixed code's own frequency table, like real messages.
Bytes message(std::size_t size) {
    const auto& f = brov::net::huffman_frequencies();
    std::discrete_distribution<int> pick(f.begin(), f.end());
    std::mt19937 rng(20240601);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(pick(rng));
    return out;
}

template <typename F>
double timed_loop(benchmark::State& state, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FixedEncode(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    const double t = timed_loop(state, [&] {
        auto out = brov::net::huffman_encode_buffer(fixed_code(), plain);
        benchmark::DoNotOptimize(out.data());
    });
    report_against_memcpy(state, plain, t);
}

// The server's own path: a message and its end byte coded into a kept room
// of the size `huffman_encoded_room` gives, as a datagram's payload is.
void BM_FixedEncodeTo(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    Bytes room(brov::net::huffman_encoded_room(fixed_code(), plain.size() + 1));
    const double t = timed_loop(state, [&] {
        const std::size_t size = brov::net::huffman_encode_ended_to(fixed_code(), plain, 8, room.data());
        benchmark::DoNotOptimize(size);
        benchmark::ClobberMemory();
    });
    report_against_memcpy(state, plain, t);
}

// Reads a buffer larger than the last-level cache, so that the coder's
// tables, the message and the room all come from memory afterwards.
void empty_the_caches() {
    static std::vector<std::uint8_t> big(std::size_t{64} << 20, 1);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < big.size(); i += 64) sum += big[i];
    benchmark::DoNotOptimize(sum);
}

// Seconds that `f` takes, timed alone.
template <typename F>
double time_once(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `op` with the caches emptied (not timed) before each run, and memcpy
// of the same bytes from cold caches as its peer; reported as
// `report_against_memcpy` reports.
template <typename F>
void cold_against_memcpy(benchmark::State& state, const Bytes& plain, F&& op) {
    Bytes dst(plain.size());
    double codec_seconds = 0;
    double memcpy_seconds = 0;
    for (auto _ : state) {
        empty_the_caches();
        const double t = time_once(op);
        state.SetIterationTime(t);
        codec_seconds += t;
        empty_the_caches();
        memcpy_seconds += time_once([&] {
            benchmark::DoNotOptimize(plain.data());
            std::memcpy(dst.data(), plain.data(), plain.size());
            benchmark::ClobberMemory();
        });
    }
    report_rates(state, plain, codec_seconds, memcpy_seconds);
}

// The server's path with cold caches: before each message the caches are
// emptied (not timed), as between two frames of the served loop other
// processes run. The peer is memcpy of the same bytes from cold caches too.
void BM_FixedEncodeToCold(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    Bytes room(brov::net::huffman_encoded_room(fixed_code(), plain.size() + 1));
    cold_against_memcpy(state, plain, [&] {
            const std::size_t size = brov::net::huffman_encode_ended_to(fixed_code(), plain, 8, room.data());
            benchmark::DoNotOptimize(size);
            benchmark::ClobberMemory();
    });
}

// The decodes write into one room, as the hosts decode each client datagram.
void BM_FixedDecode(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    const Bytes coded = brov::net::huffman_encode_buffer(fixed_code(), plain);
    brov::net::HuffmanRoom room;
    const double t = timed_loop(state, [&] {
        auto out = brov::net::huffman_decode_into(fixed_code(), coded, room);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    report_against_memcpy(state, plain, t);
}

// The same with the caches emptied before each message, as the hosts decode
// a client datagram after other work of the frame.
void BM_FixedDecodeCold(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    const Bytes coded = brov::net::huffman_encode_buffer(fixed_code(), plain);
    brov::net::HuffmanRoom room;
    cold_against_memcpy(state, plain, [&] {
            auto out = brov::net::huffman_decode_into(fixed_code(), coded, room);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
    });
}

void BM_Cod4Decode(benchmark::State& state) {
    const Bytes plain = message(static_cast<std::size_t>(state.range(0)));
    const Bytes coded = brov::cod4::huffman_encode_cod4(cod4_code(), plain);
    brov::net::HuffmanRoom room;
    const double t = timed_loop(state, [&] {
        auto out = brov::cod4::huffman_decode_cod4_into(cod4_code(), coded, room);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    report_against_memcpy(state, plain, t);
}

// A 1,000-byte quoted userinfo of the kind a client sends: the usual keys,
// then filler pairs until the length is reached.
Bytes connect_string() {
    std::string text = "\"\\challenge\\-1234567890\\qport\\31337\\protocol\\6\\name\\^1Some^7Player"
                       "\\rate\\25000\\snaps\\20\\cl_voice\\1\\cg_predictItems\\1\\cl_anonymous\\0";
    for (int i = 0; text.size() < 999; ++i) text += "\\key" + std::to_string(i) + "\\value" + std::to_string(i * 7919);
    text.resize(999);
    text += '"';
    return Bytes(text.begin(), text.end());
}

void BM_AdaptiveDecompress(benchmark::State& state) {
    const Bytes plain = connect_string();
    const Bytes packed = brov::cod1::testing::compress_adaptive(plain);
    Bytes buffer;
    const double t = timed_loop(state, [&] {
        buffer = packed;
        brov::cod1::huffman_decompress_adaptive(buffer, 0);
        benchmark::DoNotOptimize(buffer.data());
    });
    if (buffer != plain) state.SkipWithError("the decompressed bytes differ from the connect string");
    report_against_memcpy(state, plain, t);
}

// The share of the start-up budget that `seconds` over the iterations take.
void report_start_share(benchmark::State& state, double seconds) {
    const double each = seconds / static_cast<double>(state.iterations());
    state.counters["share_of_0.1s_start"] = each / 0.1;
}

void BM_BuildFixedCode(benchmark::State& state) {
    const double t = timed_loop(state, [] {
        auto code = brov::net::build_huffman_code();
        benchmark::DoNotOptimize(&code);
    });
    report_start_share(state, t);
}

void BM_GrowFixedCode(benchmark::State& state) {
    const double t = timed_loop(state, [] {
        auto code = brov::net::build_huffman_code(brov::net::huffman_frequencies());
        benchmark::DoNotOptimize(&code);
    });
    report_start_share(state, t);
}

}  // namespace

BENCHMARK(BM_FixedEncode)->Arg(120)->Arg(300)->Arg(1400)->Arg(4096)->Arg(16384);
BENCHMARK(BM_FixedEncodeTo)->Arg(120)->Arg(300)->Arg(1400)->Arg(4096)->Arg(16384);
// Each turn empties the caches twice (64 MB read), so the turns are few
// and fixed.
BENCHMARK(BM_FixedEncodeToCold)->Arg(300)->Arg(700)->Arg(1400)->UseManualTime()->Iterations(400);
BENCHMARK(BM_FixedDecode)->Arg(8)->Arg(24)->Arg(60)->Arg(300)->Arg(1400)->Arg(4096)->Arg(16384);
BENCHMARK(BM_FixedDecodeCold)->Arg(8)->Arg(24)->Arg(60)->Arg(300)->UseManualTime()->Iterations(400);
BENCHMARK(BM_Cod4Decode)->Arg(300)->Arg(1400)->Arg(4096)->Arg(16384);
BENCHMARK(BM_AdaptiveDecompress);
BENCHMARK(BM_BuildFixedCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GrowFixedCode)->Unit(benchmark::kMillisecond);

// The netchan's per-message work on the server's side: the scramble of a
// payload keyed by a client command's text, and the whole framing of a
// server message (its end op, the Huffman code into a kept datagram, the
// scramble and the header), as the served loop sends one to each client a
// frame. Payloads of the sizes the served messages take, and key texts of
// none, a short command's and a long one's. Each benchmark also times
// memcpy of the same bytes in the same run and reports the ratio, so results
// compare across machines; a fixed count of messages, so that an
// instruction count divides into messages.
#include "bench/memcpy_rate.h"
#include "net/huffman.h"
#include "net/netchan.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using brov::bench::report_against_memcpy;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t MESSAGES = 20000;

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(byte(rng));
    return out;
}

// A key text of `length` characters, plain ASCII as client commands are.
std::string key_text(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// Arguments: the payload's size and the key text's length.
void BM_NetchanScramble(benchmark::State& state) {
    Bytes payload = random_bytes(static_cast<std::size_t>(state.range(0)), 911);
    const std::string text = key_text(static_cast<std::size_t>(state.range(1)));
    const std::span<const std::uint8_t> key(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::uint8_t start_key = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        brov::net::netchan_scramble(payload, ++start_key, key);
        benchmark::ClobberMemory();
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_against_memcpy(state, payload, t);
}

// The server's path for one message: arguments as above.
void BM_NetchanFinishServerMessage(benchmark::State& state) {
    static const brov::net::HuffmanCode code = brov::net::build_huffman_code();
    const Bytes message = random_bytes(static_cast<std::size_t>(state.range(0)), 1213);
    brov::net::Netchan chan(brov::net::NETCHAN_COD2, 0x5EED1234u, 7);
    chan.last_client_command = key_text(static_cast<std::size_t>(state.range(1)));
    std::vector<std::vector<std::uint8_t>> out;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const std::size_t count = brov::net::finish_server_message_into(chan, 3, message, 7, code, out);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report_against_memcpy(state, message, t);
}

void payload_sizes(benchmark::internal::Benchmark* b) {
    for (const int size : {40, 300, 700, 1200})
        for (const int text : {0, 11, 40}) b->Args({size, text});
}

}  // namespace

BENCHMARK(BM_NetchanScramble)->Apply(payload_sizes)->Iterations(MESSAGES);
BENCHMARK(BM_NetchanFinishServerMessage)->Apply(payload_sizes)->Iterations(MESSAGES);

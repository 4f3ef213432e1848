// Datagrams per second over loopback: a sender thread in the benchmark, the
// receive thread, the bounded queue and the packet entry of the CoD4 host,
// which drops every datagram for now.
// Also the cost of opening a received datagram for reading and taking its
// header apart, against memcpy of the same bytes timed in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/main_loop.h"
#include "engine/records.h"
#include "hosts/cod4/host.h"
#include "net/msg.h"
#include "platform/receive.h"

namespace {

using namespace brov::platform;

void BM_ReceiveThroughEntry(benchmark::State& state) {
    auto bound = brov::platform::UdpSocket::bind({0x7f000001, 0});
    if (!bound) {
        state.SkipWithError("bind failed");
        return;
    }
    brov::platform::SocketAddress to = brov::platform::SocketAddress::from(*bound->local_endpoint());
    auto receiver = brov::platform::start_receiver(std::move(bound).value());
    if (!receiver) {
        state.SkipWithError("receiver failed");
        return;
    }
    auto client = brov::platform::UdpSocket::bind({0x7f000001, 0});
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't', 'i', 'n', 'f', 'o', ' ', '1'};
        while (!stop.load(std::memory_order_relaxed)) brov::platform::send_datagram(*client, to, bytes);
    });
    brov::engine::LoopNetwork net(std::move(receiver).value());
    brov::engine::StartSettings settings{"mp_bench", "bench", "war", 8, 0, true, 1};
    brov::hosts::cod4::Cod4Host host(brov::engine::build_server<brov::GameKind::Cod4>(settings, 1),
                                     brov::cod4::Cod4Install{});
    brov::platform::Instant clock = brov::platform::Clock::now();
    std::int64_t handled = 0;
    for (auto _ : state) {
        std::optional<brov::platform::InboundPacket> p = net.take_until(brov::platform::Clock::now() + std::chrono::seconds(1));
        if (!p) continue;
        handle_datagram(host, *p, net.now(), clock, net);
        ++handled;
    }
    stop = true;
    sender.join();
    state.SetItemsProcessed(handled);
}
BENCHMARK(BM_ReceiveThroughEntry);

void BM_ReaderOverDatagram(benchmark::State& state) {
    std::vector<std::uint8_t> datagram(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < datagram.size(); ++i) datagram[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram.data());
        brov::net::MsgReader r(datagram);
        std::uint32_t header = brov::net::msg_read_long(r);
        header ^= brov::net::msg_read_long(r);
        header ^= brov::net::msg_read_byte(r);
        header ^= brov::net::read_msg_bits(r, 10);
        benchmark::DoNotOptimize(header);
    }
    const double read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::uint8_t> copy(datagram.size());
    const auto copy_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        benchmark::DoNotOptimize(datagram.data());
        std::memcpy(copy.data(), datagram.data(), datagram.size());
        benchmark::ClobberMemory();
    }
    const double copy_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - copy_start).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["reader_over_memcpy"] = copy_seconds > 0 ? read_seconds / copy_seconds : 0;
}
BENCHMARK(BM_ReaderOverDatagram)->Arg(64)->Arg(1400);

}  // namespace

// Datagrams per second over loopback: a sender thread in the benchmark, the
// receive thread, the bounded queue and the packet entry of an empty host.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "engine/main_loop.h"
#include "platform/receive.h"
#include "server/empty_hosts.h"

namespace {

using namespace brov::server;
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
    EmptyHostCod2 host;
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

}  // namespace

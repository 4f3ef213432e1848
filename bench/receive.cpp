// Datagrams per second over loopback: a sender thread in the benchmark, the
// receive thread, the bounded queue and the packet entry of an empty host.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "server/empty_hosts.h"
#include "server/main_loop.h"
#include "server/receive.h"

namespace {

using namespace brov::server;

void BM_ReceiveThroughEntry(benchmark::State& state) {
    auto bound = UdpSocket::bind({0x7f000001, 0});
    if (!bound) {
        state.SkipWithError("bind failed");
        return;
    }
    SocketAddress to = SocketAddress::from(*bound->local_endpoint());
    auto receiver = start_receiver(std::move(bound).value());
    if (!receiver) {
        state.SkipWithError("receiver failed");
        return;
    }
    auto client = UdpSocket::bind({0x7f000001, 0});
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 'g', 'e', 't', 'i', 'n', 'f', 'o', ' ', '1'};
        while (!stop.load(std::memory_order_relaxed)) send_datagram(*client, to, bytes);
    });
    LoopNetwork net(std::move(receiver).value());
    EmptyHostCod2 host;
    Instant clock = Clock::now();
    std::int64_t handled = 0;
    for (auto _ : state) {
        std::optional<InboundPacket> p = net.take_until(Clock::now() + std::chrono::seconds(1));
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

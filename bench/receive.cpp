// Datagrams per second over loopback: three sender threads in the benchmark,
// the receive thread, the bounded queue and the packet entry of the CoD4
// host, which drops every datagram for now. Reported by the wall clock
// ("datagrams_per_second") and as a share of the 500k a second the entry is
// to keep up with ("over_goal"), and by the CPU the receive thread and the
// entry spend per datagram ("entry_cpu_ns_per_datagram").
// Also the cost of opening a received datagram for reading and taking its
// header apart, against memcpy of the same bytes timed in the same run.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/main_loop.h"
#include "engine/records.h"
#include "hosts/cod4/host.h"
#include "net/msg.h"
#include "platform/receive.h"

namespace {

using namespace brov::platform;

// The rate the packet entry is to keep up with, datagrams a second.
constexpr double RECEIVE_GOAL_PER_SECOND = 500'000;
constexpr int SENDERS = 3;
constexpr unsigned SEND_BATCH = 32;

std::int64_t clock_ns(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
std::int64_t process_cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }
std::int64_t thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }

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
    brov::engine::LoopNetwork net(std::move(receiver).value());
    brov::engine::StartSettings settings{"mp_bench", "bench", "war", 8, 0, true, 1};
    brov::hosts::cod4::Cod4Host host(brov::engine::build_server<brov::GameKind::Cod4>(settings, 1),
                                     brov::cod4::Cod4Install{});
    // Three senders, each writing a batch of datagrams per call, so that the
    // sending side outpaces the entry and the figure is the entry's.
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> sender_cpu{0};
    const std::int64_t cpu_before = process_cpu_ns();
    std::vector<std::thread> senders;
    for (int k = 0; k < SENDERS; ++k) {
        auto client = brov::platform::UdpSocket::bind({0x7f000001, 0});
        if (!client) {
            stop = true;
            for (std::thread& t : senders) t.join();
            return state.SkipWithError("bind failed");
        }
        senders.emplace_back([&stop, &sender_cpu, to, client = std::move(client).value()] {
            constexpr std::string_view GETINFO = "\xFF\xFF\xFF\xFFgetinfo 1";
            std::array<std::uint8_t, GETINFO.size()> bytes{};
            std::copy(GETINFO.begin(), GETINFO.end(), bytes.begin());
            sockaddr_storage address{};
            const socklen_t address_len = to.to_sockaddr(address);
            iovec vector{bytes.data(), bytes.size()};
            std::array<mmsghdr, SEND_BATCH> headers{};
            for (mmsghdr& h : headers) {
                h.msg_hdr.msg_name = &address;
                h.msg_hdr.msg_namelen = address_len;
                h.msg_hdr.msg_iov = &vector;
                h.msg_hdr.msg_iovlen = 1;
            }
            while (!stop.load(std::memory_order_relaxed))
                ::sendmmsg(client.fd(), headers.data(), SEND_BATCH, 0);
            sender_cpu.fetch_add(thread_cpu_ns(), std::memory_order_relaxed);
        });
    }
    brov::platform::Instant clock = brov::platform::Clock::now();
    std::int64_t handled = 0;
    const auto start = std::chrono::steady_clock::now();
    brov::platform::InboundPacket packet;
    for (auto _ : state) {
        // As the main loop's wait takes them: a datagram already queued at
        // the reading that found it, one that ends a sleep at a fresh one.
        brov::platform::Instant reading = net.now();
        if (!net.try_take(packet)) {
            if (!net.take_until(reading + std::chrono::seconds(1), packet)) continue;
            reading = net.now();
        }
        handle_datagram(host, packet, reading, reading, clock, net);
        ++handled;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (std::thread& t : senders) t.join();
    // The CPU of the receive thread and the entry together, which the load of
    // a shared machine moves far less than the wall clock: the process's
    // less the senders' (both from before the senders started).
    const std::int64_t entry_cpu = process_cpu_ns() - cpu_before - sender_cpu.load();
    state.SetItemsProcessed(handled);
    if (handled > 0) state.counters["entry_cpu_ns_per_datagram"] = static_cast<double>(entry_cpu) / handled;
    // By the wall clock: the loop's thread waits for the others, so its CPU
    // time (what items_per_second divides by) leaves most of the path out.
    if (seconds > 0) {
        state.counters["datagrams_per_second"] = static_cast<double>(handled) / seconds;
        state.counters["over_goal"] = static_cast<double>(handled) / seconds / RECEIVE_GOAL_PER_SECOND;
    }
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

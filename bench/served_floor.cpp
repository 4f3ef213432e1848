// The floor under the served-tick bench: the server's packet path as the
// process runs it, with no game behind it. The real receive thread on a
// socket bound to 127.0.0.1 hands each datagram to the real main loop
// through its bounded queue, and the loop hands it to a record whose
// packet handling only notes the sender. Each 50 ms frame the record
// queues one datagram of a given size ("snapshot") for every sender it has
// heard, and the loop sends them as it sends a game's snapshots, together
// at the end of the tick. 64 client sockets on the bench's thread each
// read what came and send one datagram of another given size ("usercmd")
// a frame, the client of the served-tick bench's pattern with nothing to
// decode or encode; "spread_us" spaces the clients' sends over that many
// microseconds from the frame's start, as the work of real clients spaces
// them (0 sends them back to back).
//
// What is measured is what the served-tick bench measures, the same way:
// the CPU of every thread but the bench's per server frame, as a share of
// the 50 ms tick ("tick_share"), with its user and system parts
// ("user_share", "system_share") and the traffic the server's threads moved
// (bench/served_counts.h). With the sizes the served-tick bench's
// snapshots and usercmds have and the spread its clients' sends have, it
// is about the least that bench's figure can be on this machine for this
// design of the packet path; a little above it in system time, since a
// datagram that comes while a game's frame runs is taken without waking
// the loop.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "base/game_kind.h"
#include "base/log.h"
#include "bench/floor_host.h"
#include "bench/loop_thread.h"
#include "bench/served_counts.h"
#include "engine/host.h"
#include "engine/main_loop.h"
#include "platform/receive.h"
#include "platform/udp_socket.h"
#include "tools/fixtures/loopback_socket.h"

namespace {

using namespace brov;
using namespace std::chrono_literals;
using served_floor::CLIENTS;
using served_floor::FloorHost;
using served_floor::write_usercmd;

constexpr double TICK_SECONDS = 0.050;

// A client: its socket and the frame count of the last datagram it read.
struct FloorClient {
    tools::LoopbackSocket socket;
    std::uint32_t last_frame = 0;
    std::vector<std::uint8_t> usercmd;

    void drain() {
        while (std::optional<std::vector<std::uint8_t>> d = socket.read(0ms)) {
            if (d->size() < 4) continue;
            last_frame = static_cast<std::uint32_t>((*d)[0]) | static_cast<std::uint32_t>((*d)[1]) << 8 |
                         static_cast<std::uint32_t>((*d)[2]) << 16 |
                         static_cast<std::uint32_t>((*d)[3]) << 24;
        }
    }
};

// Args: the snapshot's bytes, the usercmd's bytes, the spread of the
// clients' sends in microseconds.
void BM_ServedFloor64Clients(benchmark::State& state) {
    log::init("error", "never");
    const auto snapshot_bytes = static_cast<std::size_t>(state.range(0));
    const auto usercmd_bytes = static_cast<std::size_t>(state.range(1));
    const auto spread = std::chrono::microseconds(state.range(2));

    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({0x7f000001, 0});
    if (!socket) return state.SkipWithError("no socket");
    Result<platform::Ipv4Endpoint> bound = socket->local_endpoint();
    if (!bound) return state.SkipWithError("no socket");
    const std::uint16_t port = bound->port;
    Result<platform::Receiver> receiver = platform::start_receiver(std::move(socket).value());
    if (!receiver) return state.SkipWithError("no receive thread");
    FloorHost host(snapshot_bytes);
    std::optional<served_loop::LoopThread> loop;
    loop.emplace(host, std::move(receiver).value());

    std::vector<FloorClient> clients;
    for (std::size_t k = 0; k < CLIENTS; ++k) {
        Result<tools::LoopbackSocket> s = tools::LoopbackSocket::open();
        if (!s) return state.SkipWithError("no client socket");
        clients.push_back(FloorClient{std::move(s).value(), 0, {}});
    }

    std::uint32_t sequence = 0;
    auto next = std::chrono::steady_clock::now();
    const auto one_frame = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < CLIENTS; ++k) {
            if (spread.count() > 0) {
                const auto at =
                    start + spread * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(CLIENTS);
                // A sleep wakes up to a few tens of microseconds late, so
                // it ends short of the send and the rest is waited out.
                std::this_thread::sleep_until(at - 200us);
                while (std::chrono::steady_clock::now() < at) {
                }
            }
            FloorClient& c = clients[k];
            c.drain();
            write_usercmd(c.usercmd, usercmd_bytes, sequence, k);
            c.socket.send(port, c.usercmd);
        }
        ++sequence;
        next += 50ms;
        std::this_thread::sleep_until(next);
    };
    // The same warm-up as the served-tick bench's, so that the two count
    // over the same stretch of a run.
    for (const auto warm_end = next + 6s; std::chrono::steady_clock::now() < warm_end;) one_frame();
    clients[0].drain();
    const std::uint32_t first_frame = clients[0].last_frame;
    const double cpu_before = served_counts::process_cpu_seconds() - served_counts::thread_cpu_seconds();
    const served_counts::CpuSplit split_before = served_counts::server_cpu_split();
    served_counts::start();
    for (auto _ : state) one_frame();
    served_counts::stop();
    const double server_cpu =
        served_counts::process_cpu_seconds() - served_counts::thread_cpu_seconds() - cpu_before;
    const served_counts::CpuSplit split_after = served_counts::server_cpu_split();
    clients[0].drain();
    const double frames = static_cast<double>(clients[0].last_frame - first_frame);
    if (frames > 0) {
        state.counters["server_ms_per_frame"] = 1000.0 * server_cpu / frames;
        state.counters["tick_share"] = server_cpu / frames / TICK_SECONDS;
        state.counters["user_share"] = (split_after.user - split_before.user) / frames / TICK_SECONDS;
        state.counters["system_share"] = (split_after.system - split_before.system) / frames / TICK_SECONDS;
        served_counts::add_traffic_counters(state, frames, TICK_SECONDS);
    }
    // The record is the loop's until the loop has ended.
    loop.reset();
    state.counters["clients_heard"] = static_cast<double>(host.senders.size());
}
// The sizes are the mean datagrams of the served-tick bench's runs
// ("sent_bytes_per_datagram", "received_bytes_per_datagram": CoD1 755 and
// 18 bytes, CoD2 615 and 22), and the spreads about the CPU its clients
// take a frame ("clients_ms_per_frame", 5.5 and 5.9 ms), over which their
// sends are spaced. Each pair of sizes is also run with the sends back to
// back, and spread over most of the frame, as clients far apart on a
// network would send.
BENCHMARK(BM_ServedFloor64Clients)
    ->ArgNames({"snapshot", "usercmd", "spread_us"})
    ->Args({755, 18, 5500})
    ->Args({615, 22, 5900})
    ->Args({755, 18, 0})
    ->Args({615, 22, 0})
    ->Args({755, 18, 45000})
    ->Args({615, 22, 45000})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

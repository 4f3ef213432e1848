// The server process at its floor, as an admin's whole-process figure sees
// it: the real main loop and receive thread on a socket bound to 127.0.0.1,
// serving the floor benches' record with no game (bench/floor_host.h), and
// 64 clients in a process of their own, each sending 20 usercmd datagrams a
// second and reading the snapshot the record sends it every frame. Each
// client sends at its own fixed point of the 50 ms frame, the points spread
// evenly over "spread_us" microseconds, as clients far apart on a network
// send (45000: the whole frame).
//
// With the clients in another process, this process's CPU is the server's
// alone, less the bench's own thread, which only sleeps: its share of one
// core ("cpu_share"), user and kernel apart ("user_share",
// "kernel_share"), over a fixed window after a warm-up. Beside it, per
// second and per 50 ms frame: the receive and send calls and every other
// counted system call (bench/served_counts.h), the futex wakes by which one
// server thread wakes another, and the times a server thread went to sleep
// (voluntary context switches: each is a wake later). The goals at 64
// clients: at most 2 receive calls and 2 thread wakes a frame for the one
// receive thread ("receive_calls_per_frame", "futex_wakes_per_frame"), and
// the share of a core well under the 3 % a whole game server is to take.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench/floor_host.h"
#include "bench/loop_thread.h"
#include "bench/served_counts.h"
#include "platform/receive.h"
#include "platform/udp_socket.h"
#include "tools/fixtures/loopback_socket.h"

namespace {

using namespace brov;
using namespace std::chrono_literals;
using served_floor::CLIENTS;
using served_floor::FloorHost;

constexpr auto FLOOR_FRAME = 50ms;
constexpr auto FLOOR_WARM_UP = 3s;
constexpr auto FLOOR_WINDOW = 10s;
// The clients' process ends by itself this long after the window, should
// the bench not end it.
constexpr auto FLOOR_CLIENTS_SPARE = 5s;

// The clients' process: until `end`, each client in turn at its point of
// each frame reads what came and sends its usercmd. Never returns.
[[noreturn]] void play_clients(std::uint16_t port, std::size_t usercmd_bytes, std::chrono::microseconds spread,
                               std::chrono::steady_clock::time_point end) {
    std::vector<tools::LoopbackSocket> sockets;
    for (std::size_t k = 0; k < CLIENTS; ++k) {
        Result<tools::LoopbackSocket> s = tools::LoopbackSocket::open();
        if (!s) _exit(1);
        sockets.push_back(std::move(s).value());
    }
    std::vector<std::uint8_t> usercmd;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t frame = 0; std::chrono::steady_clock::now() < end; ++frame) {
        const auto frame_start = start + FLOOR_FRAME * frame;
        for (std::size_t k = 0; k < CLIENTS; ++k) {
            std::this_thread::sleep_until(frame_start + spread * static_cast<std::int64_t>(k) /
                                                            static_cast<std::int64_t>(CLIENTS));
            while (sockets[k].read(0ms)) {
            }
            served_floor::write_usercmd(usercmd, usercmd_bytes, frame, k);
            sockets[k].send(port, usercmd);
        }
        std::this_thread::sleep_until(frame_start + FLOOR_FRAME);
    }
    _exit(0);
}

struct ProcessSample {
    double user = 0;
    double kernel = 0;
    double sleeps = 0;  // voluntary context switches
};

// The process's figures less the calling thread's.
ProcessSample sample_server() {
    rusage process{};
    rusage thread{};
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &thread);
    return ProcessSample{served_counts::seconds_of(process.ru_utime) - served_counts::seconds_of(thread.ru_utime),
                         served_counts::seconds_of(process.ru_stime) - served_counts::seconds_of(thread.ru_stime),
                         static_cast<double>(process.ru_nvcsw - thread.ru_nvcsw)};
}

// Args: the snapshot's bytes, the usercmd's bytes, the spread of the
// clients' sending points in microseconds.
void BM_ProcessFloor64Clients(benchmark::State& state) {
    log::init("error", "never");
    const auto snapshot_bytes = static_cast<std::size_t>(state.range(0));
    const auto usercmd_bytes = static_cast<std::size_t>(state.range(1));
    const auto spread = std::chrono::microseconds(state.range(2));

    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({0x7f000001, 0});
    if (!socket) return state.SkipWithError("no socket");
    Result<platform::Ipv4Endpoint> bound = socket->local_endpoint();
    if (!bound) return state.SkipWithError("no socket");
    // The clients' process is made before any thread of the server starts.
    const auto clients_end = std::chrono::steady_clock::now() + FLOOR_WARM_UP + FLOOR_WINDOW + FLOOR_CLIENTS_SPARE;
    const pid_t clients = fork();
    if (clients < 0) return state.SkipWithError("no clients' process");
    if (clients == 0) play_clients(bound->port, usercmd_bytes, spread, clients_end);

    Result<platform::Receiver> receiver = platform::start_receiver(std::move(socket).value());
    if (!receiver) {
        kill(clients, SIGKILL);
        waitpid(clients, nullptr, 0);
        return state.SkipWithError("no receive thread");
    }
    FloorHost host(snapshot_bytes);
    std::optional<served_loop::LoopThread> loop;
    loop.emplace(host, std::move(receiver).value());

    std::this_thread::sleep_for(FLOOR_WARM_UP);
    double seconds = 0;
    std::uint32_t frames = 0;
    ProcessSample before{};
    ProcessSample after{};
    for (auto _ : state) {
        const std::uint32_t first_frame = host.frames_done.load(std::memory_order_relaxed);
        before = sample_server();
        served_counts::start();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(FLOOR_WINDOW);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        served_counts::stop();
        after = sample_server();
        frames = host.frames_done.load(std::memory_order_relaxed) - first_frame;
    }
    kill(clients, SIGKILL);
    waitpid(clients, nullptr, 0);
    loop.reset();
    if (seconds <= 0 || frames == 0) return state.SkipWithError("no frames");

    const auto per_second = [&](double n) { return n / seconds; };
    const auto per_frame = [&](double n) { return n / frames; };
    const double user = after.user - before.user;
    const double kernel = after.kernel - before.kernel;
    state.counters["cpu_share"] = (user + kernel) / seconds;
    state.counters["user_share"] = user / seconds;
    state.counters["kernel_share"] = kernel / seconds;
    state.counters["frames_per_second"] = per_second(frames);
    const double receives = static_cast<double>(served_counts::received.calls);
    const double sends = static_cast<double>(served_counts::sent.calls);
    const double futexes = static_cast<double>(served_counts::futex.calls);
    const double others = static_cast<double>(served_counts::other_syscalls.calls);
    const double wakes = static_cast<double>(served_counts::futex_wakes.calls);
    const double sleeps = after.sleeps - before.sleeps;
    state.counters["syscalls_per_second"] = per_second(receives + sends + futexes + others);
    state.counters["receive_calls_per_second"] = per_second(receives);
    state.counters["futex_wakes_per_second"] = per_second(wakes);
    state.counters["thread_sleeps_per_second"] = per_second(sleeps);
    state.counters["received_datagrams_per_second"] =
        per_second(static_cast<double>(served_counts::received.datagrams));
    state.counters["sent_datagrams_per_second"] = per_second(static_cast<double>(served_counts::sent.datagrams));
    state.counters["receive_calls_per_frame"] = per_frame(receives);
    state.counters["send_calls_per_frame"] = per_frame(sends);
    state.counters["futex_calls_per_frame"] = per_frame(futexes);
    state.counters["futex_wakes_per_frame"] = per_frame(wakes);
    state.counters["thread_sleeps_per_frame"] = per_frame(sleeps);
    state.counters["clients_heard"] = static_cast<double>(host.senders.size());
}
// The sizes are those of the served-tick bench's CoD1 and CoD2 datagrams
// (bench_served_floor), the clients' points spread over the whole frame
// and over the 5.5 ms that one process of test clients spaces them.
BENCHMARK(BM_ProcessFloor64Clients)
    ->ArgNames({"snapshot", "usercmd", "spread_us"})
    ->Args({755, 18, 45000})
    ->Args({615, 22, 45000})
    ->Args({755, 18, 5500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

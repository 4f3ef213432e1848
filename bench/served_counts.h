#pragma once
// What the served benches count of a server that runs in their own process
// beside the CPU its frames take: that CPU split into user and system time,
// and the datagrams and bytes the server's threads hand to the system and
// take from it. The server is every thread but the one that plays the
// clients (the bench's own), so each CPU figure is the process's less that
// thread's, and the traffic is counted on every other thread.
//
// The traffic is counted by replacing the C library's `sendto`, `sendmmsg`
// and `recvmmsg` in the program: each replacement hands the call on to the
// library's own function and, while counting is on and the calling thread
// is not excluded, adds what the call moved. `syscall` is replaced too, to
// count the futex calls by which the receive thread and the loop wake each
// other. So this header belongs in one file of a program only.
//
// The system's user and system split is sampled at its clock tick, and a
// thread that sleeps again within a tick of waking is seldom caught in the
// kernel, so that split undercounts the system time of a loop woken by
// every datagram. With BROV_SYSCALL_CPU=1 in the environment each counted
// call also reads the thread's CPU clock before and after, which gives the
// CPU spent inside the calls exactly; the clock read is a system call
// itself, so such a run's tick_share is a little above the plain one.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace served_counts {

// The CPU seconds of the process less those of the calling thread, user
// and system time apart. The system samples which of the two a thread is
// in at its clock tick and scales the samples of the process and of the
// thread each to their whole run time, so while the sum of the two parts
// is exact, each part is only an estimate (see above), and the difference
// of two estimates can even come out below zero.
struct CpuSplit {
    double user = 0;
    double system = 0;
};

inline double seconds_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

inline CpuSplit server_cpu_split() {
    rusage process{};
    rusage thread{};
    getrusage(RUSAGE_SELF, &process);
    getrusage(RUSAGE_THREAD, &thread);
    return CpuSplit{seconds_of(process.ru_utime) - seconds_of(thread.ru_utime),
                    seconds_of(process.ru_stime) - seconds_of(thread.ru_stime)};
}

// The counts, on only between `start` and `stop`. The sending and the
// receiving side are written by different threads, so each has a cache
// line of its own.
struct alignas(64) Side {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> datagrams{0};
    std::atomic<std::uint64_t> bytes{0};
    // Thread CPU inside the calls, in nanoseconds; 0 unless timed.
    std::atomic<std::uint64_t> cpu_ns{0};

    void add(std::uint64_t n, std::uint64_t b) {
        calls.fetch_add(1, std::memory_order_relaxed);
        datagrams.fetch_add(n, std::memory_order_relaxed);
        bytes.fetch_add(b, std::memory_order_relaxed);
    }
    void clear() {
        calls = 0;
        datagrams = 0;
        bytes = 0;
        cpu_ns = 0;
    }
};

inline std::atomic<bool> counting{false};
inline Side sent;
inline Side received;
// The futex calls (waits and wakes) and every other `syscall`; their
// datagram and byte counts stay 0.
inline Side futex;
// Of those, the wakes: one thread waking another.
inline Side futex_wakes;
inline Side other_syscalls;
inline const bool timing_calls = [] {
    const char* v = std::getenv("BROV_SYSCALL_CPU");
    return v != nullptr && std::string_view(v) != "" && std::string_view(v) != "0";
}();
// Set on the thread that plays the clients, whose traffic is not the
// server's.
inline thread_local bool excluded = false;

inline bool counts_here() { return counting.load(std::memory_order_relaxed) && !excluded; }

// Clears the counts and counts from now on, leaving out the calling thread.
inline void start() {
    sent.clear();
    received.clear();
    futex.clear();
    futex_wakes.clear();
    other_syscalls.clear();
    excluded = true;
    counting = true;
}

inline void stop() {
    counting = false;
    excluded = false;
}

// The counts per server frame over `frames` frames, as counters: the
// datagrams and bytes the server sent and received, the bytes of the mean
// datagram each way, and the system calls that moved them; when the calls
// are timed, the CPU inside them per frame and as a share of a tick of
// `tick_seconds` ("syscall_share").
inline void add_traffic_counters(benchmark::State& state, double frames, double tick_seconds) {
    const auto per_frame = [&](const std::atomic<std::uint64_t>& n) {
        return static_cast<double>(n) / frames;
    };
    const auto per_datagram = [](const Side& side) {
        return side.datagrams == 0 ? 0.0
                                   : static_cast<double>(side.bytes) / static_cast<double>(side.datagrams);
    };
    state.counters["sent_datagrams_per_frame"] = per_frame(sent.datagrams);
    state.counters["sent_bytes_per_frame"] = per_frame(sent.bytes);
    state.counters["sent_bytes_per_datagram"] = per_datagram(sent);
    state.counters["send_calls_per_frame"] = per_frame(sent.calls);
    state.counters["received_datagrams_per_frame"] = per_frame(received.datagrams);
    state.counters["received_bytes_per_frame"] = per_frame(received.bytes);
    state.counters["received_bytes_per_datagram"] = per_datagram(received);
    state.counters["receive_calls_per_frame"] = per_frame(received.calls);
    state.counters["futex_calls_per_frame"] = per_frame(futex.calls);
    state.counters["futex_wakes_per_frame"] = per_frame(futex_wakes.calls);
    if (timing_calls) {
        const auto ms_per_frame = [&](const Side& side) {
            return static_cast<double>(side.cpu_ns) / 1e6 / frames;
        };
        state.counters["send_cpu_ms_per_frame"] = ms_per_frame(sent);
        state.counters["receive_cpu_ms_per_frame"] = ms_per_frame(received);
        state.counters["futex_cpu_ms_per_frame"] = ms_per_frame(futex);
        state.counters["other_syscall_cpu_ms_per_frame"] = ms_per_frame(other_syscalls);
        const double in_calls =
            ms_per_frame(sent) + ms_per_frame(received) + ms_per_frame(futex) + ms_per_frame(other_syscalls);
        state.counters["syscall_cpu_ms_per_frame"] = in_calls;
        state.counters["syscall_share"] = in_calls / 1e3 / tick_seconds;
    }
}

// The whole process's CPU seconds, user and system, every thread's.
inline double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The calling thread's CPU seconds.
inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline std::uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Runs `call` and, where it counts, adds the thread CPU it took to
// `side` when calls are timed; `count(result)` adds the rest. The call's
// errno is kept.
template <typename Call, typename Count>
auto counted_call(Side& side, Call call, Count count) {
    if (!counts_here()) return call();
    const std::uint64_t before = timing_calls ? thread_cpu_ns() : 0;
    const auto result = call();
    const int error = errno;
    if (timing_calls) side.cpu_ns.fetch_add(thread_cpu_ns() - before, std::memory_order_relaxed);
    count(result);
    errno = error;
    return result;
}

// The library's own function of that name, looked up once.
template <typename F>
F library_function(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace served_counts

extern "C" {

ssize_t sendto(int fd, const void* buf, size_t n, int flags, const struct sockaddr* addr,
               socklen_t addr_len) {
    using Fn = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static const Fn real = served_counts::library_function<Fn>("sendto");
    return served_counts::counted_call(
        served_counts::sent, [&] { return real(fd, buf, n, flags, addr, addr_len); },
        [](ssize_t r) {
            if (r >= 0) served_counts::sent.add(1, static_cast<std::uint64_t>(r));
        });
}

int sendmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags) {
    using Fn = int (*)(int, struct mmsghdr*, unsigned int, int);
    static const Fn real = served_counts::library_function<Fn>("sendmmsg");
    return served_counts::counted_call(
        served_counts::sent, [&] { return real(fd, messages, count, flags); },
        [&](int r) {
            std::uint64_t bytes = 0;
            for (int i = 0; i < r; ++i) bytes += messages[i].msg_len;
            served_counts::sent.add(r > 0 ? static_cast<std::uint64_t>(r) : 0, bytes);
        });
}

int recvmmsg(int fd, struct mmsghdr* messages, unsigned int count, int flags, struct timespec* timeout) {
    using Fn = int (*)(int, struct mmsghdr*, unsigned int, int, struct timespec*);
    static const Fn real = served_counts::library_function<Fn>("recvmmsg");
    return served_counts::counted_call(
        served_counts::received, [&] { return real(fd, messages, count, flags, timeout); },
        [&](int r) {
            std::uint64_t bytes = 0;
            for (int i = 0; i < r; ++i) bytes += messages[i].msg_len;
            served_counts::received.add(r > 0 ? static_cast<std::uint64_t>(r) : 0, bytes);
        });
}

// Every caller passes at most six arguments after the number, which the
// library's own function reads from where the calling convention puts
// them whether or not they were passed; so does this one.
long syscall(long number, ...) noexcept {
    using Fn = long (*)(long, ...);
    static const Fn real = served_counts::library_function<Fn>("syscall");
    std::va_list list;
    va_start(list, number);
    long a[6];
    for (long& x : a) x = va_arg(list, long);
    va_end(list);
    const bool futex = number == SYS_futex;
    served_counts::Side& side = futex ? served_counts::futex : served_counts::other_syscalls;
    return served_counts::counted_call(
        side, [&] { return real(number, a[0], a[1], a[2], a[3], a[4], a[5]); },
        [&](long) {
            side.add(0, 0);
            if (futex && (a[1] & FUTEX_CMD_MASK) == FUTEX_WAKE) served_counts::futex_wakes.add(0, 0);
        });
}

}  // extern "C"

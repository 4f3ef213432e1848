// The server as an admin runs it, measured inside its tick: the real CoD1
// (and CoD2) server record on the demo level, set up as the process sets it
// up, its main loop on a thread of its own with the real packet entry on
// 127.0.0.1,
// and 64 of the project's test clients in the world as playing players,
// each sending one usercmd a frame that acknowledges the last snapshot it
// read, so that every snapshot is a delta. The clients run on the bench's
// thread; the server's CPU is the process's less that thread's, so it
// counts the loop and the receiver thread. Reported: that CPU per server
// frame as a share of the 50 ms tick ("tick_share"), its user and system
// parts ("user_share", "system_share"), the bench thread's own CPU per
// frame ("clients_ms_per_frame"), the datagrams, bytes and system calls the
// server's threads sent and received per frame (bench/served_counts.h,
// which also times the calls with BROV_SYSCALL_CPU=1), and the players the
// first client's last snapshot holds ("players_seen").
//
// The heap allocations of the server's threads over the same frames are
// counted too: every call of the malloc family (which the global operator
// new reaches) made by any thread but the bench's own, which plays the
// clients. Reported per frame ("allocs_per_frame", "alloc_bytes_per_frame",
// "news_per_frame": those through operator new) and per client and frame
// ("allocs_per_client_frame"), and over all the measured frames ("allocs"):
// the steady tick allocates at most a few times in a run, which the per
// frame figures show in millionths ("390.625u" is five allocations in 200
// frames). With BROV_ALLOC_SITES=N in the environment
// every Nth counted allocation records its call stack, and the bench prints
// the sites that allocated most to stderr, each as the first function of
// the project's own code on the stack with its two callers; recording the
// stacks slows the server, so such a run's tick_share is not the plain one.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "bench/loop_thread.h"
#include "bench/served_counts.h"
#include "cod1/archives.h"
#include "cod1/protocol.h"
#include "engine/main_loop.h"
#include "platform/udp_socket.h"
#include "fs/pak_checksum.h"
#include "hosts/cod2/cycle/level_start.h"
#include "server/setup_cod1.h"
#include "server/setup_cod2_cod4.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/zip_writer.h"

// The allocation count. It lives in this program alone: malloc and its
// kin are replaced here and hand on to the C library's own allocator, and
// the global operator new is replaced to count its calls and go through
// that malloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace alloc_count {

// On only while the measured frames run.
std::atomic<bool> counting{false};
std::atomic<std::uint64_t> calls{0};
std::atomic<std::uint64_t> bytes{0};
std::atomic<std::uint64_t> news{0};
// Set on the thread that plays the clients, whose allocations are not the
// server's.
thread_local bool excluded = false;
// Set while a stack is being recorded, so that the unwinder's own first
// allocation neither counts nor records.
thread_local bool recording = false;

// Every `sample_every`th counted allocation records its stack; 0 records
// none.
std::uint64_t sample_every = 0;
constexpr std::size_t SAMPLE_DEPTH = 24;
constexpr std::size_t SAMPLE_ROOM = std::size_t{1} << 15;
struct Sample {
    std::array<void*, SAMPLE_DEPTH> frames;
    int depth;
};
std::array<Sample, SAMPLE_ROOM> samples;
std::atomic<std::size_t> sampled{0};

inline void note(std::size_t size) {
    if (!counting.load(std::memory_order_relaxed) || excluded || recording) return;
    const std::uint64_t n = calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    if (sample_every == 0 || n % sample_every != 0) return;
    const std::size_t at = sampled.fetch_add(1, std::memory_order_relaxed);
    if (at >= SAMPLE_ROOM) return;
    recording = true;
    samples[at].depth = backtrace(samples[at].frames.data(), static_cast<int>(SAMPLE_DEPTH));
    recording = false;
}

void* counted_new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed) && !excluded && !recording)
        news.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* counted_aligned_new(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed) && !excluded && !recording)
        news.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    for (;;) {
        void* p = nullptr;
        if (posix_memalign(&p, align, size) == 0) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace alloc_count

extern "C" {
void* malloc(std::size_t size) {
    alloc_count::note(size);
    return __libc_malloc(size);
}
void free(void* p) { __libc_free(p); }
void* calloc(std::size_t count, std::size_t size) {
    alloc_count::note(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    alloc_count::note(size);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    alloc_count::note(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    alloc_count::note(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    alloc_count::note(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) {
    alloc_count::note(size);
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) {
    alloc_count::note(size);
    return __libc_pvalloc(size);
}
}

void* operator new(std::size_t size) { return alloc_count::counted_new(size); }
void* operator new[](std::size_t size) { return alloc_count::counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return alloc_count::counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return alloc_count::counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return alloc_count::counted_aligned_new(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return alloc_count::counted_aligned_new(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return alloc_count::counted_aligned_new(size, a);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return alloc_count::counted_aligned_new(size, a);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace alloc_count {

// One frame of a recorded stack, as the symbolizer names it.
struct Place {
    std::string function;
    std::string where;  // file:line
    bool own = false;   // in the project's code, not the library's
};

// The places of the program's own addresses (inlined calls first), read by
// addr2line from its debug information; other objects' addresses get none.
std::unordered_map<void*, std::vector<Place>> symbolize(const std::vector<void*>& addresses) {
    std::unordered_map<void*, std::vector<Place>> out;
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&symbolize), &self) == 0) return out;
    std::vector<void*> mine;
    for (void* a : addresses) {
        Dl_info info{};
        if (dladdr(a, &info) != 0 && info.dli_fbase == self.dli_fbase) mine.push_back(a);
    }
    if (mine.empty()) return out;
    char list_path[] = "/tmp/alloc_sites_XXXXXX";
    const int fd = mkstemp(list_path);
    if (fd < 0) return out;
    std::string list;
    char line[64];
    for (void* a : mine) {
        // A return address names the instruction after the call.
        const auto offset =
            reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(self.dli_fbase) - 1;
        std::snprintf(line, sizeof line, "0x%zx\n", static_cast<std::size_t>(offset));
        list += line;
    }
    const bool written = write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
    close(fd);
    if (written) {
        // This process's own program file, even if a build has replaced the
        // file at its path since it started.
        const std::string command =
            "addr2line -C -f -i -p -e /proc/" + std::to_string(getpid()) + "/exe < " + list_path;
        recording = true;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::size_t next = 0;
            std::vector<Place>* current = nullptr;
            char text[8192];
            while (std::fgets(text, sizeof text, pipe) != nullptr) {
                std::string s(text);
                while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
                const bool inlined = s.starts_with(" (inlined by) ");
                if (inlined) s = s.substr(14);
                if (!inlined) {
                    if (next >= mine.size()) break;
                    current = &out[mine[next++]];
                }
                if (current == nullptr) continue;
                const std::size_t at = s.rfind(" at ");
                Place place{at == std::string::npos ? s : s.substr(0, at),
                            at == std::string::npos ? std::string() : s.substr(at + 4), false};
                place.own =
                    !place.where.starts_with("/usr/") && !place.where.starts_with("??") &&
                    !place.function.starts_with("alloc_count::") && !place.function.starts_with("malloc") &&
                    !place.function.starts_with("operator new") && !place.function.starts_with("calloc") &&
                    !place.function.starts_with("realloc") && !place.function.starts_with("posix_memalign");
                current->push_back(std::move(place));
            }
            pclose(pipe);
        }
        recording = false;
    }
    unlink(list_path);
    return out;
}

// Drops the directory part before the project's own folders.
std::string short_where(const std::string& where) {
    for (const char* root :
         {"/base/", "/engine/", "/net/", "/hosts/", "/game/", "/gsc/", "/platform/", "/cod1/", "/cod2/",
          "/cod4/", "/world/", "/bots/", "/nav/", "/server/", "/fs/", "/math/"}) {
        const std::size_t at = where.find(root);
        if (at != std::string::npos) return where.substr(at + 1);
    }
    return where;
}

std::string short_function(const std::string& function) {
    std::string f = function.substr(0, function.find('('));
    return f.size() > 110 ? f.substr(0, 110) + "..." : f;
}

// The recorded stacks grouped by their first own frame and its two callers,
// most first, to stderr.
void print_sites(const char* bench) {
    const std::size_t n = std::min(sampled.load(), SAMPLE_ROOM);
    if (n == 0) return;
    std::vector<void*> addresses;
    for (std::size_t i = 0; i < n; ++i)
        for (int d = 0; d < samples[i].depth; ++d) addresses.push_back(samples[i].frames[d]);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    const std::unordered_map<void*, std::vector<Place>> places = symbolize(addresses);
    std::map<std::string, std::size_t> sites;
    for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        int own = 0;
        for (int d = 0; d < samples[i].depth && own < 3; ++d) {
            const auto found = places.find(samples[i].frames[d]);
            if (found == places.end()) continue;
            for (const Place& p : found->second) {
                if (!p.own || own >= 3) continue;
                key += (own == 0 ? "" : "\n      < ") + short_function(p.function) + " (" +
                       short_where(p.where) + ")";
                ++own;
            }
        }
        ++sites[key.empty() ? std::string("(outside the program)") : key];
    }
    std::vector<std::pair<std::size_t, std::string>> ranked;
    for (const auto& [key, count] : sites) ranked.emplace_back(count, key);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "%s: %zu allocations sampled, one in %llu\n", bench, n,
                 static_cast<unsigned long long>(sample_every));
    for (std::size_t i = 0; i < ranked.size() && i < 60; ++i)
        std::fprintf(stderr, "%6zu %5.1f%%  %s\n", ranked[i].first,
                     100.0 * static_cast<double>(ranked[i].first) / n, ranked[i].second.c_str());
}

// Zeroes the counts and, with BROV_ALLOC_SITES set, readies the sampling
// (the unwinder allocates on its first use, which must not land in the
// count).
void start() {
    calls = 0;
    bytes = 0;
    news = 0;
    sampled = 0;
    if (const char* every = std::getenv("BROV_ALLOC_SITES")) sample_every = std::strtoull(every, nullptr, 10);
    if (sample_every > 0) {
        std::array<void*, 4> warm{};
        recording = true;
        (void)backtrace(warm.data(), static_cast<int>(warm.size()));
        recording = false;
    }
    excluded = true;
    counting = true;
}

void stop() {
    counting = false;
    excluded = false;
}

}  // namespace alloc_count

namespace {

using namespace brov;
using namespace std::chrono_literals;

constexpr std::size_t CLIENTS = 64;
constexpr double TICK_SECONDS = 0.050;

// Every client that enters is spawned playing, on a grid of its own spot in
// the demo room, so that none stands in another.
constexpr std::string_view SPAWNING_CALLBACKS = R"(// brov served-tick bench
CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	self waittill("begin");
	if(!isdefined(level.bench_spawned))
		level.bench_spawned = 0;
	n = level.bench_spawned;
	level.bench_spawned = n + 1;
	self.sessionstate = "playing";
	self spawn((-200 + 40 * (n % 8), -200 + 40 * ((n - n % 8) / 8), 8), (0, 0, 0));
	self.health = 100;
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc)
{
}

SetupCallbacks()
{
}
)";

// Connects, proves the archives, and enters the world with usercmds until a
// snapshot comes; none when a step fails.
std::optional<tools::Cod1TestClient> joined_client(std::uint16_t port, std::size_t k, const fs::FileSet& files) {
    tools::Cod1ClientOptions options;
    options.port = port;
    options.name = "bench" + std::to_string(k);
    options.qport = 0;
    options.extra_userinfo = "\\rate\\25000\\snaps\\20";
    Result<tools::Cod1TestClient> made = tools::Cod1TestClient::create(options);
    if (!made) return std::nullopt;
    tools::Cod1TestClient client = std::move(made).value();
    // The server answers an address's challenges a few at a time, so the
    // later joiners ask again until their turn.
    for (int tries = 0; tries < 30; ++tries) {
        const std::optional<std::string> reply = client.connect();
        if (reply && reply->starts_with("connectResponse")) break;
        if (tries == 29) return std::nullopt;
    }
    if (!client.wait_for_gamestate()) return std::nullopt;
    const fs::PureCheckCod1 check = cod1::pure_checksums_cod1(
        files, static_cast<std::int32_t>(client.gamestate()->checksum_feed), cod1::cod1_protocol_1_1());
    client.send_client_command(tools::pure_command_cod1(check));
    for (int tries = 0; tries < 100 && !client.last_snapshot(); ++tries) {
        brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
        cmd.server_time += 50;
        client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
        (void)client.receive(50ms);
    }
    if (!client.last_snapshot()) return std::nullopt;
    return client;
}

// Reads what came, then one usercmd stamped from the last snapshot that
// moves by `forward_move`.
void send_frame(tools::Cod1TestClient& client, std::int8_t forward_move) {
    while (client.receive(0ms)) {
    }
    const std::optional<tools::Cod1Snapshot>& last = client.last_snapshot();
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    if (last) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last->received_at);
        cmd.server_time = last->frame.server_time + static_cast<std::int32_t>(since.count());
    }
    cmd.forward_move = forward_move;
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

// Walks forward and back by turns.
void play_frame(tools::Cod1TestClient& client, std::size_t frame) {
    send_frame(client, (frame / 20) % 2 == 0 ? 127 : -127);
}

void hold_frame(tools::Cod1TestClient& client) { send_frame(client, 0); }

// Plays the joined clients one usercmd a frame for six seconds, then counts
// the server's CPU over the benchmark's iterations, one frame each. The
// warm-up outlasts the ramp after the last join, so the count sees the
// steady state: once every player moves each frame, the lists the stored
// frames share take about 90 frames to reach their number, and each of
// the clients' 32 stored frames grows once on the way.
template <typename Client, typename Play, typename ServerTime>
void measure_served(benchmark::State& state, const char* name, std::vector<Client>& clients, Play play,
                    ServerTime server_time) {
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    const auto one_frame = [&] {
        for (Client& c : clients) play(c, frame);
        ++frame;
        next += 50ms;
        std::this_thread::sleep_until(next);
    };
    for (const auto warm_end = next + 6s; std::chrono::steady_clock::now() < warm_end;) one_frame();
    const std::int32_t first_time = server_time(clients[0]);
    const double cpu_before = served_counts::process_cpu_seconds() - served_counts::thread_cpu_seconds();
    const served_counts::CpuSplit split_before = served_counts::server_cpu_split();
    const double clients_cpu_before = served_counts::thread_cpu_seconds();
    served_counts::start();
    alloc_count::start();
    for (auto _ : state) one_frame();
    alloc_count::stop();
    served_counts::stop();
    const double server_cpu =
        served_counts::process_cpu_seconds() - served_counts::thread_cpu_seconds() - cpu_before;
    const served_counts::CpuSplit split_after = served_counts::server_cpu_split();
    const double clients_cpu = served_counts::thread_cpu_seconds() - clients_cpu_before;
    const double frames = (server_time(clients[0]) - first_time) / 50.0;
    // A first client the server dropped (one left silent past the timeout
    // while the others joined) sees no more frames.
    if (frames <= 0) state.SkipWithError("the first client saw no frame served");
    if (frames > 0) {
        state.counters["server_ms_per_frame"] = 1000.0 * server_cpu / frames;
        state.counters["tick_share"] = server_cpu / frames / TICK_SECONDS;
        state.counters["user_share"] = (split_after.user - split_before.user) / frames / TICK_SECONDS;
        state.counters["system_share"] = (split_after.system - split_before.system) / frames / TICK_SECONDS;
        state.counters["clients_ms_per_frame"] = 1000.0 * clients_cpu / frames;
        served_counts::add_traffic_counters(state, frames, TICK_SECONDS);
        const auto per_frame = [&](const std::atomic<std::uint64_t>& n) {
            return static_cast<double>(n) / frames;
        };
        state.counters["allocs"] = static_cast<double>(alloc_count::calls);
        state.counters["allocs_per_frame"] = per_frame(alloc_count::calls);
        state.counters["allocs_per_client_frame"] =
            per_frame(alloc_count::calls) / static_cast<double>(clients.size());
        state.counters["alloc_bytes_per_frame"] = per_frame(alloc_count::bytes);
        state.counters["news_per_frame"] = per_frame(alloc_count::news);
    }
    alloc_count::print_sites(name);
}

// The player entities a snapshot holds: the others, when every one of them
// is in the world.
template <typename Entities>
double players_in(const Entities& entities) {
    return static_cast<double>(
        std::count_if(entities.begin(), entities.end(), [](const auto& e) { return e.first < CLIENTS; }));
}

// Joins `CLIENTS` clients eight at a time, as players arrive; fewer when one
// could not. The server lets one address join only about once a second, so
// the whole join can outlast its client timeout: every client already in
// play, those of the batch under way included, `hold`s every 50 ms
// meanwhile on this thread, which acknowledges its last snapshot. They stand
// while they hold, so the warm-up starts with every player on its own spot
// of the grid. (A client left silent through the join would instead walk a
// whole second in its first think of the warm-up, into the player ahead of
// it, before that one moved: the CoD1 crowd then stays jumbled through the
// measured frames.)
template <typename Client, typename Join, typename Hold>
std::vector<Client> join_all(Join join, Hold hold) {
    std::vector<std::optional<Client>> joined(CLIENTS);
    // Set by a joiner once it has left its client to this thread.
    std::array<std::atomic<bool>, CLIENTS> handed{};
    auto next = std::chrono::steady_clock::now();
    for (std::size_t first = 0; first < CLIENTS; first += 8) {
        std::vector<std::thread> joiners;
        for (std::size_t k = first; k < first + 8; ++k)
            joiners.emplace_back([&, k] {
                joined[k] = join(k);
                handed[k].store(true, std::memory_order_release);
            });
        const auto batch_handed = [&] {
            for (std::size_t k = first; k < first + 8; ++k) {
                if (!handed[k].load(std::memory_order_acquire)) return false;
            }
            return true;
        };
        while (!batch_handed()) {
            if (std::chrono::steady_clock::now() >= next) {
                for (std::size_t k = 0; k < first + 8; ++k) {
                    if (handed[k].load(std::memory_order_acquire) && joined[k]) hold(*joined[k]);
                }
                next = std::max(next + 50ms, std::chrono::steady_clock::now());
            }
            // Wakes often enough to see the batch end soon after its last
            // joiner.
            std::this_thread::sleep_until(std::min(next, std::chrono::steady_clock::now() + 5ms));
        }
        for (std::thread& t : joiners) t.join();
    }
    std::vector<Client> clients;
    for (auto& c : joined) {
        if (c) clients.push_back(std::move(*c));
    }
    return clients;
}

std::optional<platform::UdpSocket> loopback_socket(std::uint16_t& port) {
    Result<platform::UdpSocket> socket = platform::UdpSocket::bind({0x7f000001, 0});
    if (!socket) return std::nullopt;
    Result<platform::Ipv4Endpoint> bound = socket->local_endpoint();
    if (!bound) return std::nullopt;
    port = bound->port;
    return std::move(socket).value();
}

server::Args demo_args(const testing::TempDir& dir, std::uint16_t port) {
    server::Args args;
    args.map = "mp_demo";
    args.game_dir = dir.path();
    args.port = port;
    args.max_clients = CLIENTS;
    args.set = {"net_ip=127.0.0.1", "sv_master1="};
    return args;
}

void BM_ServedTickCod1DemoLevel64Clients(benchmark::State& state) {
    log::init("error", "never");
    testing::TempDir dir;
    tools::Cod1ContentOptions content;
    content.client_modules = true;
    content.callback_setup = std::string(SPAWNING_CALLBACKS);
    if (!tools::make_demo_install(dir.path(), content)) return state.SkipWithError("no demo install");
    Result<std::unique_ptr<fs::FileSet>> files = cod1::mount_cod1(dir.path() / "main", std::nullopt, false);
    if (!files) return state.SkipWithError("the demo install does not mount");
    std::uint16_t port = 0;
    std::optional<platform::UdpSocket> socket = loopback_socket(port);
    if (!socket) return state.SkipWithError("no socket");
    const server::Args args = demo_args(dir, port);
    auto setup = server::setup_cod1(args, std::move(*socket), std::vector<bool>(args.set.size(), false));
    if (!setup) return state.SkipWithError(setup.error().joined().c_str());
    auto ready = std::move(setup).value();
    served_loop::LoopThread loop(ready.host, std::move(ready.network));

    std::vector<tools::Cod1TestClient> clients =
        join_all<tools::Cod1TestClient>([&](std::size_t k) { return joined_client(port, k, **files); }, hold_frame);
    if (clients.size() != CLIENTS) return state.SkipWithError("not every client joined");
    measure_served(state, "BM_ServedTickCod1DemoLevel64Clients", clients, play_frame,
                   [](tools::Cod1TestClient& c) {
                       while (c.receive(0ms)) {
                       }
                       return c.last_snapshot()->frame.server_time;
                   });
    state.counters["players_seen"] = players_in(clients[0].last_snapshot()->frame.entities);
    for (tools::Cod1TestClient& c : clients) c.send_disconnect();
}
BENCHMARK(BM_ServedTickCod1DemoLevel64Clients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CoD2 demo level's connect callback spawns each client playing at once,
// on a grid clear of the door and the ledge.
constexpr std::string_view SPAWNING_CALLBACKS_COD2 = R"(CodeCallback_StartGameType()
{
}

CodeCallback_PlayerConnect()
{
	if(!isdefined(level.bench_spawned))
		level.bench_spawned = 0;
	n = level.bench_spawned;
	level.bench_spawned = n + 1;
	self.maxhealth = 100;
	self.health = 100;
	self.sessionstate = "playing";
	self spawn((-220 + 36 * (n % 8), -200 + 40 * ((n - n % 8) / 8), 16), (0, 0, 0));
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset)
{
}

CodeCallback_PlayerKilled(eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration)
{
}

SetupCallbacks()
{
}
)";

// A CoD2 test client with the local time its last snapshot came, which
// stamps its usercmds.
struct Cod2Player {
    tools::Cod2TestClient client;
    std::chrono::steady_clock::time_point snapshot_at{};
    cod2::Cod2UserCmd cmd;

    void drain() {
        while (std::optional<tools::Cod2MessageContents> m = client.receive(0ms)) {
            if (m->snapshot) snapshot_at = std::chrono::steady_clock::now();
        }
    }
};

std::optional<Cod2Player> joined_client_cod2(std::uint16_t port, std::size_t k,
                                             const std::vector<fs::PakArchive>& archives) {
    tools::Cod2ClientOptions options;
    options.port = port;
    options.name = "bench" + std::to_string(k);
    options.qport = 0;
    options.extra_userinfo = "\\rate\\25000\\snaps\\20";
    Result<tools::Cod2TestClient> made = tools::Cod2TestClient::create(options);
    if (!made) return std::nullopt;
    Cod2Player player{std::move(made).value(), {}, {}};
    // The server answers an address's challenges a few at a time, so the
    // later joiners ask again until their turn.
    bool challenged = false;
    for (int tries = 0; tries < 30 && !challenged; ++tries) challenged = player.client.get_challenge().has_value();
    if (!challenged) return std::nullopt;
    // The connect's own exchange meets the same limit, so it is asked again
    // too.
    std::optional<std::string> reply;
    for (int tries = 0; tries < 30 && (!reply || *reply != "connectResponse"); ++tries) reply = player.client.connect();
    if (!reply || *reply != "connectResponse" || !player.client.wait_for_gamestate()) return std::nullopt;
    player.client.send_client_command(
        tools::pure_command_cod2(archives, player.client.state().gamestate->checksum_feed));
    for (int tries = 0; tries < 100 && !player.client.last_snapshot(); ++tries) {
        player.cmd.server_time += 50;
        player.client.send_usercmds(std::span<const cod2::Cod2UserCmd>(&player.cmd, 1));
        if (player.client.receive(50ms)) player.snapshot_at = std::chrono::steady_clock::now();
    }
    if (!player.client.last_snapshot()) return std::nullopt;
    return player;
}

void send_frame_cod2(Cod2Player& p, std::int8_t forward_move) {
    p.drain();
    if (const std::optional<tools::Cod2Snapshot>& last = p.client.last_snapshot()) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.snapshot_at);
        p.cmd.server_time = last->frame.server_time + static_cast<std::int32_t>(since.count());
    }
    p.cmd.forward_move = forward_move;
    p.client.send_usercmds(std::span<const cod2::Cod2UserCmd>(&p.cmd, 1));
}

void play_frame_cod2(Cod2Player& p, std::size_t frame) { send_frame_cod2(p, (frame / 20) % 2 == 0 ? 127 : -127); }

void hold_frame_cod2(Cod2Player& p) { send_frame_cod2(p, 0); }

void BM_ServedTickCod2DemoLevel64Clients(benchmark::State& state) {
    log::init("error", "never");
    testing::TempDir dir;
    if (!tools::make_cod2_demo_install(dir.path())) return state.SkipWithError("no demo install");
    // A later archive wins over the demo's own callbacks.
    if (!tools::write_zip(dir.path() / "main" / "iw_01.iwd",
                          {{"maps/mp/gametypes/_callbacksetup.gsc", std::string(SPAWNING_CALLBACKS_COD2)}}))
        return state.SkipWithError("no callbacks archive");
    const std::vector<std::filesystem::path> dirs = {dir.path() / "main"};
    const std::vector<fs::PakArchive> archives = fs::scan_pak_archives(dirs, true);
    std::uint16_t port = 0;
    std::optional<platform::UdpSocket> socket = loopback_socket(port);
    if (!socket) return state.SkipWithError("no socket");
    server::Args args = demo_args(dir, port);
    args.game = GameKind::Cod2;
    auto setup = server::setup_cod2(args, std::move(*socket), std::make_unique<hosts::cod2::Cod2CycleLevel>());
    if (!setup) return state.SkipWithError(setup.error().joined().c_str());
    auto ready = std::move(setup).value();
    served_loop::LoopThread loop(ready.host, std::move(ready.network));

    std::vector<Cod2Player> players =
        join_all<Cod2Player>([&](std::size_t k) { return joined_client_cod2(port, k, archives); }, hold_frame_cod2);
    if (players.size() != CLIENTS) return state.SkipWithError("not every client joined");
    measure_served(state, "BM_ServedTickCod2DemoLevel64Clients", players, play_frame_cod2, [](Cod2Player& p) {
        p.drain();
        return p.client.last_snapshot()->frame.server_time;
    });
    state.counters["players_seen"] = players_in(players[0].client.last_snapshot()->frame.entities);
}
BENCHMARK(BM_ServedTickCod2DemoLevel64Clients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

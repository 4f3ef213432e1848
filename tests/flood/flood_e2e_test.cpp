// A real brov-server on each demo level (CoD1, United Offensive, CoD2) with a
// protocol test client in play, flooded for 20 seconds with 20,000 junk
// datagrams a second from eight other loopback addresses: random bytes,
// malformed out-of-band words, "connect" with short, long and random
// payloads, rcon with a wrong password, getstatus, getinfo, getchallenge
// and oversize datagrams. The player must get a snapshot every frame all
// the while, the server must answer getinfo at once afterwards, keep its
// resident memory and log no internal error.
//
// Timing is the property under test here, so the player reads on a thread
// of its own and the gaps are measured between snapshot arrivals. The test
// is labelled "flood" and runs alone (ctest -L flood).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/connectionless.h"
#include "testing/flood_sender.h"
#include "tests/cod1_test_clients.h"
#include "tests/cod2_test_clients.h"
#include "tests/server_process.h"
#include "tests/uo_vehicle_testing.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/cod2_demo_install.h"
#include "tools/fixtures/installs.h"
#include "tools/fixtures/uo_demo_install.h"

namespace brov::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t FLOOD_PER_SECOND = 20'000;
constexpr auto FLOOD_DURATION = 20s;
// Two frames: a gap over this means a frame's snapshot did not come.
constexpr auto LONGEST_GAP = 100ms;
constexpr double RSS_GROWTH = 0.10;
// Set, so that the flood's rcon takes the wrong-password path.
constexpr const char* RCON_PASSWORD = "rcon_password=the-password";

// ---------------------------------------------------------------------------
// The junk: one cycle of datagrams, made once from a fixed seed.

Bytes oob(std::string_view text) { return net::make_oob_packet(text); }

Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes oob_with_random_tail(std::mt19937& rng, std::string_view word, std::size_t tail) {
    Bytes b = oob(word);
    const Bytes rest = random_bytes(rng, tail);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// A thousand datagrams in a shuffled order; the share of each kind is its
// count here. Oversize ones are few: each is 40,000 bytes.
std::vector<Bytes> junk_cycle() {
    std::mt19937 rng(120);
    std::vector<Bytes> out;
    const auto add = [&](int count, const std::function<Bytes()>& make) {
        for (int i = 0; i < count; ++i) out.push_back(make());
    };
    // Random bytes that never start with the out-of-band marker: the
    // connected path, matching no client.
    add(150, [&] {
        Bytes b = random_bytes(rng, 1 + rng() % 1400);
        b[0] = static_cast<std::uint8_t>(b[0] % 0xFF);
        return b;
    });
    // Malformed words: random bytes after the marker, a word that is not
    // UTF-8, a bare marker, a known word glued to junk.
    add(80, [&] { return oob_with_random_tail(rng, "", rng() % 200); });
    add(10, [&] { return oob("\x80\xC0\xFF getinfo"); });
    add(10, [&] { return oob(""); });
    add(20, [&] { return oob_with_random_tail(rng, "getstatus", 1 + rng() % 40); });
    // "connect" with payloads of 100 and 1,400 bytes and of random length.
    add(150, [&] { return oob_with_random_tail(rng, "connect ", 100); });
    add(150, [&] { return oob_with_random_tail(rng, "connect ", 1400); });
    add(80, [&] { return oob_with_random_tail(rng, "connect ", rng() % 1400); });
    add(100, [&] { return oob("rcon not-the-password status"); });
    add(100, [&] { return oob("getstatus"); });
    add(100, [&] { return oob("getinfo xyz"); });
    add(45, [&] { return oob("getchallenge"); });
    add(5, [&] { return random_bytes(rng, 40'000); });
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// ---------------------------------------------------------------------------
// The server's side.

// VmRSS of /proc/<pid>/status in KiB; none when it cannot be read.
std::optional<std::uint64_t> resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
    }
    return std::nullopt;
}

// The first few lines of `text` that hold `needle`, each ending in a line
// feed; empty when none does.
std::string lines_with(const std::string& text, std::string_view needle) {
    std::istringstream in(text);
    std::string line, out;
    for (int kept = 0; kept < 5 && std::getline(in, line);) {
        if (line.find(needle) == std::string::npos) continue;
        out += line + "\n";
        ++kept;
    }
    return out;
}

// User and system CPU seconds the process has used; none when unreadable.
// Printed beside the results, so a reader sees what the flood costs.
std::optional<double> cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // utime and stime are the 12th and 13th fields after the name.
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i >= 11) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcessOptions flood_server_options(ProcessOptions o) {
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer holds freed blocks back (256 MB by default), so
    // a flood's churn would read as growth; a small quarantine still
    // catches a late use of what a datagram just freed.
    const char* given = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(given ? given : "") + ":quarantine_size_mb=2";
#endif
    return o;
}

// ---------------------------------------------------------------------------
// The player, on its own thread.

struct PlayerWatch {
    std::atomic<bool> watching{false};
    std::atomic<bool> stop{false};
    // Written by the player's thread, read after it has been joined.
    std::chrono::steady_clock::duration longest_gap{};
    std::uint32_t snapshots_watched = 0;
};

// Reads the client's messages until `stop`, answering each snapshot with a
// usercmd through `answer`; while `watching`, the gap between snapshot
// arrivals is measured.
template <typename Client, typename Answer>
void play(Client& client, PlayerWatch& watch, Answer answer) {
    std::optional<std::chrono::steady_clock::time_point> last;
    while (!watch.stop.load()) {
        auto m = client.receive(20ms);
        if (!m || !m->snapshot) continue;
        const auto arrived = std::chrono::steady_clock::now();
        if (watch.watching.load() && last) {
            watch.longest_gap = std::max(watch.longest_gap, arrived - *last);
            watch.snapshots_watched += 1;
        }
        last = arrived;
        answer(client, *m->snapshot);
    }
}

void answer_cod1(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap) {
    answer_snapshot(client, snap, 127, 0);
}

void answer_cod2(tools::Cod2TestClient& client, const tools::Cod2Snapshot& snap) {
    cod2::Cod2UserCmd cmd;
    cmd.server_time = snap.frame.server_time;
    client.send_usercmds(std::span(&cmd, 1));
}

// Sends usercmds until the server answers with a snapshot: the client is
// in the world then.
bool enter_world_cod2(tools::Cod2TestClient& client) {
    cod2::Cod2UserCmd cmd;
    for (int tries = 0; tries < 50; ++tries) {
        client.send_usercmds(std::span(&cmd, 1));
        std::optional<tools::Cod2MessageContents> m = client.receive(100ms);
        if (m && m->snapshot) return true;
    }
    return false;
}

// The flood against a server whose player `client` is in the world: the
// assertions of the file's comment.
template <typename Client, typename Answer>
void flood_while_playing(ServerProcess& server, pid_t pid, std::uint16_t port, Client& client,
                         Answer answer) {
    PlayerWatch watch;
    std::thread player([&] { play(client, watch, answer); });

    const std::optional<std::uint64_t> rss_before = resident_kib(pid);
    const std::optional<double> cpu_before = cpu_seconds(pid);
    brov::testing::FloodPlan plan;
    plan.sources = brov::testing::loopback_sources(2, 9);
    plan.port = port;
    plan.per_second = FLOOD_PER_SECOND;
    plan.duration = FLOOD_DURATION;
    plan.datagrams = junk_cycle();

    watch.watching.store(true);
    std::atomic<bool> flooded{false};
    std::optional<Result<brov::testing::FloodOutcome>> outcome;
    std::thread sender([&] {
        outcome.emplace(brov::testing::run_flood(plan));
        flooded.store(true);
    });
    // The server's output is read meanwhile, so that its log never fills
    // the pipe and stalls it.
    while (!flooded.load()) server.read_output(100ms);
    sender.join();
    watch.watching.store(false);
    const std::optional<double> cpu_after = cpu_seconds(pid);

    const auto asked = std::chrono::steady_clock::now();
    const std::optional<std::string> info = udp_query(port, GETINFO, 1s);
    const auto answered_in = std::chrono::steady_clock::now() - asked;
    const std::optional<std::uint64_t> rss_after = resident_kib(pid);
    watch.stop.store(true);
    player.join();

    ASSERT_TRUE(outcome && *outcome) << (outcome ? outcome->error().joined() : "no flood");
    const brov::testing::FloodOutcome& sent = **outcome;
    std::cout << "flood: " << sent.sent << " sent, " << sent.refused << " refused in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(sent.took).count()
              << " ms; longest gap "
              << std::chrono::duration_cast<std::chrono::milliseconds>(watch.longest_gap).count()
              << " ms over " << watch.snapshots_watched << " snapshots; getinfo in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(answered_in).count() << " ms; VmRSS "
              << rss_before.value_or(0) << " KiB before, " << rss_after.value_or(0)
              << " KiB after; server CPU " << cpu_after.value_or(0) - cpu_before.value_or(0) << " s\n";
    // Nearly every datagram reached the socket: the server was flooded at
    // the rate the test claims.
    EXPECT_GE(sent.sent, std::uint64_t{FLOOD_PER_SECOND} * 19);

    EXPECT_LE(watch.longest_gap, LONGEST_GAP) << "a frame's snapshot did not come in time";
    // A snapshot a frame: 400 in 20 seconds of 50 ms frames, less 5 %.
    EXPECT_GE(watch.snapshots_watched, 380u);
    ASSERT_TRUE(info) << "getinfo was not answered within a second of the flood";
    EXPECT_TRUE(info->starts_with("\xFF\xFF\xFF\xFFinfoResponse")) << *info;
    ASSERT_TRUE(rss_before && rss_after);
    EXPECT_LE(static_cast<double>(*rss_after), static_cast<double>(*rss_before) * (1.0 + RSS_GROWTH));

    server.write_stdin("quit\n");
    const ProcessResult r = server.wait(30s);
    EXPECT_EQ(r.exit_status, 0) << r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 4000));
    EXPECT_EQ(lines_with(r.err, "internal error"), "");
    EXPECT_EQ(lines_with(r.err, "panicked"), "");
}

TEST(FloodProcess, Cod1APlayerGetsEveryFrameThroughAJunkFlood) {
    TempDir t;
    ASSERT_TRUE(tools::make_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(flood_server_options(demo_options(t, port, {"--set", RCON_PASSWORD})));
    ASSERT_TRUE(server.wait_for("script: demo map mp_demo", 30s)) << server.err();
    std::optional<tools::Cod1TestClient> client =
        primed_client(port, "player", 4321, [&] { return server.err(); });
    ASSERT_TRUE(client);
    ASSERT_TRUE(enter_world(*client)) << server.err();
    flood_while_playing(server, server.pid(), port, *client, answer_cod1);
}

TEST(FloodProcess, UnitedOffensiveAPlayerGetsEveryFrameThroughAJunkFlood) {
    TempDir t;
    ASSERT_TRUE(tools::make_uo_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ProcessOptions o =
        demo_options(t, port, {"--mod-dir", "uo", "--set", "protocol=22", "--set", RCON_PASSWORD});
    const std::string map(tools::UO_VEHICLE_MAP);
    o.args[0] = map;
    ServerProcess server(flood_server_options(o));
    ASSERT_TRUE(server.wait_for("script: demo map " + map, 30s)) << server.err();
    std::optional<tools::Cod1TestClient> client = client_for(port, PROTOCOL_UO, "player");
    ASSERT_TRUE(client);
    const std::optional<std::string> reply = client->connect();
    ASSERT_TRUE(reply && reply->starts_with("connectResponse")) << server.err();
    ASSERT_TRUE(client->wait_for_gamestate()) << server.err();
    ASSERT_TRUE(enter_world(*client)) << server.err();
    flood_while_playing(server, server.pid(), port, *client, answer_cod1);
}

TEST(FloodProcess, Cod2APlayerGetsEveryFrameThroughAJunkFlood) {
    TempDir t;
    ASSERT_TRUE(tools::make_cod2_demo_install(t.path()));
    const std::uint16_t port = free_udp_port();
    ServerProcess server(
        flood_server_options(demo_server_options(t, port, {"--game", "cod2", "--set", RCON_PASSWORD})));
    ASSERT_TRUE(server.wait_for("brov-server: CoD2 1.3 mp_demo on udp/", 30s)) << server.err();
    std::optional<tools::Cod2TestClient> client = join_cod2_client(server, t.path(), port, "player", 4321, 0);
    ASSERT_TRUE(client) << server.err();
    ASSERT_TRUE(enter_world_cod2(*client)) << server.err();
    flood_while_playing(server, server.pid(), port, *client, answer_cod2);
}

}  // namespace
}  // namespace brov::test

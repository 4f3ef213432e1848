// What each kind of junk datagram costs the main thread, through the game
// host's packet entry of an in-process CoD1 and CoD2 server: random bytes,
// each out-of-band word (getstatus, getinfo, getchallenge, connect with 100
// and 1,400 random bytes, from senders without and with a challenge, rcon
// with a wrong password), malformed words, and the largest datagram the
// entry takes (32,768 bytes; bigger ones are dropped by the receive thread
// as oversize). The datagrams come from eight
// addresses 20 µs apart, a flood of 50,000 a second, so that the rate
// limits stand as they would.
//
// "ns_per_datagram" is the cost of one; "share_of_tick" is what a flood of
// 50,000 a second of that kind alone takes of the 50 ms tick
// (ns × 50,000 × 0.05 / 50 ms); the goal is at most 0.10 for every kind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "engine/records.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod2/host.h"
#include "net/connectionless.h"

namespace {

using namespace brov::platform;
using Bytes = std::vector<std::uint8_t>;

constexpr double FLOOD_PER_SECOND = 50'000;
constexpr double TICK_SECONDS = 0.05;
constexpr auto FLOOD_SPACING = std::chrono::microseconds(20);
constexpr std::uint32_t FLOOD_SOURCES = 8;
// Each kind cycles through this many datagrams, so random ones differ.
constexpr std::size_t FLOOD_VARIANTS = 64;

Bytes flood_random(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes flood_oob_random(std::mt19937& rng, std::string_view word, std::size_t tail) {
    Bytes b = brov::net::make_oob_packet(word);
    const Bytes rest = flood_random(rng, tail);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

struct JunkKind {
    std::string name;
    std::function<Bytes(std::mt19937&)> make;
    // Sent once from every source before the timing, when set: a flooder
    // that asked for challenges first gets past the checks that need one.
    std::string primer = {};
};

std::vector<JunkKind> junk_kinds() {
    const auto not_oob = [](Bytes b) {
        b[0] = static_cast<std::uint8_t>(b[0] % 0xFF);
        return b;
    };
    return {
        {"random_bytes", [=](std::mt19937& r) { return not_oob(flood_random(r, 1 + r() % 1400)); }},
        {"getstatus", [](std::mt19937&) { return brov::net::make_oob_packet("getstatus"); }},
        {"getinfo", [](std::mt19937&) { return brov::net::make_oob_packet("getinfo xyz"); }},
        {"getchallenge", [](std::mt19937&) { return brov::net::make_oob_packet("getchallenge"); }},
        {"connect_100", [](std::mt19937& r) { return flood_oob_random(r, "connect ", 100); }},
        {"connect_1400", [](std::mt19937& r) { return flood_oob_random(r, "connect ", 1400); }},
        {"connect_100_with_challenge", [](std::mt19937& r) { return flood_oob_random(r, "connect ", 100); },
         "getchallenge"},
        {"connect_1400_with_challenge", [](std::mt19937& r) { return flood_oob_random(r, "connect ", 1400); },
         "getchallenge"},
        {"rcon_bad_password",
         [](std::mt19937&) { return brov::net::make_oob_packet("rcon not-the-password status"); }},
        {"malformed_word", [](std::mt19937& r) { return flood_oob_random(r, "", r() % 200); }},
        {"word_not_utf8", [](std::mt19937&) { return brov::net::make_oob_packet("\x80\xC0\xFF getinfo"); }},
        {"largest_random", [=](std::mt19937& r) { return not_oob(flood_random(r, 32'768)); }},
        {"largest_connect", [](std::mt19937& r) { return flood_oob_random(r, "connect ", 32'768 - 12); }},
    };
}

brov::hosts::cod1::ServerStateCod1 flood_cod1_server() {
    brov::hosts::cod1::StartSettingsCod1 settings{
        .map_name = "mp_demo", .gametype = "dm", .host_name = "bench", .max_clients = 20};
    brov::hosts::cod1::ServerStateCod1 server = brov::hosts::cod1::build_server_cod1(settings, Instant{}, 1);
    server.no_level = false;
    server.info.rcon_password = "the-password";
    return server;
}

brov::engine::ServerHost flood_cod2_record() {
    brov::engine::StartSettings settings{"mp_demo", "bench", "dm", 20, 0, true, 1};
    return brov::engine::build_server<brov::GameKind::Cod2>(settings, 1);
}

void flood_cod2_settings(brov::hosts::cod2::Cod2Host& host) {
    brov::engine::set_configstring(host.configstrings, 0,
                                   "\\sv_hostname\\bench\\mapname\\mp_demo\\g_gametype\\dm");
    brov::engine::set_cvar(host.cvars, "rcon_password", "the-password");
}

template <typename Server>
void run_flood_kind(benchmark::State& state, Server& server, const JunkKind& kind) {
    brov::log::init("off", "never");
    std::mt19937 rng(120);
    std::vector<Bytes> datagrams;
    for (std::size_t i = 0; i < FLOOD_VARIANTS; ++i) datagrams.push_back(kind.make(rng));
    Instant t = Instant{} + std::chrono::hours(1);
    if (!kind.primer.empty()) {
        const Bytes primer = brov::net::make_oob_packet(kind.primer);
        for (std::uint32_t i = 0; i < FLOOD_SOURCES; ++i) {
            t += FLOOD_SPACING;
            brov::engine::packet_entry(server, SocketAddress::v4(0x7F000002 + i, 28960), primer,
                                       brov::engine::PacketTimes{t, t, t});
        }
        server.outgoing.clear();
    }
    std::size_t next = 0;
    std::uint32_t sender = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        t += FLOOD_SPACING;
        const SocketAddress from = SocketAddress::v4(0x7F000002 + sender++ % FLOOD_SOURCES, 28960);
        brov::engine::packet_entry(server, from, datagrams[next], brov::engine::PacketTimes{t, t, t});
        next = (next + 1) % datagrams.size();
        benchmark::ClobberMemory();
        server.outgoing.clear();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
    const double ns = state.iterations() > 0 ? seconds * 1e9 / static_cast<double>(state.iterations()) : 0;
    state.counters["ns_per_datagram"] = ns;
    state.counters["share_of_tick"] = ns * FLOOD_PER_SECOND * TICK_SECONDS / (TICK_SECONDS * 1e9);
}

const bool flood_registered = [] {
    for (const JunkKind& kind : junk_kinds()) {
        benchmark::RegisterBenchmark(("BM_FloodJunkCod1/" + kind.name).c_str(),
                                     [kind](benchmark::State& state) {
                                         brov::hosts::cod1::ServerStateCod1 server = flood_cod1_server();
                                         run_flood_kind(state, server, kind);
                                     });
        benchmark::RegisterBenchmark(("BM_FloodJunkCod2/" + kind.name).c_str(),
                                     [kind](benchmark::State& state) {
                                         brov::hosts::cod2::Cod2Host host(flood_cod2_record());
                                         flood_cod2_settings(host);
                                         run_flood_kind(state, host, kind);
                                     });
    }
    return true;
}();

}  // namespace

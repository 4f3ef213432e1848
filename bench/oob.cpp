// The front door's hot paths: getstatus replies of a full 64-slot CoD2
// server through the dispatcher, the same for a full 64-slot CoD1 server
// with a level against the CoD2 reply in the same run, the CoD4 getinfo and
// getstatus replies of a full 64-slot server against CoD2's, and the rate
// limiter's cost per datagram while 1,024 addresses fill its map and new
// ones keep evicting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/log.h"
#include "engine/challenges.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "engine/records.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/oob.h"

namespace {

using namespace brov::platform;
using namespace brov::engine;

// The slots are filled by writing the client records directly, with no connect exchange. Marking
// each one in use and Active makes the server full, and the numbered names and pings give the rows
// different text: slot 0 is Player0 with ping 0, slot 63 is Player63 with ping 63.
ServerHost full_cod2_server() {
    StartSettings settings{"mp_toujane", "bench", "dm", 64, 0, true, 1};
    ServerHost host = build_server<brov::GameKind::Cod2>(settings, 1);
    // Keys and values alternate between backslashes. The map and game type repeat the ones in the
    // settings, so both places must be changed together.
    set_configstring(host.configstrings, 0, "\\sv_hostname\\bench\\mapname\\mp_toujane\\g_gametype\\dm");
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        ClientConn& client = host.engine.clients[slot];
        client.in_use = true;
        client.state = ConnState::Active;
        client.ping = static_cast<std::int32_t>(slot);
        client.userinfo = "\\name\\Player" + std::to_string(slot) + "\\rate\\25000";
    }
    return host;
}

// A CoD1 slot is kept in parallel arrays, the engine's client, the table's slot and the server's
// own record, so one index has to address all three.
brov::hosts::cod1::ServerStateCod1 full_cod1_server() {
    brov::hosts::cod1::StartSettingsCod1 settings{
        .map_name = "mp_harbor", .gametype = "dm", .host_name = "bench", .max_clients = 64};
    brov::hosts::cod1::ServerStateCod1 server = brov::hosts::cod1::build_server_cod1(settings, Instant{}, 1);
    server.no_level = false;
    for (std::size_t slot = 0; slot < server.slots.size(); ++slot) {
        // Adding the slot number to the base gives 64 distinct client addresses on one port.
        server.slots[slot] = brov::hosts::cod1::init_client_slot_cod1(
            server.engine.clients[slot], server.table.slots[slot],
            SocketAddress::v4(0xCB007100 + static_cast<std::uint32_t>(slot), 28960), 1000, 1,
            "\\name\\Player" + std::to_string(slot) + "\\rate\\25000", Instant{});
        // State and ping are written after the slot's init, so nothing the init stores in them can
        // replace these values.
        server.engine.clients[slot].state = brov::hosts::cod1::CS_ACTIVE;
        server.engine.clients[slot].ping = static_cast<std::uint32_t>(slot);
    }
    return server;
}

brov::hosts::cod4::Cod4Host full_cod4_server() {
    StartSettings settings{"mp_demo", "bench", "dm", 64, 0, true, 1};
    // The wrapper takes over a freshly built server. The configstring and clients are then filled
    // through the wrapper, so they land in the object that is returned.
    brov::hosts::cod4::Cod4Host host(build_server<brov::GameKind::Cod4>(settings, 1),
                                     brov::cod4::Cod4Install{"/bench", "/bench/zone", std::nullopt});
    set_configstring(host.configstrings, 0, "\\sv_hostname\\bench\\mapname\\mp_demo\\g_gametype\\dm");
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        ClientConn& client = host.engine.clients[slot];
        client.in_use = true;
        client.state = ConnState::Active;
        client.ping = static_cast<std::int32_t>(slot);
        client.userinfo = "\\name\\Player" + std::to_string(slot) + "\\rate\\25000";
    }
    return host;
}

void BM_GetStatus64Clients(benchmark::State& state) {
    brov::log::init("off", "never");
    ServerHost host = full_cod2_server();
    const std::string request = "getstatus 1234";
    // The dispatcher is given the text without the out-of-band marker. The span only views
    // `request`, which must therefore outlive the loop.
    std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);
    std::uint32_t sender = 0;
    for (auto _ : state) {
        // A new address each time and a clock far apart, so no limit applies.
        t += std::chrono::seconds(1);
        // The sender number wraps at 512, so an address returns only after 512 iterations, which
        // is 512 seconds later on this made-up clock: sender 512 uses the address of sender 0
        // again.
        oob_dispatch_cod2(host, brov::platform::SocketAddress::v4(0x0A000000 + (sender++ % 512), 1), payload, t);
        // Calling back() needs a queued reply, so this relies on no request being dropped by a
        // limit.
        benchmark::DoNotOptimize(host.outgoing.back().bytes.data());
        // Emptied each time, or the queue would grow by a reply per iteration.
        host.outgoing.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetStatus64Clients);

// Each iteration answers one CoD1 getstatus and one CoD2 getstatus, each
// from a new address; "vs_cod2" is the CoD1 reply's time over the CoD2's.
void BM_GetStatus64ClientsCod1(benchmark::State& state) {
    brov::log::init("off", "never");
    ServerHost cod2 = full_cod2_server();
    brov::hosts::cod1::ServerStateCod1 cod1 = full_cod1_server();
    const std::string request = "getstatus 1234";
    const std::vector<std::uint8_t> datagram = brov::net::make_oob_packet(request);
    // The CoD1 hook reads the whole datagram, while the CoD2 dispatcher starts after the four
    // marker bytes. Both views share one buffer, so the two servers answer the same request.
    std::span<const std::uint8_t> payload(datagram.data() + 4, datagram.size() - 4);
    Instant t = Instant{} + std::chrono::hours(1);
    std::uint32_t sender = 0;
    std::chrono::steady_clock::duration cod1_time{};
    std::chrono::steady_clock::duration cod2_time{};
    for (auto _ : state) {
        t += std::chrono::seconds(1);
        const SocketAddress from = SocketAddress::v4(0x0A000000 + (sender++ % 512), 1);
        const auto a = std::chrono::steady_clock::now();
        brov::hosts::cod1::cod1_hook_connectionless(cod1, datagram, from, t);
        benchmark::DoNotOptimize(cod1.outgoing.back().bytes.data());
        // This one reading ends the CoD1 span and begins the CoD2 span.
        const auto b = std::chrono::steady_clock::now();
        oob_dispatch_cod2(cod2, from, payload, t);
        benchmark::DoNotOptimize(cod2.outgoing.back().bytes.data());
        const auto c = std::chrono::steady_clock::now();
        cod1_time += b - a;
        cod2_time += c - b;
        // Cleared after the last clock reading, so freeing the replies stays out of the ratio,
        // though it still counts in the benchmark's own time.
        cod1.outgoing.clear();
        cod2.outgoing.clear();
    }
    state.SetItemsProcessed(state.iterations());
    // Both sums have the same tick unit, so it cancels: 300 ticks over 200 gives 1.5. The cast
    // keeps the division from truncating, and a zero sum gives 0.
    state.counters["vs_cod2"] = cod2_time.count() > 0 ? static_cast<double>(cod1_time.count()) / cod2_time.count() : 0;
}
BENCHMARK(BM_GetStatus64ClientsCod1);

void BM_RateLimitEviction(benchmark::State& state) {
    RateLimiter limiter;
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);
    std::uint32_t next = 0;
    // `next` carries on into the timed loop, so no address repeats: with 1,024 entries the fill
    // uses offsets 0 to 1023 and the first timed query uses 1024. The clock moves before each
    // call, giving every entry its own time.
    for (std::uint32_t i = 0; i < RATE_LIMIT_ADDRESSES; ++i) {
        rate_limit_address(limiter, brov::platform::SocketAddress::v4(0x0A000000 + next++, 1), t += std::chrono::microseconds(1));
    }
    for (auto _ : state) {
        // Every datagram comes from an address the full map does not hold.
        t += std::chrono::microseconds(1);
        benchmark::DoNotOptimize(query_rate_limited(limiter, "getinfo", brov::platform::SocketAddress::v4(0x0A000000 + next++, 1), t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateLimitEviction);

// The counterpart of the eviction run: the timed loop asks only for addresses entered beforehand,
// in turn. With 1,024 of them and a millisecond per step, each comes back after 1.024 seconds.
void BM_RateLimitKnownAddress(benchmark::State& state) {
    RateLimiter limiter;
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);
    for (std::uint32_t i = 0; i < RATE_LIMIT_ADDRESSES; ++i) rate_limit_address(limiter, brov::platform::SocketAddress::v4(i, 1), t);
    std::uint32_t next = 0;
    for (auto _ : state) {
        t += std::chrono::milliseconds(1);
        benchmark::DoNotOptimize(rate_limit_address(limiter, brov::platform::SocketAddress::v4(next++ % RATE_LIMIT_ADDRESSES, 1), t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RateLimitKnownAddress);

}  // namespace

// Each iteration answers one CoD4 and one CoD2 request of the row's word
// (0 getinfo, 1 getstatus), each from a new address; "vs_cod2" is the CoD4
// reply's time over the CoD2's.
void BM_InfoStatus64ClientsCod4(benchmark::State& state) {
    brov::log::init("off", "never");
    ServerHost cod2 = full_cod2_server();
    brov::hosts::cod4::Cod4Host cod4 = full_cod4_server();
    // Any argument other than 0 selects getstatus.
    const std::string request = state.range(0) == 0 ? "getinfo 1234" : "getstatus 1234";
    // Both handlers take this same text without the marker, so one span serves both.
    std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    Instant t = Instant{} + std::chrono::hours(1);
    std::uint32_t sender = 0;
    std::chrono::steady_clock::duration cod4_time{};
    std::chrono::steady_clock::duration cod2_time{};
    for (auto _ : state) {
        t += std::chrono::seconds(1);
        const SocketAddress from = SocketAddress::v4(0x0A000000 + (sender++ % 512), 1);
        const auto a = std::chrono::steady_clock::now();
        brov::hosts::cod4::handle_oob_cod4(cod4, from, payload, t);
        benchmark::DoNotOptimize(cod4.outgoing.back().bytes.data());
        const auto b = std::chrono::steady_clock::now();
        oob_dispatch_cod2(cod2, from, payload, t);
        benchmark::DoNotOptimize(cod2.outgoing.back().bytes.data());
        const auto c = std::chrono::steady_clock::now();
        // Only the handler calls and the reads of their replies fall between the clock readings;
        // building the hosts happens before the loop.
        cod4_time += b - a;
        cod2_time += c - b;
        cod4.outgoing.clear();
        cod2.outgoing.clear();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["vs_cod2"] = cod2_time.count() > 0 ? static_cast<double>(cod4_time.count()) / cod2_time.count() : 0;
}
BENCHMARK(BM_InfoStatus64ClientsCod4)->Arg(0)->Arg(1);

// The front door's hot paths: getstatus replies of a full 64-slot CoD2
// server through the dispatcher, and the rate limiter's cost per datagram
// while 1,024 addresses fill its map and new ones keep evicting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "base/log.h"
#include "engine/challenges.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "engine/records.h"

namespace {

using namespace brov::platform;
using namespace brov::engine;

void BM_GetStatus64Clients(benchmark::State& state) {
    brov::log::init("off", "never");
    StartSettings settings{"mp_toujane", "bench", "dm", 64, 0, true, 1};
    ServerHost host = build_server<brov::GameKind::Cod2>(settings, 1);
    set_configstring(host.configstrings, 0, "\\sv_hostname\\bench\\mapname\\mp_toujane\\g_gametype\\dm");
    for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
        ClientConn& client = host.engine.clients[slot];
        client.in_use = true;
        client.state = ConnState::Active;
        client.ping = static_cast<std::int32_t>(slot);
        client.userinfo = "\\name\\Player" + std::to_string(slot) + "\\rate\\25000";
    }
    const std::string request = "getstatus 1234";
    std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);
    std::uint32_t sender = 0;
    for (auto _ : state) {
        // A new address each time and a clock far apart, so no limit applies.
        t += std::chrono::seconds(1);
        oob_dispatch_cod2(host, brov::platform::SocketAddress::v4(0x0A000000 + (sender++ % 512), 1), payload, t);
        benchmark::DoNotOptimize(host.outgoing.back().bytes.data());
        host.outgoing.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetStatus64Clients);

void BM_RateLimitEviction(benchmark::State& state) {
    RateLimiter limiter;
    brov::platform::Instant t = brov::platform::Instant{} + std::chrono::hours(1);
    std::uint32_t next = 0;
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

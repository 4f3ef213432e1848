// The voice relay of one 40-frame payload from an active speaker to 63
// receivers: `relay_voice_cod4` with every receiver's audibility judged,
// against the same parse-and-queue loop with the audibility test off, both
// timed in the same run; `audible_over_plain` is their ratio. The CoD4 row
// relays on the demo level with 64 players, each listener's facts read from
// the level (its play state and team from its script fields, its view from
// its player state); `level_over_plain` is its ratio to the same loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/log.h"
#include "engine/cvars.h"
#include "engine/records.h"
#include "engine/voice.h"
#include "game/script/clients.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/voice.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace {

namespace en = brov::engine;
namespace cod4 = brov::hosts::cod4;

constexpr std::size_t CLIENTS = 64;
constexpr std::size_t FRAMES = 40;

// Everyone on the other team with the perk, spread around the speaker, so
// the geometry runs for every receiver.
class BenchGame final : public en::VoiceGame {
public:
    std::optional<en::VoiceInfo> voice_facts(std::size_t slot) const override {
        en::VoiceInfo info;
        info.team = slot == 0 ? en::VOICE_TEAM_AXIS : en::VOICE_TEAM_ALLIES;
        info.perk_flags = en::VOICE_PERK_PARABOLIC;
        info.origin = {static_cast<float>(slot * 13 % 700), static_cast<float>(slot * 29 % 500), 0};
        info.angles = {0, static_cast<float>(slot * 37 % 360), 0};
        return info;
    }
    void mark_talking(std::size_t) override {}
    // The relay reads the settings above from the host's own store.
    const brov::CvarStore* cvars() const override { return nullptr; }
};

en::ServerHost host_with_clients() {
    en::ServerHost host;
    host.game = brov::GameKind::Cod4;
    en::set_cvar(host.cvars, "sv_voice", "1");
    en::set_cvar(host.cvars, "perk_parabolicRadius", "2000");
    en::set_cvar(host.cvars, "perk_parabolicAngle", "180");
    host.engine.clients.resize(CLIENTS);
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        en::ClientConn& c = host.engine.clients[i];
        c.in_use = true;
        c.state = en::ConnState::Active;
        c.remote = brov::platform::SocketAddress::v4(0x0a000000u + static_cast<std::uint32_t>(i), 28960);
        c.qport = static_cast<std::uint16_t>(i);
        c.voice.cl_voice = true;
    }
    return host;
}

std::vector<std::uint8_t> payload() {
    std::vector<std::uint8_t> p = {0, 0, FRAMES};
    for (std::size_t f = 0; f < FRAMES; ++f) {
        p.push_back(60);
        p.insert(p.end(), 60, static_cast<std::uint8_t>(f));
    }
    return p;
}

void clear_queues(en::ServerHost& host) {
    for (en::ClientConn& c : host.engine.clients) c.voice.queue.clear();
}

// The same payload parsed and queued to every receiver but the speaker,
// `iterations` times; the seconds it took.
double plain_relay_seconds(en::ServerHost& host, const std::vector<std::uint8_t>& bytes, std::int64_t iterations) {
    const auto plain_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        std::optional<en::VoicePayload> parsed = en::parse_voice_packet_u8(bytes);
        for (std::span<const std::uint8_t> frame : parsed->frames) {
            for (std::size_t slot = 1; slot < CLIENTS; ++slot)
                en::queue_voice_packet(host.engine.clients[slot].voice, 0, frame);
        }
        benchmark::DoNotOptimize(host.engine.clients[1].voice.queue.data());
        clear_queues(host);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - plain_start).count();
}

void BM_VoiceRelay(benchmark::State& state) {
    en::ServerHost host = host_with_clients();
    BenchGame game;
    const std::vector<std::uint8_t> bytes = payload();
    const brov::platform::SocketAddress from = host.engine.clients[0].remote;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        en::relay_voice_cod4(host, from, bytes, &game);
        benchmark::DoNotOptimize(host.engine.clients[1].voice.queue.data());
        clear_queues(host);
    }
    const double audible = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const double plain = plain_relay_seconds(host, bytes, iterations);
    state.counters["audible_over_plain"] = plain > 0 ? audible / plain : 0;
    state.SetItemsProcessed(iterations * static_cast<std::int64_t>(FRAMES * (CLIENTS - 1)));
}

// The demo level with 64 active players, all hearing one another.
struct DemoVoiceLevel {
    brov::testing::TempDir dir;
    std::optional<cod4::Cod4Host> host;

    DemoVoiceLevel() {
        brov::log::init("error", "never");
        if (!brov::tools::make_cod4_demo_install(dir.path())) std::abort();
        std::optional<brov::cod4::Cod4Install> install = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!install) std::abort();
        en::StartSettings settings{"mp_demo", "brov", "dm", CLIENTS, 0, true, 7};
        host.emplace(en::build_server<brov::GameKind::Cod4>(settings, 7), *install,
                     std::make_unique<cod4::Cod4CycleLevel>());
        if (!host->level->level_load_cod4(*host)) std::abort();
        for (std::size_t slot = 0; slot < CLIENTS; ++slot) {
            cod4::testing::connect_client_cod4(*host, slot, en::ConnState::Active);
            host->engine.clients[slot].voice.cl_voice = true;
        }
        brov::game::script::run_client_events(*host->running_level);
        en::set_cvar(host->cvars_in_use(), "sv_voice", "1");
        en::set_cvar(host->cvars_in_use(), "voice_global", "1");
    }
};

void BM_VoiceRelayCod4Level(benchmark::State& state) {
    static DemoVoiceLevel demo;
    cod4::Cod4Host& host = *demo.host;
    cod4::Cod4VoiceGame game(host);
    std::vector<std::uint8_t> bytes = payload();
    bytes[0] = static_cast<std::uint8_t>(host.engine.clients[0].qport & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(host.engine.clients[0].qport >> 8);
    const brov::platform::SocketAddress from = host.engine.clients[0].remote;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        en::relay_voice_cod4(host, from, bytes, &game);
        benchmark::DoNotOptimize(host.engine.clients[1].voice.queue.data());
        if (host.engine.clients[1].voice.queue.empty()) std::abort();
        clear_queues(host);
    }
    const double relayed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto iterations = static_cast<std::int64_t>(state.iterations());
    const double plain = plain_relay_seconds(host, bytes, iterations);
    state.counters["level_over_plain"] = plain > 0 ? relayed / plain : 0;
    state.SetItemsProcessed(iterations * static_cast<std::int64_t>(FRAMES * (CLIENTS - 1)));
}

}  // namespace

BENCHMARK(BM_VoiceRelay);
BENCHMARK(BM_VoiceRelayCod4Level);

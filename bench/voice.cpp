// The voice relay of one 40-frame payload from an active speaker to 63
// receivers: `relay_voice_cod4` with every receiver's audibility judged,
// against the same parse-and-queue loop with the audibility test off, both
// timed in the same run; `audible_over_plain` is their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/cvars.h"
#include "engine/records.h"
#include "engine/voice.h"

namespace {

namespace en = brov::engine;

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
        c.voice.cl_voice = 1;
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
    const double plain = std::chrono::duration<double>(std::chrono::steady_clock::now() - plain_start).count();
    state.counters["audible_over_plain"] = plain > 0 ? audible / plain : 0;
    state.SetItemsProcessed(iterations * static_cast<std::int64_t>(FRAMES * (CLIENTS - 1)));
}

}  // namespace

BENCHMARK(BM_VoiceRelay);

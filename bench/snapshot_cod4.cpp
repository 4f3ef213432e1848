// The CoD4 message step of one frame: `snapshot_world_cod4` for 64 active
// clients over a cached world of 300 entities, each client's visible set,
// its reliable commands, the snapshot against the frame it acknowledged, the
// Huffman code and the netchan. Beside it, measured in the same run, the
// same step for one client on a host of its own. `frame_share_64` and
// `frame_share_1` are one step as a share of the 1 ms frame of `sv_fps`
// 1000; `per_client_64_vs_1` is a client's cost among 64 over its cost
// alone. The world is filled once, as the frame's capture leaves it, and its
// entities move a little every frame so that the deltas carry something.
#include "hosts/cod4/snapshots.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <bit>
#include <cstdint>
#include <string>

#include "engine/game.h"
#include "hosts/cod4/host.h"

namespace {

using namespace brov;
using namespace brov::hosts::cod4;

constexpr std::size_t CLIENTS = 64;
constexpr std::uint32_t ENTITIES = 300;
constexpr double FRAME_SECONDS = 0.001;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Cod4Host host_of(std::size_t clients) {
    engine::StartSettings settings{"mp_bench", "brov", "dm", CLIENTS, 0, true, 7};
    Cod4Host host(engine::build_server<GameKind::Cod4>(settings, 7),
                  brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
    host.server_time = 100000;
    for (std::size_t slot = 0; slot < clients; ++slot) {
        engine::ClientConn& conn = host.engine.clients.at(slot);
        conn.in_use = true;
        conn.state = engine::ConnState::Active;
        conn.remote = platform::SocketAddress::v4(0x50010101, static_cast<std::uint16_t>(20000 + slot));
        conn.userinfo = "\\name\\p" + std::to_string(slot);
    }
    return host;
}

SnapshotWorldCod4 world_of(std::size_t clients) {
    SnapshotWorldCod4 world;
    world.built = true;
    for (std::size_t slot = 0; slot < clients; ++slot) world.clients.push_back(bare_client_entry_cod4(slot, "p"));
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
        brov::cod4::EntityStateCod4 e{};
        e[brov::cod4::ENTITY_NUMBER_WORD] = 64 + i;
        const auto& rows = brov::cod4::ENTITY_FIELDS_COD4_DEFAULT;
        brov::cod4::field_word_mut(e, rows[2]) = std::bit_cast<std::uint32_t>(-500.0f + 3.0f * static_cast<float>(i));
        brov::cod4::field_word_mut(e, rows[3]) = std::bit_cast<std::uint32_t>(static_cast<float>(i % 9) * 40.0f);
        brov::cod4::field_word_mut(e, rows[13]) = i % 50;
        world.entities.emplace(64 + i, e);
    }
    return world;
}

// One frame of the message step for every client of `host`; its thread time.
double step(Cod4Host& host, SnapshotWorldCod4& world, std::size_t clients) {
    host.server_time += 1;
    // A tenth of the entities move every frame.
    const auto& x_row = brov::cod4::ENTITY_FIELDS_COD4_DEFAULT[2];
    std::uint32_t k = 0;
    for (auto& [number, state] : world.entities) {
        if (k++ % 10 == static_cast<std::uint32_t>(host.server_time) % 10) {
            brov::cod4::field_word_mut(state, x_row) =
                std::bit_cast<std::uint32_t>(std::bit_cast<float>(brov::cod4::field_word(state, x_row)) + 1.0f);
        }
    }
    // Each client acknowledged the message before this one.
    for (std::size_t slot = 0; slot < clients; ++slot) {
        engine::ClientNet& net = host.table.slots[slot];
        net.delta_message = net.chan.outgoing_sequence - 1;
    }
    const double t = thread_seconds();
    for (std::size_t slot = 0; slot < clients; ++slot) snapshot_world_cod4(host, slot, world);
    const double spent = thread_seconds() - t;
    host.outgoing.clear();
    return spent;
}

void BM_SnapshotWorldCod4(benchmark::State& state) {
    Cod4Host many = host_of(CLIENTS);
    SnapshotWorldCod4 many_world = world_of(CLIENTS);
    Cod4Host one = host_of(1);
    SnapshotWorldCod4 one_world = world_of(1);
    // The first messages go whole; the frames after them are deltas.
    (void)step(many, many_world, CLIENTS);
    (void)step(one, one_world, 1);
    double many_seconds = 0;
    double one_seconds = 0;
    for (auto _ : state) {
        many_seconds += step(many, many_world, CLIENTS);
        one_seconds += step(one, one_world, 1);
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["frame_share_64"] = many_seconds / frames / FRAME_SECONDS;
    state.counters["frame_share_1"] = one_seconds / frames / FRAME_SECONDS;
    state.counters["per_client_64_vs_1"] = one_seconds > 0 ? many_seconds / CLIENTS / one_seconds : 0;
}
BENCHMARK(BM_SnapshotWorldCod4)->Unit(benchmark::kMillisecond);

}  // namespace

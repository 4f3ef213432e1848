// CoD4 snapshot writing: 64 clients over 1,024 entity slots (numbers 0 to
// 1022), a tenth of the entities and some player-state rows changing per
// frame; time per client snapshot with and without an old frame, the angle
// quantisation of the player state and entities included.
#include "cod4/net/wire.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <vector>

namespace {

using namespace brov::cod4;

// Prepares a previous and a current frame for each client before timing starts, then has each
// iteration quantise one client's current frame and write it as a snapshot into a reused buffer.
// Both benchmarks share that loop and differ only in whether the writer gets the client's previous
// frame. Clients are taken in turn, so 64 iterations cover all of them once.
constexpr int CLIENTS = 64;
constexpr std::uint32_t ENTITIES = 1023;

// previous[c] and current[c] belong to the same client, so both vectors must keep the same length
// and order.
struct World {
    std::vector<SnapshotFrameCod4> previous;
    std::vector<SnapshotFrameCod4> current;
    EntityMapCod4 baselines;
};

EntityStateCod4 make_entity(std::mt19937& rng, std::uint32_t number) {
    EntityStateCod4 e{};
    e[0] = number;
    e[1] = number < CLIENTS ? 1 : number % 17;
    // These words hold the bit patterns of whole-number floats from -2048 to 2047, not integers: a
    // draw of 0 is stored as -2048.0f.
    for (std::size_t w = 2; w < e.size(); ++w)
        e[w] = std::bit_cast<std::uint32_t>(static_cast<float>(rng() % 4096) - 2048.0f);
    return e;
}

World make_world(bool changes) {
    std::mt19937 rng(4242);
    World world;
    std::vector<EntityStateCod4> entities;
    for (std::uint32_t n = 0; n < ENTITIES; ++n) entities.push_back(make_entity(rng, n));
    for (const auto& e : entities) world.baselines[e[0]] = e;
    for (int c = 0; c < CLIENTS; ++c) {
        SnapshotFrameCod4 f;
        f.server_time = 100000;
        f.player = new_player_state_cod4();
        for (auto& w : f.player.ps) w = rng() % 512;
        f.entities = entities;
        for (int k = 0; k < CLIENTS; ++k) f.clients.push_back(ClientStateCod4{static_cast<std::uint32_t>(k), 1, 2});
        // The copy is taken before f is changed below; pushing it later would make both frames
        // equal and leave nothing to delta.
        world.previous.push_back(f);
        if (changes) {
            f.server_time += 50;
            // Draws may hit the same word twice or repeat its old value, so at most 40 words
            // differ.
            for (std::size_t w = 0; w < 40; ++w) f.player.ps[rng() % f.player.ps.size()] = rng() % 512;
            for (auto& e : f.entities)
                if (rng() % 10 == 0) e[6 + rng() % 10] = std::bit_cast<std::uint32_t>(static_cast<float>(rng() % 4096));
        }
        world.current.push_back(f);
    }
    return world;
}

void snapshots(benchmark::State& state, bool with_old) {
    World world = make_world(true);
    brov::net::MsgBuf msg;
    msg.bytes.reserve(1 << 16);
    int c = 0;
    for (auto _ : state) {
        // This is a reference, so quantised values stay in world.current and later laps start from
        // them.
        SnapshotFrameCod4& frame = world.current[static_cast<std::size_t>(c)];
        quantize_ps_angles_vs_prev_cod4(frame.player.ps, world.previous[static_cast<std::size_t>(c)].player.ps);
        for (auto& e : frame.entities) quantize_entity_state_cod4(e);
        msg.bytes.clear();
        // The bit position is reset together with the bytes, so that no message continues from the
        // previous one's position.
        msg.bit_cursor = 0;
        write_snapshot_cod4(false, msg, with_old ? &world.previous[static_cast<std::size_t>(c)] : nullptr, frame, 0,
                            with_old ? 1 : 0, world.baselines);
        benchmark::DoNotOptimize(msg.bytes.data());
        c = (c + 1) % CLIENTS;
    }
    // This is the size of the last message written, not an average over the clients.
    state.counters["bytes"] = static_cast<double>(msg.bytes.size());
}

void BM_SnapshotWithOldFrame(benchmark::State& state) { snapshots(state, true); }
void BM_SnapshotWithoutOldFrame(benchmark::State& state) { snapshots(state, false); }

BENCHMARK(BM_SnapshotWithOldFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotWithoutOldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The entity table's hot paths: spawning and freeing with the table nearly
// full (the free-number queue and the first-slab walk of every free), and
// handle lookups. Spawn and free pairs are reported as a share of one 50 ms
// tick if a frame spawned and freed a full table's worth of entities; lookups
// against indexing a plain array of generations in the same run.
#include "game/entity/table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "game/entity/table_testing.h"
#include "game/rules_profile.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/ctx.h"

namespace {

using brov::game::entity::EntityHandle;
using brov::game::entity::testing::EntityRecordHooksTesting;
using brov::game::entity::EntityTable;

using Script = brov::game::entity::testing::ScriptFixture;

// A table with every ordinary number handed out but `room`.
std::vector<EntityHandle> fill(EntityTable& table, Script& script, std::size_t room) {
    std::vector<EntityHandle> live;
    const std::size_t count = brov::game::entity::LAST_ORDINARY - brov::game::entity::FIRST_ORDINARY + 1 - room;
    for (std::size_t i = 0; i < count; ++i) live.push_back(*table.spawn_entity(script.ctx));
    return live;
}

void BM_SpawnFreeNearFull(benchmark::State& state) {
    Script script;
    EntityTable table;
    table.set_reuse_delay_ms(brov::game::RULES_COD4.entity_reuse_delay_ms);
    EntityRecordHooksTesting no_records;
    std::vector<EntityHandle> live = fill(table, script, 8);
    std::mt19937 rng(20261215);
    std::int32_t clock = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::uniform_int_distribution<std::size_t> pick(0, live.size() - 1);
        EntityHandle& victim = live[pick(rng)];
        brov::game::entity::free_entity(table, no_records, victim.number, victim.generation);
        clock += 50;
        table.set_clock(clock);
        victim = *table.spawn_entity(script.ctx);
        // The collector keeps the heap bounded in a real level; nothing here
        // reads the entities' structs, so a rootless collection will do.
        if (script.heap.structs.size() > 4096) {
            std::vector<std::uint8_t> atom_marks;
            script.heap.collect({}, atom_marks);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double pairs = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(pairs));
    // The time of 950 pairs over the 50 ms tick.
    state.counters["full_table_share_of_tick"] = pairs > 0 ? seconds / pairs * 950.0 / 0.050 : 0;
}
BENCHMARK(BM_SpawnFreeNearFull);

void BM_HandleLookup(benchmark::State& state) {
    Script script;
    EntityTable table;
    std::vector<EntityHandle> live = fill(table, script, 100);
    // Every fourth handle is stale.
    EntityRecordHooksTesting no_records;
    for (std::size_t i = 0; i < live.size(); i += 4) {
        brov::game::entity::free_entity(table, no_records, live[i].number, live[i].generation);
    }
    std::vector<EntityHandle> probes = live;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));

    const auto start = std::chrono::steady_clock::now();
    std::size_t found = 0;
    for (auto _ : state) {
        for (const EntityHandle& h : probes) found += table.get(h.number, h.generation) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    const double table_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The peer: a bare generation array indexed by the same handles.
    std::vector<std::uint32_t> generations(brov::game::entity::SLAB_SIZE, 0);
    for (const EntityHandle& h : live) generations[h.number] = table.generation(h.number);
    const auto peer_start = std::chrono::steady_clock::now();
    std::size_t peer_found = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        for (const EntityHandle& h : probes) peer_found += generations[h.number] == h.generation;
        benchmark::DoNotOptimize(peer_found);
    }
    const double peer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count();

    const double lookups = static_cast<double>(state.iterations()) * static_cast<double>(probes.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(lookups));
    state.counters["lookups_per_s"] = table_seconds > 0 ? lookups / table_seconds : 0;
    state.counters["table_over_array"] = peer_seconds > 0 ? table_seconds / peer_seconds : 0;
}
BENCHMARK(BM_HandleLookup);

}  // namespace

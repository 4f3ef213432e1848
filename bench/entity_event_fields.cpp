// The event fields of a frame's entity states: `entity_states_with_events_cod1`
// over 1,024 records (numbers 0 to 1023: 64 clients, 950 ordinary entities
// with a ring, the world, and the free and HUD numbers between them) against
// a plain copy of the same arrays into the same kind of map, both timed in
// the same run; `ratio_to_plain_copy` is how many times longer the event
// pass takes than the copy.
#include "game/script/event_fields.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"
#include "game/wire/wire_protocol.h"

namespace {

using brov::game::level::testing::LevelFixture;
namespace wire = brov::game::wire;
namespace entity = brov::game::entity;

constexpr std::uint32_t RECORD_COUNT = 1024;

void BM_EntityEventFields(benchmark::State& state) {
    LevelFixture f(brov::game::RULES_COD1_1_1);
    const wire::WireProtocol& protocol = *wire::wire_protocol_for(1);
    for (std::uint32_t c = 0; c < 64; ++c) f.client(c);
    for (int i = 0; i < 950; ++i) {
        const entity::EntityHandle h = f.spawn();
        entity::GameEntity& e = *f.table().get(h.number, h.generation);
        e.events = {172, i, 0, 0};
        e.event_parms = {5, 0, 0, i};
        e.event_sequence = static_cast<std::uint8_t>(i);
    }
    f.table().spawn_worldspawn(f.ctx);
    std::vector<std::optional<wire::EntityStateRecord>> records;
    for (std::uint32_t n = 0; n < RECORD_COUNT; ++n) {
        records.emplace_back(wire::EntityStateRecord{wire::new_entity_values(protocol), n});
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration with_events{};
    Clock::duration plain{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        wire::EntityStateMap out;
        brov::game::script::entity_states_with_events_cod1(records, *f.level, protocol.entity, out);
        benchmark::DoNotOptimize(out);
        const Clock::time_point t1 = Clock::now();
        wire::EntityStateMap copy;
        for (const std::optional<wire::EntityStateRecord>& r : records) {
            if (r) copy.insert_or_assign(r->number, *r);
        }
        benchmark::DoNotOptimize(copy);
        const Clock::time_point t2 = Clock::now();
        with_events += t1 - t0;
        plain += t2 - t1;
    }
    state.counters["records"] = RECORD_COUNT;
    const double seconds = std::chrono::duration<double>(with_events).count();
    state.counters["records_per_second"] =
        seconds > 0 ? static_cast<double>(RECORD_COUNT) * static_cast<double>(state.iterations()) / seconds : 0.0;
    state.counters["ratio_to_plain_copy"] =
        plain.count() > 0 ? static_cast<double>(with_events.count()) / static_cast<double>(plain.count()) : 0.0;
}
BENCHMARK(BM_EntityEventFields);

}  // namespace

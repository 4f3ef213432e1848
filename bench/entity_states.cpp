// The entity-state pass of one frame per protocol: 950 ordinary entities
// (script models, every tenth a mover-less brush model, every fifth with a
// pending event), 64 client slots and 31 HUD elements that every client sees,
// so each client's HUD arrays are built from 31 elements (CoD1-family
// protocols). The frame's states are shared and converted for the protocol as
// the CoD1 frame archive does. Reported also as the share of the 50 ms frame.
#include "game/entity_states/entity_state_pass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"
#include "game/wire/hud_records.h"

namespace {

using brov::game::level::testing::LevelFixture;
namespace entity_states = brov::game::entity_states;
namespace wire = brov::game::wire;
namespace entity = brov::game::entity;

// Builds a table as long as the CoD 1.1 layout, empty but for the first 16 entries of its model
// range, "xmodel/prop_0" to "xmodel/prop_15". populate takes its model names modulo the same 16,
// so the two counts must change together.
std::vector<std::string> model_configstrings() {
    const auto& layout = brov::engine::cs_layout_cod11();
    std::vector<std::string> cs(layout.table_length);
    const std::uint32_t first = layout.range(brov::engine::ConfigStringKind::Model).first;
    for (std::uint32_t i = 0; i < 16; ++i) cs.at(first + i) = "xmodel/prop_" + std::to_string(i);
    return cs;
}

// Fills the level once, before any timing; the passes then read the same entities again and again.
void populate(LevelFixture& f) {
    const entity::FieldLookups lookups = f.level->field_lookups();
    // Finds a cell by resolving the field name to an index, so the caller needs no fixed cell
    // numbers. The handle must be live, since the looked-up entity is dereferenced unchecked.
    const auto cell = [&](entity::EntityHandle h, std::string_view name) -> brov::gsc::Value& {
        return f.table().get(h.number, h.generation)->cells.at(lookups.entity(*lookups.maps, name).index);
    };
    for (std::uint32_t c = 0; c < 64; ++c) f.client(c);
    for (int i = 0; i < 950; ++i) {
        const entity::EntityHandle h = f.spawn();
        entity::GameEntity& e = *f.table().get(h.number, h.generation);
        if (i % 10 == 0) {
            cell(h, "classname") = f.str("script_brushmodel");
            // Cycles through 1 to 7 and never gives 0: i = 0 gives 1, i = 10 gives 4, i = 20 gives
            // 7.
            e.collision_model = static_cast<std::uint32_t>(1 + i % 7);
        } else {
            cell(h, "classname") = f.str("script_model");
            cell(h, "model") = f.str("xmodel/prop_" + std::to_string(i % 16));
        }
        cell(h, "origin") = brov::gsc::Value::vector({static_cast<float>(i), -3.5f, 12.25f});
        // Multiples of 5 include the multiples of 10, so 190 entities carry an event and all 95
        // brush models are among them.
        if (i % 5 == 0) e.events = {40, 0, 0, 0};
    }
    for (int i = 0; i < 31; ++i) f.hud();
}

void BM_EntityStatePass(benchmark::State& state, const brov::game::RulesProfile* profile,
                        std::uint32_t protocol_number) {
    LevelFixture f(*profile, model_configstrings());
    // The protocol number must be one that wire_protocol_for knows, because the returned pointer
    // is dereferenced at once.
    const wire::WireProtocol& protocol = *wire::wire_protocol_for(protocol_number);
    f.level->weapon_list = wire::weapon_list_for(protocol);
    populate(f);
    const bool cod1_family = protocol.cod1_set != nullptr;
    std::size_t states = 0;
    // The clock starts after the level is filled, so set-up stays out of the reported share.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        wire::EntityStateMap map = entity_states::collect_entity_states(f.atoms, f.heap, *f.level, protocol);
        // The size has to be read here, as the next statement moves the map away.
        states = map.size();
        std::vector<wire::SharedState> shared = wire::share_state_map(std::move(map), protocol);
        benchmark::DoNotOptimize(shared.data());
        if (cod1_family) {
            // The same 64 client numbers that populate created; protocols outside the family skip
            // this work, so their share covers only collecting and sharing.
            for (std::uint32_t c = 0; c < 64; ++c) {
                auto hud = wire::cod1_write_hud_elems(*f.level, c, 1);
                benchmark::DoNotOptimize(hud.first.data());
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(state.iterations());
    state.counters["states"] = static_cast<double>(states);
    // Mean seconds per frame over 0.050: 1,000 frames in 2 s are 0.002 s each, a share of 0.04. No
    // frames give 0 instead of a division by zero.
    state.counters["share_of_50ms_frame"] = frames > 0 ? seconds / frames / 0.050 : 0;
}
// Each capture pairs a rules profile with a protocol number by hand; nothing in the benchmark
// checks that they belong together.
BENCHMARK_CAPTURE(BM_EntityStatePass, cod1_1_1, &brov::game::RULES_COD1_1_1, 1u);
BENCHMARK_CAPTURE(BM_EntityStatePass, cod1_1_5, &brov::game::RULES_COD1_1_5, 6u);
BENCHMARK_CAPTURE(BM_EntityStatePass, uo, &brov::game::RULES_UO, 22u);
BENCHMARK_CAPTURE(BM_EntityStatePass, cod2, &brov::game::RULES_COD2, 118u);

}  // namespace

// CoD4 weapon registration: registering a name already registered (the
// precache of a weapon every spawn asks for again) against the first
// registration of a new name, with its record, hints, models and weapon-list
// configstrings, as a ratio measured in the same run. The level holds 60
// weapons before each registration.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/configstrings.h"
#include "game/cod4/host_state.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace {

using namespace brov::game;

constexpr std::uint32_t HELD = 60;

void BM_RegisterWeaponKnownAgainstNew(benchmark::State& state) {
    const brov::engine::ConfigStringLayout& layout = brov::engine::cs_layout_cod4();
    level::testing::LevelFixture f(RULES_COD4, std::vector<std::string>(layout.table_length));
    f.level->own.configstring_cursors = brov::engine::ConfigStringAllocator::create(f.level->own.configstrings, layout);
    cod4::HostState& cod4 = cod4::cod4_host_state(*f.level);
    auto def = std::make_shared<cod4::Cod4WeaponDef>();
    def->def.name = "new_mp";
    def->use_hint = "WEAPON_PICKUP";
    def->models = {"weapon_new", "projectile_new"};
    cod4.weapon_defs["new_mp"] = def;
    for (std::uint32_t i = 1; i <= HELD; ++i)
        (void)cod4::register_weapon(*f.level, fmt::format("held{}_mp", i));
    const std::vector<std::string> held_names = cod4.weapon_names;
    const cod4::Cod4WeaponTable held_table = cod4.weapon_table;

    double known_seconds = 0;
    double new_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cod4.weapon_names = held_names;
        cod4.weapon_table = held_table;
        f.level->own.configstrings.changes.clear();
        f.level->own.configstrings.change_sequences.clear();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cod4::register_weapon(*f.level, "new_mp"));
        new_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cod4::register_weapon(*f.level, "held30_mp"));
        known_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["known_over_new"] = new_seconds > 0 ? known_seconds / new_seconds : 0;
    state.counters["known_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (known_seconds > 0 ? known_seconds : 1));
}
BENCHMARK(BM_RegisterWeaponKnownAgainstNew);

}  // namespace

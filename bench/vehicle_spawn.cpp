// A UO map spawn with 64 vehicle definitions and 64 "script_vehicle" blocks
// (slots, weapons, use hints, sound entities, shapes and the collision map
// pass) as a share of the same spawn whose blocks are plain entities, in one
// run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>

#include "game/commands/commands_testing.h"
#include "game/spawn.h"
#include "game/vehicle/info.h"
#include "game/wire/wire_protocol.h"

namespace {

using namespace brov::game;

// Builds the entity text: a worldspawn block, then 64 blocks of the given class named v0 to v63,
// standing 300 units apart along x (0 to 18900) at height 16. Plain blocks carry the same
// vehicletype and model keys, so the two texts differ in nothing but the class name.
std::string lump_of(std::string_view classname) {
    std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
    for (int i = 0; i < 64; ++i) {
        text += "{\n\"classname\" \"" + std::string(classname) + "\"\n\"origin\" \"" + std::to_string(i * 300) +
                " 0 16\"\n\"vehicletype\" \"v" + std::to_string(i) + "\"\n\"model\" \"xmodel/jeep\"\n}\n";
    }
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one map spawn. The fixture and its 64 definitions are made afresh before the clock
// starts, so no spawn meets entities left by an earlier one, and the fixture is torn down after
// the time is taken.
double timed_spawn(std::string_view text) {
    commands::testing::CommandFixture f(RULES_UO);
    f.host->own.configstring_cursors = brov::engine::ConfigStringAllocator::create(f.cs, f.layout);
    f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(22));
    for (int i = 0; i < 64; ++i) {
        auto info = std::make_shared<vehicle::VehicleInfo>();
        // Must match the "vehicletype" that lump_of writes: block 5 asks for v5.
        info->name = fmt::format("v{}", i);
        info->type = 1;
        // The 64 definitions share eight hint texts: v0, v8 and v16 all get hint0.
        info->use_hint_string = fmt::format("hint{}", i % 8);
        info->maxs = {50, 30, 60};
        f.host->vehicles.infos.push_back(std::move(info));
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(spawn_map_entities(*f.host, f.ctx, text).has_value());
    return seconds_since(start);
}

void BM_VehicleMapSpawn64(benchmark::State& state) {
    const std::string vehicles = lump_of("script_vehicle");
    const std::string plain = lump_of("script_origin");
    double vehicle_seconds = 0;
    double plain_seconds = 0;
    for (auto _ : state) {
        vehicle_seconds += timed_spawn(vehicles);
        plain_seconds += timed_spawn(plain);
    }
    state.counters["vehicles_over_plain"] = plain_seconds > 0 ? vehicle_seconds / plain_seconds : 0;
}
BENCHMARK(BM_VehicleMapSpawn64)->Unit(benchmark::kMillisecond);

}  // namespace

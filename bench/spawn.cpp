// Spawning a lump of 900 blocks (items, triggers, plain entities) against
// cutting the same text into blocks, as a ratio measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game/commands/commands_testing.h"
#include "game/spawn.h"
#include "game/wire/wire_protocol.h"
#include "world/entity_text.h"

namespace {

using namespace brov::game;

// The kinds cycle with i % 3, so 900 blocks give 300 of each, after a worldspawn block that is not
// counted in `blocks`. Block 31 is a trigger at "248 8 16": x is 31 * 8 and y is 31 % 30 * 8.
std::string lump_of(int blocks) {
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"message\" \"bench\"\n}\n";
    for (int i = 0; i < blocks; ++i) {
        const std::string origin = std::to_string(i * 8) + " " + std::to_string(i % 30 * 8) + " 16";
        switch (i % 3) {
        case 0: text += "{\n\"classname\" \"mpweapon_kar98k\"\n\"origin\" \"" + origin + "\"\n\"count\" \"10\"\n}\n"; break;
        case 1: text += "{\n\"classname\" \"trigger_multiple\"\n\"origin\" \"" + origin + "\"\n\"wait\" \"1\"\n}\n"; break;
        default:
            text += "{\n\"classname\" \"script_origin\"\n\"origin\" \"" + origin + "\"\n\"targetname\" \"t" +
                    std::to_string(i) + "\"\n\"angles\" \"0 90 0\"\n}\n";
        }
    }
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SpawnMapEntities900(benchmark::State& state) {
    const std::string text = lump_of(900);
    double spawn_seconds = 0;
    double split_seconds = 0;
    for (auto _ : state) {
        // Spawning works on the host, so each iteration gets a fresh fixture, built with the
        // benchmark's timer paused. Its destructor runs at the end of the body with that timer on,
        // so the reported time includes the teardown; `spawn_seconds` and `split_seconds` do not.
        state.PauseTiming();
        commands::testing::CommandFixture f(RULES_COD1_1_5);
        f.host->own.configstring_cursors = brov::engine::ConfigStringAllocator::create(f.cs, f.layout);
        f.host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(spawn_map_entities(*f.host, f.ctx, text).has_value());
        spawn_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(brov::world::split_entity_blocks(text).size());
        split_seconds += seconds_since(start);
    }
    // The ratio is taken from the sums over all iterations: 90 ms of spawning over 30 ms of
    // splitting gives 3. It is 0 when no split time was measured.
    state.counters["spawn_over_split"] = split_seconds > 0 ? spawn_seconds / split_seconds : 0;
}
BENCHMARK(BM_SpawnMapEntities900)->Unit(benchmark::kMillisecond);

}  // namespace

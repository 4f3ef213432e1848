// Script field reads and writes of a CoD 1.1 level on "origin", "health" (of
// a client: the game record) and "color" (of a HUD element: the packed
// colour), each against `ScriptCtx::struct_get` of a plain script field in
// the same run. The ratio is the field operation's time over the plain
// struct read's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/level_state_testing.h"

namespace {

using brov::game::entity::EntityHandle;
using brov::gsc::Value;
using brov::game::level::testing::LevelFixture;

template <typename Op>
double seconds_per_op(Op op, int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void run(benchmark::State& state, bool write, const char* name) {
    LevelFixture f(brov::game::RULES_COD1_1_1);
    const std::string field = name;
    const EntityHandle h = field == "color" ? f.hud() : field == "health" ? f.client(3) : f.spawn();
    const brov::gsc::Atom atom = f.atom(field);
    const brov::gsc::Atom plain = f.atom("plain");
    const brov::gsc::StructId s = f.heap.alloc_struct();
    f.ctx.struct_set(s, plain, Value::integer(1));
    const Value v = field == "health" ? Value::integer(90) : Value::vector(brov::math::Vec3{0.5f, 0.25f, 1.0f});
    const auto op = [&] {
        if (write) {
            benchmark::DoNotOptimize(
                brov::game::fields::write_script_field(*f.level, f.ctx, h.number, h.generation, atom, v));
        } else {
            benchmark::DoNotOptimize(
                brov::game::fields::read_script_field(*f.level, f.ctx, h.number, h.generation, atom));
        }
    };
    const auto peer = [&] { benchmark::DoNotOptimize(f.ctx.struct_get(s, plain)); };
    op();
    for (auto _ : state) op();
    const int n = 200000;
    state.counters["ratio_to_struct_get"] = seconds_per_op(op, n) / seconds_per_op(peer, n);
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadOrigin(benchmark::State& s) { run(s, false, "origin"); }
void BM_ReadHealth(benchmark::State& s) { run(s, false, "health"); }
void BM_ReadColor(benchmark::State& s) { run(s, false, "color"); }
void BM_WriteOrigin(benchmark::State& s) { run(s, true, "origin"); }
void BM_WriteHealth(benchmark::State& s) { run(s, true, "health"); }
void BM_WriteColor(benchmark::State& s) { run(s, true, "color"); }

BENCHMARK(BM_ReadOrigin);
BENCHMARK(BM_ReadHealth);
BENCHMARK(BM_ReadColor);
BENCHMARK(BM_WriteOrigin);
BENCHMARK(BM_WriteHealth);
BENCHMARK(BM_WriteColor);

}  // namespace

// The CoD2 missile step with 64 grenades bouncing in a room, against the
// same frame's flight traces alone: "step/traces" is the ratio of their
// times in the same run, the cost of the bounce arithmetic and the
// bookkeeping over the traces they need.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/cod2_grenade_room.h"
#include "game/cod2/bullet_trace.h"
#include "game/combat/combat_tables.h"

namespace {

using namespace brov;
namespace cod2 = game::cod2;

void BM_Cod2Missiles64(benchmark::State& state) {
    bench::Cod2GrenadeRoom room;
    cod2::testing::MissileHost& host = room.host;
    const cod2::AntilagOrigins none;
    double step_total = 0.0;
    double trace_total = 0.0;
    for (auto _ : state) {
        room.advance();
        const auto t0 = std::chrono::steady_clock::now();
        for (const cod2::Cod2Missile& m : host.missiles()) {
            const math::Vec3 to = net::evaluate_trajectory_f32(m.pos, host.time);
            benchmark::DoNotOptimize(cod2::cod2_bullet_trace(host, m.current_origin, to, 0, 0, 0x2802891u,
                                                             game::combat::default_hit_priority(), none));
        }
        const auto t1 = std::chrono::steady_clock::now();
        room.step();
        const auto t2 = std::chrono::steady_clock::now();
        trace_total += std::chrono::duration<double>(t1 - t0).count();
        step_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["step/traces"] = trace_total > 0.0 ? step_total / trace_total : 0.0;
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod2Missiles64);

}  // namespace

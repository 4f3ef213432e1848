// The CoD4 view step per command for a prone player turning past his yaw
// cap, against a standing player turning the same way: "prone/standing" is
// the ratio of their times in the same run, the prone settling's share of
// the step. Both players stand in an empty world, so every prone check
// passes and the settling drags the prone direction as far as it may.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/cod4/pmove.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_view.h"

namespace {

using namespace brov;
namespace cod4g = brov::game::cod4;

constexpr int VIEW_COMMANDS = 256;

std::uint16_t view_command_angle(double degrees) {
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(degrees * 65536.0 / 360.0) & 0xFFFF);
}

// Runs the commands of one sweep, the yaw turning 7 degrees a command.
double view_sweep(cod4g::testing::MoveRigCod4& rig, bool prone) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < VIEW_COMMANDS; ++i) {
        if (prone) rig.ps.pm_flags |= 1;
        rig.pm.cmd.angles = {view_command_angle(10.0), view_command_angle(7.0 * i), 0};
        cod4g::pmove_view_angles_step_cod4(rig.pm, 50);
    }
    benchmark::DoNotOptimize(rig.ps.viewangles);
    benchmark::DoNotOptimize(rig.ps.proneDirection);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Cod4ViewAngles(benchmark::State& state) {
    cod4g::testing::MoveRigCod4 standing;
    cod4g::testing::MoveRigCod4 prone;
    for (cod4g::testing::MoveRigCod4* rig : {&standing, &prone}) {
        rig->pm.rules.view_pitch_down = 85.0f;
        rig->pm.rules.view_pitch_up = 85.0f;
        rig->pm.rules.prone_yawcap = 45.0f;
    }
    prone.ps.proneDirection = 0.0f;
    prone.ps.groundEntityNum = 0;
    double standing_total = 0.0;
    double prone_total = 0.0;
    for (auto _ : state) {
        standing_total += view_sweep(standing, false);
        prone_total += view_sweep(prone, true);
    }
    state.counters["prone/standing"] = standing_total > 0.0 ? prone_total / standing_total : 0.0;
    state.counters["commands_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2.0 * VIEW_COMMANDS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4ViewAngles);

}  // namespace

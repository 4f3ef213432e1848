// The CoD1 game frame over a level whose steps of later subsystems do
// nothing: an empty level, and a level with 64 idle script threads waiting
// on one-second timers (each wakes once every 20 frames). The second is
// measured against `Vm::run_frame` alone on the same threads in the same
// run, so `frame_over_run_frame` is what the rest of the frame (the other
// script passes, the step table, the output) costs on top of the scheduler.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/frame.h"
#include "game/cod1/frame_testing.h"
#include "game/host/level_state.h"
#include "game/rules_profile.h"
#include "gsc/load.h"

namespace {

using namespace brov;
using namespace brov::game::cod1;

constexpr std::size_t SLOTS = 64;
constexpr int THREADS = 64;
constexpr std::string_view SOURCE = "idle() { for (;;) wait 1; }";

gsc::vm::Vm loaded_vm() {
    gsc::vm::Vm vm = gsc::vm::create_vm();
    gsc::ScriptLoader loader(
        [](std::string_view path) -> std::optional<std::string> {
            if (path == "maps/mp/bench") return std::string(SOURCE);
            return std::nullopt;
        },
        gsc::ScriptDialect::Cod1);
    if (!gsc::load_script_set(vm, loader, "maps/mp/bench").has_value()) std::abort();
    return vm;
}

std::unique_ptr<LevelCod1> bench_level(int threads) {
    auto level = std::make_unique<LevelCod1>(
        game::cod1::testing::script_level(game::level::new_level_state(game::RULES_COD1_1_5, {}), loaded_vm()));
    level->state->clients.records.resize(SLOTS);
    const gsc::FuncRef f = level->vm.intern_func_ref("maps/mp/bench", "idle");
    for (int i = 0; i < threads; ++i) level->vm.start_thread(*level->state, f.file, f.name, gsc::Receiver::none(), {});
    return level;
}

// Frames of a level with `threads` idle threads; the seconds they took.
double run_frames(benchmark::State& state, LevelCod1& level) {
    std::vector<FrameSlotCod1> slots(SLOTS);
    std::vector<ThinkResultCod1> thinks(SLOTS);
    std::uint32_t test_clients = 0;
    FrameInputsCod1 inputs;
    inputs.slots = slots;
    inputs.protocol = 6;
    inputs.test_client_count = &test_clients;
    game::cod1::testing::FrameStepsTesting steps;
    std::int32_t time = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        time += 50;
        inputs.level_time = time;
        inputs.real_time = time;
        GameFrameResult r = G_RunFrame_cod1(&level, inputs, thinks, steps);
        benchmark::DoNotOptimize(r);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EmptyLevelFrame(benchmark::State& state) {
    auto level = bench_level(0);
    const double seconds = run_frames(state, *level);
    const double per_frame = seconds / static_cast<double>(state.iterations());
    // The frame's share of the 50 ms tick.
    state.counters["share_of_tick"] = per_frame / 0.05;
}
BENCHMARK(BM_EmptyLevelFrame)->Unit(benchmark::kMicrosecond);

void BM_IdleThreadsFrame(benchmark::State& state) {
    auto level = bench_level(THREADS);
    const double frame_seconds = run_frames(state, *level);

    // The peer: the scheduler pass alone over the same threads.
    auto peer = bench_level(THREADS);
    std::uint32_t time = 0;
    const auto peer_start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(state.iterations()); ++i) {
        time += 50;
        gsc::vm::ErrorList errors = peer->vm.run_frame(*peer->state, time);
        benchmark::DoNotOptimize(errors);
    }
    const double peer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - peer_start).count();
    state.counters["frame_over_run_frame"] = peer_seconds > 0 ? frame_seconds / peer_seconds : 0;
    state.counters["share_of_tick"] = frame_seconds / static_cast<double>(state.iterations()) / 0.05;
}
BENCHMARK(BM_IdleThreadsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

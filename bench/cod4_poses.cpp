// The poses of 64 clients on four workers against the same computations one
// after the other on the calling thread, as a ratio measured in the same run.
// Each client's computation stands in for the posed hit model: a fixed
// amount of single-precision quaternion work over a 60-bone skeleton.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "game/cod4/player_poses.h"
#include "game/cod4/player_poses_testing.h"

namespace {

using namespace brov::game::cod4;

std::vector<float> pose_of(std::size_t client) {
    std::vector<float> bones(60 * 4);
    float q[4] = {0.1f * static_cast<float>(client), 0.2f, 0.3f, 0.9f};
    for (int round = 0; round < 400; ++round) {
        for (std::size_t b = 0; b < 60; ++b) {
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (int k = 0; k < 4; ++k) {
                q[k] = q[k] / n + 0.001f * static_cast<float>(b);
                bones[b * 4 + static_cast<std::size_t>(k)] = q[k];
            }
        }
    }
    return bones;
}

void BM_Poses64OnFourWorkersAgainstSequential(benchmark::State& state) {
    const std::function<std::vector<float>(std::size_t)> compute = pose_of;
    testing::ThreadSection four(4);
    double parallel_seconds = 0;
    double sequential_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto parallel = compute_player_poses_parallel_cod4(64, compute, four);
        benchmark::DoNotOptimize(parallel);
        parallel_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        auto sequential = compute_player_poses_parallel_cod4(64, compute, sequential_section_cod4());
        benchmark::DoNotOptimize(sequential);
        sequential_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["parallel_over_sequential"] = sequential_seconds > 0 ? parallel_seconds / sequential_seconds : 0;
}
BENCHMARK(BM_Poses64OnFourWorkersAgainstSequential)->UseRealTime();

}  // namespace

// The poses of 64 clients on four workers against the same computations one
// after the other on the calling thread, as a ratio measured in the same run.
// Each client's computation stands in for the posed hit model: a fixed
// amount of single-precision quaternion work over a 60-bone skeleton.
//
// Then the skeleton code itself: the torso chain of a 60-bone skeleton posed
// by aim angles against the plain world transforms of the same bones, and
// the spread random source against one step of its generator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cod4/bullet.h"
#include "cod4/skel.h"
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

constexpr std::size_t POSE_BENCH_BONES = 60;

// A chain of 60 bones: "tag_origin", the six spine bones, then plain ones,
// each 2 above its parent and turned a little.
struct PoseBenchBones {
    brov::world::Skeleton skeleton;
    std::vector<brov::cod4::BasePoseCod4> base;
    brov::cod4::ModelBonesCod4 model;

    PoseBenchBones() {
        model.root_bone_count = 1;
        for (std::size_t i = 0; i < POSE_BENCH_BONES; ++i) {
            brov::world::SkeletonBone bone;
            bone.name = i == 0 ? std::string("tag_origin")
                        : i <= brov::cod4::TORSO_CHAIN_BONES_COD4.size()
                            ? std::string(brov::cod4::TORSO_CHAIN_BONES_COD4[i - 1])
                            : "j_" + std::to_string(i);
            bone.parent = static_cast<std::int32_t>(i) - 1;
            bone.offset = {0.0f, 0.0f, i == 0 ? 0.0f : 2.0f};
            skeleton.name_index.emplace(bone.name, i);
            skeleton.bones.push_back(bone);
            base.push_back({{0.0f, 0.01f * static_cast<float>(i % 7), 0.0f, 1.0f}, bone.offset});
            if (i > 0) {
                model.bones.push_back({static_cast<std::uint32_t>(i - 1),
                                       {0, static_cast<std::int16_t>(300 * (i % 7)), 0, 32767},
                                       {0.0f, 0.0f, 2.0f}});
            }
        }
    }
};

void BM_TorsoChainAgainstBoneWorldPositions(benchmark::State& state) {
    const PoseBenchBones bones;
    brov::cod4::TorsoAnglesCod4 angles;
    angles.origin = {100.0f, 200.0f, 0.0f};
    angles.origin_angles = {0.0f, 135.0f, 0.0f};
    for (std::size_t k = 0; k < angles.bone_angles.size(); ++k)
        angles.bone_angles[k] = {5.0f * static_cast<float>(k), 10.0f, 0.0f};
    const std::vector<brov::cod4::BoneTransformCod4> locals = brov::cod4::bone_matrices_from_quats(bones.model);
    double chain_seconds = 0;
    double world_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 100; ++round) {
            auto chain = brov::cod4::build_torso_bone_chain_cod4(bones.skeleton, bones.base, {}, angles);
            benchmark::DoNotOptimize(chain);
        }
        chain_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int round = 0; round < 100; ++round) {
            std::vector<brov::cod4::BoneTransformCod4> world = locals;
            brov::cod4::bone_world_positions_cod4(bones.model, world);
            benchmark::DoNotOptimize(world);
        }
        world_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["chain_over_world"] = world_seconds > 0 ? chain_seconds / world_seconds : 0;
    state.counters["chains_per_second"] =
        chain_seconds > 0 ? 100.0 * static_cast<double>(state.iterations()) / chain_seconds : 0;
}
BENCHMARK(BM_TorsoChainAgainstBoneWorldPositions)->UseRealTime();

// One step of the minimal-standard generator in Schrage's form, the peer of
// a draw (which takes 41 of them and a shuffle table).
std::int32_t bench_ran1_step(std::int32_t x) {
    const std::int32_t k = x / 127773;
    const std::int32_t y = 16807 * (x - k * 127773) - 2836 * k;
    return y < 0 ? y + 2147483647 : y;
}

void BM_Ran1AgainstOneStep(benchmark::State& state) {
    double draw_seconds = 0;
    double step_seconds = 0;
    std::int32_t seed = 12345;
    std::int32_t x = 12345;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(brov::cod4::ran1_random(seed));
        draw_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            x = bench_ran1_step(x);
            benchmark::DoNotOptimize(x);
        }
        step_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["draw_over_step"] = step_seconds > 0 ? draw_seconds / step_seconds : 0;
}
BENCHMARK(BM_Ran1AgainstOneStep)->UseRealTime();

}  // namespace

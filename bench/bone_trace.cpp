// Segment traces against a posed 20-bone skeleton, every bone boxed, over a
// fixed set of 64 segments through and past it. `trace_bones` runs in its
// two exact modes; "exact_vs_boxes" is its time over that of the
// single-precision path on the same pose and segments, measured in the same
// run (the world pose built from the local pose, then `trace_bone_boxes`, as
// the script host's third mode does): the price of the exact arithmetic.
// `bone_world_transforms` of the same pose is reported in calls per second.
#include "world/bone_trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "world/bone_transforms.h"
#include "world/skeleton.h"

namespace {

namespace w = brov::world;
namespace m = brov::math;

constexpr int BONES = 20;
constexpr int SEGMENTS = 64;

struct Scene {
    w::Skeleton skeleton;
    w::BonePose pose;
    std::vector<std::pair<m::Vec3, m::Vec3>> segments;

    Scene() {
        std::uint32_t x = 2024;
        const auto unit = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f * 2.0f - 1.0f;
        };
        std::vector<w::ModelBone> bones;
        for (int b = 0; b < BONES; ++b) {
            w::ModelBone bone;
            bone.name = "bone" + std::to_string(b);
            bone.parent = b == 0 ? -1 : (b - 1) / 2;
            m::Quat q{unit() * 0.3f, unit() * 0.3f, unit() * 0.3f, 1.0f};
            const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (float& c : q) c /= n;
            bone.local_rotation = q;
            bone.local_translation = b == 0 ? m::Vec3{0, 0, 40} : m::Vec3{unit() * 8, unit() * 8, unit() * 8};
            bone.mins = {-3, -3, -4};
            bone.maxs = {3, 3, 4};
            bone.hit_location = static_cast<std::uint8_t>(1 + b % 17);
            bones.push_back(bone);
        }
        const std::vector<w::SkeletonPart> parts{{"bench", bones, std::nullopt}};
        skeleton = w::build_skeleton(parts);
        pose = w::bind_pose(skeleton, true, 1);
        for (int s = 0; s < SEGMENTS; ++s) {
            const m::Vec3 from{-200.0f, unit() * 30, 40 + unit() * 30};
            const m::Vec3 to{200.0f, unit() * 30, 40 + unit() * 30};
            segments.emplace_back(from, to);
        }
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void trace_exact(const Scene& s, std::uint8_t mode) {
    for (const auto& [from, to] : s.segments) {
        w::BoneTraceResult r;
        w::trace_bones(r, s.skeleton, s.pose, from, to, w::FLAT_HIT_PRIORITIES, 1.0f, mode);
        benchmark::DoNotOptimize(r);
    }
}

void trace_single(const Scene& s) {
    for (const auto& [from, to] : s.segments) {
        const std::vector<w::BoneWorld> world = w::bone_tag_transforms(s.pose, s.skeleton);
        w::BoneTraceResult r;
        w::trace_bone_boxes(r, s.skeleton.bones, world, from, to, w::FLAT_HIT_PRIORITIES, 1.0f, false);
        benchmark::DoNotOptimize(r);
    }
}

double seconds_of(const auto& run, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TraceBones(benchmark::State& state) {
    const Scene& s = scene();
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) trace_exact(s, mode);
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
    state.counters["exact_vs_boxes"] =
        seconds_of([&] { trace_exact(s, mode); }, 200) / seconds_of([&] { trace_single(s); }, 200);
}
BENCHMARK(BM_TraceBones)->Arg(0)->Arg(1)->ArgName("mode")->Unit(benchmark::kMicrosecond);

void BM_TraceBoneBoxes(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) trace_single(s);
    state.SetItemsProcessed(state.iterations() * SEGMENTS);
}
BENCHMARK(BM_TraceBoneBoxes)->Unit(benchmark::kMicrosecond);

void BM_BoneWorldTransforms(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        std::vector<w::BoneWorldFrame> frames = w::bone_world_transforms(s.skeleton.bones, *s.pose.quantised);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoneWorldTransforms)->Unit(benchmark::kMicrosecond);

}  // namespace

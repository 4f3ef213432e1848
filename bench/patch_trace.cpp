// Patch collision speed: builds of a curved 33 x 33 patch, and ray and
// capsule traces against it, in both arithmetic modes; and the build of a
// steep dome of the same grid six units wide, whose triangles are too small
// for the plane index, up to the work bound that refuses it, against the
// stock dome's build in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "world/patch.h"
#include "world/patch_trace.h"

namespace {

// A gentle dome over a 33 x 33 control grid (rows along +x, columns along -y,
// so it faces up), flat enough to stay inside the facet limit.
std::vector<brov::math::Vec3> dome_points() {
    std::vector<brov::math::Vec3> points;
    for (int j = 0; j < 33; ++j) {
        for (int i = 0; i < 33; ++i) {
            const float x = static_cast<float>(j) * 32.0f - 512.0f;
            const float y = 512.0f - static_cast<float>(i) * 32.0f;
            points.push_back({x, y, 256.0f - 0.0004f * (x * x + y * y)});
        }
    }
    return points;
}

brov::world::PatchArithmetic mode_of(const benchmark::State& state) {
    return state.range(0) == 0 ? brov::world::PatchArithmetic::Wide : brov::world::PatchArithmetic::Narrow;
}

const brov::world::PatchShape& dome_shape(brov::world::PatchArithmetic mode) {
    static const auto wide = brov::world::build_patch_collision(33, 33, 16, dome_points(), brov::world::PatchArithmetic::Wide);
    static const auto narrow = brov::world::build_patch_collision(33, 33, 16, dome_points(), brov::world::PatchArithmetic::Narrow);
    static const brov::world::PatchShape empty;
    const auto& shape = mode == brov::world::PatchArithmetic::Wide ? wide : narrow;
    return shape ? *shape : empty;
}

// Deterministic vertical traces spread over the patch.
brov::math::Vec3 sample(std::uint32_t k, float z) {
    const float x = static_cast<float>((k * 37u) % 1000u) - 500.0f;
    const float y = static_cast<float>((k * 91u) % 1000u) - 500.0f;
    return {x, y, z};
}

void BM_PatchBuild(benchmark::State& state) {
    const auto points = dome_points();
    const brov::world::PatchArithmetic mode = mode_of(state);
    for (auto _ : state) {
        auto shape = brov::world::build_patch_collision(33, 33, 16, points, mode);
        benchmark::DoNotOptimize(shape);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchBuild)->Arg(0)->Arg(1);

void BM_PatchBuildRefused(benchmark::State& state) {
    // A steep dome six units wide: each cell on a plane of its own.
    std::vector<brov::math::Vec3> tiny;
    for (int j = 0; j < 33; ++j) {
        for (int i = 0; i < 33; ++i) {
            const float x = static_cast<float>(j) * 0.1875f - 3.0f;
            const float y = 3.0f - static_cast<float>(i) * 0.1875f;
            tiny.push_back({x, y, 3.0f - (x * x + y * y) / 6.0f});
        }
    }
    const brov::world::PatchArithmetic mode = mode_of(state);
    const auto timed = [&](const std::vector<brov::math::Vec3>& points, brov::world::PatchBuildWork& work) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(brov::world::build_patch_collision(33, 33, 16, points, mode, &work));
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    };
    const std::vector<brov::math::Vec3> stock = dome_points();
    double refused_ms = 0;
    double stock_ms = 0;
    brov::world::PatchBuildWork refused_work;
    for (auto _ : state) {
        brov::world::PatchBuildWork work;
        refused_ms += timed(tiny, work);
        refused_work = work;
        brov::world::PatchBuildWork stock_work;
        stock_ms += timed(stock, stock_work);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["refused_ms"] = n > 0 ? refused_ms / n : 0;
    state.counters["stock_ms"] = n > 0 ? stock_ms / n : 0;
    state.counters["refused"] = refused_work.over_limit ? 1 : 0;
    state.counters["plane_tests"] = static_cast<double>(refused_work.plane_tests);
}
BENCHMARK(BM_PatchBuildRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PatchRayTrace(benchmark::State& state) {
    const brov::world::PatchArithmetic mode = mode_of(state);
    const brov::world::PatchShape& shape = dome_shape(mode);
    std::uint32_t k = 0;
    for (auto _ : state) {
        const auto hit = brov::world::trace_patch(shape, sample(k, 400.0f), sample(k + 1, -100.0f),
                                           brov::world::PatchCapsule{0, 0, 0}, 1.0f, mode, {});
        benchmark::DoNotOptimize(hit);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["facets"] = static_cast<double>(shape.facets.size());
}
BENCHMARK(BM_PatchRayTrace)->Arg(0)->Arg(1);

void BM_PatchCapsuleTrace(benchmark::State& state) {
    const brov::world::PatchArithmetic mode = mode_of(state);
    const brov::world::PatchShape& shape = dome_shape(mode);
    std::uint32_t k = 0;
    for (auto _ : state) {
        const auto hit = brov::world::trace_patch(shape, sample(k, 400.0f), sample(k + 1, -100.0f),
                                           brov::world::PatchCapsule{1, 15.0f, 21.0f}, 1.0f, mode, {});
        benchmark::DoNotOptimize(hit);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchCapsuleTrace)->Arg(0)->Arg(1);

}  // namespace

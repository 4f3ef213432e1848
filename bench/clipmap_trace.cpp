// Clip map trace speed: `clipmap_trace_box` point, box and capsule traces
// per second over a map of 2,000 brushes and 4,000 CoD2 triangles, each
// against `trace_world` of a CoD1 collision world holding the same 2,000
// brushes, timed in the same run ("clip_vs_cod1" is the clip map's time over
// the CoD1 world's for the same moves). "four_vs_one" is the trace rate of
// four threads tracing the one shared map over that of one thread: with no
// lock on the trace path it approaches 4 on four free cores.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"
#include "world/collision/build.h"
#include "world/collision/query.h"

namespace {

namespace w = brov::world;
using brov::math::Vec3;

struct Scene {
    std::shared_ptr<const w::SharedClipMap> clip;
    std::unique_ptr<w::CollisionWorld> cod1;
    std::vector<std::pair<Vec3, Vec3>> moves;

    Scene() {
        clip = std::make_shared<const w::SharedClipMap>(brov::tools::fixture_clip_field(2000, 4000));
        std::vector<brov::tools::RoomBrush> brushes;
        for (const w::ClipBrush& b : clip->brushes) {
            brov::tools::RoomBrush r;
            r.mins = b.mins;
            r.maxs = b.maxs;
            brushes.push_back(r);
        }
        cod1 = std::make_unique<w::CollisionWorld>(
            w::build_collision_world(brov::tools::scene_room_with_brushes(brushes).record, {}));
        std::uint32_t x = 77;
        const auto unit = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 256; ++i) {
            const Vec3 from{unit() * 4000 + 48, unit() * 4000 + 48, 40 + unit() * 60};
            const Vec3 to{from[0] + (unit() - 0.5f) * 256, from[1] + (unit() - 0.5f) * 256, from[2] - unit() * 80};
            moves.emplace_back(from, to);
        }
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void clip_batch(const Scene& s, const Vec3& mins, const Vec3& maxs) {
    for (const auto& [from, to] : s.moves) {
        benchmark::DoNotOptimize(w::clipmap_trace_box(*s.clip, from, to, mins, maxs, 1));
    }
}

void cod1_batch(const Scene& s, const Vec3& mins, const Vec3& maxs, std::uint8_t box) {
    for (const auto& [from, to] : s.moves) {
        benchmark::DoNotOptimize(w::trace_world(*s.cod1, from, to, mins, maxs, 1, 0, w::TracePass::nothing(), box));
    }
}

double seconds_of(const auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(benchmark::State& state, Vec3 mins, Vec3 maxs, std::uint8_t box) {
    const Scene& s = scene();
    double clip = 0;
    double cod1 = 0;
    for (auto _ : state) {
        clip += seconds_of([&] { clip_batch(s, mins, maxs); });
        cod1 += seconds_of([&] { cod1_batch(s, mins, maxs, box); });
    }
    const double traces = static_cast<double>(state.iterations()) * static_cast<double>(s.moves.size());
    state.counters["clip_per_s"] = traces / clip;
    state.counters["cod1_per_s"] = traces / cod1;
    state.counters["clip_vs_cod1"] = clip / cod1;
}

void BM_ClipmapPointTrace(benchmark::State& state) { run(state, {0, 0, 0}, {0, 0, 0}, 1); }
void BM_ClipmapBoxTrace(benchmark::State& state) { run(state, {-12, -12, -12}, {12, 12, 12}, 1); }
void BM_ClipmapCapsuleTrace(benchmark::State& state) { run(state, {-15, -15, 0}, {15, 15, 70}, 0); }

void BM_ClipmapFourThreads(benchmark::State& state) {
    const Scene& s = scene();
    const Vec3 mins{-15, -15, 0};
    const Vec3 maxs{15, 15, 70};
    double one = 0;
    double four = 0;
    for (auto _ : state) {
        one += seconds_of([&] { clip_batch(s, mins, maxs); });
        four += seconds_of([&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) threads.emplace_back([&] { clip_batch(s, mins, maxs); });
            for (std::thread& t : threads) t.join();
        });
    }
    state.counters["four_vs_one"] = (4.0 / four) / (1.0 / one);
}

}  // namespace

BENCHMARK(BM_ClipmapPointTrace);
BENCHMARK(BM_ClipmapBoxTrace);
BENCHMARK(BM_ClipmapCapsuleTrace);
BENCHMARK(BM_ClipmapFourThreads)->UseRealTime();

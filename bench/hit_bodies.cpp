// The hit-body trace through 64 player bodies: posed (coarse boxes, the sort,
// a pose and a bone trace for each body that survives) against the box-only
// trace of the same bodies and segments. "posed/box" is the posed time over
// the box-only time, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "game/traces/shapes.h"
#include "game/traces/shapes_testing.h"

namespace {

using namespace brov;
namespace host = game::host;

void BM_HitBodiesPosedAgainstBoxes(benchmark::State& state) {
    host::testing::PosedBodies posed;
    const host::PoseContext context = posed.context(host::PoseMode::AxisDouble);
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f);
    std::vector<host::HitBody> bodies;
    for (std::uint32_t n = 0; n < 64; ++n) {
        bodies.push_back(host::testing::PosedBodies::body(n, {pos(rng), pos(rng), 0}));
    }
    struct Segment {
        math::Vec3 start;
        math::Vec3 end;
    };
    std::vector<Segment> segments;
    for (int i = 0; i < 64; ++i) {
        const host::HitBody& target = bodies[static_cast<std::size_t>(i)];
        segments.push_back({{pos(rng), pos(rng), 60}, {target.origin[0], target.origin[1], 60}});
    }
    double posed_total = 0.0;
    double box_total = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const Segment& s : segments) {
            benchmark::DoNotOptimize(host::trace_hit_bodies_posed(s.start, s.end, std::nullopt, bodies, 1.0f,
                                                                  host::HIT_LOCATION_CLASSES, &context));
        }
        posed_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (const Segment& s : segments) {
            benchmark::DoNotOptimize(host::trace_hit_bodies_posed(s.start, s.end, std::nullopt, bodies, 1.0f,
                                                                  host::HIT_LOCATION_CLASSES, nullptr));
        }
        box_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["posed/box"] = box_total > 0.0 ? posed_total / box_total : 0.0;
    state.counters["poses_per_trace"] =
        static_cast<double>(posed.poser.calls) / static_cast<double>(state.iterations() * segments.size());
}
BENCHMARK(BM_HitBodiesPosedAgainstBoxes);

}  // namespace

// CoD4 mesh trace speed over a 4,000-triangle mesh field.
// - capsule sweeps per second through `clipmap_trace_box`;
// - the segment sweeps of those triangles' edges through the driver (fast,
//   exact only on a fallback) against the same sweeps forced to the exact
//   variant, in one run: "exact_vs_fast" is the exact time over the
//   driver's, "fallback_share" the share of driver calls that fell back;
// - `pos4_test_triangle` per second on ordinary triangles (double) against
//   degenerate ones (extended float): "degenerate_vs_ordinary".
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/mesh4.h"
#include "world/clipmap/pos4.h"
#include "world/clipmap/trace.h"

namespace {

namespace w = brov::world;
using brov::math::Vec3;

// One segment sweep: p moves by v with the given radius against the edge that starts at a. The
// edge vector e is a minus the other corner, so that corner lies at a - e.
struct EdgeCase {
    Vec3 p, a, e, v;
    float radius;
};

// Inputs for the benchmarks below, filled once and then only read. ordinary and degenerate hold a
// test point followed by three corners, and entry i of both uses the same point.
struct Scene {
    w::SharedClipMap map = brov::tools::fixture_cod4_mesh_field(4000);
    std::vector<std::pair<Vec3, Vec3>> moves;
    std::vector<EdgeCase> edges;
    std::vector<std::array<Vec3, 4>> ordinary;
    std::vector<std::array<Vec3, 4>> degenerate;

    Scene() {
        // The fixed seed gives the same inputs on every run. The top 24 bits fit a float exactly,
        // so unit() stays in 0 up to but not including 1. Braced initializers evaluate left to
        // right, which fixes which draw goes to which coordinate; adding or reordering a draw
        // changes every later input.
        std::uint32_t x = 91;
        const auto unit = [&x] {
            x = x * 1664525u + 1013904223u;
            return static_cast<float>(x >> 8) / 16777216.0f;
        };
        for (int i = 0; i < 256; ++i) {
            const Vec3 from{unit() * 4000 + 48, unit() * 4000 + 48, 20 + unit() * 40};
            const Vec3 to{from[0] + (unit() - 0.5f) * 256, from[1] + (unit() - 0.5f) * 256, from[2] - unit() * 80};
            moves.emplace_back(from, to);
        }
        const w::ClipMesh& mesh = *map.mesh;
        for (std::size_t i = 0; i < 4096; ++i) {
            // Steps 13 entries at a time and wraps, so the index stays in range. With 4,000
            // entries, i = 308 gives 4004 % 4000 = 4.
            const auto t = w::fetch_triangle(mesh, (i * 13) % mesh.tri_indices.size());
            const Vec3& a = t[i % 3];
            const Vec3& b = t[(i + 1) % 3];
            const Vec3 p{a[0] + (unit() - 0.5f) * 40, a[1] + (unit() - 0.5f) * 40, a[2] + unit() * 20};
            const Vec3 v{(unit() - 0.5f) * 64, (unit() - 0.5f) * 64, -unit() * 32};
            // The corner pair rotates with i: i = 0 takes corners 0 and 1, i = 2 takes corners 2
            // and 0. The radius runs from 4 to just under 16.
            edges.push_back({p, a, {a[0] - b[0], a[1] - b[1], a[2] - b[2]}, v, 4 + unit() * 12});
            const Vec3 c{a[0] + unit(), a[1] + unit(), a[2]};
            ordinary.push_back({c, t[0], t[1], t[2]});
            // Repeating the first corner collapses the triangle to a line with no area.
            degenerate.push_back({c, t[0], t[0], t[2]});
        }
    }
};

// Built on the first call and shared afterwards. The benchmarks call this before their loops,
// which keeps the construction out of the measured time.
Scene& scene() {
    static Scene s;
    return s;
}

double seconds_of(const auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CapsuleSweeps(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        for (const auto& [from, to] : s.moves) {
            benchmark::DoNotOptimize(w::clipmap_trace_box(s.map, from, to, {-15, -15, 0}, {15, 15, 70}, 1));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.moves.size()));
}

void BM_SegmentSweepFastAgainstExact(benchmark::State& state) {
    const Scene& s = scene();
    double fast = 0;
    double exact = 0;
    std::int64_t fallbacks = 0;
    for (auto _ : state) {
        fast += seconds_of([&] {
            for (const EdgeCase& c : s.edges) {
                benchmark::DoNotOptimize(w::mesh4_sweep_segment(c.p, c.a, c.e, c.v, c.radius, 1.0f));
            }
        });
        exact += seconds_of([&] {
            for (const EdgeCase& c : s.edges) {
                benchmark::DoNotOptimize(w::mesh4_sweep_segment_exact(c.p, c.a, c.e, c.v, c.radius, 1.0f));
            }
        });
        // Counts fallbacks by running the fast variant again, outside both stopwatches. The loop
        // still counts towards the benchmark's own time, so compare the variants by the counters.
        for (const EdgeCase& c : s.edges) {
            fallbacks += w::mesh4_sweep_segment_fast(c.p, c.a, c.e, c.v, c.radius, 1.0f).kind ==
                         w::SegmentSweepKind::Undecided;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.edges.size()));
    state.counters["exact_vs_fast"] = fast > 0 ? exact / fast : 0;
    // For example, 2 iterations over 4096 edges make 8192 calls, and 82 undecided ones give a
    // share of about 0.01.
    state.counters["fallback_share"] =
        static_cast<double>(fallbacks) / static_cast<double>(state.iterations() * s.edges.size());
}

void BM_PositionTestOrdinaryAgainstDegenerate(benchmark::State& state) {
    const Scene& s = scene();
    double ordinary = 0;
    double degenerate = 0;
    for (auto _ : state) {
        ordinary += seconds_of([&] {
            for (const auto& t : s.ordinary) benchmark::DoNotOptimize(w::pos4_test_triangle(t[0], 15, 20, t[1], t[2], t[3]));
        });
        degenerate += seconds_of([&] {
            for (const auto& t : s.degenerate) {
                benchmark::DoNotOptimize(w::pos4_test_triangle(t[0], 15, 20, t[1], t[2], t[3]));
            }
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.ordinary.size()));
    // Both lists have the same length, so the ratio of the totals is also the ratio per triangle.
    state.counters["degenerate_vs_ordinary"] = ordinary > 0 ? degenerate / ordinary : 0;
}

}  // namespace

BENCHMARK(BM_CapsuleSweeps);
BENCHMARK(BM_SegmentSweepFastAgainstExact);
BENCHMARK(BM_PositionTestOrdinaryAgainstDegenerate);

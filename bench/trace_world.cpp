// World trace speed: trace_world calls per second through a room holding
// 2,000 static triangles and 50 moved submodels, for line, box and capsule
// traces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"

namespace {

using brov::math::Vec3;

// Times trace_world alone, against one world that the three benchmarks share. The world is built
// on the first call and kept for the life of the program, so its cost falls before the timed loop
// of whichever benchmark runs first. From then on it is only read. The run function prepares a
// fixed list of moves and cycles through it, and the benchmarks differ only in the extents and the
// shape flag they hand to it.
brov::world::CollisionWorld& busy_world() {
    static brov::world::CollisionWorld world = [] {
        brov::tools::Bsp59Map scene = brov::tools::scene_box_room();
        brov::world::BspFileV59& r = scene.record;
        // 50 pillar submodels on a 10 x 5 grid.
        for (int i = 0; i < 50; ++i) {
            // Integer division gives the row: pillar 37 is column 7, row 3, so it stands at x =
            // 116, y = 88.
            const float x = -220.0f + static_cast<float>(i % 10) * 48.0f;
            const float y = -200.0f + static_cast<float>(i / 10) * 96.0f;
            const std::uint32_t brush = brov::tools::add_box_brush(r, {x, y, 0}, {x + 12, y + 12, 96}, 0);
            r.models.push_back({{x, y, 0}, {x + 12, y + 12, 96}, 0, 0, 0, 0, brush, 1});
        }
        // 2,000 upward triangles: a 25 x 40 grid of squares at z = 4.
        brov::world::StaticCollisionSet set;
        for (int gy = 0; gy < 25; ++gy) {
            for (int gx = 0; gx < 40; ++gx) {
                const float x = -250.0f + static_cast<float>(gx) * 12.5f;
                const float y = -250.0f + static_cast<float>(gy) * 20.0f;
                // The corners run counter-clockwise seen from above, so both halves, a b c and a c
                // d, get a normal along +z. Another order would turn a triangle over.
                const Vec3 a{x, y, 4}, b{x + 12.5f, y, 4}, c{x + 12.5f, y + 20, 4}, d{x, y + 20, 4};
                for (const auto& t : {std::array<Vec3, 3>{a, b, c}, std::array<Vec3, 3>{a, c, d}}) {
                    // Taken before the push, so k is the index of the triangle being added, and k
                    // to k + 1 is a half-open range of that one triangle.
                    const auto k = set.static_triangles.size();
                    set.static_triangles.push_back({t, 1, 0});
                    brov::world::StaticPartition p;
                    p.first_triangle = k;
                    p.end_triangle = k + 1;
                    p.mins = {-INFINITY, -INFINITY, -INFINITY};
                    p.maxs = {INFINITY, INFINITY, INFINITY};
                    set.static_partitions.push_back(p);
                    set.static_models.push_back({k, k + 1, {0, 0, 0}, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}});
                }
            }
        }
        brov::world::CollisionWorld w = brov::world::build_collision_world(r, set);
        // Starts at 1 because submodel 0 of a BSP is the world itself.
        for (std::uint64_t n = 1; n < w.submodels.size(); ++n) brov::world::link_entity(w, n, {0, 0, 2}, {0, 0, 0});
        return w;
    }();
    return world;
}

void run(benchmark::State& state, brov::math::Vec3 mins, brov::math::Vec3 maxs, std::uint8_t box) {
    const brov::world::CollisionWorld& world = busy_world();
    std::vector<std::pair<brov::math::Vec3, brov::math::Vec3>> moves;
    std::uint32_t s = 7;
    for (int i = 0; i < 256; ++i) {
        s = s * 1664525u + 1013904223u;
        const Vec3 start{static_cast<float>(s % 480) - 240.0f, static_cast<float>((s >> 9) % 480) - 240.0f, 64};
        // The end is the start turned a quarter about the z axis and lowered: (100, -50, 64) goes
        // to (50, 100, 2), which passes through the plane of the triangles at z = 4.
        moves.push_back({start, {-start[1], start[0], 2}});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& m = moves[i++ % moves.size()];
        benchmark::DoNotOptimize(
            brov::world::trace_world(world, m.first, m.second, mins, maxs, 1, 1, brov::world::TracePass::nothing(), box));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_TraceWorldLine(benchmark::State& s) { run(s, {}, {}, 0); }
void BM_TraceWorldBox(benchmark::State& s) { run(s, {-15, -15, -24}, {15, 15, 40}, 1); }
void BM_TraceWorldCapsule(benchmark::State& s) { run(s, {-15, -15, -24}, {15, 15, 40}, 0); }

}  // namespace

BENCHMARK(BM_TraceWorldLine);
BENCHMARK(BM_TraceWorldBox);
BENCHMARK(BM_TraceWorldCapsule);

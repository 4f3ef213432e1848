// World walk speed: box and capsule traces through a synthetic world of 5,000
// brushes under a BSP node tree, by the fast hierarchy walk (walk_trace_leafs)
// against the exact retail leaf order (exact_world_walk).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/walk.h"

namespace {

using brov::math::Vec3;

// A 50 x 100 grid of pillars 64 apart, every leaf of a two-leaf tree listing
// all of them.
const brov::world::CollisionWorld& pillar_world() {
    // Built on the first call and kept for the whole process, so the four benchmarks trace through
    // the same world and later ones don't pay for the build.
    static const brov::world::CollisionWorld world = [] {
        brov::tools::Bsp59Map scene = brov::tools::scene_box_room();
        brov::world::BspFileV59& r = scene.record;
        r.brushes.clear();
        r.brush_sides.clear();
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 100; ++x) {
                const float px = static_cast<float>(x) * 64.0f;
                const float py = static_cast<float>(y) * 64.0f;
                // Pillars are 16 wide, which leaves gaps of 48, and 32 to 95 high. Pillar x = 10,
                // y = 3 has (70 + 3) % 64 = 9 and so a height of 41.
                brov::tools::add_box_brush(r, {px, py, 0}, {px + 16, py + 16, static_cast<float>(32 + (x * 7 + y) % 64)}, 0);
            }
        }
        // The count must follow the replaced brushes, or model 0 would still describe the room's
        // own.
        r.models[0].brush_count = static_cast<std::uint32_t>(r.brushes.size());
        r.leaf_brushes.clear();
        for (std::uint32_t i = 0; i < r.brushes.size(); ++i) r.leaf_brushes.push_back(i);
        // Start 0 and the full count give each leaf all 5,000 brushes, so the tree alone rules out
        // none of them.
        for (brov::world::BspLeafList& l : r.leaf_lists) l = {0, static_cast<std::uint32_t>(r.brushes.size()), 0, 0};
        // One plane at x = 3200 halves the grid, which is 100 * 64 = 6400 wide.
        r.planes = {{{1, 0, 0}, 3200}};
        return brov::world::build_collision_world(r, {});
    }();
    return world;
}

// The fixed seed makes the same 256 segments on each call, so box and capsule runs differ only in
// shape. The multiplication wraps at 32 bits, which is well defined for unsigned values.
std::vector<brov::world::TraceWork> traces(bool box) {
    std::vector<brov::world::TraceWork> out;
    std::uint32_t s = 7;
    for (int i = 0; i < 256; ++i) {
        s = s * 1664525u + 1013904223u;
        brov::world::TraceRequest req;
        req.start = {static_cast<float>(s % 6400), static_cast<float>((s >> 8) % 3200), 80};
        // The move descends from z 80 to 8. With mins at -24 the underside goes from 56 to -16,
        // below even the lowest pillar tops.
        req.end = {req.start[0] + 200.0f, req.start[1] + 40.0f, 8};
        req.mins = {-15, -15, -24};
        req.maxs = {15, 15, 40};
        req.mask = 1;
        req.box = box ? 1 : 0;
        out.push_back(brov::world::make_trace_work(req));
    }
    return out;
}

void run(benchmark::State& state, bool box, bool exact) {
    const brov::world::CollisionWorld& world = pillar_world();
    const std::vector<brov::world::TraceWork> works = traces(box);
    std::size_t i = 0;
    for (auto _ : state) {
        const brov::world::TraceWork& work = works[i++ % works.size()];
        // The walk writes into this result, so each trace needs a fresh one. A hit kept from the
        // trace before could otherwise affect the next.
        brov::world::TraceResult r = brov::world::fresh_trace_result(work.end);
        if (exact) {
            brov::world::exact_world_walk(world, work, r);
        } else {
            brov::world::walk_trace_leafs(world, work, r);
        }
        benchmark::DoNotOptimize(r);
    }
    // One iteration is one trace, so the reported items per second are traces per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_FastWalkBox(benchmark::State& s) { run(s, true, false); }
void BM_FastWalkCapsule(benchmark::State& s) { run(s, false, false); }
void BM_ExactWalkBox(benchmark::State& s) { run(s, true, true); }
void BM_ExactWalkCapsule(benchmark::State& s) { run(s, false, true); }

BENCHMARK(BM_FastWalkBox);
BENCHMARK(BM_FastWalkCapsule);
BENCHMARK(BM_ExactWalkBox);
BENCHMARK(BM_ExactWalkCapsule);

}  // namespace

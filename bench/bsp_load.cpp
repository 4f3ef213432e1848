// Loading a synthetic 20 MB CoD1 map: brushes with their sides and planes,
// draw and collision vertices, and lightmaps, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/fixtures/bsp59.h"
#include "world/bsp.h"

namespace {

// Starts from a small box room, pads its record with brushes, vertices and lightmaps, and
// serialises it once; the benchmark then parses that same buffer from memory in every iteration,
// so no disk access is timed.
std::vector<std::uint8_t> synthetic_map() {
    brov::tools::Bsp59Map map = brov::tools::scene_box_room();
    brov::world::BspFileV59& r = map.record;
    // Brushes of eight sides: six bounds and two planes each.
    r.planes.resize(4096, brov::world::BspPlane{{0, 0, 1}, 8});
    for (std::uint32_t i = 0; i < 80000; ++i) {
        const float x = static_cast<float>(i % 500);
        brov::tools::add_box_brush(r, {x, 0, 0}, {x + 1, 1, 1}, 0);
        r.brushes.back().side_count = 8;
        // The two extra sides go in right after the brush's own, keeping its sides contiguous. The
        // modulo keeps plane indices in range: brush 4095 uses planes 4095 and 0.
        r.brush_sides.push_back({i % 4096, 0});
        r.brush_sides.push_back({(i + 1) % 4096, 0});
    }
    // Set after the loop so that model 0 spans the added brushes too.
    r.models[0].brush_count = static_cast<std::uint32_t>(r.brushes.size());
    r.draw_verts.resize(130000);
    for (std::size_t i = 0; i < r.draw_verts.size(); ++i) r.draw_verts[i].xyz = {static_cast<float>(i), 1, 2};
    r.collision_verts.resize(200000, brov::math::Vec3{1, 2, 3});
    r.lightmaps.assign(8, std::vector<std::uint8_t>(brov::world::BSP_LIGHTMAP_SIZE, 0x40));
    return brov::tools::write_bsp59(map);
}

void BM_LoadBspV59(benchmark::State& state) {
    const std::vector<std::uint8_t> file = synthetic_map();
    for (auto _ : state) {
        // The loaded map is destroyed inside the loop, so freeing it counts towards the time.
        auto loaded = brov::world::load_bsp_v59(file);
        if (!loaded) state.SkipWithError(loaded.error().message().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
    state.counters["file_mb"] = static_cast<double>(file.size()) / 1e6;
}
BENCHMARK(BM_LoadBspV59)->Unit(benchmark::kMillisecond);

}  // namespace

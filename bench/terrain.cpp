// Terrain clip speed: capsule sweeps and ray traces over a 64×64 height field
// in one partition, in both collision variants, and the build of a record of
// 65,535 indices.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "world/terrain.h"

namespace {

using brov::math::Vec3;
using Tri = std::array<std::uint16_t, 3>;

// Triangles hold 16-bit indices into `vertices`, so a field can use at most 65,536 vertices; the
// largest here, 106 * 106, has 11,236.
struct Field {
    std::vector<brov::math::Vec3> vertices;
    std::vector<Tri> triangles;
};

// A (cells + 1)² grid 64 apart with gentle heights, two triangles per cell,
// cut off after `max_triangles`.
Field height_field(int cells, std::size_t max_triangles) {
    Field f;
    const int side = cells + 1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            f.vertices.push_back({x * 64.0f, y * 64.0f, static_cast<float>((x * 7 + y * 13) % 29)});
        }
    }
    for (int y = 0; y < cells; ++y) {
        for (int x = 0; x < cells; ++x) {
            // Vertices lie row by row, so `up` is the same x one row further. With 64 cells a
            // side, cell (2, 1) has i = 67 and up = 132, giving triangles 67, 132, 68 and 68, 132,
            // 133. Both wind clockwise seen from above, so the whole field faces one way.
            const auto i = static_cast<std::uint16_t>(y * side + x);
            const auto up = static_cast<std::uint16_t>(i + side);
            if (f.triangles.size() < max_triangles) f.triangles.push_back({i, up, static_cast<std::uint16_t>(i + 1)});
            if (f.triangles.size() < max_triangles) {
                f.triangles.push_back({static_cast<std::uint16_t>(i + 1), up, static_cast<std::uint16_t>(up + 1)});
            }
        }
    }
    return f;
}

brov::world::TerrainCollision& field_terrain() {
    // Built on the first call and kept until the program ends, so the sweep and ray benches share
    // one record and its build falls outside their loops. The triangle limit is far above the
    // field's 8,192, so nothing is cut off.
    static brov::world::TerrainCollision terrain = [] {
        brov::world::TerrainCollision t;
        const Field f = height_field(64, 1u << 20);
        brov::world::build_terrain_collision(t, f.vertices, f.triangles);
        return t;
    }();
    return terrain;
}

brov::world::TerrainCapsule capsule(const Vec3& start, const Vec3& end) {
    brov::world::TerrainCapsule c;
    c.start = start;
    c.end = end;
    // `delta` and its squared length are derived from the end points and must be set again if
    // either point changes. A sweep by (20, 10, -50) gives 400 + 100 + 2500 = 3000.
    for (int q = 0; q < 3; ++q) c.delta[q] = end[q] - start[q];
    c.delta_length_squared = c.delta[0] * c.delta[0] + c.delta[1] * c.delta[1] + c.delta[2] * c.delta[2];
    c.radius = 15.0f;
    c.half_height = 35.0f;
    return c;
}

// A walking-sized sweep that drops onto the field at a different spot each
// iteration.
void BM_terrain_sweep(benchmark::State& state) {
    const auto variant = static_cast<std::uint8_t>(state.range(0));
    const brov::world::TerrainCollision& terrain = field_terrain();
    std::uint32_t i = 0;
    for (auto _ : state) {
        // 37 and 91 share no factor with 3800, so each coordinate takes 3,800 different values
        // before it repeats. Starts stay between 100 and 3899, which keeps the whole sweep inside
        // the 4096-wide field.
        const float x = 100.0f + static_cast<float>((i * 37) % 3800);
        const float y = 100.0f + static_cast<float>((i * 91) % 3800);
        ++i;
        const brov::world::TerrainSweepResult r =
            brov::world::trace_terrain_capsule(terrain, 0, capsule({x, y, 80}, {x + 20, y + 10, 30}), 1.0f, variant);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_terrain_sweep)->Arg(0)->Arg(1);

void BM_terrain_ray(benchmark::State& state) {
    const auto variant = static_cast<std::uint8_t>(state.range(0));
    const brov::world::TerrainCollision& terrain = field_terrain();
    std::uint32_t i = 0;
    for (auto _ : state) {
        const float x = 100.0f + static_cast<float>((i * 37) % 3800);
        const float y = 100.0f + static_cast<float>((i * 91) % 3800);
        ++i;
        // Heights lie between 0 and 28, so a ray from 200 down to -50 passes through the surface.
        const brov::world::TerrainRayResult r = brov::world::trace_terrain_ray(terrain, 0, {x, y, 200}, {x + 50, y, -50}, 1.0f, variant);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_terrain_ray)->Arg(0)->Arg(1);

void BM_terrain_build_full_record(benchmark::State& state) {
    // 105 * 105 cells would give 22,050 triangles; the limit drops the last 205, and 21,845 * 3 is
    // 65,535.
    const Field f = height_field(105, 21845);  // 65,535 indices
    for (auto _ : state) {
        brov::world::TerrainCollision t;
        benchmark::DoNotOptimize(brov::world::build_terrain_collision(t, f.vertices, f.triangles));
    }
}
BENCHMARK(BM_terrain_build_full_record)->Unit(benchmark::kMillisecond);

}  // namespace

// Builds a terrain partition from arbitrary bytes and clips a ray, a capsule at
// rest and a swept capsule against it in both variants. Indices are reduced
// below the vertex count, as the map checks guarantee before a build.
//
// Layout: u8 vertex count, u8 triangle count, then the vertices (three f32
// each), the triangles (three u16 each), and the trace (start, end, radius,
// half height: eight f32); missing bytes read as zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/terrain.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_terrain_build {

namespace {

struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t u8() { return pos < size ? data[pos++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    float f32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    const std::size_t vertex_count = in.u8();
    const std::size_t triangle_count = in.u8();
    std::vector<brov::math::Vec3> vertices(vertex_count);
    for (auto& v : vertices) v = {in.f32(), in.f32(), in.f32()};
    std::vector<std::array<std::uint16_t, 3>> triangles;
    if (vertex_count > 0) {
        for (std::size_t i = 0; i < triangle_count; ++i) {
            std::array<std::uint16_t, 3> t{};
            for (auto& idx : t) idx = static_cast<std::uint16_t>(in.u16() % vertex_count);
            triangles.push_back(t);
        }
    }
    brov::world::TerrainCollision terrain;
    const std::uint32_t p = brov::world::build_terrain_collision(terrain, vertices, triangles);
    // A second partition exercises the global numbering.
    brov::world::build_terrain_collision(terrain, vertices, triangles);

    brov::world::TerrainCapsule cap;
    cap.start = {in.f32(), in.f32(), in.f32()};
    cap.end = {in.f32(), in.f32(), in.f32()};
    for (int q = 0; q < 3; ++q) cap.delta[q] = cap.end[q] - cap.start[q];
    cap.delta_length_squared = cap.delta[0] * cap.delta[0] + cap.delta[1] * cap.delta[1] + cap.delta[2] * cap.delta[2];
    cap.radius = in.f32();
    cap.half_height = in.f32();
    for (std::uint8_t variant : {0, 1}) {
        for (std::uint32_t part : {p, p + 1}) {
            (void)brov::world::trace_terrain_ray(terrain, part, cap.start, cap.end, 1.0f, variant);
            (void)brov::world::terrain_capsule_in_solid(terrain, part, cap, variant);
            (void)brov::world::trace_terrain_capsule(terrain, part, cap, 1.0f, variant);
        }
    }
    brov::world::clear_near_tie_flag();
    return 0;
}

}  // namespace brov_fuzz_terrain_build

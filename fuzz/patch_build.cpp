// Builds a patch from arbitrary bytes in one or both arithmetic modes, then
// traces a ray and a capsule against each result and tests a capsule at
// rest. A map's patch records are outside input, so nothing here may crash
// or hang.
//
// Layout: width byte, height byte, tolerance (4 bytes little-endian), then
// as many points (3 x f32 little-endian) as the bytes hold; the last 24 bytes
// of the points, when present, also give the trace's start and end. The 0 to
// 11 bytes after the last whole point pick the modes: none runs both (so
// does every seed), an odd count the narrow mode alone, an even count the
// wide mode alone. A build is the whole cost of an input, so most inputs
// pay for one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/patch.h"
#include "world/patch_trace.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_patch_build {

namespace {

float read_float(const std::uint8_t* p) {
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::size_t width = data[0];
    const std::size_t height = data[1];
    std::int32_t tolerance;
    const std::uint32_t bits = static_cast<std::uint32_t>(data[2]) | (static_cast<std::uint32_t>(data[3]) << 8) |
                               (static_cast<std::uint32_t>(data[4]) << 16) |
                               (static_cast<std::uint32_t>(data[5]) << 24);
    std::memcpy(&tolerance, &bits, sizeof tolerance);

    std::vector<brov::math::Vec3> points;
    points.reserve((size - 6) / 12);
    for (std::size_t at = 6; at + 12 <= size; at += 12) {
        points.push_back({read_float(data + at), read_float(data + at + 4), read_float(data + at + 8)});
    }
    brov::math::Vec3 start{0, 0, 64};
    brov::math::Vec3 end{0, 0, -64};
    if (points.size() >= 2) {
        start = points[points.size() - 2];
        end = points.back();
    }

    const std::size_t spare = (size - 6) % 12;
    const bool wide = spare % 2 == 0;
    const bool narrow = spare % 2 == 1 || spare == 0;
    for (brov::world::PatchArithmetic mode : {brov::world::PatchArithmetic::Wide, brov::world::PatchArithmetic::Narrow}) {
        if (!(mode == brov::world::PatchArithmetic::Wide ? wide : narrow)) continue;
        const auto shape = brov::world::build_patch_collision(width, height, tolerance, points, mode);
        if (!shape) continue;
        (void)brov::world::trace_ray_first_facet(*shape, start, end, mode);
        (void)brov::world::trace_patch(*shape, start, end, brov::world::PatchCapsule{0, 0, 0}, 1.0f, mode, {});
        (void)brov::world::trace_patch(*shape, start, end, brov::world::PatchCapsule{1, 15, 21}, 1.0f, mode, {});
        (void)brov::world::capsule_in_patch(*shape, start, brov::world::PatchCapsule{1, 15, 21}, mode);
    }
    return 0;
}

}  // namespace brov_fuzz_patch_build

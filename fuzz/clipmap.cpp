// Reads arbitrary bytes as the arrays of a clip map record, checks it, and
// when the check passes runs point, box and capsule traces and point
// contents with positions and boxes taken from the input. A refused map may
// give only the check's own errors; a trace of a passed map may give no
// internal error at all. The CoD4 mesh kernels also run directly on floats
// from the input, of every shape, and may give no internal error either.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/internal_error.h"
#include "math/bounded_f64.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/clip_map.h"
#include "world/clipmap/mesh4.h"
#include "world/clipmap/pos4.h"
#include "world/clipmap/trace.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_clipmap {

namespace {

bool named_error(const std::string& root) {
    return root == "clip map has no nodes" || root.starts_with("node ") || root.starts_with("leaf ") ||
           root.starts_with("clip map: ");
}

// The floats of the input's first bytes, cycled; 0 for an empty input.
float input_float(std::span<const std::uint8_t> bytes, std::size_t k) {
    if (bytes.empty()) return 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{bytes[(4 * k + i) % bytes.size()]} << (8 * i);
    return std::bit_cast<float>(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::set_internal_error_hook([](std::string_view, std::string_view) {});
    const std::span<const std::uint8_t> bytes(data, size);
    {
        using brov::math::Vec3;
        std::size_t k = 0;
        // Read from the far end of the floats, so the kernels see other values
        // than the traces below.
        const auto next = [&] { return input_float(bytes, (size / 4) + 1000 - k++); };
        const Vec3 p{next(), next(), next()};
        const Vec3 a{next(), next(), next()};
        const Vec3 e{next(), next(), next()};
        const Vec3 v{next(), next(), next()};
        const float radius = next();
        const float fmax = next();
        const float length_sq = next();
        (void)brov::world::mesh4_sweep_segment(p, a, e, v, radius, fmax);
        (void)brov::world::mesh4_sweep_segment_exact(p, a, e, v, radius, fmax);
        (void)brov::world::mesh4_sweep_vertex(p, a, true, v, length_sq, radius, fmax);
        (void)brov::world::mesh4_sweep_vertex_exact(p, a, false, v, length_sq, radius, fmax);
        const brov::world::ClipBorder border{next(), next(), next(), next(), next(), next(), next()};
        (void)brov::world::mesh4_border_segment_fast(border, radius, p[2]);
        *brov::math::inexact_flag_ptr() = 0;
        (void)brov::world::mesh4_border_segment_exact(border, radius, p[2]);
        (void)brov::world::pos4_test_triangle(p, radius, fmax, a, e, v);
        (void)brov::world::pos4_test_triangle(p, radius, fmax, a, a, v);
        (void)brov::world::pos4_test_triangle(p, radius, 0, a, e, e);
    }
    const brov::world::SharedClipMap map = brov::tools::read_clip_map_bytes(bytes);
    const brov::Status checked = brov::world::check_clip_map_trees(map);
    if (!checked) {
        if (!named_error(checked.error().root())) __builtin_trap();
        return 0;
    }
    using brov::math::Vec3;
    std::size_t k = 0;
    const auto next = [&] { return input_float(bytes, k++); };
    for (int round = 0; round < 3; ++round) {
        const Vec3 start{next(), next(), next()};
        const Vec3 end{next(), next(), next()};
        const Vec3 half{next(), next(), next()};
        const Vec3 mins{-half[0], -half[1], -half[2]};
        const Vec3 tall{half[0], half[1], half[2] * 3};
        const std::uint32_t mask = 0xFFFFFFFFu;
        (void)brov::world::clipmap_trace_box(map, start, end, {}, {}, mask);
        (void)brov::world::clipmap_trace_box(map, start, end, mins, half, mask);
        (void)brov::world::clipmap_trace_box(map, start, end, mins, tall, mask);
        (void)brov::world::clipmap_trace_box(map, start, start, mins, tall, mask);
        (void)brov::world::clipmap_point_contents(map, start);
        if (!map.leafs.empty()) {
            (void)brov::world::trace_clip_model(map, map.leafs[0], start, end, mins, half, mask);
        }
    }
    return 0;
}

}  // namespace brov_fuzz_clipmap

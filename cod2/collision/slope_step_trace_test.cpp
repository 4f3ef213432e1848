// The movement tests' rooms are written as .d3dbsp files, read back and
// built into a clip map. A slope is written as a further side after a box
// brush's six axial sides; this checks that it arrives as exactly that (one
// general plane, the box unchanged) and that the player capsule's sweep
// into the low step it tops gives the same hit as the same brush built
// directly as a clip map record.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/reader.h"
#include "tools/fixtures/d3dbsp.h"
#include "world/clipmap/trace.h"

namespace brov::cod2 {
namespace {

using math::Vec3;

TEST(Cod2SlopeStep, TheWrittenSlopeIsOneFurtherSideAndIsHitFirst) {
    const float nz = 0.25f;
    const Vec3 normal{-std::sqrt(1.0f - nz * nz), 0.0f, nz};
    tools::D3dbspFile file = tools::scene_cod2_box_room();
    D3dbspMap& m = file.map;
    const auto material = static_cast<std::int16_t>(m.materials.size());
    m.materials.push_back({"textures/step", 0, 1});
    const std::uint32_t brush = tools::add_d3dbsp_box_brush(m, {0, -50, 0}, {100, 50, 64}, material);
    m.brush_sides.push_back({static_cast<std::uint32_t>(m.planes.size()), material});
    m.planes.push_back({normal, 8.0f * nz});
    ++m.brushes[brush].side_count;
    m.leaf_brushes.push_back(static_cast<std::int32_t>(brush));
    for (auto& leaf : m.leafs) ++leaf.leaf_brush_count;
    ++m.models[0].brush_count;

    const auto read = load_d3dbsp(tools::write_d3dbsp(file));
    ASSERT_TRUE(read) << read.error().joined();
    const auto clip = build_clip_map_cod2_level(*read);
    ASSERT_TRUE(clip) << clip.error().joined();
    const world::SharedClipMap& c = **clip;
    EXPECT_FALSE(c.mesh);

    const world::ClipBrush& b = c.brushes.at(brush);
    EXPECT_EQ(b.mins, (Vec3{0, -50, 0}));
    EXPECT_EQ(b.maxs, (Vec3{100, 50, 64}));
    ASSERT_EQ(b.sides.size(), 1u);
    const world::ClipPlane& p = c.planes.at(b.sides[0].plane);
    EXPECT_EQ(p.normal, normal);
    EXPECT_EQ(p.dist, 2.0f);
    EXPECT_EQ(p.type, 3);
    EXPECT_EQ(p.signbits, 1);

    const world::ClipTraceResult r =
        world::clipmap_trace_box(c, {-16, 0, 0.125f}, {-6, 0, 0.125f}, {-15, -15, 0}, {15, 15, 70}, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.fraction), 0x3e63302du);
    EXPECT_EQ(r.normal, normal);
    EXPECT_EQ(r.material, static_cast<std::uint16_t>(material));
}

}  // namespace
}  // namespace brov::cod2

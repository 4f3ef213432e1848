/*
 * Builds CoD2 clip maps from the box-room fixture and checks mainly the values that the build
 * computes rather than copies. The map tests each take their own copy of the scene, edit the lists
 * they care about and then build, either with boxes made in the test or through the level entry
 * that makes them. The edits go straight into the records, and only the last test calls the
 * validator itself.
 */
#include "cod2/d3dbsp/clipmap.h"

#include <gtest/gtest.h>

#include "cod2/d3dbsp/validate.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::cod2 {
namespace {

using tools::scene_cod2_box_room;

// A negative component on axis k sets bit 1 << k: z alone gives 4, x and y together give 1 + 2 =
// 3. The normal (0, 0, -1) lies on an axis yet has type 3, since only +1.0 counts.
TEST(Cod2ClipMap, PlaneTypesAndSignBits) {
    const std::vector<world::BspPlane> planes = {
        {{1, 0, 0}, 0}, {{0, 1, 0}, 0}, {{0, 0, 1}, 0}, {{0, 0, -1}, 0}, {{-0.6f, -0.8f, 0}, 0}};
    const auto clip = convert_clip_planes(planes);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 0}, {3, 4}, {3, 3}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clip[i].type, want[i].first);
        EXPECT_EQ(clip[i].signbits, want[i].second);
    }
}

TEST(Cod2ClipMap, TheRoom) {
    D3dbspMap m = scene_cod2_box_room().map;
    // Sets both bits that a brush box drops, so box and brush contents come out 0 while the copied
    // material keeps the full value.
    m.materials[0].content_flags = 0x20000004u;
    m.collision_edges = {{0, {1, 2, 3}, {{{1, 0, 0}, {0, 1, 0}, {4, 6, 8}}}, 2.0f}};
    m.collision_triangles[0].edges[0] = 0;
    m.leafs[1].leaf_brush_count = 1;
    m.leafs[1].first_leaf_brush = 0;
    const auto boxes = d3dbsp_brush_boxes(m, 0, m.brushes.size());
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[0].contents, 0u);
    EXPECT_TRUE(d3dbsp_brush_boxes(m, 3, 3).empty());
    const auto clip = cod2_build_clip_map(m, boxes);
    ASSERT_TRUE(clip) << clip.error().joined();
    const world::SharedClipMap& c = **clip;
    EXPECT_EQ(c.materials[0].contents, 0x20000004u);
    EXPECT_EQ(c.brushes[0].contents, 0u);
    // The build appends a single 0 to the leaf brush list.
    EXPECT_EQ(c.leaf_brushes.size(), m.leaf_brushes.size() + 1);
    EXPECT_EQ(c.leaf_brushes.back(), 0);
    // The third vector (4, 6, 8) divided by the length 2 gives the axis (2, 3, 4).
    EXPECT_EQ(c.edges[0].axis, (math::Vec3{2, 3, 4}));
    EXPECT_EQ(c.edges[0].origin, (math::Vec3{1, 2, 3}));
    // Node 0 is an empty placeholder, so a leaf's node index of 0 can mean no brush tree; leaf 0
    // has brushes and must get another index.
    EXPECT_EQ(c.leaf_brush_nodes[0].count, 0);
    // Leaf 1 holds brush 0 alone: -272..272 by -16..0, widened by 0.125.
    EXPECT_EQ(c.leafs[1].mins, (math::Vec3{-272.125f, -272.125f, -16.125f}));
    EXPECT_EQ(c.leafs[1].maxs, (math::Vec3{272.125f, 272.125f, 0.125f}));
    EXPECT_EQ(c.leafs[0].terrain_contents, 1u);
    EXPECT_EQ(c.leafs[1].terrain_contents, 0u);
    EXPECT_NE(c.leafs[0].leaf_brush_node, 0u);
    EXPECT_FALSE(c.mesh);
}

TEST(Cod2ClipMap, LeafWithoutBrushes) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.leafs[0].leaf_brush_count = 0;
    const auto clip = build_clip_map_cod2_level(m);
    ASSERT_TRUE(clip) << clip.error().joined();
    const world::ClipLeaf& leaf = (*clip)->leafs[0];
    EXPECT_EQ(leaf.leaf_brush_node, 0u);
    EXPECT_EQ(leaf.mins, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(leaf.maxs, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(leaf.brush_contents, 0u);
    // Terrain contents do not come from the brushes, so they stay 1 while the brush contents drop
    // to 0.
    EXPECT_EQ(leaf.terrain_contents, 1u);
}

TEST(Cod2ClipMap, OneBrushBox) {
    D3dbspMap m = scene_cod2_box_room().map;
    const std::uint32_t b = tools::add_d3dbsp_box_brush(m, {0, 0, 0}, {64, 64, 64}, 0);
    // The room fills entries 0 to 5, so the new brush lands at entry 6, where leaf 1's run of one
    // starts.
    m.leaf_brushes.push_back(static_cast<std::int32_t>(b));
    m.leafs[1].first_leaf_brush = 6;
    m.leafs[1].leaf_brush_count = 1;
    const auto clip = build_clip_map_cod2_level(m);
    ASSERT_TRUE(clip) << clip.error().joined();
    EXPECT_EQ((*clip)->leafs[1].mins, (math::Vec3{-0.125f, -0.125f, -0.125f}));
    EXPECT_EQ((*clip)->leafs[1].maxs, (math::Vec3{64.125f, 64.125f, 64.125f}));
    EXPECT_EQ((*clip)->brushes[b].axial_material[1][2], 0);
}

TEST(Cod2ClipMap, BrushTreeErrorsNameTheLeaf) {
    D3dbspMap m = scene_cod2_box_room().map;
    // Leaf 1's run ends lump 27, and two flat brushes at the split need two
    // entries more than the list's extra 0 gives.
    m.brushes.clear();
    m.brush_sides.clear();
    // The pairs are x extents: two brushes below 55, two from 100 on, and two of zero width at 55.
    for (const auto& [x0, x1] : std::vector<std::pair<float, float>>{{0, 55}, {0, 55}, {100, 110}, {100, 110}, {55, 55}, {55, 55}}) {
        tools::add_d3dbsp_box_brush(m, {x0, 0, 0}, {x1, 10, 10}, 0);
    }
    m.models[0].brush_count = 6;
    m.leaf_brushes = {0, 1, 2, 3, 4, 5};
    m.leafs[0].leaf_brush_count = 0;
    m.leafs[1].leaf_brush_count = 6;
    // The map has to pass validation first, so that the failure below comes from the tree build
    // and not from a bad index.
    ASSERT_TRUE(validate_d3dbsp(m));
    const auto clip = build_clip_map_cod2_level(m);
    ASSERT_FALSE(clip);
    EXPECT_EQ(clip.error().joined(), "leaf 1: brush tree writes past the list's end");
}

}  // namespace
}  // namespace brov::cod2

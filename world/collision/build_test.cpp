/*
 * Builds small map records and static sets, runs the builder on them and compares the resulting
 * world with values worked out by hand. Tests take a fixture scene or an empty record, change the
 * few fields the case is about, and then call `build_collision_world`. The entity pass, the side
 * planes and the axis inverse are also called directly, without a full build. Brush numbers in the
 * expectations rest on the room's six walls coming first as brushes 0 to 5, so an added or
 * inline-model brush is looked up at index 6 or at the back.
 */
#include "world/collision/build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/internal_error.h"
#include "base/log.h"
#include "tools/fixtures/bsp59.h"

namespace brov::world {
namespace {

using tools::Bsp59Map;

TEST(CollisionBuild, InlineModelNamesAndTriggers) {
    struct Case {
        const char* text;
        std::int64_t model;  // -1: names none
    };
    // With four models the names that count are 1 to 3: `*0` is the world itself and `*4` is one
    // past the end. A plus sign before digits is accepted, while a bare `*`, a lone sign or a
    // negative number names no model.
    const Case cases[] = {{"*0", -1}, {"*", -1}, {"*+", -1}, {"*-1", -1}, {"*+3", 3}, {"*3", 3}, {"*4", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BspFileV59 map;
        map.models.resize(4);
        map.entity_string = std::string("{\n\"model\" \"") + c.text + "\"\n\"origin\" \"1 2 3\"\n}\n";
        const auto infos = read_model_infos(map);
        for (std::size_t m = 0; m < infos.size(); ++m) {
            // The index is compared as a signed value, so a case with -1 matches no model and all
            // origins must stay zero.
            const bool named = static_cast<std::int64_t>(m) == c.model;
            EXPECT_EQ(infos[m].origin, (named ? math::Vec3{1, 2, 3} : math::Vec3{})) << m;
        }
    }
}

TEST(CollisionBuild, DoorMovesToItsOriginAndTriggerBuildsNothing) {
    const Bsp59Map scene = tools::scene_room_with_door_and_trigger();
    const CollisionWorld world = build_collision_world(scene.record, {});
    ASSERT_EQ(world.submodels.size(), 3u);
    // Six walls and the door make seven; the trigger's brush must not be among them.
    ASSERT_EQ(world.brushes.size(), 7u);
    const CollisionBrush& door = world.brushes[6];
    EXPECT_EQ(door.model, 1u);
    EXPECT_EQ(world.submodels[1].origin, (math::Vec3{110, 0, 64}));
    EXPECT_FLOAT_EQ(door.planes[1].dist, 230.0f);    // +x: 120 + 110
    // The door's low x face is at 100 in the record, so the plane facing -x gets -(100 + 110) =
    // -210.
    EXPECT_FLOAT_EQ(door.planes[0].dist, -210.0f);   // -x
    // The submodel's own box stays as the record has it: the low x is still 100, although the
    // brush planes have moved by the origin's 110.
    EXPECT_EQ(world.submodels[1].mins, (math::Vec3{100, -32, 0}));
    // A trigger keeps its submodel slot, so later model numbers do not shift, but its brush range
    // is empty.
    EXPECT_EQ(world.submodels[2].first_brush, world.submodels[2].end_brush);
    // The state of a freshly built submodel: owned by the world, all 64 contents bits set, enabled
    // and not moved.
    for (std::size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(world.submodel_owner_at(m), ENTITY_NUM_WORLD);
        EXPECT_EQ(world.submodel_contents[m], 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(world.submodel_enabled_at(m), 1);
        EXPECT_EQ(world.submodel_moved.load(m, 9), 0);
    }
    // An index past the three submodels still gets an answer, the same defaults of enabled and
    // world-owned.
    EXPECT_EQ(world.submodel_enabled_at(99), 1);
    EXPECT_EQ(world.submodel_owner_at(99), ENTITY_NUM_WORLD);
}

// The classname match is case-sensitive. With a capital T the model is an ordinary one, so its
// brush is built as the eighth and its origin is read as usual.
TEST(CollisionBuild, CapitalTriggerClassnameMarksNoTrigger) {
    Bsp59Map scene = tools::scene_room_with_door_and_trigger();
    const std::string from = "trigger_multiple";
    auto& text = scene.record.entity_string;
    text.replace(text.find(from), from.size(), "Trigger_multiple");
    // Bit 0 is in both contents masks. It makes the brush eligible for collision, so the trigger
    // mark is what decides whether it is built.
    scene.record.materials[1].content_flags = 1;
    const CollisionWorld world = build_collision_world(scene.record, {});
    EXPECT_EQ(world.brushes.size(), 8u);
    EXPECT_EQ(world.brushes.back().model, 2u);
    EXPECT_EQ(world.submodels[2].origin, (math::Vec3{-110, 0, 32}));
}

// One extra brush in the world or in a new submodel with the given contents.
Bsp59Map room_with_brush(std::uint32_t contents, bool in_submodel) {
    Bsp59Map scene = tools::scene_box_room();
    BspFileV59& r = scene.record;
    // The surface flags 0x44 are what the side-flag test later expects to find on this brush.
    r.materials.push_back({"test", 0x44, contents});
    const auto mat = static_cast<std::uint16_t>(r.materials.size() - 1);
    const std::uint32_t b = tools::add_box_brush(r, {0, 0, 0}, {8, 8, 8}, mat);
    if (in_submodel) {
        // The new model's brush range starts at the added brush and holds that one.
        r.models.push_back({{0, 0, 0}, {8, 8, 8}, 0, 0, 0, 0, b, 1});
    } else {
        // Raising the count is enough because the added brush directly follows the world's own
        // range.
        r.models[0].brush_count += 1;
    }
    return scene;
}

TEST(CollisionBuild, BrushContentsDecideWhatABrushBecomes) {
    struct Case {
        std::uint32_t contents;
        bool submodel;
        std::size_t brushes, bit5, bit31;
    };
    // Bit 30 is in neither mask, so that brush vanishes. 0x20 is in the keep mask but not in the
    // collision mask, which gives a bit-5 volume and no brush. 0x80000001 has bit 0 for a
    // collision brush and bit 31 for a volume, so in the world it yields both. In a submodel the
    // brush remains and the volume is not made.
    const Case cases[] = {
        {0x40000000, false, 6, 0, 0},  // no kept bit
        {0x20, false, 6, 1, 0},
        {0x80000001, false, 7, 0, 1},
        {0x80000001, true, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.contents << " submodel " << c.submodel);
        const Bsp59Map scene = room_with_brush(c.contents, c.submodel);
        const CollisionWorld world = build_collision_world(scene.record, {});
        EXPECT_EQ(world.brushes.size(), c.brushes);
        EXPECT_EQ(world.bit5_volumes.size(), c.bit5);
        EXPECT_EQ(world.bit31_volumes.size(), c.bit31);
        // The added brush would be index 6. The leaf walk must go on naming indices 0 to 5, the
        // walls.
        for (const LeafItem& item : world.leaf_walk.leaf_items) EXPECT_LT(item.index, 6u);
    }
}

TEST(CollisionBuild, SideWithMaterialOutOfRangeTakesTheBrushFlags) {
    Bsp59Map scene = room_with_brush(1, false);
    // The last side in the record is side 5 of the brush just added; its other sides keep their
    // valid material.
    scene.record.brush_sides.back().material = 999;
    const CollisionWorld world = build_collision_world(scene.record, {});
    const CollisionBrush& brush = world.brushes.back();
    // Side 5 falls back to the flags of the brush's material instead of reading entry 999. Side 0
    // reaches the same 0x44 through its own material.
    EXPECT_EQ(brush.side_surface_flags[5], 0x44u);
    EXPECT_EQ(brush.side_surface_flags[0], 0x44u);
}

TEST(CollisionBuild, LaterSidesAreOffsetInSinglePrecisionInOrder) {
    BspFileV59 map;
    map.materials.push_back({"m", 0, 1});
    tools::add_box_brush(map, {0, 0, 0}, {1, 1, 1}, 0);
    map.planes.push_back({{0.3f, 0.7f, 0.1f}, 5.5f});
    map.brush_sides.push_back({0, 0});
    // The box has six sides, so raising the count to seven takes the slanted side pushed last into
    // the brush as side 6.
    map.brushes[0].side_count = 7;
    const math::Vec3 o{1.1f, 2.3f, 3.7f};
    const BrushSidePlanes sides = brush_side_planes(map, 0, o);
    ASSERT_EQ(sides.planes.size(), 7u);
    // Moving a plane adds normal · offset to its distance. The sum runs y, x, z and then the old
    // distance, here about 1.61 + 0.33 + 0.37 + 5.5 = 7.81. Float addition is not associative, so
    // another order may change the last bit.
    const float yy = 0.7f * 2.3f;
    const float xx = 0.3f * 1.1f;
    const float zz = 0.1f * 3.7f;
    const float expected = ((yy + xx) + zz) + 5.5f;
    // Comparing bit patterns leaves no tolerance for a reordered or double-precision sum.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sides.planes[6].dist), std::bit_cast<std::uint32_t>(expected));
    // Side 0 faces -x: the box's low x of 0 is moved by 1.1 first and negated afterwards.
    EXPECT_EQ(sides.planes[0].dist, -(0.0f + 1.1f));
}

TEST(CollisionBuild, TerrainContentsFourAndTriangleOrder) {
    Bsp59Map scene = tools::scene_room_with_terrain();
    scene.record.materials[0].content_flags = 4;
    scene.record.materials[0].surface_flags = 0x77;
    // The walls keep solid contents.
    scene.record.materials.push_back({"wall", 0, 1});
    // The walls move to the new material 2, brushes and sides alike, so that changing material 0
    // affects the terrain and leaves the room solid.
    for (BspBrush& b : scene.record.brushes) b.material = 2;
    for (BspBrushSide& s : scene.record.brush_sides) s.material = 2;
    const CollisionWorld world = build_collision_world(scene.record, {});
    ASSERT_EQ(world.terrain_triangles.size(), 2u);
    // Terrain whose material has contents 4 is stored with contents 1, while the surface flags
    // pass through unchanged.
    EXPECT_EQ(world.terrain_triangle_contents[0], 1u);
    EXPECT_EQ(world.terrain_triangle_surface_flags[0], 0x77u);
    const auto& v = scene.record.collision_verts;
    // The second and third vertices trade places: the first triangle comes out as record vertices
    // 0, 2, 1, which reverses its winding.
    EXPECT_EQ(world.terrain_triangles[0][0], v[0]);
    EXPECT_EQ(world.terrain_triangles[0][1], v[2]);
    EXPECT_EQ(world.terrain_triangles[0][2], v[1]);
    // One partition, owned by the world model 0. Both of its triangles get an entry in the
    // in-leafs table.
    EXPECT_EQ(world.terrain_partition_models, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(world.terrain_triangle_in_leafs.size(), 2u);
}

TEST(CollisionBuild, WorldPartitionsNoLeafListsAreLeftOut) {
    for (const bool patch : {false, true}) {
        SCOPED_TRACE(patch ? "patch" : "terrain");
        Bsp59Map scene = patch ? tools::scene_room_with_patch() : tools::scene_room_with_terrain();
        // The counts go to zero together with the array they index, so no leaf list reaches past
        // the emptied partitions and the record still passes its checks.
        for (BspLeafList& l : scene.record.leaf_lists) l.leaf_partition_count = 0;
        scene.record.leaf_partitions.clear();
        const CollisionWorld world = build_collision_world(scene.record, {});
        EXPECT_TRUE(world.terrain.partitions.empty());
        EXPECT_TRUE(world.patches.empty());
        // Without a node tree nothing is skipped for this reason.
        scene.record.nodes.clear();
        const CollisionWorld flat = build_collision_world(scene.record, {});
        // The terrain scene has one terrain partition and the patch scene one patch, so the sum is
        // 1 in both rounds.
        EXPECT_EQ(flat.terrain.partitions.size() + flat.patches.size(), 1u);
    }
}

TEST(CollisionBuild, FlatPatchKeepsVariantZeroOnly) {
    const Bsp59Map scene = tools::scene_room_with_patch();
    const CollisionWorld world = build_collision_world(scene.record, {});
    ASSERT_EQ(world.patches.size(), 1u);
    // A flat patch has no second variant, and readers must test for it before use.
    EXPECT_FALSE(world.patches[0].variant1.has_value());
    EXPECT_EQ(world.patches[0].patch_number, 0u);
    bool listed = false;
    for (const LeafItem& item : world.leaf_walk.leaf_items) listed = listed || item.kind == LEAF_ITEM_PATCH;
    EXPECT_TRUE(listed);
}

TEST(CollisionBuild, PatchThatBuildsNothingIsLoggedAndLeftOut) {
    Bsp59Map scene = tools::scene_room_with_patch();
    // A 5x3 grid with a negative patch word.
    BspFileV59& r = scene.record;
    // The vertices are replaced by 15 new ones, five across and three down at a spacing of 32,
    // which both patch partitions below share.
    r.collision_verts.clear();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) r.collision_verts.push_back({32.0f * x, 32.0f * y, 32.0f});
    }
    r.patch_partitions = {{-1, 0, 0, 5, 3}};
    // The copy is taken before partition 0 gets its patch word of 8, so partition 1 keeps -1. The
    // two then differ in that word alone.
    r.patch_partitions.push_back(r.patch_partitions[0]);
    r.partition_refs.push_back({BSP_PARTITION_PATCH, 1});
    r.patch_partitions[0].patch_word = 8;
    // Both partitions must be in the leaf lists and in model 0's range. A world partition that no
    // leaf lists is left out for that reason, and the patch word would then not be what is tested.
    r.leaf_partitions = r.partition_refs;
    for (BspLeafList& l : r.leaf_lists) l.leaf_partition_count = 2;
    r.models[0].partition_ref_count = 2;
    // The process id in the name keeps test processes running side by side from writing to one
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("brov_collision_build_log_" + std::to_string(getpid()) + ".txt");
    // Text left over under the same name could otherwise satisfy the searches below.
    std::filesystem::remove(path);
    log::init("warn", "never", path.string());
    const CollisionWorld world = build_collision_world(r, {});
    log::init("warn", "never");
    EXPECT_EQ(world.patches.size(), 1u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The message names the partition by its index in the record, 1, and gives its grid size;
    // partition 0 is the one patch that was built.
    EXPECT_NE(text.str().find("lump 24 patch 1 (5x3) builds no collision"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("brov_common::collision::build"), std::string::npos) << text.str();
    std::filesystem::remove(path);
}

TEST(CollisionBuild, StaticModelsWithUnknownBoxesAndNoTrianglesAreDropped) {
    StaticCollisionSet set;
    StaticPartition unknown;
    // An infinite corner marks the box as unknown, so bounds would have to come from triangles,
    // and these partitions have none.
    unknown.mins = {INFINITY, 0, 0};
    set.static_partitions = {unknown, unknown};
    set.static_models.push_back({0, 2, {0, 0, 0}, {math::Vec3{1, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}}});
    const CollisionWorld world = build_collision_world(BspFileV59{}, set);
    // The dropped model leaves no item behind, so there is no node and the static root keeps its
    // "none" value.
    EXPECT_TRUE(world.static_models.empty());
    EXPECT_TRUE(world.bvh_items.empty());
    EXPECT_TRUE(world.bvh_nodes.empty());
    EXPECT_EQ(world.static_models_root, NO_STATIC_MODELS_ROOT);
}

TEST(CollisionBuild, EmptyRecordWithOneTriangleGivesOneStaticModel) {
    StaticCollisionSet set;
    set.static_triangles.push_back({{math::Vec3{0, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{0, 10, 0}}, 1, 0});
    StaticPartition part;
    part.first_triangle = 0;
    part.end_triangle = 1;
    // A NaN corner also counts as an unknown box, so the bounds are taken from the triangle's
    // transformed vertices.
    part.mins = {NAN, 0, 0};
    set.static_partitions.push_back(part);
    set.static_models.push_back({0, 1, {100, 0, 0}, {math::Vec3{2, 0, 0}, math::Vec3{0, 1, 0}, math::Vec3{0, 0, 1}}});
    const CollisionWorld world = build_collision_world(BspFileV59{}, set);
    ASSERT_EQ(world.static_models.size(), 1u);
    // With nothing but static models in the world, their subtree is the whole hierarchy and starts
    // at node 0.
    EXPECT_EQ(world.static_models_root, 0u);
    EXPECT_TRUE(world.submodels.empty());
    EXPECT_FLOAT_EQ(world.static_models[0].inverse_axis[0], 0.5f);
    ASSERT_EQ(world.bvh_items.size(), 1u);
    // Model x runs from 0 to 10; scaled by 2 and moved by 100 it spans 100 to 120, and the box is
    // widened by 0.25 on each side.
    EXPECT_FLOAT_EQ(world.bvh_items[0].mins[0], 99.75f);
    EXPECT_FLOAT_EQ(world.bvh_items[0].maxs[0], 120.25f);
}

TEST(CollisionBuild, RotatedScaledStaticModel) {
    // A quarter turn about z with the model's x axis scaled by 2: model x
    // runs along world y, model y along world -x.
    StaticCollisionSet set;
    const std::array<math::Vec3, 3> model_vertices{math::Vec3{0, 0, 0}, math::Vec3{10, 0, 0}, math::Vec3{0, 10, 0}};
    set.static_triangles.push_back({model_vertices, 1, 0});
    StaticPartition part;
    part.first_triangle = 0;
    part.end_triangle = 1;
    part.mins = {NAN, 0, 0};
    set.static_partitions.push_back(part);
    // The axis rows are the images of the model's axes. Vertex (10, 0, 0) becomes 10 · (0, 2, 0)
    // plus the origin, which is (100, 70, 0), and (0, 10, 0) becomes (90, 50, 0).
    set.static_models.push_back({0, 1, {100, 50, 0}, {math::Vec3{0, 2, 0}, math::Vec3{-1, 0, 0}, math::Vec3{0, 0, 1}}});
    const CollisionWorld world = build_collision_world(BspFileV59{}, set);
    ASSERT_EQ(world.static_models.size(), 1u);
    const StaticModel& model = world.static_models[0];
    EXPECT_EQ(model.origin, (math::Vec3{100, 50, 0}));
    // The determinant is 2, so the entries are exact in float and can be compared without a
    // tolerance. A negative zero compares equal to zero, so the sign of the zeros does not matter.
    const std::array<float, 9> expected{0, -1, 0, 0.5f, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(::testing::Message() << "m" << i);
        EXPECT_EQ(model.inverse_axis[i], expected[i]);
    }
    // World vertices (100, 50, 0), (100, 70, 0), (90, 50, 0), widened.
    ASSERT_EQ(world.bvh_items.size(), 1u);
    EXPECT_EQ(world.bvh_items[0].kind, BVH_ITEM_STATIC_MODEL);
    // The triangle is flat in z, but the widening still gives its box a thickness of 0.5.
    EXPECT_EQ(world.bvh_items[0].mins, (math::Vec3{89.75f, 49.75f, -0.25f}));
    EXPECT_EQ(world.bvh_items[0].maxs, (math::Vec3{100.25f, 70.25f, 0.25f}));
    // The inverse brings each world vertex back to model space.
    const std::array<math::Vec3, 3> world_vertices{math::Vec3{100, 50, 0}, math::Vec3{100, 70, 0}, math::Vec3{90, 50, 0}};
    const auto& m = model.inverse_axis;
    for (std::size_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(::testing::Message() << "vertex " << v);
        const math::Vec3 d{world_vertices[v][0] - model.origin[0], world_vertices[v][1] - model.origin[1],
                       world_vertices[v][2] - model.origin[2]};
        // The offset is a row vector multiplied from the left, so each local coordinate takes a
        // column of the row-by-row array: elements 0, 3, 6 for x. For (100, 70, 0) the offset is
        // (0, 20, 0), and local x = 0.5 · 20 = 10.
        const math::Vec3 local{m[0] * d[0] + m[3] * d[1] + m[6] * d[2], m[1] * d[0] + m[4] * d[1] + m[7] * d[2],
                           m[2] * d[0] + m[5] * d[1] + m[8] * d[2]};
        EXPECT_EQ(local, model_vertices[v]);
    }
}

TEST(CollisionBuild, RecordFailingTheMapChecksIsAnInternalError) {
    Bsp59Map scene = tools::scene_box_room();
    // The world model now claims more brushes than the record holds, and the checks must stop this
    // before a brush is read.
    scene.record.models[0].brush_count = 99;
    EXPECT_THROW(build_collision_world(scene.record, {}), InternalError);
    StaticCollisionSet set;
    // The same rule for the static set: a model that names partitions in a set without any.
    set.static_models.push_back({0, 3, {}, {}});
    EXPECT_THROW(build_collision_world(BspFileV59{}, set), InternalError);
}

TEST(CollisionBuild, QuaternionRotationAndInverseAxis) {
    // A quarter turn about z takes x to y.
    const float h = std::sqrt(0.5f);
    const math::Vec3 r = math::rotate_by_quat({0, 0, h, h}, {1, 0, 0});
    EXPECT_NEAR(r[0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[1], 1.0f, 1e-6f);
    // The determinant of these rows is 8. Element 3 is 4 / 8 = 0.5, element 1 is -8 / 8 = -1 and
    // element 8 is 2 / 8 = 0.25.
    const auto inv = inverse_axis_of({math::Vec3{0, 2, 0}, math::Vec3{-1, 0, 0}, math::Vec3{0, 0, 4}});
    // Rows x' = (0,2,0), y' = (-1,0,0): the inverse maps back.
    EXPECT_FLOAT_EQ(inv[1], -1.0f);
    EXPECT_FLOAT_EQ(inv[3], 0.5f);
    EXPECT_FLOAT_EQ(inv[8], 0.25f);
}

}  // namespace
}  // namespace brov::world

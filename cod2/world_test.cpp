/*
 * Runs small room scenes through the world builder and checks the record that comes out, the
 * collision set cut from it and the level world assembled on top. The record tests typically copy
 * a scene's map, change a few fields and pass it to `built`, which checks both the input map and
 * the finished record. Where the conversion alone is of interest, `cod2_build_world` is called
 * directly. `load_level` takes the longer way: it writes a scene to file bytes, loads them back
 * and builds the clip map and the level world from the result. Each test makes its own scene, so
 * no state passes between them.
 */
#include "cod2/world.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cod2/collision/collision_set.h"
#include "cod2/d3dbsp/clipmap.h"
#include "cod2/d3dbsp/validate.h"
#include "tools/fixtures/d3dbsp.h"
#include "world/collision/query.h"

namespace brov::cod2 {
namespace {

using tools::scene_cod2_box_room;

// Uses `EXPECT_` because gtest's fatal `ASSERT_` forms need a function that returns void. A failed
// check is therefore recorded with its joined error text, and the record still goes back to the
// caller.
world::BspFileV59 built(const D3dbspMap& m) {
    const Status valid = validate_d3dbsp(m);
    EXPECT_TRUE(valid) << valid.error().joined();
    world::BspFileV59 record = cod2_build_world(m);
    const Status checked = world::check_bsp_record(record, true);
    EXPECT_TRUE(checked) << checked.error().joined();
    return record;
}

// Copies the run of `index_count` indices that starts at `first_index`. An unknown partition
// number makes `at` throw, which gtest reports as a failure of the test.
std::vector<std::uint16_t> patch_indices(const world::BspFileV59& r, std::size_t p) {
    const world::BspTerrainPartition& t = r.terrain_partitions.at(p);
    return {r.collision_indices.begin() + t.first_index, r.collision_indices.begin() + t.first_index + t.index_count};
}

// With two aabbs naming partition 0, the earlier one decides its material: 1 stays although the
// appended aabb says 0. The copied partition, which no aabb names, falls back to material 0.
TEST(Cod2World, PartitionMaterials) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.partitions.push_back(m.partitions[0]);  // named by no aabb
    // A second leaf aabb naming partition 0 with another material.
    D3dbspCollisionAabb second = m.collision_aabbs[0];
    second.material = 0;
    m.collision_aabbs.push_back(second);
    const world::BspFileV59 r = built(m);
    ASSERT_EQ(r.terrain_partitions.size(), 2u);
    EXPECT_EQ(r.terrain_partitions[0].material, 1);
    EXPECT_EQ(r.terrain_partitions[1].material, 0);
}

// Two triangles have six corners but name four distinct vertices, so each partition stores four
// vertices and six indices. Sharing ends at the partition border: the identical second partition
// gets its own copies starting at vertex 4, which makes eight in total.
TEST(Cod2World, StoredCornersAreSharedWithinOnePartition) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.partitions.push_back(m.partitions[0]);
    const world::BspFileV59 r = built(m);
    ASSERT_EQ(r.terrain_partitions.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(r.terrain_partitions[p].first_vertex, 4 * p);
        EXPECT_EQ(r.terrain_partitions[p].vertex_count, 4);
        EXPECT_EQ(r.terrain_partitions[p].index_count, 6);
    }
    EXPECT_EQ(r.collision_verts.size(), 8u);
    EXPECT_EQ(r.collision_verts[2], (math::Vec3{64, 64, 16}));
}

// A vertex number of -1 marks a corner that has to be found from the triangle's planes. Computed
// corners are not merged, so (-64, -64, 16) and (64, 64, 16) appear twice and the count is 6
// instead of the 4 that stored corners give.
TEST(Cod2World, MissingCornersAreComputedEveryTime) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.collision_triangles[0].vertices = {-1, -1, -1};
    m.collision_triangles[1].vertices = {-1, -1, -1};
    const world::BspFileV59 r = built(m);
    EXPECT_EQ(r.terrain_partitions[0].vertex_count, 6);
    // The planes meet at the corners the stored vertices name.
    const std::vector<math::Vec3> want = {{-64, -64, 16}, {64, -64, 16}, {64, 64, 16},
                                          {-64, -64, 16}, {64, 64, 16},  {-64, 64, 16}};
    EXPECT_EQ(r.collision_verts, want);

    // Three parallel planes have no meeting point.
    m.collision_triangles[0].planes[1] = {0, 0, 1, 3};
    // The map still has to pass validation with this plane. The corner that cannot be computed
    // becomes the origin, and the build goes on.
    const world::BspFileV59 flat = built(m);
    EXPECT_EQ(flat.collision_verts[0], (math::Vec3{0, 0, 0}));
}

// The order of a triangle's last two indices depends on how its corners turn relative to the plane
// normal. Corners that run with the normal are exchanged, so 0, 1, 2 comes out as 0, 2, 1.
TEST(Cod2World, WindingFollowsThePlaneNormal) {
    D3dbspMap m = scene_cod2_box_room().map;
    // Triangle 0 runs counter-clockwise seen from above: with the normal.
    EXPECT_EQ(patch_indices(built(m), 0), (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
    // Corners on one line make a zero product and keep their order.
    m.collision_verts[2].xyz = {0, -64, 16};
    // Corners 0, 1 and 2 now all have y = -64, so triangle 0 stays 0, 1, 2. The second triangle
    // still has area: its edges (64, 0, 0) and (0, 128, 0) give a product with z = 8192, so it is
    // exchanged to 0, 3, 2 as before.
    EXPECT_EQ(patch_indices(built(m), 0), (std::vector<std::uint16_t>{0, 1, 2, 0, 3, 2}));
}

// A partition is listed once per leaf however many aabbs lead to it, but two leafs that share it
// each get an entry. That is why leaf 1 starts at reference 1 and also has a count of 1.
TEST(Cod2World, CollisionReferences) {
    D3dbspMap m = tools::scene_cod2_room_shared_partition().map;
    // Leaf 0 reaches partition 0 through two aabbs.
    m.collision_aabbs.push_back(m.collision_aabbs[0]);
    // The raised count makes the leaf's range take in the aabb just appended.
    m.leafs[0].coll_aabb_count = 2;
    const world::BspFileV59 r = built(m);
    ASSERT_EQ(r.leaf_lists.size(), 2u);
    EXPECT_EQ(r.leaf_lists[0].first_leaf_partition, 0u);
    EXPECT_EQ(r.leaf_lists[0].leaf_partition_count, 1u);
    EXPECT_EQ(r.leaf_lists[1].first_leaf_partition, 1u);
    EXPECT_EQ(r.leaf_lists[1].leaf_partition_count, 1u);
    EXPECT_EQ(r.leaf_lists[0].leaf_brush_count, 6u);
    EXPECT_EQ(r.partition_refs, r.leaf_partitions);
    // Model 0 names the floor's aabb but gets no references.
    EXPECT_EQ(r.models[0].first_partition_ref, 0u);
    EXPECT_EQ(r.models[0].partition_ref_count, 0u);
}

// Model references follow the leaf references in the same list. The leafs use entry 0 here, so the
// door's one partition lands at entry 1. Its brush is number 6 because the room's own six brushes
// take 0 to 5.
TEST(Cod2World, InlineModelsCollectTheirPartitionsAfterTheLeafs) {
    D3dbspMap m = tools::scene_cod2_room_with_door().map;
    m.models[1].first_coll_aabb = 0;
    m.models[1].coll_aabb_count = 1;
    const world::BspFileV59 r = built(m);
    EXPECT_EQ(r.models[1].first_partition_ref, 1u);
    EXPECT_EQ(r.models[1].partition_ref_count, 1u);
    EXPECT_EQ(r.models[1].first_brush, 6u);
    EXPECT_EQ(r.models[1].first_soup, 0u);
}

// Each node in the chain has one child, the next node, so the last node's depth is `length - 1`.
// With 256 nodes the leaf lies at depth 255 and is collected; with 257 it lies at 256 and the walk
// ends without it, adding nothing.
TEST(Cod2World, TreeWalkStopsBelowDepth255) {
    for (const std::size_t length : {256u, 257u}) {
        SCOPED_TRACE(length);
        std::vector<D3dbspCollisionAabb> chain(length);
        for (std::size_t i = 0; i + 1 < length; ++i) {
            chain[i].child_count = 1;
            chain[i].first_child = static_cast<std::int32_t>(i + 1);
        }
        // The last node has no children, so its `first_child` is read as a partition number, not
        // as a node index.
        chain.back().first_child = 7;
        std::vector<std::uint32_t> partitions;
        walk_tree_leaves_cod2(chain, 0, partitions, 0);
        EXPECT_EQ(partitions, length == 256 ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{});
    }
    std::vector<D3dbspCollisionAabb> negative(1);
    negative[0].child_count = 2;
    negative[0].first_child = -1;
    std::vector<std::uint32_t> partitions;
    // A negative child index and a start index past the one-node list both add nothing to the
    // output.
    walk_tree_leaves_cod2(negative, 0, partitions, 0);
    walk_tree_leaves_cod2(negative, 5, partitions, 0);
    EXPECT_TRUE(partitions.empty());
}

// A row holds one bit per cluster, so 64 clusters need 8 bytes and the whole table 64 * 8 = 512.
TEST(Cod2World, VisibilityNeedsRowsWideEnough) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.visibility = D3dbspVisibility{64, 8, std::vector<std::uint8_t>(512, 0xFF)};
    world::BspFileV59 r = cod2_build_world(m);
    ASSERT_TRUE(r.pvs);
    EXPECT_EQ(r.pvs->cluster_count, 64);
    EXPECT_EQ(r.pvs->rows.size(), 512u);
    // Seven bytes give 56 bits, too few for 64 clusters. The data is twice the 448 bytes such rows
    // take, so it is the row width and not a lack of data that leaves the record without a pvs.
    m.visibility = D3dbspVisibility{64, 7, std::vector<std::uint8_t>(448 * 2, 0xFF)};
    EXPECT_FALSE(cod2_build_world(m).pvs);
    m.visibility.reset();
    EXPECT_FALSE(cod2_build_world(m).pvs);
}

// Covers the fields that change form on the way into the record. The second surface exists so that
// one soup has a lightmap and one has none (0xFFFF), and so that the second cull group's first
// surface, 1, is a real one.
TEST(Cod2World, Conversions) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.materials[0].name = "textures\\wall\\brick";
    m.surfaces.push_back(m.surfaces[0]);
    m.surfaces[1].lightmap = 0;
    m.lightmaps.resize(1);
    m.cull_groups = {D3dbspCullGroup{{}, 1, 0}, D3dbspCullGroup{{}, 1, 1}};
    m.vertices[1].tangent = {1.5f, 2.5f, 3.5f};
    m.vertices[1].binormal = {-1.0f, 0.25f, 8.0f};
    const world::BspFileV59 r = built(m);
    EXPECT_EQ(r.materials[0].name, "textures/wall/brick");
    EXPECT_EQ(r.soups[0].lightmap, 0xFFFF);
    EXPECT_EQ(r.soups[1].lightmap, 0);
    EXPECT_EQ(r.cull_groups[0].first_soup, 0u);
    // This group is empty but names surface 1 as its first; the record starts it at 0 instead.
    EXPECT_EQ(r.cull_groups[0].soup_count, 0u);
    EXPECT_EQ(r.cull_groups[1].first_soup, 1u);
    ASSERT_EQ(r.tangent_frames.size(), 3u);
    const std::vector<std::uint8_t> file = tools::encode_d3dbsp_lump(m, D3DBSP_VERTICES);
    // The frames must match the file's bytes exactly. Vertices are 68 bytes apart and the two
    // vectors start 44 bytes into each, so vertex 1's 24 bytes begin at 68 + 44 = 112.
    EXPECT_EQ(0, std::memcmp(r.tangent_frames[1].data(), file.data() + 68 + 44, 24));
    EXPECT_TRUE(r.variant_first_flag);
    EXPECT_FALSE(r.variant_second_flag);
    EXPECT_EQ(r.variant_param, 0.02f);
    EXPECT_TRUE(r.light_grid);
    EXPECT_TRUE(r.lightmaps.empty());
    EXPECT_EQ(r.entity_string, m.entity_string);
    // Past the surfaces an empty range still starts at 0 (validation would
    // refuse the map; the conversion alone does not look).
    m.cull_groups[0].first_surface = 57;
    EXPECT_EQ(cod2_build_world(m).cull_groups[0].first_soup, 0u);
}

// The expectations sit inside `built`, so the returned record can be dropped.
TEST(Cod2World, EveryScenePassesTheRecordCheck) {
    for (const auto& scene : {scene_cod2_box_room(), tools::scene_cod2_room_with_door(),
                              tools::scene_cod2_room_shared_partition()}) {
        built(scene.map);
    }
}

// The cut-down record must still pass the same record check as a full one. World brushes go while
// the door keeps its brush, and the leaf lists stay in number but are emptied. The content flag is
// cleared in the set alone; the source record keeps it.
TEST(Cod2CollisionSet, KeepsOnlyWhatTheCommonBuilderNeeds) {
    D3dbspMap m = tools::scene_cod2_room_with_door().map;
    m.materials[0].content_flags = 0x20000000u;
    const world::BspFileV59 r = built(m);
    const world::BspFileV59 set = cod2_collision_set_record(r);
    const Status checked = world::check_bsp_record(set, true);
    EXPECT_TRUE(checked) << checked.error().joined();
    EXPECT_EQ(r.materials[0].content_flags, 0x20000000u);
    EXPECT_EQ(set.materials[0].content_flags, 0u);
    EXPECT_EQ(set.models[0].brush_count, 0u);
    EXPECT_EQ(set.models[1].brush_count, 1u);
    ASSERT_EQ(set.leaf_lists.size(), 2u);
    for (const world::BspLeafList& l : set.leaf_lists) {
        EXPECT_EQ(l.leaf_brush_count, 0u);
        EXPECT_EQ(l.leaf_partition_count, 0u);
    }
    EXPECT_TRUE(set.leaf_brushes.empty());
    EXPECT_TRUE(set.soups.empty());
    EXPECT_FALSE(set.pvs);
    EXPECT_FALSE(set.light_grid);
    EXPECT_FALSE(set.variant_first_flag);
    EXPECT_FALSE(set.variant_second_flag);
    EXPECT_EQ(set.variant_param, 0.0f);
    EXPECT_EQ(set.terrain_partitions.size(), r.terrain_partitions.size());
}

// Keeps the record and the clip map beside the world built from them, so a test can compare the
// world's answers with its sources.
struct Level {
    std::shared_ptr<const world::BspFileV59> record;
    std::shared_ptr<world::SharedClipMap> clip;
    Cod2LevelWorld world;
};

// The record and the clip map are both built from the same loaded map, which keeps their indices
// in step when they are joined. The spawn and start values are arbitrary but distinct, so a
// mixed-up field shows in the test.
Level load_level(const tools::D3dbspFile& file) {
    auto map = load_d3dbsp(tools::write_d3dbsp(file));
    if (!map) ADD_FAILURE() << map.error().joined();
    auto record = std::make_shared<const world::BspFileV59>(cod2_build_world(*map));
    auto clip = build_clip_map_cod2_level(*map);
    if (!clip) ADD_FAILURE() << clip.error().joined();
    Cod2MapInfo info;
    info.spawn_origins = {{0, 0, 8}, {1, 2, 3}};
    info.test_start_origin = {4, 5, 6};
    info.test_start_yaw = 90;
    auto level = cod2_build_level_world(record, *clip, info);
    if (!level) ADD_FAILURE() << level.error().joined();
    return {record, *clip, std::move(*level)};
}

// Model 1 is the door and the last model, so asking for the bounds of model 2 gives no value.
TEST(Cod2LevelWorld, AssemblesTheCollisionAndMapWorlds) {
    const Level level = load_level(tools::scene_cod2_room_with_door());
    const Cod2LevelWorld& w = level.world;
    ASSERT_TRUE(w.collision);
    EXPECT_EQ(w.collision->variant(), 1);
    EXPECT_EQ(w.map.leafs.size(), level.record->leaf_areas.size());
    EXPECT_EQ(w.spawn_origins, (std::vector<math::Vec3>{{0, 0, 8}, {1, 2, 3}}));
    EXPECT_EQ(w.test_start_origin, (math::Vec3{4, 5, 6}));
    EXPECT_EQ(w.test_start_yaw, 90.0f);
    EXPECT_FALSE(w.map_identity);
    for (const auto& list : w.lists8) EXPECT_TRUE(list.empty());
    for (const auto& list : w.lists4) EXPECT_TRUE(list.empty());
    const auto door = w.inline_model_bounds(1);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->first, (math::Vec3{100, -32, 0}));
    EXPECT_FALSE(w.inline_model_bounds(2));
}

// The area count is the highest area number plus one, so a single leaf with area 5000 makes 5001.
// The clip map still builds from this map; the refusal comes from the level world.
TEST(Cod2LevelWorld, RefusesTooManyAreas) {
    D3dbspMap m = scene_cod2_box_room().map;
    m.leafs[1].area = 5000;
    auto record = std::make_shared<const world::BspFileV59>(cod2_build_world(m));
    auto clip = build_clip_map_cod2_level(m);
    ASSERT_TRUE(clip);
    const auto level = cod2_build_level_world(record, *clip, Cod2MapInfo{});
    ASSERT_FALSE(level);
    EXPECT_EQ(level.error().message(), "map has 5001 areas, at most 1024 are supported");
}

// Sends the same box through the collision world and directly through the clip map, and expects an
// identical fraction and normal. The drop at (150, 150) is clear of the raised patch, which spans
// -64 to 64, so it tests the floor itself.
TEST(Cod2LevelWorld, TracesSeeTheClipMap) {
    const Level level = load_level(scene_cod2_box_room());
    const world::CollisionWorld& cw = *level.world.collision;
    const math::Vec3 mins{-8, -8, 0}, maxs{8, 8, 32};
    struct Case {
        const char* name;
        math::Vec3 start, end;
    };
    for (const Case& c : {Case{"dropped on the floor", {150, 150, 100}, {150, 150, -100}},
                          Case{"pushed into a wall", {200, 100, 50}, {400, 100, 50}}}) {
        SCOPED_TRACE(c.name);
        const world::TraceResult t = world::trace_box_world(cw, c.start, c.end, mins, maxs, world::PLAYER_SOLID_MASK);
        const world::ClipTraceResult clip =
            level.clip->clipmap_trace_box(c.start, c.end, mins, maxs, world::PLAYER_SOLID_MASK);
        // Without this, two traces that both missed would agree at 1.0 and the comparison would
        // prove nothing.
        EXPECT_LT(clip.fraction, 1.0f);
        EXPECT_EQ(t.fraction, clip.fraction);
        EXPECT_EQ(t.normal, clip.normal);
    }
    // The first point lies inside a wall and reports its contents, the second in the open middle
    // of the room.
    EXPECT_EQ(world::point_contents(cw, {-260, 0, 50}), 1u);
    EXPECT_EQ(world::point_contents(cw, {0, 0, 100}), 0u);
}

}  // namespace
}  // namespace brov::cod2

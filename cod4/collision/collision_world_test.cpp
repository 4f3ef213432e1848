/*
 * Checks how a CoD4 collision world is built and queried, using zones written and walked in
 * memory. A fixture lays out a small box room, the walk turns its image into zone assets, and the
 * build converts the kept clip map; the room record the image was written from serves as the
 * expected answer. Failure tests change the kept bytes between walk and build, so each edit has to
 * come before the build call. The static model tests either add further zones to look placeholder
 * names up in, or make shapes by hand and trace them without a zone.
 */
#include "cod4/collision/collision_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <optional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/fastfile_writer.h"
#include "world/clipmap/trace.h"

namespace brov::cod4::collision {
namespace {

using brov::cod4::testing::patch_u32;
using brov::cod4::testing::walk_image;

// Serves both as the clip map's name in the image and as the prefix expected on build errors, so
// the two must stay the same string.
const std::string ROOM_NAME = "maps/mp/mp_room.d3dbsp";

// The laid-out box room alone in a map zone, with one inline model besides
// the world.
struct RoomZone {
    // The record the image was written from. Tests compare the built world against it and index it
    // in step with the walked arrays.
    std::shared_ptr<const world::SharedClipMap> room;
    tools::FfClipMapPlaced placed;
    // The walked copy, which the tests edit before they build from it.
    ZoneAssets assets;
};

// A failed walk is recorded as a test failure and an empty zone comes back, because the ASSERT
// macros need a function returning void. The test then goes on: a build from that empty zone
// reports "0 + 0 clip maps", and only_clip_map throws on it.
ZoneAssets walked_zone(const tools::ZoneImageWriter& w, bool keep = true) {
    Result<ZoneAssets> walked = walk_image(w, keep);
    if (!walked) {
        ADD_FAILURE() << walked.error().joined();
        return {};
    }
    return std::move(*walked);
}

// The name is filled in when the spec has none, but the submodel count is set to 2 whatever the
// spec says, since the tests on inline model 1 depend on it.
RoomZone room_zone(bool keep = true, tools::FfRoomClipZone spec = {}) {
    if (!spec.clip.name) spec.clip.name = ROOM_NAME;
    spec.clip.submodel_count = 2;
    tools::FfBoxRoomZone zone = tools::ff_room_clip_zone(spec);
    return {zone.room, zone.clip_map, walked_zone(zone.writer, keep)};
}

// Returns a reference into the zone, so an edit made through it is what a later build of that zone
// reads. A zone without a clip map of this kind makes at() throw.
assets::world::ClipMap& only_clip_map(ZoneAssets& zone) { return zone.kept.clip_maps.at(0); }

// Passes no other zones, so a model named with a leading comma has nowhere else to be looked up.
// Tests that need the lookup call build_collision_world_cod4 themselves.
Result<std::shared_ptr<const CollisionWorldCod4>> build(const ZoneAssets& zone) {
    return build_collision_world_cod4(zone, {});
}

// Success comes back as the text "built", so a case that expected an error fails with a readable
// comparison instead of reading an error that is not there.
std::string build_error(const ZoneAssets& zone) {
    auto built = build(zone);
    if (built) return "built";
    return built.error().joined();
}

// Compares the bit patterns, so 0 and −0 count as different and a NaN equals itself, which float
// comparison would give the other way round. The cast needs Vec3 to be exactly three packed
// floats.
bool same_bits(const math::Vec3& a, const math::Vec3& b) {
    return std::bit_cast<std::array<std::uint32_t, 3>>(a) == std::bit_cast<std::array<std::uint32_t, 3>>(b);
}

// Fraction and normal must match to the bit, because the two traces are expected to run the same
// arithmetic and not just to come close.
void expect_same_trace(const world::ClipTraceResult& a, const world::ClipTraceResult& b) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.fraction), std::bit_cast<std::uint32_t>(b.fraction));
    EXPECT_TRUE(same_bits(a.normal, b.normal));
    EXPECT_EQ(a.surface_flags, b.surface_flags);
    EXPECT_EQ(a.contents, b.contents);
    EXPECT_EQ(a.startsolid, b.startsolid);
    EXPECT_EQ(a.allsolid, b.allsolid);
    EXPECT_EQ(a.walkable, b.walkable);
    EXPECT_EQ(a.hit_kind, b.hit_kind);
}

// Goes through the converted clip map array by array against the room. Sizes are checked with
// ASSERT before each loop, since the loops index both sides by the expected count.
TEST(CollisionWorldCod4Build, BoxRoomEqualsTheBuildersRecord) {
    RoomZone zone = room_zone();
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const CollisionWorldCod4& world = **built;
    const world::SharedClipMap& got = *world.clip_map;
    const world::SharedClipMap& want = *zone.room;
    EXPECT_EQ(world.name, ROOM_NAME);

    ASSERT_EQ(got.planes.size(), want.planes.size());
    for (std::size_t i = 0; i < want.planes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_bits(got.planes[i].normal, want.planes[i].normal));
        EXPECT_EQ(got.planes[i].dist, want.planes[i].dist);
        EXPECT_EQ(got.planes[i].type, want.planes[i].type);
        EXPECT_EQ(got.planes[i].signbits, want.planes[i].signbits);
    }
    ASSERT_EQ(got.nodes.size(), want.nodes.size());
    for (std::size_t i = 0; i < want.nodes.size(); ++i) {
        EXPECT_EQ(got.nodes[i].children, want.nodes[i].children) << i;
        EXPECT_EQ(got.nodes[i].plane, want.nodes[i].plane) << i;
    }
    ASSERT_EQ(got.leafs.size(), want.leafs.size());
    for (std::size_t i = 0; i < want.leafs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.leafs[i].brush_contents, want.leafs[i].brush_contents);
        EXPECT_EQ(got.leafs[i].terrain_contents, want.leafs[i].terrain_contents);
        EXPECT_TRUE(same_bits(got.leafs[i].mins, want.leafs[i].mins));
        EXPECT_TRUE(same_bits(got.leafs[i].maxs, want.leafs[i].maxs));
        EXPECT_EQ(got.leafs[i].leaf_brush_node, want.leafs[i].leaf_brush_node);
        EXPECT_EQ(got.leafs[i].first_coll_aabb, want.leafs[i].first_coll_aabb);
        EXPECT_EQ(got.leafs[i].coll_aabb_count, want.leafs[i].coll_aabb_count);
    }
    ASSERT_EQ(got.leaf_brush_nodes.size(), want.leaf_brush_nodes.size());
    for (std::size_t i = 0; i < want.leaf_brush_nodes.size(); ++i) {
        SCOPED_TRACE(i);
        const world::LeafBrushNode& g = got.leaf_brush_nodes[i];
        const world::LeafBrushNode& e = want.leaf_brush_nodes[i];
        EXPECT_EQ(g.flags, e.flags);
        EXPECT_EQ(g.axis, e.axis);
        // The flags decide which fields of a node mean anything: 0 is a leaf with a run of
        // brushes, anything else a split with two children. The fields of the other kind are left
        // out of the comparison.
        if (e.flags == 0) {
            EXPECT_EQ(g.count, e.count);
            EXPECT_EQ(g.first_leaf_brush, e.first_leaf_brush);
            EXPECT_EQ(g.contents, e.contents);
        } else {
            EXPECT_EQ(g.next, e.next);
            EXPECT_EQ(g.dist, e.dist);
            EXPECT_EQ(g.range, e.range);
            EXPECT_EQ(g.child_offset, e.child_offset);
            EXPECT_EQ(g.split_contents, e.split_contents);
        }
    }
    EXPECT_EQ(got.leaf_brushes, want.leaf_brushes);
    // The build appends one brush, so a room with 5 brushes gives 6 and the loop below stops at
    // the room's own count.
    ASSERT_EQ(got.brushes.size(), want.brushes.size() + 1);
    for (std::size_t i = 0; i < want.brushes.size(); ++i) {
        SCOPED_TRACE(i);
        const world::ClipBrush& g = got.brushes[i];
        const world::ClipBrush& e = want.brushes[i];
        ASSERT_EQ(g.sides.size(), e.sides.size());
        for (std::size_t s = 0; s < e.sides.size(); ++s) {
            EXPECT_EQ(g.sides[s].plane, e.sides[s].plane);
            EXPECT_EQ(g.sides[s].material, e.sides[s].material);
        }
        EXPECT_TRUE(same_bits(g.mins, e.mins));
        EXPECT_TRUE(same_bits(g.maxs, e.maxs));
        EXPECT_EQ(g.contents, e.contents);
        EXPECT_EQ(g.axial_material, e.axial_material);
    }
    // The appended brush has no sides, zero contents and zero bounds. With contents 0 it shares no
    // bit with a trace mask.
    const world::ClipBrush& last = got.brushes.back();
    EXPECT_TRUE(last.sides.empty());
    EXPECT_EQ(last.contents, 0u);
    EXPECT_TRUE(same_bits(last.mins, {0, 0, 0}));
    EXPECT_TRUE(same_bits(last.maxs, {0, 0, 0}));
    ASSERT_EQ(got.materials.size(), want.materials.size());
    for (std::size_t i = 0; i < want.materials.size(); ++i) {
        EXPECT_EQ(got.materials[i].surface_flags, want.materials[i].surface_flags);
        EXPECT_EQ(got.materials[i].contents, want.materials[i].contents);
    }
    ASSERT_EQ(got.borders.size(), 1u);
    EXPECT_EQ(got.borders[0].length, 1.0f);
    EXPECT_EQ(got.borders[0].normal_y, 1.0f);
    ASSERT_EQ(got.partitions.size(), 1u);
    EXPECT_EQ(got.partitions[0].first_tri, 0);
    EXPECT_EQ(got.partitions[0].first_border, 0);
    EXPECT_EQ(got.partitions[0].tri_count, 1);
    EXPECT_EQ(got.partitions[0].border_count, 1);
    ASSERT_EQ(got.aabb_trees.size(), 1u);
    EXPECT_TRUE(same_bits(got.aabb_trees[0].origin, want.aabb_trees[0].origin));
    EXPECT_TRUE(same_bits(got.aabb_trees[0].half_size, want.aabb_trees[0].half_size));
    ASSERT_TRUE(got.mesh);
    EXPECT_EQ(got.mesh->verts, want.mesh->verts);
    EXPECT_EQ(got.mesh->tri_indices, want.mesh->tri_indices);
    // Must hold before the next line reads element 0. That first element is what gets compared,
    // not the whole bit array.
    ASSERT_FALSE(got.mesh->walkable_bits.empty());
    EXPECT_EQ(got.mesh->walkable_bits[0], want.mesh->walkable_bits[0]);
    // The traces at the end of this test depend on this mode: both maps go through the same trace
    // function, which can agree to the bit only if the arithmetic is the same too.
    EXPECT_EQ(world::clip_arith_mode(got), world::ClipArithMode::Cod4);

    ASSERT_EQ(world.submodels.size(), 2u);
    // Inline model 1 is laid out on the brush tree and bounds of leaf 0. Later tests rely on this
    // when they look for the floor brush in model 1.
    EXPECT_EQ(world.submodels[1].leaf.leaf_brush_node, want.leafs[0].leaf_brush_node);
    EXPECT_TRUE(same_bits(world.submodels[1].maxs, want.leafs[0].maxs));
    EXPECT_TRUE(world.static_shapes.empty());
    EXPECT_TRUE(world.static_tree.nodes.empty());
    EXPECT_EQ(world.side_adjacency.size(), got.brushes.size());
    // Six entries for the axial faces come before the brush's own sides, so a brush with one side
    // of its own has 7.
    EXPECT_EQ(world.side_adjacency[0].size(), 6 + want.brushes[0].sides.size());
    EXPECT_EQ(world.fingerprint, clip_map_fingerprint(only_clip_map(zone.assets)));

    struct Case {
        math::Vec3 start, end, mins, maxs;
    };
    // The boxes cover a drop, a move along x, a smaller box let down elsewhere, a box that stays
    // where it is, and a line with no extent. In the fourth case start equals end and the box
    // reaches from z = −8 to 24, so there is no direction to sweep along.
    const std::vector<Case> cases = {
        {{128, 128, 64}, {128, 128, -64}, {-16, -16, 0}, {16, 16, 72}},
        {{40, 40, 40}, {300, 40, 40}, {-15, -15, -15}, {15, 15, 15}},
        {{192, 32, 64}, {192, 32, 0}, {-4, -4, -4}, {4, 4, 4}},
        {{100, 100, 8}, {100, 100, 8}, {-16, -16, -16}, {16, 16, 16}},
        {{30, 200, 100}, {230, 20, 10}, {0, 0, 0}, {0, 0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        expect_same_trace(world::clipmap_trace_box(got, c.start, c.end, c.mins, c.maxs, 1),
                          world::clipmap_trace_box(want, c.start, c.end, c.mins, c.maxs, 1));
    }
}

// Calls through the ClipWorld base, so it exercises the virtual overrides and the walkable rule
// they apply. The earlier comparison called the shared trace function directly.
TEST(CollisionWorldCod4Build, ABoxDroppedOntoTheFloorStopsWalkable) {
    RoomZone zone = room_zone();
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const world::ClipWorld& clip = **built;
    const world::ClipTraceResult r = clip.clipmap_trace_box({128, 128, 64}, {128, 128, -64}, {-16, -16, 0},
                                                            {16, 16, 56}, clip.clip_world_default_mask());
    EXPECT_EQ(r.startsolid, 0);
    EXPECT_LT(r.fraction, 1.0f);
    EXPECT_EQ(r.normal[2], 1.0f);
    EXPECT_EQ(r.walkable, 1);
    // Bit 0 is set in this mask (its last digit is 1), which is why the trace above stops on a
    // floor of contents 1.
    EXPECT_EQ(clip.clip_world_default_mask(), 0x2806831u);
    // The floor lies between the two test points: z = −8 is inside its brush and gives contents 1,
    // z = 64 is open space and gives 0.
    EXPECT_EQ(clip.clipmap_point_contents({128, 128, -8}), 1u);
    EXPECT_EQ(clip.clipmap_point_contents({128, 128, 64}), 0u);
    const world::ClipTraceResult model = trace_clip_model_cod4(**built, 1, {128, 128, 64}, {128, 128, -64},
                                                               {-16, -16, 0}, {16, 16, 56}, 1);
    EXPECT_EQ(model.walkable, 1);
    EXPECT_LT(model.fraction, 1.0f);
}

// The two counts are of the two kinds of clip map, and their sum has to be 1. One of each kind is
// refused just like two of the same kind.
TEST(CollisionWorldCod4Build, ChoosesExactlyOneClipMap) {
    struct Case {
        std::size_t mp, sp;
        std::string error;
    };
    for (const Case& c : {Case{1, 1, "1 + 1 clip maps"}, Case{0, 0, "0 + 0 clip maps"},
                          Case{2, 0, "2 + 0 clip maps"}}) {
        SCOPED_TRACE(c.error);
        ZoneAssets zone;
        zone.kept.clip_maps.resize(c.mp);
        zone.kept.clip_maps_sp.resize(c.sp);
        // The maps get a name to show that this error comes without one: the count is checked
        // before a clip map is chosen whose name could serve as the prefix.
        for (auto& m : zone.kept.clip_maps) m.name = "named";
        EXPECT_EQ(build_error(zone), c.error);
    }
}

TEST(CollisionWorldCod4Build, ResolvesPointerTokens) {
    constexpr std::uint32_t BASE = 0x30000040;
    struct Case {
        std::uint32_t token;
        std::string want;
    };
    // Records are 20 bytes and a token is address plus one. BASE + 21 gives offset 20, so index 1;
    // BASE + 2 gives offset 1, which is no multiple of 20; BASE + 61 gives offset 60, index 3, one
    // past the end. BASE − 15 gives −16, which wraps to 4294967280 and divides evenly into
    // 214748364, so a token below the array is caught by the range check and not by the remainder.
    const std::vector<Case> cases = {
        {BASE + 1, "0"},
        {BASE + 21, "1"},
        {BASE + 2, "node plane: pointer inside an entry"},
        {0, "node plane: pointer token 0x0 is not an offset"},
        {0xFFFFFFFFu, "node plane: pointer token 0xffffffff is not an offset"},
        {0xFFFFFFFEu, "node plane: pointer token 0xfffffffe is not an offset"},
        {BASE + 1 + 20 * 3, "node plane: 3 past 3"},
        {BASE - 15, "node plane: 214748364 past 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        const Result<std::uint32_t> r = resolve_pointer_token(c.token, BASE, 20, 3, "node plane");
        EXPECT_EQ(r ? std::to_string(*r) : r.error().joined(), c.want);
    }
}

// Each case damages one thing in a fresh copy of a zone that builds, so the error can come from
// nothing else. The message is compared whole, which also pins down the order of the checks where
// an edit would upset several.
TEST(CollisionWorldCod4Build, FailsUnderTheClipMapsName) {
    RoomZone base = room_zone();
    const assets::world::ClipMap& kept = only_clip_map(base.assets);
    ASSERT_TRUE(kept.brushes);
    // Read up front because the lambda that uses it first drops the edge array; the token it
    // writes has to point at the address the array had in the image.
    const std::uint32_t edges_address = kept.brush_edges_address;
    // The ramp: the first brush with a side of its own.
    std::size_t sided = 0;
    while (base.room->brushes.at(sided).sides.empty()) ++sided;
    // Errors about a brush's sides carry its index, which depends on the room's layout and so is
    // found by the search above instead of being written down.
    const std::string sided_error = "brush " + std::to_string(sided) + ": ";
    struct Case {
        std::string name;
        std::function<void(assets::world::ClipMap&)> edit;
        std::string error;
    };
    // The edits use the record sizes and offsets of the zone. A brush takes 80 bytes, with the
    // side count at 28 and the side token at 32. A submodel takes 72 with its leaf at 28, and a
    // leaf holds its brush node at 36, so the node of submodel 1 lies at 72 + 28 + 36 = 136.
    const std::vector<Case> cases = {
        {"planes", [](auto& m) { m.planes.reset(); }, "planes not kept (walk with keep_bulk)"},
        {"plane count", [](auto& m) { ++m.plane_count; }, "plane count"},
        {"leafs", [](auto& m) { m.leafs.reset(); }, "leafs not kept (walk with keep_bulk)"},
        {"walkable", [](auto& m) { m.walkable_bits.reset(); }, "walkable bits not kept (walk with keep_bulk)"},
        {"node plane", [](auto& m) { patch_u32(*m.nodes, 0, 0xFFFFFFFFu); },
         "node plane: pointer token 0xffffffff is not an offset"},
        {"sides past", [sided](auto& m) { patch_u32(*m.brushes, 80 * sided + 28, m.brush_side_count + 1); },
         sided_error + "sides past the array"},
        {"sides token", [sided](auto& m) { patch_u32(*m.brushes, 80 * sided + 32, 0); },
         sided_error + "brush sides: pointer token 0x0 is not an offset"},
        {"side plane", [](auto& m) { patch_u32(*m.brush_sides, 0, 2); },
         "brush side plane: pointer inside an entry"},
        {"edges not kept",
         [edges_address](auto& m) {
             // A missing edge array is not an error by itself, unlike missing planes: it counts as
             // an array of length 0. One edge count of 1 in brush 0 makes the build resolve the
             // edge token, which names element 0 of nothing, hence "0 past 0".
             m.brush_edges.reset();
             (*m.brushes)[64] = 1;
             patch_u32(*m.brushes, 48, edges_address + 1);
         },
         "brush edges: 0 past 0"},
        {"list not copied", [](auto& m) {
             // Takes the first node that has a copied list. Nodes without one are passed over, as
             // dropping nothing would leave the zone fit to build.
             for (std::size_t i = 0; i < m.leaf_brush_lists.size(); ++i) {
                 if (m.leaf_brush_lists[i]) {
                     m.leaf_brush_lists[i].reset();
                     // Hands the node's label out of the lambda through the map's name, since the
                     // index is known only here. As the build also prefixes errors with that name,
                     // the label shows up twice, which the check below allows for.
                     m.name = "leaf brush node " + std::to_string(i);
                     return;
                 }
             }
         }, "list not copied"},
        {"tree check", [](auto& m) { patch_u32(*m.leafs, 36, 9999); },
         "leaf 0: aabb trees or brush node out of range"},
        {"submodel leaf", [](auto& m) { patch_u32(*m.submodels, 72 + 28 + 36, 9999); },
         "submodel 1: aabb trees or brush node out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied anew for each case, so that one edit cannot leak into the next.
        ZoneAssets zone = base.assets;
        assets::world::ClipMap& map = only_clip_map(zone);
        // Copying the zone copies the pointer to the planes and not the bytes behind it. This
        // gives the case a buffer of its own.
        map.planes = std::make_shared<const std::vector<std::uint8_t>>(*map.planes);
        c.edit(map);
        const std::string error = build_error(zone);
        // If node 3 lost its list, the whole message reads "leaf brush node 3: leaf brush node 3:
        // list not copied": first the clip map's name, then the node.
        if (c.name == "list not copied") {
            EXPECT_EQ(error, map.name + ": " + map.name + ": " + c.error);
        } else {
            EXPECT_EQ(error, ROOM_NAME + ": " + c.error);
        }
    }
}

// A walk without keep still records the clip map and its name, so the build gets past the counting
// step and fails at the first array it finds missing, with the name in front.
TEST(CollisionWorldCod4Build, AKeepClearWalkHasNoPlanes) {
    RoomZone zone = room_zone(false);
    EXPECT_EQ(build_error(zone.assets), ROOM_NAME + ": planes not kept (walk with keep_bulk)");
}

TEST(CollisionWorldCod4Build, NegativeLeafBrushCountMakesANextNode) {
    RoomZone zone = room_zone();
    assets::world::ClipMap& map = only_clip_map(zone.assets);
    // A node record takes 20 bytes, so 100 bytes are 5 nodes. The room's own nodes are then
    // indexed with the same numbers, which holds because the image lays them out in the room's
    // order.
    const std::size_t n = map.leaf_brush_nodes->size() / 20;
    // Starting at n means "not found", as no node has that index. The ASSERT after the loop turns
    // it into a failure before it could be used to index the nodes.
    std::size_t split = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (zone.room->leaf_brush_nodes[i].flags == 1 && zone.room->leaf_brush_nodes[i].next == 1) split = i;
    }
    ASSERT_LT(split, n) << "the room has a split node that visits the next one";
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    EXPECT_EQ((*built)->clip_map->leaf_brush_nodes[split].flags, 1);
    EXPECT_EQ((*built)->clip_map->leaf_brush_nodes[split].next, 1);
}

TEST(CollisionWorldCod4Build, BrushWithoutSidesKeepsItsAxialAdjacency) {
    RoomZone zone = room_zone();
    assets::world::ClipMap& map = only_clip_map(zone.assets);
    std::vector<std::uint8_t>& brushes = *map.brushes;
    // With a side count of 0 the token beside it is not resolved, so the 0 written there, which
    // resolve_pointer_token would refuse, does no harm. The "sides token" failure case has the
    // same 0 with sides present and does fail.
    patch_u32(brushes, 28, 0);
    patch_u32(brushes, 32, 0);
    // Edge count 2 at [1][0] (the x max face) from offset 1 of the edges.
    brushes[52 + 6] = 1;
    // The offsets are 16-bit values in two rows of three from byte 52, and the counts single bytes
    // in the same layout from byte 64. Row 1, column 0 is entry 3, so its offset is at 52 + 6 (low
    // byte first) and its count at 64 + 3.
    brushes[53 + 6] = 0;
    brushes[64 + 3] = 2;
    // Offset 1 and count 2 select the last two of these three bytes, so the face ends up with {8,
    // 9} and the 7 stays unused.
    map.brush_edges = std::vector<std::uint8_t>{7, 8, 9};
    patch_u32(brushes, 48, map.brush_edges_address + 1);
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const auto& adjacency = (*built)->side_adjacency[0];
    ASSERT_EQ(adjacency.size(), 6u);
    EXPECT_TRUE(adjacency[0].empty());
    // Adjacency puts the x min face at 0 and x max at 1. brush_planes_cod4 has them the other way
    // round, with +x first, so an index cannot be carried from one to the other.
    EXPECT_EQ(adjacency[1], (std::vector<std::uint8_t>{8, 9}));
    EXPECT_TRUE((*built)->clip_map->brushes[0].sides.empty());
}

TEST(CollisionWorldCod4Fingerprint, FollowsTheCollisionBytes) {
    RoomZone zone = room_zone();
    RoomZone again = room_zone();
    // Two separate walks of the same room must agree, so nothing that differs between runs of the
    // walk, such as where its memory lies, may enter the hash.
    EXPECT_EQ(clip_map_fingerprint(only_clip_map(zone.assets)), clip_map_fingerprint(only_clip_map(again.assets)));
    assets::world::ClipMap map = only_clip_map(zone.assets);
    // The room has no static models, so one record of 80 bytes is added to have something to
    // change below. The reference value is taken after this.
    map.static_models.push_back({0, std::vector<std::uint8_t>(80, 3)});
    const std::uint64_t print = clip_map_fingerprint(map);
    EXPECT_EQ(print, clip_map_fingerprint(map));

    assets::world::ClipMap brush = map;
    (*brush.brushes)[5] ^= 1;
    EXPECT_NE(clip_map_fingerprint(brush), print);
    assets::world::ClipMap model = map;
    // Flips a bit in the last of the 80 bytes, which shows that the hash reads the record to its
    // end.
    model.static_models[0].bytes[79] ^= 1;
    EXPECT_NE(clip_map_fingerprint(model), print);

    // An absent array and an empty one both hash as length 0 with no bytes, so equal fingerprints
    // do not tell whether an array was kept.
    assets::world::ClipMap absent = map;
    absent.leaf_surfaces.reset();
    assets::world::ClipMap empty = map;
    empty.leaf_surfaces = std::vector<std::uint8_t>{};
    EXPECT_EQ(clip_map_fingerprint(absent), clip_map_fingerprint(empty));
}

TEST(CollisionWorldCod4Queries, WalkableRuleAtPointSeven) {
    // The limit is given by its bits, the single-precision value nearest 0.7, so that it and the
    // next float below it fall on either side of the comparison.
    const float seven = std::bit_cast<float>(0x3F333333u);
    struct Case {
        float z;
        std::uint8_t startsolid, walkable_in, walkable;
    };
    // A z exactly at the limit is walkable and one step below is not. Starting in solid blocks the
    // rule even on a flat floor. The fourth case shows that a walkable flag already set stays set
    // when the normal would not earn it, and a NaN compares false and leaves the flag at 0.
    const std::vector<Case> cases = {
        {seven, 0, 0, 1},
        {std::nextafter(seven, 0.0f), 0, 0, 0},
        {1.0f, 1, 0, 0},
        {0.0f, 0, 1, 1},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        world::ClipTraceResult r;
        r.normal = {0, 0, cases[i].z};
        r.startsolid = cases[i].startsolid;
        r.walkable = cases[i].walkable_in;
        world::apply_walkable_rule(r);
        EXPECT_EQ(r.walkable, cases[i].walkable);
    }
}

TEST(CollisionWorldCod4Queries, BrushAndSubmodelPlanes) {
    RoomZone zone = room_zone();
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const CollisionWorldCod4& world = **built;
    // The world itself and a model number past the submodels both give an empty list here, not an
    // error.
    EXPECT_TRUE(submodel_brush_planes_cod4(world, 0).empty());
    EXPECT_TRUE(submodel_brush_planes_cod4(world, 9).empty());

    const world::ClipBrush& floor = world.clip_map->brushes[0];
    const std::vector<ClipPlaneEq> planes = brush_planes_cod4(world, 0);
    ASSERT_EQ(planes.size(), 6 + floor.sides.size());
    EXPECT_EQ(planes[0], (ClipPlaneEq{{1, 0, 0}, floor.maxs[0]}));
    // The sign is tested on its own because −0 == 0, so comparing whole ClipPlaneEq values would
    // not notice a component with the wrong sign.
    EXPECT_TRUE(std::signbit(planes[1].normal[1]));
    EXPECT_TRUE(std::signbit(planes[1].normal[2]));
    EXPECT_EQ(planes[1].normal[0], -1.0f);
    // The lower face x ≥ mins becomes −x ≤ −mins. With mins[0] = −16 the distance is 16.
    EXPECT_EQ(planes[1].dist, -floor.mins[0]);
    EXPECT_EQ(planes[5].normal[2], -1.0f);

    // Model 1 stands on leaf 0, whose tree holds the floor brush.
    const auto sub = submodel_brush_planes_cod4(world, 1);
    ASSERT_FALSE(sub.empty());
    // Brushes come out in ascending order, so brush 0, the floor, is first whatever its place in
    // the tree.
    EXPECT_EQ(sub[0], planes);
}


TEST(CollisionWorldCod4Queries, ABrushUnderTwoLeafNodesIsListedOnce) {
    // Leaf 0 (the tree of inline model 1) reaches more than two brushes, so
    // its tree splits into several leaf kind nodes; the second one's first
    // entry is made the first one's brush.
    auto room = tools::ff_laid_out_box_room();
    // Walks leaf 0's brush tree with an explicit stack, the same nodes the query has to reach, and
    // keeps the leaf nodes that hold brushes.
    std::vector<std::uint32_t> leaf_nodes;
    std::vector<std::uint32_t> stack{room->leafs.at(0).leaf_brush_node};
    while (!stack.empty()) {
        const std::uint32_t i = stack.back();
        stack.pop_back();
        if (i == 0) continue;
        const world::LeafBrushNode& node = room->leaf_brush_nodes.at(i);
        if (node.flags == 0) {
            // A leaf node without brushes is left out, since the test needs a first entry to read
            // or overwrite.
            if (node.count > 0) leaf_nodes.push_back(i);
            continue;
        }
        // Child links are offsets from the node's own index: node 4 with offsets 1 and 3 leads to
        // nodes 5 and 7. A node with next set also has the one right after it to visit.
        stack.push_back(i + node.child_offset[0]);
        stack.push_back(i + node.child_offset[1]);
        if (node.next != 0) stack.push_back(i + 1);
    }
    ASSERT_GE(leaf_nodes.size(), 2u);
    const std::uint16_t shared = room->leaf_brushes.at(room->leaf_brush_nodes[leaf_nodes[0]].first_leaf_brush);
    // The room is changed before the image is written, so the duplicate goes through the walk and
    // the build like any other data.
    room->leaf_brushes.at(room->leaf_brush_nodes[leaf_nodes[1]].first_leaf_brush) = shared;
    std::vector<std::uint16_t> reached;
    for (const std::uint32_t i : leaf_nodes) {
        const world::LeafBrushNode& node = room->leaf_brush_nodes[i];
        for (std::uint32_t k = 0; k < node.count; ++k) reached.push_back(room->leaf_brushes.at(node.first_leaf_brush + k));
    }
    // Makes sure the overwrite gave exactly two mentions. If the brush were listed once, the test
    // would pass without trying the removal of duplicates.
    ASSERT_EQ(std::count(reached.begin(), reached.end(), shared), 2);
    std::sort(reached.begin(), reached.end());
    // Sorting first puts equal numbers side by side for unique. Lists {3, 5} and {3, 8} become 3,
    // 3, 5, 8 and then 3, 5, 8, so three sets of planes are expected, in that order.
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());

    tools::FfRoomClipZone spec;
    spec.room = room;
    RoomZone zone = room_zone(true, spec);
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const auto planes = submodel_brush_planes_cod4(**built, 1);
    ASSERT_EQ(planes.size(), reached.size());
    for (std::size_t i = 0; i < reached.size(); ++i) {
        SCOPED_TRACE(reached[i]);
        EXPECT_EQ(planes[i], brush_planes_cod4(**built, reached[i]));
    }
}

TEST(CollisionWorldCod4Queries, PlacedModelYawedNinetyDegrees) {
    RoomZone zone = room_zone();
    auto built = build(zone.assets);
    ASSERT_TRUE(built) << built.error().joined();
    const CollisionWorldCod4& world = **built;
    // A yaw of 90 degrees takes local (x, y) to (−y, x), so local (32, 32) becomes (−32, 32), and
    // adding the origin gives (968, 32).
    const EntityPlacementCod4 placed{1, 7, {1000, 0, 0}, {0, 90, 0}};
    // Unmoved, model 1 holds the floor under (32, 32); yawed 90 degrees about
    // (1000, 0, 0) that floor lies under (968, 32).
    const world::ClipTraceResult down = trace_placed_model_cod4(world, placed, {968, 32, 64}, {968, 32, -64},
                                                                {-4, -4, 0}, {4, 4, 4}, 1);
    // The fractions can be compared exactly: the yaw leaves z alone, and the box is the same ±4 in
    // x and y, so a quarter turn maps it onto itself.
    EXPECT_EQ(down.fraction, trace_clip_model_cod4(world, 1, {32, 32, 64}, {32, 32, -64}, {-4, -4, 0}, {4, 4, 4}, 1)
                                 .fraction);
    EXPECT_LT(down.fraction, 1.0f);
    EXPECT_EQ(down.walkable, 1);
    EXPECT_NEAR(down.normal[2], 1.0f, 1e-6);
    // World (32, 32) is (−968, 32) from the origin, which turns back to local (32, 968). The model
    // has nothing there, so the move runs its full length.
    const world::ClipTraceResult missed = trace_placed_model_cod4(world, placed, {32, 32, 64}, {32, 32, -64},
                                                                  {-4, -4, 0}, {4, 4, 4}, 1);
    EXPECT_EQ(missed.fraction, 1.0f);

    // Rolled 90 degrees the floor stands upright, its top facing −y: the
    // hit is walkable by its own normal while the world normal has z = 0.
    const EntityPlacementCod4 rolled{1, 7, {1000, 0, 0}, {0, 0, 90}};
    // The same move seen in the model's frame. Under this roll local z is the negative of world y
    // and local y is world z, so the offset (32, −40, 32) is local (32, 32, 40) and the end is
    // (32, 32, −40).
    const world::ClipTraceResult local = trace_clip_model_cod4(world, 1, {32, 32, 40}, {32, 32, -40}, {-4, -4, -4},
                                                               {4, 4, 4}, 1);
    ASSERT_LT(local.fraction, 1.0f);
    const world::ClipTraceResult side = trace_placed_model_cod4(world, rolled, {1032, -40, 32}, {1032, 40, 32},
                                                                {-4, -4, -4}, {4, 4, 4}, 1);
    // Compared with a tolerance because the points go through a single-precision rotation first,
    // and its rounding moves the result a little.
    EXPECT_NEAR(side.fraction, local.fraction, 1e-5);
    EXPECT_EQ(side.walkable, 1);
    EXPECT_NEAR(side.normal[1], -1.0f, 1e-6);
    EXPECT_NEAR(side.normal[2], 0.0f, 1e-6);
}

// Static models through zones: the map zone's models are a rock, a ","
// placeholder for a crate of the other zones and one for a model found
// nowhere; the other zones hold a barrel and two crates, then another crate.
struct StaticZones {
    ZoneAssets map;
    std::vector<ZoneAssets> others;
    // The pointers lead into the others vector, so they hold only while this object lives and the
    // vector is not resized. Their order is the order in which the zones are searched.
    std::vector<const ZoneAssets*> other_list() const {
        std::vector<const ZoneAssets*> out;
        for (const ZoneAssets& z : others) out.push_back(&z);
        return out;
    }
};

// Each entry makes one static model and is an index into spec.models, 0 for the rock, 1 for the
// crate placeholder and 2 for the one found nowhere; an empty entry makes a static model without a
// model.
StaticZones static_zones(std::vector<std::optional<std::size_t>> models_of_statics) {
    tools::FfRoomClipZone spec;
    spec.clip.name = ROOM_NAME;
    // Every model here and in the other zones has its own contents value, and the crates differ in
    // size as well, so a test can tell from a shape which model it came from.
    spec.models = {tools::ff_floor_xmodel("rock", 16, 1), tools::ff_floor_xmodel(",crate", 4, 0x20),
                   tools::ff_floor_xmodel(",nowhere", 4, 0x40, 0x80)};
    for (std::size_t k = 0; k < models_of_statics.size(); ++k) {
        // Spaces the static models 24 units apart along x, the first at 24.
        const float x = 24 + 24 * static_cast<float>(k);
        spec.clip.static_models.push_back({tools::FF_NULL, {x, 64, 0}, {8, 8, 8}});
    }
    spec.static_model_models = std::move(models_of_statics);
    StaticZones out;
    out.map = walked_zone(tools::ff_room_clip_zone(spec).writer);
    // These zones are walked with keep off, and their models can still be used by the build.
    out.others.push_back(walked_zone(tools::ff_xmodel_zone({tools::ff_floor_xmodel("barrel", 8, 2),
                                                            tools::ff_floor_xmodel("crate", 16, 4),
                                                            tools::ff_floor_xmodel("crate", 32, 8)}),
                                     false));
    out.others.push_back(walked_zone(tools::ff_xmodel_zone({tools::ff_floor_xmodel("crate", 64, 0x10)}), false));
    return out;
}

TEST(CollisionWorldCod4Static, ShapesFromZones) {
    // Rock, rock, the crate placeholder, the one found nowhere, then five
    // more rocks: nine shapes.
    const StaticZones zones = static_zones({0, 0, 1, 2, 0, 0, 0, 0, 0});
    const std::vector<const ZoneAssets*> others = zones.other_list();
    auto built = build_collision_world_cod4(zones.map, others);
    ASSERT_TRUE(built) << built.error().joined();
    const std::vector<StaticModelShape>& shapes = (*built)->static_shapes;
    ASSERT_EQ(shapes.size(), 9u);
    EXPECT_EQ(shapes[0].surfaces.get(), shapes[1].surfaces.get());
    EXPECT_EQ(shapes[0].surfaces.get(), shapes[8].surfaces.get());
    // Seven shapes use the rock and share one set of surfaces. A count of exactly 7 also means
    // that nothing else, such as a cache from the build, still holds on to it.
    EXPECT_EQ(shapes[0].surfaces.use_count(), 7);
    EXPECT_EQ(shapes[0].contents, 1u);
    // The first crate of the first other zone that has one.
    EXPECT_EQ(shapes[2].contents, 4u);
    ASSERT_EQ(shapes[2].surfaces->size(), 1u);
    EXPECT_EQ((*shapes[2].surfaces)[0].maxs[0], 16.0f);
    EXPECT_FALSE(shapes[2].skip);
    // Found nowhere: the placeholder's own surfaces, contents and flags.
    EXPECT_EQ(shapes[3].contents, 0x40u);
    EXPECT_TRUE(shapes[3].skip);
    EXPECT_EQ((*shapes[3].surfaces)[0].maxs[0], 4.0f);
    EXPECT_EQ(shapes[4].origin, (math::Vec3{120, 64, 0}));
    // Static model 4 stands at x = 24 + 24 · 4 = 120, and its bounds reach 8 to each side: 120 −
    // 8, 64 − 8 and 0 − 8.
    EXPECT_EQ(shapes[4].abs_mins, (math::Vec3{112, 56, -8}));

    // Nine shapes split into leaves of 4 and 5.
    const StaticTree& tree = (*built)->static_tree;
    // The root has count 0 and is no leaf. Its first child follows it at index 1, and its first
    // field gives the index of the second child.
    ASSERT_EQ(tree.nodes.size(), 3u);
    EXPECT_EQ(tree.nodes[0].count, 0u);
    EXPECT_EQ(tree.nodes[1].count, 4u);
    EXPECT_EQ(tree.nodes[tree.nodes[0].first].count, 5u);

    // A line down onto the first rock hits its triangle.
    world::ClipTraceResult record;
    // The line passes 2 units from the rock's origin in x and y, inside its triangle.
    const auto hit = trace_static_models_cod4(shapes, tree, {26, 66, 10}, {26, 66, -10}, 1, record);
    EXPECT_EQ(hit, std::optional<std::uint32_t>(0));
    // The line runs 20 units down and the trace stops 0.125 before the surface, so the fraction is
    // 9.875 / 20 = 0.49375, worked out in double and then rounded to float.
    EXPECT_EQ(record.fraction, static_cast<float>((10 - 0.125) / 20));
    EXPECT_EQ(record.normal, (math::Vec3{0, 0, 1}));
}

TEST(CollisionWorldCod4Static, TheFuzzSeedWithModelsBuilds) {
    // The seed that carries the zone walk's fuzzing into the world build.
    for (const auto& [name, image] : tools::ff_seed_zones()) {
        if (name != "box_room_models") continue;
        auto header = brov::cod4::testing::open_image(image);
        ASSERT_TRUE(header) << header.error().joined();
        Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), true);
        ASSERT_TRUE(walked) << walked.error().joined();
        auto built = build(*walked);
        ASSERT_TRUE(built) << built.error().joined();
        ASSERT_EQ((*built)->static_shapes.size(), 3u);
        EXPECT_EQ((*built)->static_shapes[0].surfaces, (*built)->static_shapes[1].surfaces);
        // Leaving here keeps the failure below for the case where no seed has the name, so that
        // renaming the seed cannot turn this into a test that checks nothing.
        return;
    }
    ADD_FAILURE() << "no seed box_room_models";
}

TEST(CollisionWorldCod4Static, AStaticModelWithoutAModelFailsTheBuild) {
    const StaticZones zones = static_zones({0, std::nullopt});
    // Static model 0 has the rock and passes, so the error names index 1.
    EXPECT_EQ(build_error(zones.map), ROOM_NAME + ": static model 1 has no xmodel");
}

// A shape whose model is one upward triangle over local x, y ≥ 0, x + y ≤ 64
// at z = 0, placed at `origin` without rotation.
StaticModelShape floor_shape(const math::Vec3& origin, std::uint32_t contents = 1) {
    auto parts = std::make_shared<CollSurfaces>(1);
    world::CollisionPart& part = (*parts)[0];
    // Twelve numbers in three groups of four: the plane z = 0 facing up, then two equations that
    // give the position within the triangle as x / 64 and y / 64. The point (8, 8) gives 0.125 and
    // 0.125; both are at least 0 and their sum is at most 1, so it lies inside.
    part.triangles.push_back({0, 0, 1, 0, 1.0f / 64, 0, 0, 0, 0, 1.0f / 64, 0, 0});
    // The triangle is flat, so the bounds get one unit of depth above and below it.
    part.mins = {0, 0, -1};
    part.maxs = {64, 64, 1};
    // The same contents go on the part and on the shape, so a shape that misses the mask does so
    // at both levels.
    part.contents = contents;
    part.surface_flags = 0x40;
    StaticModelShape shape;
    shape.surfaces = parts;
    shape.origin = origin;
    shape.axis = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    shape.abs_mins = {origin[0], origin[1], origin[2] - 1};
    shape.abs_maxs = {origin[0] + 64, origin[1] + 64, origin[2] + 1};
    shape.contents = contents;
    return shape;
}

TEST(StaticModelTraceCod4, NearestShapeAlongTheLine) {
    struct Case {
        const char* name;
        std::vector<StaticModelShape> shapes;
        math::Vec3 start, end;
        float fraction_before;
        std::optional<std::uint32_t> hit;
    };
    StaticModelShape skipped = floor_shape({0, 0, 0});
    skipped.skip = true;
    // A line from z = 10 to −10 meets a floor at 0 at fraction 0.49375, so a record already at 0.3
    // is kept. With floors at −4 and 4 the fractions are 0.69375 and 0.29375, and index 1 wins
    // although it comes later. Mask 3 shares a bit with contents 1 but none with contents 4.
    const std::vector<Case> cases = {
        {"no shapes", {}, {8, 8, 10}, {8, 8, -10}, 1, std::nullopt},
        {"misses every leaf", {floor_shape({0, 0, 0})}, {500, 8, 10}, {500, 8, -10}, 1, std::nullopt},
        {"skip flag", {skipped}, {8, 8, 10}, {8, 8, -10}, 1, std::nullopt},
        {"contents miss the mask", {floor_shape({0, 0, 0}, 4)}, {8, 8, 10}, {8, 8, -10}, 1, std::nullopt},
        {"behind a nearer hit", {floor_shape({0, 0, 0})}, {8, 8, 10}, {8, 8, -10}, 0.3f, std::nullopt},
        {"hit", {floor_shape({0, 0, 0})}, {8, 8, 10}, {8, 8, -10}, 1, 0},
        {"equal fractions keep the lower index", {floor_shape({0, 0, 0}), floor_shape({0, 0, 0})}, {8, 8, 10},
         {8, 8, -10}, 1, 0},
        {"the nearer of two", {floor_shape({0, 0, -4}), floor_shape({0, 0, 4})}, {8, 8, 10}, {8, 8, -10}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StaticTree tree = build_static_tree(c.shapes);
        world::ClipTraceResult record;
        record.fraction = c.fraction_before;
        record.walkable = 1;
        // A value no shape here has, so the checks can tell a record that was filled in from one
        // left alone. The walkable flag set above must survive in both situations.
        record.contents = 0x99;
        const world::ClipTraceResult before = record;
        EXPECT_EQ(trace_static_models_cod4(c.shapes, tree, c.start, c.end, 3, record), c.hit);
        EXPECT_EQ(record.walkable, 1);
        if (!c.hit) {
            // A miss must leave the whole record as it was, since the caller may hold an earlier
            // hit in it.
            expect_same_trace(record, before);
            continue;
        }
        // An unrotated shape at the origin sees the world segment itself.
        world::ClipTraceResult direct;
        const StaticModelShape& hit = c.shapes[*c.hit];
        // With an identity axis the move into the shape's frame is just a subtraction: for the
        // floor at z = 4, the start at 10 becomes 6 and the end at −10 becomes −14.
        const math::Vec3 local_start{c.start[0] - hit.origin[0], c.start[1] - hit.origin[1], c.start[2] - hit.origin[2]};
        const math::Vec3 local_end{c.end[0] - hit.origin[0], c.end[1] - hit.origin[1], c.end[2] - hit.origin[2]};
        ASSERT_TRUE(world::test_entity_shape_hit_cod4(*hit.surfaces, local_start, local_end, 3, direct));
        EXPECT_EQ(record.fraction, direct.fraction);
        EXPECT_EQ(record.normal, (math::Vec3{0, 0, 1}));
        EXPECT_EQ(record.contents, 1u);
        EXPECT_EQ(record.surface_flags, 0x40u);
    }
}

TEST(StaticModelTraceCod4, NormalComesBackRotatedAndNormalised) {
    // Rows of the inverse of a rotation by 90 degrees about x scaled by 2:
    // the model's up is the world's −y.
    StaticModelShape shape = floor_shape({0, 0, 0});
    // A point goes into the local frame as x · row 0 + y · row 1 + z · row 2. The start (16, −20,
    // 16) becomes (8, 8, 10) and the end (16, 20, 16) becomes (8, 8, −10), which crosses the
    // triangle from above.
    shape.axis = {{{0.5f, 0, 0}, {0, 0, -0.5f}, {0, 0.5f, 0}}};
    // The helper's bounds are for an unrotated shape, so they are replaced before the tree is
    // built from them. At scale 2, local x and y of 0 to 64 become world x and z of 0 to 128, and
    // the depth of ±1 becomes ±2 in y.
    shape.abs_mins = {0, -2, 0};
    shape.abs_maxs = {128, 2, 128};
    const std::vector<StaticModelShape> shapes = {shape};
    const StaticTree tree = build_static_tree(shapes);
    world::ClipTraceResult record;
    // World y = −20 is local z = 10.
    const auto hit = trace_static_models_cod4(shapes, tree, {16, -20, 16}, {16, 20, 16}, 1, record);
    ASSERT_EQ(hit, std::optional<std::uint32_t>(0));
    // Each row's product with the local normal (0, 0, 1) gives (0, −0.5, 0). Without normalising,
    // the inverse scale would stay in the length.
    EXPECT_EQ(record.normal, (math::Vec3{0, -1, 0}));
    // The fraction is that of the local line, which is 20 units long where the world line has 40.
    // The stop 0.125 before the surface is likewise measured in local units.
    EXPECT_EQ(record.fraction, static_cast<float>((10 - 0.125) / 20));
}

}  // namespace
}  // namespace brov::cod4::collision

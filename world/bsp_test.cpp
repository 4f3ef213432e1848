/*
 * Checks the version 59 BSP loader by damaging maps that are known to load. A fixture scene is
 * built in memory, edited in its decoded record or in its raw lump bytes, serialised by
 * write_bsp59 and parsed again, so an edit passes through the real file format. Most fault tests
 * are tables whose rows are compared by the innermost error text, with neighbouring rows that load
 * to pin a limit from both sides. Later tests call the record, node tree and visibility checks
 * directly, to reach states a parsed file cannot hold. The last group opens maps by name through a
 * fake asset source that records which paths were asked for, and once through a real mounted
 * archive.
 */
#include "world/bsp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "fs/asset_source_testing.h"
#include "fs/mount_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/bsp59.h"

namespace brov::world {
namespace {

using tools::Bsp59Map;
using tools::mutated;
using tools::scene_box_room;
using tools::write_bsp59;

// Packs words low byte first, as the lumps store them: 9 becomes 09 00 00 00. The shifts make the
// result independent of the host's byte order.
std::vector<std::uint8_t> le32(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
    return out;
}

// A soup of three vertices and one triangle over them.
void add_soup(BspFileV59& r, std::uint16_t material) {
    // Both starts are taken before the arrays grow, so they point at the elements about to be
    // appended.
    const auto first_vertex = static_cast<std::uint32_t>(r.draw_verts.size());
    const auto first_index = static_cast<std::uint32_t>(r.draw_indices.size());
    r.draw_verts.resize(r.draw_verts.size() + 3);
    // Indices count from the soup's own first vertex, not from the start of the vertex array, so
    // 0, 1, 2 are right wherever the soup lands.
    r.draw_indices.insert(r.draw_indices.end(), {0, 1, 2});
    // The soup is not attached to a model here. Callers that want a model to own it raise that
    // model's soup_count themselves.
    r.soups.push_back({material, 0, first_vertex, 3, 3, first_index});
}

// Leaf data is split over three parallel arrays with one entry per leaf, so they must be resized
// together. Every leaf gets the same list, which makes the leaves' ranges overlap completely.
void set_leaf_count(BspFileV59& r, std::size_t n, BspLeafList list) {
    r.leaf_areas.assign(n, {0, 0, -1});
    r.leaf_lists.assign(n, list);
    r.leaf_extra.assign(n, {});
}

// Goes through the serialised bytes rather than checking the record directly, so header and raw
// lump overrides take effect as well as record edits.
Result<BspFileV59> load(const Bsp59Map& map) { return load_bsp_v59(write_bsp59(map)); }

// The innermost message of a failed load.
std::string load_error(const Bsp59Map& map) {
    // Success maps to a marker string, so rows that must load and rows that must fail can share
    // one string comparison.
    const auto r = load(map);
    if (r) return "(loaded)";
    return r.error().root();
}

// Writing and reading back must preserve the list sizes, and for partitions and entity text the
// contents too.
TEST(BspLoad, CannedScenesLoadAndKeepTheirLists) {
    const std::vector<std::pair<const char*, Bsp59Map>> scenes = {
        {"box room", tools::scene_box_room()},
        {"door and trigger", tools::scene_room_with_door_and_trigger()},
        {"patch", tools::scene_room_with_patch()},
        {"terrain", tools::scene_room_with_terrain()},
        {"area tree", tools::scene_area_tree()},
    };
    for (const auto& [name, map] : scenes) {
        SCOPED_TRACE(name);
        const auto loaded = load(map);
        ASSERT_TRUE(loaded) << loaded.error().joined();
        const BspFileV59& m = *loaded;
        EXPECT_EQ(m.materials.size(), map.record.materials.size());
        EXPECT_EQ(m.brushes.size(), map.record.brushes.size());
        EXPECT_EQ(m.brush_sides.size(), map.record.brush_sides.size());
        EXPECT_EQ(m.models.size(), map.record.models.size());
        EXPECT_EQ(m.nodes.size(), map.record.nodes.size());
        EXPECT_EQ(m.leaf_areas.size(), map.record.leaf_areas.size());
        EXPECT_EQ(m.leaf_partitions, map.record.leaf_partitions);
        EXPECT_EQ(m.partition_refs, map.record.partition_refs);
        EXPECT_EQ(m.entity_string, map.record.entity_string);
        EXPECT_EQ(m.pvs.has_value(), map.record.pvs.has_value());
        // A brush takes only 4 bytes in the file and first_side is not among them. The reader
        // rebuilds it as a running sum of the side counts, so comparing it brush by brush catches
        // a sum that drifts.
        for (std::size_t i = 0; i < m.brushes.size(); ++i) {
            EXPECT_EQ(m.brushes[i].first_side, map.record.brushes[i].first_side);
        }
    }
}

TEST(BspLoad, ReadsEveryFieldOfTheRecords) {
    Bsp59Map map = tools::scene_room_with_door_and_trigger();
    // Four different bytes, so a swapped byte order or a neighbouring field read in its place
    // would show.
    map.record.materials[0].surface_flags = 0x12345678;
    add_soup(map.record, 1);
    // Nearly every component differs from the others, so a field read from a wrong offset within
    // the vertex gives a visibly wrong number.
    map.record.draw_verts[1] = {{1, 2, 3}, {4, 5}, {6, 7}, {0, 0, 1}, {9, 8, 7, 6}};
    const auto m = load(map);
    ASSERT_TRUE(m) << m.error().joined();
    EXPECT_EQ(m->materials[0].name, "textures/common/caulk");
    EXPECT_EQ(m->materials[0].surface_flags, 0x12345678u);
    EXPECT_EQ(m->materials[0].content_flags, 1u);
    // The room itself takes brushes 0 to 5, so the second model's brushes start at 6.
    EXPECT_EQ(m->models[1].first_brush, 6u);
    EXPECT_EQ(m->models[2].mins, (math::Vec3{-120, -32, 0}));
    // Seven brushes of six sides come before brush 7: 7 * 6 = 42.
    EXPECT_EQ(m->brush(7).first_side, 42u);
    // The first six sides of a brush hold the bits of a float distance in the word that later
    // sides use for a plane number.
    EXPECT_EQ(m->brush_side(0).plane_or_dist, tools::bsp_float_bits(-272.0f));
    const BspDrawVert& v = m->draw_vert(1);
    EXPECT_EQ(v.xyz, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(v.st, (std::array<float, 2>{4, 5}));
    EXPECT_EQ(v.lightmap_st, (std::array<float, 2>{6, 7}));
    EXPECT_EQ(v.color, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_EQ(m->soup(0).material, 1);
    // A negative child c names leaf -1 - c, so -1 is leaf 0 and -2 is leaf 1. A child of zero or
    // more is a node number.
    EXPECT_EQ(m->node(0).children, (std::array<std::int32_t, 2>{-1, -2}));
    EXPECT_EQ(m->node(0).maxs, (std::array<std::int32_t, 3>{272, 272, 272}));
}

// One way to damage a map and the outcome expected from it. The edit may touch the decoded record,
// the header values or a lump's raw bytes.
struct FaultRow {
    const char* name;
    std::function<void(Bsp59Map&)> edit;
    const char* message;  // the innermost message; "(loaded)" when the map loads
};

// Each row edits its own copy of the base, so rows do not build on each other and their order does
// not matter. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
void run_rows(const Bsp59Map& base, const std::vector<FaultRow>& rows) {
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(load_error(mutated(base, row.edit)), row.message);
    }
}

TEST(BspLoad, HeaderAndLumpFaults) {
    const Bsp59Map base = scene_box_room();
    // The brush side lump is moved so that it ends exactly at the end of the file, at offset
    // file_size - sides_length, and then one byte further. The first must load and the second must
    // not, which fixes the bound as inclusive of the file's end.
    const std::size_t file_size = write_bsp59(base).size();
    const std::size_t sides_length = base.record.brush_sides.size() * BSP_BRUSH_SIDE_SIZE;
    run_rows(base, {
        {"magic RBSP", [](Bsp59Map& m) { m.magic = {'R', 'B', 'S', 'P'}; }, "not an IBSP file (magic [82, 66, 83, 80])"},
        {"version 58", [](Bsp59Map& m) { m.version = 58; }, "unsupported BSP version 58, expected 59 (CoD1/UO)"},
        {"header cut", [](Bsp59Map& m) { m.truncate_to = 271; }, "file too small to be a BSP"},
        {"lump one byte past the end",
         [&](Bsp59Map& m) { m.lump_offset[3] = static_cast<std::uint32_t>(file_size - sides_length + 1); },
         "lump 3 out of bounds"},
        {"lump ending at the end",
         [&](Bsp59Map& m) { m.lump_offset[3] = static_cast<std::uint32_t>(file_size - sides_length); }, "(loaded)"},
        {"lump offset and length near 2^32",
         [](Bsp59Map& m) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which would look like an end well
             // inside the file. The sum has to be formed in a wider type for this row to fail as
             // expected.
             m.lump_offset[27] = 0xFFFFFFF0u;
             m.lump_length[27] = 0x20;
         },
         "lump 27 out of bounds"},
        {"5-byte brush lump", [](Bsp59Map& m) { m.lump_bytes[4] = {1, 2, 3, 4, 5}; }, "brush lump size 5 not divisible by 4"},
        {"material lump", [](Bsp59Map& m) { m.lump_bytes[0] = std::vector<std::uint8_t>(73); },
         "materials lump size 73 not divisible by 72"},
        {"lightmap lump", [](Bsp59Map& m) { m.lump_bytes[1] = std::vector<std::uint8_t>(10); },
         "lightmap lump size 10 not divisible by 786432"},
        {"soup lump", [](Bsp59Map& m) { m.lump_bytes[6] = std::vector<std::uint8_t>(15); },
         "triangle soup lump size 15 not divisible by 16"},
        {"leaf lump", [](Bsp59Map& m) { m.lump_bytes[21] = std::vector<std::uint8_t>(37); },
         "leafs lump size 37 not divisible by 36"},
        {"model lump", [](Bsp59Map& m) { m.lump_bytes[27] = std::vector<std::uint8_t>(47); },
         "model lump size 47 not divisible by 48"},
    });
}

// The base has six brushes of six sides, two materials, one plane and one model, and gains one
// soup of three vertices and three indices. The limits in the rows follow from these counts.
TEST(BspLoad, BrushSoupAndModelFaults) {
    Bsp59Map base = scene_box_room();
    add_soup(base.record, 1);  // the last of two materials
    // Gives the soup to the only model, so moving first_soup to 1 asks for the range 1..2 of a
    // single soup.
    base.record.models[0].soup_count = 1;
    run_rows(base, {
        {"soup names the last material", [](Bsp59Map&) {}, "(loaded)"},
        {"side counts one short",
         [](Bsp59Map& m) {
             // Two brushes with 6 + 5 sides leave one of the twelve sides unclaimed. The model
             // still asks for six brushes at this point, so the expected message also shows that
             // side coverage is checked before model ranges.
             m.record.brushes.resize(2);
             m.record.brush_sides.resize(12);
             m.record.brushes[1].side_count = 5;
         },
         "brush side counts (11) do not cover the brushside lump (12)"},
        {"soup material past the list", [](Bsp59Map& m) { m.record.soups[0].material = 2; },
         "soup 0 references material 2 out of range"},
        {"soup vertex range", [](Bsp59Map& m) { m.record.soups[0].first_vertex = 1; }, "soup 0 vertex range out of bounds"},
        {"soup index range", [](Bsp59Map& m) { m.record.soups[0].index_count = 4; }, "soup 0 index range out of bounds"},
        {"soup index past its vertices", [](Bsp59Map& m) { m.record.draw_indices[2] = 3; },
         "soup 0 has an index past its 3 vertices"},
        {"no models", [](Bsp59Map& m) { m.record.models.clear(); }, "BSP has no models"},
        {"model brush range", [](Bsp59Map& m) { m.record.models[0].brush_count = 7; }, "model 0 brush range out of bounds"},
        {"model soup range", [](Bsp59Map& m) { m.record.models[0].first_soup = 1; },
         "model 0 triangle soup range out of bounds"},
        {"5-sided brush",
         [](Bsp59Map& m) {
             // The side is removed along with the count. Otherwise the totals would disagree and
             // the coverage error would hide the minimum of six sides.
             m.record.brushes[0].side_count = 5;
             m.record.brush_sides.erase(m.record.brush_sides.begin() + 5);
         },
         "brush 0 has fewer than 6 sides"},
        {"six sides of arbitrary floats",
         [](Bsp59Map& m) {
             // These words are huge as plane numbers and NaN as floats. They load because the
             // first six sides are distances, which are neither looked up as planes nor required
             // to be finite.
             for (int k = 0; k < 6; ++k) m.record.brush_sides[k].plane_or_dist = 0xFFFFFFFFu - k;
         },
         "(loaded)"},
        {"brush material", [](Bsp59Map& m) { m.record.brushes[3].material = 2; }, "brush 3 material out of range"},
        {"seventh side's plane",
         [](Bsp59Map& m) {
             // Index 6 is the first side whose word is a plane number. Inserting there keeps the
             // later brushes' sides aligned with their counts, and plane 1 is one past the single
             // plane.
             m.record.brushes[0].side_count = 7;
             m.record.brush_sides.insert(m.record.brush_sides.begin() + 6, BspBrushSide{1, 0});
         },
         "brush 0 references plane out of range"},
        {"seventh side's plane in range",
         [](Bsp59Map& m) {
             // The same seven-sided brush naming plane 0, so the row above can only have failed
             // because of the plane number.
             m.record.brushes[0].side_count = 7;
             m.record.brush_sides.insert(m.record.brush_sides.begin() + 6, BspBrushSide{0, 0});
         },
         "(loaded)"},
    });
}

// Covers the collision partitions and the leaf lists that refer to them, each on the smallest
// scene that contains the kind in question.
TEST(BspLoad, PartitionAndLeafFaults) {
    const Bsp59Map patch = tools::scene_room_with_patch();
    const Bsp59Map terrain = tools::scene_room_with_terrain();
    // The record holds leaf partitions already resolved to references, so a bad raw number can
    // only be written through leaf_partition_numbers. The scene has one partition, which makes
    // number 1 the first invalid one.
    run_rows(patch, {
        {"lump-23 number past lump 24", [](Bsp59Map& m) { m.leaf_partition_numbers = std::vector<std::uint32_t>{1}; },
         "leaf partition 0 past lump 24"},
        {"patch material", [](Bsp59Map& m) { m.record.patch_partitions[0].material = 2; },
         "collision partition 0 material out of range"},
        {"patch points", [](Bsp59Map& m) { m.record.patch_partitions[0].width = 4; },
         "patch partition 0 control points out of range"},
        {"leaf partition range", [](Bsp59Map& m) { m.record.leaf_lists[1].leaf_partition_count = 2; },
         "leaf 1 lists out of bounds"},
    });
    // An index count of 5 does not make whole triangles. Terrain indices are relative to the
    // partition's own vertices, so with four of them the value 4 is the first that is too large.
    run_rows(terrain, {
        {"terrain vertices", [](Bsp59Map& m) { m.record.terrain_partitions[0].vertex_count = 5; },
         "terrain partition 0 out of range"},
        {"terrain index count", [](Bsp59Map& m) { m.record.terrain_partitions[0].index_count = 5; },
         "terrain partition 0 out of range"},
        {"terrain index", [](Bsp59Map& m) { m.record.collision_indices[4] = 4; },
         "terrain partition 0 index past its vertices"},
    });
    const Bsp59Map room = scene_box_room();
    run_rows(room, {
        {"leaf brush range", [](Bsp59Map& m) { m.record.leaf_lists[0].first_leaf_brush = 1; },
         "leaf 0 lists out of bounds"},
        {"leaf brush past lump 4", [](Bsp59Map& m) { m.record.leaf_brushes[5] = 6; }, "a leaf brush past lump 4"},
        {"leaf lists at 4 times",
         [](Bsp59Map& m) {
             // The lump shrinks to one entry that four leaves each list, giving a total of 4
             // against a limit of 4 * 1. Overlap is allowed up to and including that total.
             m.record.leaf_brushes = {0};
             set_leaf_count(m.record, 4, {0, 1, 0, 0});
         },
         "(loaded)"},
        {"leaf lists one past 4 times",
         [](Bsp59Map& m) {
             // A fifth leaf brings the total to 5, past 4 * 1, although each leaf's range is valid
             // on its own.
             m.record.leaf_brushes = {0};
             set_leaf_count(m.record, 5, {0, 1, 0, 0});
         },
         "leaf lists overlap past 4 times their lumps"},
        {"leaf cell -1 without cells", [](Bsp59Map&) {}, "(loaded)"},
        {"leaf cell equal to the cell count",
         [](Bsp59Map& m) {
             // With one cell, 1 is the first number out of range. A cell of -1 means that the leaf
             // belongs to none, which is why the row before loads without any cells.
             m.record.cells.resize(1);
             m.record.leaf_areas[0].cell = 1;
         },
         "leaf 0 cell out of bounds"},
        {"leaf cell below the cell count",
         [](Bsp59Map& m) {
             // The highest valid number for a single cell, paired with the row above to pin the
             // limit.
             m.record.cells.resize(1);
             m.record.leaf_areas[0].cell = 0;
         },
         "(loaded)"},
    });
}

// The box room has none of these structures, so the base gets one of each, linked to each other.
// Raising one count or number by one is then enough to leave its range.
TEST(BspLoad, CellPortalCullAndOccluderFaults) {
    Bsp59Map base = scene_box_room();
    BspFileV59& r = base.record;
    add_soup(r, 0);
    r.models[0].soup_count = 1;
    r.cull_groups = {{{0, 0, 0}, {1, 1, 1}, 0, 1}};
    r.cull_indices = {0};
    r.portal_verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // After the bounds come the aabb root and then three pairs of first and count: portals, cull
    // indices and occluder indices. Each pair covers the single entry that exists.
    r.cells = {{{0, 0, 0}, {1, 1, 1}, 0, 0, 1, 0, 1, 0, 1}};
    r.portals = {{0, 0, 0, 4}};
    r.occluders = {{0, 1, 1, 0, 2, 2}};
    r.occluder_planes = {0};
    // Edge vertices are stored as the low eight bits of an absolute vertex number. The occluder
    // starts at vertex 2 and has two, so 2 and 3 become 0 and 1 after the start is subtracted.
    r.occluder_edges = {{0, 0, 2, 3}};
    r.occluder_indices = {0};
    // The soup run row gives 65 nodes the same single soup, one more than the allowed 64 * 1. In
    // the edge rows 4 - 2 = 2 is past two vertices, and 1 - 2 wraps to 255 in eight bits and fails
    // the same comparison.
    run_rows(base, {
        {"all in range", [](Bsp59Map&) {}, "(loaded)"},
        {"any aabb root without aabb nodes", [](Bsp59Map& m) { m.record.cells[0].aabb_root = 0xFFFFFFFEu; }, "(loaded)"},
        {"aabb root past the nodes",
         [](Bsp59Map& m) {
             // One childless node over the only soup, so the node is valid and only the cell's
             // root, one past it, is at fault. Without nodes the root is not checked at all, as an
             // earlier row shows.
             m.record.aabb_nodes = {{0, 1, 0}};
             m.record.cells[0].aabb_root = 1;
         },
         "cell 0 aabb tree out of bounds"},
        {"aabb node children", [](Bsp59Map& m) { m.record.aabb_nodes = {{0, 1, 1}}; },
         "aabb node 0 child count out of bounds"},
        {"aabb node soups", [](Bsp59Map& m) { m.record.aabb_nodes = {{1, 1, 0}}; },
         "aabb node 0 soup range out of bounds"},
        {"aabb soup runs",
         [](Bsp59Map& m) { m.record.aabb_nodes.assign(65, BspAabbNode{0, 1, 0}); },
         "soup runs overlap past 64 times the soups"},
        {"cull group soups", [](Bsp59Map& m) { m.record.cull_groups[0].soup_count = 2; },
         "cull group 0 soup range out of bounds"},
        {"cull index", [](Bsp59Map& m) { m.record.cull_indices[0] = 1; }, "cull index 0 out of bounds"},
        {"portal plane", [](Bsp59Map& m) { m.record.portals[0].plane = 1; }, "portal 0 plane out of bounds"},
        {"portal cell", [](Bsp59Map& m) { m.record.portals[0].cell = 1; }, "portal 0 cell out of bounds"},
        {"portal vertices", [](Bsp59Map& m) { m.record.portals[0].vertex_count = 5; },
         "portal 0 vertex range out of bounds"},
        {"cell portals", [](Bsp59Map& m) { m.record.cells[0].portal_count = 2; }, "cell 0 portal range out of bounds"},
        {"cell cull indices", [](Bsp59Map& m) { m.record.cells[0].cull_index_count = 2; },
         "cell 0 cull index range out of bounds"},
        {"occluder planes", [](Bsp59Map& m) { m.record.occluders[0].plane_count = 2; }, "occluder planes out of range"},
        {"occluder edges", [](Bsp59Map& m) { m.record.occluders[0].edge_count = 2; }, "occluder edges out of range"},
        {"occluder verts", [](Bsp59Map& m) { m.record.occluders[0].first_vertex = 3; }, "occluder verts out of range"},
        {"occluder plane number", [](Bsp59Map& m) { m.record.occluder_planes[0] = 7; },
         "occluder references 7 out of plane range"},
        {"occluder edge plane", [](Bsp59Map& m) { m.record.occluder_edges[0].plane_b = 1; },
         "occluder edge plane sub-index out of range"},
        {"occluder edge vertex", [](Bsp59Map& m) { m.record.occluder_edges[0].vertex_b = 4; },
         "occluder edge vertex sub-index out of range"},
        {"occluder edge vertex below first wraps", [](Bsp59Map& m) { m.record.occluder_edges[0].vertex_a = 1; },
         "occluder edge vertex sub-index out of range"},
        {"occluder edge vertex in the low eight bits",
         [](Bsp59Map& m) {
             // There must be more than 258 vertices for the occluder's range 258..260 to be valid.
             // The portal still uses the first four, which resizing leaves in place.
             m.record.portal_verts.resize(300);
             m.record.occluders[0].first_vertex = 258;
             // Subtracting 2 from 3 and 2 gives 1 and 0, both inside the occluder's two vertices.
             // Comparing with the full 258 would refuse this edge.
             m.record.occluder_edges[0] = {0, 0, 3, 2};  // 258 & 0xff is 2
         },
         "(loaded)"},
        {"cell occluders", [](Bsp59Map& m) { m.record.cells[0].occluder_index_count = 2; },
         "cell 0 occluders out of range"},
        {"occluder index", [](Bsp59Map& m) { m.record.occluder_indices[0] = 1; }, "occluder index 1 out of range"},
    });
}

TEST(BspLoad, NodeFaults) {
    const Bsp59Map base = scene_box_room();
    // The room has one plane, one node and two leaves. So plane 1, node child 1 and child -3,
    // which is leaf 2, are each the first value out of range.
    run_rows(base, {
        {"node plane", [](Bsp59Map& m) { m.record.nodes[0].plane = 1; }, "node 0 plane out of bounds"},
        {"node leaf child", [](Bsp59Map& m) { m.record.nodes[0].children[1] = -3; }, "node 0 child -3 out of bounds"},
        {"node node child", [](Bsp59Map& m) { m.record.nodes[0].children[0] = 1; }, "node 0 child 1 out of bounds"},
        {"a cycle back to the root", [](Bsp59Map& m) { m.record.nodes[0].children[0] = 0; }, "node 0 is reached twice"},
    });

    const Bsp59Map shared = mutated(base, [](Bsp59Map& m) {
        // Node 2 hangs under both node 0 and node 1. There is no cycle, yet the load fails,
        // because a node may have only one parent.
        m.record.nodes = {{0, {1, 2}, {}, {}}, {0, {2, -1}, {}, {}}, {0, {-1, -2}, {}, {}}};
    });
    const auto twice = load(shared);
    ASSERT_FALSE(twice);
    // message() is the outer context of the error and root() its innermost cause, so both levels
    // are checked.
    EXPECT_EQ(twice.error().message(), "bsp nodes");
    EXPECT_EQ(twice.error().root(), "node 2 is reached twice");

    // Builds n nodes in a line, where node i lies i steps below the root and its other child is
    // leaf 0. Leaf 0 is thus named many times, which is allowed for leaves though not for nodes.
    const auto chain = [&](std::size_t n) {
        return mutated(base, [n](Bsp59Map& m) {
            m.record.nodes.clear();
            for (std::size_t i = 0; i + 1 < n; ++i) {
                m.record.nodes.push_back({0, {static_cast<std::int32_t>(i + 1), -1}, {}, {}});
            }
            // The last node ends the line with two leaves, since a further node number would be
            // out of range.
            m.record.nodes.push_back({0, {-1, -2}, {}, {}});
        });
    };
    // With 256 nodes the deepest is node 255 at depth 255, which loads. One more puts node 256 at
    // depth 256, the first depth refused.
    EXPECT_EQ(load_error(chain(256)), "(loaded)");
    const auto deep = load(chain(257));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().root(), "node 256 lies 256 deep");
    EXPECT_EQ(deep.error().message(), "bsp nodes");
}

// The loader reports bad children itself in other words before it walks the tree, so these
// messages appear only in a direct call. The node and leaf limits come first and are separate from
// the array's size.
TEST(BspNodeTree, ChildrenOutOfRangeWhenCalledDirectly) {
    const std::vector<BspNode> nodes = {{0, {1, -3}, {}, {}}, {0, {-1, -1}, {}, {}}};
    EXPECT_EQ(check_bsp_node_tree(2, 2, nodes).error().message(), "node 0: leaf 2 of 2");
    // A limit of 1 makes child 1 invalid although the array holds two nodes. The leaf limit is
    // raised to 3 so that leaf 2 passes and cannot be what fails.
    EXPECT_EQ(check_bsp_node_tree(1, 3, nodes).error().message(), "node 0: child 1 of 1");
    // An empty tree is valid, with no root required.
    EXPECT_TRUE(check_bsp_node_tree(0, 0, {}));
}

TEST(BspPvs, LumpShapes) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;  // "" when it parses
    };
    // An 8-byte header followed by nine rows of one byte. The size is right, so what fails is that
    // eight bits cannot hold one bit for each of nine clusters.
    std::vector<std::uint8_t> nine = le32({9, 1});
    nine.resize(8 + 9);
    // Eight clusters fit one byte exactly, the largest count for this row size.
    std::vector<std::uint8_t> eight = le32({8, 1});
    eight.resize(8 + 8);
    // In the missing rows case, 12 bytes less the header leave 4, while 2 * 3 = 6 are needed. In
    // the last row the product would wrap to 1 in 32 bits and the 8 bytes present would seem
    // enough, so it must be computed in 64.
    const std::vector<Row> rows = {
        {"9 clusters, 1-byte rows", nine, "a 1-byte row cannot address 9 clusters"},
        {"8 clusters, 1-byte rows", eight, ""},
        {"negative header", le32({0xFFFFFFFFu, 1}), "pvs header is negative: -1 clusters, 1 bytes a row"},
        {"short header", {1, 2, 3}, "pvs lump too short for its header"},
        {"rows missing", le32({2, 3, 0}), "pvs lump holds 4 bytes, 6 needed for 2 rows of 3"},
        {"products in 64 bits", le32({0x7FFFFFFFu, 0x7FFFFFFFu, 0, 0}),
         "pvs lump holds 8 bytes, 4611686014132420609 needed for 2147483647 rows of 2147483647"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = parse_pvs_lump(row.bytes);
        if (*row.message) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), row.message);
        } else {
            ASSERT_TRUE(r) << r.error().message();
        }
    }
}

TEST(BspPvs, KeepsOnlyTheDeclaredRowsAndAnEmptyLumpIsNone) {
    // An absent table is a success holding no value, which callers can tell apart from a malformed
    // lump.
    const auto empty = parse_pvs_lump({});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());

    Bsp59Map map = scene_box_room();
    // Two rows of one byte are declared but four bytes are stored. The surplus is accepted and
    // dropped, so rows keeps only the first two.
    map.record.pvs = BspPvs{2, 1, {0x01, 0x02, 0x03, 0x04}};
    const auto m = load(map);
    ASSERT_TRUE(m) << m.error().joined();
    ASSERT_TRUE(m->pvs);
    EXPECT_EQ(m->pvs->cluster_count, 2);
    EXPECT_EQ(m->pvs->row_bytes, 1);
    EXPECT_EQ(m->pvs->rows, (std::vector<std::uint8_t>{0x01, 0x02}));

    map.record.pvs.reset();
    const auto none = load(map);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->pvs);

    // The size matches nine one-byte rows, so the same refusal as in the direct call must reach
    // the caller through the whole loader.
    map.record.pvs = BspPvs{9, 1, std::vector<std::uint8_t>(9)};
    EXPECT_EQ(load_error(map), "a 1-byte row cannot address 9 clusters");
}

// These lumps may have any length: the reader keeps the whole records and ignores a partial one at
// the end, where other lumps would be refused for their size.
TEST(BspLoad, UncheckedLumpsAndTexts) {
    Bsp59Map map = tools::scene_room_with_patch();
    std::vector<std::uint8_t> partitions = tools::encode_bsp59_lump(map, LUMP_COLLISION_PARTITIONS);
    const std::vector<std::uint8_t> one = partitions;
    partitions.insert(partitions.end(), one.begin(), one.end());
    partitions.insert(partitions.end(), 8, 0xEE);
    // Two 16-byte records and an 8-byte tail make 40. The assertion guards the record size that
    // the counts below rely on.
    ASSERT_EQ(partitions.size(), 40u);
    map.lump_bytes[LUMP_COLLISION_PARTITIONS] = partitions;
    // Five bytes give the words 0x0201 and 0x0403, low byte first, and the fifth byte is dropped.
    map.lump_bytes[LUMP_19_WORDS] = {1, 2, 3, 4, 5};
    // Two whole records and 71 bytes, one short of a third.
    map.lump_bytes[LUMP_30_RECORDS] = std::vector<std::uint8_t>(72 * 2 + 71, 7);
    map.lump_bytes[LUMP_32_BYTES] = {9, 8, 7};
    // The text ends at the first zero, so the padding must not show up in the loaded string.
    map.lump_bytes[LUMP_ENTITIES] = {'{', '}', 0, 0, 0};
    // A 64-byte name with no zero, and backslashes between the words.
    std::string name = "textures\\wall\\";
    // Filling all 64 bytes leaves no terminator, so the reader has to stop at the field's width.
    // The backslashes come back as forward slashes.
    name.resize(64, 'x');
    map.record.materials[1].name = name;

    const auto m = load(map);
    ASSERT_TRUE(m) << m.error().joined();
    EXPECT_EQ(m->partition_refs.size(), 2u);
    EXPECT_EQ(m->patch_partitions.size(), 2u);
    EXPECT_EQ(m->lump19_words, (std::vector<std::uint16_t>{0x0201, 0x0403}));
    EXPECT_EQ(m->lump30_records.size(), 2u);
    EXPECT_EQ(m->lump32_bytes, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(m->entity_string, "{}");
    std::string expected = "textures/wall/";
    expected.resize(64, 'x');
    EXPECT_EQ(m->materials[1].name, expected);
}

// The entity text is the map's own 8-bit text: a byte that is no UTF-8 is
// its Latin-1 letter, while an ill-formed material name is replaced.
TEST(BspLoad, TheEntityTextReadsAsLatin1AndIllFormedNamesAreReplaced) {
    Bsp59Map map = scene_box_room();
    // 0xFF never occurs in UTF-8, but as Latin-1 it is U+00FF, which the loaded string holds in
    // its UTF-8 form.
    map.lump_bytes[LUMP_ENTITIES] = {'a', 0xFF, 'b', 0};
    // 0xC3 opens a two-byte sequence that never continues. It is replaced by U+FFFD, the bytes EF
    // BF BD in the expected name.
    map.record.materials[0].name = std::string("a\xC3", 2);
    const auto m = load(map);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->entity_string, "a\u00FF" "b");
    EXPECT_EQ(m->materials[0].name, "a\xEF\xBF\xBD");
}

// Checks records that never passed through a file. The second argument says whether at least one
// model is required.
TEST(BspRecordCheck, HandFilledRecords) {
    BspFileV59 record = scene_box_room().record;
    EXPECT_TRUE(check_bsp_record(record, true));

    BspFileV59 plane_past = record;
    plane_past.brushes[0].side_count = 7;
    plane_past.brush_sides.insert(plane_past.brush_sides.begin() + 6, BspBrushSide{5, 0});
    // No reader recomputes first_side here, so each later brush has to be moved past the inserted
    // side by hand or its range would be wrong.
    for (std::size_t i = 1; i < plane_past.brushes.size(); ++i) plane_past.brushes[i].first_side += 1;
    const auto bad = check_bsp_record(plane_past, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "brush 0 references plane out of range");

    // Only materials and one soup, with no brushes, models or nodes. It passes when models are
    // optional and fails on the missing model when they are not.
    BspFileV59 soup_only;
    soup_only.materials = record.materials;
    add_soup(soup_only, 0);
    EXPECT_TRUE(check_bsp_record(soup_only, false));
    EXPECT_EQ(check_bsp_record(soup_only, true).error().message(), "BSP has no models");

    // Ranges the file reader guarantees by construction.
    BspFileV59 shifted = record;
    // Brush 5 should start at 30. From 31 its six sides end at 37, past the 36 that exist.
    shifted.brushes[5].first_side = 31;
    EXPECT_EQ(check_bsp_record(shifted, true).error().message(), "brush 5 side range out of bounds");
    BspFileV59 dangling = tools::scene_room_with_patch().record;
    // The patch scene has no terrain partition, so terrain 0 refers to nothing.
    dangling.leaf_partitions[0] = {BSP_PARTITION_TERRAIN, 0};
    EXPECT_EQ(check_bsp_record(dangling, true).error().message(), "leaf partition 0 past lump 24");
    // Starts from a fresh scene, so the fault planted above is gone and only the new one can be
    // reported.
    dangling = tools::scene_room_with_patch().record;
    // 7 is neither of the two partition kinds, so the reference cannot be resolved.
    dangling.partition_refs[0] = {7, 0};
    EXPECT_EQ(check_bsp_record(dangling, true).error().message(), "collision partition 0 names no partition");
}

// The indexed accessors check their argument and throw, rather than return an error as the loader
// does. Brush 5 is the last valid one and 6 the first that throws.
TEST(BspRecordCheck, OutOfRangeReadsRaiseTheInternalError) {
    const BspFileV59 record = scene_box_room().record;
    EXPECT_NO_THROW((void)record.brush(5));
    EXPECT_THROW((void)record.brush(6), InternalError);
    EXPECT_THROW((void)record.plane(1), InternalError);
    EXPECT_THROW((void)record.leaf_partition(0), InternalError);
    EXPECT_THROW((void)record.model(1), InternalError);
}

TEST(BspLeafPartitions, MapsNumbersThroughTheReferences) {
    const std::vector<BspPartitionRef> refs = {{BSP_PARTITION_PATCH, 0}, {BSP_PARTITION_TERRAIN, 0}};
    // Repeated and unordered numbers are allowed, and the result keeps the order of the input.
    const std::vector<std::uint32_t> numbers = {1, 0, 1};
    const auto mapped = map_leaf_partitions(numbers, refs);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, (std::vector<BspPartitionRef>{refs[1], refs[0], refs[1]}));
    // Number 2 equals the count of references and so is one too large. The message names its
    // position in the list, 1, and not the number itself.
    const std::vector<std::uint32_t> past = {0, 2};
    EXPECT_EQ(map_leaf_partitions(past, refs).error().message(), "leaf partition 1 past lump 24");
}

// ---------------------------------------------------------------------------
// Opening through an asset source.

class FakeSource : public fs::testing::AssetSourceTesting {
public:
    GameKind kind = GameKind::Cod1;
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::vector<std::string> failing;  // present but unreadable
    // Paths in the order they were tested, which lets a test prove the search order or that no
    // lookup took place. It is mutable because has_file is const.
    mutable std::vector<std::string> asked;
    mutable fs::AssetStore store;

    GameKind game_kind() const override { return kind; }
    // Only this call is recorded. Reads leave asked unchanged.
    bool has_file(std::string_view path) const override {
        asked.emplace_back(path);
        return files.count(std::string(path)) != 0;
    }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        // Tested before files, so a path listed in both exists for has_file yet cannot be read.
        for (const std::string& f : failing) {
            if (f == path) return std::nullopt;
        }
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    fs::AssetStore& asset_store() const override { return store; }
};

TEST(OpenBsp, RefusesOtherGames) {
    FakeSource source;
    source.kind = GameKind::Cod2;
    EXPECT_EQ(open_bsp(source, "mp_toujane").error().message(), "map mp_toujane: Cod2 maps are not IBSP 59");
    source.kind = GameKind::Cod4;
    // This refusal repeats the name as it was given, while the not-found message shows it in lower
    // case.
    EXPECT_EQ(open_bsp(source, "MP_Crash").error().message(), "map MP_Crash: Cod4 maps are not IBSP 59");
    // The game is checked before any lookup, so the source was not asked about a single path.
    EXPECT_TRUE(source.asked.empty());
}

TEST(OpenBsp, LooksUpTheLowerCasedNameInBothFolders) {
    const std::vector<std::uint8_t> room = write_bsp59(scene_box_room());
    Bsp59Map other = scene_box_room();
    // A different entity text marks this map, so the tests below can tell which of the two files
    // was opened.
    other.record.entity_string = "{\n\"classname\" \"worldspawn\"\n}\n";
    const std::vector<std::uint8_t> second = write_bsp59(other);

    FakeSource source;
    EXPECT_EQ(open_bsp(source, "MP_Harbor").error().message(), "map mp_harbor not found in the mounted paks");
    // Both folders are tried with the lower-cased name, the plain maps folder first.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"maps/mp_harbor.bsp", "maps/mp/mp_harbor.bsp"}));

    source.files["maps/mp/mp_harbor.bsp"] = second;
    auto m = open_bsp(source, "MP_Harbor");
    ASSERT_TRUE(m) << m.error().joined();
    EXPECT_EQ(m->entity_string, other.record.entity_string);

    // With the map now present in both folders, the first one searched must win.
    source.files["maps/mp_harbor.bsp"] = room;
    m = open_bsp(source, "MP_Harbor");
    ASSERT_TRUE(m) << m.error().joined();
    EXPECT_EQ(m->entity_string, scene_box_room().record.entity_string);
}

TEST(OpenBsp, ReadFailureNamesThePath) {
    FakeSource source;
    // The file exists but has no bytes. Since it is also marked as failing, the result must be a
    // read error and not a complaint about its size.
    source.files["maps/mp/mp_harbor.bsp"] = {};
    source.failing = {"maps/mp/mp_harbor.bsp"};
    const auto r = open_bsp(source, "mp_harbor");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "reading maps/mp/mp_harbor.bsp");
    // The source reports only absence; it has logged the reason itself.
    EXPECT_TRUE(r.error().causes().empty());
}

// Runs the whole path from an archive on disk to a loaded map, again with an upper-case request
// for a lower-case entry.
TEST(OpenBsp, OpensAMapFromAMountedArchive) {
    brov::testing::TempDir dir;
    const std::filesystem::path main = dir.path() / "main";
    std::filesystem::create_directories(main);
    ASSERT_TRUE(tools::write_bsp59_pk3(main / "pak0.pk3", "maps/mp/mp_box.bsp", write_bsp59(scene_box_room())));
    auto mounted = fs::testing::mount_pk3_fixture(main, std::nullopt, false);
    ASSERT_TRUE(mounted) << mounted.error().joined();
    // Locals are destroyed in reverse order, so the source goes before the mounted set, and the
    // set before the temporary directory.
    fs::FileSetSource source(**mounted);
    auto m = open_bsp(source, "MP_Box");
    ASSERT_TRUE(m) << m.error().joined();
    EXPECT_EQ(m->entity_string, scene_box_room().record.entity_string);
    EXPECT_EQ(open_bsp(source, "mp_none").error().message(), "map mp_none not found in the mounted paks");
}

TEST(OpenBsp, HeaderChecksBeforeTheLoader) {
    // The magic and a little-endian version 59, which is just enough for the checks made before
    // the loader.
    std::vector<std::uint8_t> short_ibsp = {'I', 'B', 'S', 'P', 59, 0, 0, 0};
    std::vector<std::uint8_t> v58 = short_ibsp;
    // Byte 4 is the low byte of the version.
    v58[4] = 58;
    std::vector<std::uint8_t> ibsp271 = short_ibsp;
    ibsp271.resize(271);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } rows[] = {
        {"7 bytes", {'I', 'B', 'S', 'P', 59, 0, 0}, "file too small to be a map"},
        {"empty", {}, "file too small to be a map"},
        {"other magic", {'R', 'B', 'S', 'P', 59, 0, 0, 0}, "not an IBSP file"},
        {"version 58", v58, "IBSP version 58 has no loader here (59 is CoD 1's)"},
        {"8 bytes of IBSP 59", short_ibsp, "file too small to be a BSP"},
        {"271 bytes of IBSP 59", ibsp271, "file too small to be a BSP"},
    };
    // Fewer than 8 bytes, a wrong magic or another version are refused with the opener's own
    // messages. The last two rows pass those checks and fail in the loader, whose text differs: to
    // be a BSP, not to be a map.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSource source;
        source.files["maps/mp/mp_x.bsp"] = row.bytes;
        const auto r = open_bsp(source, "mp_x");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), row.message);
        // The loader's error comes back as it is, with no outer context wrapped around it.
        EXPECT_TRUE(r.error().causes().empty());
    }
}

// A single dot is allowed but two in a row are not, and separators, colons, spaces and the empty
// name are refused.
TEST(OpenBsp, MapNameMustBeAPlainFileName) {
    const struct {
        const char* name;
        bool plain;
    } rows[] = {
        {"mp_harbor", true}, {"MP-x.1", true}, {"../x", false}, {"a/b", false}, {"a\\b", false},
        {"c:x", false},      {"x..y", false},  {"", false},     {"a b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_plain_map_name(row.name), row.plain);
        // A new source for each row keeps asked from carrying over. It holds no files, so even a
        // plain name ends in an error.
        FakeSource source;
        const auto r = open_bsp(source, row.name);
        ASSERT_FALSE(r);
        if (row.plain) {
            // A plain name got as far as the search and was looked up in both folders, while a
            // refused one must not reach the source.
            EXPECT_EQ(source.asked.size(), 2u);
        } else {
            // The debug format quotes and escapes the name, so an empty name shows as a pair of
            // quotes and a backslash is doubled.
            EXPECT_EQ(r.error().message(), fmt::format("map name {:?} is not a plain file name", row.name));
            EXPECT_TRUE(source.asked.empty());
        }
    }
}

}  // namespace
}  // namespace brov::world

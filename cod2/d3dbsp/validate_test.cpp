/*
 * Applies small edits to the box-room map and compares the validator's exact message, or "passes",
 * with the expected text. The large table covers the checks one edit at a time, with accepted
 * values beside refused ones at several limits. Because validation stops at the first failure, a
 * row must keep the map valid for the earlier checks in order to reach the one it names. Two
 * further tests cover the loader's use of the validator and the depth limit of collision aabb
 * trees.
 */
#include "cod2/d3dbsp/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math/bits_testing.h"
#include "tools/fixtures/d3dbsp.h"

namespace brov::cod2 {
namespace {

using tools::D3dbspFile;
using tools::scene_cod2_box_room;

using math::fbits;

// Returns the error with its context joined on, so prefixes such as "bsp nodes: " are part of what
// the rows compare.
std::string validation(const D3dbspMap& m) {
    const Status s = validate_d3dbsp(m);
    return s ? std::string("passes") : s.error().joined();
}

// One table entry: the name labels a failure, the edit changes a room map in place, and `want` is
// the full text expected from `validation`.
struct Row {
    std::string name;
    std::function<void(D3dbspMap&)> edit;
    std::string want;
};

// Fills up to `total` with default models, counting those already there. Their runs must pass the
// model check, as the 1023-model row shows.
void add_models(D3dbspMap& m, std::size_t total) {
    while (m.models.size() < total) m.models.push_back(D3dbspModel{});
}

// Adds complete box brushes with their sides, not bare brush records, so the side counts still sum
// to the side list and the brush limit is the only thing that can fail.
void add_brushes(D3dbspMap& m, std::size_t total) {
    while (m.brushes.size() < total) tools::add_d3dbsp_box_brush(m, {0, 0, 0}, {1, 1, 1}, 0);
}

// The expected numbers depend on the room's sizes: 2 materials, 1 plane, 1 surface, 2 leafs and 6
// brushes of 6 sides. Material 2, plane 1, child -3 (leaf 2) and leaf brush 6 are therefore each
// the first value out of range, and a change to the fixture can shift these rows.
TEST(D3dbspValidate, FirstFailureOfEachMutatedMap) {
    // Side indices are written as brush * 6 + side: 6 + 3 is side 3 of brush 1, and 2 * 6 + 2 is
    // side 2 of brush 2, the minimum of axis 1. The NaN row sets side 1 of brush 0, a maximum, and
    // passes because comparing with NaN gives false.
    const std::vector<Row> rows = {
        {"room", [](D3dbspMap&) {}, "passes"},
        {"no materials", [](D3dbspMap& m) { m.materials.clear(); }, "Map with no materials"},
        {"no planes", [](D3dbspMap& m) { m.planes.clear(); }, "Map with no planes"},
        {"no surfaces", [](D3dbspMap& m) { m.surfaces.clear(); }, "no surfaces"},
        {"no nodes", [](D3dbspMap& m) { m.nodes.clear(); }, "Map has no nodes"},
        {"no leafs", [](D3dbspMap& m) { m.leafs.clear(); }, "Map with no leafs"},
        {"no models", [](D3dbspMap& m) { m.models.clear(); }, "Map with no models"},
        {"1023 models", [](D3dbspMap& m) { add_models(m, 1023); }, "passes"},
        {"1024 models", [](D3dbspMap& m) { add_models(m, 1024); }, "MAX_SUBMODELS exceeded: 1024"},
        {"65535 brushes", [](D3dbspMap& m) { add_brushes(m, 65535); }, "passes"},
        {"65536 brushes", [](D3dbspMap& m) { add_brushes(m, 65536); }, "cm.numBrushes exceeded: 65536"},
        {"five sides", [](D3dbspMap& m) { m.brushes[3].side_count = 5; }, "brush 3 has less than 6 sides"},
        {"side sum off by one", [](D3dbspMap& m) { m.brush_sides.push_back({}); },
         "brush sides sum to 36, lump 5 holds 37"},
        {"brush material 65535", [](D3dbspMap& m) { m.brushes[0].material = static_cast<std::int16_t>(0xFFFF); },
         "brush 0: bad materialNum: -1"},
        {"axial side material", [](D3dbspMap& m) { m.brush_sides[6 + 3].material = 2; },
         "brush 1 side 3: bad materialNum: 2"},
        {"further side plane",
         [](D3dbspMap& m) {
             // Uses the last brush, so the side pushed at the end of the list belongs to it and no
             // other brush's run moves. Raising the count together with the push keeps the sum at
             // 37 on both sides.
             m.brushes[5].side_count = 7;
             // The material is valid and plane 1 is just past the room's single plane, so only the
             // plane check can fail.
             m.brush_sides.push_back({1, 0});
         },
         "brush 5 side 6: plane 1 out of range"},
        {"further side material",
         [](D3dbspMap& m) {
             m.brushes[5].side_count = 7;
             // Here the plane is valid and the negative material is the fault.
             m.brush_sides.push_back({0, -4});
         },
         "brush 5 side 6: bad materialNum: -4"},
        {"NaN side", [](D3dbspMap& m) { m.brush_sides[1].word = fbits(std::nanf("")); }, "passes"},
        {"min above max", [](D3dbspMap& m) { m.brush_sides[2 * 6 + 2].word = fbits(1e6f); },
         "brush 2: axis 1 min above max"},
        {"surface material", [](D3dbspMap& m) { m.surfaces[0].material = 2; }, "surface 0: material 2 out of range"},
        {"surface lightmap", [](D3dbspMap& m) { m.surfaces[0].lightmap = 0; }, "surface 0: lightmap 0 out of range"},
        {"lightmap 31 with 32 pages", [](D3dbspMap& m) { m.lightmaps.resize(32); },
         "funny lump size: 32 lightmap pages, surfaces use 0"},
        {"one page without a user", [](D3dbspMap& m) { m.lightmaps.resize(1); },
         "funny lump size: 1 lightmap pages, surfaces use 0"},
        {"one page used",
         [](D3dbspMap& m) {
             // Both edits are needed: the page alone would have no user, and the surface's
             // lightmap 0 alone would be out of range. Together the largest index is 0 and 0 + 1
             // matches one page.
             m.lightmaps.resize(1);
             m.surfaces[0].lightmap = 0;
         },
         "passes"},
        {"vertex run", [](D3dbspMap& m) { m.surfaces[0].vertex_count = 4; }, "surface 0: vertex run out of range"},
        {"index run", [](D3dbspMap& m) { m.surfaces[0].index_count = 2; }, "surface 0: index run out of range"},
        {"index past vertices", [](D3dbspMap& m) { m.indices[2] = 3; }, "surface 0: index past its vertex count"},
        {"light grid colour", [](D3dbspMap& m) { m.light_grid = {{1, 0, 0, 0}}; },
         "light grid entry 0: colour 0 out of range"},
        {"light grid low bit 0 ignored",
         [](D3dbspMap& m) {
             // Provides colour 0 for the entries, since the colour check runs before the order
             // check.
             m.light_grid_colours.resize(1);
             // Low values 3 and 2 both mask to 2, so the first two entries count as equal, and key
             // 6 follows key 5.
             m.light_grid = {{5, 3, 0, 0}, {5, 2, 0, 0}, {6, 0, 0, 0}};
         },
         "passes"},
        {"light grid out of order",
         [](D3dbspMap& m) {
             m.light_grid_colours.resize(1);
             // 4 and 2 differ after masking, so under the same key the second entry sorts before
             // the first.
             m.light_grid = {{5, 4, 0, 0}, {5, 2, 0, 0}};
         },
         "light grid entries not sorted by (key, low & 0xfe)"},
        {"cull group", [](D3dbspMap& m) { m.cull_groups = {{{}, 0, 2}}; }, "cull group 0: surface run out of range"},
        {"cull group index", [](D3dbspMap& m) { m.cull_group_indices = {0}; }, "cull group index 0 out of range"},
        {"occluder", [](D3dbspMap& m) { m.occluders = {{0, 1, 0, 0, 0, 0, 0}}; }, "occluder 0: run out of range"},
        {"occluder plane", [](D3dbspMap& m) { m.occluder_planes = {1}; }, "occluder plane 1 out of range"},
        {"occluder index", [](D3dbspMap& m) { m.occluder_indices = {-1}; }, "occluder index -1 out of range"},
        {"aabb tree surfaces", [](D3dbspMap& m) { m.aabb_trees = {{1, 1, 0}}; },
         "aabb tree 0: surface run out of range"},
        {"aabb tree child count", [](D3dbspMap& m) { m.aabb_trees = {{0, 0, -2}}; }, "aabb tree 0: child count -2"},
        {"cell tree", [](D3dbspMap& m) { m.cells = {D3dbspCell{{}, 1, 0, 0, 0, 0, 0, 0}}; },
         "cell 0: aabb tree 1 out of range"},
        {"cell tree walk",
         [](D3dbspMap& m) {
             // Tree 0 has two children; the first (tree 1) owns tree 2, so the
             // second would start at 3, past the lump.
             m.aabb_trees = {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}};
             // A cell is needed for the fault to show, because only trees that a cell starts from
             // are judged.
             m.cells = {D3dbspCell{{}, 0, 0, 0, 0, 0, 0, 0}};
         },
         "cell 0: aabb tree walk from 0 leaves lump 22"},
        {"cell tree walk fits",
         [](D3dbspMap& m) {
             // The fourth tree supplies what the row above lacked: tree 0's second child starts at
             // 1 + 2 = 3, which now exists.
             m.aabb_trees = {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}};
             m.cells = {D3dbspCell{{}, 0, 0, 0, 0, 0, 0, 0}};
         },
         "passes"},
        {"cell portals",
         [](D3dbspMap& m) {
             // A single childless tree lets the cell pass its tree checks and reach the portal
             // run, which asks for one portal while the room has none.
             m.aabb_trees = {{0, 0, 0}};
             m.cells = {D3dbspCell{{}, 0, 0, 1, 0, 0, 0, 0}};
         },
         "cell 0: portal run out of range"},
        {"portal",
         [](D3dbspMap& m) {
             m.aabb_trees = {{0, 0, 0}};
             m.cells = {D3dbspCell{{}, 0, 0, 1, 0, 0, 0, 0}};
             // With one portal present the cell's run fits, so the failure comes from the portal's
             // own fields.
             m.portals = {{0, 1, 0, 0}};
         },
         "portal 0: plane, cell or vertex run out of range"},
        {"node plane", [](D3dbspMap& m) { m.nodes[0].plane = 1; }, "node 0: plane 1 out of range"},
        {"node child 32768", [](D3dbspMap& m) { m.nodes[0].children[1] = 32768; },
         "CMod_LoadNodes: children exceeded: node 0 child 32768"},
        {"node child -32769", [](D3dbspMap& m) { m.nodes[0].children[0] = -32769; },
         "CMod_LoadNodes: children exceeded: node 0 child -32769"},
        {"node child past the leafs", [](D3dbspMap& m) { m.nodes[0].children[1] = -3; }, "node 0: child -3 out of range"},
        {"node reached twice",
         [](D3dbspMap& m) {
             // Copies of the room's node keep a valid plane, so only the children matter.
             world::BspNode n = m.nodes[0];
             // Nodes 1 and 2 both lead to node 3. Each child index is in range, so the loop over
             // the nodes accepts them and only the tree walk finds the shared node.
             n.children = {1, 2};
             m.nodes = {n, n, n, n};
             m.nodes[1].children = {3, -1};
             m.nodes[2].children = {3, -2};
             m.nodes[3].children = {-1, -2};
         },
         "bsp nodes: node 3 is reached twice"},
        {"cluster -1", [](D3dbspMap& m) { m.leafs[0].cluster = -1; }, "passes"},
        {"cluster -2", [](D3dbspMap& m) { m.leafs[0].cluster = -2; }, "leaf 0: cluster -2 out of range"},
        {"cluster numClusters with visibility", [](D3dbspMap& m) { m.leafs[1].cluster = 1; },
         "leaf 1: cluster 1 out of range"},
        {"cluster numClusters without visibility",
         [](D3dbspMap& m) {
             // The row above shows cluster 1 refused while visibility is present; without it there
             // is no upper bound inside the 16-bit limit.
             m.visibility.reset();
             m.leafs[1].cluster = 1;
         },
         "passes"},
        {"cluster 0 of no clusters", [](D3dbspMap& m) { m.visibility = D3dbspVisibility{0, 0, {}}; }, "passes"},
        {"cluster 16 bits", [](D3dbspMap& m) { m.leafs[0].cluster = 40000; }, "cluster exceeded: leaf 0 cluster 40000"},
        {"firstCollAabbIndex", [](D3dbspMap& m) { m.leafs[1].first_coll_aabb = 0xFFFFFFFFu; },
         "firstCollAabbIndex exceeded: leaf 1 -1"},
        {"collAabbCount", [](D3dbspMap& m) { m.leafs[1].coll_aabb_count = 65536; },
         "collAabbCount exceeded: leaf 1 65536"},
        {"leaf aabb run", [](D3dbspMap& m) { m.leafs[1].coll_aabb_count = 2; },
         "leaf 1: collision aabb run out of range"},
        {"leaf brush run", [](D3dbspMap& m) { m.leafs[0].leaf_brush_count = 7; }, "leaf 0: leaf brush run out of range"},
        {"leaf cell", [](D3dbspMap& m) { m.leafs[0].cell = 0; }, "leaf 0: cell 0 out of range"},
        {"brushIndex", [](D3dbspMap& m) { m.leaf_brushes[4] = 6; }, "brushIndex exceeded: leaf brush 6"},
        {"triangle vertex", [](D3dbspMap& m) { m.collision_triangles[1].vertices[2] = -2; },
         "collision triangle 1: vertex out of range"},
        {"triangle vertex none", [](D3dbspMap& m) { m.collision_triangles[1].vertices[2] = -1; }, "passes"},
        {"triangle edge", [](D3dbspMap& m) { m.collision_triangles[0].edges[0] = 0; },
         "collision triangle 0: edge out of range"},
        {"partition without triangles", [](D3dbspMap& m) { m.partitions[0].triangle_count = 0; },
         "collision partition 0: triangle run out of range"},
        {"partition borders", [](D3dbspMap& m) { m.partitions[0].border_count = 1; },
         "collision partition 0: border run out of range"},
        {"aabb material", [](D3dbspMap& m) { m.collision_aabbs[0].material = 2; },
         "collision aabb 0: material 2 out of range"},
        {"aabb partition", [](D3dbspMap& m) { m.collision_aabbs[0].first_child = 1; },
         "collision aabb 0: partition 1 out of range"},
        {"aabb child is itself",
         [](D3dbspMap& m) {
             // A non-zero child count turns `first_child` from a partition index into an aabb
             // index, and child 0 of aabb 0 doesn't lie after its parent.
             m.collision_aabbs[0].child_count = 1;
             m.collision_aabbs[0].first_child = 0;
         },
         "collision aabb 0: children out of range"},
        {"aabb with two parents",
         [](D3dbspMap& m) {
             // The room's aabb serves as the childless template, and its partition index stays
             // valid in the copy placed last.
             D3dbspCollisionAabb leaf = m.collision_aabbs[0];
             D3dbspCollisionAabb a = leaf, b = leaf;
             // Aabb 0 takes 1 and 2 as children and aabb 1 takes 2 again. Both runs lie after
             // their parents and inside the list, so the range checks pass and the tree check
             // finds the second parent.
             a.child_count = 2;
             a.first_child = 1;
             b.child_count = 1;
             b.first_child = 2;
             m.collision_aabbs = {a, b, leaf};
         },
         "collision aabb trees: node 2 has two parents"},
        {"model surfaces", [](D3dbspMap& m) { m.models[0].surface_count = 2; }, "model 0: surface run out of range"},
        {"model aabbs", [](D3dbspMap& m) { m.models[0].first_coll_aabb = -1; },
         "model 0: collision aabb run out of range"},
        {"model brushes", [](D3dbspMap& m) { m.models[0].brush_count = 7; }, "model 0: brush run out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Builds a new room for each row, so edits don't carry over to the next.
        D3dbspMap m = scene_cod2_box_room().map;
        row.edit(m);
        EXPECT_EQ(validation(m), row.want);
    }
}

TEST(D3dbspValidate, LoadEndsWithTheValidation) {
    // The edit is made before writing, so the bad child passes through the file's bytes and the
    // reader before the validator sees it.
    const D3dbspFile f = tools::mutated(scene_cod2_box_room(), [](D3dbspFile& m) { m.map.nodes[0].children[1] = 32768; });
    const auto loaded = load_d3dbsp(tools::write_d3dbsp(f));
    ASSERT_FALSE(loaded);
    // The text equals the one in the table row for the same edit, so the loader adds no context of
    // its own to a validation error.
    EXPECT_EQ(loaded.error().joined(), "CMod_LoadNodes: children exceeded: node 0 child 32768");
}

TEST(D3dbspValidate, AabbTreeDepth) {
    // A chain of 257 aabbs lies 256 deep at its end; 256 of them pass.
    for (const std::size_t length : {256u, 257u}) {
        SCOPED_TRACE(length);
        D3dbspMap m = scene_cod2_box_room().map;
        // Starts from copies of the room's childless aabb, so material and partition index are
        // valid in each link.
        std::vector<D3dbspCollisionAabb> chain(length, m.collision_aabbs[0]);
        // Links each aabb to the next and stops before the last, which stays childless and so ends
        // the chain on a partition.
        for (std::size_t i = 0; i + 1 < length; ++i) {
            chain[i].child_count = 1;
            chain[i].first_child = static_cast<std::int32_t>(i + 1);
        }
        m.collision_aabbs = chain;
        // The root lies at depth 0, so the last of 256 is 255 deep and accepted, while the last of
        // 257 is node 256 at depth 256.
        EXPECT_EQ(validation(m), length == 256 ? "passes" : "collision aabb trees: node 256 lies 256 deep");
    }
}

}  // namespace
}  // namespace brov::cod2

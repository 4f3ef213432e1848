/*
 * Exercises the checks, the node bounds and the ClipWorld operations of the shared clip map. Most
 * of the check tests start from a map that passes, spoil one thing in a copy and compare the full
 * error text, which pins both the wording and which check fires first. The bounds tests cover a
 * hand-computed union and a build raced by several threads. The remaining tests read flagged
 * brushes, the default mask and point contents, partly through a CollisionWorld.
 */
#include "world/clipmap/clip_map.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/fixtures/clipmap_fixture.h"
#include "world/clipmap/trace.h"

namespace brov::world {
namespace {

// Turns a status into one string so that success and failure go through the same comparison; an
// unexpected error then shows its text in the test output. The alternate format puts the contexts
// in front of the message, as in "bsp nodes: node 0 is reached twice".
std::string failure(const Status& s) { return s.has_value() ? std::string("passes") : fmt::format("{:#}", s.error()); }

// One node over two leaves; leaf 1 holds a box brush in a brush tree.
SharedClipMap two_leaf_map() {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(0, 1);
    const std::uint16_t brush = b.box_brush({0, 0, 0}, {16, 16, 16}, 1, m);
    const std::int32_t root = b.reserve_node();
    const std::int32_t empty = b.leaf({}, {});
    const std::int32_t full = b.leaf({brush}, {});
    // The brush spans 0 to 16, far below the plane at x = 1000, so a point such as {8, 8, 8} is on
    // the back side and belongs to the full leaf.
    b.set_node(root, b.plane({1, 0, 0}, 1000), empty, full);
    return b.finish();
}

// The baseline for the tests below: an error they report comes from their own edit, not from the
// map they began with.
TEST(CheckClipMapTrees, TheFixtureMapsPass) {
    EXPECT_EQ(failure(check_clip_map_trees(tools::fixture_cod2_room())), "passes");
    EXPECT_EQ(failure(check_clip_map_trees(tools::fixture_cod4_room())), "passes");
    EXPECT_EQ(failure(check_clip_map_trees(two_leaf_map())), "passes");
    EXPECT_EQ(failure(check_clip_map_trees(tools::fixture_clip_field(200, 400))), "passes");
}

// The map has two faults and only the first may be reported. An empty node array has to be caught
// before the bsp walk, which marks node 0 straight away.
TEST(CheckClipMapTrees, NoNodesIsRefusedFirst) {
    SharedClipMap map = tools::fixture_cod2_room();
    map.nodes.clear();
    map.leafs.at(0).first_coll_aabb = 60000;  // would fail a later check
    EXPECT_EQ(failure(check_clip_map_trees(map)), "clip map has no nodes");
}

TEST(CheckClipMapTrees, BspShapes) {
    const auto node = [](std::int32_t front, std::int32_t back) { return ClipNode{{front, back}, 0}; };
    struct Case {
        const char* name;
        std::vector<ClipNode> nodes;
        const char* error;
    };
    // In the first case nodes 1 and 2 both name node 3. The walk pops node 2 first and marks 3
    // through it, then meets 3 again from node 1. In the third case ~4 decodes to leaf 4 while the
    // map has a single leaf.
    const std::vector<Case> cases = {
        {"two nodes name one child", {node(1, 2), node(3, ~0), node(3, ~0), node(~0, ~0)},
         "bsp nodes: node 3 is reached twice"},
        {"child past the node count", {node(1, ~0), node(7, ~0)}, "bsp nodes: node 1: child 7 of 2"},
        {"leaf past the leaf count", {node(~0, ~4)}, "bsp nodes: node 0: leaf 4 of 1"},
        {"the root as a child", {node(0, ~0)}, "bsp nodes: node 0 is reached twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedClipMap map = two_leaf_map();
        map.nodes = c.nodes;
        // One leaf is left, so ~0 is the one valid leaf index in these shapes.
        map.leafs.resize(1);
        EXPECT_EQ(failure(check_clip_map_trees(map)), c.error);
    }
}

// The root has depth 0, so a chain of 256 nodes ends at depth 255 and passes, while the 257th node
// lies at 256 and is refused.
TEST(CheckClipMapTrees, BspDepthLimit) {
    for (const std::size_t count : {256u, 257u}) {
        SharedClipMap map = two_leaf_map();
        map.nodes.clear();
        for (std::size_t i = 0; i < count; ++i) {
            // The front child continues the chain until the last node, which ends in leaf 0. The
            // back child is leaf 1 throughout, which is accepted because leaves may be shared.
            const std::int32_t next = i + 1 < count ? static_cast<std::int32_t>(i + 1) : ~0;
            map.nodes.push_back(ClipNode{{next, ~1}, 0});
        }
        EXPECT_EQ(failure(check_clip_map_trees(map)), count == 256 ? "passes" : "bsp nodes: node 256 lies 256 deep");
    }
}

TEST(CheckClipMapTrees, LeafRunsEndAtTheTreeCount) {
    SharedClipMap map = tools::fixture_cod2_room();
    ClipLeaf& leaf = map.leafs.at(0);
    // The run starts at the last tree, so count 1 ends exactly at the tree count and count 2 goes
    // one past it.
    leaf.first_coll_aabb = static_cast<std::uint16_t>(map.aabb_trees.size() - 1);
    leaf.coll_aabb_count = 1;
    EXPECT_EQ(failure(check_clip_map_trees(map)), "passes");
    leaf.coll_aabb_count = 2;
    const Status s = check_clip_map_trees(map);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().joined(), "leaf 0: aabb trees or brush node out of range");
    // The leaf check is passed on without a context, unlike the three tree checks, so its error
    // has no causes and its message no prefix.
    EXPECT_TRUE(s.error().causes().empty());
    leaf.coll_aabb_count = 1;
    // The run is valid again, so the brush node, one past the last, is the sole reason for the
    // refusal. The message is the same for both faults.
    leaf.leaf_brush_node = static_cast<std::uint32_t>(map.leaf_brush_nodes.size());
    EXPECT_EQ(failure(check_clip_map_trees(map)), "leaf 0: aabb trees or brush node out of range");
}

TEST(CheckClipMapTrees, TreeChecksCarryTheirContexts) {
    SharedClipMap aabb = tools::fixture_cod2_room();
    // Appended last with first_child 0 and child_count 1. Children must have a higher index than
    // their parent, which is what keeps a tree free of cycles.
    aabb.aabb_trees.push_back(CollisionAabbTree{{}, {}, 0, 0, 1});  // its child lies before it
    EXPECT_EQ(failure(check_clip_map_trees(aabb)),
              fmt::format("collision aabb trees: node {}: child 0 of {} is not past it", aabb.aabb_trees.size() - 1,
                          aabb.aabb_trees.size()));

    SharedClipMap brush = two_leaf_map();
    LeafBrushNode split;
    split.flags = 1;
    split.split_contents = 1;
    // Both offsets lead from the split to the empty brush leaf appended right after it, which is
    // therefore listed twice and reported as having two parents.
    split.child_offset = {1, 1};  // both children are the same node
    brush.leaf_brush_nodes.push_back(split);
    brush.leaf_brush_nodes.push_back(LeafBrushNode{});
    EXPECT_EQ(failure(check_clip_map_trees(brush)),
              fmt::format("brush trees: node {} has two parents", brush.leaf_brush_nodes.size() - 1));
}

// Covers the special case for brush node 0: a split there with zero split_contents has no
// children, so offsets that would name the node itself do no harm. With split_contents set to 1
// the same offsets are followed and refused.
TEST(CheckClipMapTrees, BrushNodeZeroWithoutContentsIsChildless) {
    SharedClipMap map = two_leaf_map();
    LeafBrushNode& zero = map.leaf_brush_nodes.at(0);
    zero.flags = 1;
    zero.split_contents = 0;
    zero.next = 1;
    zero.child_offset = {0, 0};  // followed, these would not lie past it
    EXPECT_EQ(failure(check_clip_map_trees(map)), "passes");
    zero.split_contents = 1;
    EXPECT_EQ(failure(check_clip_map_trees(map)),
              fmt::format("brush trees: node 0: child 0 of {} is not past it", map.leaf_brush_nodes.size()));

    // A leaf with brush contents whose tree is node 0 finds nothing.
    zero.split_contents = 0;
    map.leafs.at(1).leaf_brush_node = 0;
    ASSERT_EQ(failure(check_clip_map_trees(map)), "passes");
    // A sweep that does not move, at the centre of the 0..16 brush. It would start in solid if the
    // brush were found, so fraction 1 and allsolid 0 show that the childless node 0 leads to no
    // brush.
    const ClipTraceResult r = clipmap_trace_box(map, {8, 8, 8}, {8, 8, 8}, {}, {}, 1);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.allsolid, 0);
    EXPECT_EQ(clipmap_point_contents(map, {8, 8, 8}), 0u);
}

// Goes through the indices that check_indices tests, with one broken index per case and the rest
// of the map intact. The tree shapes stay valid, so the error comes from the index checks and has
// no context in front.
TEST(CheckClipMapTrees, EveryIndexATraceReadsIsChecked) {
    const SharedClipMap room = tools::fixture_cod2_room();
    const std::size_t planes = room.planes.size();
    std::size_t split = 0;
    std::size_t brush_leaf = 0;
    // The search starts at 1 because node 0 may be the childless split, whose axis is not checked.
    // That also leaves 0 free to mean not found, which the assertions below rely on.
    for (std::size_t i = 1; i < room.leaf_brush_nodes.size(); ++i) {
        if (room.leaf_brush_nodes[i].flags == 1 && split == 0) split = i;
        if (room.leaf_brush_nodes[i].flags == 0 && brush_leaf == 0) brush_leaf = i;
    }
    ASSERT_NE(split, 0u);
    ASSERT_NE(brush_leaf, 0u);
    // The tree count stands for not found. The tree must be one that a leaf's run starts with,
    // since the material index is checked on those alone.
    std::size_t top = room.aabb_trees.size();
    for (const ClipLeaf& leaf : room.leafs) {
        if (leaf.coll_aabb_count != 0) top = leaf.first_coll_aabb;
    }
    ASSERT_LT(top, room.aabb_trees.size());
    const std::size_t leaf_brushes = room.leaf_brushes.size();
    const std::uint16_t brush_count = static_cast<std::uint16_t>(room.brushes.size());
    struct Case {
        std::string error;
        std::function<void(SharedClipMap&)> edit;
    };
    // Expected texts are mostly built from the fixture's own sizes. For runs the text names the
    // last record: partition 0 starts at triangle 0, so tri_count 3 reaches triangle 2 of 2,
    // whereas a start of -1 is named as it is.
    const std::vector<Case> cases = {
        {fmt::format("clip map: node 0 names plane {} of {}", planes + 3, planes),
         [&](SharedClipMap& m) { m.nodes[0].plane = static_cast<std::uint32_t>(planes + 3); }},
        {"clip map: leaf 0 names brush node 0 of 0",
         [](SharedClipMap& m) {
             // With no brush nodes left, the leaves must name 0 to get past the range check. Brush
             // contents on leaf 0 then make the stricter test in check_indices refuse it.
             m.leaf_brush_nodes.clear();
             for (ClipLeaf& l : m.leafs) l.leaf_brush_node = 0;
             m.leafs[0].brush_contents = 1;
         }},
        {fmt::format("clip map: brush node {} names axis 3 of 3", split),
         [&](SharedClipMap& m) { m.leaf_brush_nodes[split].axis = 3; }},
        {fmt::format("clip map: brush node {} names leaf brush {} of {}", brush_leaf,
                     leaf_brushes + room.leaf_brush_nodes[brush_leaf].count - 1, leaf_brushes),
         [&](SharedClipMap& m) { m.leaf_brush_nodes[brush_leaf].first_leaf_brush = static_cast<std::uint32_t>(leaf_brushes); }},
        {fmt::format("clip map: leaf brush 4 names brush {} of {}", brush_count + 2, brush_count),
         [&](SharedClipMap& m) { m.leaf_brushes[4] = static_cast<std::uint16_t>(brush_count + 2); }},
        {fmt::format("clip map: brush 6 names plane {} of {}", planes, planes),
         [&](SharedClipMap& m) { m.brushes[6].sides[0].plane = static_cast<std::uint32_t>(planes); }},
        {"clip map: brush 6 names material 9 of 3", [](SharedClipMap& m) { m.brushes[6].sides[0].material = 9; }},
        {"clip map: brush 2 names material 5 of 3", [](SharedClipMap& m) { m.brushes[2].axial_material[1][2] = 5; }},
        {fmt::format("clip map: aabb tree {} names material 7 of 3", top),
         [&](SharedClipMap& m) { m.aabb_trees[top].material = 7; }},
        {fmt::format("clip map: aabb tree {} names partition 5 of 1", top),
         [&](SharedClipMap& m) { m.aabb_trees[top].first_child = 5; }},
        {"clip map: partition 0 names triangle 2 of 2", [](SharedClipMap& m) { m.partitions[0].tri_count = 3; }},
        {"clip map: partition 0 names triangle -1 of 2", [](SharedClipMap& m) { m.partitions[0].first_tri = -1; }},
        {"clip map: partition 0 names border 1 of 1", [](SharedClipMap& m) { m.partitions[0].border_count = 2; }},
        {fmt::format("clip map: triangle 1 names vertex 40 of {}", room.verts.size()),
         [](SharedClipMap& m) { m.triangles[1].verts[2] = 40; }},
        {fmt::format("clip map: triangle 0 names edge 30 of {}", room.edges.size()),
         [](SharedClipMap& m) { m.triangles[0].edges[1] = 30; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A fresh copy per case keeps one edit from reaching the next.
        SharedClipMap map = room;
        c.edit(map);
        EXPECT_EQ(failure(check_clip_map_trees(map)), c.error);
    }

    // Any negative vertex or edge index means none, not just -1, so -7 passes as well.
    SharedClipMap none = room;
    none.triangles[0].verts[0] = -1;
    none.triangles[0].edges[2] = -7;
    EXPECT_EQ(failure(check_clip_map_trees(none)), "passes");

    SharedClipMap cod4 = tools::fixture_cod4_room();
    // The mesh has 3 vertices, so 3 is the first index out of range.
    cod4.mesh->tri_indices[0][1] = 3;
    EXPECT_EQ(failure(check_clip_map_trees(cod4)), "clip map: mesh triangle 0 names vertex 3 of 3");
}

// The first leaf has no brush contents, so its box of -100 to 100 is ignored and its tree at 10
// with half size 1 gives 9 to 11. The second leaf gives its own box, 1 to 2. The root's union is
// therefore 1 to 11 on each axis.
TEST(NodeBounds, LeafWithoutBrushContentsGivesOnlyItsTrees) {
    SharedClipMap map;
    map.planes = {ClipPlane{{1, 0, 0}, 0, 0, 0}};
    map.nodes = {ClipNode{{~0, ~1}, 0}};
    ClipLeaf trees_only;
    trees_only.mins = {-100, -100, -100};
    trees_only.maxs = {100, 100, 100};
    trees_only.coll_aabb_count = 1;
    ClipLeaf brushes;
    brushes.brush_contents = 1;
    brushes.mins = {1, 1, 1};
    brushes.maxs = {2, 2, 2};
    map.leafs = {trees_only, brushes};
    map.aabb_trees = {CollisionAabbTree{{10, 10, 10}, {1, 1, 1}, 0, 0, 0}};
    const std::vector<ClipNodeBounds> bounds = compute_node_bounds(map);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0].mins, (math::Vec3{1, 1, 1}));
    EXPECT_EQ(bounds[0].maxs, (math::Vec3{11, 11, 11}));
}

TEST(NodeBounds, EightThreadsBuildThemOnce) {
    const auto map = std::make_shared<const SharedClipMap>(tools::fixture_cod2_room());
    EXPECT_EQ(map->node_bounds_builds(), 0u);
    constexpr int THREADS = 8;
    // Holds the threads until all eight have started, so that their first calls overlap as far as
    // possible and really compete for the build.
    std::latch go(THREADS);
    std::vector<ClipTraceResult> results(THREADS);
    std::vector<const ClipNodeBounds*> seen(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The loop variable is captured by value because it changes while the threads run. Each
        // thread writes to its own slot of the two vectors, so these need no lock, and they are
        // read only after the joins.
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            results[static_cast<std::size_t>(i)] = map->clipmap_trace_box({100, 100, 64}, {100, 100, -64}, {}, {}, 1);
            seen[static_cast<std::size_t>(i)] = map->node_bounds().data();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(map->node_bounds_builds(), 1u);
    for (int i = 0; i < THREADS; ++i) {
        // Equal data pointers show that the threads were given the same vector, not equal copies.
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], seen[0]);
        EXPECT_EQ(results[static_cast<std::size_t>(i)].fraction, results[0].fraction);
    }
    // The sweep has to hit something, or the equal fractions above would prove little.
    EXPECT_LT(results[0].fraction, 1.0f);
}

TEST(ClipWorldOperations, FlaggedBrushBounds) {
    const SharedClipMap room = tools::fixture_cod2_room();
    // The ramp is flagged by its sloped side's material.
    const std::vector<ClipBounds> by_side = room.flagged_brush_bounds();
    ASSERT_EQ(by_side.size(), 1u);
    EXPECT_EQ(by_side[0].mins, room.brushes[6].mins);
    EXPECT_EQ(by_side[0].maxs, room.brushes[6].maxs);

    SharedClipMap axial = room;
    // Entry [0][2] is the min z face. One flagged axial face is enough, and brush 1 comes before
    // brush 6 because the result follows brush order.
    axial.brushes[1].axial_material[0][2] = 1;  // the ceiling's underside
    const std::vector<ClipBounds> two = axial.flagged_brush_bounds();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].mins, room.brushes[1].mins);
    EXPECT_EQ(two[1].mins, room.brushes[6].mins);

    SharedClipMap none = room;
    // Removes the single flagged face with an index outside the table. check_clip_map_trees would
    // refuse this map, but the flag test just treats the material as unflagged.
    none.brushes[6].sides[0].material = 40;  // past the materials: not flagged
    EXPECT_TRUE(none.flagged_brush_bounds().empty());
    EXPECT_TRUE(two_leaf_map().flagged_brush_bounds().empty());
}

TEST(ClipWorldOperations, DefaultMaskAndCollisionWorldReach) {
    const auto map = std::make_shared<const SharedClipMap>(tools::fixture_cod2_room());
    // The literal is repeated instead of the named constant, so a change to the constant's value
    // fails here.
    EXPECT_EQ(map->clip_world_default_mask(), 0x2802831u);
    CollisionWorld world;
    world.attach_clip_world(map);
    // Goes through CollisionWorld, so the map is reached by way of its ClipWorld interface. The
    // count of 1 matches the one flagged brush found in the same fixture above.
    EXPECT_EQ(gather_flagged_brush_bounds(world).size(), 1u);
    EXPECT_EQ(map->clipmap_point_contents({100, 100, -8}), 1u);
}

}  // namespace
}  // namespace brov::world

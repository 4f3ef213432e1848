/*
 * Runs the clip map checks on three kinds of input: the demo zone's clip map with one thing
 * changed, the same map with an array missing, and a tiny map built by hand. The table test copies
 * the demo map for each case, applies the change and compares the whole error text or inspects the
 * summary. The hand-built map pins the exact number of references, and the last test calls the two
 * check helpers directly. The patches write at raw byte offsets, so they must follow the entry
 * layouts that the checks read.
 */
#include "cod4/map_clip.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cod4/zone_testing.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::cod4 {
namespace {

using assets::world::ClipMap;

// `keep` is handed to the walk and decides whether the bulk arrays are retained. The clip map is
// returned by value because the walk's result ends with this function. EXPECT is used since ASSERT
// cannot return from a function that has a result.
ClipMap demo_clip_map(bool keep) {
    Result<FastfileHeader> header = testing::open_image(tools::cod4_demo_map_zone());
    EXPECT_TRUE(header) << header.error().joined();
    Result<ZoneAssets> walked = walk_zone_assets_srv(std::move(*header), keep);
    EXPECT_TRUE(walked) << walked.error().joined();
    return walked->kept.clip_maps.at(0);
}

// The zone is walked once, on first use, and shared by the tests. It is const, so a test that
// changes the map must work on a copy.
const ClipMap& demo_clip() {
    static const ClipMap clip = demo_clip_map(true);
    return clip;
}

// Low byte first, as the checks read it. `at` throws on an offset past the array, so a wrong
// offset in a case shows up at once.
void set_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
    bytes.at(at) = static_cast<std::uint8_t>(v);
    bytes.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void set_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) { testing::patch_u32(bytes, at, v); }

// Copies of a clip map share this buffer, and its contents are const. Writing means building a new
// buffer and pointing only this copy at it, which leaves the demo map as it was.
void set_shared_u16(SharedBytes& bytes, std::size_t at, std::uint16_t v) {
    std::vector<std::uint8_t> copy = *bytes;
    set_u16(copy, at, v);
    bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(copy));
}

// The first leaf brush node holding brushes.
std::size_t first_brush_leaf(const ClipMap& clip) {
    // A list is present only for nodes that hold brushes, so the first one present gives the
    // node's index. With none the test is marked failed and 0 is returned so that the caller can
    // go on.
    for (std::size_t i = 0; i < clip.leaf_brush_lists.size(); ++i) {
        if (clip.leaf_brush_lists[i]) return i;
    }
    ADD_FAILURE() << "no leaf brush node with brushes";
    return 0;
}

// Appends leaf brush nodes holding the given brush lists.
void append_brush_leaves(ClipMap& clip, const std::vector<std::vector<std::uint16_t>>& lists) {
    for (const std::vector<std::uint16_t>& list : lists) {
        // A zeroed 20-byte node with a positive count at offset 2 is of the form that holds
        // brushes.
        std::vector<std::uint8_t> node(20, 0);
        set_u16(node, 2, static_cast<std::uint16_t>(list.size()));
        clip.leaf_brush_nodes->insert(clip.leaf_brush_nodes->end(), node.begin(), node.end());
        // Lists are matched to nodes by index. The vector may be shorter than the node array, so
        // it is first padded to one less than the new node count: with 9 nodes it becomes 8 long
        // and the new list lands at index 8.
        clip.leaf_brush_lists.resize(clip.leaf_brush_nodes->size() / 20 - 1);
        clip.leaf_brush_lists.push_back(list);
    }
}

// Zeroes the six edge counts of each brush as well as the total, since one count left over would
// make the check resolve that brush's edge token against an empty array.
void clear_edges(ClipMap& clip) {
    clip.brush_edge_count = 0;
    for (std::size_t at = 0; at < clip.brushes->size(); at += 80) {
        for (std::size_t k = 0; k < 6; ++k) clip.brushes->at(at + 64 + k) = 0;
    }
}

struct ClipCase {
    std::string name;
    // Applied to a private copy of the demo map just before it is checked.
    std::function<void(ClipMap&)> change;
    std::string error;  // the whole chain; empty: the check passes
    // Run only for cases that are expected to pass; the default does nothing, so a case may leave
    // it out.
    std::function<void(const ClipMapSummary&)> check = [](const ClipMapSummary&) {};
};

// The check stops at its first fault, so each change must leave everything tested earlier intact
// or a different message would appear. Expected texts are built from the demo map's own counts.
TEST(ClipMapValidation, FaultyClipMaps) {
    const ClipMap& base = demo_clip();
    // The node cases build tokens from this base. 4 past it lies inside plane 0. A token equal to
    // the base wraps to 0xFFFFFFFF, which 20 does not divide. 16 below it wraps to 4294967280, a
    // multiple of 20, so it passes the entry test and fails as plane 214748364.
    const std::uint32_t planes = base.planes_address;
    const std::vector<ClipCase> cases = {
        {"the demo clip map", [](ClipMap&) {}, ""},
        {"material count", [](ClipMap& c) { c.material_count += 1; }, "material count"},
        {"plane count", [](ClipMap& c) { c.plane_count += 1; }, "plane count"},
        {"a brush side's null plane", [](ClipMap& c) { set_u32(*c.brush_sides, 0, 0); },
         "brush side plane: pointer token 0x0 is not an offset"},
        {"a brush side's material", [](ClipMap& c) { set_u32(*c.brush_sides, 4, c.material_count); },
         fmt::format("brush side material: {0} of {0}", base.material_count)},
        {"a node plane inside an entry", [&](ClipMap& c) { set_u32(*c.nodes, 0, planes + 1 + 4); },
         fmt::format("node plane: {:#x} inside an entry of {:#x}", planes + 4, planes)},
        {"a node plane token below the base, inside",
         [&](ClipMap& c) { set_u32(*c.nodes, 0, planes); },
         fmt::format("node plane: {:#x} inside an entry of {:#x}", planes - 1, planes)},
        {"a node plane token below the base, on an entry",
         [&](ClipMap& c) { set_u32(*c.nodes, 0, planes + 1 - 16); },
         fmt::format("node plane: {} of {}", (0x100000000ull - 16) / 20, base.plane_count)},
        {"a node leaf past the leafs",
         [](ClipMap& c) { set_u16(*c.nodes, 4, static_cast<std::uint16_t>(-1 - static_cast<int>(c.leaf_count))); },
         fmt::format("node leaf: {0} of {0}", base.leaf_count)},
        {"node child -1 names leaf 0", [](ClipMap& c) { set_u16(*c.nodes, 4, 0xFFFF); }, ""},
        {"a node child past the nodes", [](ClipMap& c) { set_u16(*c.nodes, 6, static_cast<std::uint16_t>(c.node_count)); },
         fmt::format("node child: {0} of {0}", base.node_count)},
        {"leaf aabb trees",
         [](ClipMap& c) {
             // A range of one tree that starts just past the last.
             set_u16(*c.leafs, 0, static_cast<std::uint16_t>(c.aabb_tree_count));
             set_u16(*c.leafs, 2, 1);
         },
         fmt::format("leaf: aabb trees {}+1", base.aabb_tree_count)},
        {"leaf brush node", [](ClipMap& c) { set_u32(*c.leafs, 36, c.leaf_brush_node_count); },
         fmt::format("leaf brush node: {0} of {0}", base.leaf_brush_node_count)},
        {"leaf cluster", [](ClipMap& c) { set_u16(*c.leafs, 40, static_cast<std::uint16_t>(c.cluster_bytes * 8)); },
         fmt::format("leaf cluster: {0} of {0}", base.cluster_bytes * 8)},
        {"cluster -1 passes and leaves the largest",
         [](ClipMap& c) {
             // Clears the cluster of all leafs and of the leaf in each submodel, which sits at 28
             // + 40 = 68, so the 5 put back into leaf 0 is the only candidate for the largest.
             for (std::size_t at = 0; at < c.leafs->size(); at += 44) set_u16(*c.leafs, at + 40, 0xFFFF);
             for (std::size_t at = 0; at < c.submodels->size(); at += 72) set_u16(*c.submodels, at + 68, 0xFFFF);
             set_u16(*c.leafs, 40, 5);
         },
         "", [](const ClipMapSummary& s) { EXPECT_EQ(s.max_cluster, 5u); }},
        {"a leaf brush past the brushes",
         [](ClipMap& c) { set_shared_u16(c.leaf_brushes, 0, c.brush_count); },
         fmt::format("leaf brush: {0} of {0}", base.brush_count)},
        {"a list not copied",
         [](ClipMap& c) { c.leaf_brush_lists[first_brush_leaf(c)].reset(); },
         fmt::format("leaf brush node {}: list not copied", first_brush_leaf(base))},
        {"a list of the wrong length",
         [](ClipMap& c) { c.leaf_brush_lists[first_brush_leaf(c)]->push_back(0); },
         fmt::format("leaf brush node {}: list length", first_brush_leaf(base))},
        {"the last node names one past the brushes",
         [](ClipMap& c) { append_brush_leaves(c, {{c.brush_count}}); }, ""},
        {"another node names one past the brushes",
         [](ClipMap& c) { append_brush_leaves(c, {{c.brush_count}, {0}}); },
         fmt::format("leaf brush node brush: {0} of {0}", base.brush_count)},
        {"a triangle vertex past the vertices",
         [](ClipMap& c) { set_u16(*c.tri_indices, 0, static_cast<std::uint16_t>(c.vert_count)); },
         fmt::format("tri vertex: {0} of {0}", base.vert_count)},
        {"partition triangles past the triangles",
         [](ClipMap& c) { set_u32(*c.partitions, 4, c.tri_count); },
         fmt::format("partition tris {}+{}", base.tri_count, base.partitions->at(0))},
        {"aabb tree children past the trees",
         [](ClipMap& c) {
             // One child turns the tree into a parent, so the word at 28 is read as a child index
             // and not as a partition.
             set_u16(*c.aabb_trees, 26, 1);
             set_u32(*c.aabb_trees, 28, c.aabb_tree_count);
         },
         fmt::format("aabb tree children {}+1", base.aabb_tree_count)},
        {"brush sides past the array",
         [](ClipMap& c) {
             // The token names side 0 and resolves; only the count, one more than the array holds,
             // is at fault.
             set_u32(*c.brushes, 28, c.brush_side_count + 1);
             set_u32(*c.brushes, 32, c.brush_sides_address + 1);
         },
         "brush 0: sides past the array"},
        {"a brush's sides token",
         [](ClipMap& c) {
             // Patches the second brush, 80 bytes in, to show that the message carries the brush's
             // own number ahead of the token error.
             set_u32(*c.brushes, 80 + 28, 1);
             set_u32(*c.brushes, 80 + 32, 0xFFFFFFFE);
         },
         "brush 1: brush sides: pointer token 0xfffffffe is not an offset"},
        {"a brush's sides unresolved without sides",
         [](ClipMap& c) {
             // Token 0 would be refused if it were resolved; a side count of zero means it is not
             // looked at.
             set_u32(*c.brushes, 28, 0);
             set_u32(*c.brushes, 32, 0);
         },
         ""},
        {"a brush's axial material", [](ClipMap& c) { set_u16(*c.brushes, 40, static_cast<std::uint16_t>(c.material_count)); },
         fmt::format("brush 0: brush axial material: {0} of {0}", base.material_count)},
        {"no edges anywhere", [](ClipMap& c) { clear_edges(c); }, ""},
        {"an edge count with no edges",
         [](ClipMap& c) {
             // With the total at zero the token at the array's start still resolves to 0, so it is
             // the range 0+1 of axial side 0 that fails.
             clear_edges(c);
             c.brushes->at(64) = 1;
             set_u32(*c.brushes, 48, c.brush_edges_address + 1);
             for (std::size_t k = 0; k < 6; ++k) set_u16(*c.brushes, 52 + 2 * k, 0);
         },
         "brush 0: axial side 0 edges 0+1"},
        {"a static model without its xmodel",
         [](ClipMap& c) { c.static_models.push_back({}); },
         fmt::format("static model {} has no xmodel", base.static_models.size())},
        {"a material name of 64 bytes",
         [](ClipMap& c) { std::fill(c.materials.begin(), c.materials.begin() + 64, 'a'); },
         "", [](const ClipMapSummary& s) { EXPECT_EQ(s.materials.at(0).name, std::string(64, 'a')); }},
        {"a material name of bad UTF-8",
         [](ClipMap& c) {
             // 0xC3 opens a two-byte sequence, but the zero behind it ends the name. The lone byte
             // becomes U+FFFD, which is EF BF BD in UTF-8.
             c.materials[0] = 0xC3;
             c.materials[1] = 0;
         },
         "", [](const ClipMapSummary& s) { EXPECT_EQ(s.materials.at(0).name, "\xEF\xBF\xBD"); }},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so changes do not add up and `base` still matches the
        // expected texts.
        ClipMap clip = base;
        c.change(clip);
        Result<ClipMapSummary> summary = validate_clip_map_cod4(clip);
        if (!c.error.empty()) {
            ASSERT_FALSE(summary);
            EXPECT_EQ(summary.error().joined(), c.error);
            // A refused map has no summary to inspect.
            continue;
        }
        ASSERT_TRUE(summary) << summary.error().joined();
        c.check(*summary);
    }
}

// Planes are the first array the check asks for, after the material count has passed, so they are
// the one named when nothing was kept.
TEST(ClipMapValidation, AKeepClearWalkKeepsNoPlanes) {
    Result<ClipMapSummary> summary = validate_clip_map_cod4(demo_clip_map(false));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().joined(), "planes not kept (walk without keep_bulk)");
}

// Members are reached through pointers so that one loop can drop each array in turn. With a single
// array absent and the rest intact, the message must name that array.
TEST(ClipMapValidation, EveryArrayMustBeKept) {
    const std::vector<std::pair<std::string, assets::world::KeptBytes ClipMap::*>> arrays = {
        {"brush sides", &ClipMap::brush_sides}, {"nodes", &ClipMap::nodes},
        {"leafs", &ClipMap::leafs},             {"leaf brush nodes", &ClipMap::leaf_brush_nodes},
        {"tri indices", &ClipMap::tri_indices}, {"partitions", &ClipMap::partitions},
        {"aabb trees", &ClipMap::aabb_trees},   {"submodels", &ClipMap::submodels},
        {"brushes", &ClipMap::brushes}};
    for (const auto& [name, member] : arrays) {
        SCOPED_TRACE(name);
        ClipMap clip = demo_clip();
        (clip.*member).reset();
        Result<ClipMapSummary> summary = validate_clip_map_cod4(clip);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().joined(), name + " not kept (walk without keep_bulk)");
    }
    // Leaf brushes are held through a shared pointer, not as KeptBytes, so they do not fit the
    // table above.
    ClipMap clip = demo_clip();
    clip.leaf_brushes.reset();
    Result<ClipMapSummary> summary = validate_clip_map_cod4(clip);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().joined(), "leaf brushes not kept (walk without keep_bulk)");
}

// Two brushes of one side each, the second with one edge, over one plane,
// one node, one leaf and one submodel leaf, with one static model.
ClipMap two_brush_clip_map() {
    // Made-up addresses, one for each array that tokens point into. A token is the address plus
    // one, so `planes + 1` names plane 0.
    constexpr std::uint32_t planes = 0x50000000;
    constexpr std::uint32_t sides = 0x50000100;
    constexpr std::uint32_t edges = 0x50000200;
    ClipMap c;
    c.name = "two brushes";
    c.materials.assign(72, 0);
    c.materials[0] = 'm';
    c.material_count = 1;
    c.planes = std::make_shared<const std::vector<std::uint8_t>>(20, 0);
    c.plane_count = 1;
    c.planes_address = planes;
    // Two 12-byte sides. Their material words stay zero and name the only material.
    c.brush_sides = std::vector<std::uint8_t>(24, 0);
    set_u32(*c.brush_sides, 0, planes + 1);
    set_u32(*c.brush_sides, 12, planes + 1);
    c.brush_side_count = 2;
    c.brush_sides_address = sides;
    // Filling with 0xFF makes both children -1, which is leaf 0; the plane token then replaces the
    // first four bytes.
    c.nodes = std::vector<std::uint8_t>(8, 0xFF);
    set_u32(*c.nodes, 0, planes + 1);
    c.node_count = 1;
    // All zero is a valid leaf here: an empty range in an empty tree array, brush node 0 and
    // cluster 0, the last allowed because one cluster byte covers 0 to 7.
    c.leafs = std::vector<std::uint8_t>(44, 0);
    c.leaf_count = 1;
    c.leaf_brush_node_count = 1;
    c.cluster_bytes = 1;
    // Two little-endian values, brushes 0 and 1.
    c.leaf_brushes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 0, 1, 0});
    c.brush_count = 2;
    c.leaf_brush_nodes = std::vector<std::uint8_t>(20, 0);
    // This count must equal the length of the list set on the next line.
    set_u16(*c.leaf_brush_nodes, 2, 2);
    c.leaf_brush_lists = {std::vector<std::uint16_t>{0, 1}};
    // Present but empty, so these pass as kept and add no references.
    c.tri_indices = c.partitions = c.aabb_trees = std::vector<std::uint8_t>();
    c.submodels = std::vector<std::uint8_t>(72, 0);
    // Cluster -1 in the submodel's leaf, so that leaf adds two references where the plain leaf
    // adds three.
    set_u16(*c.submodels, 28 + 40, 0xFFFF);
    c.brushes = std::vector<std::uint8_t>(160, 0);
    set_u32(*c.brushes, 28, 1);
    set_u32(*c.brushes, 32, sides + 1);
    set_u32(*c.brushes, 80 + 28, 1);
    // One entry of 12 bytes further on, which is side 1.
    set_u32(*c.brushes, 80 + 32, sides + 1 + 12);
    // Only brush 1 has an edge. Brush 0 keeps a zero token, which is not resolved because its six
    // edge counts are zero.
    set_u32(*c.brushes, 80 + 48, edges + 1);
    c.brushes->at(80 + 64) = 1;
    c.brush_edge_count = 1;
    c.brush_edges_address = edges;
    c.static_models = {{0, std::vector<std::uint8_t>(80, 0)}};
    c.dyn_entity_counts = {3, 4};
    return c;
}

// The total of 40 is written out by array so that a check added, dropped or counted twice shows up
// and can be traced to its place.
TEST(ClipMapValidation, ReferencesCountedByHand) {
    Result<ClipMapSummary> summary = validate_clip_map_cod4(two_brush_clip_map());
    ASSERT_TRUE(summary) << summary.error().joined();
    // Sides 2 x (resolve + material); the node's resolve and two children;
    // the leaf's aabb range, brush node and cluster; two leaf brushes; the
    // node list's two brushes; the submodel leaf's aabb range and brush node
    // (its cluster is -1); brush 0: resolve, range, six axial materials;
    // brush 1: the same, the edge resolve and six edge ranges; one static
    // model.
    EXPECT_EQ(summary->references_checked, 4u + 3 + 3 + 2 + 2 + 2 + 8 + 15 + 1);
    // Cluster 0 is the only one in use, and it equals the counter's starting value.
    EXPECT_EQ(summary->max_cluster, 0u);
    EXPECT_EQ(summary->static_model_count, 1u);
    EXPECT_EQ(summary->brush_count, 2u);
    EXPECT_EQ(summary->dyn_entity_counts, (std::array<std::uint16_t, 2>{3, 4}));
    EXPECT_EQ(summary->materials, (std::vector<ClipMaterial>{{"m", 0, 0}}));
}

TEST(ClipMapValidation, TheCheckHelpers) {
    ClipCheckCounter counter;
    EXPECT_TRUE(check_index(counter, "x", 0, 1));
    Status negative = check_index(counter, "x", -1, 1);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().joined(), "x: -1 of 1");
    // Both calls counted, the refused one included.
    EXPECT_EQ(counter.references_checked, 2u);
    for (const std::uint32_t token : {0u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        Result<std::uint64_t> refused = resolve_token(counter, "y", token, 0x10, 4, 9);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().joined(), fmt::format("y: pointer token {:#x} is not an offset", token));
    }
    // Unchanged, because these tokens are refused before resolve_token counts anything.
    EXPECT_EQ(counter.references_checked, 2u);
    // Taking off the one and the base leaves 8 bytes, which at stride 4 is the element at index 2.
    Result<std::uint64_t> third = resolve_token(counter, "y", 0x10 + 1 + 8, 0x10, 4, 9);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, 2u);
    EXPECT_EQ(counter.references_checked, 3u);
}

}  // namespace
}  // namespace brov::cod4

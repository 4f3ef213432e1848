/*
 * Checks the shape of the hierarchy on hand-made items: leaf sizes, child links, tie-breaking, the
 * median fallback and the order of the reordered items. Most tests call `build_partition_bvh` on a
 * bare item list, which needs no world behind the item indices. The last test fills a small world
 * and runs `build_world_bvh`, because the root layout and the summary bytes depend on which model
 * each piece belongs to.
 */
#include "world/collision/bvh.h"

#include <gtest/gtest.h>

#include "world/collision/build.h"

namespace brov::world {
namespace {

// The box is a unit cube with its low corner at the given point, so centroids differ by the same
// amounts as the corners.
BvhItem unit_box(float x, float y, float z, std::uint32_t index) {
    return {BVH_ITEM_BRUSH, index, {x, y, z}, {x + 1, y + 1, z + 1}};
}

TEST(CollisionBvh, IdenticalBoxesSplitByPosition) {
    std::vector<BvhItem> items;
    // All centroids coincide, so each axis has extent 0 and is skipped. The run is cut at 5 / 2 =
    // 2, giving leaves of two and three items.
    for (std::uint32_t i = 0; i < 5; ++i) items.push_back(unit_box(0, 0, 0, i));
    std::vector<BvhNode> nodes;
    EXPECT_EQ(build_partition_bvh(items, 0, nodes), 0u);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].count, 0u);
    EXPECT_EQ(nodes[0].first, 1u);
    EXPECT_EQ(nodes[0].second, 2u);
    EXPECT_EQ(nodes[1].count, 2u);
    EXPECT_EQ(nodes[1].first, 0u);
    EXPECT_EQ(nodes[2].count, 3u);
    EXPECT_EQ(nodes[2].first, 2u);
    // The median cut swaps nothing, so the items keep their order.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].index, i);  // no reordering
}

TEST(CollisionBvh, FourItemsMakeOneLeaf) {
    std::vector<BvhItem> items;
    for (std::uint32_t i = 0; i < 4; ++i) items.push_back(unit_box(10.0f * i, 0, 0, i));
    std::vector<BvhNode> nodes;
    // The start of 7 stands for a run further along in a longer list; the leaf must report that
    // position, not 0.
    build_partition_bvh(items, 7, nodes);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].count, 4u);
    EXPECT_EQ(nodes[0].first, 7u);
    EXPECT_EQ(nodes[0].mins, (math::Vec3{0, 0, 0}));
    // The last cube begins at 30 and ends at 31.
    EXPECT_EQ(nodes[0].maxs, (math::Vec3{31, 1, 1}));
}

TEST(CollisionBvh, OneBinOnEveryAxisTakesTheMedian) {
    // NaN centroids leave every extent usable but put every item in bin 0,
    // so no split leaves both sides filled and the median applies.
    std::vector<BvhItem> items;
    for (std::uint32_t i = 0; i < 6; ++i) items.push_back({BVH_ITEM_BRUSH, i, {NAN, NAN, NAN}, {NAN, NAN, NAN}});
    std::vector<BvhNode> nodes;
    build_partition_bvh(items, 0, nodes);
    // Six items are cut into 3 and 3. Both are small enough to be leaves, so the root and two
    // children are all there is.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1].count, 3u);
    EXPECT_EQ(nodes[2].count, 3u);
}

TEST(CollisionBvh, EqualCostsChooseAxisZero) {
    // Three cubes at 0 and two at 10 on x, and the same on y. Either way both halves are 1 × 11 ×
    // 1 boxes of area 23, so each split costs 3 · 23 + 2 · 23 = 115, and the first axis tried must
    // win.
    std::vector<BvhItem> items{unit_box(0, 0, 0, 0), unit_box(0, 10, 0, 1), unit_box(10, 0, 0, 2),
                               unit_box(10, 10, 0, 3), unit_box(0, 0, 0, 4)};
    std::vector<BvhNode> nodes;
    build_partition_bvh(items, 0, nodes);
    ASSERT_EQ(nodes.size(), 3u);
    ASSERT_EQ(nodes[1].count, 3u);
    // The cubes at x = 0 come first. Item 4 is swapped into position 2, which sends a cube at x =
    // 10 to the end.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].mins[0], 0.0f) << i;
    for (std::uint32_t i = 3; i < 5; ++i) EXPECT_EQ(items[i].mins[0], 10.0f) << i;
}

TEST(CollisionBvh, NodesComeInPreOrderAndEveryItemInOneLeaf) {
    std::vector<BvhItem> items;
    for (std::uint32_t i = 0; i < 300; ++i) {
        // The two strides and moduli scatter the cubes over a grid with no two at the same place,
        // in an order unrelated to position.
        items.push_back(unit_box(static_cast<float>((i * 37) % 101), static_cast<float>((i * 11) % 53), 0, i));
    }
    std::vector<BvhNode> nodes;
    build_partition_bvh(items, 0, nodes);
    // Counts how often each item position is covered by a leaf. A position missed or covered twice
    // shows up as something other than 1.
    std::vector<int> seen(items.size(), 0);
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (nodes[n].count == 0) {
            EXPECT_EQ(nodes[n].first, n + 1);  // pre-order: the first child follows its parent
            EXPECT_GT(nodes[n].second, nodes[n].first);
        } else {
            EXPECT_LE(nodes[n].count, 4u);
            // The checked access turns a leaf range that runs past the items into a test failure
            // instead of a stray write.
            for (std::uint32_t i = 0; i < nodes[n].count; ++i) ++seen.at(nodes[n].first + i);
        }
    }
    for (const int s : seen) EXPECT_EQ(s, 1);
}

TEST(CollisionBvh, LargeSoupBuildsWithoutRecursion) {
    std::vector<BvhItem> items;
    items.reserve(200000);
    std::uint32_t x = 12345;
    for (std::uint32_t i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps, so the same scattered sequence is produced on each run and
        // platform with no random source.
        x = x * 1664525u + 1013904223u;
        const float px = static_cast<float>(x % 20000);
        const float py = static_cast<float>((x >> 8) % 20000);
        items.push_back({BVH_ITEM_TERRAIN, i, {px, py, 0}, {px + 2, py + 2, 1}});
    }
    std::vector<BvhNode> nodes;
    build_partition_bvh(items, 0, nodes);
    std::size_t leaf_items = 0;
    // Inner nodes have count 0, so summing over all nodes counts the items in leaves alone.
    for (const BvhNode& n : nodes) leaf_items += n.count;
    EXPECT_EQ(leaf_items, items.size());
}

TEST(CollisionBvh, RootLayoutAndSummaryBytes) {
    struct Case {
        bool world_pieces;
        bool statics;
    };
    // The four combinations cover each way the root can be laid out: no tree, one subtree of
    // either kind, and two subtrees under a joining node.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.world_pieces << c.statics);
        CollisionWorld world;
        if (c.world_pieces) {
            world.brushes.resize(6);
            // One brush out of six is given to an inline model. Six items force a split, so its
            // mark has to travel from a leaf up to the subtree's root.
            world.brushes[5].model = 1;
            for (std::uint32_t i = 0; i < 6; ++i) world.bvh_items.push_back(unit_box(20.0f * i, 0, 0, i));
        }
        if (c.statics) {
            world.static_models.resize(2);
            // Static models are appended after the brushes, the order that `build_world_bvh`
            // insists on.
            world.bvh_items.push_back({BVH_ITEM_STATIC_MODEL, 0, {0, 50, 0}, {1, 51, 1}});
            world.bvh_items.push_back({BVH_ITEM_STATIC_MODEL, 1, {5, 50, 0}, {6, 51, 1}});
        }
        build_world_bvh(world);
        if (!c.world_pieces && !c.statics) {
            EXPECT_TRUE(world.bvh_nodes.empty());
            EXPECT_EQ(world.static_models_root, NO_STATIC_MODELS_ROOT);
        } else if (!c.statics) {
            EXPECT_EQ(world.static_models_root, NO_STATIC_MODELS_ROOT);
        } else if (!c.world_pieces) {
            EXPECT_EQ(world.static_models_root, 0u);
        } else {
            const BvhNode& root = world.bvh_nodes[0];
            EXPECT_EQ(root.count, 0u);
            EXPECT_EQ(root.first, 1u);
            EXPECT_EQ(root.second, world.static_models_root);
            const BvhNode& s = world.bvh_nodes.at(world.static_models_root);
            // A subtree of static models holds no brush or patch, yet counts as model pieces.
            EXPECT_EQ(s.has_brushes_or_patches, 0);
            EXPECT_EQ(s.has_model_pieces, 1);
            EXPECT_EQ(root.mins, (math::Vec3{0, 0, 0}));
            // The joined box takes x = 101 from the last brush, which starts at 100, and y = 51
            // from the static models.
            EXPECT_EQ(root.maxs, (math::Vec3{101, 51, 1}));
        }
        if (c.world_pieces) {
            // The world's subtree starts at node 1 behind the joining root, or at node 0 when
            // there are no static models to join.
            const BvhNode& w = world.bvh_nodes.at(c.statics ? 1 : 0);
            EXPECT_EQ(w.has_brushes_or_patches, 1);
            EXPECT_EQ(w.has_model_pieces, 1);  // brush 5 belongs to model 1
        }
    }
}

}  // namespace
}  // namespace brov::world

/*
 * Checks the tree builder on small hand-made layouts: node order, split position, contents, the
 * rewritten list and the limits. Most tests go through the entry function, which works out the
 * bounding box. The others call the node builder directly to choose the box or the depth
 * themselves.
 */
#include "cod2/d3dbsp/brushtree.h"

#include <gtest/gtest.h>

#include <numeric>

namespace brov::cod2 {
namespace {

// The y and z extents are the same for all these boxes, so only x can produce a split.
BrushBox box(float x0, float x1, std::uint32_t contents = 1) { return {{x0, 0, 0}, {x1, 10, 10}, contents}; }

std::vector<std::uint16_t> identity(std::size_t n) {
    std::vector<std::uint16_t> list(n);
    std::iota(list.begin(), list.end(), std::uint16_t{0});
    return list;
}

TEST(BrushTree, OneBrushIsOneLeaf) {
    const std::vector<BrushBox> boxes = {box(0, 64, 5)};
    std::vector<std::uint16_t> list = identity(1);
    const auto tree = build_leaf_brush_tree(boxes, list, 0, 1);
    ASSERT_TRUE(tree) << tree.error().joined();
    ASSERT_EQ(tree->size(), 1u);
    EXPECT_EQ((*tree)[0].flags, 0);
    EXPECT_EQ((*tree)[0].count, 1);
    EXPECT_EQ((*tree)[0].contents, 5u);
}

// The best plane is x 10, with two brushes on each side. The gap runs from 10 to 100, so the split
// is 55 and the range 45. Contents merge per side as 2 | 8 = 10 and 1 | 4 = 5, and 15 at the root.
TEST(BrushTree, TwoPairsSplitInTheGap) {
    const std::vector<BrushBox> boxes = {box(0, 10, 1), box(100, 110, 2), box(0, 10, 4), box(100, 110, 8)};
    std::vector<std::uint16_t> list = identity(4);
    const auto tree = build_leaf_brush_tree(boxes, list, 0, 4);
    ASSERT_TRUE(tree) << tree.error().joined();
    ASSERT_EQ(tree->size(), 3u);
    const BrushTreeNode& root = (*tree)[0];
    EXPECT_EQ(root.flags, 1);
    EXPECT_EQ(root.axis, 0);
    EXPECT_EQ(root.next, 0);  // no straddle child
    EXPECT_EQ(root.dist, 55.0f);
    EXPECT_EQ(root.range, 45.0f);
    EXPECT_EQ(root.child_offset, (std::array<std::uint16_t, 2>{1, 2}));
    EXPECT_EQ(root.split_contents, 15u);
    // Side 0 holds the pair at 100..110, side 1 the pair at 0..10.
    EXPECT_EQ(list, (std::vector<std::uint16_t>{1, 3, 0, 2}));
    EXPECT_EQ((*tree)[1].count, 2);
    EXPECT_EQ((*tree)[1].first_leaf_brush, 0u);
    EXPECT_EQ((*tree)[1].contents, 10u);
    EXPECT_EQ((*tree)[2].first_leaf_brush, 2u);
    EXPECT_EQ((*tree)[2].contents, 5u);
}

TEST(BrushTree, ChildBoxesAreCutAtTheGap) {
    // A third level shows the box each side passed down: side 0 starts at
    // x 100 (55 + 45), so its own split's gap is measured from there.
    const std::vector<BrushBox> boxes = {box(0, 10), box(100, 110), box(0, 10), box(100, 110)};
    std::vector<std::uint16_t> list = identity(4);
    BrushTreeBuild build{{}, list, boxes};
    const math::Vec3 mins{0, 0, 0}, maxs{110, 10, 10};
    // Calls the node builder directly, so the box is given by hand and must match the brushes for
    // the distances to come out the same.
    ASSERT_TRUE(build_brush_tree_node(build, 0, 4, mins, maxs, 0));
    const BrushTreeNode& root = build.nodes[0];
    // These sums are the bounds handed to the children: side 0 begins at 100 and side 1 ends at
    // 10.
    EXPECT_EQ(root.dist + root.range, 100.0f);
    EXPECT_EQ(root.dist - root.range, 10.0f);
}

// The brush at 5..105 counts for neither side while planes are scored, so the split stays at 55
// and the brush crosses it. The nodes are then root 0, straddler 1, side 0 at 2 and side 1 at 3,
// which gives offsets 2 and 3. The contents are 16 | 1 = 17.
TEST(BrushTree, StraddlerGoesRightAfterItsParent) {
    const std::vector<BrushBox> boxes = {box(0, 10), box(0, 10), box(100, 110), box(100, 110), box(5, 105, 16)};
    std::vector<std::uint16_t> list = identity(5);
    const auto tree = build_leaf_brush_tree(boxes, list, 0, 5);
    ASSERT_TRUE(tree) << tree.error().joined();
    const BrushTreeNode& root = (*tree)[0];
    EXPECT_EQ(root.flags, 1);
    EXPECT_EQ(root.next, 1);
    EXPECT_EQ((*tree)[1].flags, 0);
    EXPECT_EQ((*tree)[1].count, 1);
    EXPECT_EQ(list[0], 4);
    EXPECT_EQ(root.child_offset, (std::array<std::uint16_t, 2>{2, 3}));
    EXPECT_EQ(root.split_contents, 17u);
}

TEST(BrushTree, EmptySideGetsALeafOfCountZero) {
    // Four brushes fit one side of a node given a box wider than them.
    std::vector<BrushBox> boxes = {box(0, 10), box(100, 110), box(0, 10), box(100, 110)};
    std::vector<std::uint16_t> list = identity(4);
    BrushTreeBuild build{{}, list, boxes};
    // Count is 0, so the node returns as an empty leaf before the brushes or the given box are
    // looked at.
    const auto index = build_brush_tree_node(build, 0, 0, {0, 0, 0}, {1, 1, 1}, 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(build.nodes[*index].count, 0);
    EXPECT_EQ(build.nodes[*index].contents, 0u);
}

TEST(BrushTree, TiesKeepTheLowerAxisAndEarlierBrush) {
    // The same layout on x and on y scores equally: x wins.
    const std::vector<BrushBox> boxes = {
        {{0, 0, 0}, {10, 10, 10}, 1}, {{0, 0, 0}, {10, 10, 10}, 1},
        {{100, 100, 0}, {110, 110, 10}, 1}, {{100, 100, 0}, {110, 110, 10}, 1}};
    std::vector<std::uint16_t> list = identity(4);
    const auto tree = build_leaf_brush_tree(boxes, list, 0, 4);
    ASSERT_TRUE(tree);
    // Both axes score 100, and a later candidate has to score strictly higher to replace the
    // first.
    EXPECT_EQ((*tree)[0].axis, 0);
}

TEST(BrushTree, ZeroThicknessBrushAtTheSplitLandsInBothSides) {
    // Brush 4 is flat at x 55, where brushes 0 and 1 end: the split.
    const std::vector<BrushBox> boxes = {box(0, 55), box(0, 55), box(100, 110), box(100, 110), box(55, 55, 32)};
    std::vector<std::uint16_t> list = identity(5);
    // No box has number 9, but the entry lies outside the run and is not looked up.
    list.push_back(9);  // the entry after the leaf's run
    const auto tree = build_leaf_brush_tree(boxes, list, 0, 5);
    ASSERT_TRUE(tree) << tree.error().joined();
    const BrushTreeNode& root = (*tree)[0];
    EXPECT_EQ(root.dist, 55.0f);
    EXPECT_EQ(root.range, 0.0f);
    // Side 0 takes 2, 3 and 4, and side 1 takes 0, 1 and 4. That is six writes for five brushes,
    // so the last one replaces the 9.
    EXPECT_EQ(list, (std::vector<std::uint16_t>{2, 3, 4, 0, 1, 4}));
    EXPECT_EQ(root.split_contents & 32u, 32u);

    // At the list's very end the second write has nowhere to go.
    std::vector<std::uint16_t> tight = identity(5);
    const auto failed = build_leaf_brush_tree(boxes, tight, 0, 5);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "brush tree writes past the list's end");
}

TEST(BrushTree, Limits) {
    std::vector<BrushBox> boxes = {box(0, 10)};
    std::vector<std::uint16_t> list = identity(1);
    BrushTreeBuild build{{}, list, boxes};
    // Depths run from 0 to 1023. The check comes before a node is appended, so this call adds
    // none.
    EXPECT_EQ(build_brush_tree_node(build, 0, 1, {0, 0, 0}, {1, 1, 1}, 1024).error().message(),
              "brush tree deeper than 1024");
    EXPECT_TRUE(build_brush_tree_node(build, 0, 1, {0, 0, 0}, {1, 1, 1}, 1023));
    EXPECT_EQ(build_leaf_brush_tree(boxes, list, 1, 1).error().message(), "brush run 1+1 past the list's end");
    std::vector<std::uint16_t> bad = {3};
    EXPECT_EQ(build_leaf_brush_tree(boxes, bad, 0, 1).error().message(), "brush 3 out of range");

    // Repeats one brush, so all boxes are equal and no split is found. The whole run must then fit
    // in one leaf, where 32767 is the largest count.
    std::vector<std::uint16_t> many(32768, 0);
    EXPECT_EQ(build_leaf_brush_tree(boxes, many, 0, 32768).error().message(), "leaf brush count 32768 exceeded");
    std::vector<std::uint16_t> most(32767, 0);
    const auto fits = build_leaf_brush_tree(boxes, most, 0, 32767);
    ASSERT_TRUE(fits);
    EXPECT_EQ((*fits)[0].count, 32767);
}

}  // namespace
}  // namespace brov::cod2

/*
 * Tests the tree's node layout, its segment queries and the float ordering used for its splits.
 * Shapes are plain boxes around a centre, without surfaces, since the tree reads nothing but their
 * bounds. Expected values follow from the leaf size of 8, so changing that constant changes the
 * node counts and query results here.
 */
#include "cod4/collision/static_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace brov::cod4::collision {
namespace {

StaticModelShape shape_at(float x, float y = 0, float z = 0, float half = 1) {
    StaticModelShape s;
    s.origin = {x, y, z};
    s.abs_mins = {x - half, y - half, z - half};
    s.abs_maxs = {x + half, y + half, z + half};
    return s;
}

// Centres descend as the index rises: shape 0 lies at 10n and the last one at 10. The split
// therefore has to reorder the indexes to succeed.
std::vector<StaticModelShape> row_of(std::size_t n) {
    std::vector<StaticModelShape> shapes;
    for (std::size_t i = 0; i < n; ++i) shapes.push_back(shape_at(10.0f * static_cast<float>(n - i)));
    return shapes;
}

TEST(StaticTree, LeavesHoldAtMostEight) {
    const std::vector<StaticModelShape> eight = row_of(8);
    const StaticTree one = build_static_tree(eight);
    ASSERT_EQ(one.nodes.size(), 1u);
    EXPECT_EQ(one.nodes[0].count, 8u);
    // The centres run from 10 to 80 and each box reaches 1 to either side, hence 9 and 81.
    EXPECT_EQ(one.nodes[0].mins[0], 9.0f);
    EXPECT_EQ(one.nodes[0].maxs[0], 81.0f);

    const std::vector<StaticModelShape> nine = row_of(9);
    const StaticTree split = build_static_tree(nine);
    ASSERT_EQ(split.nodes.size(), 3u);
    EXPECT_EQ(split.nodes[0].count, 0u);
    EXPECT_EQ(split.nodes[0].first, 2u);
    EXPECT_EQ(split.nodes[1].count, 4u);
    EXPECT_EQ(split.nodes[2].count, 5u);
    // The lower half along x: the four smallest centres (shapes 8, 7, 6, 5).
    std::vector<std::uint32_t> low(split.order.begin(), split.order.begin() + 4);
    std::sort(low.begin(), low.end());
    EXPECT_EQ(low, (std::vector<std::uint32_t>{5, 6, 7, 8}));
    // The largest centre in the lower half is 40, plus the half width of 1.
    EXPECT_EQ(split.nodes[1].maxs[0], 41.0f);

    EXPECT_TRUE(build_static_tree({}).nodes.empty());
    EXPECT_TRUE(build_static_tree({}).order.empty());
}

TEST(StaticTree, QueriesGiveAscendingCandidates) {
    std::vector<StaticModelShape> shapes;
    // Since 37 and 400 share no factor, the 40 x values all differ, and they do not rise with the
    // index. Candidates in tree order would thus be unlikely to come out sorted by accident.
    for (int i = 0; i < 40; ++i) shapes.push_back(shape_at(static_cast<float>(37 * i % 400), static_cast<float>(i)));
    const StaticTree tree = build_static_tree(shapes);
    // The leftover 99 must vanish, as the query clears its output first; the check that the last
    // entry is at most 39 would catch it.
    std::vector<std::uint32_t> out{99};
    query_static_tree(tree, {-10, -10, 0}, {500, 50, 0}, 1.0f, out);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end());
    EXPECT_LE(out.back(), 39u);

    // The boxes reach no higher than y = 40, so a segment at y = 1000 misses the root.
    query_static_tree(tree, {-10, 1000, 0}, {500, 1000, 0}, 1.0f, out);
    EXPECT_TRUE(out.empty());
    query_static_tree(StaticTree{}, {0, 0, 0}, {1, 1, 1}, 1.0f, out);
    EXPECT_TRUE(out.empty());
}

TEST(StaticTree, FacesAndBounds) {
    // Two shapes fit in one leaf, and its box spans x from -1 to 101. A query therefore returns
    // both indexes or none, even when the segment touches just one shape.
    const std::vector<StaticModelShape> shapes = {shape_at(0), shape_at(100)};
    const StaticTree tree = build_static_tree(shapes);
    struct Case {
        const char* name;
        math::Vec3 start, end;
        float bound;
        std::vector<std::uint32_t> want;
    };
    // In the last case the segment is 120 long in x, so a bound of 0.05 stops it at -10 + 6 = -4,
    // short of the box face at -1.
    const std::vector<Case> cases = {
        // Parallel to x with y and z on the box's faces.
        {"on a face", {-50, 1, 1}, {50, 1, 1}, 1.0f, {0, 1}},
        {"beside a face", {-50, 1.0001f, 1}, {50, 1.0001f, 1}, 1.0f, {}},
        {"bound 0 inside", {0, 0, 0}, {500, 500, 500}, 0.0f, {0, 1}},
        {"bound 0 on the face", {-1, 0, 0}, {-500, 0, 0}, 0.0f, {0, 1}},
        {"bound 0 outside", {-2, 0, 0}, {500, 0, 0}, 0.0f, {}},
        {"bound cuts short", {-10, 0, 0}, {110, 0, 0}, 0.05f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> out;
        query_static_tree(tree, c.start, c.end, c.bound, out);
        EXPECT_EQ(out, c.want);
    }
}

TEST(StaticTree, KeysFollowTheTotalOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The literal 1e-45f rounds to the smallest subnormal, so its key is the one right after that
    // of +0.
    const std::vector<float> ascending = {-nan, -std::numeric_limits<float>::infinity(), -1.0f, -0.0f, 0.0f,
                                          1e-45f, 1.0f, std::numeric_limits<float>::infinity(), nan};
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i]));
    }
}

}  // namespace
}  // namespace brov::cod4::collision

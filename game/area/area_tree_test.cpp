#include "game/area/area_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace brov::game::area {
namespace {

constexpr std::uint32_t ALL = 0xFFFFFFFFu;

AreaLinkParams box_params(math::Vec3 mins, math::Vec3 maxs, std::uint32_t contents) {
    AreaLinkParams p;
    p.absmin = mins;
    p.absmax = maxs;
    p.contents = contents;
    return p;
}

// A plain tree over -1024..1024 on both axes: the root splits y at 0.
AreaTree wide_plain_tree() { return build_area_tree(-1023.0f, -1023.0f, 1023.0f, 1023.0f, AREA_ROW_COUNT); }

std::vector<std::uint32_t> node_list(const AreaTree& tree, std::uint16_t node) {
    std::vector<std::uint32_t> out;
    for (std::optional<std::uint32_t> e = tree.nodes[node].entity_head; e; e = tree.links[*e].next) out.push_back(*e);
    return out;
}

std::vector<std::uint32_t> in_box(const AreaTree& tree, math::Vec3 mins, math::Vec3 maxs, std::uint32_t mask = ALL) {
    std::vector<std::uint32_t> out;
    area_entities_in_box(tree, 0, mins, maxs, mask, out);
    return out;
}

std::size_t nodes_in_use(const AreaTree& tree) {
    std::size_t count = 0;
    std::vector<std::uint16_t> stack{0};
    while (!stack.empty()) {
        const AreaNode& n = tree.nodes[stack.back()];
        stack.pop_back();
        ++count;
        if (n.greater) stack.push_back(*n.greater);
        if (n.lesser) stack.push_back(*n.lesser);
    }
    return count - 1;
}

TEST(AreaTree, BuildWidensThePlainTreeAndSplitsTheLongerAxis) {
    const AreaTree plain = build_area_tree(0.0f, 0.0f, 3000.0f, 1000.0f, 16);
    EXPECT_EQ(plain.world, (AreaRect{-1.0f, -1.0f, 3001.0f, 1001.0f}));
    EXPECT_EQ(plain.nodes[0].axis, 0);
    EXPECT_EQ(plain.nodes[0].dist, 1500.0f);
    EXPECT_EQ(plain.links.size(), 16u);
    EXPECT_EQ(plain.free_list.back(), 1);
    EXPECT_FALSE(plain.ordered);

    const AreaTree level = build_level_area_tree({0.0f, 0.0f, 0.0f}, {1000.0f, 1000.0f, 0.0f});
    EXPECT_EQ(level.world, (AreaRect{0.0f, 0.0f, 1000.0f, 1000.0f}));
    EXPECT_EQ(level.nodes[0].axis, 1);  // ties go to y
    EXPECT_EQ(level.nodes[0].dist, 500.0f);
    EXPECT_TRUE(level.ordered);
    ASSERT_EQ(level.free_list.size(), 1022u);
    EXPECT_EQ(level.free_list.front(), 1024);
    EXPECT_EQ(level.free_list.back(), 3);
}

TEST(AreaTree, LinkingWithNoContentsUnlinksAndKeepsTheRow) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 80, box_params({1, 1, 1}, {2, 2, 2}, 1));
    ASSERT_TRUE(tree.links[80].linked());
    area_link_entity(tree, 80, box_params({5, 6, 7}, {8, 9, 10}, 0));
    EXPECT_FALSE(tree.links[80].linked());
    EXPECT_EQ(tree.links[80].absmin, (math::Vec3{5, 6, 7}));
    EXPECT_EQ(tree.links[80].absmax, (math::Vec3{8, 9, 10}));
    EXPECT_EQ(tree.links[80].contents, 0u);
    EXPECT_TRUE(node_list(tree, 0).empty());
    // Numbers past the rows are ignored.
    area_link_entity(tree, AREA_ROW_COUNT, box_params({0, 0, 0}, {1, 1, 1}, 1));
    area_unlink_entity(tree, AREA_ROW_COUNT);
}

TEST(AreaTree, ABoxOnTheSplitPlaneStaysInTheNode) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 100, box_params({0, -10, 0}, {10, 0, 10}, 1));  // max[1] == dist
    area_link_entity(tree, 101, box_params({0, 10, 0}, {10, 20, 10}, 1));
    ASSERT_TRUE(tree.nodes[0].greater);
    EXPECT_EQ(tree.links[100].node, 0);
    EXPECT_EQ(tree.links[101].node, tree.nodes[0].greater);
}

TEST(AreaTree, QueriesOnTheSplitPlaneVisitOneSide) {
    AreaTree tree = wide_plain_tree();
    // Placed by its explicit box on the greater side, bounded across the plane.
    AreaLinkParams greater = box_params({0, -5, 0}, {10, 5, 10}, 1);
    greater.explicit_box = true;
    greater.box = {0, 10, 10, 20};
    area_link_entity(tree, 90, greater);
    AreaLinkParams lesser = box_params({0, -5, 0}, {10, 5, 10}, 1);
    lesser.explicit_box = true;
    lesser.box = {0, -20, 10, -10};
    area_link_entity(tree, 91, lesser);
    area_link_entity(tree, 92, box_params({0, -1, 0}, {10, 1, 10}, 1));  // straddles
    ASSERT_EQ(tree.links[90].node, tree.nodes[0].greater);
    ASSERT_EQ(tree.links[91].node, tree.nodes[0].lesser);
    ASSERT_EQ(tree.links[92].node, 0);

    EXPECT_EQ(in_box(tree, {0, -1, 0}, {10, 0, 10}), (std::vector<std::uint32_t>{92, 91}));
    EXPECT_EQ(in_box(tree, {0, 0, 0}, {10, 1, 10}), (std::vector<std::uint32_t>{92, 90}));
    EXPECT_EQ(in_box(tree, {0, -1, 0}, {10, 1, 10}), (std::vector<std::uint32_t>{92, 90, 91}));

    struct Case {
        float centre_y;
        float half_y;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {5.0f, 5.0f, {90, 92}},        // d == h: the greater child only
        {-5.0f, 5.0f, {91, 92}},       // d == -h: the lesser child only
        {4.5f, 5.0f, {90, 91, 92}},    // both, greater first, own list last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre_y);
        std::vector<std::uint32_t> out;
        area_gather_near(tree, 0, 5.0f, c.centre_y, 5.0f, c.half_y, ALL, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(AreaTree, PlainRelinkWithFewerContentsMovesToTheFront) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 3));
    area_link_entity(tree, 101, box_params({0, -1, 0}, {1, 1, 1}, 3));
    ASSERT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{101, 100}));
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 3));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{101, 100}));
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 1));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 101}));
}

TEST(AreaTree, OrderedListsAscendAndUnionsStayWide) {
    AreaTree tree = build_level_area_tree({-1024, -1024, 0}, {1024, 1024, 0});
    for (std::uint32_t n : {300u, 100u, 200u, 150u}) area_link_entity(tree, n, box_params({0, -1, 0}, {1, 1, 1}, 6));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 150, 200, 300}));
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 2));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 150, 200, 300}));
    EXPECT_EQ(tree.nodes[0].contents, 6u);
}

TEST(AreaTree, SmallWorldsNeverSplit) {
    AreaTree tree = build_level_area_tree({0, 0, 0}, {512, 512, 0});
    for (std::uint32_t n = 0; n < 64; ++n) {
        const float x = static_cast<float>(n * 8);
        area_link_entity(tree, n, box_params({x, x, 0}, {x + 1, x + 1, 1}, 1));
    }
    EXPECT_EQ(nodes_in_use(tree), 0u);
    EXPECT_EQ(node_list(tree, 0).size(), 64u);
}

TEST(AreaTree, TheLevelTreeKeepsToItsNodeBudget) {
    AreaTree tree = build_level_area_tree({-65536, -65536, 0}, {65536, 65536, 0});
    std::mt19937 rng(35);
    std::uniform_real_distribution<float> pos(-65000.0f, 65000.0f);
    for (std::uint32_t n = 0; n < AREA_ROW_COUNT; ++n) {
        const float x = pos(rng);
        const float y = pos(rng);
        area_link_entity(tree, n, box_params({x, y, 0}, {x + 1, y + 1, 1}, 1));
    }
    for (std::uint32_t i = 0; i < 4000; ++i) {
        const float x = pos(rng);
        const float y = pos(rng);
        area_add_static_box(tree, x, y, x + 1, y + 1);
    }
    EXPECT_TRUE(tree.free_list.empty());
    EXPECT_EQ(nodes_in_use(tree), 1022u);
    for (std::uint16_t used = 1; used <= 2; ++used) {
        EXPECT_EQ(tree.nodes[used].parent, std::nullopt) << used;
    }
}

TEST(AreaTree, UnlinkReleasesEmptiedLeavesAndReusesTheLastReleased) {
    AreaTree tree = build_area_tree(-2047, -2047, 2047, 2047, AREA_ROW_COUNT);
    // Two levels down on the greater side: y > 0, then x > 0.
    area_link_entity(tree, 100, box_params({1000, 1000, 0}, {1001, 1001, 1}, 4));
    area_link_entity(tree, 101, box_params({1000, 1000, 0}, {1001, 1001, 1}, 4));
    area_link_entity(tree, 102, box_params({-1, -1, 0}, {1, 1, 1}, 1));
    const std::uint16_t leaf = *tree.links[100].node;
    ASSERT_NE(leaf, 0);
    const std::uint16_t parent = *tree.nodes[leaf].parent;
    ASSERT_NE(parent, 0);
    ASSERT_TRUE(tree.nodes[parent].is_leaf() == false);

    area_unlink_entity(tree, 100);
    EXPECT_EQ(tree.links[101].node, leaf);
    area_unlink_entity(tree, 101);
    EXPECT_FALSE(tree.nodes[0].greater);
    EXPECT_EQ(tree.nodes[0].contents, 1u);
    EXPECT_EQ(tree.free_list.back(), parent);
    EXPECT_EQ(tree.links[101].absmin, (math::Vec3{1000, 1000, 0}));

    area_link_entity(tree, 103, box_params({1000, 1000, 0}, {1001, 1001, 1}, 1));
    EXPECT_EQ(tree.nodes[0].greater, parent);
}

TEST(AreaTree, StaticBoxesAreFiledWithoutTouchingUnions) {
    const AreaStaticModel models[] = {
        {{100, 100, 0}, {110, 110, 10}, 1},
        {{-100, -100, 0}, {-90, -90, 10}, 0},
        {{-100, -100, 0}, {-90, -90, 10}, 7},
    };
    const AreaTree tree = build_level_area_tree_with_statics({-2048, -2048, 0}, {2048, 2048, 0}, models);
    ASSERT_EQ(tree.statics.size(), 2u);
    EXPECT_EQ(tree.statics[0].box, (AreaRect{100, 100, 110, 110}));
    EXPECT_EQ(tree.statics[1].box, (AreaRect{-100, -100, -90, -90}));
    EXPECT_NE(tree.statics[0].node, 0);
    EXPECT_NE(tree.statics[1].node, tree.statics[0].node);
    EXPECT_EQ(tree.nodes[0].contents, 0u);
}

TEST(AreaTree, QueriesTestBoundsAndMasks) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 100, box_params({0, 0, 0}, {10, 10, 10}, 1));
    area_link_entity(tree, 101, box_params({0, 0, 0}, {10, 10, 10}, 2));
    EXPECT_EQ(in_box(tree, {10, 10, 10}, {20, 20, 20}), (std::vector<std::uint32_t>{101, 100}));
    EXPECT_EQ(in_box(tree, {10, 10, 10}, {20, 20, 20}, 2), (std::vector<std::uint32_t>{101}));
    EXPECT_TRUE(in_box(tree, {10.5f, 0, 0}, {20, 20, 20}).empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(in_box(tree, {nan, 0, 0}, {20, 20, 20}).empty());
    EXPECT_TRUE(in_box(tree, {0, 0, 0}, {20, 20, 20}, 4).empty());
}

// Every row that claims a node is in that node's list, and nothing else is.
void expect_consistent(const AreaTree& tree) {
    std::set<std::uint32_t> listed;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        for (std::optional<std::uint32_t> e = tree.nodes[i].entity_head; e; e = tree.links[*e].next) {
            ASSERT_EQ(tree.links[*e].node, i);
            ASSERT_TRUE(listed.insert(*e).second);
        }
    }
    for (std::uint32_t n = 0; n < tree.links.size(); ++n) ASSERT_EQ(tree.links[n].linked(), listed.count(n) == 1);
}

TEST(AreaTree, ArbitraryLinksKeepEveryEntityFindable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {inf, -inf, nan, 0.0f, -0.0f, 1e30f, -1e30f, 512.0f, -4096.0f, 3.0e-39f};
    for (const bool ordered : {false, true}) {
        SCOPED_TRACE(ordered);
        AreaTree tree = ordered ? build_level_area_tree({-8192, -8192, 0}, {8192, 8192, 0})
                                : build_area_tree(-8192, -8192, 8192, 8192, 128);
        std::mt19937 rng(ordered ? 7 : 11);
        std::uniform_real_distribution<float> pos(-9000.0f, 9000.0f);
        std::uniform_int_distribution<int> pick(0, 19);
        const auto coordinate = [&] {
            const int k = pick(rng);
            return k < 10 ? specials[k] : pos(rng);
        };
        for (int step = 0; step < 4000; ++step) {
            const std::uint32_t n = static_cast<std::uint32_t>(rng() % 128);
            if (rng() % 5 == 0) {
                area_unlink_entity(tree, n);
                continue;
            }
            math::Vec3 lo{coordinate(), coordinate(), coordinate()};
            math::Vec3 hi{coordinate(), coordinate(), coordinate()};
            if (lo[0] > hi[0]) std::swap(lo[0], hi[0]);
            if (lo[1] > hi[1]) std::swap(lo[1], hi[1]);
            if (lo[2] > hi[2]) std::swap(lo[2], hi[2]);
            AreaLinkParams p = box_params(lo, hi, 1u << (rng() % 4));
            if (rng() % 4 == 0) p.contents = 0;
            area_link_entity(tree, n, p);
        }
        expect_consistent(tree);
        for (std::uint32_t n = 0; n < 128; ++n) {
            const AreaLink& row = tree.links[n];
            if (!row.linked()) continue;
            const math::Vec3& a = row.absmin;
            const math::Vec3& b = row.absmax;
            if (std::isnan(a[0]) || std::isnan(a[1]) || std::isnan(a[2]) || std::isnan(b[0]) || std::isnan(b[1]) ||
                std::isnan(b[2])) {
                continue;  // a NaN bound touches no box, its own included
            }
            const std::vector<std::uint32_t> found = in_box(tree, a, b, row.contents);
            EXPECT_NE(std::find(found.begin(), found.end(), n), found.end()) << n;
        }
    }
}

}  // namespace
}  // namespace brov::game::area

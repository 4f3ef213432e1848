/*
 * Checks the area tree in two ways: small scenes with hand-worked lists, and seeded random runs.
 * The random runs either look for each entity by its own bounds or compare the tree with simpler
 * reference code. The `plain` namespace repeats link, unlink and static filing with the full
 * push-down walk, and the relink tests feed both sides the same calls and compare the results
 * field by field. `plain_in_box` does the same for the box query. List order is compared too,
 * since it is part of what the tree promises.
 */
#include "game/area/area_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace brov::game::area {
namespace {

// Meets any contents but 0, so as a mask it turns off the filter.
constexpr std::uint32_t ALL = 0xFFFFFFFFu;

// Leaves `explicit_box` unset, so the entity is filed by the x/y of these bounds.
AreaLinkParams box_params(math::Vec3 mins, math::Vec3 maxs, std::uint32_t contents) {
    AreaLinkParams p;
    p.absmin = mins;
    p.absmax = maxs;
    p.contents = contents;
    return p;
}

// A plain tree over -1024..1024 on both axes: the root splits y at 0.
AreaTree wide_plain_tree() { return build_area_tree(-1023.0f, -1023.0f, 1023.0f, 1023.0f, AREA_ROW_COUNT); }

// The node's own list from head to tail, without its children, so that tests can check the order
// as well as the members.
std::vector<std::uint32_t> node_list(const AreaTree& tree, std::uint16_t node) {
    std::vector<std::uint32_t> out;
    for (std::optional<std::uint32_t> e = tree.nodes[node].entity_head; e; e = tree.links[*e].next) out.push_back(*e);
    return out;
}

// Starts at the root with an empty answer, so the result is the complete answer in visiting order.
std::vector<std::uint32_t> in_box(const AreaTree& tree, math::Vec3 mins, math::Vec3 maxs, std::uint32_t mask = ALL) {
    std::vector<std::uint32_t> out;
    area_entities_in_box(tree, 0, mins, maxs, mask, out);
    return out;
}

// Counts the nodes that can be reached from the root instead of reading the free list. The two
// nodes that a level tree withholds are therefore not counted.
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
    // The root was counted by the walk but does not come from the free list.
    return count - 1;
}

TEST(AreaTree, BuildWidensThePlainTreeAndSplitsTheLongerAxis) {
    const AreaTree plain = build_area_tree(0.0f, 0.0f, 3000.0f, 1000.0f, 16);
    EXPECT_EQ(plain.world, (AreaRect{-1.0f, -1.0f, 3001.0f, 1001.0f}));
    EXPECT_EQ(plain.nodes[0].axis, 0);
    // Widening both ends by 1 leaves the middle alone: (3001 + -1) / 2 = 1500.
    EXPECT_EQ(plain.nodes[0].dist, 1500.0f);
    EXPECT_EQ(plain.links.size(), 16u);
    EXPECT_EQ(plain.free_list.back(), 1);
    EXPECT_FALSE(plain.ordered);

    const AreaTree level = build_level_area_tree({0.0f, 0.0f, 0.0f}, {1000.0f, 1000.0f, 0.0f});
    EXPECT_EQ(level.world, (AreaRect{0.0f, 0.0f, 1000.0f, 1000.0f}));
    EXPECT_EQ(level.nodes[0].axis, 1);  // ties go to y
    EXPECT_EQ(level.nodes[0].dist, 500.0f);
    EXPECT_TRUE(level.ordered);
    // 1024 nodes besides the root, less nodes 1 and 2.
    ASSERT_EQ(level.free_list.size(), 1022u);
    EXPECT_EQ(level.free_list.front(), 1024);
    EXPECT_EQ(level.free_list.back(), 3);
}

TEST(AreaTree, LinkingWithNoContentsUnlinksAndKeepsTheRow) {
    AreaTree tree = wide_plain_tree();
    // y 1 to 2 lies above the root plane at 0, so the entity moves on into a new child.
    area_link_entity(tree, 80, box_params({1, 1, 1}, {2, 2, 2}, 1));
    ASSERT_TRUE(tree.links[80].linked());
    // Contents 0 takes the unlink path, yet the new bounds must already be in the row by then.
    area_link_entity(tree, 80, box_params({5, 6, 7}, {8, 9, 10}, 0));
    EXPECT_FALSE(tree.links[80].linked());
    EXPECT_EQ(tree.links[80].absmin, (math::Vec3{5, 6, 7}));
    EXPECT_EQ(tree.links[80].absmax, (math::Vec3{8, 9, 10}));
    EXPECT_EQ(tree.links[80].contents, 0u);
    EXPECT_TRUE(node_list(tree, 0).empty());
    // Numbers past the rows are ignored.
    area_link_entity(tree, AREA_ROW_COUNT, box_params({0, 0, 0}, {1, 1, 1}, 1));
    // The rows run from 0 to 1023, so 1024 is the first number that has to be ignored.
    area_unlink_entity(tree, AREA_ROW_COUNT);
}

TEST(AreaTree, ABoxOnTheSplitPlaneStaysInTheNode) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 100, box_params({0, -10, 0}, {10, 0, 10}, 1));  // max[1] == dist
    // This link walks the root's list and could take 100 along; the maximum of 100 equals the
    // plane, so it has no side and stays.
    area_link_entity(tree, 101, box_params({0, 10, 0}, {10, 20, 10}, 1));
    ASSERT_TRUE(tree.nodes[0].greater);
    EXPECT_EQ(tree.links[100].node, 0);
    EXPECT_EQ(tree.links[101].node, tree.nodes[0].greater);
}

// Files two entities by boxes on either side of the plane while their bounds cross it, which shows
// which nodes a query visits apart from which bounds it accepts.
TEST(AreaTree, QueriesOnTheSplitPlaneVisitOneSide) {
    AreaTree tree = wide_plain_tree();
    // Placed by its explicit box on the greater side, bounded across the plane.
    AreaLinkParams greater = box_params({0, -5, 0}, {10, 5, 10}, 1);
    greater.explicit_box = true;
    // Filed at y 10 to 20, though the bounds span y -5 to 5.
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

    // The query ends at y 0, which is not above the plane, so the greater child is skipped and 90
    // is missing although its bounds touch the box.
    EXPECT_EQ(in_box(tree, {0, -1, 0}, {10, 0, 10}), (std::vector<std::uint32_t>{92, 91}));
    // The mirror case: the query starts on the plane, so the lesser child with 91 is skipped.
    EXPECT_EQ(in_box(tree, {0, 0, 0}, {10, 1, 10}), (std::vector<std::uint32_t>{92, 90}));
    // Crossing the plane visits both children, after the root's own 92.
    EXPECT_EQ(in_box(tree, {0, -1, 0}, {10, 1, 10}), (std::vector<std::uint32_t>{92, 90, 91}));

    struct Case {
        float centre_y;
        float half_y;
        std::vector<std::uint32_t> expected;
    };
    // The plane is at y 0, so d is `centre_y` itself.
    const Case cases[] = {
        {5.0f, 5.0f, {90, 92}},        // d == h: the greater child only
        {-5.0f, 5.0f, {91, 92}},       // d == -h: the lesser child only
        {4.5f, 5.0f, {90, 91, 92}},    // both, greater first, own list last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre_y);
        std::vector<std::uint32_t> out;
        // No bounds are tested here, so 92 is listed in all three cases just for being in the
        // root.
        area_gather_near(tree, 0, 5.0f, c.centre_y, 5.0f, c.half_y, ALL, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(AreaTree, PlainRelinkWithFewerContentsMovesToTheFront) {
    AreaTree tree = wide_plain_tree();
    // The box spans y -1 to 1 across the root plane, so both entities stay in the root's list.
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 3));
    area_link_entity(tree, 101, box_params({0, -1, 0}, {1, 1, 1}, 3));
    ASSERT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{101, 100}));
    // Same node and no bit lost: the relink keeps its place.
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 3));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{101, 100}));
    // 3 & ~1 = 2, a lost bit, so the plain tree unlinks 100 and enters it again at the front.
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 1));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 101}));
}

TEST(AreaTree, OrderedListsAscendAndUnionsStayWide) {
    AreaTree tree = build_level_area_tree({-1024, -1024, 0}, {1024, 1024, 0});
    // The order of the numbers covers the insertion cases: into an empty list, before the head, at
    // the end, and 150 between 100 and 200.
    for (std::uint32_t n : {300u, 100u, 200u, 150u}) area_link_entity(tree, n, box_params({0, -1, 0}, {1, 1, 1}, 6));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 150, 200, 300}));
    // Bit 4 is lost here, but an ordered tree keeps the row where it is.
    area_link_entity(tree, 100, box_params({0, -1, 0}, {1, 1, 1}, 2));
    EXPECT_EQ(node_list(tree, 0), (std::vector<std::uint32_t>{100, 150, 200, 300}));
    EXPECT_EQ(tree.nodes[0].contents, 6u);
}

TEST(AreaTree, SmallWorldsNeverSplit) {
    // The root's halves are 512 by 256, and 512 is not above the split limit, so no child can be
    // made.
    AreaTree tree = build_level_area_tree({0, 0, 0}, {512, 512, 0});
    for (std::uint32_t n = 0; n < 64; ++n) {
        // The last box is at 504 to 505, still inside the world.
        const float x = static_cast<float>(n * 8);
        area_link_entity(tree, n, box_params({x, x, 0}, {x + 1, x + 1, 1}, 1));
    }
    EXPECT_EQ(nodes_in_use(tree), 0u);
    EXPECT_EQ(node_list(tree, 0).size(), 64u);
}

TEST(AreaTree, TheLevelTreeKeepsToItsNodeBudget) {
    // A world this wide allows many levels of splits, so the nodes run out long before regions
    // become too small.
    AreaTree tree = build_level_area_tree({-65536, -65536, 0}, {65536, 65536, 0});
    // The seed fixes the engine's numbers, but the standard leaves the distribution's mapping to
    // each library, so positions may differ between platforms. The checks below do not depend on
    // exact positions.
    std::mt19937 rng(35);
    std::uniform_real_distribution<float> pos(-65000.0f, 65000.0f);
    for (std::uint32_t n = 0; n < AREA_ROW_COUNT; ++n) {
        const float x = pos(rng);
        const float y = pos(rng);
        area_link_entity(tree, n, box_params({x, y, 0}, {x + 1, y + 1, 1}, 1));
    }
    // Static boxes draw on the same free list as entities and use up what the entities left.
    for (std::uint32_t i = 0; i < 4000; ++i) {
        const float x = pos(rng);
        const float y = pos(rng);
        area_add_static_box(tree, x, y, x + 1, y + 1);
    }
    EXPECT_TRUE(tree.free_list.empty());
    EXPECT_EQ(nodes_in_use(tree), 1022u);
    // A node gets its parent when it is handed out and keeps it when released, so an empty parent
    // shows that nodes 1 and 2 were never taken.
    for (std::uint16_t used = 1; used <= 2; ++used) {
        EXPECT_EQ(tree.nodes[used].parent, std::nullopt) << used;
    }
}

TEST(AreaTree, UnlinkReleasesEmptiedLeavesAndReusesTheLastReleased) {
    AreaTree tree = build_area_tree(-2047, -2047, 2047, 2047, AREA_ROW_COUNT);
    // Two levels down on the greater side: y > 0, then x > 0.
    area_link_entity(tree, 100, box_params({1000, 1000, 0}, {1001, 1001, 1}, 4));
    // The first link put 100 one level down, in node 1. This one stops in node 1 as well, and its
    // push-down moves both entities on into node 2.
    area_link_entity(tree, 101, box_params({1000, 1000, 0}, {1001, 1001, 1}, 4));
    // Straddles the root plane, which keeps the root's list occupied with contents 1.
    area_link_entity(tree, 102, box_params({-1, -1, 0}, {1, 1, 1}, 1));
    const std::uint16_t leaf = *tree.links[100].node;
    ASSERT_NE(leaf, 0);
    const std::uint16_t parent = *tree.nodes[leaf].parent;
    ASSERT_NE(parent, 0);
    ASSERT_TRUE(tree.nodes[parent].is_leaf() == false);

    area_unlink_entity(tree, 100);
    // The leaf still holds 101, so nothing is released yet.
    EXPECT_EQ(tree.links[101].node, leaf);
    area_unlink_entity(tree, 101);
    // With 101 gone the leaf is released, then its parent, which has become an empty leaf itself.
    // The climb stops at the root, where 102 is listed.
    EXPECT_FALSE(tree.nodes[0].greater);
    // Bit 4 left with the two entities; only 102 still counts.
    EXPECT_EQ(tree.nodes[0].contents, 1u);
    // The parent was released last and is therefore next in line.
    EXPECT_EQ(tree.free_list.back(), parent);
    EXPECT_EQ(tree.links[101].absmin, (math::Vec3{1000, 1000, 0}));

    // The root needs a greater child again and takes the back of the free list.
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
    // The second model has collision 0 and is not filed, so the third one becomes static box 1.
    ASSERT_EQ(tree.statics.size(), 2u);
    EXPECT_EQ(tree.statics[0].box, (AreaRect{100, 100, 110, 110}));
    EXPECT_EQ(tree.statics[1].box, (AreaRect{-100, -100, -90, -90}));
    // One box lies above the root plane at y 0 and one below it, so each was pushed into a child
    // of its own.
    EXPECT_NE(tree.statics[0].node, 0);
    EXPECT_NE(tree.statics[1].node, tree.statics[0].node);
    // Static boxes leave the union at 0, so an entity query on this tree returns at the root.
    EXPECT_EQ(tree.nodes[0].contents, 0u);
}

TEST(AreaTree, QueriesTestBoundsAndMasks) {
    AreaTree tree = wide_plain_tree();
    area_link_entity(tree, 100, box_params({0, 0, 0}, {10, 10, 10}, 1));
    area_link_entity(tree, 101, box_params({0, 0, 0}, {10, 10, 10}, 2));
    // The boxes share the corner (10, 10, 10), which counts as touching. Both start on the root
    // plane, so they are in the root's list, newest first.
    EXPECT_EQ(in_box(tree, {10, 10, 10}, {20, 20, 20}), (std::vector<std::uint32_t>{101, 100}));
    EXPECT_EQ(in_box(tree, {10, 10, 10}, {20, 20, 20}, 2), (std::vector<std::uint32_t>{101}));
    EXPECT_TRUE(in_box(tree, {10.5f, 0, 0}, {20, 20, 20}).empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN minimum fails its comparison in `touches`, so no entity passes.
    EXPECT_TRUE(in_box(tree, {nan, 0, 0}, {20, 20, 20}).empty());
    // The root's union is 3, and 3 & 4 = 0 ends the query before a row is read.
    EXPECT_TRUE(in_box(tree, {0, 0, 0}, {20, 20, 20}, 4).empty());
}

// Every row that claims a node is in that node's list, and nothing else is.
void expect_consistent(const AreaTree& tree) {
    std::set<std::uint32_t> listed;
    // Goes over released nodes as well, so an entity left behind in a free node is caught.
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        for (std::optional<std::uint32_t> e = tree.nodes[i].entity_head; e; e = tree.links[*e].next) {
            ASSERT_EQ(tree.links[*e].node, i);
            // A number met twice, in two lists or through a loop in one, fails the insertion and
            // ends the walk.
            ASSERT_TRUE(listed.insert(*e).second);
        }
    }
    // The other direction: a row that claims a node must have been listed.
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
        // About half of the coordinates come from the ten special values, the rest from a range
        // that reaches past the world.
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
            // Puts the bounds in order. A comparison with NaN is false, so a NaN stays where it
            // was drawn.
            if (lo[0] > hi[0]) std::swap(lo[0], hi[0]);
            if (lo[1] > hi[1]) std::swap(lo[1], hi[1]);
            if (lo[2] > hi[2]) std::swap(lo[2], hi[2]);
            // One bit out of 1, 2, 4 and 8, so the unions really differ between nodes.
            AreaLinkParams p = box_params(lo, hi, 1u << (rng() % 4));
            // About a quarter of the links go through the path that unlinks.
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
            // Here the filing box is the x/y of the bounds, so a query with the entity's own
            // bounds has to reach its node. The mask is its own contents, which tests the unions
            // on the way down as well.
            const std::vector<std::uint32_t> found = in_box(tree, a, b, row.contents);
            EXPECT_NE(std::find(found.begin(), found.end(), n), found.end()) << n;
        }
    }
}

// The link as it stood before the push-down learned to skip a node that can
// shed nothing: every relink walks the node's lists. The product's trees are
// checked against it field by field.
namespace plain {

// Kept apart from the type of the same name in the tree's own source, so that the reference shares
// no placement code with what it checks.
struct Descent {
    std::uint16_t node = 0;
    AreaRect region{};
    bool missing_child = false;
};

// Index `a` is the minimum and `2 + a` the maximum on the axis. The comparisons must stay the same
// as the tree's own, down to what they do with NaN, or the two sides part.
Descent descend(AreaTree& tree, const AreaRect& box, const std::uint32_t* contents) {
    Descent d{0, tree.world, false};
    for (;;) {
        AreaNode& n = tree.nodes[d.node];
        // Part of the comparison: node unions are checked bit by bit later on.
        if (contents) n.contents |= *contents;
        const std::uint8_t a = n.axis;
        if (box[a] > n.dist) {
            // The region is cut before the child is looked up, so a missing child is split from
            // its own half.
            d.region[a] = n.dist;
            if (!n.greater) {
                d.missing_child = true;
                return d;
            }
            d.node = *n.greater;
        } else if (box[2 + a] >= n.dist) {
            return d;
        } else {
            d.region[2 + a] = n.dist;
            if (!n.lesser) {
                d.missing_child = true;
                return d;
            }
            d.node = *n.lesser;
        }
    }
}

template <typename NextOf>
void insert_into_list(std::optional<std::uint32_t>& head, std::uint32_t item, bool ordered,
                      NextOf&& next_of) {
    // Ascending numbers for an ordered tree; the head insertion below serves a plain tree and the
    // remaining cases.
    if (ordered && head && *head < item) {
        std::uint32_t cur = *head;
        while (next_of(cur) && *next_of(cur) < item) cur = *next_of(cur);
        next_of(item) = next_of(cur);
        next_of(cur) = item;
        return;
    }
    next_of(item) = head;
    head = item;
}

// Like its counterpart, it leaves the child's union to the caller.
void insert_entity(AreaTree& tree, std::uint16_t node, std::uint32_t number) {
    tree.links[number].node = node;
    insert_into_list(tree.nodes[node].entity_head, number, tree.ordered,
                     [&](std::uint32_t i) -> std::optional<std::uint32_t>& { return tree.links[i].next; });
}

void insert_static(AreaTree& tree, std::uint16_t node, std::uint32_t index) {
    tree.statics[index].node = node;
    insert_into_list(tree.nodes[node].static_head, index, tree.ordered,
                     [&](std::uint32_t i) -> std::optional<std::uint32_t>& { return tree.statics[i].next; });
}

// `true` asks for the greater child. Extents are worked out here and not through a shared helper,
// so the split rule is checked as well.
std::optional<std::uint16_t> child_for_side(AreaTree& tree, std::uint16_t node, bool greater,
                                            const AreaRect& region) {
    std::optional<std::uint16_t>& slot = greater ? tree.nodes[node].greater : tree.nodes[node].lesser;
    if (slot) return slot;
    // Tested before the size of the region; either one alone leaves the item where it is.
    if (tree.free_list.empty()) return std::nullopt;
    const float extent_x = region[2] - region[0];
    const float extent_y = region[3] - region[1];
    const std::uint8_t axis = extent_y >= extent_x ? 1 : 0;
    // Written as a negated test so that a NaN extent counts as too small.
    if (!((axis == 1 ? extent_y : extent_x) > AREA_MIN_SPLIT_EXTENT)) return std::nullopt;
    const std::uint16_t child = tree.free_list.back();
    tree.free_list.pop_back();
    AreaNode n;
    n.axis = axis;
    n.dist = (region[2 + axis] + region[axis]) * 0.5f;
    n.parent = node;
    // Replaces all that a released node still held, which matters as free nodes are compared too.
    tree.nodes[child] = n;
    (greater ? tree.nodes[node].greater : tree.nodes[node].lesser) = child;
    return child;
}

// Three answers: `true` for greater, `false` for lesser, none for a straddle. Callers must test
// whether a value is present, not the value.
std::optional<bool> side_of(const AreaRect& box, const AreaNode& n) {
    if (box[n.axis] > n.dist) return true;
    if (box[2 + n.axis] < n.dist) return false;
    return std::nullopt;
}

// Starts the walk without asking whether the node could shed anything. Where no child exists or
// can be made, the walk ends with the lists unchanged, which is what the skip relies on.
void push_down(AreaTree& tree, std::uint16_t node, const AreaRect& region) {
    std::optional<std::uint32_t> prev;
    std::optional<std::uint32_t> cur = tree.nodes[node].entity_head;
    while (cur) {
        const std::uint32_t number = *cur;
        AreaLink& row = tree.links[number];
        // Saved first because the insertion below reuses the row's `next`.
        const std::optional<std::uint32_t> next = row.next;
        bool moved = false;
        if (const std::optional<bool> side = side_of(row.box, tree.nodes[node])) {
            const std::optional<std::uint16_t> child = child_for_side(tree, node, *side, region);
            if (!child) {
                // A plain tree gives up here, static boxes included; an ordered tree moves on to
                // the next item.
                if (!tree.ordered) return;
            } else {
                if (prev) {
                    tree.links[*prev].next = next;
                } else {
                    tree.nodes[node].entity_head = next;
                }
                insert_entity(tree, *child, number);
                // Uses the contents in the row now, which may have been written without a relink.
                tree.nodes[*child].contents |= row.contents;
                moved = true;
            }
        }
        // Only an item that stayed can be the predecessor of the next one.
        if (!moved) prev = cur;
        cur = next;
    }
    std::optional<std::uint32_t> prev_static;
    std::optional<std::uint32_t> cur_static = tree.nodes[node].static_head;
    while (cur_static) {
        const std::uint32_t index = *cur_static;
        const std::optional<std::uint32_t> next = tree.statics[index].next;
        bool moved = false;
        if (const std::optional<bool> side = side_of(tree.statics[index].box, tree.nodes[node])) {
            const std::optional<std::uint16_t> child = child_for_side(tree, node, *side, region);
            if (!child) {
                // By now the entities have been handled, so a plain tree loses only the rest of
                // the static boxes.
                if (!tree.ordered) return;
            } else {
                if (prev_static) {
                    tree.statics[*prev_static].next = next;
                } else {
                    tree.nodes[node].static_head = next;
                }
                insert_static(tree, *child, index);
                moved = true;
            }
        }
        if (!moved) prev_static = cur_static;
        cur_static = next;
    }
}

// Does not renew the tree's stamp, as the other functions here do not; the comparison leaves the
// stamp out.
void unlink_entity(AreaTree& tree, std::uint32_t number) {
    if (number >= tree.links.size() || !tree.links[number].node) return;
    AreaLink& row = tree.links[number];
    const std::uint16_t node = *row.node;
    // Has to be read before the two resets, as it closes the gap in the list.
    const std::optional<std::uint32_t> old_next = row.next;
    row.node.reset();
    row.next.reset();
    AreaNode& n = tree.nodes[node];
    if (n.entity_head == number) {
        n.entity_head = old_next;
    } else {
        std::optional<std::uint32_t> cur = n.entity_head;
        while (cur && tree.links[*cur].next != number) cur = tree.links[*cur].next;
        if (cur) tree.links[*cur].next = old_next;
    }
    std::uint16_t at_node = node;
    for (;;) {
        AreaNode& leaf = tree.nodes[at_node];
        // Stops at the first node that still has an entity, a static box or a child.
        if (leaf.entity_head || leaf.static_head || !leaf.is_leaf()) break;
        leaf.contents = 0;
        // The root has no parent: it is emptied but not released.
        if (!leaf.parent) break;
        const std::uint16_t parent = *leaf.parent;
        // The order of release is part of the result, because it decides which number the next
        // split takes.
        tree.free_list.push_back(at_node);
        AreaNode& p = tree.nodes[parent];
        if (p.greater == at_node) {
            p.greater.reset();
        } else {
            p.lesser.reset();
        }
        at_node = parent;
    }
    // Recomputes from the lowest surviving node to the root, children before parents.
    for (std::optional<std::uint16_t> up = at_node; up;) {
        AreaNode& u = tree.nodes[*up];
        std::uint32_t contents = 0;
        if (u.greater) contents |= tree.nodes[*u.greater].contents;
        if (u.lesser) contents |= tree.nodes[*u.lesser].contents;
        for (std::optional<std::uint32_t> e = u.entity_head; e; e = tree.links[*e].next) {
            contents |= tree.links[*e].contents;
        }
        u.contents = contents;
        up = u.parent;
    }
}

void link_entity(AreaTree& tree, std::uint32_t number, const AreaLinkParams& params) {
    if (number >= tree.links.size()) return;
    {
        AreaLink& row = tree.links[number];
        row.absmin = params.absmin;
        row.absmax = params.absmax;
        row.contents = params.contents;
    }
    if (params.contents == 0) {
        // The row already holds the new bounds and a contents of 0, and the unlink keeps them.
        unlink_entity(tree, number);
        return;
    }
    const AreaRect box = params.explicit_box ? params.box
                                             : AreaRect{params.absmin[0], params.absmin[1], params.absmax[0],
                                                        params.absmax[1]};
    // A moved entity goes round twice: once to find that it moved and be unlinked, once to be
    // placed.
    for (;;) {
        const Descent d = descend(tree, box, &params.contents);
        AreaLink& row = tree.links[number];
        if (!row.node) {
            insert_entity(tree, d.node, number);
            row.link_contents = params.contents;
            row.box = box;
            push_down(tree, d.node, d.region);
            return;
        }
        const bool dropped_bit = (row.link_contents & ~params.contents) != 0;
        if (*row.node == d.node && (tree.ordered || !dropped_bit)) {
            row.link_contents = params.contents;
            row.box = box;
            // Where the tree's own code may return early, this walks the lists on each relink that
            // finds the child missing.
            if (d.missing_child) push_down(tree, d.node, d.region);
            return;
        }
        unlink_entity(tree, number);
    }
}

void add_static_box(AreaTree& tree, float min_x, float min_y, float max_x, float max_y) {
    const AreaRect box{min_x, min_y, max_x, max_y};
    // Null keeps the contents unions out of it, as static boxes have none.
    const Descent d = descend(tree, box, nullptr);
    const auto index = static_cast<std::uint32_t>(tree.statics.size());
    tree.statics.push_back(AreaStaticBox{std::nullopt, box, d.node});
    insert_static(tree, d.node, index);
    push_down(tree, d.node, d.region);
}

}  // namespace plain

// Floats compared by their bits, so that NaN bounds compare equal to
// themselves and -0 differs from 0.
template <std::size_t N>
bool same_bits(const std::array<float, N>& a, const std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

// Compares all nodes, free ones included, then the rows and the static boxes. Since the assertions
// return only from this helper, callers wrap it in `ASSERT_NO_FATAL_FAILURE` to stop as well.
void expect_same_tree(const AreaTree& fast, const AreaTree& slow) {
    ASSERT_EQ(fast.nodes.size(), slow.nodes.size());
    for (std::size_t i = 0; i < fast.nodes.size(); ++i) {
        const AreaNode& a = fast.nodes[i];
        const AreaNode& b = slow.nodes[i];
        ASSERT_EQ(a.entity_head, b.entity_head) << "node " << i;
        ASSERT_EQ(a.static_head, b.static_head) << "node " << i;
        ASSERT_EQ(a.axis, b.axis) << "node " << i;
        ASSERT_EQ(a.parent, b.parent) << "node " << i;
        ASSERT_EQ(a.greater, b.greater) << "node " << i;
        ASSERT_EQ(a.lesser, b.lesser) << "node " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.dist), std::bit_cast<std::uint32_t>(b.dist)) << "node " << i;
        ASSERT_EQ(a.contents, b.contents) << "node " << i;
    }
    // Order counts: two lists with the same numbers in another order would give the next children
    // different nodes.
    ASSERT_EQ(fast.free_list, slow.free_list);
    ASSERT_EQ(fast.links.size(), slow.links.size());
    for (std::size_t i = 0; i < fast.links.size(); ++i) {
        const AreaLink& a = fast.links[i];
        const AreaLink& b = slow.links[i];
        ASSERT_EQ(a.next, b.next) << "row " << i;
        ASSERT_EQ(a.node, b.node) << "row " << i;
        // Decides whether a later relink in a plain tree moves the entity to the front, so a
        // difference here would surface only later.
        ASSERT_EQ(a.link_contents, b.link_contents) << "row " << i;
        ASSERT_TRUE(same_bits(a.box, b.box)) << "row " << i;
        ASSERT_TRUE(same_bits(a.absmin, b.absmin)) << "row " << i;
        ASSERT_TRUE(same_bits(a.absmax, b.absmax)) << "row " << i;
        ASSERT_EQ(a.contents, b.contents) << "row " << i;
    }
    ASSERT_EQ(fast.statics.size(), slow.statics.size());
    for (std::size_t i = 0; i < fast.statics.size(); ++i) {
        ASSERT_EQ(fast.statics[i].next, slow.statics[i].next) << "static " << i;
        ASSERT_EQ(fast.statics[i].node, slow.statics[i].node) << "static " << i;
        ASSERT_TRUE(same_bits(fast.statics[i].box, slow.statics[i].box)) << "static " << i;
    }
    ASSERT_TRUE(same_bits(fast.world, slow.world));
    ASSERT_EQ(fast.ordered, slow.ordered);
}

// What the queries answer of both trees, over boxes around every row.
void expect_same_answers(const AreaTree& fast, const AreaTree& slow, std::uint32_t rows) {
    for (std::uint32_t n = 0; n < rows; ++n) {
        const AreaLink& row = fast.links[n];
        // No filter, one kind, and two kinds (2 and 4) at once.
        for (const std::uint32_t mask : {ALL, 1u, 6u}) {
            std::vector<std::uint32_t> a;
            std::vector<std::uint32_t> b;
            // The row's last stored bounds serve as the query, also for rows that are unlinked now
            // or hold NaN.
            area_entities_in_box(fast, 0, row.absmin, row.absmax, mask, a);
            area_entities_in_box(slow, 0, row.absmin, row.absmax, mask, b);
            ASSERT_EQ(a, b) << "row " << n;
            a.clear();
            b.clear();
            // Centred on the minimum corner of the filing box. The function tests no bounds, so
            // its answer follows the shape of the tree and the order of the lists closely.
            area_gather_near(fast, 0, row.box[0], row.box[1], 80.0f, 80.0f, mask, a);
            area_gather_near(slow, 0, row.box[0], row.box[1], 80.0f, 80.0f, mask, b);
            ASSERT_EQ(a, b) << "row " << n;
        }
    }
}

// One setting for the random relinks. World size and row count decide whether nodes are plentiful,
// run out or cannot be made at all.
struct RelinkScene {
    const char* name;
    bool ordered;
    float half;  // the world spans -half..half on x and y
    std::uint32_t rows;
    int statics;  // static boxes filed before the moves
    // Compared with the world size, this sets how often a walker crosses a plane.
    float step;   // how far a move goes at most per axis
    std::uint32_t seed;
};

// Players and movers walking in small steps, relinked after every step as
// the think and the entity pass relink them, with the occasional teleport,
// stance (bounds) change, contents change, contents write without a relink,
// unlink, static box, explicit box and a NaN or infinite origin. Both trees
// go through the same calls and must stay equal field by field.
TEST(AreaTreeRelink, TheSkippedPushDownLeavesEveryTreeAsTheFullWalk) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Half sizes 256 and 255 give the same world of 512 by 512, because the plain builder adds 1
    // on each side.
    const RelinkScene scenes[] = {
        {"a room too small to split", true, 256.0f, 64, 0, 12.0f, 1},
        {"a plain room too small to split", false, 255.0f, 64, 0, 12.0f, 2},
        {"a level", true, 4096.0f, 96, 40, 24.0f, 3},
        {"a plain level", false, 4096.0f, 96, 0, 24.0f, 4},
        {"a huge level that runs out of nodes", true, 1.0e6f, 400, 600, 3000.0f, 5},
        {"a huge plain level that runs out of nodes", false, 1.0e6f, 700, 0, 3000.0f, 6},
        {"a level whose splits fall on the walkers", true, 2048.0f, 48, 8, 300.0f, 7},
        {"a crowded plain level on the edge of its nodes", false, 16384.0f, 600, 0, 200.0f, 8},
        {"a crowded level on the edge of its nodes", true, 16384.0f, 600, 30, 200.0f, 9},
    };
    for (const RelinkScene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        AreaTree fast =
            scene.ordered ? build_level_area_tree({-scene.half, -scene.half, 0}, {scene.half, scene.half, 0})
                          : build_area_tree(-scene.half, -scene.half, scene.half, scene.half, scene.rows);
        // A level tree comes with 1024 rows; cutting them to the scene's count before the copy
        // keeps the comparisons to rows that are in use.
        if (scene.ordered) fast.links.resize(scene.rows);
        // Taken before any item is filed, so both trees start with the same free list.
        AreaTree slow = fast;
        std::mt19937 rng(scene.seed);
        std::uniform_real_distribution<float> anywhere(-scene.half, scene.half);
        std::uniform_real_distribution<float> step(-scene.step, scene.step);
        std::uniform_int_distribution<int> percent(0, 99);
        for (int i = 0; i < scene.statics; ++i) {
            const float x = anywhere(rng);
            const float y = anywhere(rng);
            // About one box in five is a quarter of the world wide and tends to straddle planes
            // near the root; the others are 8 wide.
            const float w = percent(rng) < 20 ? scene.half * 0.5f : 8.0f;
            area_add_static_box(fast, x, y, x + w, y + w);
            plain::add_static_box(slow, x, y, x + w, y + w);
        }
        // The static boxes alone must already agree, or a later difference would be blamed on the
        // relinks.
        ASSERT_NO_FATAL_FAILURE(expect_same_tree(fast, slow));

        struct Walker {
            math::Vec3 origin{};
            float height = 72.0f;
            std::uint32_t contents = 1;
        };
        std::vector<Walker> walkers(scene.rows);
        // The walkers are not linked yet; the first round does that.
        for (Walker& w : walkers) w.origin = {anywhere(rng), anywhere(rng), 0.0f};
        // Remembers that the list was empty at some point, as later unlinks can fill it again.
        bool ran_out = fast.free_list.empty();
        for (int round = 0; round < 60; ++round) {
            for (std::uint32_t n = 0; n < scene.rows; ++n) {
                Walker& w = walkers[n];
                // One draw picks the event: 0 to 1 unlink, 2 to 3 contents write, 4 to 5 new
                // contents, 6 to 7 height, 8 to 9 teleport, 10 odd origin, 11 to 39 stand still,
                // and 40 upwards a step.
                const int roll = percent(rng);
                if (roll < 2) {
                    area_unlink_entity(fast, n);
                    plain::unlink_entity(slow, n);
                    // The walker keeps its origin, so a later round links the row again from
                    // nothing.
                    continue;
                }
                if (roll < 4) {
                    // The contents setter writes the row without a relink.
                    const std::uint32_t contents = 1u << (rng() % 3);
                    // Goes to the rows only, not to the walker: the next link writes the walker's
                    // contents back, while an unlink before then folds this value into the unions.
                    fast.links[n].contents = contents;
                    slow.links[n].contents = contents;
                    continue;
                }
                // 0 to 7, where 0 makes this and the following links unlink the row until another
                // value is drawn.
                if (roll < 6) w.contents = static_cast<std::uint32_t>(rng() % 8);
                if (roll >= 6 && roll < 8) w.height = percent(rng) < 50 ? 30.0f : 72.0f;
                if (roll >= 8 && roll < 10) {
                    w.origin = {anywhere(rng), anywhere(rng), 0.0f};
                } else if (roll >= 10 && roll < 11) {
                    const float odd[] = {nan, inf, -inf};
                    // Changes x or y, not both, so one axis stays usable while the other does not
                    // compare normally.
                    w.origin[rng() % 2] = odd[rng() % 3];
                } else if (roll >= 11 && roll < 40) {
                    // Standing still: the relink of an unchanged box.
                } else {
                    // Adding a step to NaN or infinity changes nothing, so such an origin lasts
                    // until the reset below or a teleport.
                    w.origin[0] += step(rng);
                    w.origin[1] += step(rng);
                }
                if (!std::isfinite(w.origin[0]) || !std::isfinite(w.origin[1])) {
                    // Half of the odd origins are replaced at once; the others are linked as they
                    // are.
                    if (percent(rng) < 50) w.origin = {anywhere(rng), anywhere(rng), 0.0f};
                }
                AreaLinkParams p = box_params(
                    {w.origin[0] - 16.0f, w.origin[1] - 16.0f, w.origin[2] - 1.0f},
                    {w.origin[0] + 16.0f, w.origin[1] + 16.0f, w.origin[2] + w.height}, w.contents);
                if (percent(rng) < 30) {
                    // A box 128 wide around bounds 32 wide, so filing and bounds differ and some
                    // walkers straddle planes that their bounds do not reach.
                    p.explicit_box = true;
                    p.box = {w.origin[0] - 64.0f, w.origin[1] - 64.0f, w.origin[0] + 64.0f,
                             w.origin[1] + 64.0f};
                }
                // Both trees get the same parameters; no random number may be drawn between the
                // two calls' inputs.
                area_link_entity(fast, n, p);
                plain::link_entity(slow, n, p);
                ran_out = ran_out || fast.free_list.empty();
            }
            ASSERT_NO_FATAL_FAILURE(expect_same_tree(fast, slow)) << "round " << round;
            // Rounds 9, 19 and so on up to 59: six checks of the answers in each scene.
            if (round % 10 == 9) {
                ASSERT_NO_FATAL_FAILURE(expect_same_answers(fast, slow, scene.rows));
            }
        }
        // The scene reached what it is named for.
        if (scene.half >= 16384.0f) {
            EXPECT_TRUE(ran_out);
        }
        // No split is possible in these worlds, so each relink takes the early return.
        if (scene.half <= 256.0f) {
            EXPECT_EQ(nodes_in_use(fast), 0u);
        }
    }
}

// A plain tree's push-down stops at the first item it cannot move, so an
// entity can stay behind in a node whose child on its side exists. The next
// push-down there must still move it, though the node has no child on the
// other side and no node is free to make one.
TEST(AreaTreeRelink, APushDownThatStoppedEarlyStillMovesTheRestLater) {
    AreaTree fast = build_area_tree(-65536, -65536, 65536, 65536, AREA_ROW_COUNT);
    AreaTree slow = fast;
    // Applies each link to both trees; forgetting one of them would make the final comparison
    // meaningless.
    const auto link = [&](std::uint32_t n, math::Vec3 mins, math::Vec3 maxs) {
        area_link_entity(fast, n, box_params(mins, maxs, 1));
        plain::link_entity(slow, n, box_params(mins, maxs, 1));
    };
    const auto unlink = [&](std::uint32_t n) {
        area_unlink_entity(fast, n);
        plain::unlink_entity(slow, n);
    };
    // The root splits y at 0; its lesser child, made for the entity 900 on
    // its plane, splits x at 0 and keeps 900.
    link(900, {-5, -1000, 0}, {5, -990, 1});
    const std::uint16_t node = *fast.links[900].node;
    ASSERT_NE(node, 0);
    // The node has no children yet, because 900 lies across its plane.
    ASSERT_TRUE(fast.nodes[node].is_leaf());
    // Fillers above y = 0 take every free node.
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> x(-65000.0f, 65000.0f);
    // Staying at 100 or more keeps the fillers on the root's greater side, so they give the node
    // below no children.
    std::uniform_real_distribution<float> y(100.0f, 65000.0f);
    std::uint32_t fillers = 0;
    // The cap keeps filler numbers below 900, clear of the entities named in this test.
    while (!fast.free_list.empty() && fillers < 800) {
        const float fx = x(rng);
        const float fy = y(rng);
        link(fillers++, {fx, fy, 0}, {fx + 1, fy + 1, 1});
    }
    ASSERT_TRUE(fast.free_list.empty());
    // Both sides of the node are full: 901 (lesser) then 902 (greater) stay
    // in it, 902 first.
    link(901, {-1000, -1000, 0}, {-990, -990, 1});
    // With no child and no free node the push-down is skipped, so the list reads 902, 901, 900.
    link(902, {990, -1000, 0}, {1000, -990, 1});
    ASSERT_EQ(fast.links[901].node, node);
    ASSERT_EQ(fast.links[902].node, node);
    // One node comes free.
    std::optional<std::uint32_t> one;
    // Unlinking a filler can free no node, one, or a whole chain. Each candidate is tried on a
    // copy until one frees exactly one node.
    for (std::uint32_t f = 0; f < fillers && !one; ++f) {
        AreaTree trial = fast;
        area_unlink_entity(trial, f);
        if (trial.free_list.size() == 1) one = f;
    }
    ASSERT_TRUE(one.has_value());
    // Now done for real on both trees.
    unlink(*one);
    // 903 makes the lesser child and moves there; the walk then stops at 902,
    // so 901 stays behind with the child on its side made.
    link(903, {-2000, -1000, 0}, {-1990, -990, 1});
    // 903 was first in the list and took the only free node for the lesser child; 902 then asked
    // for a greater child and got none.
    ASSERT_TRUE(fast.nodes[node].lesser.has_value());
    ASSERT_FALSE(fast.nodes[node].greater.has_value());
    ASSERT_TRUE(fast.free_list.empty());
    ASSERT_EQ(fast.links[903].node, fast.nodes[node].lesser);
    // 901 was behind 902 and was not looked at, although its child now exists.
    ASSERT_EQ(fast.links[901].node, node);
    ASSERT_NO_FATAL_FAILURE(expect_same_tree(fast, slow));
    // With 902 gone, a new entity on the plane walks the node: 901 moves.
    unlink(902);
    // Straddles the node's plane at x 0, so it stops there and its push-down goes over the node's
    // list.
    link(904, {-5, -1200, 0}, {5, -1190, 1});
    EXPECT_EQ(fast.links[904].node, node);
    // The lesser child exists, so the skip must not apply even with the free list empty; a skip
    // would leave 901 in the node.
    EXPECT_EQ(fast.links[901].node, fast.nodes[node].lesser);
    ASSERT_NO_FATAL_FAILURE(expect_same_tree(fast, slow));
}

// The box query as plainly written: each link of a node is tested against
// the box first, its contents after.
void plain_in_box(const AreaTree& tree, std::uint16_t node, const math::Vec3& mins, const math::Vec3& maxs,
                  std::uint32_t mask, std::vector<std::uint32_t>& out) {
    std::optional<std::uint16_t> at = node;
    while (at && *at < tree.nodes.size()) {
        const AreaNode& n = tree.nodes[*at];
        // Prunes by the same unions as the query under test, so it checks the listing and its
        // order, not the unions themselves.
        if ((n.contents & mask) == 0) return;
        for (std::optional<std::uint32_t> e = n.entity_head; e; e = tree.links[*e].next) {
            const AreaLink& row = tree.links[*e];
            const bool touching = row.absmin[0] <= maxs[0] && row.absmin[1] <= maxs[1] &&
                                  row.absmin[2] <= maxs[2] && row.absmax[0] >= mins[0] &&
                                  row.absmax[1] >= mins[1] && row.absmax[2] >= mins[2];
            // Both conditions have to hold, so testing them in the other order gives the same
            // list.
            if (touching && (row.contents & mask) != 0) out.push_back(*e);
        }
        const float lo = n.axis == 0 ? mins[0] : mins[1];
        const float hi = n.axis == 0 ? maxs[0] : maxs[1];
        // The greater side is finished before the loop goes on to the lesser one, which fixes the
        // order of the answer.
        if (n.greater && hi > n.dist) plain_in_box(tree, *n.greater, mins, maxs, mask, out);
        at = n.lesser && lo < n.dist ? n.lesser : std::nullopt;
    }
}

// Seeded crowds of links of mixed contents, some moved or unlinked, queried
// by boxes of every size and masks of one kind or several: the query lists
// what the plain one lists, in its order.
TEST(AreaTree, BoxQueryListsAsThePlainQuery) {
    std::mt19937 rng(404);
    const auto uniform = [&](float lo, float hi) {
        // Works on the engine's output directly, without a library distribution. It has 10000
        // steps, so `lo` can come up and `hi` cannot.
        return lo + (hi - lo) * static_cast<float>(rng() % 10000) / 10000.0f;
    };
    // Single bits and combinations. The last value joins the first and the third, so a row can
    // match masks of either kind.
    const std::uint32_t kinds[] = {0x1u, 0x200000u, 0x2000000u, 0x407c0108u, 0x40000000u, 0x2000001u};
    std::size_t listed = 0;
    for (int scene = 0; scene < 40; ++scene) {
        SCOPED_TRACE(scene);
        AreaTree tree = wide_plain_tree();
        for (int i = 0; i < 150; ++i) {
            // 150 links over 200 numbers: repeats relink an entity at a new place, and some
            // numbers stay unlinked.
            const auto number = static_cast<std::uint32_t>(rng() % 200);
            // Braced initialisers are evaluated from left to right, so the draws for x, y and z
            // come in a fixed order.
            const math::Vec3 at{uniform(-1000, 1000), uniform(-1000, 1000), uniform(-200, 200)};
            const math::Vec3 half{uniform(0, 64), uniform(0, 64), uniform(0, 64)};
            // About one in ten is 0, which unlinks the number if it was linked.
            const std::uint32_t contents = rng() % 10 == 0 ? 0u : kinds[rng() % 6];
            area_link_entity(tree, number,
                             box_params({at[0] - half[0], at[1] - half[1], at[2] - half[2]},
                                        {at[0] + half[0], at[1] + half[1], at[2] + half[2]}, contents));
        }
        for (int q = 0; q < 50; ++q) {
            // Reaches past the world's edge at 1024, so some queries lie partly outside.
            const math::Vec3 at{uniform(-1100, 1100), uniform(-1100, 1100), uniform(-250, 250)};
            const float size = rng() % 4 == 0 ? 1000.0f : 200.0f;
            const math::Vec3 half{uniform(0, size), uniform(0, size), uniform(0, size / 2)};
            const math::Vec3 mins{at[0] - half[0], at[1] - half[1], at[2] - half[2]};
            const math::Vec3 maxs{at[0] + half[0], at[1] + half[1], at[2] + half[2]};
            const std::uint32_t mask = rng() % 5 == 0 ? ALL : kinds[rng() % 6];
            // Starts with an entry already in it: the query has to append and leave it alone, so
            // the 7 must still be in front.
            std::vector<std::uint32_t> plain{7};
            plain_in_box(tree, 0, mins, maxs, mask, plain);
            std::vector<std::uint32_t> fast{7};
            area_entities_in_box(tree, 0, mins, maxs, mask, fast);
            EXPECT_EQ(fast, plain) << q;
            // The starting entry does not count as a find.
            listed += plain.size() - 1;
        }
    }
    // The queries list many links.
    EXPECT_GT(listed, 2000u);
}

}  // namespace
}  // namespace brov::game::area

#include "game/area/mask_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/area/area_tree.h"

namespace brov::game::area {
namespace {

constexpr std::uint32_t MASK_LIST_USABLE = 0x200000;

AreaLinkParams mask_list_box(math::Vec3 mins, math::Vec3 maxs, std::uint32_t contents) {
    AreaLinkParams p;
    p.absmin = mins;
    p.absmax = maxs;
    p.contents = contents;
    return p;
}

std::vector<std::uint32_t> tree_walk_answer(const AreaTree& tree, std::uint32_t mask, math::Vec3 mins, math::Vec3 maxs) {
    std::vector<std::uint32_t> out;
    area_entities_in_box(tree, 0, mins, maxs, mask, out);
    return out;
}

std::vector<std::uint32_t> mask_list_answer(AreaMaskList& list, const AreaTree& tree, std::uint32_t mask, math::Vec3 mins,
                                  math::Vec3 maxs) {
    std::vector<std::uint32_t> out;
    list.entities_in_box(tree, mask, mins, maxs, out);
    return out;
}

// Seeded scenes of a split tree whose entities move, change contents
// through the setter, unlink and link again between rounds; one list is
// kept across all of it and asked with two masks. Some entities are placed
// by a box smaller than their bounds. Query boxes have edges
// on the splitting planes and on the entities' own bounds (both inclusive
// and strict tests meet there), and some bounds are not finite. The list
// answers as the tree's walk, in its order, every time.
TEST(AreaMaskList, AnswersAsTheTreeWalkAcrossEdits) {
    std::mt19937 rng(239);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uniform_real_distribution<float> anywhere(-3000.0f, 3000.0f);
    std::uniform_int_distribution<int> percent(0, 99);
    AreaMaskList list;
    std::size_t nonempty = 0;
    std::size_t redraws = 0;
    for (int scene = 0; scene < 12; ++scene) {
        SCOPED_TRACE(scene);
        AreaTree tree = build_area_tree(-4096.0f, -4096.0f, 4096.0f, 4096.0f, 256);
        std::vector<math::Vec3> origins(200);
        for (math::Vec3& o : origins) o = {anywhere(rng), anywhere(rng), 0.0f};
        const auto link = [&](std::uint32_t n) {
            const math::Vec3& o = origins[n];
            const float half = percent(rng) < 10 ? 700.0f : 16.0f;
            const std::uint32_t contents = percent(rng) < 40 ? MASK_LIST_USABLE | 1u : (percent(rng) < 50 ? 1u : 0x2000000u);
            AreaLinkParams p = mask_list_box({o[0] - half, o[1] - half, -8.0f}, {o[0] + half, o[1] + half, 64.0f},
                                             contents);
            if (percent(rng) < 30) {
                // A placing box inside the bounds files the entity deeper
                // than its bounds reach, so a box can touch it without
                // reaching its node.
                p.explicit_box = true;
                p.box = {o[0] - 4.0f, o[1] - 4.0f, o[0] + 4.0f, o[1] + 4.0f};
            }
            area_link_entity(tree, n, p);
        };
        for (std::uint32_t n = 0; n < origins.size(); ++n) link(n);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            for (std::uint32_t n = 0; n < origins.size(); ++n) {
                const int roll = percent(rng);
                if (roll < 3) {
                    area_unlink_entity(tree, n);
                } else if (roll < 6) {
                    tree.links[n].contents = percent(rng) < 50 ? MASK_LIST_USABLE : 1u;
                    area_tree_changed(tree);
                } else if (roll < 8) {
                    area_link_again(tree, n);
                } else if (roll < 30) {
                    origins[n][0] += anywhere(rng) * 0.05f;
                    origins[n][1] += anywhere(rng) * 0.05f;
                    link(n);
                }
            }
            // Edges worth asking at: the planes and the entities' bounds.
            std::vector<float> edges;
            for (const AreaNode& node : tree.nodes) edges.push_back(node.dist);
            for (int i = 0; i < 20; ++i) {
                const AreaLink& row = tree.links[rng() % origins.size()];
                edges.push_back(row.absmin[rng() % 2]);
                edges.push_back(row.absmax[rng() % 2]);
            }
            for (int q = 0; q < 60; ++q) {
                math::Vec3 mins{anywhere(rng), anywhere(rng), -96.0f};
                math::Vec3 maxs{mins[0] + 384.0f, mins[1] + 384.0f, 96.0f};
                const int shape = percent(rng);
                if (shape < 30) {
                    const float e = edges[rng() % edges.size()];
                    const int axis = static_cast<int>(rng() % 2);
                    if (rng() % 2 == 0) {
                        mins[axis] = e;
                        maxs[axis] = e + 384.0f;
                    } else {
                        maxs[axis] = e;
                        mins[axis] = e - 384.0f;
                    }
                } else if (shape < 33) {
                    const float odd[] = {nan, inf, -inf};
                    (rng() % 2 == 0 ? mins : maxs)[rng() % 2] = odd[rng() % 3];
                } else if (shape < 36) {
                    mins[2] = 64.0f;  // touching the tops
                }
                const std::uint32_t mask = percent(rng) < 80 ? MASK_LIST_USABLE : 1u;
                const bool held = list.holds(tree, mask);
                const std::vector<std::uint32_t> want = tree_walk_answer(tree, mask, mins, maxs);
                ASSERT_EQ(mask_list_answer(list, tree, mask, mins, maxs), want) << "query " << q;
                redraws += held ? 0 : 1;
                nonempty += want.empty() ? 0 : 1;
            }
        }
    }
    // The scenes asked something and the list was drawn again after edits
    // and on a change of mask.
    EXPECT_GT(nonempty, 2000u);
    EXPECT_GT(redraws, 400u);
}

// Every change the tree can go through renews its stamp, so a list drawn
// before it is drawn again: each case asks, changes the tree so that the
// walk answers otherwise, and asks again.
TEST(AreaMaskList, EachChangeOfTheTreeIsSeen) {
    struct Case {
        const char* name;
        void (*change)(AreaTree&);
    };
    const Case cases[] = {
        {"link", [](AreaTree& t) { area_link_entity(t, 3, mask_list_box({0, 0, 0}, {10, 10, 10}, MASK_LIST_USABLE)); }},
        {"move", [](AreaTree& t) { area_link_entity(t, 1, mask_list_box({500, 500, 0}, {510, 510, 10}, MASK_LIST_USABLE)); }},
        {"unlink", [](AreaTree& t) { area_unlink_entity(t, 1); }},
        {"contents set",
         [](AreaTree& t) {
             t.links[2].contents = 1;
             area_tree_changed(t);
         }},
        {"contents set, then a link again",
         [](AreaTree& t) {
             t.links[4].contents = MASK_LIST_USABLE;
             area_link_again(t, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AreaTree tree = build_area_tree(-1023.0f, -1023.0f, 1023.0f, 1023.0f, 16);
        area_link_entity(tree, 1, mask_list_box({-20, -20, 0}, {-10, -10, 10}, MASK_LIST_USABLE));
        area_link_entity(tree, 2, mask_list_box({20, 20, 0}, {30, 30, 10}, MASK_LIST_USABLE | 1u));
        area_link_entity(tree, 4, mask_list_box({40, 40, 0}, {50, 50, 10}, 1u | 0x2000000u));
        AreaMaskList list;
        const math::Vec3 lo{-100, -100, -100};
        const math::Vec3 hi{100, 100, 100};
        const std::vector<std::uint32_t> before = tree_walk_answer(tree, MASK_LIST_USABLE, lo, hi);
        ASSERT_EQ(mask_list_answer(list, tree, MASK_LIST_USABLE, lo, hi), before);
        c.change(tree);
        EXPECT_FALSE(list.holds(tree, MASK_LIST_USABLE));
        const std::vector<std::uint32_t> after = tree_walk_answer(tree, MASK_LIST_USABLE, lo, hi);
        EXPECT_NE(after, before);
        EXPECT_EQ(mask_list_answer(list, tree, MASK_LIST_USABLE, lo, hi), after);
        // A copy of the tree holds what the list was drawn from; another
        // mask does not.
        const AreaTree copy = tree;
        EXPECT_TRUE(list.holds(copy, MASK_LIST_USABLE));
        EXPECT_FALSE(list.holds(copy, 1u));
    }
}

}  // namespace
}  // namespace brov::game::area

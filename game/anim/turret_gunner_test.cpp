#include "game/anim/turret_gunner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::game::anim {
namespace {

TEST(WeightedMean, SkipsZeroWeightsAndValues) {
    EXPECT_EQ(weighted_mean({{0.0f, 5.0f}, {2.0f, 3.0f}, {1.0f, 0.0f}}), 3.0f);
    EXPECT_EQ(weighted_mean({{0.0f, 5.0f}}), 0.0f);
    EXPECT_EQ(weighted_mean({}), 0.0f);
    EXPECT_EQ(weighted_mean({{1.0f, 2.0f}, {3.0f, 6.0f}}), 5.0f);
}

TEST(SetGunnerAnimTarget, TargetEqualToCurrentStoresNoFactor) {
    GunnerWeightSet set;
    set.weights[4] = GunnerWeight{0.5f, 0.2f, 0.3f};
    set_gunner_anim_target(set, 4, 0.5f, 1.0f);
    const GunnerWeight& w = set.weights.at(4);
    EXPECT_EQ(w.current, 0.5f);
    EXPECT_EQ(w.target, 0.5f);
    EXPECT_EQ(w.factor, 0.0f);
}

TEST(SetGunnerAnimTarget, NewAnimStartsAtAThousandthOfItsTarget) {
    GunnerWeightSet set;
    set_gunner_anim_target(set, 9, 0.5f, 1.0f);
    const GunnerWeight& w = set.weights.at(9);
    EXPECT_EQ(w.current, 0.001f * 0.5f);
    EXPECT_EQ(w.target, 0.5f);
    EXPECT_EQ(w.factor, 0.5f);
    // An entry whose current weight is 0 starts the same way.
    set.weights[2] = GunnerWeight{0.0f, 0.3f, 0.1f};
    set_gunner_anim_target(set, 2, 0.5f, 1.0f);
    EXPECT_EQ(set.weights.at(2).current, 0.001f * 0.5f);
}

TEST(SetGunnerAnimTarget, SmallChangesJumpAndTinyTargetsCountZero) {
    GunnerWeightSet set;
    // factor × distance below 0.001: straight to the target.
    set_gunner_anim_target(set, 1, 0.5f, 0.001f);
    EXPECT_EQ(set.weights.at(1).current, 0.5f);
    EXPECT_EQ(set.weights.at(1).factor, 0.0f);
    // A target below 0.001 is 0: nothing is stored for a new record...
    set_gunner_anim_target(set, 2, 0.0009f, 1.0f);
    EXPECT_FALSE(set.weights.contains(2));
    // ...and a record that jumps to 0 loses its entry.
    set_gunner_anim_target(set, 1, 0.0009f, 0.001f);
    EXPECT_FALSE(set.weights.contains(1));
    // One blending toward 0 keeps its current weight.
    set.weights[3] = GunnerWeight{0.5f, 0.5f, 0.0f};
    set_gunner_anim_target(set, 3, 0.0f, 1.0f);
    EXPECT_EQ(set.weights.at(3).current, 0.5f);
    EXPECT_EQ(set.weights.at(3).target, 0.0f);
    EXPECT_EQ(set.weights.at(3).factor, 0.5f);
}

TEST(PruneGunnerFamilies, KeepsLiveFamiliesFrozenAndDropsTheRest) {
    struct Case {
        const char* name;
        float parent;
        float child_a;
        float child_b;
        bool live;
    };
    const Case cases[] = {
        {"live", 0.4f, 0.2f, 0.0f, true},
        {"parent without weight", 0.0f, 0.2f, 0.3f, false},
        {"no child with weight", 0.4f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GunnerWeightSet set;
        set.families = {GunnerFamily{10, {11, 12}}};
        set.weights[10] = GunnerWeight{c.parent, 1.0f, 1.0f};
        set.weights[11] = GunnerWeight{c.child_a, 1.0f, 1.0f};
        set.weights[12] = GunnerWeight{c.child_b, 1.0f, 1.0f};
        set.weights[99] = GunnerWeight{0.7f, 1.0f, 1.0f};  // in no family
        prune_gunner_families(set);
        EXPECT_TRUE(set.weights.contains(99));
        if (c.live) {
            ASSERT_EQ(set.weights.size(), 3u);
            EXPECT_EQ(set.weights.at(10).current, c.parent);
            EXPECT_EQ(set.weights.at(10).target, 0.0f);
            EXPECT_EQ(set.weights.at(10).factor, 0.0f);
            EXPECT_EQ(set.weights.at(11).current, c.child_a);
            EXPECT_EQ(set.weights.at(11).target, 0.0f);
            EXPECT_FALSE(set.weights.contains(12));
        } else {
            EXPECT_EQ(set.weights.size(), 1u);
        }
    }
}

TEST(ApplyGunnerAnimWeights, BlendsTheGroupTowardItsWeights) {
    const AnimTree tree;
    GunnerPoseLists pose;
    pose.tree = &tree;
    pose.passed = {GunnerMember{1.0f, {{21, 1.0f}}}};
    pose.height_group = {GunnerMember{0.75f, {{31, 0.5f}, {32, 0.5f}}}, GunnerMember{0.25f, {{41, 1.0f}}}};
    pose.walked = {2, 3, 4};
    pose.families = {GunnerFamily{2, {21}}, GunnerFamily{3, {31, 32}}, GunnerFamily{4, {41}}, GunnerFamily{5, {51}}};
    std::vector<GunnerWeightSet> sets(1);  // another tree's set stays first
    sets[0].weights[1] = GunnerWeight{1.0f, 1.0f, 0.0f};
    apply_gunner_anim_weights(sets, pose, 50.0f);
    ASSERT_EQ(sets.size(), 2u);
    const GunnerWeightSet& set = sets[1];
    EXPECT_EQ(set.tree, &tree);
    ASSERT_EQ(set.families.size(), 4u);
    // Each walked record first got 0.001 of its step-3 target; the passed
    // child stays frozen there, the group blends to its weights.
    EXPECT_EQ(set.weights.at(2).current, 0.001f);
    EXPECT_EQ(set.weights.at(2).target, 0.0f);
    const GunnerWeight& member = set.weights.at(3);
    EXPECT_EQ(member.current, 0.001f);
    EXPECT_EQ(member.target, 0.75f);
    const float rate = std::fabs(0.001f - 0.75f) * (1000.0f / 50.0f);
    EXPECT_EQ(member.factor, (1.0f / rate) * std::fabs(0.75f - 0.001f));
    EXPECT_EQ(set.weights.at(31).target, 0.5f);
    EXPECT_EQ(set.weights.at(41).target, 1.0f);
    EXPECT_EQ(set.weights.at(4).target, 0.25f);
    EXPECT_FALSE(set.weights.contains(5));
    // The same pose again finds the same set.
    apply_gunner_anim_weights(sets, pose, 50.0f);
    EXPECT_EQ(sets.size(), 2u);
}

TEST(PruneGunnerWeights, DropsEmptiedSetsInOrder) {
    const AnimTree a;
    const AnimTree b;
    const AnimTree c;
    std::vector<GunnerWeightSet> sets(3);
    sets[0].tree = &a;
    sets[1].tree = &b;
    sets[2].tree = &c;
    sets[0].weights[1] = GunnerWeight{0.5f, 0.0f, 0.0f};
    sets[2].weights[1] = GunnerWeight{0.5f, 0.0f, 0.0f};
    sets[1].weights[1] = GunnerWeight{0.5f, 0.5f, 0.0f};
    set_gunner_anim_target(sets[1], 1, 0.0f, 0.001f);  // jumps to 0 and empties the set
    prune_gunner_weights(sets);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].tree, &a);
    EXPECT_EQ(sets[1].tree, &c);
}

}  // namespace
}  // namespace brov::game::anim

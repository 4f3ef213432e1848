/*
 * Tests the turret gunner's weight bookkeeping on hand-built sets, and his pose on a small parsed
 * tree and script. The weight tests need no assets: they write entries directly and check what is
 * left after a target, a prune or a whole pose. The pose tests share a fixture whose anims have a
 * constant root offset, so that heights, selections and rates can be worked out by hand. Most of
 * them call pose_at, which fixes the order flag at 0, the time at 0 and the gun at the origin.
 */
#include "game/anim/turret_gunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "game/anim/animtree_testing.h"

namespace brov::game::anim {
namespace {

TEST(WeightedMean, SkipsZeroWeightsAndValues) {
    // The pair with value 0 must not count its weight: 6 / 2 is 3, while 6 / 3 would be 2.
    EXPECT_EQ(weighted_mean({{0.0f, 5.0f}, {2.0f, 3.0f}, {1.0f, 0.0f}}), 3.0f);
    EXPECT_EQ(weighted_mean({{0.0f, 5.0f}}), 0.0f);
    EXPECT_EQ(weighted_mean({}), 0.0f);
    // (1 × 2 + 3 × 6) / 4 = 5. The numbers are exact in single precision, so plain equality works.
    EXPECT_EQ(weighted_mean({{1.0f, 2.0f}, {3.0f, 6.0f}}), 5.0f);
}

TEST(SetGunnerAnimTarget, TargetEqualToCurrentStoresNoFactor) {
    GunnerWeightSet set;
    set.weights[4] = GunnerWeight{0.5f, 0.2f, 0.3f};
    // The distance is 0, so the small-change branch runs and overwrites both the old target 0.2
    // and the old factor 0.3.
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
    // Spelled as the same single precision product the code forms; a literal 0.0005f could round
    // differently.
    EXPECT_EQ(w.current, 0.001f * 0.5f);
    EXPECT_EQ(w.target, 0.5f);
    EXPECT_EQ(w.factor, 0.5f);
    // An entry whose current weight is 0 starts the same way.
    set.weights[2] = GunnerWeight{0.0f, 0.3f, 0.1f};
    // Here the entry exists, so this reaches the other branch that seeds a start weight.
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
    // The distance 0.5 times 0.001 is 0.0005, small enough to jump. Current and target are then
    // both 0, which erases the entry.
    EXPECT_FALSE(set.weights.contains(1));
    // One blending toward 0 keeps its current weight.
    set.weights[3] = GunnerWeight{0.5f, 0.5f, 0.0f};
    // With factor 1 the product is 0.5, large enough to blend, so the entry must survive although
    // its target is 0.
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
    // A family needs weight on the parent and on at least one child; the second and third rows
    // each take one of these away.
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
        // Pruning walks the families, not the map, so a record outside them must come through in
        // all three cases.
        set.weights[99] = GunnerWeight{0.7f, 1.0f, 1.0f};  // in no family
        prune_gunner_families(set);
        EXPECT_TRUE(set.weights.contains(99));
        if (c.live) {
            // Records 10, 11 and 99 remain. Record 12 goes even though its family is live, because
            // its own current weight is 0.
            ASSERT_EQ(set.weights.size(), 3u);
            EXPECT_EQ(set.weights.at(10).current, c.parent);
            EXPECT_EQ(set.weights.at(10).target, 0.0f);
            EXPECT_EQ(set.weights.at(10).factor, 0.0f);
            EXPECT_EQ(set.weights.at(11).current, c.child_a);
            EXPECT_EQ(set.weights.at(11).target, 0.0f);
            EXPECT_FALSE(set.weights.contains(12));
        } else {
            // The whole family is gone, weighted members included, leaving just record 99.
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
    // Must follow the order of passed and then height_group: record 2 pairs with the passed
    // member, 3 and 4 with the group.
    pose.walked = {2, 3, 4};
    pose.families = {GunnerFamily{2, {21}}, GunnerFamily{3, {31, 32}}, GunnerFamily{4, {41}}, GunnerFamily{5, {51}}};
    // Its tree is null and so cannot match the pose's tree, which forces a new set to be appended.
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
    // Repeats the code's own steps, reciprocal first and then the distance, so that rounding
    // agrees. The rate is about 14.98 and the factor about 0.05.
    EXPECT_EQ(member.factor, (1.0f / rate) * std::fabs(0.75f - 0.001f));
    EXPECT_EQ(set.weights.at(31).target, 0.5f);
    EXPECT_EQ(set.weights.at(41).target, 1.0f);
    EXPECT_EQ(set.weights.at(4).target, 0.25f);
    // Record 5 is a family parent that was never walked, so it gets no weight.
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
    // 0.001 × 0.5 is below the threshold, so the entry is erased at once and leaves a set with an
    // empty map.
    set_gunner_anim_target(sets[1], 1, 0.0f, 0.001f);  // jumps to 0 and empties the set
    prune_gunner_weights(sets);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].tree, &a);
    EXPECT_EQ(sets[1].tree, &c);
}

// ---------------------------------------------------------------------------
// The gunner pose.

// Walked last to first (order flag 0): low (three grandchildren), mid (two),
// high (one).
constexpr const char* TURRET_TREE = R"(turret_mg loopsync
{
	gun_high
	{
		high_a
	}
	gun_mid
	{
		mid_a
		mid_b
	}
	gun_low
	{
		low_a
		low_b
		low_c
	}
}
pb_stand
)";

// turret_mg carries the turretanim word and pb_stand does not; the test for refused anims depends
// on that difference.
constexpr const char* TURRET_SCRIPT = R"(DEFINES
ANIMATIONS
STATE combat
{
	turret
	{
		mounted mg42
		{
			both turret_mg turretanim
		}
	}
	idle
	{
		default
		{
			both pb_stand
		}
	}
}
)";

// Indices into the numbering built in SetUp, where entry 0 is a filler; the two must change
// together.
constexpr std::uint32_t TURRET = 1, STAND = 2;

class GunnerPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<AnimTree> tree = build_animtree(TURRET_TREE);
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        Result<ParsedAnimScript> parsed = parse_player_anim_script(TURRET_SCRIPT);
        ASSERT_TRUE(parsed) << parsed.error().message();
        script_.parsed = std::move(*parsed);
        // Replaces the numbering by hand, giving a table of three entries, so number 3 is the
        // first one past its end.
        script_.numbering.order = {0, testing::node_named(script_.tree, "turret_mg"),
                                   testing::node_named(script_.tree, "pb_stand")};
        // Each child's grandchildren rise to its height; the mid anims cycle
        // at half the others' rate.
        for (const char* name : {"low_a", "low_b", "low_c"}) add(name, 10.0f, 11);
        for (const char* name : {"mid_a", "mid_b"}) add(name, 30.0f, 21);
        add("high_a", 50.0f, 11);
    }

    std::uint64_t node(std::string_view name) const { return testing::node_named(script_.tree, name); }

    // One translation key keeps the offset at (2, 0, height) for the whole anim, and without
    // rotation keys the root yaw stays 0.
    void add(const std::string& name, float height, std::uint32_t frames) {
        auto anim = std::make_shared<world::XAnimV14>();
        anim->name = name;
        anim->frames = frames;
        anim->framerate = 20.0f;
        world::XAnimPart delta;
        delta.trans_keys = {world::XAnimTransKey{0, {2.0f, 0.0f, height}}};
        anim->delta = std::move(delta);
        anims_[name] = anim;
    }

    XAnimByName lookup() const {
        // Captures the fixture, so anims erased from the map during a test are missing from the
        // next pose.
        return [this](std::string_view name) -> std::shared_ptr<const world::XAnimV14> {
            const auto found = anims_.find(std::string(name));
            return found == anims_.end() ? nullptr : found->second;
        };
    }

    // With an unturned gun at the origin and the default base, the gunner's z is directly the
    // height that the walk compares.
    std::optional<TurretGunnerPose> pose_at(float height, std::uint32_t anim = TURRET, float step = 45.0f,
                                            const Placement& base = {}) const {
        return pose_turret_and_gunner(0, script_, lookup(), anim, base, Placement{}, {0.0f, 0.0f, height}, step,
                                      0.0f);
    }

    PlayerAnimScript script_;
    std::map<std::string, std::shared_ptr<const world::XAnimV14>> anims_;
};

TEST_F(GunnerPoseTest, NoPoseForBadStepsNumbersAndAnims) {
    EXPECT_FALSE(pose_at(15.0f, TURRET, 0.0f));
    EXPECT_FALSE(pose_at(15.0f, TURRET, -1.0f));
    EXPECT_FALSE(pose_at(15.0f, 3));      // past the table
    EXPECT_FALSE(pose_at(15.0f, STAND));  // no turret anim
    // 0x201 masked with 0x1ff is 1, the same entry as without the bit.
    EXPECT_TRUE(pose_at(15.0f, TURRET | 0x200));  // the toggle bit is ignored
    anims_.erase("mid_a");
    // Height 15 lies above gun_low's 10, so the walk goes on to gun_mid, whose selection at yaw 0
    // is mid_a.
    EXPECT_FALSE(pose_at(15.0f));
    // gun_low at 10 already reaches height 5, so gun_mid is not sampled and its missing anim does
    // no harm.
    EXPECT_TRUE(pose_at(5.0f));  // the walk ends before it
}

TEST_F(GunnerPoseTest, TheYawPicksGrandchildrenFromTheReversedList) {
    // Above every child: the last walked stands alone, the others passed.
    const auto pose = pose_at(100.0f);
    ASSERT_TRUE(pose);
    const GunnerPoseLists& lists = pose->lists;
    EXPECT_EQ(lists.tree, &script_.tree);
    EXPECT_EQ(lists.walked, (std::vector<std::uint64_t>{node("gun_low"), node("gun_mid"), node("gun_high")}));
    ASSERT_EQ(lists.passed.size(), 2u);
    // n = 3: entries 1 and 2 of (low_c, low_b, low_a) at 0.5 each.
    EXPECT_EQ(lists.passed[0].leaves, (WeightedNodes{{node("low_b"), 0.5f}, {node("low_a"), 0.5f}}));
    EXPECT_EQ(lists.passed[0].weight, 1.0f);
    // n = 2: entry 1 of (mid_b, mid_a) alone.
    EXPECT_EQ(lists.passed[1].leaves, (WeightedNodes{{node("mid_a"), 1.0f}}));
    ASSERT_EQ(lists.height_group.size(), 1u);
    EXPECT_EQ(lists.height_group[0].weight, 1.0f);
    // With one grandchild the start value 0.5 is clamped to 0, so high_a takes the full weight.
    EXPECT_EQ(lists.height_group[0].leaves, (WeightedNodes{{node("high_a"), 1.0f}}));
    ASSERT_EQ(lists.families.size(), 3u);
    EXPECT_EQ(lists.families[0].parent, node("gun_low"));
    EXPECT_EQ(lists.families[0].children,
              (std::vector<std::uint64_t>{node("low_c"), node("low_b"), node("low_a")}));
    EXPECT_EQ(lists.families[2].children, (std::vector<std::uint64_t>{node("high_a")}));
    EXPECT_EQ(pose->record, node("turret_mg"));
    EXPECT_TRUE(pose->loopsync);
    // The turret's base turned a quarter about z: −90 / 45 moves the
    // selection two entries down, clamped at the first.
    const float s = static_cast<float>(std::sqrt(0.5));
    // A quarter turn is yaw 90, negated by order flag 0: 1.5 - 2 = -0.5, which clamps to entry 0,
    // low_c.
    const auto turned = pose_at(100.0f, TURRET, 45.0f, Placement{{}, {0.0f, 0.0f, s, s}});
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->lists.passed[0].leaves, (WeightedNodes{{node("low_c"), 1.0f}}));
    EXPECT_NEAR(turned->orientation[2], s, 1e-6);
    EXPECT_NEAR(turned->orientation[3], s, 1e-6);
    // The root offset (2, 0) turns with the turret.
    EXPECT_NEAR(turned->position[0], 0.0f, 1e-5);
    EXPECT_NEAR(turned->position[1], 2.0f, 1e-5);
    // Exact, because the height comes from the gunner's own origin and not from the sampled 50 of
    // high_a.
    EXPECT_EQ(turned->position[2], 100.0f);
}

TEST_F(GunnerPoseTest, TheGunnerHeightPicksTheGroup) {
    struct Case {
        float h;
        std::vector<std::uint64_t> walked;
        std::vector<float> weights;
        float rate;
    };
    // Children stand at 10, 30 and 50. Height 15 gives k = 5 / 20 = 0.25 and a rate of 0.75 × 2 +
    // 0.25 × 1 = 1.75. Height 30 meets gun_mid exactly: gun_low stays in the group with weight 0,
    // which the mean skips, so the rate is 1.
    const Case cases[] = {
        {5.0f, {node("gun_low")}, {1.0f}, 2.0f},
        {15.0f, {node("gun_low"), node("gun_mid")}, {0.75f, 0.25f}, 1.75f},
        {30.0f, {node("gun_low"), node("gun_mid")}, {0.0f, 1.0f}, 1.0f},
        {100.0f, {node("gun_low"), node("gun_mid"), node("gun_high")}, {1.0f}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const auto pose = pose_at(c.h);
        ASSERT_TRUE(pose);
        EXPECT_EQ(pose->lists.walked, c.walked);
        ASSERT_EQ(pose->lists.height_group.size(), c.weights.size());
        for (std::size_t i = 0; i < c.weights.size(); ++i) EXPECT_EQ(pose->lists.height_group[i].weight, c.weights[i]);
        EXPECT_EQ(pose->rate, c.rate);
        EXPECT_EQ(pose->position[2], c.h);
        // Neither the base, the gun nor the root motion turns, so the facing must be exactly
        // identity at each height.
        EXPECT_EQ(pose->orientation, math::IDENTITY_QUAT);
    }
}

}  // namespace
}  // namespace brov::game::anim

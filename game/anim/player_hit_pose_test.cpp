/*
 * Checks the path from direction names to a finished pose against a small tree, hand-made xanims
 * and a seven-bone skeleton. HitPoseTest builds the tree, the numbering and an xanim cache that
 * stands behind lookup(), and the tests feed samples to the functions and compare names, positions
 * and weights exactly. PlayerPoseTest adds the skeleton and swaps in anims that have bone parts.
 * Its expected poses are built from explicit blend layers, so those tests check how
 * compute_player_pose arranges its layers and when it turns the spine.
 */
#include "game/anim/player_hit_pose.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "game/anim/animtree_testing.h"
#include "world/skeleton_testing.h"

namespace brov::game::anim {
namespace {

// The refused names cover different causes: "down" has no number, the letters of "inf", "nan" and
// "0x1" are turned away before parsing, and "45Down" fails because suffixes are matched by case.
// An empty expected value means no direction at all, which differs from the 0 of "level" and
// "forward".
TEST(DirectionOfName, ReadsPlainNumbersBeforeTheSuffix) {
    struct Case {
        const char* name;
        int kind;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"pb_aim_45down", 0, 45.0f},
        {"pb_aim_+45down", 0, 45.0f},
        {"pb_aim_45up", 0, -45.0f},
        {"pb_aim_level", 0, 0.0f},
        {"pb_aim_level", 1, std::nullopt},
        {"pb_aim_forward", 1, 0.0f},
        {"pb_aim_30left", 1, -30.0f},
        {"pb_aim_2.5right", 1, 2.5f},
        {"pb_aim_1e1down", 0, 10.0f},
        {"pb_aim_45down_30left", 1, -30.0f},  // the first part of the asked kind
        {"pb_10up_aim_45down", 0, -10.0f},
        {"pb_aim_down", 0, std::nullopt},
        {"pb_aim_infdown", 0, std::nullopt},
        {"pb_aim_nandown", 0, std::nullopt},
        {"pb_aim_0x1down", 0, std::nullopt},
        {"pb_aim_45Down", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"45down", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(direction_of_name(c.name, c.kind), c.value);
    }
}

// The groups exercise different branches: distinct pitches, directions that are all equal, one
// child without a direction, and a complete node without directions. The last has four children
// because only an even count tells the two middle-child formulas apart. The unbraced names are
// leaves.
constexpr const char* HIT_POSE_TREE = R"(
pb_stand_aim
{
	pb_aim_45up
	pb_aim_level
	pb_aim_45down
}
pb_run
{
	pb_run_a_forward
	pb_run_b_forward
	pb_run_c_forward
}
pb_mixed
{
	pb_mixed_level
	pb_mixed_plain
}
pb_whole complete
{
	pb_whole_a
	pb_whole_b
	pb_whole_c
	pb_whole_d
}
pb_idle
pb_blend
pb_member_a
pb_member_b
pb_loop
)";

// Shared state for the tests: input_ points at script_, and lookup() reads anims_, so a test can
// change either before calling the code.
class HitPoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Result<AnimTree> tree = build_animtree(HIT_POSE_TREE);
        // ASSERT leaves SetUp at once, so a tree that fails to build is never moved from below.
        ASSERT_TRUE(tree) << tree.error().message();
        script_.tree = std::move(*tree);
        // The position in this list is the anim number, so the order has to match the *_ANIM
        // constants. The last entry is a node index far past the tree, which gives a number that
        // is valid while its node is not.
        script_.numbering.order = {0,
                                   node("pb_stand_aim"),
                                   node("pb_run"),
                                   node("pb_mixed"),
                                   node("pb_whole"),
                                   node("pb_idle"),
                                   node("pb_blend"),
                                   node("pb_loop"),
                                   node("pb_member_a"),
                                   9999};
        input_.script = &script_;
        // Not every node gets an xanim: pb_run itself has none, which a later test uses to have a
        // member skipped. Eleven frames make the last position 10, so expected positions are easy
        // to work out.
        add("pb_aim_45up", 11, 20.0f, false);
        add("pb_aim_level", 11, 20.0f, false);
        add("pb_aim_45down", 11, 20.0f, false);
        add("pb_run_b_forward", 11, 20.0f, false);
        add("pb_whole_c", 11, 20.0f, false);
        add("pb_idle", 11, 20.0f, false);
        add("pb_member_a", 11, 20.0f, false);
        // Five frames make the last position 4, so a phase of 0.5 lands on 2.
        add("pb_member_b", 5, 10.0f, true);
        add("pb_loop", 11, 10.0f, true);
    }

    std::uint32_t node(std::string_view name) const { return testing::node_named(script_.tree, name); }

    // Registering a name again replaces its anim.
    void add(const std::string& name, std::uint32_t frames, float rate, bool looping) {
        auto anim = std::make_shared<world::XAnimV14>();
        anim->name = name;
        anim->frames = frames;
        anim->framerate = rate;
        anim->looping = looping;
        anims_[name] = anim;
    }

    XAnimByName lookup() const {
        // The function holds this, not a copy of the map, so entries erased or replaced later are
        // seen by lookups made before. It must not outlive the fixture.
        return [this](std::string_view name) -> std::shared_ptr<const world::XAnimV14> {
            const auto found = anims_.find(std::string(name));
            return found == anims_.end() ? nullptr : found->second;
        };
    }

    PlayerAnimScript script_;
    PlayerPoseInput input_;
    std::map<std::string, std::shared_ptr<const world::XAnimV14>> anims_;
};

// Indices into numbering.order as SetUp fills it. The list has ten entries, so 10 is the first
// number past its end.
constexpr std::int32_t STAND_AIM_ANIM = 1, RUN_ANIM = 2, MIXED_ANIM = 3, WHOLE_ANIM = 4, IDLE_ANIM = 5,
                       BLEND_ANIM = 6, LOOP_ANIM = 7, MEMBER_ANIM = 8, BROKEN_ANIM = 9;

// The children stand at -45, 0 and 45. Pitch 30 gives distances 75, 30 and 15; pitch -10 gives 35,
// 10 and 55; pitch -100 gives 55, 100 and 145, so a pitch beyond the range takes the end child.
TEST_F(HitPoseTest, PicksTheAimChildNearestThePitch) {
    EXPECT_EQ(pick_aim_child(script_, node("pb_stand_aim"), 30.0f, 0.0f), node("pb_aim_45down"));
    EXPECT_EQ(pick_aim_child(script_, node("pb_stand_aim"), -10.0f, 0.0f), node("pb_aim_level"));
    EXPECT_EQ(pick_aim_child(script_, node("pb_stand_aim"), -100.0f, 0.0f), node("pb_aim_45up"));
    // Equal distances: the first child.
    EXPECT_EQ(pick_aim_child(script_, node("pb_stand_aim"), 22.5f, 0.0f), node("pb_aim_level"));
    // All values equal: the middle child.
    EXPECT_EQ(pick_aim_child(script_, node("pb_run"), 30.0f, 40.0f), node("pb_run_b_forward"));
    // A leaf stays.
    EXPECT_EQ(pick_aim_child(script_, node("pb_idle"), 30.0f, 0.0f), node("pb_idle"));
}

// The run node's children are all "forward", so they count as directed, yet equal values lead to
// index 3 / 2 = 1. The complete node has four children and takes index 4 - 1 - 2 = 1, where the
// other formula would give "pb_whole_c".
TEST_F(HitPoseTest, AimAnimNodeNamesThePlayingNode) {
    struct Case {
        std::int32_t anim;
        float pitch;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {STAND_AIM_ANIM, 30.0f, "pb_aim_45down"},
        {STAND_AIM_ANIM, -10.0f, "pb_aim_level"},
        {RUN_ANIM, 0.0f, "pb_run_b_forward"},
        {MIXED_ANIM, 0.0f, std::nullopt},  // a child without direction, not complete
        {WHOLE_ANIM, 0.0f, "pb_whole_b"},  // complete: index c − 1 − c / 2
        {IDLE_ANIM, 0.0f, "pb_idle"},
        {BROKEN_ANIM, 0.0f, std::nullopt},  // a node past the tree
        {10, 0.0f, std::nullopt},           // past the numbering
        {-1, 0.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anim);
        EXPECT_EQ(aim_anim_node(script_, c.anim, c.pitch, 0.0f), c.name);
    }
}

// The sample braces give has_phase, phase, anim, time and weight in that order. Time cases: 0.7 *
// 20 = 14 is clamped to 10, 0.25 * 20 = 5 stays, and 1.5 * 10 = 15 wraps to 5. Phase 0.25 gives 10
// * 0.25 = 2.5, but only when the sample flag and the input bit are both set; the last two cases
// clear one of them each.
TEST_F(HitPoseTest, FrameOfSampleClampsWrapsAndReadsPhases) {
    world::XAnimV14 once;
    once.frames = 11;
    once.framerate = 20.0f;
    world::XAnimV14 loop = once;
    loop.framerate = 10.0f;
    loop.looping = true;
    // Copied from the looping anim on purpose: its last position is 0, so wrapping would divide by
    // zero and the clamp has to take over.
    world::XAnimV14 single = loop;
    single.frames = 1;
    struct Case {
        const char* what;
        const world::XAnimV14* anim;
        AnimSample sample;
        std::uint8_t use_phase;
        double frame;
    };
    const Case cases[] = {
        {"clamped at the last frame", &once, AnimSample{0, 0.0f, 0, 0.7f, 1.0f}, 0, 10.0},
        {"inside", &once, AnimSample{0, 0.0f, 0, 0.25f, 1.0f}, 0, 5.0},
        {"negative time", &once, AnimSample{0, 0.0f, 0, -1.0f, 1.0f}, 0, 0.0},
        {"wrapped", &loop, AnimSample{0, 0.0f, 0, 1.5f, 1.0f}, 0, 5.0},
        {"one frame is not wrapped", &single, AnimSample{0, 0.0f, 0, 1.5f, 1.0f}, 0, 0.0},
        {"phase", &once, AnimSample{1, 0.25f, 0, 0.7f, 1.0f}, 1, 2.5},
        {"phase unused", &once, AnimSample{1, 0.25f, 0, 0.25f, 1.0f}, 0, 5.0},
        {"no phase", &once, AnimSample{0, 0.25f, 0, 0.25f, 1.0f}, 1, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerPoseInput input;
        input.use_phase = c.use_phase;
        EXPECT_EQ(frame_of_sample(input, c.sample, *c.anim), c.frame);
    }
}

// Sorting puts anim 1 ahead of the two samples of anim 5, although it was given third. The two
// idle samples differ in weight, so their order shows that the sort is stable.
TEST_F(HitPoseTest, SamplesComeOutByAnimNumberAndSkipTheUnfound) {
    const AnimSample samples[] = {
        AnimSample{0, 0.0f, IDLE_ANIM, 0.25f, 0.5f},
        AnimSample{0, 0.0f, MIXED_ANIM, 0.0f, 1.0f},  // no direction: left out
        AnimSample{0, 0.0f, STAND_AIM_ANIM, 0.1f, 0.3f},
        AnimSample{0, 0.0f, 40, 0.0f, 1.0f},         // past the tables
        AnimSample{0, 0.0f, IDLE_ANIM, 0.0f, 0.2f},  // equal anims keep their order
    };
    input_.aim_pitch = 30.0f;
    const auto frames = anim_samples_to_frames(samples, input_, lookup());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].anim->name, "pb_aim_45down");
    EXPECT_EQ(frames[0].weight, 0.3f);
    // In single precision 0.1f * 20 rounds to exactly 2. The same product in double would be
    // slightly above 2 and fail this exact comparison.
    EXPECT_EQ(frames[0].frame, 2.0);
    EXPECT_EQ(frames[1].anim->name, "pb_idle");
    EXPECT_EQ(frames[1].weight, 0.5f);
    EXPECT_EQ(frames[1].frame, 5.0);
    EXPECT_EQ(frames[2].anim->name, "pb_idle");
    EXPECT_EQ(frames[2].weight, 0.2f);
}

// The sums are 4, 0 and -4. Only the first is positive and divides the weights; the other two use
// them raw, so 1 and -1 become 2 and -2 after the sample weight of 2, and -1 and -3 become -2 and
// -6.
TEST_F(HitPoseTest, BlendNodesShareTheSampleWeight) {
    const std::uint32_t blend = node("pb_blend");
    const std::uint32_t a = node("pb_member_a");
    const std::uint32_t b = node("pb_member_b");
    struct Case {
        const char* what;
        float wa;
        float wb;
        float share_a;
        float share_b;
    };
    const Case cases[] = {
        {"relative", 1.0f, 3.0f, 0.25f * 2.0f, 0.75f * 2.0f},
        {"sum zero", 1.0f, -1.0f, 2.0f, -2.0f},
        {"sum negative", -1.0f, -3.0f, -2.0f, -6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The middle member lies past the tree and must be skipped. Its weight of 0 leaves the sum
        // alone, so the shares of the two others stay simple.
        const std::pair<std::uint32_t, std::vector<std::pair<std::uint32_t, float>>> nodes[] = {
            {blend, {{a, c.wa}, {node("pb_idle") + 1000, 0.0f}, {b, c.wb}}}};
        // Two overrides for the same node show that the first is taken: 0.5 * 4 = 2, where 0.75
        // would give 3.
        const std::pair<std::uint32_t, float> overrides[] = {{b, 0.5f}, {b, 0.75f}};
        // The spans borrow arrays local to this round of the loop. Each round sets them again
        // before the call, so no stale span is read.
        input_.blend_nodes = nodes;
        input_.phase_overrides = overrides;
        input_.use_phase = 1;
        // The sample carries no phase of its own, yet the override still applies, because for
        // blend members only the input's bit and the override list count.
        const AnimSample samples[] = {AnimSample{0, 0.0f, BLEND_ANIM, 0.25f, 2.0f}};
        const auto frames = anim_samples_to_frames(samples, input_, lookup());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].anim->name, "pb_member_a");
        EXPECT_EQ(frames[0].weight, c.share_a);
        EXPECT_EQ(frames[0].frame, 5.0);  // no override: the sample's time
        EXPECT_EQ(frames[1].anim->name, "pb_member_b");
        EXPECT_EQ(frames[1].weight, c.share_b);
        EXPECT_EQ(frames[1].frame, 2.0);  // the first override: 0.5 of 4 frames
    }
}

// The fractions are position over last frame: 0.25 * 20 = 5 gives 5 / 10, 2 * 20 = 40 is clamped
// to 10 / 10, and the looping anim's 1.5 * 10 = 15 wraps to 5 / 10.
TEST_F(HitPoseTest, DObjAnimFractions) {
    world::XAnimV14 single;
    single.frames = 1;
    single.framerate = 20.0f;
    anims_["pb_idle_single"] = std::make_shared<world::XAnimV14>(single);
    struct Case {
        const char* what;
        std::int32_t anim;
        float time;
        float fraction;
    };
    const Case cases[] = {
        {"half way", MEMBER_ANIM, 0.25f, 0.5f},
        {"clamped", MEMBER_ANIM, 2.0f, 1.0f},
        {"wrapped", LOOP_ANIM, 1.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto entry = dobj_anim_of_sample(input_, lookup(), AnimSample{0, 0.0f, c.anim, c.time, 0.5f});
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->fraction, c.fraction);
        EXPECT_EQ(entry->weight, 0.5f);
    }
    // A single frame sits at 0 whatever the time.
    anims_["pb_idle"] = anims_["pb_idle_single"];
    for (const float t : {0.0f, 0.3f, 7.0f}) {
        const auto entry = dobj_anim_of_sample(input_, lookup(), AnimSample{0, 0.0f, IDLE_ANIM, t, 1.0f});
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->fraction, 0.0f);
    }
    // A phase is the fraction itself.
    input_.use_phase = 1;
    // By time this sample would be clamped to fraction 1, so 0.3 can only have come from the
    // phase.
    const auto phased = dobj_anim_of_sample(input_, lookup(), AnimSample{1, 0.3f, MEMBER_ANIM, 2.0f, 1.0f});
    ASSERT_TRUE(phased);
    EXPECT_EQ(phased->fraction, 0.3f);
}

// The member anim is number 8 and the loop anim number 7, so the expected order also shows that
// this route does not sort by anim number as anim_samples_to_frames does.
TEST_F(HitPoseTest, CollectDObjAnimsLeavesOutTheUnfound) {
    // The node is still in the tree and numbering; only its xanim is gone, which tests that cause
    // apart from the missing node.
    anims_.erase("pb_idle");
    const AnimSample samples[] = {
        AnimSample{0, 0.0f, MEMBER_ANIM, 0.25f, 0.1f},
        AnimSample{0, 0.0f, 40, 0.0f, 0.2f},         // no node
        AnimSample{0, 0.0f, IDLE_ANIM, 0.0f, 0.3f},  // no xanim
        AnimSample{0, 0.0f, LOOP_ANIM, 1.5f, 0.4f},
    };
    const auto entries = collect_dobj_anims(samples, input_, lookup());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "pb_member_a");
    EXPECT_EQ(entries[0].weight, 0.1f);
    EXPECT_EQ(entries[1].name, "pb_loop");
    EXPECT_EQ(entries[1].weight, 0.4f);
}

// ---------------------------------------------------------------------------
// The complete pose.

world::Skeleton player_skeleton() {
    using world::testing::model_bone;
    // The second argument is the parent's index, -1 for the root, which makes one chain from
    // tag_origin to head. The list order sets the bone indices that the map test expects: pelvis
    // 1, back_low 2, back_up 4 and neck 5.
    const std::vector<world::ModelBone> bones = {
        model_bone("tag_origin", -1),          model_bone("pelvis", 0, {0.0f, 0.0f, 40.0f}),
        model_bone("back_low", 1, {0.0f, 0.0f, 5.0f}), model_bone("back_mid", 2, {0.0f, 0.0f, 5.0f}),
        model_bone("back_up", 3, {0.0f, 0.0f, 5.0f}),  model_bone("neck", 4, {0.0f, 0.0f, 8.0f}),
        model_bone("head", 5, {0.0f, 0.0f, 4.0f}),
    };
    const std::vector<world::SkeletonPart> parts{{"body", bones, std::nullopt}};
    return world::build_skeleton(parts);
}

// An anim turning the named bones about z by `z` (16-bit) in one key.
std::shared_ptr<world::XAnimV14> turning(std::string name, std::vector<std::string> bones, std::int16_t z) {
    // The frame count and rate match the non-looping anims of HitPoseTest, so 0.25 s is again
    // position 5 and 0.1 s position 2.
    auto anim = std::make_shared<world::XAnimV14>();
    anim->name = std::move(name);
    anim->frames = 11;
    anim->framerate = 20.0f;
    for (std::string& bone : bones) {
        world::XAnimPart part;
        part.name = std::move(bone);
        part.rot_keys = {world::XAnimRotKey{0, {0.0f, 0.0f, z / 32767.0f, 0.9f}}};
        part.packed_rot_keys = {{0, 0, z, 29000}};
        part.trans_keys = {world::XAnimTransKey{0, {1.0f, 0.0f, 0.0f}}};
        anim->parts.push_back(std::move(part));
    }
    return anim;
}

// Extends the tree and cache of HitPoseTest with a skeleton and a start pose. The replaced anims
// carry bone parts, which those made by add() lack.
class PlayerPoseTest : public HitPoseTest {
protected:
    void SetUp() override {
        // The base has to run first: it registers the same names, so running it later would
        // overwrite the anims set below.
        HitPoseTest::SetUp();
        skeleton_ = player_skeleton();
        pose_ = world::bind_pose(skeleton_, true, 1);
        // The middle part names a bone the skeleton lacks. It sits between two real ones so that a
        // map which dropped it, instead of leaving an empty entry, would shift back_low.
        anims_["pb_idle"] = turning("pb_idle", {"pelvis", "no_such_bone", "back_low"}, 4000);
        anims_["pb_aim_45down"] = turning("pb_aim_45down", {"back_up", "neck"}, -3000);
        anims_["pb_member_a"] = turning("pb_member_a", {"pelvis"}, 1000);
        anims_["pb_member_b"] = turning("pb_member_b", {"pelvis"}, 2000);
    }

    AnimBlendNode leaf_of(const std::string& name, float weight, double frame) const {
        // The name must be registered, since at() throws otherwise. The expected leaf is built
        // with the same collect_anim_records the code uses, so bone mapping is not checked here
        // but in the map test.
        const AnimFrame frames[] = {AnimFrame{anims_.at(name), frame, weight}};
        return collect_anim_records(frames, skeleton_).front();
    }

    static AnimBlendNode blend_of(float weight, std::vector<AnimBlendNode> children) {
        AnimBlendNode n;
        n.kind = AnimBlendNode::Kind::Blend;
        n.weight = weight;
        n.children = std::move(children);
        return n;
    }

    static void expect_same(const world::BonePose& got, const world::BonePose& want) {
        // Comparing sizes first keeps the indexing below in range. ASSERT only leaves this helper,
        // and the calling test goes on.
        ASSERT_EQ(got.local.size(), want.local.size());
        for (std::size_t b = 0; b < got.local.size(); ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(got.local[b].q, want.local[b].q);
            EXPECT_EQ(got.local[b].t, want.local[b].t);
            // Both poses must carry quantised data, since it is dereferenced here. Values are
            // compared exactly because both sides are meant to go through the same arithmetic.
            EXPECT_EQ((*got.quantised)[b].q, (*want.quantised)[b].q);
            EXPECT_EQ((*got.quantised)[b].t, (*want.quantised)[b].t);
            EXPECT_EQ((*got.quantised)[b].absolute, (*want.quantised)[b].absolute);
        }
    }

    world::Skeleton skeleton_;
    world::BonePose pose_;
};

TEST_F(PlayerPoseTest, BoneMapsMatchPartsByName) {
    const AnimFrame frames[] = {AnimFrame{anims_.at("pb_idle"), 0.0, 1.0f}, AnimFrame{anims_.at("pb_aim_45down"), 0.0, 1.0f}};
    const auto maps = bone_maps_for_anims(frames, skeleton_);
    ASSERT_EQ(maps.size(), 2u);
    // Each map has one entry per part, in part order: pelvis is bone 1, the unknown name is empty
    // and back_low is bone 2.
    EXPECT_EQ(maps[0], (std::vector<std::optional<std::uint32_t>>{1u, std::nullopt, 2u}));
    EXPECT_EQ(maps[1], (std::vector<std::optional<std::uint32_t>>{4u, 5u}));
    // The leaves are as many as the shorter list.
    EXPECT_EQ(zip_anim_leaves(frames, std::span(maps).first(1)).size(), 1u);
    const auto leaves = zip_anim_leaves(frames, maps);
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1].anim, anims_.at("pb_aim_45down"));
    EXPECT_EQ(leaves[1].bone_map, maps[1]);
}

// The idle sample stands at 0.25 * 20 = 5, and the torso sample picks the 45 down child for pitch
// 30 at 0.1 * 20 = 2. Unequal layer weights make a swap of legs and torso visible.
TEST_F(PlayerPoseTest, LegsThenTorsoLayersAndTheSpineOnlyWithAim) {
    const AnimSample legs[] = {AnimSample{0, 0.0f, IDLE_ANIM, 0.25f, 1.0f}};
    const AnimSample torso[] = {AnimSample{0, 0.0f, STAND_AIM_ANIM, 0.1f, 1.0f}};
    input_.legs_samples = legs;
    input_.torso_samples = torso;
    input_.legs_weight = 0.6f;
    input_.torso_weight = 0.4f;
    input_.aim_pitch = 30.0f;
    // Set before the first comparison, while has_aim is still off, so that comparison also shows
    // that the angles alone change nothing.
    input_.aim.angles[4] = {10.0f, 20.0f, 0.0f};

    world::BonePose want = pose_;
    {
        // The inner scope destroys these layers, whose leaves share ownership of the anims, before
        // the use counts are checked at the end.
        const AnimBlendNode layers[] = {blend_of(0.6f, {leaf_of("pb_idle", 1.0f, 5.0)}),
                                        blend_of(0.4f, {leaf_of("pb_aim_45down", 1.0f, 2.0)})};
        quantise_pose(want, layers);
    }
    expect_same(compute_player_pose(pose_, skeleton_, input_, lookup()), want);

    input_.has_aim = 1;
    // Applied to the already blended pose, which repeats the order the code must keep: layers
    // first, then the spine.
    world::spine_chain_pose(want, skeleton_, input_.aim);
    expect_same(compute_player_pose(pose_, skeleton_, input_, lookup()), want);
    // Only the cache holds the anims afterwards.
    EXPECT_EQ(anims_.at("pb_idle").use_count(), 1);
    EXPECT_EQ(anims_.at("pb_aim_45down").use_count(), 1);
}

TEST_F(PlayerPoseTest, AnAimNodeSampleBecomesABlendOfItsGroups) {
    const std::uint32_t a = node("pb_member_a");
    const std::uint32_t b = node("pb_member_b");
    // The pb_run node exists but has no xanim under that name, so it drops out of the first group.
    // The remaining member keeps its weight of 1, which shows that group weights are not shared
    // out again.
    input_.aim_a = {{node("pb_blend"), {AimGroup{0.7f, {{a, 1.0f}, {node("pb_run"), 1.0f}}}, AimGroup{0.3f, {{b, 0.5f}}}}}};
    // The blend node is number 6 and comes before idle, number 5. With an aim set the samples are
    // handled one by one, so this order is kept instead of being sorted.
    const AnimSample legs[] = {AnimSample{0, 0.0f, BLEND_ANIM, 0.25f, 0.9f},
                               AnimSample{0, 0.0f, IDLE_ANIM, 0.25f, 0.1f}};
    input_.legs_samples = legs;
    input_.legs_weight = 1.0f;

    world::BonePose want = pose_;
    // The nesting is layer, sample, group, member. The torso layer is listed with weight 0 and no
    // children because the code passes two layers even when there are no torso samples.
    const AnimBlendNode layers[] = {
        blend_of(1.0f, {blend_of(0.9f, {blend_of(0.7f, {leaf_of("pb_member_a", 1.0f, 5.0)}),
                                        blend_of(0.3f, {leaf_of("pb_member_b", 0.5f, 2.5)})}),
                        leaf_of("pb_idle", 0.1f, 5.0)}),
        blend_of(0.0f, {})};
    quantise_pose(want, layers);
    expect_same(compute_player_pose(pose_, skeleton_, input_, lookup()), want);
}

}  // namespace
}  // namespace brov::game::anim

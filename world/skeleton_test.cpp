/*
 * Builds skeletons from small hand-made bone lists and checks the results against written-out
 * indices, transforms and log text. The flow follows the library's own: model bones go into
 * `build_skeleton`, the skeleton goes into `bind_pose`, and the pose is then read by
 * `find_bone_chain` or altered by `copy_bone_record` and `spine_chain_pose`. Expected bone numbers
 * rest on the order of the fixture lists, so reordering a fixture shifts the numbers in the tests
 * that use it. The graft tests also read the log, where a warning appears once per process, so
 * their part names must stay distinct.
 */
#include "world/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "testing/log_capture.h"
#include "world/skeleton_testing.h"

namespace brov::world {
namespace {

using testing::boxed;
using testing::model_bone;
using testing::quarter_turn;

// A root, a boxed chain of three and a second boxless child of the root.
std::vector<ModelBone> base_chain() {
    // The indices are written into the tests: 0 tag_origin, 1 pelvis, 2 spine, 3 head, 4 hand.
    // With five bones here, the first bone a graft appends gets index 5.
    return {model_bone("tag_origin", -1, {1, 2, 3}),
            boxed(model_bone("pelvis", 0, {0, 0, 10}, quarter_turn(2)), {-1, -1, -1}, {1, 1, 1}, 5),
            model_bone("spine", 1, {0, 0, 5}),
            boxed(model_bone("head", 2, {0, 0, 8}), {-2, -2, 0}, {2, 2, 4}, 1),
            model_bone("hand", 0, {4, 0, 0})};
}

// The part views `bones` and `name` without copying them, so both must live through the build. The
// skeleton holds its own strings and vectors, which lets callers pass a temporary list such as
// `base_chain()` and use the result afterwards.
Skeleton one_part(const std::vector<ModelBone>& bones, std::string_view name = "base") {
    const std::vector<SkeletonPart> parts{{name, bones, std::nullopt}};
    return build_skeleton(parts);
}

// Counts occurrences of a substring, not whole lines, so the expected text can leave out the
// prefix the logger puts before it.
std::size_t line_count(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// With a single part nothing can merge, so each bone keeps its file index and the part's map sends
// i to i.
TEST(Skeleton, OnePartKeepsFileOrderParentsAndAnIdentityMap) {
    const std::vector<ModelBone> bones = base_chain();
    const Skeleton sk = one_part(bones);
    ASSERT_EQ(sk.bones.size(), bones.size());
    ASSERT_EQ(sk.bone_maps.size(), 1u);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sk.bones[i].name, bones[i].name);
        EXPECT_EQ(sk.bones[i].parent, bones[i].parent);
        EXPECT_EQ(sk.bones[i].offset, bones[i].local_translation);
        EXPECT_EQ(sk.bones[i].rotation, bones[i].local_rotation);
        EXPECT_EQ(sk.bone_maps[0][i], i);
    }
    EXPECT_TRUE(has_box(sk.bones[1]));
    EXPECT_FALSE(has_box(sk.bones[2]));
}

// A bone without a location takes its parent's, which may itself be inherited. The spine gets 5
// from the pelvis, the head keeps its own 1, and the hand finds 0 at the root.
TEST(Skeleton, HitLocationsComeFromTheNearestLocatedAncestor) {
    const Skeleton sk = one_part(base_chain());
    EXPECT_EQ(sk.bones[0].hit_location, 0);  // a root without one stays 0
    EXPECT_EQ(sk.bones[1].hit_location, 5);
    EXPECT_EQ(sk.bones[2].hit_location, 5);  // under the location-5 pelvis
    EXPECT_EQ(sk.bones[3].hit_location, 1);
    EXPECT_EQ(sk.bones[4].hit_location, 0);
}

TEST(Skeleton, NamesAreFoundExactly) {
    const Skeleton sk = one_part(base_chain());
    EXPECT_EQ(bone_index_by_name(sk, "tag_origin"), 0u);
    EXPECT_EQ(bone_index_by_name(sk, "head"), 3u);
    EXPECT_EQ(bone_index_by_name(sk, "TAG_ORIGIN"), std::nullopt);
    EXPECT_EQ(bone_index_by_name(sk, "tag_origi"), std::nullopt);
    EXPECT_EQ(bone_index_by_name(Skeleton{}, "tag_origin"), std::nullopt);
    EXPECT_EQ(bone_index_by_name(Skeleton{}, ""), std::nullopt);
}

// When the graft bone is not found, the part's first bone becomes a root at index 5, and the
// part's own parent numbers are shifted through its map: the barrel's parent 0 becomes 5.
TEST(Skeleton, AMissingGraftRootStartsANewTreeAndWarnsOncePerProcess) {
    const std::vector<ModelBone> base = base_chain();
    const std::vector<ModelBone> graft{model_bone("gun_root", -1, {0, 5, 0}),
                                       model_bone("gun_barrel", 0, {9, 0, 0}),
                                       model_bone("gun_sight", -1, {0, 0, 1})};
    // The capture has to exist before the first build, because that build is the one that logs.
    // The part name appears in no other test here, so the once-per-process warning cannot have
    // been used up earlier.
    const brov::testing::LogCapture log("skeleton_missing.log");
    for (int round = 0; round < 3; ++round) {
        const std::vector<SkeletonPart> parts{{"base", base, std::nullopt},
                                              {"missing_gun", graft, "tag_weapon"}};
        // The same inputs are built three times: the skeleton must come out the same each round,
        // while the log count below must stay at 1.
        const Skeleton sk = build_skeleton(parts);
        ASSERT_EQ(sk.bones.size(), base.size() + 3);
        EXPECT_EQ(sk.bones[5].name, "gun_root");
        EXPECT_EQ(sk.bones[5].parent, -1);
        EXPECT_EQ(sk.bones[6].parent, 5);
        EXPECT_EQ(sk.bones[7].parent, 5);  // a later root hangs on the part's first bone
        EXPECT_EQ(sk.bone_maps[1], (std::vector<std::size_t>{5, 6, 7}));
    }
    EXPECT_EQ(
        line_count(log.text(),
                 "missing_gun: graft bone 'tag_weapon' not in the base skeleton, attaching as a new root"),
        1u);
    EXPECT_NE(log.text().find("WARN  brov_common::skeleton]"), std::string::npos);
}

// Renaming bones 2 and 4 gives the base two candidates for one name. The graft names no graft
// bone, so its first bone is looked up under its own name, "joint", and the lower index 2 wins.
TEST(Skeleton, AnAmbiguousGraftRootTakesTheLowerIndexAndWarnsOnce) {
    std::vector<ModelBone> base = base_chain();
    base[2].name = "joint";
    base[4].name = "joint";
    const std::vector<ModelBone> graft{boxed(model_bone("joint", -1), {0, 0, 0}, {1, 1, 1}, 7)};
    const brov::testing::LogCapture log("skeleton_ambiguous.log");
    for (int round = 0; round < 2; ++round) {
        const std::vector<SkeletonPart> parts{{"base", base, std::nullopt},
                                              {"twice_part", graft, std::nullopt}};
        const Skeleton sk = build_skeleton(parts);
        EXPECT_EQ(sk.bones.size(), base.size());
        EXPECT_EQ(sk.bone_maps[1], (std::vector<std::size_t>{2}));
        EXPECT_EQ(sk.bones[2].hit_location, 7);  // the boxless first "joint" took the box
        EXPECT_FALSE(has_box(sk.bones[4]));
    }
    EXPECT_EQ(line_count(log.text(),
                       "twice_part: graft bone 'joint' matches more than one bone in the base skeleton, "
                       "using the first"),
              1u);
}

// Matching looks at the base part's bones, not at what earlier grafts added. The first part's
// holster becomes bone 5; the second part's holster does not merge into it but becomes bone 6, its
// part parent 0 mapping to the pelvis at 1. Both share a name, and the lookup gives the lower, 5.
TEST(Skeleton, LaterGraftBonesMatchTheBasePartOnly) {
    const std::vector<ModelBone> base = base_chain();
    const std::vector<ModelBone> first{model_bone("pelvis", -1), model_bone("holster", 0, {1, 0, 0})};
    const std::vector<ModelBone> second{model_bone("pelvis", -1), model_bone("holster", 0, {2, 0, 0}),
                                        model_bone("spine", 1)};
    const std::vector<SkeletonPart> parts{
        {"base", base, std::nullopt}, {"first", first, std::nullopt}, {"second", second, std::nullopt}};
    const Skeleton sk = build_skeleton(parts);
    ASSERT_EQ(sk.bones.size(), base.size() + 2);
    EXPECT_EQ(sk.bone_maps[1], (std::vector<std::size_t>{1, 5}));
    EXPECT_EQ(sk.bone_maps[2], (std::vector<std::size_t>{1, 6, 2}));  // "spine" is a base bone: merged
    EXPECT_EQ(sk.bones[6].name, "holster");
    EXPECT_EQ(sk.bones[6].parent, 1);
    EXPECT_EQ(sk.bones[6].offset, (math::Vec3{2, 0, 0}));
    EXPECT_EQ(bone_index_by_name(sk, "holster"), 5u);
}

// A merged bone hands over its hit box, not its bind pose, so the graft's offset (7, 7, 7) must
// not appear in either case. A boxless target takes the box itself. A boxed target keeps its own,
// and the graft's box goes to an extra child bone of the same name with an identity transform.
TEST(Skeleton, MergingABoxedGraftBone) {
    struct Case {
        const char* name;
        const char* target;
        std::size_t target_index;
        std::size_t added;
    };
    const Case cases[] = {{"into a boxless bone", "spine", 2, 0}, {"into a boxed bone", "pelvis", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ModelBone> base = base_chain();
        const std::vector<ModelBone> graft{
            model_bone("tag_gun", -1),
            boxed(model_bone(c.target, 0, {7, 7, 7}), {-3, -3, -3}, {3, 3, 3}, 12)};
        const std::vector<SkeletonPart> parts{{"base", base, std::nullopt}, {"merge", graft, "tag_origin"}};
        const Skeleton sk = build_skeleton(parts);
        ASSERT_EQ(sk.bones.size(), base.size() + c.added);
        // The map names the target in both cases, even when the box went to an extra bone;
        // anything following the part's bone through the map therefore follows the base bone.
        EXPECT_EQ(sk.bone_maps[1], (std::vector<std::size_t>{0, c.target_index}));
        EXPECT_EQ(bone_index_by_name(sk, c.target), c.target_index);
        // Picks the bone that now carries the graft's box: the target when nothing was added,
        // otherwise the first bone past the base, index 5.
        const SkeletonBone& boxed_bone = sk.bones[c.added == 0 ? c.target_index : base.size()];
        EXPECT_EQ(boxed_bone.mins, (math::Vec3{-3, -3, -3}));
        EXPECT_EQ(boxed_bone.maxs, (math::Vec3{3, 3, 3}));
        EXPECT_EQ(boxed_bone.hit_location, 12);
        if (c.added == 1) {
            EXPECT_EQ(boxed_bone.name, c.target);
            EXPECT_EQ(boxed_bone.parent, static_cast<std::int32_t>(c.target_index));
            EXPECT_EQ(boxed_bone.rotation, math::IDENTITY_QUAT);
            EXPECT_EQ(boxed_bone.offset, (math::Vec3{0, 0, 0}));
            EXPECT_EQ(sk.bones[c.target_index].hit_location, 5);  // the base bone keeps its own box
        } else {
            EXPECT_EQ(boxed_bone.offset, (math::Vec3{0, 0, 5}));  // the bind pose stays the base's
        }
    }
}

// Offset and rotation differ from the base pelvis on purpose, so any leak of the graft's bind pose
// into the merged bone would show against the skeleton built from the base alone.
TEST(Skeleton, ABoxlessGraftBoneChangesNothing) {
    const std::vector<ModelBone> base = base_chain();
    const std::vector<ModelBone> graft{model_bone("pelvis", -1, {5, 5, 5}, quarter_turn(0))};
    const std::vector<SkeletonPart> parts{{"base", base, std::nullopt}, {"plain", graft, std::nullopt}};
    const Skeleton sk = build_skeleton(parts);
    const Skeleton alone = one_part(base);
    ASSERT_EQ(sk.bones.size(), alone.bones.size());
    EXPECT_EQ(sk.bones[1].offset, alone.bones[1].offset);
    EXPECT_EQ(sk.bones[1].rotation, alone.bones[1].rotation);
    EXPECT_EQ(sk.bones[1].mins, alone.bones[1].mins);
}

// Parents are checked in the part's own numbering. In the first list bone 1 names itself; in the
// graft, bone 0 does. The graft's 0 would be a valid earlier index in the finished skeleton, yet
// it must still throw.
TEST(Skeleton, APartParentThatIsNotEarlierIsAnInternalError) {
    const std::vector<ModelBone> bad{model_bone("a", -1), model_bone("b", 1)};
    EXPECT_THROW(one_part(bad), InternalError);
    const std::vector<ModelBone> base = base_chain();
    const std::vector<ModelBone> graft{model_bone("g", 0)};
    const std::vector<SkeletonPart> parts{{"base", base, std::nullopt}, {"bad_root", graft, std::nullopt}};
    EXPECT_THROW(build_skeleton(parts), InternalError);
}

// The heights add up along the chain: 3 for the root, 10 for the pelvis and 5 for the spine give
// 18, while x and y stay at the root's 1 and 2.
TEST(BoneChain, ComposesFromTheRootDown) {
    const Skeleton sk = one_part(base_chain());
    const BonePose pose = bind_pose(sk, false, 1);
    const BoneWorld spine = find_bone_chain(pose.local, sk, 2);
    // The pelvis turns a quarter about z, so the spine's (0, 0, 5) stays on z.
    EXPECT_NEAR(spine.t[0], 1.0f, 1e-6);
    EXPECT_NEAR(spine.t[1], 2.0f, 1e-6);
    EXPECT_NEAR(spine.t[2], 18.0f, 1e-5);
    EXPECT_EQ(spine.q, quarter_turn(2));
    const BoneWorld root = find_bone_chain(pose.local, sk, 0);
    EXPECT_EQ(root.t, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(root.q, math::IDENTITY_QUAT);
}

TEST(BoneChain, FaultsAreInternalErrors) {
    const Skeleton sk = one_part(base_chain());
    const BonePose pose = bind_pose(sk, false, 1);
    // The message itself is under test, because a negative bone has its own wording, so the
    // exception is caught by hand instead of with EXPECT_THROW.
    try {
        (void)find_bone_chain(pose.local, sk, -1);
        FAIL() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "the chain holds the bone itself");
    }
    EXPECT_THROW((void)find_bone_chain(pose.local, sk, 5), InternalError);
    // Two records cover bones 0 and 1, but bone 3 is reached through 0, 1, 2 and 3, so the pose is
    // too short even though the skeleton has the bone.
    const std::span<const BoneLocal> short_pose(pose.local.data(), 2);
    EXPECT_THROW((void)find_bone_chain(short_pose, sk, 3), InternalError);
}

// ---------------------------------------------------------------------------
// Poses.

constexpr float K = 32769.0f * 0x1p-30f;

TEST(Quantise, NonRootComponentsRoundClampAndRebuildW) {
    struct Case {
        math::Quat rotation;
        std::array<int, 4> stored;
    };
    // In the second row 0.5 × 32768 is 16384; its square leaves 805240832 of 0x3fff0000, whose
    // root, about 28376.8, is stored as 28377. In the last row 0.70710677 becomes 23170, and two
    // such squares make 1073697800, past the limit of 1073676288, so w is 0. The clamp is uneven:
    // 1 falls to 32767, while -1 fits as -32768.
    const Case cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 32767}},
        {{0.5f, 0, 0, 0.8660254f}, {16384, 0, 0, 28377}},
        {{0, -0.5f, 0, 0.8660254f}, {0, -16384, 0, 28377}},
        {{1.5f / 32768.0f, 0, -1.5f / 32768.0f, 1}, {2, 0, -2, 32767}},  // halves away from zero
        {{1.0f, 0, 0, 0}, {32767, 0, 0, 0}},                             // clamped; squares past 0x3fff0000
        {{0, 0, -1.0f, 0}, {0, 0, -32768, 0}},
        {{0.70710677f, 0, 0.70710677f, 0}, {23170, 0, 23170, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rotation[0] << " " << c.rotation[1] << " " << c.rotation[2]);
        SkeletonBone b;
        // Any parent of 0 or above makes this a non-root. With the default -1 the rotation would
        // come back unquantised and the offset would stay in `t`.
        b.parent = 0;
        b.rotation = c.rotation;
        b.offset = {4, 5, 6};
        const QuantBone q = quantise_bone(b);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q.q[i], static_cast<float>(c.stored[i]) * K) << i;
        EXPECT_EQ(q.t, (math::Vec3{0, 0, 0}));
        EXPECT_EQ(q.weight, 0.0f);
        EXPECT_EQ(q.absolute, false);
    }
}

// These values survive exactly in single precision: 16384 × 32769 × 2⁻³⁰ is 32769 / 65536, or
// 0.5000152587890625. For w, 32767 × 32769 is 2³⁰ − 1, so the scaled value lies 2⁻³⁰ below 1, too
// close for a float to tell apart.
TEST(Quantise, TheDequantisedValuesAreExact) {
    SkeletonBone b;
    b.parent = 0;
    EXPECT_EQ(quantise_bone(b).q, math::IDENTITY_QUAT);  // 32767 × K rounds to 1
    b.rotation = {0.5f, 0, 0, 0.8660254f};
    EXPECT_EQ(quantise_bone(b).q[0], 0.5000152587890625f);
    b.rotation = {1.0f, 0, 0, 0};
    EXPECT_EQ(quantise_bone(b).q[3], 0.0f);
}

// The rotation's squares sum to 0.95, so exact equality shows that a root is neither quantised nor
// brought to unit length.
TEST(Quantise, ARootKeepsItsRotationAndOffset) {
    SkeletonBone b;
    b.parent = -1;
    b.rotation = {0.3f, 0.1f, 0.2f, 0.9f};
    b.offset = {1, 2, 3};
    const QuantBone q = quantise_bone(b);
    EXPECT_EQ(q.q, b.rotation);
    EXPECT_EQ(q.t, b.offset);
    EXPECT_TRUE(quantise_bone_quats({}).empty());
    const Skeleton sk = one_part(base_chain());
    EXPECT_EQ(quantise_bone_quats(sk.bones).size(), sk.bones.size());
}

TEST(BindPose, HoldsTheBindTransforms) {
    const Skeleton sk = one_part(base_chain());
    const BonePose with = bind_pose(sk, true, 0);
    const BonePose without = bind_pose(sk, false, 1);
    ASSERT_TRUE(with.quantised);
    EXPECT_FALSE(without.quantised);
    EXPECT_EQ(with.mode, 0);
    ASSERT_EQ(with.local.size(), sk.bones.size());
    for (std::size_t i = 0; i < sk.bones.size(); ++i) {
        EXPECT_EQ(with.local[i].t, sk.bones[i].offset);
        EXPECT_EQ(with.local[i].q, sk.bones[i].rotation);
        EXPECT_EQ(with.base_offsets[i], sk.bones[i].offset);
    }
}

// The edited values, (9, 9, 9) and weight 0.25, do not occur in a bind pose, so finding them in
// the destination proves the copy.
TEST(CopyBoneRecord, CopiesOrDropsTheQuantisedArray) {
    const Skeleton sk = one_part(base_chain());
    BonePose source = bind_pose(sk, true, 1);
    source.local[3].t = {9, 9, 9};
    (*source.quantised)[3].weight = 0.25f;
    BonePose destination = bind_pose(sk, true, 1);
    copy_bone_record(destination, source, 3);
    EXPECT_EQ(destination.local[3].t, (math::Vec3{9, 9, 9}));
    ASSERT_TRUE(destination.quantised);
    EXPECT_EQ((*destination.quantised)[3].weight, 0.25f);

    const BonePose plain = bind_pose(sk, false, 1);
    // One source without a quantised array costs the destination all of its records, not just bone
    // 3's. The local record is still copied, which puts the bind offset back.
    copy_bone_record(destination, plain, 3);
    EXPECT_FALSE(destination.quantised);
    EXPECT_EQ(destination.local[3].t, sk.bones[3].offset);

    BonePose target = bind_pose(sk, true, 1);
    // The index is one past the last bone. The fault must be raised before anything changes, so
    // the quantised array is still there afterwards.
    EXPECT_THROW(copy_bone_record(target, source, sk.bones.size()), InternalError);
    EXPECT_TRUE(target.quantised);
}

TEST(AngleQuats, ZeroAnglesGiveThePositiveIdentity) {
    const QuantBone r = quat_from_angles_exact({0, 0, 0}, {1, 2, 3}, true);
    EXPECT_EQ(r.q, math::IDENTITY_QUAT);
    // Negative zero compares equal to zero, so the equality above would accept it; the sign bit is
    // what tells them apart.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::signbit(r.q[i])) << i;
    EXPECT_EQ(r.t, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(r.absolute, true);
    EXPECT_EQ(quat_from_angles({0, 0, 0}), math::IDENTITY_QUAT);
}

TEST(AngleQuats, YawThenPitchThenRoll) {
    struct Case {
        math::Vec3 angles;
        math::Quat expected;
    };
    const float s = static_cast<float>(std::sqrt(0.5));
    // Each angle enters as its half, so 90 degrees gives sine and cosine of 45, both about 0.7071.
    // The last row is the one that fixes the order of the products: yaw ⊗ roll has y = +0.5, while
    // roll ⊗ yaw would have y = -0.5.
    const Case cases[] = {
        {{0, 90, 0}, {0, 0, s, s}},
        {{90, 0, 0}, {0, s, 0, s}},
        {{0, 0, 90}, {s, 0, 0, s}},
        {{0, 90, 90}, {0.5f, 0.5f, 0.5f, 0.5f}},  // z ⊗ x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
        const math::Quat exact = quat_from_angles_exact(c.angles, {}, false).q;
        const math::Quat single = quat_from_angles(c.angles);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(exact[i], c.expected[i], 1e-6) << i;
            EXPECT_NEAR(single[i], c.expected[i], 1e-6) << i;
        }
    }
}

// tag_origin, then a turned non-spine bone, then three spine bones.
std::vector<ModelBone> spine_bones() {
    // The names back_mid, back_up and head are left out, so the chain has to pass over gaps and
    // still use each bone's real skeleton parent.
    return {model_bone("tag_origin", -1), model_bone("hip", 0, {0, 0, 30}, quarter_turn(2)),
            model_bone("pelvis", 1, {0, 0, 2}, quarter_turn(0)), model_bone("back_low", 2, {0, 0, 4}),
            model_bone("neck", 3, {0, 0, 6})};
}

// With A the rotation of the angles and P the parent's model rotation, the local one is conj(P) ⊗
// A ⊗ P, so composing it after P gives A ⊗ P. Zero angles make A the identity, and each spine bone
// ends up turned exactly as its parent.
TEST(SpineChain, ZeroAnglesUndoTheParentsTurnInModelSpace) {
    const Skeleton sk = one_part(spine_bones());
    BonePose pose = bind_pose(sk, true, 1);
    SpineAim input;
    input.origin = {10, 20, 30};
    spine_chain_pose(pose, sk, input);

    EXPECT_EQ(pose.local[0].t, input.origin);
    EXPECT_EQ(pose.local[0].q, math::IDENTITY_QUAT);
    EXPECT_EQ((*pose.quantised)[0].t, input.origin);
    EXPECT_EQ((*pose.quantised)[0].absolute, false);
    EXPECT_EQ(pose.local[1].q, quarter_turn(2));  // not a spine bone
    for (std::size_t b : {2u, 3u, 4u}) {
        SCOPED_TRACE(b);
        // The parent's rotation is read from the finished pose. This matches what the function
        // used because spine parents are set before their children, so a parent does not change
        // after its child is computed.
        const math::Quat p = find_bone_chain(pose.local, sk, sk.bones[b].parent).q;
        const math::Quat expected = math::quat_mul(math::quat_conjugate(p), p);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pose.local[b].q[i], expected[i]) << i;
        EXPECT_EQ(pose.local[b].t, sk.bones[b].offset);
        const QuantBone& q = (*pose.quantised)[b];
        // An absolute record holds the angles' rotation alone, here the identity, since the
        // parent's turn is applied when the record is evaluated. The tag_origin record above stays
        // relative.
        EXPECT_EQ(q.absolute, true);
        EXPECT_EQ(q.q, math::IDENTITY_QUAT);
        EXPECT_EQ(q.t, (math::Vec3{0, 0, 0}));
    }
    // The pelvis's own bind turn about x is gone: its model rotation is the hip's.
    const math::Quat pelvis = find_bone_chain(pose.local, sk, 2).q;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pelvis[i], quarter_turn(2)[i], 1e-6) << i;
}

TEST(SpineChain, AnglesTurnARootSpineBoneWithoutATagOrigin) {
    const std::vector<ModelBone> bones{model_bone("pelvis", -1, {1, 1, 1}), model_bone("head", 0, {0, 0, 9})};
    const Skeleton sk = one_part(bones);
    BonePose pose = bind_pose(sk, false, 1);
    SpineAim input;
    input.origin = {5, 5, 5};
    // Entries follow the order of the spine names, so 1 is the pelvis and 6 the head.
    input.angles[1] = {0, 90, 0};
    input.angles[6] = {90, 0, 0};
    spine_chain_pose(pose, sk, input);
    EXPECT_EQ(pose.local[0].t, (math::Vec3{1, 1, 1}));  // no tag_origin: the origin is not applied
    EXPECT_EQ(pose.local[0].q, quat_from_angles({0, 90, 0}));
    const math::Quat head = find_bone_chain(pose.local, sk, 1).q;
    // The head's own rotation stands on the left, because it turns the bone in model space after
    // the pelvis's. With the names between them absent, the pelvis is its direct parent.
    const math::Quat expected = math::quat_mul(quat_from_angles({90, 0, 0}), quat_from_angles({0, 90, 0}));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(head[i], expected[i], 1e-6) << i;
}

TEST(SpineChain, ASkeletonWithoutTheNamesIsUnchanged) {
    const std::vector<ModelBone> bones{model_bone("turret", -1, {1, 0, 0}, quarter_turn(1)),
                                       model_bone("barrel", 0)};
    const Skeleton sk = one_part(bones);
    BonePose pose = bind_pose(sk, true, 1);
    SpineAim input;
    input.origin = {5, 5, 5};
    // Non-zero angles for every entry, so a write to either bone would show up against the fresh
    // bind pose.
    for (math::Vec3& a : input.angles) a = {10, 20, 30};
    spine_chain_pose(pose, sk, input);
    const BonePose before = bind_pose(sk, true, 1);
    for (std::size_t i = 0; i < bones.size(); ++i) {
        EXPECT_EQ(pose.local[i].t, before.local[i].t);
        EXPECT_EQ(pose.local[i].q, before.local[i].q);
        EXPECT_EQ((*pose.quantised)[i].q, (*before.quantised)[i].q);
    }
    // An empty skeleton has no names to find, so the empty pose must pass through without a bone
    // index being used.
    BonePose empty;
    spine_chain_pose(empty, Skeleton{}, input);
    EXPECT_TRUE(empty.local.empty());
}

}  // namespace
}  // namespace brov::world

/*
 * Pins the pose arithmetic down to its float rounding: hand-built skeletons and quaternions go in,
 * and the results are compared exactly, except for two near checks on a bone turned by a 90 degree
 * angle. The small poses use rotations and offsets that single precision holds exactly, so their
 * expected values can be worked out by hand. Control-bone composition is held to stored bit
 * patterns, and the two matrix conversions are run against each other on random rotations.
 * Reordering a sum or moving a rounding step in the tested functions can therefore fail here
 * although the geometry stays right.
 */
#include "cod4/skel.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::cod4 {
namespace {

constexpr QuatCod4 IDENTITY_QUAT = {0.0f, 0.0f, 0.0f, 1.0f};
// Equal z and w make a 90 degree turn about z. The squared length is 2, so the scale is 2 / 2 = 1
// and all numbers stay exact; a unit quaternion would need the square root of one half, which a
// float can't hold, and the exact comparisons below would no longer be simple.
constexpr QuatCod4 QUARTER_YAW = {0.0f, 0.0f, 1.0f, 1.0f};  // unnormalised: scale 1

// Covers both ways a bone gets its rotation: bone 0 is a root, bone 1 is composed under it. A zero
// rotation has squared length 0, which would leave 2 / 0 as the scale, so both must come out as w
// 1 with scale 2.
TEST(SkeletonPoseCod4, ZeroRotationsBecomeIdentities) {
    const std::vector<std::int32_t> parents = {-1, 0};
    const std::vector<LocalPoseCod4> poses = {{{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, false},
                                              {{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, false}};
    const std::vector<BoneTransformCod4> out = build_skeleton_pose_cod4(parents, poses, {});
    ASSERT_EQ(out.size(), 2u);
    for (const BoneTransformCod4& t : out) {
        EXPECT_EQ(t.rotation, IDENTITY_QUAT);
        EXPECT_EQ(t.rotation_scale, 2.0f);
    }
    EXPECT_EQ(out[0].translation, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(out[1].translation, (math::Vec3{1.0f, 2.0f, 3.0f}));  // no offset given
}

// A posed bone read back as a transform takes the rule of a bone without
// parent: the scale 2 over the rotation's squared length (summed in double,
// rounded once), and a zero rotation the identity.
TEST(PosedBoneTransformCod4, TheScaleOfARootAndTheIdentityForZero) {
    const BoneTransformCod4 zero = posed_bone_transform_cod4({0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(zero.rotation, IDENTITY_QUAT);
    EXPECT_EQ(zero.rotation_scale, 2.0f);
    EXPECT_EQ(zero.translation, (math::Vec3{1.0f, 2.0f, 3.0f}));
    const QuatCod4 q{0.1f, 0.2f, 0.3f, 0.9f};
    const BoneTransformCod4 t = posed_bone_transform_cod4(q, {});
    EXPECT_EQ(t.rotation, q);
    // The grouping matters: w squared is added last to (y squared + x squared) + z squared, each
    // product widened to double first. Another order may round differently and miss the exact
    // comparison below. Here the sum is about 0.95 and the scale about 2.105.
    const double n = double{q[3]} * q[3] + ((double{q[1]} * q[1] + double{q[0]} * q[0]) + double{q[2]} * q[2]);
    EXPECT_EQ(t.rotation_scale, static_cast<float>(2.0 / n));
}

// There are four parent entries for five poses, so bone 4 has none. Bone 1 names itself and bone 2
// names bone 5, neither of which has been posed by the time it would be needed, so both count as
// roots beside bone 0.
TEST(SkeletonPoseCod4, ParentsNotBelowTheirChildMakeRoots) {
    const std::vector<std::int32_t> parents = {-1, 1, 5, 0};
    std::vector<LocalPoseCod4> poses(5, LocalPoseCod4{QUARTER_YAW, {1.0f, 0.0f, 0.0f}, false});
    const std::vector<math::Vec3> offsets = {{9.0f, 9.0f, 9.0f}, {9.0f, 9.0f, 9.0f}, {9.0f, 9.0f, 9.0f},
                                             {0.0f, 0.0f, 2.0f}};
    const std::vector<BoneTransformCod4> out = build_skeleton_pose_cod4(parents, poses, offsets);
    ASSERT_EQ(out.size(), 5u);
    for (std::size_t j : {0u, 1u, 2u, 4u}) {  // own parent, parent above, no parent entry
        SCOPED_TRACE(j);
        EXPECT_EQ(out[j].rotation, QUARTER_YAW);
        EXPECT_EQ(out[j].rotation_scale, 1.0f);
        // Roots keep their pose translation alone. The offsets of 9 given to bones 0 to 2 would
        // show up here as (10, 9, 9) if a root added its own.
        EXPECT_EQ(out[j].translation, (math::Vec3{1.0f, 0.0f, 0.0f}));
    }
    // Bone 3 under bone 0: (1, 0, 2) turned a quarter about z, plus (1, 0, 0).
    EXPECT_EQ(out[3].translation, (math::Vec3{1.0f, 1.0f, 2.0f}));
    // The product of two quarter turns is left unnormalised: z = 1*1 + 1*1 = 2 and w = 1*1 - 1*1 =
    // 0, a half turn. Its squared length is 4, so the scale drops to 2 / 4 = 0.5 to make up for
    // it.
    EXPECT_EQ(out[3].rotation, (QuatCod4{0.0f, 0.0f, 2.0f, 0.0f}));
    EXPECT_EQ(out[3].rotation_scale, 0.5f);
}

TEST(SkeletonPoseCod4, ChainsComposeParentsFirst) {
    const std::vector<std::int32_t> parents = {-1, 0, 1};
    const std::vector<LocalPoseCod4> poses = {{IDENTITY_QUAT, {0.0f, 0.0f, 0.0f}, false},
                                              {QUARTER_YAW, {0.0f, 0.0f, 0.0f}, false},
                                              {IDENTITY_QUAT, {0.0f, 0.0f, 0.0f}, false}};
    const std::vector<math::Vec3> offsets = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}};
    const std::vector<BoneTransformCod4> out = build_skeleton_pose_cod4(parents, poses, offsets);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].translation, (math::Vec3{1.0f, 2.0f, 3.0f}));
    // Bone 2's offset (1, 0, 0) is turned by bone 1's world rotation into (0, 1, 0) and added to
    // (1, 2, 3). The result needs bone 1 to be in world space already, which is why parents must
    // come before their children.
    EXPECT_EQ(out[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));
    EXPECT_EQ(out[2].rotation, QUARTER_YAW);

    // A control rotation under an identity bone 0 is the plain product.
    std::vector<LocalPoseCod4> control = poses;
    // With bone 0 at identity, its space is the world's, so the flag must change nothing: bone 1
    // keeps the same rotation and scale as in the plain chain, and bone 2 lands on the same point.
    control[1].control = true;
    const std::vector<BoneTransformCod4> c = build_skeleton_pose_cod4(parents, control, offsets);
    EXPECT_EQ(c[1].rotation, QUARTER_YAW);
    EXPECT_EQ(c[1].rotation_scale, 1.0f);
    EXPECT_EQ(c[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));
}

// Seeded control-bone cases whose bits were reckoned once, outside the
// product, by an independent model of the rounding steps. Inputs: bone 0's
// rotation and scale; the parent's rotation, translation and scale; the local
// rotation, translation and offset. Outputs: rotation, scale, translation.
TEST(ComposeControlBoneCod4, SeededCasesMatchTheirReckonedBits) {
    // Floats are kept as raw bits so that no decimal conversion can shift them. The 23 inputs are
    // 4 + 1 for bone 0, 4 + 3 + 1 for the parent and 4 + 3 + 3 for the local part; the 8 outputs
    // are 4 + 1 + 3.
    struct Case {
        std::array<std::uint32_t, 23> in;
        std::array<std::uint32_t, 8> out;
    };
    const Case cases[] = {
        {{0xBE43889C, 0xBE719BD9, 0xBD8AA127, 0x3F026030, 0x40B3BBFF, 0xBF05DB63, 0xBF07926C, 0xBEEAE1F0, 0xBEEDF7F0, 0x42071F61, 0x4206E01E, 0xC19E946B, 0x4002915A, 0x3DD8BB3E, 0x3F586E16, 0xBF3C5A0F, 0xBF6D9511, 0x41088027, 0x40AE8804, 0xBEB84868, 0x40A47D6F, 0xC110027B, 0xC11A852C},
         {0xBE056F63, 0x3ED3308B, 0x3E036A4B, 0x3E7CE442, 0x40F1E453, 0x41BAEEE6, 0x423D6193, 0xC1B1B1B9}},
        {{0xBEFF6CED, 0xBF6A634F, 0x3EDFC1E5, 0xBF59388D, 0x3F801E87, 0xBE336DE6, 0x3D930F08, 0x3E9ED655, 0x3F615B5F, 0x406961C1, 0x41CBF329, 0xC2089186, 0x400D1EAE, 0xBE8D128B, 0xBD7B32E6, 0xBEE0D433, 0x3D3B5FBE, 0xC1034196, 0x411E2978, 0x410A8775, 0x41155077, 0xC11DD9B7, 0x410C2ED7},
         {0xBEC21CA4, 0x3F1C4E91, 0x3F244392, 0xBE83B1BD, 0x4000B7EE, 0x409B3814, 0x4203BEE7, 0xC1932F91}},
        {{0x3F5E3521, 0xBDA45E71, 0xBEAFC4CE, 0xBF64BAFC, 0x3F98BE2D, 0x3EF373EA, 0xBD1E32D2, 0xBCC3236C, 0xBEF19B7C, 0xC1BAFB39, 0x420106FF, 0x418B1560, 0x408DF59E, 0xBEBBD2B6, 0x3F7A3C45, 0xBE2C286F, 0xBF634B3D, 0xC114431E, 0xC0762F19, 0x406A159F, 0x3F85BB39, 0xC0C35729, 0xC0A2E4D5},
         {0xBE3C7387, 0xBE9E63AB, 0x3F65CA7B, 0x3F9BAE13, 0x3F540C1C, 0xC1F20C7A, 0x41F91DBA, 0x41E2BBE6}},
        {{0x3EB43209, 0x3EB152E2, 0x3F1C5188, 0xBEDDA886, 0x401F2F76, 0xBEF08ABB, 0xBE68D917, 0xBE832FBD, 0x3DE2D505, 0x42040630, 0xC211712B, 0x4145D6F0, 0x40B6AD6D, 0x3E03D3B8, 0x3F22BEFD, 0x3F34C147, 0x3F48B9AE, 0xBFD1B178, 0x409F814E, 0x40484BF3, 0x401CE445, 0x40A6B4B7, 0x3F370007},
         {0xBE720EB6, 0xBE146746, 0xBD9F15DD, 0x3F03ADF3, 0x40B82CF7, 0x422CED95, 0xC2202FE8, 0x41344CAB}},
        {{0xBF0B5C3A, 0x3F6186D7, 0xBF777F14, 0x3EBA70CC, 0x3F6F48E2, 0xBF647FE9, 0x3DDE61D0, 0x3F50F602, 0xBEF5A954, 0x42428BC5, 0x41CF4297, 0x41936121, 0x3F96263A, 0xBF23D9AE, 0xBF73CCCC, 0x3E389282, 0x3F01EA61, 0xC08F4D25, 0xBDBE9B56, 0xC0916AC1, 0x40E2C39C, 0x40D9D4DA, 0xC11066B8},
         {0xBF631FBC, 0xC045FE73, 0x3F9BA653, 0xBF56EC7F, 0x3E234CB9, 0x427FABA9, 0x41C815DB, 0x419DC99F}},
        {{0xBEC2ABD5, 0x3F03B3F1, 0x3EDC862A, 0xBED0DC50, 0x40282A2C, 0x3F241BD9, 0xBE0F1168, 0x3EACEA8E, 0x3EE6C260, 0x405DC6BB, 0x41F1F024, 0xC07292CC, 0x402B3398, 0xBF079974, 0xBEB23CC8, 0x3EA72E23, 0x3EA1A7E9, 0xC1077045, 0xBED2F2AE, 0xC03AB02B, 0xC1087BEF, 0x410728CC, 0x40BC6724},
         {0x3E31475A, 0xBC37374E, 0xBE9B2E31, 0x3EC08CB1, 0x40F2FC6A, 0xC136F1EF, 0x41ABCA0B, 0xC13BFDFD}},
        {{0xBDC3E706, 0x3F3D2156, 0xBF3DDE0F, 0x3EAA120F, 0x3FD2A2A6, 0x3CEA0C6F, 0xBF5B649E, 0xBE307A85, 0x3F1C76F2, 0x3F309E27, 0xC1AD41ED, 0x407F285D, 0x3FE0DA15, 0x3F549D9D, 0x3EB0D721, 0xBF28C99D, 0x3D33DBF0, 0xC108BF7B, 0x4017110C, 0x40C426D2, 0x4072BEED, 0x405B77C2, 0xC0AD7042},
         {0xBFADDDB9, 0xBE130457, 0x3EF06825, 0x3DC081A3, 0x3F7464DD, 0x401EC033, 0xC16EE75D, 0x3F9033D8}},
        {{0x3E8EBB13, 0xBF57B5EF, 0xBEF55B31, 0xBEC0C431, 0x3FDCDBB2, 0xBED53B26, 0xBE0C1B15, 0x3E3D5A92, 0x3F1B6A0C, 0xC21BB277, 0xC22D8BF0, 0xC1840CA5, 0x4057284B, 0x3F73FD66, 0xBEAC86A9, 0x3DC0C65F, 0xBE9146D1, 0xC090C1F9, 0xC0B44585, 0xC04AF430, 0x41088BAB, 0x41131A4E, 0x410C6268},
         {0xBE8CA9C5, 0x3EE9450A, 0xBF41E855, 0xBE359FBE, 0x40101AB4, 0xC21D375E, 0xC20EF9E4, 0xC18E29E0}},
    };
    const auto f = [](std::uint32_t b) { return std::bit_cast<float>(b); };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(n);
        const auto& in = cases[n].in;
        // Only rotation and scale are filled in; the cases carry no translation for bone 0, whose
        // part in the composition is to supply the space the local rotation applies in.
        BoneTransformCod4 bone0;
        bone0.rotation = {f(in[0]), f(in[1]), f(in[2]), f(in[3])};
        bone0.rotation_scale = f(in[4]);
        BoneTransformCod4 parent;
        parent.rotation = {f(in[5]), f(in[6]), f(in[7]), f(in[8])};
        parent.translation = {f(in[9]), f(in[10]), f(in[11])};
        // The scale follows the translation in the input row, so the parent's indices run 5 to 8,
        // 9 to 11, then 12. Reading it right after the rotation, as for bone 0, would shift the
        // fields.
        parent.rotation_scale = f(in[12]);
        const QuatCod4 local = {f(in[13]), f(in[14]), f(in[15]), f(in[16])};
        const math::Vec3 translation = {f(in[17]), f(in[18]), f(in[19])};
        const math::Vec3 offset = {f(in[20]), f(in[21]), f(in[22])};
        const BoneTransformCod4 t = compose_control_bone_cod4(bone0, parent, local, translation, offset);
        const std::array<float, 8> got = {t.rotation[0],    t.rotation[1],    t.rotation[2],    t.rotation[3],
                                          t.rotation_scale, t.translation[0], t.translation[1], t.translation[2]};
        // Comparing as integers is stricter than comparing floats: a difference in the last bit
        // fails, and so does 0 against -0, which float equality would accept. A failure prints the
        // element's index and both bit patterns.
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k]), cases[n].out[k]) << k;
    }
}

// A skeleton of named bones, each (name, parent, offset).
world::Skeleton named_skeleton(const std::vector<std::tuple<std::string, std::int32_t, math::Vec3>>& bones) {
    world::Skeleton s;
    for (const auto& [name, parent, offset] : bones) {
        world::SkeletonBone b;
        b.name = name;
        b.parent = parent;
        b.offset = offset;
        // Must run before the push: the current size is the index the new bone is about to take.
        // After the push, each name would point one bone too far.
        s.name_index.emplace(name, s.bones.size());
        s.bones.push_back(b);
    }
    return s;
}

TEST(TorsoBoneChainCod4, SpineBonesTurnAndTagOriginIsPlacedWithoutANeck) {
    // No "neck": "head" hangs on "back_up"; "hand" is no spine bone.
    const world::Skeleton skeleton = named_skeleton({{"tag_origin", -1, {0, 0, 0}},
                                                     {"pelvis", 0, {0, 0, 40}},
                                                     {"back_low", 1, {0, 0, 4}},
                                                     {"back_mid", 2, {0, 0, 4}},
                                                     {"back_up", 3, {0, 0, 4}},
                                                     {"head", 4, {0, 0, 8}},
                                                     {"hand", 5, {2, 0, 0}}});
    std::vector<BasePoseCod4> base(7, BasePoseCod4{IDENTITY_QUAT, {0, 0, 0}});
    // With base translation equal to offset, the builder's subtraction leaves 0 and composing adds
    // the offset back. Each spine bone therefore stands at its offset whether it is posed from the
    // base or turned by the angles.
    for (std::size_t i = 1; i < 7; ++i) base[i].translation = skeleton.bones[i].offset;
    // Differs from the offset of (2, 0, 0) on purpose: 5 - 2 is stored and 2 is added back, giving
    // 5. Leaving out the subtraction would put the hand 7 units from the head.
    base[6].translation = {5, 0, 0};  // the bone's own translation, whatever its offset
    TorsoAnglesCod4 angles;
    angles.origin = {10, 20, 30};
    angles.bone_angles[5] = {0, 90, 0};  // "head"
    // A turn for a bone the skeleton doesn't have must be skipped without touching its neighbours:
    // if it leaked into "back_up" or "head", the rotation checks below would fail.
    angles.bone_angles[4] = {0, 45, 0};  // "neck", which the skeleton lacks

    // An empty list of anim poses is allowed and means that no bone has one, so bones not placed
    // by the angles fall back to the base poses.
    const std::vector<BoneTransformCod4> out = build_torso_bone_chain_cod4(skeleton, base, {}, angles);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0].rotation, IDENTITY_QUAT);
    EXPECT_EQ(out[0].translation, (math::Vec3{10, 20, 30}));
    // Heights add up from the origin's 30: the pelvis at 30 + 40 = 70, three steps of 4 up to 82,
    // then the head at 82 + 8 = 90.
    const math::Vec3 spine_positions[] = {{10, 20, 70}, {10, 20, 74}, {10, 20, 78}, {10, 20, 82}, {10, 20, 90}};
    for (std::size_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].translation, spine_positions[i - 1]);
    }
    for (std::size_t i = 1; i <= 4; ++i) EXPECT_EQ(out[i].rotation, IDENTITY_QUAT) << i;
    // Under identities the control rotation is the head's own yaw.
    EXPECT_EQ(out[5].rotation, angles_to_quat_cod4(0, 90, 0));
    // The hand keeps its base pose: (5, 0, 0) turned by the head's yaw.
    EXPECT_NEAR(out[6].translation[0], 10.0f, 1e-5f);
    // The yaw takes (5, 0, 0) to (0, 5, 0), so y is 20 + 5. A tolerance is needed since the sine
    // and cosine of the half angle are rounded; z takes no part in a yaw and stays exact.
    EXPECT_NEAR(out[6].translation[1], 25.0f, 1e-5f);
    EXPECT_EQ(out[6].translation[2], 90.0f);

    // Without angles every bone keeps its base pose.
    const std::vector<BoneTransformCod4> rest = build_torso_bone_chain_cod4(skeleton, base, {}, std::nullopt);
    EXPECT_EQ(rest[0].translation, (math::Vec3{0, 0, 0}));
    EXPECT_EQ(rest[5].translation, (math::Vec3{0, 0, 60}));
    EXPECT_EQ(rest[6].translation, (math::Vec3{5, 0, 60}));
    EXPECT_EQ(rest[5].rotation, IDENTITY_QUAT);
}

// The origin and its angles belong to "tag_origin" by name, not to whichever bone comes first. The
// root here has another name, so neither (100, 100, 100) nor the 90 degree yaw may reach it.
TEST(TorsoBoneChainCod4, WithoutTagOriginItsBaseOrAnimPoseStays) {
    const world::Skeleton skeleton = named_skeleton({{"root", -1, {0, 0, 0}}, {"pelvis", 0, {0, 0, 40}}});
    const std::vector<BasePoseCod4> base = {{IDENTITY_QUAT, {1, 2, 3}}, {IDENTITY_QUAT, {0, 0, 40}}};
    TorsoAnglesCod4 angles;
    angles.origin = {100, 100, 100};
    angles.origin_angles = {0, 90, 0};
    const std::vector<BoneTransformCod4> from_base = build_torso_bone_chain_cod4(skeleton, base, {}, angles);
    ASSERT_EQ(from_base.size(), 2u);
    EXPECT_EQ(from_base[0].translation, (math::Vec3{1, 2, 3}));
    EXPECT_EQ(from_base[0].rotation, IDENTITY_QUAT);
    EXPECT_EQ(from_base[1].translation, (math::Vec3{1, 2, 43}));

    // An anim pose replaces the base pose whole, its translation as it is.
    const std::vector<std::optional<BasePoseCod4>> anim = {BasePoseCod4{QUARTER_YAW, {7, 8, 9}},
                                                           BasePoseCod4{IDENTITY_QUAT, {0, 0, 1}}};
    // The pelvis's anim translation of (0, 0, 1) is there to be discarded: the angles set its
    // pose, so z is 9 + 40 = 49, where keeping it would give 50. The parent's quarter turn is
    // about z and leaves that offset as it is.
    const std::vector<BoneTransformCod4> from_anim = build_torso_bone_chain_cod4(skeleton, base, anim, angles);
    EXPECT_EQ(from_anim[0].translation, (math::Vec3{7, 8, 9}));
    EXPECT_EQ(from_anim[0].rotation, QUARTER_YAW);
    // The angles replace the pelvis's anim pose: translation 0, so it stands
    // at its offset turned by the parent.
    EXPECT_EQ(from_anim[1].translation, (math::Vec3{7, 8, 9 + 40}));
}

TEST(TorsoBoneChainCod4, IndexFaultsAreInternalErrors) {
    world::Skeleton skeleton = named_skeleton({{"tag_origin", -1, {0, 0, 0}}, {"pelvis", 0, {0, 0, 40}}});
    const std::vector<BasePoseCod4> base(2, BasePoseCod4{IDENTITY_QUAT, {0, 0, 0}});
    // The length of the base poses is checked even without angles: one pose for two bones is
    // refused.
    EXPECT_THROW(build_torso_bone_chain_cod4(skeleton, std::span(base).first(1), {}, std::nullopt), InternalError);
    // Index 2 is one past the two bones, the smallest bad value. Names are looked up only to apply
    // angles, so the same skeleton builds without them and throws once they are given.
    skeleton.name_index["pelvis"] = 2;
    EXPECT_NO_THROW(build_torso_bone_chain_cod4(skeleton, base, {}, std::nullopt));
    EXPECT_THROW(build_torso_bone_chain_cod4(skeleton, base, {}, TorsoAnglesCod4{}), InternalError);
}

TEST(AnglesToQuatCod4, PureYaw) {
    // The literal makes this product a double, rounded to float once. The sine and cosine must
    // receive that very float, or the exact comparison below can fail in the last bit.
    const float half = static_cast<float>(90.0f * 0.008726646259971648);
    EXPECT_EQ(angles_to_quat_cod4(0.0f, 90.0f, 0.0f), (QuatCod4{0.0f, 0.0f, math::sinf(half), math::cosf(half)}));
    EXPECT_EQ(angles_to_quat_cod4(0.0f, 0.0f, 0.0f), IDENTITY_QUAT);
}

TEST(QuatToMatrixCod4, ExactTurns) {
    const AxisMatrixCod4 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Row 0 says the x axis goes to y, row 1 that y goes to -x. The transposed matrix would be the
    // opposite turn, so this also fixes the row convention.
    const AxisMatrixCod4 quarter = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    BoneTransformCod4 t;
    t.rotation = IDENTITY_QUAT;
    t.rotation_scale = 2.0f;
    EXPECT_EQ(quat_to_matrix(t), identity);
    EXPECT_EQ(quat_to_matrix_b(t), identity);
    t.rotation = QUARTER_YAW;
    // The scale is stored beside the rotation and has to be changed with it: keeping 2 for a
    // quaternion of squared length 2 would not give a rotation matrix.
    t.rotation_scale = 1.0f;
    EXPECT_EQ(quat_to_matrix(t), quarter);
    EXPECT_EQ(quat_to_matrix_b(t), quarter);
}

TEST(QuatToMatrixCod4, TheTwoFormsDifferOnlyInTheirTwoRoundings) {
    // The seed makes runs repeatable with one standard library, but the distribution's exact
    // values may differ between libraries. The checks therefore ask for no particular number of
    // differences.
    std::mt19937 rng(136);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    int m0_differs = 0;
    int m1_differs = 0;
    for (int i = 0; i < 4000; ++i) {
        BoneTransformCod4 t;
        for (float& c : t.rotation) c = component(rng);
        const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
        t.rotation_scale = static_cast<float>(2.0 / (w * w + ((y * y + x * x) + z * z)));
        const AxisMatrixCod4 a = quat_to_matrix(t);
        const AxisMatrixCod4 b = quat_to_matrix_b(t);
        // These six elements must agree bit for bit in both forms. Only element 0 and the pair 1
        // and 3 may round differently; they are counted below, the pair once per matrix.
        for (std::size_t k : {2u, 4u, 5u, 6u, 7u, 8u}) ASSERT_EQ(a[k], b[k]) << k;
        m0_differs += a[0] != b[0];
        m1_differs += a[1] != b[1] || a[3] != b[3];
    }
    // Both counts must be above zero, so replacing one conversion with the other, which looks
    // harmless, fails here.
    EXPECT_GT(m0_differs, 0);
    EXPECT_GT(m1_differs, 0);
}

TEST(RaySphereHitCod4, Cases) {
    struct Case {
        const char* what;
        math::Vec3 start;
        math::Vec3 delta;
        bool hit;
    };
    // The sphere has radius 1 about the origin. The delta is the whole move and not just a
    // direction: from x = 10, a move of -20 meets the surface at x = 1 after 9 units, while -5
    // ends at x = 5 and misses. Starting exactly on the surface counts as inside, even when moving
    // outwards.
    const Case cases[] = {
        {"inside, not moving", {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true},
        {"inside, moving away", {0.5f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, true},
        {"on the surface", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 5.0f}, true},
        {"moving away, the sphere behind", {10.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}, false},
        {"moving sideways", {10.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, false},
        {"moving towards, reaching it", {10.0f, 0.0f, 0.0f}, {-20.0f, 0.0f, 0.0f}, true},
        {"moving towards, stopping short", {10.0f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}, false},
        {"passing beside", {10.0f, 5.0f, 0.0f}, {-20.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ray_sphere_hit(c.start, c.delta, {0.0f, 0.0f, 0.0f}, 1.0f), c.hit);
    }
}

TEST(EntityBoneMatricesCod4, RootBonesOnlyGiveIdentities) {
    ModelBonesCod4 bones;
    // No entries are added to the bone list, so the three results come from the root count alone;
    // roots have no stored rotation or offset and stand at the origin.
    bones.root_bone_count = 3;
    const std::vector<BoneTransformCod4> out = entity_bone_matrices_cod4(bones);
    ASSERT_EQ(out.size(), 3u);
    for (const BoneTransformCod4& t : out) {
        EXPECT_EQ(t.rotation, IDENTITY_QUAT);
        EXPECT_EQ(t.translation, (math::Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(t.rotation_scale, 2.0f);
    }
}

TEST(BoneWorldPositionsCod4, ChildrenTakeTheirOffsetsAndAParentPastTheListIsAnInternalError) {
    ModelBonesCod4 bones;
    bones.root_bone_count = 1;
    // Entry i describes transform root_bone_count + i, while its parent indexes the transforms,
    // roots included. Parent 1 in the second entry is thus the bone of the first entry, not the
    // second.
    bones.bones = {{0, {}, {1.0f, 2.0f, 3.0f}}, {1, {}, {1.0f, 0.0f, 0.0f}}};
    std::vector<BoneTransformCod4> t(3);
    t[0].rotation = IDENTITY_QUAT;
    t[1].rotation = QUARTER_YAW;
    t[2].rotation = IDENTITY_QUAT;
    bone_world_positions_cod4(bones, t);
    EXPECT_EQ(t[0].rotation_scale, 2.0f);
    EXPECT_EQ(t[1].translation, (math::Vec3{1.0f, 2.0f, 3.0f}));
    // The offset (1, 0, 0) turned by bone 1's quarter yaw is (0, 1, 0), added to bone 1's (1, 2,
    // 3). Bone 1 must already have been turned into a world transform in the same pass.
    EXPECT_EQ(t[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));

    bones.bones[1].parent = 7;
    // A fresh list is needed because the call works in place: the earlier one now holds world
    // transforms, not local ones. Parent 7 lies past its three entries.
    std::vector<BoneTransformCod4> bad(3);
    EXPECT_THROW(bone_world_positions_cod4(bones, bad), InternalError);
}

}  // namespace
}  // namespace brov::cod4

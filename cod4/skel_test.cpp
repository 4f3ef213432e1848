#include "cod4/skel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::cod4 {
namespace {

constexpr QuatCod4 IDENTITY_QUAT = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr QuatCod4 QUARTER_YAW = {0.0f, 0.0f, 1.0f, 1.0f};  // unnormalised: scale 1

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
        EXPECT_EQ(out[j].translation, (math::Vec3{1.0f, 0.0f, 0.0f}));
    }
    // Bone 3 under bone 0: (1, 0, 2) turned a quarter about z, plus (1, 0, 0).
    EXPECT_EQ(out[3].translation, (math::Vec3{1.0f, 1.0f, 2.0f}));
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
    EXPECT_EQ(out[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));
    EXPECT_EQ(out[2].rotation, QUARTER_YAW);

    // A control rotation under an identity bone 0 is the plain product.
    std::vector<LocalPoseCod4> control = poses;
    control[1].control = true;
    const std::vector<BoneTransformCod4> c = build_skeleton_pose_cod4(parents, control, offsets);
    EXPECT_EQ(c[1].rotation, QUARTER_YAW);
    EXPECT_EQ(c[1].rotation_scale, 1.0f);
    EXPECT_EQ(c[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));
}

TEST(AnglesToQuatCod4, PureYaw) {
    const float half = static_cast<float>(90.0f * 0.008726646259971648);
    EXPECT_EQ(angles_to_quat_cod4(0.0f, 90.0f, 0.0f), (QuatCod4{0.0f, 0.0f, math::sinf(half), math::cosf(half)}));
    EXPECT_EQ(angles_to_quat_cod4(0.0f, 0.0f, 0.0f), IDENTITY_QUAT);
}

TEST(QuatToMatrixCod4, ExactTurns) {
    const AxisMatrixCod4 identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const AxisMatrixCod4 quarter = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    BoneTransformCod4 t;
    t.rotation = IDENTITY_QUAT;
    t.rotation_scale = 2.0f;
    EXPECT_EQ(quat_to_matrix(t), identity);
    EXPECT_EQ(quat_to_matrix_b(t), identity);
    t.rotation = QUARTER_YAW;
    t.rotation_scale = 1.0f;
    EXPECT_EQ(quat_to_matrix(t), quarter);
    EXPECT_EQ(quat_to_matrix_b(t), quarter);
}

TEST(QuatToMatrixCod4, TheTwoFormsDifferOnlyInTheirTwoRoundings) {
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
        for (std::size_t k : {2u, 4u, 5u, 6u, 7u, 8u}) ASSERT_EQ(a[k], b[k]) << k;
        m0_differs += a[0] != b[0];
        m1_differs += a[1] != b[1] || a[3] != b[3];
    }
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
    bones.bones = {{0, {}, {1.0f, 2.0f, 3.0f}}, {1, {}, {1.0f, 0.0f, 0.0f}}};
    std::vector<BoneTransformCod4> t(3);
    t[0].rotation = IDENTITY_QUAT;
    t[1].rotation = QUARTER_YAW;
    t[2].rotation = IDENTITY_QUAT;
    bone_world_positions_cod4(bones, t);
    EXPECT_EQ(t[0].rotation_scale, 2.0f);
    EXPECT_EQ(t[1].translation, (math::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(t[2].translation, (math::Vec3{1.0f, 3.0f, 3.0f}));

    bones.bones[1].parent = 7;
    std::vector<BoneTransformCod4> bad(3);
    EXPECT_THROW(bone_world_positions_cod4(bones, bad), InternalError);
}

}  // namespace
}  // namespace brov::cod4

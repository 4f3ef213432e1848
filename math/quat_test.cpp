/*
 * Tests the quaternion functions in two ways: by exact equality against the grouped
 * single-precision formulas written out again, and within small tolerances where two routes to one
 * rotation round differently. The conversions are checked as a round trip, from angles to a
 * quaternion and back to angles, then by turning both results into axes. The cases share no state
 * and may run in any order.
 */
#include "math/quat.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/internal_error.h"
#include "math/math.h"

namespace brov::math {
namespace {

TEST(Quat, RotationFollowsTheGroupedSinglePrecisionSteps) {
    const float h = std::sqrt(0.5f);
    struct Case {
        Quat q;
        Vec3 v;
    };
    // Just the first quaternion is a plain quarter turn. The other two are near unit length and
    // mix small components with large ones, so that a different grouping can show in the last
    // bits.
    const Case cases[] = {
        {{0, 0, h, h}, {1, 0, 0}},
        {{0.1f, -0.7f, 0.3f, 0.64f}, {3.5f, -2.25f, 100.0f}},
        {{1e-3f, 0.9f, -0.4f, 0.2f}, {-7, 0.125f, 1e5f}},
    };
    for (const Case& c : cases) {
        const Quat& q = c.q;
        const Vec3& v = c.v;
        // The steps as written: s, d from the dot, c from the cross, k.
        const float s = q[3] * q[3] - ((q[1] * q[1] + q[0] * q[0]) + q[2] * q[2]);
        const float dot = (v[1] * q[1] + v[0] * q[0]) + v[2] * q[2];
        const float d = dot + dot;
        const Vec3 cr{q[1] * v[2] - v[1] * q[2], q[2] * v[0] - v[2] * q[0], q[0] * v[1] - v[0] * q[1]};
        const float k = q[3] + q[3];
        const Vec3 r = rotate_by_quat(q, v);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], (d * q[i] + s * v[i]) + k * cr[i]) << i;
    }
    // With x, y = 0 and z = w = h, s and d are 0 and k is 2h, so the y component is 2h · h, about
    // 1: x turns onto y.
    const Vec3 turned = rotate_by_quat({0, 0, h, h}, {1, 0, 0});
    EXPECT_NEAR(turned[0], 0.0f, 1e-6f);
    EXPECT_NEAR(turned[1], 1.0f, 1e-6f);
    EXPECT_EQ(rotate_by_quat(IDENTITY_QUAT, {1, 2, 3}), (Vec3{1, 2, 3}));
}

TEST(Quat, HamiltonProductComposesRotationsRightToLeft) {
    const float h = std::sqrt(0.5f);
    const Quat about_z{0, 0, h, h};
    const Quat about_x{h, 0, 0, h};
    const Quat both = quat_mul(about_z, about_x);
    const Vec3 v{0, 1, 0};
    // The order matters for this vector: the x turn takes y to z, which the z turn leaves alone.
    // The other order would end at −x.
    const Vec3 stepwise = rotate_by_quat(about_z, rotate_by_quat(about_x, v));
    const Vec3 at_once = rotate_by_quat(both, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(stepwise[i], at_once[i], 1e-6f) << i;
    EXPECT_EQ(quat_mul(IDENTITY_QUAT, about_x), about_x);
    const Quat undone = quat_mul(quat_conjugate(about_z), about_z);
    EXPECT_NEAR(undone[3], 1.0f, 1e-6f);
    EXPECT_EQ(quat_conjugate({1, -2, 3, 4}), (Quat{-1, 2, -3, 4}));
    // Each product rounds before the sums: r.w of two identical odd quaternions.
    const Quat q{0.3f, 0.1f, -0.2f, 0.9f};
    const Quat r = quat_mul(q, q);
    EXPECT_EQ(r[3], (q[3] * q[3] - q[0] * q[0]) - (q[1] * q[1] + q[2] * q[2]));
}

TEST(EulerToQuat, OrderZeroTurnsAboutZThenYThenX) {
    EXPECT_EQ(euler_to_quat(0, 0, 0, 0), IDENTITY_QUAT);
    for (float a : {0.5f, -1.25f, 3.0f}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(euler_to_quat(0, a, 0, 0), (Quat{0, 0, sinf(a * 0.5f), cosf(a * 0.5f)}));
        EXPECT_EQ(euler_to_quat(0, 0, a, 0), (Quat{0, sinf(a * 0.5f), 0, cosf(a * 0.5f)}));
        EXPECT_EQ(euler_to_quat(0, 0, 0, a), (Quat{sinf(a * 0.5f), 0, 0, cosf(a * 0.5f)}));
    }
    // All three at once: the z turn, then the y turn, then the x turn.
    const Quat q = euler_to_quat(0, 0.3f, -0.7f, 1.1f);
    // The product applies its right factor first, so the z turn stands leftmost. The extra
    // roundings of two products call for a tolerance.
    const Quat composed = quat_mul(quat_mul(euler_to_quat(0, 0.3f, 0, 0), euler_to_quat(0, 0, -0.7f, 0)),
                                   euler_to_quat(0, 0, 0, 1.1f));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], composed[i], 1e-6) << i;
    EXPECT_THROW(euler_to_quat(1, 0, 0, 0), InternalError);
}

TEST(EulerToQuat, DegreesTakeYawPitchRoll) {
    constexpr float RAD = 0.017453292f;
    EXPECT_EQ(angles_to_vectors_deg({10, 20, 30}), euler_to_quat(0, 20 * RAD, 10 * RAD, 30 * RAD));
    const Quat yaw = angles_to_vectors_deg({0, 90, 0});
    const Vec3 x = rotate_by_quat(yaw, {1, 0, 0});
    EXPECT_NEAR(x[0], 0.0f, 1e-6);
    EXPECT_NEAR(x[1], 1.0f, 1e-6);
}

// The rotation of the angles read back equals the quaternion's, judged by
// where both send the three unit axes.
void expect_same_rotation(const Quat& a, const Quat& b) {
    // Comparing where axes go, not the four components, lets q and −q pass as the one rotation
    // they are.
    for (const Vec3& v : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
        const Vec3 ra = rotate_by_quat(a, v);
        const Vec3 rb = rotate_by_quat(b, v);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(ra[i], rb[i], 2e-5) << i;
    }
}

TEST(QuatToAngles, ReadsBackTheAnglesOfTheirQuaternion) {
    EXPECT_EQ(quat_to_angles(IDENTITY_QUAT), (Vec3{0, 0, 0}));
    // Pitches stay strictly inside ±90 and the other angles inside ±180, so the same triple must
    // come back and not an equivalent one.
    const Vec3 table[] = {{0, 90, 0},    {45, 0, 0},     {0, 0, -60},       {10, 20, 30},     {-35, 170, -120},
                          {89, -45, 5},  {-89.5f, 3, 7}, {12.5f, -179, 179}, {60, 135, 90},   {-5, -90, 45}};
    for (const Vec3& angles : table) {
        SCOPED_TRACE(::testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        const Quat q = angles_to_vectors_deg(angles);
        const Vec3 back = quat_to_angles(q);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], angles[i], 0.01) << i;
        expect_same_rotation(angles_to_vectors_deg(back), q);
    }
}

TEST(QuatToAngles, StraightUpOrDownGivesTheWholeTurnToYaw) {
    // Here just one combination of yaw and roll remains: yaw − roll = 30 − 10 = 20 at pitch 90,
    // and yaw + roll = −40 + 25 = −15 at −90.
    for (const Vec3& angles : {Vec3{90, 30, 10}, Vec3{-90, -40, 25}}) {
        SCOPED_TRACE(angles[0]);
        const Quat q = angles_to_vectors_deg(angles);
        const Vec3 back = quat_to_angles(q);
        EXPECT_NEAR(std::fabs(back[0]), 90.0f, 0.01);
        EXPECT_EQ(back[2], 0.0f);
        expect_same_rotation(angles_to_vectors_deg(back), q);
    }
}

}  // namespace
}  // namespace brov::math

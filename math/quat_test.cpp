#include "math/quat.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::math {
namespace {

TEST(Quat, RotationFollowsTheGroupedSinglePrecisionSteps) {
    const float h = std::sqrt(0.5f);
    struct Case {
        Quat q;
        Vec3 v;
    };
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

}  // namespace
}  // namespace brov::math

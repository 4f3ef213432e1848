#include "math/unit_vec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::math {
namespace {

TEST(UnitVec3AndLen, ScalesByTheSingleReciprocal) {
    const UnitAndLength u = unit_vec3_and_len({3.0f, 4.0f, 0.0f});
    EXPECT_EQ(u.length, 5.0f);
    EXPECT_EQ(u.unit, (Vec3{3.0f * 0.2f, 4.0f * 0.2f, 0.0f}));
}

TEST(UnitVec3AndLen, SumsTheSquaresInDouble) {
    // x = 1 + 2^-12, y = 2^-12: the exact sum 1 + 2^-11 + 2^-23 is a single
    // (summed in single precision both steps would tie down to 1 + 2^-11,
    // which the root happens to round to the same length).
    const float x = 1.0f + 0x1p-12f;
    const float y = 0x1p-12f;
    const UnitAndLength u = unit_vec3_and_len({x, y, 0.0f});
    EXPECT_EQ(u.length, std::sqrt(1.0f + 0x1p-11f + 0x1p-23f));
    EXPECT_EQ(u.unit[0], x * (1.0f / u.length));
}

TEST(UnitVec3AndLen, AZeroVectorHasLengthZero) {
    const Vec3 tiny{1e-30f, 0.0f, 0.0f};  // its square underflows in single
    for (const Vec3& v : {Vec3{0.0f, 0.0f, 0.0f}, tiny}) {
        EXPECT_EQ(unit_vec3_and_len(v).unit, (Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(unit_vec3_and_len(v).length, 0.0f);
        EXPECT_EQ(unit_vec3_and_len(v, true).unit, v);
    }
}

}  // namespace
}  // namespace brov::math

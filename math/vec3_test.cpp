#include "math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::math {
namespace {

// Each case is one where another order of the same sum, or another
// precision, gives a different value, so a reassociated or widened
// implementation fails it.
TEST(Vec3Dot, RoundsInItsStatedOrder) {
    struct Case {
        const char* name;
        Vec3 a;
        Vec3 b;
        float single;  // dot_xy_then_z
        double wide;   // dot_xy_then_z_in_double
    };
    const float tiny = 0x1p-24f;        // half an ulp of 1
    const float near_one = 0x1.002p0f;  // 1 + 2^-11: (1 + 2^-12)^2 rounded to single
    const Case cases[] = {
        // (1 + 2^-24) ties to 1, and so does adding 2^-24 again; y + z first
        // would make 2^-23, which 1 keeps.
        {"x and y are summed before z", {1, 1, 1}, {1, tiny, tiny}, 1.0f, 1.0 + 0x1p-23},
        // 1e8 + 5 rounds to 1e8 + 8; x + z first cancels exactly and keeps 5.
        {"z is added last", {1, 1, 1}, {1e8f, 5, -1e8f}, 8.0f, 5.0},
        // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 is exact in double only.
        {"the products round in single", {0x1.001p0f, 0, 0}, {0x1.001p0f, 0, 0}, near_one, 0x1.002001p0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dot_xy_then_z(c.a, c.b), c.single);
        EXPECT_EQ(dot_xy_then_z_in_double(c.a, c.b), c.wide);
        EXPECT_EQ(dot_xy_then_z_in_double(c.a, widen(c.b)), c.wide);
        EXPECT_EQ(dot_xy_then_z_in_double(widen(c.a), widen(c.b)), c.wide);
    }
}

TEST(Vec3Dot, DoubleSumsAreOrderedToo) {
    // In double, 1 + 2^-53 ties to 1 twice over; y + z first would give 1 + 2^-52.
    const Vec3d b{1, 0x1p-53, 0x1p-53};
    EXPECT_EQ(dot_xy_then_z_in_double(Vec3{1, 1, 1}, b), 1.0);
    EXPECT_EQ(dot_xy_then_z_in_double(Vec3d{1, 1, 1}, b), 1.0);
}

TEST(Vec3Cross, RoundsEachProductAndKeepsTheSignOfZero) {
    struct Case {
        const char* name;
        Vec3 a;
        Vec3 b;
        Vec3 single;
        Vec3d wide;
    };
    const Case cases[] = {
        {"the products round in single",
         {0, 0x1.001p0f, 0},
         {0, 0, 0x1.001p0f},
         {0x1.002p0f, 0, 0},
         {0x1.002001p0, 0, 0}},
        {"a right-handed frame", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cross(c.a, c.b), c.single);
        EXPECT_EQ(cross(widen(c.a), widen(c.b)), c.wide);
    }
    // x - y of equal products is +0, where -(y - x) would be -0.
    const Vec3 v{3, 5, 7};
    for (const float component : cross(v, v)) EXPECT_FALSE(std::signbit(component));
    for (const double component : cross(widen(v), widen(v))) EXPECT_FALSE(std::signbit(component));
}

}  // namespace
}  // namespace brov::math

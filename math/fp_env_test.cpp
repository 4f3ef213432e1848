// The exact arithmetic needs every operation rounded on its own and
// subnormals kept; a build with contraction or flush-to-zero breaks here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace {

// volatile keeps the compiler from folding the expressions at build time.
volatile double va = 1.0 + 0x1p-30;
volatile double vb = 1.0 - 0x1p-30;
volatile double vc = -1.0;

TEST(FloatingPointEnvironment, NoContraction) {
    double a = va, b = vb, c = vc;
    // Rounded separately, a*b is 1 - 2^-60 -> 1.0, so a*b + c is exactly 0;
    // a fused multiply-add keeps -2^-60.
    double r = a * b + c;
    EXPECT_EQ(r, 0.0);
}

TEST(FloatingPointEnvironment, SubnormalsKept) {
    volatile float tiny = FLT_MIN;
    float half = tiny / 2.0f;
    EXPECT_NE(half, 0.0f);
    volatile double dtiny = DBL_MIN;
    double dhalf = dtiny / 2.0;
    EXPECT_NE(dhalf, 0.0);
}

TEST(FloatingPointEnvironment, FloatRoundsToSingle) {
    // 2^24 + 1 is not a float: adding in single precision rounds it away,
    // where excess precision (x87) would keep it.
    volatile float big = 16777216.0f;
    volatile float one = 1.0f;
    float sum = big + one;
    EXPECT_EQ(sum, 16777216.0f);
}

}  // namespace

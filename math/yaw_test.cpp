#include "math/yaw.h"

#include <gtest/gtest.h>

#include "math/bits_testing.h"

namespace brov::math {
namespace {

TEST(VectorToYaw, YawOfADirection) {
    struct Case {
        float x;
        float y;
        float cod2;
        float cod4;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {-0.0f, -0.0f, 0, 0}, {0, -1, 270, 270}, {-1, 0, 180, 180}, {0, 1, 90, 90}, {1, -0.0f, -0.0f, 0.0f},
        {1, 1, 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y);
        EXPECT_EQ(fbits(vector_to_yaw_cod2(c.x, c.y)), fbits(c.cod2));
        EXPECT_EQ(fbits(vector_to_yaw_cod4(c.x, c.y)), fbits(c.cod4));
    }
    // A tiny negative angle: 360 − 2^-20-ish stays below 360.
    const float yaw = vector_to_yaw_cod2(1.0f, -1e-6f);
    EXPECT_GT(yaw, 359.99f);
    EXPECT_LT(yaw, 360.0f);
}

}  // namespace
}  // namespace brov::math

/*
 * Checks dir_to_byte on chosen vectors, including zero and NaN input, and then checks the table
 * behind it row by row.
 */
#include "game/combat/dir_to_byte.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brov::game::combat {
namespace {

TEST(DirToByte, NamedVectors) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        math::Vec3 v;
        std::uint32_t want;
    };
    // Result 0 is ambiguous: the zero and NaN vectors give it, but so does the real direction
    // (-0.525731, 0, 0.850651).
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, 5},
        {{0.0f, 0.0f, 0.0f}, 0},
        {{-0.525731f, 0.0f, 0.850651f}, 0},
        {{nan, 0.0f, 1.0f}, 0},
        {{0.0f, nan, 0.0f}, 0},
        {{0.0f, 0.0f, nan}, 0},
        {{-0.688191f, -0.587785f, -0.425325f}, 161},
        // Length does not matter, only direction.
        {{0.0f, 0.0f, 1000.0f}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
        EXPECT_EQ(dir_to_byte(c.v), c.want);
    }
}

TEST(DirToByte, TableRowsAreUnitAndEachIsItsOwnNearest) {
    EXPECT_EQ(DIRECTION_NORMALS[1], (math::Vec3{-0.442863f, 0.238856f, 0.864188f}));
    EXPECT_EQ(DIRECTION_NORMALS[5], (math::Vec3{0.0f, 0.0f, 1.0f}));
    // Rows must have equal length, or a longer one would win dot products for directions nearer to
    // another row. Finding itself also proves each row distinct, since of two equal rows the lower
    // would be returned for both.
    for (std::uint32_t r = 0; r < DIRECTION_COUNT; ++r) {
        SCOPED_TRACE(r);
        const math::Vec3& n = DIRECTION_NORMALS[r];
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 2e-6f);
        EXPECT_EQ(dir_to_byte(n), r);
    }
}

}  // namespace
}  // namespace brov::game::combat

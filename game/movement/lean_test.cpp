/*
 * Checks the lean offset at full lean and at zero lean for each flavour.
 */
#include "game/movement/lean.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brov::game::movement {
namespace {

using math::Vec3;

constexpr std::uint8_t LEAN_FLAVOURS[] = {0, 1, 2};

TEST(Lean, OffsetMovesTheEyeToTheRightAndDown) {
    for (const std::uint8_t flavour : LEAN_FLAVOURS) {
        SCOPED_TRACE(int(flavour));
        const Vec3 p = apply_lean_offset({0, 0, 60}, 0.0f, 1.0f, flavour);
        // Roll 16 degrees, offset 20 along the rolled right axis.
        EXPECT_NEAR(p[0], 0.0f, 1e-5f);
        // At yaw 0 right is -y, so the eye at (0, 0, 60) moves to about (0, -19.23, 54.49); the
        // tolerance covers the flavours' different rounding.
        EXPECT_NEAR(p[1], -20.0f * std::cos(16.0f * 0.017453292f), 1e-3f);
        EXPECT_NEAR(p[2], 60.0f - 20.0f * std::sin(16.0f * 0.017453292f), 1e-3f);
        EXPECT_EQ(apply_lean_offset({1, 2, 3}, 0.5f, 0.0f, flavour), (Vec3{1, 2, 3}));
    }
}

}  // namespace
}  // namespace brov::game::movement

/*
 * Checks the fall allowance against fixed numbers, from full health to below zero and with inputs
 * that give no limit.
 */
#include "bots/cod4/hooks.h"

#include <gtest/gtest.h>

#include <limits>

namespace brov::bots::cod4 {
namespace {

TEST(Cod4BotRoutes, TheFallAllowanceFollowsHealth) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::int32_t health, max_health;
        float min, max, allowance;
    };
    // The rows for health 1 to 99 fit 128 + 172 * (health + 1) / 100, so 50 gives 128 + 87.72 =
    // 215.72.
    const Case cases[] = {
        {100, 100, 128, 300, 300.0f}, {99, 100, 128, 300, 300.0f}, {50, 100, 128, 300, 215.72f},
        {30, 100, 128, 300, 181.32f}, {1, 100, 128, 300, 131.44f}, {0, 100, 128, 300, 128.0f},
        {-5, 100, 128, 300, 128.0f},  {50, 0, 128, 300, inf},      {50, 100, 300, 128, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        EXPECT_FLOAT_EQ(fall_allowance_cod4(c.health, c.max_health, c.min, c.max), c.allowance);
    }
    EXPECT_EQ(fall_allowance_of_cod4(nullptr, 0), inf);
}

}  // namespace
}  // namespace brov::bots::cod4

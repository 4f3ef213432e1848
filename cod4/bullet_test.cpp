/*
 * Checks ran1_random against a table of expected draws and states, then for dependence on the
 * passed state alone, then for its output ranges over many pseudo-random states. The state
 * argument is the only thing carried between calls, so the tests chain or compare draws simply by
 * keeping or copying that integer.
 */
#include "cod4/bullet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace brov::cod4 {
namespace {

struct Ran1Case {
    std::int32_t seed;
    float first;
    // Both the expected state after the first draw and the input of the second, so an error in it
    // shows up in both draws.
    std::int32_t after_first;
    float second;
    std::int32_t after_second;
};

// Worked out once, apart from this code, by following the generator's steps
// by hand in arbitrary-precision integers.
constexpr Ran1Case RAN1_CASES[] = {
    {0, 0.0f, 0, 0.0f, 0},
    {1, 0x1.ddc6dap-1f, 1616971680, 0x1.6fe328p-2f, 269220094},
    {-1, 0x1.a9fbbcp-2f, 530511967, 0x1.123428p-1f, 1878263553},
    {12345, 0x1.9c1a2p-1f, 654890735, 0x1.3283f6p-3f, 1364858521},
    {-12345, 0x1.d8a342p-1f, 1492592912, 0x1.54691ap-1f, 782625126},
    {42, 0x1.8a7f84p-3f, 1340817503, 0x1.bc23bep-2f, 569825713},
    {124076833, 0x1.2499bap-1f, 959605030, 0x1.b37ce2p-2f, 1658383416},
    {2147483647, 0.0f, 0, 0.0f, 0},
    {std::numeric_limits<std::int32_t>::min(), 0x1.ddc6dap-1f, 1616971680, 0x1.6fe328p-2f, 269220094},
};

TEST(Ran1Random, FirstTwoDrawsOfSeeds) {
    for (const auto& c : RAN1_CASES) {
        SCOPED_TRACE(c.seed);
        std::int32_t state = c.seed;
        // Exact float equality is intended: the expected values are hexadecimal literals, which
        // name a float without decimal rounding.
        EXPECT_EQ(ran1_random(state), c.first);
        EXPECT_EQ(state, c.after_first);
        EXPECT_EQ(ran1_random(state), c.second);
        EXPECT_EQ(state, c.after_second);
    }
}

TEST(Ran1Random, DrawDependsOnlyOnTheStatePassed) {
    std::int32_t a = 777;
    std::int32_t b = 777;
    EXPECT_EQ(ran1_random(a), ran1_random(b));
    EXPECT_EQ(a, b);

    // The generator negates the state and does not take its absolute value, so opposite seeds must
    // lead to different sequences.
    std::int32_t positive = 777;
    std::int32_t negative = -777;
    EXPECT_NE(ran1_random(positive), ran1_random(negative));
    EXPECT_NE(positive, negative);
}

TEST(Ran1Random, DrawsStayBelowOneAndStatesInRange) {
    std::mt19937 rng(1361);
    std::uniform_int_distribution<std::int32_t> any_state(std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < 20000; ++i) {
        std::int32_t state = any_state(rng);
        const float draw = ran1_random(state);
        ASSERT_GE(draw, 0.0f);
        ASSERT_LE(draw, 0x1.fffffcp-1f);
        ASSERT_GE(state, 0);
        // One less than the modulus 2147483647, the largest remainder a step can leave.
        ASSERT_LE(state, 2147483646);
    }
}

}  // namespace
}  // namespace brov::cod4

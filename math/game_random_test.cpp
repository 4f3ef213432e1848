/*
 * Pins both generators to known values, so a change in seeding, stepping or scaling shows up as a
 * failed draw. The lagged one is also compared with the C library, and the bots' function with
 * `GameRandom` in xorshift mode. The rest covers float limits, reseeding and the disc offset.
 */
#include "math/game_random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

namespace brov::math {
namespace {

TEST(GameRandom, LaggedSeedsZeroAndOneDrawAlike) {
    auto zero = GameRandom::lagged(0);
    auto one = GameRandom::lagged(1);
    const std::uint32_t expected[] = {1804289383u, 846930886u, 1681692777u};
    for (std::uint32_t e : expected) {
        EXPECT_EQ(game_random(zero), e);
        EXPECT_EQ(game_random(one), e);
    }
    EXPECT_EQ(seed_crt_random(7).count, 310u);
}

// The C library's random() is the oracle for other seeds.
TEST(GameRandom, LaggedMatchesTheCLibrary) {
    // 2147483648 and above are negative as a signed seed word, which exercises the fold back into
    // range.
    for (std::uint32_t seed : {2u, 12345u, 2147483647u, 2147483648u, 4294967295u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        ::srandom(seed);
        LaggedState s = seed_crt_random(seed);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(random_next_lagged(s), static_cast<std::uint32_t>(::random())) << "draw " << i;
        }
    }
}

TEST(GameRandom, XorshiftFromStateOne) {
    // The shifts turn state 1 into 0x2000001; the top 31 bits of its product with the multiplier
    // are 603088677.
    auto g = GameRandom::xorshift(1);
    EXPECT_EQ(game_random(g), 603088677u);
    EXPECT_EQ(game_random(g), 1441256276u);
    EXPECT_EQ(game_random(g), 1558742727u);
}

TEST(BotRandom, TheGameSourcesXorshiftStepOverTheBotsOwnState) {
    auto g = GameRandom::xorshift(1);
    std::uint64_t state = 1;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bot_rng_next(state), g.next_int());
    }
    std::uint64_t zero = 0;
    EXPECT_EQ(bot_rng_next(zero), 0u);
    EXPECT_EQ(zero, 0u);
}

TEST(GameRandom, FloatsStayBelowOne) {
    // The largest product rounds up to 2^64 as a float, which would scale to 1.0 without the cap.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(xorshift_product_float(~std::uint64_t{0})), 0x3F7FFFFFu);
    EXPECT_EQ(xorshift_product_float(0), 0.0f);
    EXPECT_EQ(xorshift_product_float(std::uint64_t{1} << 63), 0.5f);
    for (GameRandom g : {GameRandom(), GameRandom::lagged(5)}) {
        for (int i = 0; i < 10000; ++i) {
            const float f = level_random_float(g);
            ASSERT_GE(f, 0.0f);
            ASSERT_LT(f, 1.0f);
        }
    }
}

TEST(GameRandom, ReseedKeepsTheMode) {
    GameRandom x;
    x.reseed(0);
    EXPECT_TRUE(x.is_xorshift());
    auto one = GameRandom::xorshift(1);
    EXPECT_EQ(game_random(x), game_random(one));  // 0 | 1 is 1

    auto l = GameRandom::lagged(9);
    // Seed 1 must fully replace the state from seed 9, so the next draw is the first value of seed
    // 1.
    l.reseed(1);
    EXPECT_FALSE(l.is_xorshift());
    EXPECT_EQ(game_random(l), 1804289383u);

    GameRandom a;
    GameRandom b;
    EXPECT_EQ(game_random(a), game_random(b));  // every fresh source starts alike
}

TEST(GameRandom, DiscOffsetsLieInTheDisc) {
    GameRandom g;
    for (int i = 0; i < 1000; ++i) {
        const auto [x, y] = random_disc_offset(g);
        // The slack above 1 allows for single-precision rounding in the sine, cosine and squares.
        ASSERT_LE(x * x + y * y, 1.0001f);
    }
}

}  // namespace
}  // namespace brov::math

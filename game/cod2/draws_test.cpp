/*
 * Checks the draw functions against the lagged generator stepped by hand from seed 1, where a
 * default-made source is expected to start. Comparing values as well as the use count shows both
 * that the right step was taken and that it was counted.
 */
#include "game/cod2/draws.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"
#include "math/game_random.h"

namespace brov::game::cod2 {
namespace {

TEST(Cod2Draws, PresetsStandInForTheFirstTwoValuesButEveryValueSteps) {
    SharedRandomCod2 random;
    SharedRandomCod2 oracle;
    std::deque<double> presets{0.5, -1.0};
    const std::array<float, 3> v = cod2_crandom(random, presets);
    math::LaggedState ring = math::seed_crt_random(1);
    (void)math::random_next_lagged(ring);
    (void)math::random_next_lagged(ring);
    // The first value drawn goes to the last component and the third to the first. The presets
    // therefore show up as 60 x 0.5 = 30 and 40 x -1 = -40, and only v[0] comes from the
    // generator, at its third step.
    const double c3 = static_cast<double>(math::random_next_lagged(ring)) / 2147483648.0 * 2.0 - 1.0;
    EXPECT_EQ(v[0], static_cast<float>(50.0 * c3));
    EXPECT_EQ(v[1], -40.0f);
    EXPECT_EQ(v[2], 30.0f);
    EXPECT_TRUE(presets.empty());
    EXPECT_EQ(random.uses(), 3u);
    // The generator stands three steps on, as without presets.
    std::deque<double> none;
    (void)cod2_crandom(oracle, none);
    EXPECT_EQ(random_fraction_cod2(random), random_fraction_cod2(oracle));
}

TEST(Cod2Draws, BelowOneIsAlwaysZeroAndEachDrawCounts) {
    SharedRandomCod2 random;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(random_below_cod2(random, 1), 0u);
    EXPECT_EQ(random.uses(), 50u);
    math::LaggedState ring = math::seed_crt_random(1);
    SharedRandomCod2 seeded;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(random_below_cod2(seeded, 7), math::random_next_lagged(ring) % 7);
}

TEST(Cod2Draws, TheLargestDrawStaysBelowOne) {
    math::LaggedState ring;
    ring.r[31] = 0xFFFFFFFFu;  // the first step sums r[31] and r[3]
    SharedRandomCod2 random(ring);
    // Kept as a double: as a float this fraction would round up to exactly 1.
    const double f = random_fraction_cod2(random);
    EXPECT_LT(f, 1.0);
    EXPECT_EQ(f, 2147483647.0 / 2147483648.0);
}

TEST(Cod2Draws, ADrawWhileLentIsAnInternalError) {
    SharedRandomCod2 random;
    SharedRandomCod2::Borrow lent = random.borrow();
    EXPECT_THROW((void)next_game_random(random), InternalError);
}

}  // namespace
}  // namespace brov::game::cod2

#include "game/cod1/think_weapons.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "math/math.h"

namespace brov::game::cod1 {
namespace {

constexpr double PI = 3.14159265358979323846;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The sway's sines written out as the sway once computed them inline.
std::array<float, 3> idle_sines_inline(std::int32_t time) {
    const double t = static_cast<double>(time);
    return {static_cast<float>(math::sin(0.0005 * t)), static_cast<float>(math::sin(0.0007 * t)),
            static_cast<float>(math::sin(0.001 * t))};
}

std::array<float, 4> bob_sines_inline(std::uint8_t cycle) {
    const double a = static_cast<double>(static_cast<float>(cycle) / 255.0f) * 2.0 * PI + PI / 4.0 + 4.0 * PI;
    return {static_cast<float>(math::sin(a)), static_cast<float>(math::sin(2.0 * a)),
            static_cast<float>(math::sin(4.0 * a + PI / 2.0)), static_cast<float>(math::sin(a - 0.15 * PI))};
}

// Frames of thinks as the pass asks: a run of players at one frame time,
// each with his own bob byte, the time sometimes going back (a new level)
// or jumping; every kept answer must be the inline one bit for bit.
TEST(SwaySines, KeptAnswersEqualTheSinesWorkedOutAtEveryAsk) {
    std::mt19937 rng(124);
    std::int32_t time = 0;
    std::uint8_t cycles[16] = {};
    for (int frame = 0; frame < 600; ++frame) {
        switch (rng() % 8) {
            case 0:
                time = static_cast<std::int32_t>(rng());
                break;
            case 1:
                time -= static_cast<std::int32_t>(rng() % 5000);
                break;
            default:
                time += 50;
                break;
        }
        for (int player = 0; player < 16; ++player) {
            SCOPED_TRACE(::testing::Message()
                         << "frame " << frame << " player " << player << " time " << time);
            if (rng() % 3 != 0) cycles[player] = static_cast<std::uint8_t>(cycles[player] + rng() % 40);
            const std::array<float, 3> q = idle_sines_inline(time);
            const IdleSwaySines& kept = idle_sway_sines_cod1(time);
            const IdleSwaySines fresh = idle_sway_sines_fresh_cod1(time);
            for (std::size_t i = 0; i < 3; ++i) {
                ASSERT_EQ(bits(kept.slow[i]), bits(q[i]));
                ASSERT_EQ(bits(fresh.slow[i]), bits(q[i]));
            }
            const std::array<float, 4> s = bob_sines_inline(cycles[player]);
            const BobSwaySines& bob = bob_sway_sines_cod1(cycles[player]);
            ASSERT_EQ(bits(bob.once), bits(s[0]));
            ASSERT_EQ(bits(bob.twice), bits(s[1]));
            ASSERT_EQ(bits(bob.four_times), bits(s[2]));
            ASSERT_EQ(bits(bob.behind), bits(s[3]));
        }
    }
}

TEST(SwaySines, EveryBobByteAndTheTimesAtTheEdgesOfTheRange) {
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const auto cycle = static_cast<std::uint8_t>(c);
        const std::array<float, 4> s = bob_sines_inline(cycle);
        const BobSwaySines& bob = bob_sway_sines_cod1(cycle);
        EXPECT_EQ(bits(bob.once), bits(s[0]));
        EXPECT_EQ(bits(bob.twice), bits(s[1]));
        EXPECT_EQ(bits(bob.four_times), bits(s[2]));
        EXPECT_EQ(bits(bob.behind), bits(s[3]));
    }
    for (const std::int32_t time : {0, 1, -1, 2147483647, -2147483647 - 1, 0, 0}) {
        SCOPED_TRACE(time);
        const std::array<float, 3> q = idle_sines_inline(time);
        const IdleSwaySines& kept = idle_sway_sines_cod1(time);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(bits(kept.slow[i]), bits(q[i]));
    }
}

}  // namespace
}  // namespace brov::game::cod1

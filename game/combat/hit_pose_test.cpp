/*
 * Checks the extended-precision turn against the same arithmetic in long double, and then against
 * the single-precision turn on simple numbers. The random test feeds both versions the same aims
 * and compares the results bit by bit, so the oracle has to keep the operation order and rounding
 * points of the code it checks. Where long double is not the 64-bit-mantissa format that test is
 * skipped, and only the round-number test runs.
 */
#include "game/combat/hit_pose.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>

namespace brov::game::combat {
namespace {

// The extended turn on the hardware's extended doubles, step for step.
world::SpineAim extended_turn_oracle(const world::SpineAim& current, const world::SpineAim& target, std::int32_t elapsed_ms) {
    using LD = long double;
    world::SpineAim out = current;
    // The volatile locals force each named intermediate to be stored as a long double and read
    // back.
    const volatile LD elapsed = static_cast<LD>(elapsed_ms);
    const volatile LD e = static_cast<LD>(0.36f) * elapsed;
    for (std::size_t t = 0; t < out.angles.size(); ++t) {
        for (std::size_t c = 0; c < 3; ++c) {
            const volatile LD from = current.angles[t][c];
            const volatile LD d = static_cast<LD>(target.angles[t][c]) - from;
            if (d > e) out.angles[t][c] = static_cast<float>(from + e);
            else if (d < -e) out.angles[t][c] = static_cast<float>(from - e);
            else out.angles[t][c] = target.angles[t][c];
        }
    }
    LD d[3];
    for (std::size_t c = 0; c < 3; ++c) d[c] = static_cast<LD>(target.origin[c]) - static_cast<LD>(current.origin[c]);
    const volatile LD sum = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    // The one rounding to float before the results, needed at the same place as in the tested
    // function, since the bit step starts from this value.
    const float length2 = static_cast<float>(sum);
    if (length2 == 0.0f) return out;
    const volatile LD r0 = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<std::uint32_t>(length2) >> 1));
    const volatile LD half = static_cast<LD>(length2) * static_cast<LD>(-0.5f);
    const volatile LD r = ((half * r0) * r0 + static_cast<LD>(1.5f)) * r0;
    const volatile LD k = r * (elapsed * static_cast<LD>(0.1f));
    if (!(k < 1.0L)) {
        out.origin = target.origin;
        return out;
    }
    for (std::size_t c = 0; c < 3; ++c) out.origin[c] = static_cast<float>(static_cast<LD>(current.origin[c]) + d[c] * k);
    return out;
}

TEST(ClampTurnTowardsX87, MatchesTheHardwareBitForBit) {
    // 64 mantissa digits identify the x87 format; a long double of 53 or 113 digits would round
    // differently and fail without a fault in the turn.
    if (std::numeric_limits<long double>::digits != 64) GTEST_SKIP() << "no x87 long double";
    // The fixed seed repeats the same cases on each run with a given standard library.
    std::mt19937 rng(0x165u);
    std::uniform_real_distribution<float> angle(-400.0f, 400.0f);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    // Up to 120 ms allow turns of up to 43.2 degrees and moves of about 12 units, so both clamped
    // steps and arrivals occur. Zero is included.
    std::uniform_int_distribution<std::int32_t> elapsed(0, 120);
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        world::SpineAim current{};
        world::SpineAim target{};
        for (std::size_t t = 0; t < current.angles.size(); ++t) {
            for (std::size_t c = 0; c < 3; ++c) {
                current.angles[t][c] = angle(rng);
                // Some targets near the current angle, inside one step.
                target.angles[t][c] = n % 3 == 0 ? current.angles[t][c] + place(rng) * 0.01f : angle(rng);
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            current.origin[c] = place(rng);
            // Each fifth case keeps the origin, to take the zero-distance return. Of the others,
            // even cases move it by at most 3 units an axis and odd ones by up to 60, which mixes
            // arrivals with partial steps.
            target.origin[c] = n % 5 == 0 ? current.origin[c] : current.origin[c] + place(rng) * (n % 2 == 0 ? 0.05f : 1.0f);
        }
        const std::int32_t ms = elapsed(rng);
        const world::SpineAim got = clamp_turn_towards_x87(current, target, ms);
        const world::SpineAim want = extended_turn_oracle(current, target, ms);
        for (std::size_t t = 0; t < got.angles.size(); ++t) {
            for (std::size_t c = 0; c < 3; ++c) {
                // Comparing the bits also tells 0.0 from -0.0, which a float comparison would
                // treat as equal.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got.angles[t][c]), std::bit_cast<std::uint32_t>(want.angles[t][c]));
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got.origin[c]), std::bit_cast<std::uint32_t>(want.origin[c]));
        }
    }
}

TEST(ClampTurnTowardsX87, TurnsAsTheSingleTurnOnRoundNumbers) {
    world::SpineAim current{};
    world::SpineAim target{};
    // The three components cover an angle that stays, one that rises and one that falls.
    for (auto& a : target.angles) a = {0.0f, 90.0f, -90.0f};
    target.origin = {100.0f, 0.0f, 0.0f};
    const world::SpineAim single = clamp_turn_towards(current, target, 50);
    const world::SpineAim extended = clamp_turn_towards_x87(current, target, 50);
    EXPECT_EQ(extended.angles, single.angles);
    // 50 ms allow 0.36 * 50 = 18 degrees, well short of the 90 asked for, so the angle stops at
    // the limit.
    EXPECT_EQ(extended.angles[0][1], 18.0f);
    // Only near 5, because the inverse square root is an approximation after its single
    // refinement.
    EXPECT_NEAR(extended.origin[0], 5.0f, 0.01f);
}

}  // namespace
}  // namespace brov::game::combat

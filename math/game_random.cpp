/*
 * Draws random numbers from one of two generators behind `GameRandom`, whose mode flag picks the
 * path for each integer, float and reseed. Every draw advances the state, so the number and order
 * of calls decide all later values.
 */
#include "math/game_random.h"

#include <bit>

#include "math/math.h"

namespace brov::math {
namespace {

constexpr std::uint64_t XORSHIFT_MULTIPLIER = 0x2545F4914F6CDD1Dull;
constexpr std::uint32_t LARGEST_BELOW_ONE_BITS = 0x3F7FFFFF;

// Rounding to single can reach 1.0: 2147483647 / 2^31 does, and this brings it back to the largest
// float below 1.
float cap_below_one(float f) {
    const float largest = std::bit_cast<float>(LARGEST_BELOW_ONE_BITS);
    return f > largest ? largest : f;
}

}  // namespace

LaggedState seed_crt_random(std::uint32_t seed) {
    LaggedState s;
    if (seed == 0) seed = 1;
    // The seed word is signed, as the C library holds it: a seed of 2^31 or
    // more starts negative and the first step folds it back into range.
    std::int64_t word = static_cast<std::int32_t>(seed);
    s.r[0] = seed;
    for (std::size_t i = 1; i <= 30; ++i) {
        // Multiplies by 16807 modulo 2147483647 without a large product, since 127773 * 16807 +
        // 2836 is 2147483647. A word of 1 gives hi 0, lo 1 and so 16807.
        const std::int64_t hi = word / 127773;
        const std::int64_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        s.r[i] = static_cast<std::uint32_t>(word);
    }
    s.r[31] = s.r[0];
    s.r[32] = s.r[1];
    s.r[33] = s.r[2];
    for (int i = 0; i < 310; ++i) (void)random_next_lagged(s);
    return s;
}

std::uint32_t random_next_lagged(LaggedState& state) {
    const std::size_t i = static_cast<std::size_t>(state.count % 34);
    // In a ring of 34, i + 31 is the word made 3 steps ago and i + 3 the one made 31 steps ago.
    // The first step adds r[31] and r[3].
    state.r[i] = state.r[(i + 31) % 34] + state.r[(i + 3) % 34];
    ++state.count;
    return state.r[i] >> 1;
}

GameRandom GameRandom::xorshift(std::uint64_t state) {
    GameRandom g;
    g.state_ = state == 0 ? 1 : state;
    return g;
}

GameRandom GameRandom::lagged(std::uint32_t seed) {
    GameRandom g;
    g.xorshift_ = false;
    g.lagged_ = seed_crt_random(seed);
    return g;
}

void GameRandom::reseed(std::uint64_t seed) {
    if (xorshift_) {
        // Setting the low bit avoids the stuck state 0, but pairs seeds: 4 and 5 both give state
        // 5.
        state_ = seed | 1;
    } else {
        lagged_ = seed_crt_random(static_cast<std::uint32_t>(seed));
    }
}

std::uint64_t xorshift64_star_step(std::uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * XORSHIFT_MULTIPLIER;
}

std::uint32_t bot_rng_next(std::uint64_t& state) {
    return static_cast<std::uint32_t>(xorshift64_star_step(state) >> 33);
}

std::uint64_t GameRandom::step_xorshift() { return xorshift64_star_step(state_); }

std::uint32_t GameRandom::next_int() {
    if (xorshift_) return static_cast<std::uint32_t>(step_xorshift() >> 33);
    return random_next_lagged(lagged_);
}

float GameRandom::next_float() {
    if (xorshift_) return xorshift_product_float(step_xorshift());
    const double v = static_cast<double>(random_next_lagged(lagged_)) * (1.0 / 2147483648.0);
    return cap_below_one(static_cast<float>(v));
}

float xorshift_product_float(std::uint64_t product) {
    const float scale = 0x1p-64f;
    return cap_below_one(static_cast<float>(product) * scale);
}

std::uint32_t game_random(GameRandom& source) { return source.next_int(); }

float level_random_float(GameRandom& source) { return source.next_float(); }

std::pair<float, float> random_disc_offset(GameRandom& source) {
    // The angle must be drawn before the radius; swapping the two draws changes every offset for a
    // given seed.
    const float a = 6.2831855f * source.next_float();
    const float r = source.next_float();
    return {math::cosf(a) * r, math::sinf(a) * r};
}

}  // namespace brov::math

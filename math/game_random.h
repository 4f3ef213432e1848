#pragma once
// The random source of a game host. Every random choice of the simulated game
// (spread, tracers, kicks, scatter, script randomint/randomfloat, bot choices)
// draws from one `GameRandom`, in one of two modes:
// - lagged: the additive feedback generator of the C library's random(),
//   seeded like srandom(); the CoD1 set-up uses it, so draws match the
//   retail server's for a given seed;
// - xorshift64*: fresh level states and the CoD4 level load.
// Integer draws are 31-bit, float draws are below 1. Main thread only.

#include <array>
#include <cstdint>
#include <utility>

namespace brov::math {

// The lagged generator: a ring of 34 words and the number of steps made.
struct LaggedState {
    std::array<std::uint32_t, 34> r{};
    std::uint64_t count = 0;
};

// The state seeded like srandom(seed): 0 counts as 1, 30 words by the
// 16807 multiplier modulo 2^31 - 1, three words repeated, 310 steps dropped.
LaggedState seed_crt_random(std::uint32_t seed);

// The next 31-bit value of the lagged generator.
std::uint32_t random_next_lagged(LaggedState& state);

// The start state of every fresh xorshift source (any non-zero value serves).
inline constexpr std::uint64_t FRESH_XORSHIFT_STATE = 0x9E3779B97F4A7C15ull;

// One xorshift64* step: shifts the state by 12, 25 and 27 and answers the
// state times the xorshift64* multiplier. A state of 0 stays 0.
std::uint64_t xorshift64_star_step(std::uint64_t& state);

// A bot's own random source over its state: the top 31 bits of one
// xorshift64* step, 0 to 2^31 - 1. A state of 0 stays 0 and answers 0, so the
// bot code never seeds one with 0.
std::uint32_t bot_rng_next(std::uint64_t& state);

class GameRandom {
public:
    // Xorshift mode in the fixed start state.
    GameRandom() = default;

    // Xorshift mode with `state`; 0 would stick, so it is taken as 1.
    static GameRandom xorshift(std::uint64_t state);
    // Lagged mode seeded with `seed_crt_random(seed)`.
    static GameRandom lagged(std::uint32_t seed);

    // Reseeds in the current mode: xorshift state seed | 1, or lagged seeding.
    void reseed(std::uint64_t seed);

    bool is_xorshift() const { return xorshift_; }

    // 0 to 2^31 - 1.
    std::uint32_t next_int();
    // [0, 1): at most 0.99999994 (0x3F7FFFFF).
    float next_float();

private:
    std::uint64_t step_xorshift();

    bool xorshift_ = true;
    std::uint64_t state_ = FRESH_XORSHIFT_STATE;
    LaggedState lagged_{};
};

// The draws under the names the game code uses.
std::uint32_t game_random(GameRandom& source);
float level_random_float(GameRandom& source);

// The float of one xorshift product: the product as f32 times 2^-64, capped
// below 1.
float xorshift_product_float(std::uint64_t product);

// A 2D offset in the unit disc: angle 2π·u₁, radius u₂ (not square-rooted,
// so offsets gather toward the centre), in single precision.
std::pair<float, float> random_disc_offset(GameRandom& source);

}  // namespace brov::math

#include "cod4/bullet.h"

#include <array>
#include <cstddef>

namespace brov::cod4 {

namespace {

constexpr std::int32_t RAN1_MULTIPLIER = 16807;
constexpr std::int32_t RAN1_MODULUS = 2147483647;
constexpr std::int32_t RAN1_QUOTIENT = 127773;
constexpr std::int32_t RAN1_REMAINDER = 2836;
constexpr std::size_t RAN1_TABLE_SIZE = 32;
constexpr std::int32_t RAN1_TABLE_DIVISOR = 67108864;
constexpr float RAN1_SCALE = 0x1p-31f;
// The largest float below 1: the draw nearest 2^31 would otherwise round to 1.
constexpr float RAN1_CAP = 0x1.fffffcp-1f;

// Schrage's factorisation keeps every product inside 32 bits, even for the
// one state (-2^31) that a negation cannot bring into range.
std::int32_t ran1_step(std::int32_t x) {
    const std::int32_t k = x / RAN1_QUOTIENT;
    std::int32_t y = RAN1_MULTIPLIER * (x - k * RAN1_QUOTIENT) - RAN1_REMAINDER * k;
    if (y < 0) {
        y += RAN1_MODULUS;
    }
    return y;
}

}  // namespace

float ran1_random(std::int32_t& state) {
    std::int32_t x = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(state));
    for (int i = 0; i < 8; ++i) {
        x = ran1_step(x);
    }
    std::array<std::int32_t, RAN1_TABLE_SIZE> table{};
    for (std::size_t i = RAN1_TABLE_SIZE; i-- > 0;) {
        x = ran1_step(x);
        table[i] = x;
    }
    x = ran1_step(x);
    state = x;
    const auto j = static_cast<std::size_t>(table[0] / RAN1_TABLE_DIVISOR);
    const float draw = static_cast<float>(table[j]) * RAN1_SCALE;
    return draw > RAN1_CAP ? RAN1_CAP : draw;
}

}  // namespace brov::cod4

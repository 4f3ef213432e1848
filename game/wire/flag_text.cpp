#include "game/wire/flag_text.h"

#include <algorithm>

namespace brov::game::wire {
namespace {

// Digit i covers bits 4i to 4i + 3; `set_below` bits from bit 0 are set.
std::string hex_digits_of_low_bits(std::uint64_t set_below, std::uint32_t first, std::uint32_t last) {
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    if (last > first) out.reserve(last - first);
    for (std::uint32_t i = first; i < last; ++i) {
        unsigned digit = 0;
        for (unsigned b = 0; b < 4; ++b) {
            const std::uint64_t bit = std::uint64_t{i} * 4 + b;
            if (bit < set_below) digit |= 1u << b;
        }
        out.push_back(DIGITS[digit]);
    }
    return out;
}

}  // namespace

std::string flags_to_hex_text(std::uint64_t n, std::uint32_t first, std::uint32_t last) {
    // Bits 0 to n; n + 1 cannot wrap for any bit a digit index reaches.
    const std::uint64_t set_below = n == UINT64_MAX ? n : n + 1;
    return hex_digits_of_low_bits(set_below, first, last);
}

std::string flags_to_hex_text_cod2(std::uint64_t n, std::uint32_t first, std::uint32_t last) {
    return hex_digits_of_low_bits(std::min<std::uint64_t>(n, 131), first, last);
}

}  // namespace brov::game::wire

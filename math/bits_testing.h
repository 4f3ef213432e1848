#pragma once
// The bit patterns that the math tests compare results by, so that a
// rounding difference or a sign of zero never hides behind ==
// (tests only).

#include <bit>
#include <cstdint>

namespace brov::math {

inline std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::uint64_t dbits(double d) { return std::bit_cast<std::uint64_t>(d); }

}  // namespace brov::math

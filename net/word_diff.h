#pragma once
// Which words of two states differ, as a bit mask: the first step of every
// delta writer, which then visits only the rows whose words changed.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brov::net {

// Bit i set where a[i] != b[i], for i below `count` (at most 64); both
// arrays hold at least `count` words.
inline std::uint64_t differing_words(const std::uint32_t* a, const std::uint32_t* b, std::size_t count) {
    std::uint64_t mask = 0;
    std::size_t w = 0;
#if defined(__SSE2__)
    // Four words a compare: every build targets SSE2.
    for (; w + 4 <= count; w += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + w));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + w));
        const auto equal = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y))));
        mask |= std::uint64_t{~equal & 0xFu} << w;
    }
#endif
    for (; w < count; ++w) mask |= std::uint64_t{a[w] != b[w]} << w;
    return mask;
}

}  // namespace brov::net

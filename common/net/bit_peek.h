#pragma once
// Table-driven decoders read their input a machine word at a time. Bits are
// numbered least significant first within each byte, bytes in order, as the
// message buffer writes them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace brov::net {

// The eight bytes at `p` as a little-endian word; the caller guarantees they exist.
inline std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The next `count` (at most 57) input bits at bit position `pos`; bits past
// the end read as 0.
inline std::uint64_t peek_bits(std::span<const std::uint8_t> in, std::uint64_t pos, unsigned count) {
    const std::uint64_t byte = pos >> 3;
    std::uint64_t word = 0;
    if (byte + 8 <= in.size()) {
        word = load_le64(in.data() + byte);
    } else {
        for (std::uint64_t i = byte; i < in.size(); ++i) word |= std::uint64_t{in[i]} << (8 * (i - byte));
    }
    return (word >> (pos & 7)) & ((std::uint64_t{1} << count) - 1);
}

}  // namespace brov::net

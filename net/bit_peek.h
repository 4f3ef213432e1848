#pragma once
// Table-driven decoders read their input a machine word at a time, and the
// matching encoders pack code words the same way. Bits are numbered least
// significant first within each byte, bytes in order, as the message buffer
// writes them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/byte_cursor.h"

namespace brov::net {

// The next `count` (at most 57) input bits at bit position `pos`; bits past
// the end read as 0.
inline std::uint64_t peek_bits(std::span<const std::uint8_t> in, std::uint64_t pos, unsigned count) {
    const std::uint64_t byte = pos >> 3;
    std::uint64_t word = 0;
    if (byte + 8 <= in.size()) {
        word = ByteCursor::load_u64(in.data() + byte);
    } else {
        for (std::uint64_t i = byte; i < in.size(); ++i) word |= std::uint64_t{in[i]} << (8 * (i - byte));
    }
    return (word >> (pos & 7)) & ((std::uint64_t{1} << count) - 1);
}

// The code words of `bytes`, one after another, the last byte padded with
// zero bits. `word_of(b)` gives the word for byte b: `.bits` with the first
// wire bit in bit 0 and `.length` bits long (at most 32).
template <class WordOf>
std::vector<std::uint8_t> pack_code_words(std::span<const std::uint8_t> bytes, WordOf&& word_of) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + 8);
    std::uint64_t acc = 0;
    unsigned count = 0;
    for (const std::uint8_t b : bytes) {
        const auto& w = word_of(b);
        acc |= std::uint64_t{w.bits} << count;
        count += w.length;
        if (count >= 32) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<std::uint8_t>(acc));
                acc >>= 8;
            }
            count -= 32;
        }
    }
    while (count > 0) {
        out.push_back(static_cast<std::uint8_t>(acc));
        acc >>= 8;
        count = count >= 8 ? count - 8 : 0;
    }
    return out;
}

}  // namespace brov::net

#pragma once
// Table-driven decoders read their input a machine word at a time, and the
// matching encoders pack code words the same way. Bits are numbered least
// significant first within each byte, bytes in order, as the message buffer
// writes them.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "base/byte_cursor.h"
#include "base/internal_error.h"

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

// The input from the byte of bit `from` to its end, when fewer than eight
// bytes are left there, copied with zero bytes after it, so that a peek at
// any bit before the end is one load.
class PaddedTail {
public:
    PaddedTail(std::span<const std::uint8_t> in, std::uint64_t from) : base_(from >> 3) {
        const std::size_t left = base_ < in.size() ? in.size() - static_cast<std::size_t>(base_) : 0;
        if (left > 8) internal_error("a padded tail of more than eight bytes");
        if (left != 0) std::memcpy(bytes_.data(), in.data() + base_, left);
    }
    // As `peek_bits`, for a `pos` from `from` on and before the input's end.
    std::uint64_t peek(std::uint64_t pos, unsigned count) const {
        const std::uint64_t bit = pos - base_ * 8;
        return (ByteCursor::load_u64(bytes_.data() + (bit >> 3)) >> (bit & 7)) & ((std::uint64_t{1} << count) - 1);
    }

private:
    std::array<std::uint8_t, 16> bytes_{};
    std::uint64_t base_;
};

// `value` as `N` little-endian bytes at `p`: one unaligned store on a
// little-endian machine, as the loads above.
template <unsigned N>
inline void store_le(std::uint8_t* p, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, N);
    } else {
        for (unsigned i = 0; i < N; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A code word as `word_of` below may give it.
struct PackedWord {
    std::uint32_t bits;
    std::uint32_t length;
};

// The code words of `bytes`, one after another, the last byte padded with
// zero bits. `word_of(b)` gives the word for byte b: `.bits` with the first
// wire bit in bit 0 and `.length` bits long, at most `max_length` (at most
// 14, so that four words and the seven bits still held fit a 64-bit word;
// with words of at most 11 bits, five go between stores).
// `out` is replaced by them; its room is kept, so a buffer used for message
// after message stops allocating. The words of `tail` follow those of
// `bytes`, as if the two were one run of bytes, so that a caller need not
// join them first.
template <class WordOf>
void pack_code_words_into(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes, unsigned max_length,
                          WordOf&& word_of, std::span<const std::uint8_t> tail = {}) {
    // Room for every word at its longest, and for the whole-word store that
    // may reach past the last byte written. Every byte the stores leave in
    // the kept length is written by them, so the old contents never show.
    out.resize(((bytes.size() + tail.size()) * max_length + 7) / 8 + 8);
    std::uint8_t* o = out.data();
    std::uint64_t acc = 0;  // the bits not yet passed on, from bit 0; fewer than 8 between groups
    unsigned count = 0;
    // A copy of the lookup, so that its tables' addresses stay in registers
    // rather than being read again after each store.
    const auto word_at = word_of;
    auto add = [&](std::uint8_t b) {
        const auto w = word_at(b);
        acc |= std::uint64_t{w.bits} << count;
        count += w.length;
    };
    // Whole bytes go out with one store per group; the bits of a byte not yet
    // full stay behind in `acc` and are stored again with the next group.
    auto flush = [&] {
        store_le<8>(o, acc);
        o += count >> 3;
        acc >>= count & ~7u;
        count &= 7;
    };
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    if (max_length <= 11) {
        for (; end - p >= 5; p += 5) {
            add(p[0]);
            add(p[1]);
            add(p[2]);
            add(p[3]);
            add(p[4]);
            flush();
        }
    }
    for (; end - p >= 4; p += 4) {
        add(p[0]);
        add(p[1]);
        add(p[2]);
        add(p[3]);
        flush();
    }
    for (; p != end; ++p) add(*p);
    // Each word of the tail after a store, so that the bits held never pass
    // a 64-bit word.
    for (const std::uint8_t b : tail) {
        flush();
        add(b);
    }
    flush();
    out.resize(static_cast<std::size_t>(o - out.data()) + (count + 7) / 8);
}

template <class WordOf>
std::vector<std::uint8_t> pack_code_words(std::span<const std::uint8_t> bytes, unsigned max_length,
                                          WordOf&& word_of) {
    std::vector<std::uint8_t> out;
    pack_code_words_into(out, bytes, max_length, word_of);
    return out;
}

}  // namespace brov::net

#include "net/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "net/word_diff.h"

namespace brov::net {

std::int32_t trunc_to_i32(float f) {
    if (std::isnan(f)) return 0;
    // 2^31 is exact in single precision; anything at or above it saturates.
    if (f >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(f);
}

std::int64_t trunc_to_i64(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

std::int32_t trunc_f64_to_i32(double d) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(trunc_to_i64(d), std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

namespace {

// The single-precision value nearest 65536/360, widened.
constexpr double ANGLE_TO_SHORT = static_cast<double>(182.04444885253906f);

void write_float_form(MsgBuf& msg, std::uint32_t word, unsigned n) {
    const float f = word_to_float(word);
    if (f == 0.0f) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    const std::int32_t t = trunc_to_i32(f);
    const std::int64_t biased = std::int64_t{t} + (std::int64_t{1} << (n - 1));
    if (static_cast<float>(t) == f && biased >= 0 && biased < (std::int64_t{1} << n)) {
        msg_write_bit(msg, 0);
        msg_write_bits_tail(msg, static_cast<std::uint32_t>(biased), static_cast<std::int32_t>(n));
    } else {
        msg_write_bit(msg, 1);
        msg_write_long(msg, word);
    }
}

}  // namespace

void write_angle16(MsgBuf& msg, std::uint32_t value) {
    const float f = word_to_float(value);
    if (f == 0.0f) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    const std::int64_t units = trunc_to_i64(static_cast<double>(f) * ANGLE_TO_SHORT);
    msg_write_short(msg, static_cast<std::uint16_t>(static_cast<std::uint64_t>(units)));
}

namespace {

// Single bits gathered least significant first, written at most 32 at a time.
struct PendingBitsCodec {
    std::uint64_t value = 0;
    unsigned count = 0;

    void add(MsgBuf& msg, std::uint32_t bits, unsigned n) {
        value |= std::uint64_t{bits} << count;
        count += n;
        if (count >= 32) flush(msg);
    }
    void flush(MsgBuf& msg) {
        while (count > 0) {
            const unsigned take = count < 32 ? count : 32;
            msg_write_bits(msg, static_cast<std::uint32_t>(value), static_cast<std::int32_t>(take));
            value >>= take;
            count -= take;
        }
        value = 0;
    }
};

// A changed field's value in the form of `code`, after its changed bit.
void write_delta_field_value(MsgBuf& msg, std::uint32_t new_word, std::int32_t code);

}  // namespace

void write_delta_field(MsgBuf& msg, std::uint32_t old_word, std::uint32_t new_word, std::int32_t code) {
    if (old_word == new_word) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    write_delta_field_value(msg, new_word, code);
}

namespace {

void write_delta_field_value(MsgBuf& msg, std::uint32_t new_word, std::int32_t code) {
    switch (code) {
    case CODE_ANGLE:
        write_angle16(msg, new_word);
        return;
    case CODE_FLOAT_10:
        write_float_form(msg, new_word, 10);
        return;
    case CODE_FLOAT:
        write_float_form(msg, new_word, 13);
        return;
    default:
        if (new_word == 0) {
            msg_write_bit(msg, 0);
        } else {
            msg_write_bit(msg, 1);
            msg_write_bits_tail(msg, new_word, code);
        }
        return;
    }
}

}  // namespace

void write_ps_field_value(MsgBuf& msg, std::uint32_t new_word, std::int32_t code) {
    if (code == CODE_ANGLE) {
        write_angle16(msg, new_word);
        return;
    }
    if (code == CODE_FLOAT) {
        const float f = word_to_float(new_word);
        const std::int32_t t = trunc_to_i32(f);
        if (static_cast<float>(t) == f && t >= -4096 && t <= 4095) {
            msg_write_bit(msg, 0);
            msg_write_bits_tail(msg, static_cast<std::uint32_t>(t + 4096), 13);
        } else {
            msg_write_bit(msg, 1);
            msg_write_long(msg, new_word);
        }
        return;
    }
    msg_write_bits_tail(msg, new_word, code);
}

void write_number(MsgBuf& msg, std::uint32_t n, unsigned width) {
    if (width <= 32) {
        msg_write_bits(msg, n, static_cast<std::int32_t>(width));
        return;
    }
    msg_write_bits(msg, n, 32);
    for (unsigned i = 32; i < width; ++i) msg_write_bit(msg, 0);
}

namespace {

// A changed row: its changed bit and value, after the single bits gathered
// before it.
void write_changed_row(MsgBuf& msg, PendingBitsCodec& pending, std::int32_t code, std::uint32_t new_word) {
    if (code == CODE_ANGLE || code == CODE_FLOAT_10 || code == CODE_FLOAT) {
        pending.add(msg, 1, 1);
        pending.flush(msg);
        write_delta_field_value(msg, new_word, code);
    } else if (new_word == 0) {
        pending.add(msg, 0b01, 2);
    } else {
        pending.add(msg, 0b11, 2);
        pending.flush(msg);
        msg_write_bits_tail(msg, new_word, code);
    }
}

// The fields of `write_state_fields`: `word(k)` gives the word row k carries,
// each one already checked to lie within both states.
template <typename WordOf>
void write_changed_fields(MsgBuf& msg, NetFieldTable rows, const std::uint32_t* old_words,
                          const std::uint32_t* new_words, std::size_t count, WordOf word) {
    std::size_t lc = 0;
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t w = word(k);
        if (old_words[w] != new_words[w]) {
            lc = k + 1;
            break;
        }
    }
    if (lc == 0) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    msg_write_byte(msg, static_cast<std::uint8_t>(lc));
    // The changed bits of unchanged fields, and the leading single bits of a
    // changed one, gathered and written a word at a time; gathered bits are
    // flushed before any whole byte so the stream is the same as bit by bit.
    PendingBitsCodec pending;
    for (std::size_t k = 0; k < lc; ++k) {
        const std::size_t w = word(k);
        const std::uint32_t old_word = old_words[w];
        const std::uint32_t new_word = new_words[w];
        if (old_word == new_word) {
            pending.add(msg, 0, 1);
            continue;
        }
        write_changed_row(msg, pending, rows[k].code, new_word);
    }
    pending.flush(msg);
}

// Rows that carry their own word: the rows whose words differ are found 64
// at a time, and each run of unchanged rows between them is only counted.
constexpr std::size_t MASKED_ROWS_MAX = 256;

void write_direct_fields(MsgBuf& msg, NetFieldTable rows, const std::uint32_t* old_words,
                         const std::uint32_t* new_words, std::size_t count) {
    std::array<std::uint64_t, MASKED_ROWS_MAX / 64> changed{};
    std::size_t lc = 0;
    for (std::size_t base = 0; base < count; base += 64) {
        const std::size_t n = std::min<std::size_t>(64, count - base);
        changed[base / 64] = differing_words(old_words + base, new_words + base, n);
        if (changed[base / 64] != 0) lc = base + 64 - static_cast<std::size_t>(std::countl_zero(changed[base / 64]));
    }
    if (lc == 0) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    msg_write_byte(msg, static_cast<std::uint8_t>(lc));
    PendingBitsCodec pending;
    std::size_t next = 0;
    for (std::size_t chunk = 0; chunk * 64 < lc; ++chunk) {
        for (std::uint64_t bits = changed[chunk]; bits != 0; bits &= bits - 1) {
            const std::size_t k = chunk * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            // The changed bit 0 of each unchanged row before this one.
            for (std::size_t gap = k - next; gap > 0;) {
                const std::size_t take = std::min<std::size_t>(gap, 32);
                pending.add(msg, 0, static_cast<unsigned>(take));
                gap -= take;
            }
            write_changed_row(msg, pending, rows[k].code, new_words[k]);
            next = k + 1;
        }
    }
    pending.flush(msg);
}

}  // namespace

void write_state_fields(MsgBuf& msg, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map) {
    const std::size_t shared = std::min(old_words.size(), new_words.size());
    if (map.empty()) {
        // Rows past the shorter state are never reached.
        const std::size_t count = std::min(rows.size(), shared);
        if (count <= MASKED_ROWS_MAX) {
            write_direct_fields(msg, rows, old_words.data(), new_words.data(), count);
        } else {
            write_changed_fields(msg, rows, old_words.data(), new_words.data(), count,
                                 [](std::size_t k) { return k; });
        }
        return;
    }
    const std::size_t count = std::min(rows.size(), map.size());
    for (std::size_t k = 0; k < count; ++k)
        if (map[k] >= shared) internal_error("netfield row beyond the state's words");
    write_changed_fields(msg, rows, old_words.data(), new_words.data(), count,
                         [map](std::size_t k) -> std::size_t { return map[k]; });
}

void write_state_delta(MsgBuf& msg, NetFieldTable rows, Words old_words, std::optional<Words> new_words) {
    if (!new_words) {
        msg_write_bit(msg, 1);
        return;
    }
    msg_write_bit(msg, 0);
    write_state_fields(msg, rows, old_words, *new_words);
}

void write_stats_delta(MsgBuf& msg, const std::array<std::int32_t, 6>& old_stats,
                       const std::array<std::int32_t, 6>& new_stats) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 6; ++i)
        if (old_stats[i] != new_stats[i]) mask |= 1u << i;
    if (mask == 0) {
        msg_write_bit(msg, 0);
        return;
    }
    msg_write_bit(msg, 1);
    for (unsigned i = 0; i < 6; ++i) msg_write_bit(msg, (mask >> i) & 1u);
    for (unsigned i = 0; i < 6; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const auto v = static_cast<std::uint32_t>(new_stats[i]);
        if (i == 3) {
            msg_write_bits(msg, v, 6);
        } else if (i == 5) {
            msg_write_byte(msg, static_cast<std::uint8_t>(v));
        } else {
            msg_write_short(msg, static_cast<std::uint16_t>(v));
        }
    }
}

}  // namespace brov::net

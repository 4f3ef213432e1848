#include "net/codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "net/state_delta_cache.h"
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

unsigned code_width(std::int32_t code) {
    const std::int64_t n = code < 0 ? -std::int64_t{code} : std::int64_t{code};
    return n > 32 ? 32u : static_cast<unsigned>(n);
}

void write_float_form(MsgWriter& w, std::uint32_t word, unsigned n) {
    const float f = word_to_float(word);
    if (f == 0.0f) {
        w.bit(0);
        return;
    }
    const std::int32_t t = trunc_to_i32(f);
    const std::int64_t biased = std::int64_t{t} + (std::int64_t{1} << (n - 1));
    if (static_cast<float>(t) == f && biased >= 0 && biased < (std::int64_t{1} << n)) {
        // Bit 1, bit 0, then the small value byte-tail.
        w.bits(0b01, 2);
        w.bits_tail(static_cast<std::uint32_t>(biased), n);
    } else {
        w.bits(0b11, 2);
        w.long32(word);
    }
}

// A changed field's value in the form of `code`, after its changed bit.
void write_delta_field_value(MsgWriter& w, std::uint32_t new_word, std::int32_t code) {
    switch (code) {
    case CODE_ANGLE:
        write_angle16(w, new_word);
        return;
    case CODE_FLOAT_10:
        write_float_form(w, new_word, 10);
        return;
    case CODE_FLOAT:
        write_float_form(w, new_word, 13);
        return;
    default:
        if (new_word == 0) {
            w.bit(0);
        } else {
            w.bit(1);
            w.bits_tail(new_word, code_width(code));
        }
        return;
    }
}

}  // namespace

void write_angle16(MsgWriter& w, std::uint32_t value) {
    const float f = word_to_float(value);
    if (f == 0.0f) {
        w.bit(0);
        return;
    }
    w.bit(1);
    const std::int64_t units = trunc_to_i64(static_cast<double>(f) * ANGLE_TO_SHORT);
    w.short16(static_cast<std::uint16_t>(static_cast<std::uint64_t>(units)));
}

void write_angle16(MsgBuf& msg, std::uint32_t value) {
    MsgWriter w(msg);
    write_angle16(w, value);
}

void write_delta_field(MsgWriter& w, std::uint32_t old_word, std::uint32_t new_word, std::int32_t code) {
    if (old_word == new_word) {
        w.bit(0);
        return;
    }
    w.bit(1);
    write_delta_field_value(w, new_word, code);
}

void write_delta_field(MsgBuf& msg, std::uint32_t old_word, std::uint32_t new_word, std::int32_t code) {
    MsgWriter w(msg);
    write_delta_field(w, old_word, new_word, code);
}

void write_ps_field_value(MsgWriter& w, std::uint32_t new_word, std::int32_t code) {
    if (code == CODE_ANGLE) {
        write_angle16(w, new_word);
        return;
    }
    if (code == CODE_FLOAT) {
        const float f = word_to_float(new_word);
        const std::int32_t t = trunc_to_i32(f);
        if (static_cast<float>(t) == f && t >= -4096 && t <= 4095) {
            w.bit(0);
            w.bits_tail(static_cast<std::uint32_t>(t + 4096), 13);
        } else {
            w.bit(1);
            w.long32(new_word);
        }
        return;
    }
    w.bits_tail(new_word, code_width(code));
}

void write_ps_field_value(MsgBuf& msg, std::uint32_t new_word, std::int32_t code) {
    MsgWriter w(msg);
    write_ps_field_value(w, new_word, code);
}

void write_number(MsgWriter& w, std::uint32_t n, unsigned width) {
    if (width <= 32) {
        w.bits(n, width);
        return;
    }
    w.bits(n, 32);
    for (unsigned i = 32; i < width; ++i) w.bit(0);
}

void write_number(MsgBuf& msg, std::uint32_t n, unsigned width) {
    MsgWriter w(msg);
    write_number(w, n, width);
}

namespace {

// A changed field as the writes that send it after the rows before it: its
// changed bit 1 and its value in the form of its code (what
// `write_delta_field` writes after its changed bit), as `head_bits` leading
// single bits of `head` (the changed bit, the form bits and the byte-tail's
// single bits), then `tail_bytes` whole bytes of `tail`, low byte first.
struct RowWrite {
    std::uint32_t head = 0;
    unsigned head_bits = 0;
    std::uint32_t tail = 0;
    unsigned tail_bytes = 0;
};

// The changed bit 0 of each of `count` unchanged rows.
template <typename Sink>
void write_unchanged_rows(Sink& w, std::size_t count) {
    for (; count >= 32; count -= 32) w.bits(0, 32);
    w.bits(0, static_cast<unsigned>(count));
}

// The form bits `form` of `form_bits` after the changed bit, then the
// byte-tail of `value` over `n` bits.
RowWrite row_with_tail(std::uint32_t form, unsigned form_bits, std::uint32_t value, unsigned n) {
    const unsigned lead = 1 + form_bits;
    const std::uint32_t head = 1u | (form << 1);
    if (n >= 32) return RowWrite{head, lead, value, 4};
    value &= (std::uint32_t{1} << n) - 1;
    const unsigned single = n % 8;
    return RowWrite{head | ((value & ((std::uint32_t{1} << single) - 1)) << lead), lead + single, value >> single,
                    n / 8};
}

RowWrite changed_row_write(std::int32_t code, std::uint32_t new_word) {
    if (code == CODE_ANGLE) {
        const float f = word_to_float(new_word);
        if (f == 0.0f) return RowWrite{0b01, 2, 0, 0};
        const std::int64_t units = trunc_to_i64(static_cast<double>(f) * ANGLE_TO_SHORT);
        return RowWrite{0b11, 2, static_cast<std::uint16_t>(static_cast<std::uint64_t>(units)), 2};
    }
    if (code == CODE_FLOAT_10 || code == CODE_FLOAT) {
        const unsigned n = code == CODE_FLOAT ? 13 : 10;
        const float f = word_to_float(new_word);
        if (f == 0.0f) return RowWrite{0b01, 2, 0, 0};
        const std::int32_t t = trunc_to_i32(f);
        const std::int64_t biased = std::int64_t{t} + (std::int64_t{1} << (n - 1));
        if (static_cast<float>(t) == f && biased >= 0 && biased < (std::int64_t{1} << n)) {
            return row_with_tail(0b01, 2, static_cast<std::uint32_t>(biased), n);
        }
        return RowWrite{0b111, 3, new_word, 4};
    }
    if (new_word == 0) return RowWrite{0b01, 2, 0, 0};
    return row_with_tail(0b1, 1, new_word, code_width(code));
}

// `gap` unchanged rows, then a changed row, with the gap's 0 bits and the
// row's single bits in one write where they fit: bits written one after
// another with no byte between them land where one write of them all does.
template <typename Sink>
void write_row_after_gap(Sink& w, std::size_t gap, std::int32_t code, std::uint32_t new_word) {
    const RowWrite row = changed_row_write(code, new_word);
    if (gap + row.head_bits <= 32) {
        w.bits(row.head << gap, static_cast<unsigned>(gap) + row.head_bits);
    } else {
        write_unchanged_rows(w, gap);
        w.bits(row.head, row.head_bits);
    }
    if (row.tail_bytes != 0) w.bytes_low_first(row.tail, row.tail_bytes);
}

// The fields of `write_state_fields`: `word(k)` gives the word row k carries,
// each one already checked to lie within both states.
template <typename Sink, typename WordOf>
void write_changed_fields(Sink& w, NetFieldTable rows, const std::uint32_t* old_words,
                          const std::uint32_t* new_words, std::size_t count, WordOf word) {
    std::size_t lc = 0;
    for (std::size_t k = count; k-- > 0;) {
        const std::size_t i = word(k);
        if (old_words[i] != new_words[i]) {
            lc = k + 1;
            break;
        }
    }
    if (lc == 0) {
        w.bit(0);
        return;
    }
    w.bit(1);
    w.byte(static_cast<std::uint8_t>(lc));
    std::size_t unchanged = 0;
    for (std::size_t k = 0; k < lc; ++k) {
        const std::size_t i = word(k);
        const std::uint32_t new_word = new_words[i];
        if (old_words[i] == new_word) {
            ++unchanged;
            continue;
        }
        write_row_after_gap(w, unchanged, rows[k].code, new_word);
        unchanged = 0;
    }
}

// Rows that carry their own word: the rows whose words differ are found 64
// at a time, and each run of unchanged rows between them is only counted.
constexpr std::size_t MASKED_ROWS_MAX = 256;

struct ChangedRows {
    std::array<std::uint64_t, MASKED_ROWS_MAX / 64> mask{};
    // One past the last changed row; 0 when none changed.
    std::size_t lc = 0;
};

ChangedRows changed_rows(const std::uint32_t* old_words, const std::uint32_t* new_words, std::size_t count) {
    ChangedRows changed;
    for (std::size_t base = 0; base < count; base += 64) {
        const std::size_t n = std::min<std::size_t>(64, count - base);
        const std::uint64_t bits = differing_words(old_words + base, new_words + base, n);
        changed.mask[base / 64] = bits;
        if (bits != 0) changed.lc = base + 64 - static_cast<std::size_t>(std::countl_zero(bits));
    }
    return changed;
}

// The lc byte and fields of rows that changed, the state known to differ.
template <typename Sink>
void write_changed_rows(Sink& w, NetFieldTable rows, const std::uint32_t* new_words, const ChangedRows& changed) {
    w.byte(static_cast<std::uint8_t>(changed.lc));
    std::size_t next = 0;
    for (std::size_t chunk = 0; chunk * 64 < changed.lc; ++chunk) {
        for (std::uint64_t bits = changed.mask[chunk]; bits != 0; bits &= bits - 1) {
            const std::size_t k = chunk * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            write_row_after_gap(w, k - next, rows[k].code, new_words[k]);
            next = k + 1;
        }
    }
}

// The one field writer of both sinks: a message, or the record of a pair's
// writes that the delta cache lays out for each bit position.
template <typename Sink>
void write_state_fields_to(Sink& w, NetFieldTable rows, Words old_words, Words new_words,
                           std::span<const std::uint8_t> map) {
    const std::size_t shared = std::min(old_words.size(), new_words.size());
    if (map.empty()) {
        // Rows past the shorter state are never reached.
        const std::size_t count = std::min(rows.size(), shared);
        if (count <= MASKED_ROWS_MAX) {
            const ChangedRows changed = changed_rows(old_words.data(), new_words.data(), count);
            if (changed.lc == 0) {
                w.bit(0);
                return;
            }
            w.bit(1);
            write_changed_rows(w, rows, new_words.data(), changed);
        } else {
            write_changed_fields(w, rows, old_words.data(), new_words.data(), count, [](std::size_t k) { return k; });
        }
        return;
    }
    const std::size_t count = std::min(rows.size(), map.size());
    for (std::size_t k = 0; k < count; ++k)
        if (map[k] >= shared) internal_error("netfield row beyond the state's words");
    write_changed_fields(w, rows, old_words.data(), new_words.data(), count,
                         [map](std::size_t k) -> std::size_t { return map[k]; });
}

}  // namespace

void write_state_fields(MsgWriter& w, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map) {
    write_state_fields_to(w, rows, old_words, new_words, map);
}

void write_state_fields(DeltaOps& ops, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map) {
    write_state_fields_to(ops, rows, old_words, new_words, map);
}

void write_state_fields(MsgBuf& msg, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map) {
    MsgWriter w(msg);
    write_state_fields(w, rows, old_words, new_words, map);
}

void write_state_delta(MsgWriter& w, NetFieldTable rows, Words old_words, std::optional<Words> new_words) {
    if (!new_words) {
        w.bit(1);
        return;
    }
    w.bit(0);
    write_state_fields(w, rows, old_words, *new_words);
}

void write_state_delta(MsgBuf& msg, NetFieldTable rows, Words old_words, std::optional<Words> new_words) {
    MsgWriter w(msg);
    write_state_delta(w, rows, old_words, new_words);
}

namespace {

// The one changed-state writer of both sinks, as `write_state_fields_to`.
template <typename Sink>
bool write_changed_state_to(Sink& w, NetFieldTable rows, Words old_words, Words new_words, std::uint32_t number,
                            unsigned number_bits) {
    const std::size_t count = std::min({rows.size(), old_words.size(), new_words.size()});
    if (count > MASKED_ROWS_MAX) internal_error("a state too long for the changed-state writer");
    // Most states of a frame are unchanged, and a plain compare tells that
    // sooner than the row mask.
    if (std::equal(old_words.begin(), old_words.begin() + static_cast<std::ptrdiff_t>(count), new_words.begin()))
        return false;
    const ChangedRows changed = changed_rows(old_words.data(), new_words.data(), count);
    if (changed.lc == 0) return false;
    // The number as `write_number` writes it.
    if (number_bits <= 32) {
        w.bits(number, number_bits);
    } else {
        w.bits(number, 32);
        for (unsigned i = 32; i < number_bits; ++i) w.bit(0);
    }
    // Not removed, and changed.
    w.bits(0b10, 2);
    write_changed_rows(w, rows, new_words.data(), changed);
    return true;
}

}  // namespace

bool write_changed_state(MsgWriter& w, NetFieldTable rows, Words old_words, Words new_words, std::uint32_t number,
                         unsigned number_bits) {
    return write_changed_state_to(w, rows, old_words, new_words, number, number_bits);
}

bool write_changed_state(DeltaOps& ops, NetFieldTable rows, Words old_words, Words new_words, std::uint32_t number,
                         unsigned number_bits) {
    return write_changed_state_to(ops, rows, old_words, new_words, number, number_bits);
}

void write_stats_delta(MsgWriter& w, const std::array<std::int32_t, 6>& old_stats,
                       const std::array<std::int32_t, 6>& new_stats) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 6; ++i)
        if (old_stats[i] != new_stats[i]) mask |= 1u << i;
    if (mask == 0) {
        w.bit(0);
        return;
    }
    // Bit 1, then the mask's six bits.
    w.bits(1u | (mask << 1), 7);
    for (unsigned i = 0; i < 6; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        const auto v = static_cast<std::uint32_t>(new_stats[i]);
        if (i == 3) {
            w.bits(v, 6);
        } else if (i == 5) {
            w.byte(static_cast<std::uint8_t>(v));
        } else {
            w.short16(static_cast<std::uint16_t>(v));
        }
    }
}

void write_stats_delta(MsgBuf& msg, const std::array<std::int32_t, 6>& old_stats,
                       const std::array<std::int32_t, 6>& new_stats) {
    MsgWriter w(msg);
    write_stats_delta(w, old_stats, new_stats);
}

}  // namespace brov::net

/*
 * Decodes the writers' forms back into 32-bit words. The state and stats readers start from the
 * old values and overwrite only what the stream marks as changed. No field carries its own length,
 * so the reads must follow write order with the same table and codes; one wrong code shifts what
 * follows.
 */
#pragma once
// Test-side reader of the delta-field codec: the client's half, driven by
// the same netfield tables as the writers, so that round trips check the
// writers against an independent decoding.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "net/codec.h"
#include "net/msg.h"

namespace brov::net::testing {

inline std::uint32_t read_bit(MsgReader& r) { return read_msg_bits(r, 1); }

// Reads the n % 8 low bits singly, then whole bytes above them: code 13 takes 5 bits, then a byte
// shifted up by 5.
inline std::uint32_t read_bits_tail(MsgReader& r, std::int32_t code) {
    const unsigned n = code < 0 ? (code < -32 ? 32u : static_cast<unsigned>(-code))
                                : (code > 32 ? 32u : static_cast<unsigned>(code));
    // Returning here also keeps the shifts below under 32, where they are defined.
    if (n >= 32) return msg_read_long(r);
    const unsigned single = n % 8;
    std::uint32_t v = single == 0 ? 0 : read_msg_bits(r, static_cast<std::int32_t>(single));
    for (unsigned i = 0; i < n / 8; ++i) v |= std::uint32_t{msg_read_byte(r)} << (single + 8 * i);
    // Extends the sign for negative codes: 0xFE under -8 has bit 7 set and becomes 0xFFFFFFFE,
    // which is -2.
    if (code < 0 && n > 0 && ((v >> (n - 1)) & 1u)) v |= ~((std::uint32_t{1} << n) - 1);
    return v;
}

inline std::uint32_t read_angle16(MsgReader& r) {
    if (read_bit(r) == 0) return 0;
    // Read as signed, so the result lies from -180 up to just under 180 degrees: 0xC000 is -16384
    // units, or -90. An angle comes back only modulo a turn and rounded to a unit.
    const auto units = static_cast<std::int16_t>(msg_read_short(r));
    return float_to_word(static_cast<float>(units) * (360.0f / 65536.0f));
}

inline std::uint32_t read_float_form(MsgReader& r, unsigned n) {
    if (read_bit(r) == 0) return 0;
    if (read_bit(r) == 1) return msg_read_long(r);
    // Signed 64-bit arithmetic lets the bias of 2^(n-1) take the value below zero: for n = 13, 0
    // becomes -4096 and 8191 becomes 4095.
    const auto biased = static_cast<std::int64_t>(read_bits_tail(r, static_cast<std::int32_t>(n)));
    return float_to_word(static_cast<float>(biased - (std::int64_t{1} << (n - 1))));
}

inline std::uint32_t read_delta_field(MsgReader& r, std::uint32_t old_word, std::int32_t code) {
    if (read_bit(r) == 0) return old_word;
    switch (code) {
    case CODE_ANGLE: return read_angle16(r);
    case CODE_FLOAT_10: return read_float_form(r, 10);
    case CODE_FLOAT: return read_float_form(r, 13);
    // Only integers have their zero bit read here; the angle and float readers consume their own.
    default: return read_bit(r) == 0 ? 0 : read_bits_tail(r, code);
    }
}

inline std::uint32_t read_ps_field_value(MsgReader& r, std::int32_t code) {
    if (code == CODE_ANGLE) return read_angle16(r);
    if (code == CODE_FLOAT) {
        if (read_bit(r) == 1) return msg_read_long(r);
        return float_to_word(static_cast<float>(static_cast<std::int32_t>(read_bits_tail(r, 13)) - 4096));
    }
    // Code -99 also lands here: its magnitude is above 32, so it is read as a raw long, the
    // float's full pattern.
    return read_bits_tail(r, code);
}

inline std::uint32_t read_number(MsgReader& r, unsigned width) {
    std::uint32_t n = 0;
    for (unsigned i = 0; i < width; ++i) n |= read_bit(r) << i;
    return n;
}

// The fields after the not-removed bit; `map` routes row k to word map[k].
inline std::vector<std::uint32_t> read_state_fields(MsgReader& r, NetFieldTable rows, Words old_words,
                                                    std::span<const std::uint8_t> map = {}) {
    // Rows from lc on are not in the stream and keep their old words.
    std::vector<std::uint32_t> words(old_words.begin(), old_words.end());
    if (read_bit(r) == 0) return words;
    const unsigned lc = msg_read_byte(r);
    for (unsigned k = 0; k < lc && k < rows.size(); ++k) {
        // The map moves only the word; the code still comes from row k.
        const std::size_t w = map.empty() ? k : map[k];
        if (w < words.size()) words[w] = read_delta_field(r, words[w], rows[k].code);
    }
    return words;
}

// None for a removed state.
inline std::optional<std::vector<std::uint32_t>> read_state_delta(MsgReader& r, NetFieldTable rows,
                                                                  Words old_words) {
    if (read_bit(r) == 1) return std::nullopt;
    return read_state_fields(r, rows, old_words);
}

inline std::array<std::int32_t, 6> read_stats_delta(MsgReader& r, std::array<std::int32_t, 6> stats) {
    if (read_bit(r) == 0) return stats;
    const std::uint32_t mask = read_number(r, 6);
    for (unsigned i = 0; i < 6; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        if (i == 3) stats[i] = static_cast<std::int32_t>(read_msg_bits(r, 6));
        else if (i == 5) stats[i] = msg_read_byte(r);
        else stats[i] = static_cast<std::int16_t>(msg_read_short(r));
    }
    return stats;
}

}  // namespace brov::net::testing

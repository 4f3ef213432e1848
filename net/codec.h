#pragma once
// The delta-field codec of the CoD1-family and CoD2 messages. Entity, client,
// player and HUD states travel as deltas: each field is compared with what
// the client already holds and only changed fields are sent, each in the wire
// form its bits code selects.
//
// States are held as one 32-bit word per row of their netfield table, in wire
// order: integers as their two's-complement value, floats as their bit
// pattern. Two words are equal only when every bit is equal, so +0.0 and -0.0
// differ and a NaN equals itself.
//
// Bits codes: a positive n is an n-bit integer (above 32 counts as 32); -8
// and -16 are signed 8 and 16-bit integers (the sign matters only to the
// reader); 0 is a float whose small integral values go in 13 bits, -99 one
// whose small integral values go in 10 bits; -100 is an angle in degrees sent
// as a 16-bit fraction of a turn.
//
// The writers append to a `MsgBuf`, or through a `MsgWriter` open on one
// (the same bytes), and cannot fail; a state shorter than its table is an
// internal error.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "net/msg.h"

namespace brov::net {

class DeltaOps;

// One row of a netfield table. `offset` is the byte offset of the field's
// word in brov's state record (row index times 4); the writers index by row.
struct NetField {
    std::string_view name;
    std::int32_t code = 0;
    std::uint32_t offset = 0;
};

using NetFieldTable = std::span<const NetField>;
using Words = std::span<const std::uint32_t>;

inline constexpr std::int32_t CODE_FLOAT = 0;
inline constexpr std::int32_t CODE_FLOAT_10 = -99;
inline constexpr std::int32_t CODE_ANGLE = -100;

// Widths of entity and client numbers on the wire; 1023 ends an entity list.
inline constexpr unsigned ENTITY_NUMBER_BITS = 10;
inline constexpr unsigned CLIENT_NUMBER_BITS = 6;
inline constexpr std::uint32_t ENTITY_LIST_END = 1023;

// Saturating conversions toward zero: NaN gives 0, values beyond the range
// give its nearest end.
std::int32_t trunc_to_i32(float f);
std::int64_t trunc_to_i64(double d);
std::int32_t trunc_f64_to_i32(double d);

inline float word_to_float(std::uint32_t w) { return std::bit_cast<float>(w); }
inline std::uint32_t float_to_word(float f) { return std::bit_cast<std::uint32_t>(f); }

// The angle form with its zero bit: bit 0 for +-0.0; else bit 1 and the low
// 16 bits of trunc(double(f) * 182.04444885253906) as a raw short.
void write_angle16(MsgBuf& msg, std::uint32_t value);
void write_angle16(MsgWriter& w, std::uint32_t value);

// One field: bit 0 when old and new are equal; else bit 1 and the value in
// the form of `code`.
void write_delta_field(MsgBuf& msg, std::uint32_t old_word, std::uint32_t new_word, std::int32_t code);
void write_delta_field(MsgWriter& w, std::uint32_t old_word, std::uint32_t new_word, std::int32_t code);

// The value of a changed player-state field, without a changed bit. Code 0
// has no zero shortcut (0.0 goes as the small integer 0); codes other than
// 0 and -100 send the value byte-tail with no zero bit.
void write_ps_field_value(MsgBuf& msg, std::uint32_t new_word, std::int32_t code);
void write_ps_field_value(MsgWriter& w, std::uint32_t new_word, std::int32_t code);

// An entity or client number, `width` single bits, least significant first.
void write_number(MsgBuf& msg, std::uint32_t n, unsigned width);
void write_number(MsgWriter& w, std::uint32_t n, unsigned width);

// One state against a table: new of none is a removal (bit 1); else bit 0,
// then bit 0 when no word differs, or bit 1, the byte lc (one past the last
// differing row) and the first lc fields. Rows beyond the table or either
// word list are an internal error.
void write_state_delta(MsgBuf& msg, NetFieldTable rows, Words old_words, std::optional<Words> new_words);
void write_state_delta(MsgWriter& w, NetFieldTable rows, Words old_words, std::optional<Words> new_words);

// The body of `write_state_delta` after its not-removed bit: the lc byte and
// the fields, read through `map` (row k carries word map[k]) when given.
void write_state_fields(MsgBuf& msg, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map = {});
void write_state_fields(MsgWriter& w, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map = {});
// The same writes into a pair's record (net/state_delta_cache.h).
void write_state_fields(DeltaOps& ops, NetFieldTable rows, Words old_words, Words new_words,
                        std::span<const std::uint8_t> map = {});

// The entry of a state kept on both sides, when its words differ: the number
// in `number_bits` bits, then what `write_state_delta` writes for it. Writes
// nothing and returns false when no word of the first min(rows, old, new)
// differs. At most 256 rows; more is an internal error.
bool write_changed_state(MsgWriter& w, NetFieldTable rows, Words old_words, Words new_words, std::uint32_t number,
                         unsigned number_bits);
// The same writes into a pair's record (net/state_delta_cache.h).
bool write_changed_state(DeltaOps& ops, NetFieldTable rows, Words old_words, Words new_words, std::uint32_t number,
                         unsigned number_bits);

// The six stats words of a player state: bit 0 when none changed; else bit
// 1, a 6-bit mask and each changed word (words 0, 1, 2, 4 as raw shorts, word
// 3 in 6 bits, word 5 as a raw byte).
void write_stats_delta(MsgBuf& msg, const std::array<std::int32_t, 6>& old_stats,
                       const std::array<std::int32_t, 6>& new_stats);
void write_stats_delta(MsgWriter& w, const std::array<std::int32_t, 6>& old_stats,
                       const std::array<std::int32_t, 6>& new_stats);

// Finds the first row named `name` (byte for byte); none when absent.
constexpr std::optional<std::size_t> find_row(NetFieldTable rows, std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) return i;
    return std::nullopt;
}

// The row a state field name writes: the first row named `name`, else, for a
// name that begins with "_union.", the first row named by the rest of it (the
// tables of some protocols keep a union member under its bare name). None
// when neither is found.
constexpr std::optional<std::size_t> state_field_index(NetFieldTable rows, std::string_view name) {
    constexpr std::string_view UNION = "_union.";
    if (std::optional<std::size_t> row = find_row(rows, name)) return row;
    if (name.size() > UNION.size() - 1 && name.substr(0, UNION.size()) == UNION)
        return find_row(rows, name.substr(UNION.size()));
    return std::nullopt;
}

}  // namespace brov::net

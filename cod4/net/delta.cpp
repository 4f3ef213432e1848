/*
 * Encodes single netfields for a delta message. change_code compares an old and a new word at the
 * precision of the row's wire form, and write_field_cod4 takes the resulting code and writes the
 * bits that form calls for. Many forms send an xor with the old word, so old_word must be the
 * value the client already holds. No state is kept here: whatever else a form depends on arrives
 * in the context.
 */
#include "cod4/net/delta.h"

#include "base/internal_error.h"
#include "world/entity_numbers.h"

#include <bit>
#include <cmath>
#include <limits>

namespace brov::cod4 {

namespace {

constexpr double TWO_31 = 2147483648.0;

float as_float(std::uint32_t word) { return std::bit_cast<float>(word); }

// Evaluated at compile time, so a row that points past its state stops the build.
constexpr bool tables_fit() {
    for (auto table : ENTITY_TABLES_COD4)
        for (const auto& row : table)
            if (row.offset / 4 >= ENTITY_STATE_WORDS_COD4 || row.offset % 4 != 0) return false;
    for (const auto& row : PLAYER_STATE_FIELDS_COD4)
        if (row.offset / 4 >= PLAYER_STATE_WORDS_COD4) return false;
    for (const auto& row : CLIENT_STATE_FIELDS_COD4)
        if (row.offset / 4 >= CLIENT_STATE_WORDS_COD4) return false;
    for (const auto& row : HUD_ELEM_FIELDS_COD4)
        if (row.offset / 4 >= HUD_ELEM_WORDS_COD4) return false;
    // Objective rows start one word in, after the state word, hence the extra 1.
    for (const auto& row : OBJECTIVE_FIELDS_COD4)
        if (1u + row.offset / 4u >= OBJECTIVE_WORDS_COD4) return false;
    return true;
}
static_assert(tables_fit());

// Writes a float either as a small whole number or as the xor of the raw words. Code 0 has a short
// form for zero that keeps the sign, -99 one for the all-zero word only, and -89 none.
void write_float_field(net::MsgBuf& msg, std::int32_t bits, std::uint32_t old_word, std::uint32_t new_word) {
    const unsigned width = bits == -99 ? 4 : 5;
    // Gives 2048 for -99 and 4096 otherwise, so a biased value fills 12 or 13 bits.
    const std::int32_t bound = std::int32_t{1} << (width + 7);
    const bool is_zero = (new_word & 0x7FFFFFFFu) == 0;
    if (bits == 0) {
        if (is_zero) {
            net::msg_write_bit(msg, 0);
            net::msg_write_bit(msg, new_word >> 31);
            return;
        }
        net::msg_write_bit(msg, 1);
    } else if (bits == -99) {
        net::msg_write_bit(msg, new_word != 0 ? 1 : 0);
        if (new_word == 0) return;
    }
    const float f = as_float(new_word);
    const std::int32_t r = truncate_or_indefinite(static_cast<double>(f));
    const std::int32_t m = truncate_or_indefinite(static_cast<double>(as_float(old_word)));
    // Negative zero is excluded because it equals integer 0 and would lose its sign. NaN and
    // infinity fail the equality test and go out raw.
    const bool small = new_word != 0x80000000u && static_cast<double>(r) == static_cast<double>(f) &&
                       r >= -bound && r < bound && (bits != 0 || (m >= -bound && m < bound));
    if (small) {
        // Unsigned arithmetic: the old value of a -99 field need not be small.
        const std::uint32_t t = (static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(bound)) ^
                                (static_cast<std::uint32_t>(m) + static_cast<std::uint32_t>(bound));
        // For code 0, 1.0 to 3.0 gives 4097 ^ 4099 = 2: the low 5 bits carry 2 and the byte above
        // them 0.
        net::msg_write_bit(msg, 0);
        net::msg_write_bits(msg, t, static_cast<std::int32_t>(width));
        net::msg_write_byte(msg, static_cast<std::uint8_t>(t >> width));
    } else {
        net::msg_write_bit(msg, 1);
        net::msg_write_long(msg, new_word ^ old_word);
    }
}

}  // namespace

std::int32_t saturate_to_i32(double value) {
    // NaN must be caught first: it fails both range tests, and casting it to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    if (value >= TWO_31) return std::numeric_limits<std::int32_t>::max();
    if (value <= -TWO_31 - 1.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t truncate_or_indefinite(double value) {
    if (std::isnan(value) || value >= TWO_31 || value <= -TWO_31 - 1.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Only the low 16 bits are kept, so full turns vanish: 90 and 450 degrees both give 16384.
std::uint16_t angle_change_key(std::uint32_t word) {
    return static_cast<std::uint16_t>(saturate_to_i32(static_cast<double>(as_float(word)) * 182.04444885253906));
}

// Multiplies in float, unlike angle_change_key, and gives 0 for NaN or an out-of-range product.
// The two can differ: a huge positive angle has key 65535 but wire value 0.
std::uint16_t angle_wire_value(std::uint32_t word) {
    const float a = as_float(word) * 182.04445f;
    if (std::isnan(a) || a >= 2147483648.0f || a < -2147483648.0f) return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(a));
}

// Halves go up, not away from zero: 1.5 gives 2 and -1.5 gives -1.
std::int32_t origin_round(std::uint32_t word) {
    return saturate_to_i32(std::floor(static_cast<double>(as_float(word)) + 0.5));
}

std::uint8_t change_code(const NetFieldCod4& row, std::uint32_t old_word, std::uint32_t new_word) {
    if (old_word == new_word) return CHANGE_NONE;
    switch (row.bits) {
    case -100:
    case -87:
        return angle_change_key(old_word) == angle_change_key(new_word) ? CHANGE_NONE : CHANGE_SET;
    // Signed division drops the remainder, so 150 and 199 both give 1 and count as unchanged.
    case -95:
        return static_cast<std::int32_t>(old_word) / 100 == static_cast<std::int32_t>(new_word) / 100 ? CHANGE_NONE
                                                                                                      : CHANGE_SET;
    case -92:
    case -91:
    case -90:
        return origin_round(old_word) == origin_round(new_word) ? CHANGE_NONE : CHANGE_SET;
    case -85:
        return nonzero_change_code(row, old_word, new_word);
    default:
        return CHANGE_SET;
    }
}

// Never returns CHANGE_NONE, so the caller must rule out equal words first, as change_code does.
std::uint8_t nonzero_change_code(const NetFieldCod4& row, std::uint32_t old_word, std::uint32_t new_word) {
    if (row.bits != -85 || ((old_word ^ new_word) & 0x00FFFFFFu) != 0) return CHANGE_SET;
    const std::uint32_t old_alpha = old_word >> 24;
    const std::uint32_t new_alpha = new_word >> 24;
    if ((old_alpha == 0 && new_alpha == 255) || (old_alpha == 255 && new_alpha == 0)) return CHANGE_ALPHA_FLIP;
    return CHANGE_SET;
}

void write_field_cod4(net::MsgBuf& msg, const WireContextCod4& ctx, const NetFieldCod4& row,
                      std::uint32_t old_word, std::uint32_t new_word, std::uint8_t code) {
    // A HINT_ALWAYS row has no changed bit, so its value follows even when the code is
    // CHANGE_NONE.
    if (row.hint != HINT_ALWAYS) {
        net::msg_write_bit(msg, code != CHANGE_NONE ? 1 : 0);
        if (code == CHANGE_NONE) return;
    }
    // The flip needs no alpha on the wire: the new one is whichever of 0 and 255 the old one was
    // not. Case -85 opens with a 0 bit to tell itself apart.
    if (code == CHANGE_ALPHA_FLIP) {
        net::msg_write_bit(msg, 1);
        return;
    }
    const float f = as_float(new_word);
    switch (row.bits) {
    case 0:
    case -99:
    case BITS_FLOAT_NO_ZERO_BIT:
        write_float_field(msg, row.bits, old_word, new_word);
        return;
    case -100:
        net::msg_write_bit(msg, new_word != 0 ? 1 : 0);
        if (new_word == 0) return;
        [[fallthrough]];
    case -87:
        net::msg_write_short(msg, angle_wire_value(new_word));
        return;
    case -98: {
        const std::uint32_t d = old_word ^ new_word;
        // One flipped bit is sent as its position: 0x10 to 0x12 sends 1. The test also keeps out d
        // == 0, where countr_zero would give 32 and overflow 5 bits.
        if (std::popcount(d) == 1) {
            net::msg_write_bit(msg, 0);
            net::msg_write_bits(msg, static_cast<std::uint32_t>(std::countr_zero(d)), 5);
        } else {
            net::msg_write_bit(msg, 1);
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word));
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word >> 8));
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word >> 16));
        }
        return;
    }
    case -97: {
        // Unsigned on purpose: a time later than server_time wraps to a large value and takes the
        // long form. At server time 1000, 900 is sent as 100, while 1010 is sent whole.
        const std::uint32_t d = ctx.server_time - new_word;
        if (d < 256) {
            net::msg_write_bit(msg, 0);
            net::msg_write_bits(msg, d, 8);
        } else {
            net::msg_write_bit(msg, 1);
            net::msg_write_long(msg, new_word);
        }
        return;
    }
    case -96:
        if (new_word == 0) {
            net::msg_write_bits(msg, 2, 2);
        } else if (new_word == world::ENTITY_NUM_WORLD) {
            net::msg_write_bit(msg, 1);
        } else {
            // The low two of these four bits are zero, which sets this form apart from the other
            // two. The rest is a 10-bit number: 70 sends 8 (low bits 2), then the byte 17, and 17
            // * 4 + 2 = 70.
            net::msg_write_bits(msg, (new_word * 4) & 12, 4);
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word >> 2));
        }
        return;
    case -95:
        net::msg_write_bits(msg, static_cast<std::uint32_t>(static_cast<std::int32_t>(new_word) / 100), 7);
        return;
    case -94:
    case -93:
        net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word));
        return;
    case -92:
    case -91:
    case -90: {
        if (ctx.full_origin) {
            net::msg_write_long(msg, new_word);
            return;
        }
        const std::int32_t r = origin_round(new_word);
        const std::int32_t t = origin_round(old_word);
        // Widened to 64 bits because two saturated origins can differ by more than 32 bits hold.
        const std::int64_t d = std::int64_t{r} - t;
        if (d >= -64 && d <= 63) {
            net::msg_write_bit(msg, 0);
            net::msg_write_bits(msg, static_cast<std::uint32_t>(d + 64), 7);
        } else {
            const std::size_t axis = row.bits == -92 ? 0 : (row.bits == -91 ? 1 : 2);
            // This cast truncates toward zero where origin_round floors: -10.7 gives -10 here, not
            // -11.
            const std::uint32_t b = static_cast<std::uint32_t>(
                saturate_to_i32(static_cast<double>(at(ctx.reference_origin, axis)) + 0.5));
            const std::uint32_t ur = static_cast<std::uint32_t>(r);
            const std::uint32_t ut = static_cast<std::uint32_t>(t);
            net::msg_write_bit(msg, 1);
            // Both values are taken relative to the reference and biased into 16 bits. With
            // reference 1000, 900 to 1100 sends 32668 ^ 32868 = 65528. Unsigned arithmetic lets
            // the offsets wrap.
            net::msg_write_bits(msg, ((ut - b) + 32768u) ^ ((ur - b) + 32768u), 16);
        }
        return;
    }
    case -88:
        net::msg_write_long(msg, new_word ^ old_word);
        return;
    case -86: {
        // Steps of 0.1 counted from 1.4: 2.0 gives 6, and 5 bits reach up to 4.5.
        const double scaled = std::floor((static_cast<double>(f) - 1.399999976158142) * 10.0 + 0.5);
        net::msg_write_bits(msg, static_cast<std::uint32_t>(saturate_to_i32(scaled)), 5);
        return;
    }
    case -85:
        net::msg_write_bit(msg, 0);
        if (((old_word ^ new_word) & 0x00FFFFFFu) == 0) {
            net::msg_write_bit(msg, 1);
        } else {
            net::msg_write_bit(msg, 0);
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word));
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word >> 8));
            net::msg_write_byte(msg, static_cast<std::uint8_t>(new_word >> 16));
        }
        // Only the top five bits of alpha are sent, so 200 goes out as 25.
        net::msg_write_bits(msg, new_word >> 27, 5);
        return;
    default:
        // Codes without a case of their own, negative ones such as -8 and -16 included, land here.
        // Zero costs one bit; otherwise the xor follows, so 5 to 7 sends 2.
        net::msg_write_bit(msg, new_word != 0 ? 1 : 0);
        if (new_word != 0) net::msg_write_bits_tail(msg, new_word ^ old_word, row.bits);
        return;
    }
}

}  // namespace brov::cod4

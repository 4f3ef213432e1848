#pragma once
// Test-side reader of the CoD4 wire forms, driven by the same netfield tables
// as the writers, so round trips check the writers against an independent
// decoding of each form. Included by tests only.
//
// Lossy forms decode to a canonical value: the colour's alpha from its top
// five bits as (a5 << 3) | (a5 >> 2), the font scale from its 5-bit step
// (`font_scale_from_code`), a non-zero angle whose wire value is 0 as the
// float with bit pattern 1 (what the quantisation stores). Tests draw their
// random values from those canonical sets.

#include "cod4/net/delta.h"
#include "common/net/msg.h"

#include <bit>
#include <cstdint>

namespace brov::cod4::testing {

inline float font_scale_from_code(std::uint32_t code) {
    return static_cast<float>(1.399999976158142 + static_cast<double>(code) * 0.1);
}

inline std::uint32_t angle_from_wire(std::uint16_t value) {
    const float f = static_cast<float>(static_cast<std::int16_t>(value)) * 0.0054931640625f;
    return std::bit_cast<std::uint32_t>(f);
}

inline std::uint32_t read_bits(net::MsgReader& in, int n) { return net::read_msg_bits(in, n); }
inline std::uint32_t read_bit(net::MsgReader& in) { return net::read_msg_bits(in, 1); }

// The byte-tail form of |bits| bits, sign-extended for a negative code.
inline std::uint32_t read_tail(net::MsgReader& in, std::int32_t bits) {
    const int n = bits < 0 ? -bits : bits;
    if (n >= 32) return net::msg_read_long(in);
    const int single = n % 8;
    std::uint32_t v = single ? read_bits(in, single) : 0;
    for (int k = 0; k < n / 8; ++k) v |= std::uint32_t{net::msg_read_byte(in)} << (single + 8 * k);
    if (bits < 0 && n > 0 && ((v >> (n - 1)) & 1)) v |= ~std::uint32_t{0} << n;
    return v;
}

inline std::uint32_t read_field_cod4(net::MsgReader& in, const WireContextCod4& ctx, const NetFieldCod4& row,
                                     std::uint32_t old_word) {
    if (row.hint != HINT_ALWAYS && !read_bit(in)) return old_word;
    switch (row.bits) {
    case 0:
    case -99:
    case BITS_FLOAT_NO_ZERO_BIT: {
        if (row.bits == 0 && !read_bit(in)) return read_bit(in) ? 0x80000000u : 0u;
        if (row.bits == -99 && !read_bit(in)) return 0;
        if (read_bit(in)) return net::msg_read_long(in) ^ old_word;
        const int w = row.bits == -99 ? 4 : 5;
        const std::uint32_t bound = 1u << (w + 7);
        std::uint32_t t = read_bits(in, w);
        t |= std::uint32_t{net::msg_read_byte(in)} << w;
        const std::uint32_t m =
            static_cast<std::uint32_t>(truncate_or_indefinite(static_cast<double>(std::bit_cast<float>(old_word))));
        const std::uint32_t ro = (t ^ (m + bound)) & ((1u << (w + 8)) - 1);
        const auto r = static_cast<std::int32_t>(ro) - static_cast<std::int32_t>(bound);
        return std::bit_cast<std::uint32_t>(static_cast<float>(r));
    }
    case -100:
        if (!read_bit(in)) return 0;
        {
            const std::uint16_t s = net::msg_read_short(in);
            return s == 0 ? 1u : angle_from_wire(s);
        }
    case -87:
        return angle_from_wire(net::msg_read_short(in));
    case -98:
        if (!read_bit(in)) return old_word ^ (1u << read_bits(in, 5));
        {
            std::uint32_t v = net::msg_read_byte(in);
            v |= std::uint32_t{net::msg_read_byte(in)} << 8;
            v |= std::uint32_t{net::msg_read_byte(in)} << 16;
            return v;
        }
    case -97:
        if (!read_bit(in)) return ctx.server_time - read_bits(in, 8);
        return net::msg_read_long(in);
    case -96:
        if (read_bit(in)) return 1022;
        if (read_bit(in)) return 0;
        {
            const std::uint32_t low = read_bits(in, 2);
            return (std::uint32_t{net::msg_read_byte(in)} << 2) | low;
        }
    case -95:
        return read_bits(in, 7) * 100;
    case -94:
    case -93:
        return net::msg_read_byte(in);
    case -92:
    case -91:
    case -90: {
        if (ctx.full_origin) return net::msg_read_long(in);
        const std::int32_t t = origin_round(old_word);
        std::int32_t r;
        if (!read_bit(in)) {
            r = t + static_cast<std::int32_t>(read_bits(in, 7)) - 64;
        } else {
            const std::size_t axis = row.bits == -92 ? 0 : (row.bits == -91 ? 1 : 2);
            const auto b = static_cast<std::uint32_t>(
                saturate_to_i32(static_cast<double>(ctx.reference_origin[axis]) + 0.5));
            const std::uint32_t x = read_bits(in, 16);
            const std::uint32_t ro = (x ^ ((static_cast<std::uint32_t>(t) - b) + 32768u)) & 0xFFFFu;
            r = static_cast<std::int32_t>(ro - 32768u + b);
        }
        return std::bit_cast<std::uint32_t>(static_cast<float>(r));
    }
    case -88:
        return net::msg_read_long(in) ^ old_word;
    case -86:
        return std::bit_cast<std::uint32_t>(font_scale_from_code(read_bits(in, 5)));
    case -85: {
        if (read_bit(in)) return old_word ^ 0xFF000000u;
        std::uint32_t rgb;
        if (read_bit(in)) {
            rgb = old_word & 0x00FFFFFFu;
        } else {
            rgb = net::msg_read_byte(in);
            rgb |= std::uint32_t{net::msg_read_byte(in)} << 8;
            rgb |= std::uint32_t{net::msg_read_byte(in)} << 16;
        }
        const std::uint32_t a5 = read_bits(in, 5);
        return rgb | (((a5 << 3) | (a5 >> 2)) << 24);
    }
    default:
        if (!read_bit(in)) return 0;
        return read_tail(in, row.bits) ^ old_word;
    }
}

}  // namespace brov::cod4::testing

#pragma once
// The CoD2 usercmd record and its decoder: the CoD1 header and masks (see
// net/usercmd_bits.h), a wider buttons field, a second weapon index and no
// up move.

#include <array>
#include <cstdint>

#include "net/msg.h"

namespace brov::cod2 {

// The 24-byte CoD2 usercmd, fields in record order.
struct Cod2UserCmd {
    std::int32_t server_time = 0;  // ms
    std::uint32_t buttons = 0;
    // 16-bit angle units; a decoded angle is 0..65535.
    std::array<std::int32_t, 3> angles{};
    std::uint8_t weapon = 0;        // 7 bits on the wire
    std::uint8_t second_index = 0;  // 7 bits on the wire
    std::int8_t forward_move = 0;   // -127, 0 or 127 when decoded
    std::int8_t right_move = 0;
};
static_assert(sizeof(Cod2UserCmd) == 24);

// Decodes one usercmd at the reader's position against `previous`. It never
// fails: a record comes back in every case, and the caller judges the
// reader's `overflowed` flag itself.
Cod2UserCmd decode_usercmd_cod2(net::MsgReader& reader, std::uint32_t key, const Cod2UserCmd& previous);

}  // namespace brov::cod2

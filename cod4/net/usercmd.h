#pragma once
// The CoD4 usercmd record and its decoder: the CoD1 header and masks (see
// net/usercmd_bits.h), then numbered fields 0 to 10, each behind a presence
// bit, the last four gated by buttons bits.

#include <array>
#include <cstdint>
#include <span>

#include "net/msg.h"
#include "net/usercmd_bits.h"

namespace brov::cod4 {

// The 24-byte CoD4 usercmd, fields in record order. The bytes and the word
// after the angles are known only by the wire field that fills them.
struct Cod4UserCmd {
    std::int32_t server_time = 0;  // ms
    std::uint32_t buttons = 0;
    std::array<std::uint16_t, 3> angles{};
    std::uint8_t field7 = 0;
    std::uint8_t field8 = 0;
    std::uint16_t field9 = 0;
    std::uint8_t field5 = 0;       // 7 bits on the wire
    std::uint8_t field6 = 0;       // 7 bits on the wire
    std::int8_t forward_move = 0;  // -127, 0 or 127 when decoded
    std::int8_t right_move = 0;
    std::uint8_t field10 = 0;
    // Never written by the decoder: it keeps the previous command's value.
    std::uint8_t last = 0;
};
static_assert(sizeof(Cod4UserCmd) == 24);

// Most presence bits one usercmd can carry: fields 0 to 10.
inline constexpr std::size_t COD4_USERCMD_FIELDS = 11;

struct Cod4UsercmdDecode {
    Cod4UserCmd cmd;
    // The presence bits of the numbered fields in the order read (0 or 1);
    // a field gated off contributes none.
    std::array<std::uint8_t, COD4_USERCMD_FIELDS> present{};
    std::uint8_t present_count = 0;
    // `server_time` came as a byte added to the previous time.
    bool time_delta = false;
    net::UsercmdBranch branch = net::UsercmdBranch::Unchanged;

    std::span<const std::uint8_t> present_flags() const { return {present.data(), present_count}; }
};

// Decodes one usercmd at the reader's position against `previous`. It never
// fails; the caller checks the reader's `overflowed` flag after the batch.
Cod4UsercmdDecode decode_usercmd_cod4(net::MsgReader& reader, std::uint32_t key, const Cod4UserCmd& previous);

// The 16-bit angle of (`view` - `delta`) degrees: in double precision, +0.5,
// narrowed to single precision, truncated (NaN 0), low 16 bits.
std::uint16_t usercmd_angle_cod4(float view, float delta);

}  // namespace brov::cod4

#pragma once
// The CoD1/UO usercmd record and its decoder: one usercmd of a client's move batch, delta-
// coded against the previous command and scrambled with the message's key
// (see net/usercmd_bits.h for the header and the keyed reads).

#include <array>
#include <cstdint>

#include "base/error.h"
#include "cod1/protocol.h"
#include "net/msg.h"

namespace brov::cod1 {

// The 24-byte CoD1 usercmd, fields in record order.
struct UserCmdCod1 {
    std::int32_t server_time = 0;  // ms
    std::array<std::int32_t, 3> angles{};
    std::uint8_t buttons = 0;
    std::uint8_t wbuttons = 0;
    std::uint8_t weapon = 0;
    std::uint8_t flags = 0;
    std::int8_t forward_move = 0;
    std::int8_t right_move = 0;
    std::int8_t up_move = 0;
    std::uint8_t last = 0;
};

// A CoD1-family client's session as the move and the game rules read it;
// the values are the game record's session byte.
enum class LifeState : std::uint8_t { Playing = 0, Spectating = 1, Intermission = 2 };

// The wire width of `weapon`: 7 bits under protocol 22 (United Offensive),
// 6 under protocols 1 and 6.
unsigned usercmd_weapon_bits(const Cod1Protocol& profile);

// Decodes one usercmd at the reader's position against `previous` (the
// batch's previous command, or the client's last accepted one for the
// first). On success the reader stands after it. When the reader overflowed
// while the usercmd was read, or already had, fails with "message ended
// inside the usercmd ({} branch)" naming the branch the bits chose, bits past
// the end counting as zero; the caller abandons the message.
Result<UserCmdCod1> decode_usercmds_cod1(net::MsgReader& reader, const Cod1Protocol& profile,
                                                std::uint32_t key, const UserCmdCod1& previous);

}  // namespace brov::cod1

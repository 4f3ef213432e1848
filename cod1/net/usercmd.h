#pragma once
// The CoD1/UO usercmd decoder: one usercmd of a client's move batch, delta-
// coded against the previous command and scrambled with the message's key
// (see net/usercmd_bits.h for the header and the keyed reads).

#include <cstdint>

#include "base/error.h"
#include "cod1/protocol.h"
#include "net/msg.h"
#include "world/collision/pmove_cod1.h"

namespace brov::cod1 {

// The wire width of `weapon`: 7 bits under protocol 22 (United Offensive),
// 6 under protocols 1 and 6.
unsigned usercmd_weapon_bits(const Cod1Protocol& profile);

// Decodes one usercmd at the reader's position against `previous` (the
// batch's previous command, or the client's last accepted one for the
// first). On success the reader stands after it. When the reader overflowed
// while the usercmd was read, or already had, fails with "message ended
// inside the usercmd ({} branch)" naming the branch the bits chose, bits past
// the end counting as zero; the caller abandons the message.
Result<world::UserCmdCod1> decode_usercmds_cod1(net::MsgReader& reader, const Cod1Protocol& profile,
                                                std::uint32_t key, const world::UserCmdCod1& previous);

}  // namespace brov::cod1

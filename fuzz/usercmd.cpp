// Feeds arbitrary bits and keys into the usercmd decoders of the three
// games, a batch at a time as the client-message readers do, and checks what
// the decoders promise on any input: CoD1 fails exactly when the message ran
// out, a decoded angle is 16 bits, a decoded move is -127, 0 or 127, and the
// reader never passes the end.
//
// Input: four bytes of key (low byte first), one byte choosing the CoD1
// protocol (low two bits) and the batch length (the rest, 1 to 32 commands),
// then the message.
#include "cod1/net/usercmd.h"
#include "cod2/net/usercmd.h"
#include "cod4/net/usercmd.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_usercmd {

namespace {

using namespace brov;

bool is_move(std::int8_t v) { return v == 0 || v == 127 || v == -127; }

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint32_t key = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
                              std::uint32_t{data[3]} << 24;
    const cod1::Cod1Protocol& profile = (data[4] & 3) == 0   ? cod1::cod1_protocol_1_1()
                                        : (data[4] & 3) == 1 ? cod1::cod1_protocol_1_5()
                                                             : cod1::cod1_protocol_uo();
    const unsigned batch = ((data[4] >> 2) & 31u) + 1;
    const std::span<const std::uint8_t> message(data + 5, size - 5);

    {
        net::MsgReader reader(message);
        brov::cod1::UserCmdCod1 previous;
        for (unsigned i = 0; i < batch; ++i) {
            const bool was_overflowed = reader.overflowed();
            Result<brov::cod1::UserCmdCod1> cmd = cod1::decode_usercmds_cod1(reader, profile, key, previous);
            check(cmd.has_value() == !reader.overflowed());
            if (was_overflowed) check(!cmd.has_value());
            check(reader.byte_cursor() <= reader.size());
            if (!cmd) break;
            for (const std::int32_t a : cmd->angles) check(a >= 0 && a <= 0xFFFF);
            check(is_move(cmd->forward_move) && is_move(cmd->right_move) && is_move(cmd->up_move));
            check(cmd->weapon < (1u << cod1::usercmd_weapon_bits(profile)));
            previous = *cmd;
        }
    }
    {
        net::MsgReader reader(message);
        cod2::Cod2UserCmd previous;
        for (unsigned i = 0; i < batch; ++i) {
            previous = cod2::decode_usercmd_cod2(reader, key, previous);
            check(reader.byte_cursor() <= reader.size());
            for (const std::int32_t a : previous.angles) check(a >= 0 && a <= 0xFFFF);
            check(is_move(previous.forward_move) && is_move(previous.right_move));
            check(previous.weapon < 128 && previous.second_index < 128);
        }
    }
    {
        net::MsgReader reader(message);
        cod4::Cod4UserCmd previous;
        for (unsigned i = 0; i < batch; ++i) {
            const cod4::Cod4UsercmdDecode d = cod4::decode_usercmd_cod4(reader, key, previous);
            check(reader.byte_cursor() <= reader.size());
            check(d.present_count <= cod4::COD4_USERCMD_FIELDS);
            check(d.branch != net::UsercmdBranch::Unchanged || d.present_count == 0);
            check(d.branch != net::UsercmdBranch::Compact || d.present_count == 3);
            check(is_move(d.cmd.forward_move) && is_move(d.cmd.right_move));
            check(d.cmd.field5 < 128 && d.cmd.field6 < 128);
            previous = d.cmd;
        }
    }
    return 0;
}

}  // namespace brov_fuzz_usercmd

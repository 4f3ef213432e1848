/*
 * Decodes one usercmd by copying the previous command and overwriting just the fields the chosen
 * branch carries. The header comes first because its time, branch, masks and button bit steer the
 * rest. The optional fields follow in wire order, since each read moves the reader on to the next.
 * Overflow is checked once, at the end, so a partly read command is never returned.
 */
#include "cod1/net/usercmd.h"

#include "net/usercmd_bits.h"

namespace brov::cod1 {

using net::UsercmdBranch;

unsigned usercmd_weapon_bits(const Cod1Protocol& profile) { return profile.number == 22 ? 7u : 6u; }

Result<UserCmdCod1> decode_usercmds_cod1(net::MsgReader& reader, const Cod1Protocol& profile,
                                                std::uint32_t key, const UserCmdCod1& previous) {
    // flags and last have no read below, so they pass unchanged from command to command.
    UserCmdCod1 cmd = previous;
    const net::UsercmdHeader h = net::read_usercmd_header(reader, key, previous.server_time);
    cmd.server_time = h.server_time;
    if (h.branch != UsercmdBranch::Unchanged) {
        const bool full = h.branch == UsercmdBranch::Full;
        const std::uint32_t mask = h.branch_mask;
        const std::uint32_t kt = h.kt;
        // The header bit replaces bit 0 alone; bits 1 to 7 stay unless the full branch reads a
        // buttons field.
        cmd.buttons = static_cast<std::uint8_t>((previous.buttons & ~1u) | h.button0);
        for (int i = 0; i < 2; ++i) cmd.angles[i] = net::read_keyed_angle(reader, mask, previous.angles[i]);
        std::uint32_t codes = net::codes_of_moves(previous.forward_move, previous.right_move);
        // The compact branch leaves absent moves exactly as they were; the
        // full one always goes through the codes.
        if (net::read_optional_keyed(reader, 4, mask, codes) || full) {
            const net::MoveAxes moves = net::moves_from_codes(codes);
            cmd.forward_move = moves.forward;
            cmd.right_move = moves.right;
        }
        if (full) {
            cmd.angles[2] = net::read_keyed_angle(reader, kt, previous.angles[2]);

            std::uint32_t buttons = 0;
            if (net::read_optional_keyed(reader, 6, kt, buttons)) {
                // The 6-bit field fills bits 1 to 6 and the old bit 7 is dropped: 0x2A with bit 0
                // clear gives 0x54.
                cmd.buttons = static_cast<std::uint8_t>((cmd.buttons & 1u) | (buttons << 1));
            }
            std::uint32_t extra = previous.wbuttons;
            net::read_optional_keyed(reader, 8, kt, extra);
            cmd.wbuttons = static_cast<std::uint8_t>(extra);

            // Even when absent, up_move goes through its code, so an analogue -11 comes out as
            // -127.
            std::uint32_t up = net::move_code_of(previous.up_move);
            net::read_optional_keyed(reader, 2, kt, up);
            cmd.up_move = net::move_from_code(up);

            std::uint32_t weapon = previous.weapon;
            net::read_optional_keyed(reader, usercmd_weapon_bits(profile), kt, weapon);
            cmd.weapon = static_cast<std::uint8_t>(weapon);
        }
    }
    if (reader.overflowed()) {
        return make_error("message ended inside the usercmd ({} branch)", net::usercmd_branch_name(h.branch));
    }
    return cmd;
}

}  // namespace brov::cod1

/*
 * Rebuilds a command from a keyed bit stream by overwriting a copy of the previous one. The header
 * gives the time, the branch and the masks, and the branch decides how many optional fields
 * follow. Fields are read in wire order, since each one starts where the last ended.
 */
#include "cod2/net/usercmd.h"

#include "net/usercmd_bits.h"

namespace brov::cod2 {

using net::UsercmdBranch;

Cod2UserCmd decode_usercmd_cod2(net::MsgReader& reader, std::uint32_t key, const Cod2UserCmd& previous) {
    Cod2UserCmd cmd = previous;
    const net::UsercmdHeader h = net::read_usercmd_header(reader, key, previous.server_time);
    cmd.server_time = h.server_time;
    if (h.branch == UsercmdBranch::Unchanged) return cmd;
    const std::uint32_t mask = h.branch_mask;
    const std::uint32_t kt = h.kt;
    cmd.buttons = (previous.buttons & ~1u) | h.button0;
    for (int i = 0; i < 2; ++i) cmd.angles[i] = net::read_keyed_angle(reader, mask, previous.angles[i]);
    // Unlike CoD1, an absent move field re-derives in both branches.
    std::uint32_t codes = net::codes_of_moves(previous.forward_move, previous.right_move);
    // An absent field leaves `codes` as derived from the previous moves, so an old 50 and -11
    // still come back as 127 and -127.
    net::read_optional_keyed(reader, 4, mask, codes);
    const net::MoveAxes moves = net::moves_from_codes(codes);
    cmd.forward_move = moves.forward;
    cmd.right_move = moves.right;
    if (h.branch == UsercmdBranch::Compact) return cmd;

    cmd.angles[2] = net::read_keyed_angle(reader, kt, previous.angles[2]);

    std::uint32_t buttons = 0;
    // A present field replaces bits 1 to 31 as a whole: 0x3FFFF becomes 0x7FFFE, and the old bits
    // 19 to 31 are lost.
    if (net::read_optional_keyed(reader, 18, kt, buttons)) cmd.buttons = (cmd.buttons & 1u) | (buttons << 1);

    std::uint32_t weapon = previous.weapon;
    net::read_optional_keyed(reader, 7, kt, weapon);
    cmd.weapon = static_cast<std::uint8_t>(weapon);

    std::uint32_t second = previous.second_index;
    net::read_optional_keyed(reader, 7, kt, second);
    cmd.second_index = static_cast<std::uint8_t>(second);
    return cmd;
}

}  // namespace brov::cod2

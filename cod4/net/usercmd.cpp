/*
 * Decodes one command as a change against the previous one: a copy of the previous record is
 * overwritten field by field, so whatever the message leaves out keeps its old value. The shared
 * header reader yields the time, the branch and the masks, and the branch decides how far decoding
 * goes. Reads must follow the wire order exactly, since each one moves the same reader on.
 */
#include "cod4/net/usercmd.h"

#include "net/codec.h"

namespace brov::cod4 {

using net::UsercmdBranch;

namespace {

// Reads one numbered field behind its presence bit and records the bit.
struct FieldReader {
    net::MsgReader& reader;
    Cod4UsercmdDecode& out;

    template <typename T>
    void read(unsigned bits, std::uint32_t mask, T& field) {
        // Seeded with the current field, so an absent field writes back what it held.
        std::uint32_t value = field;
        record(net::read_optional_keyed(reader, bits, mask, value));
        field = static_cast<T>(value);
    }
    // The bit-packed byte: eight single bits even though it is a whole byte.
    void read_packed_byte(std::uint32_t mask, std::uint8_t& field) {
        const bool present = net::read_msg_bits(reader, 1) != 0;
        record(present);
        if (present) field = static_cast<std::uint8_t>(net::read_keyed_bits(reader, 8, mask));
    }
    void record(bool present) {
        // At most eleven fields are read per usercmd, so the flags never
        // outgrow their array.
        out.present[out.present_count++] = present ? 1 : 0;
    }
};

}  // namespace

Cod4UsercmdDecode decode_usercmd_cod4(net::MsgReader& reader, std::uint32_t key, const Cod4UserCmd& previous) {
    Cod4UsercmdDecode out;
    Cod4UserCmd& cmd = out.cmd;
    cmd = previous;
    const net::UsercmdHeader h = net::read_usercmd_header(reader, key, previous.server_time);
    cmd.server_time = h.server_time;
    out.time_delta = h.time_delta;
    out.branch = h.branch;
    if (h.branch == UsercmdBranch::Unchanged) return out;
    const std::uint32_t mask = h.branch_mask;
    const std::uint32_t kt = h.kt;
    // Bit 0 comes from the header in both changed branches; the other bits stay until field 4
    // replaces them.
    cmd.buttons = (previous.buttons & ~1u) | h.button0;
    FieldReader f{reader, out};
    f.read(16, mask, cmd.angles[0]);
    f.read(16, mask, cmd.angles[1]);
    // Seeding with the codes of the previous moves means that absent moves are still re-derived:
    // -50 and 3 become -127 and 0.
    std::uint32_t codes = net::codes_of_moves(previous.forward_move, previous.right_move);
    f.read(4, mask, codes);
    const net::MoveAxes moves = net::moves_from_codes(codes);
    cmd.forward_move = moves.forward;
    cmd.right_move = moves.right;
    if (h.branch == UsercmdBranch::Compact) return out;

    f.read(16, kt, cmd.angles[2]);
    std::uint32_t buttons = 0;
    const bool buttons_present = net::read_optional_keyed(reader, 20, kt, buttons);
    f.record(buttons_present);
    // The 20 wire bits land on bits 1 to 20 and clear bits 21 to 31: a field of 1 with bit 0 set
    // gives 3.
    if (buttons_present) cmd.buttons = (cmd.buttons & 1u) | (buttons << 1);
    f.read(7, kt, cmd.field5);
    f.read(7, kt, cmd.field6);
    // Tests the buttons as just updated, so when field 4 is absent the previous bits decide the
    // gates.
    if ((cmd.buttons & (1u << 16)) != 0) {
        f.read(8, kt, cmd.field7);
        f.read(8, kt, cmd.field8);
    }
    if ((cmd.buttons & (1u << 2)) != 0) {
        f.read(16, kt, cmd.field9);
        f.read_packed_byte(kt, cmd.field10);
    }
    return out;
}

std::uint16_t usercmd_angle_cod4(float view, float delta) {
    constexpr double UNITS_PER_DEGREE = 182.04444885253906;
    // A full turn is 65536 units: 90 degrees gives about 16384.5 and so 0x4000, while -90 gives
    // about -16383.5, cut towards zero to 0xC001.
    const double units = (static_cast<double>(view) - static_cast<double>(delta)) * UNITS_PER_DEGREE + 0.5;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(net::trunc_to_i32(static_cast<float>(units))) &
                                      0xFFFFu);
}

}  // namespace brov::cod4

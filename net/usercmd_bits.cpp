/*
 * Reads the start of a user command and its keyed fields from a bit stream, undoing an XOR with a
 * mask. The header comes first, as it yields the branch and the mask values. Each read advances
 * the reader, so the order of calls is the wire format.
 */
#include "net/usercmd_bits.h"

namespace brov::net {

const char* usercmd_branch_name(UsercmdBranch branch) {
    switch (branch) {
    case UsercmdBranch::Unchanged: return "unchanged";
    case UsercmdBranch::Compact: return "compact";
    case UsercmdBranch::Full: return "full";
    }
    return "unchanged";
}

UsercmdHeader read_usercmd_header(MsgReader& reader, std::uint32_t key, std::int32_t previous_time) {
    UsercmdHeader h;
    h.time_delta = read_msg_bits(reader, 1) != 0;
    if (h.time_delta) {
        // The unsigned sum wraps instead of overflowing.
        h.server_time = static_cast<std::int32_t>(static_cast<std::uint32_t>(previous_time) + msg_read_byte(reader));
    } else {
        h.server_time = static_cast<std::int32_t>(msg_read_long(reader));
    }
    // Needs the final server_time, so it follows both ways of reading it.
    h.kt = key ^ static_cast<std::uint32_t>(h.server_time);
    const std::uint32_t key_bit = key & 1u;
    // The flag is relative to the key's low bit: with an odd key, a 1 means unchanged. The
    // remaining members then keep their defaults.
    if (read_msg_bits(reader, 1) == key_bit) return h;
    h.branch = read_msg_bits(reader, 1) != key_bit ? UsercmdBranch::Full : UsercmdBranch::Compact;
    h.branch_mask = h.branch == UsercmdBranch::Full ? key : h.kt;
    h.button0 = (read_msg_bits(reader, 1) ^ h.branch_mask) & 1u;
    return h;
}

std::uint32_t read_keyed_bits(MsgReader& reader, unsigned bits, std::uint32_t mask) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; 5 bits give 31.
    const std::uint32_t low = bits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1;
    return (read_msg_bits(reader, static_cast<std::int32_t>(bits)) ^ mask) & low;
}

std::uint32_t read_keyed_field(MsgReader& reader, unsigned bits, std::uint32_t mask) {
    switch (bits) {
    case 8: return (msg_read_byte(reader) ^ mask) & 0xFFu;
    case 16: return (msg_read_short(reader) ^ mask) & 0xFFFFu;
    case 32: return msg_read_long(reader) ^ mask;
    default: return read_keyed_bits(reader, bits, mask);
    }
}

bool read_optional_keyed(MsgReader& reader, unsigned bits, std::uint32_t mask, std::uint32_t& value) {
    // The presence bit is not masked, and value stays untouched when it is 0.
    if (read_msg_bits(reader, 1) == 0) return false;
    value = read_keyed_field(reader, bits, mask);
    return true;
}

std::int32_t read_keyed_angle(MsgReader& reader, std::uint32_t mask, std::int32_t previous) {
    // Preset to the previous angle, which remains if none is sent; -1 becomes 65535.
    std::uint32_t angle = static_cast<std::uint32_t>(previous) & 0xFFFFu;
    read_optional_keyed(reader, 16, mask, angle);
    return static_cast<std::int32_t>(angle);
}

}  // namespace brov::net

#pragma once
// Test-side writer of usercmds: the client's half of the header and the
// keyed fields, laid out on the message writer so that the decoders are
// checked against bytes built from the wire rules, not from their own reads.

#include <cstdint>
#include <vector>

#include "net/msg.h"

namespace brov::net::testing {

class UsercmdWriter {
public:
    explicit UsercmdWriter(std::uint32_t key) : key_(key) {}

    MsgBuf& msg() { return msg_; }
    const std::vector<std::uint8_t>& bytes() const { return msg_.bytes; }

    UsercmdWriter& bit(unsigned b) {
        msg_write_bit(msg_, b);
        return *this;
    }
    // Time bit 1 and the byte added to the previous time.
    UsercmdWriter& time_delta(std::uint8_t delta) {
        bit(1);
        msg_write_byte(msg_, delta);
        return *this;
    }
    // Time bit 0 and the whole time.
    UsercmdWriter& time_full(std::uint32_t time) {
        bit(0);
        msg_write_long(msg_, time);
        return *this;
    }
    // The changed bit: equal to bit 0 of the key means unchanged.
    UsercmdWriter& changed(bool changed) { return bit(changed ? ~key_ & 1u : key_ & 1u); }
    // The branch bit: differing from bit 0 of the key means full.
    UsercmdWriter& branch(bool full) { return bit(full ? ~key_ & 1u : key_ & 1u); }
    // The header of a changed command: changed, branch and the new bit 0 of
    // the buttons, masked with `mask` (the key for full, kt for compact).
    UsercmdWriter& changed_header(bool full, unsigned button0, std::uint32_t mask) {
        changed(true);
        branch(full);
        return bit((button0 ^ mask) & 1u);
    }
    // A field present: bit 1, then the value XOR the mask, 8/16/32 bits as
    // whole bytes and other widths as single bits.
    UsercmdWriter& field(std::uint32_t value, unsigned bits, std::uint32_t mask) {
        bit(1);
        const std::uint32_t v = value ^ mask;
        switch (bits) {
        case 8: msg_write_byte(msg_, static_cast<std::uint8_t>(v)); break;
        case 16: msg_write_short(msg_, static_cast<std::uint16_t>(v)); break;
        case 32: msg_write_long(msg_, v); break;
        default: msg_write_bits(msg_, v, static_cast<std::int32_t>(bits)); break;
        }
        return *this;
    }
    // A present field sent as single bits whatever its width.
    UsercmdWriter& packed_field(std::uint32_t value, unsigned bits, std::uint32_t mask) {
        bit(1);
        msg_write_bits(msg_, value ^ mask, static_cast<std::int32_t>(bits));
        return *this;
    }
    UsercmdWriter& absent() { return bit(0); }

private:
    std::uint32_t key_;
    MsgBuf msg_;
};

}  // namespace brov::net::testing

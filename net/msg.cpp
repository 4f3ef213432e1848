#include "net/msg.h"

#include "base/text.h"

namespace brov::net {
namespace {

// |bits| without overflow at INT32_MIN, capped at 32.
unsigned bit_count(std::int32_t bits) {
    const std::int64_t n = bits < 0 ? -std::int64_t{bits} : std::int64_t{bits};
    return n > 32 ? 32u : static_cast<unsigned>(n);
}

}  // namespace

void msg_write_bits(MsgBuf& msg, std::uint32_t value, std::int32_t bits) {
    const unsigned n = bit_count(bits);
    for (unsigned i = 0; i < n; ++i) msg_write_bit(msg, (value >> i) & 1u);
}

void msg_write_bits_tail(MsgBuf& msg, std::uint32_t value, std::int32_t bits) {
    const unsigned n = bit_count(bits);
    if (n >= 32) {
        msg_write_long(msg, value);
        return;
    }
    value &= (std::uint32_t{1} << n) - 1;
    const unsigned single = n % 8;
    for (unsigned i = 0; i < single; ++i) msg_write_bit(msg, (value >> i) & 1u);
    value >>= single;
    for (unsigned i = 0; i < n / 8; ++i) {
        msg.bytes.push_back(static_cast<std::uint8_t>(value));
        value >>= 8;
    }
}

void msg_write_byte(MsgBuf& msg, std::uint8_t value) { msg.bytes.push_back(value); }

void msg_write_short(MsgBuf& msg, std::uint16_t value) {
    msg.bytes.push_back(static_cast<std::uint8_t>(value));
    msg.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void msg_write_long(MsgBuf& msg, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) msg.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void msg_write_string(MsgBuf& msg, std::string_view text) {
    std::size_t pos = 0;
    std::size_t written = 0;
    while (pos < text.size() && written < MSG_STRING_MAX) {
        msg.bytes.push_back(latin1_byte(next_code_point(text, pos)));
        ++written;
    }
    msg.bytes.push_back(0);
}

std::uint32_t read_msg_bits(MsgReader& msg, std::int32_t bits) {
    if (msg.overflowed_ || bits == 0) return 0;
    const unsigned n = bit_count(bits);
    std::uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i) {
        if ((msg.bit_cursor_ & 7) == 0) {
            if (msg.byte_cursor_ >= msg.bytes_.size()) {
                // The bits still wanted all read as 0.
                msg.overflowed_ = true;
                break;
            }
            msg.bit_cursor_ = msg.byte_cursor_ * 8;
            ++msg.byte_cursor_;
        }
        const std::uint64_t index = msg.bit_cursor_ >> 3;
        const unsigned bit = index < msg.bytes_.size() ? (msg.bytes_[index] >> (msg.bit_cursor_ & 7)) & 1u : 0u;
        value |= std::uint32_t{bit} << i;
        ++msg.bit_cursor_;
    }
    if (bits < 0 && n < 32 && ((value >> (n - 1)) & 1u)) value |= ~((std::uint32_t{1} << n) - 1);
    return value;
}

std::uint32_t MsgReader::read_bytes(unsigned count) {
    if (overflowed_) return 0;
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (byte_cursor_ >= bytes_.size()) {
            overflowed_ = true;
            break;
        }
        value |= std::uint32_t{bytes_[byte_cursor_++]} << (8 * i);
    }
    return value;
}

std::uint8_t msg_read_byte(MsgReader& msg) { return static_cast<std::uint8_t>(msg.read_bytes(1)); }
std::uint16_t msg_read_short(MsgReader& msg) { return static_cast<std::uint16_t>(msg.read_bytes(2)); }
std::uint32_t msg_read_long(MsgReader& msg) { return msg.read_bytes(4); }

}  // namespace brov::net

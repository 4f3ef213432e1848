#include "net/msg.h"

#include "base/text.h"

#include <algorithm>

namespace brov::net {
namespace {

// |bits| without overflow at INT32_MIN, capped at 32.
unsigned bit_count(std::int32_t bits) {
    const std::int64_t n = bits < 0 ? -std::int64_t{bits} : std::int64_t{bits};
    return n > 32 ? 32u : static_cast<unsigned>(n);
}

}  // namespace

// The open bit byte's room first, then whole new bytes at the end: the same
// bytes as one `msg_write_bit` per bit, without the per-bit cost the snapshot
// writers pay.
void msg_write_bits(MsgBuf& msg, std::uint32_t value, std::int32_t bits) {
    unsigned n = bit_count(bits);
    if (n == 0) return;
    std::uint64_t rest = value & ((std::uint64_t{1} << n) - 1);
    if (const auto at = static_cast<unsigned>(msg.bit_cursor & 7); at != 0) {
        const std::uint64_t index = msg.bit_cursor >> 3;
        if (index >= msg.bytes.size()) msg.bytes.resize(index + 1, 0);
        const unsigned take = std::min(8u - at, n);
        msg.bytes[index] = static_cast<std::uint8_t>(msg.bytes[index] | (rest << at));
        rest >>= take;
        n -= take;
        msg.bit_cursor += take;
        if (n == 0) return;
    }
    // The cursor stands at a byte boundary: the rest opens a new bit byte at
    // the end and fills the bytes after it.
    msg.bit_cursor = std::uint64_t{msg.bytes.size()} * 8 + n;
    for (unsigned left = n; left > 0; left = left > 8 ? left - 8 : 0) {
        msg.bytes.push_back(static_cast<std::uint8_t>(rest));
        rest >>= 8;
    }
}

void msg_write_bits_tail(MsgBuf& msg, std::uint32_t value, std::int32_t bits) {
    const unsigned n = bit_count(bits);
    if (n >= 32) {
        msg_write_long(msg, value);
        return;
    }
    value &= (std::uint32_t{1} << n) - 1;
    const unsigned single = n % 8;
    msg_write_bits(msg, value, static_cast<std::int32_t>(single));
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
    // A run of ASCII, which nearly every text is whole, is its own Latin-1:
    // copied as it stands, it needs no decoding character by character.
    std::size_t pos = 0;
    const std::size_t limit = std::min(text.size(), MSG_STRING_MAX);
    while (pos < limit && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    msg.bytes.insert(msg.bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos));
    std::size_t written = pos;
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

#pragma once
// The bit-level message stream of connected-client messages of all three
// games: `MsgBuf` writes one, `MsgReader` takes a received one apart.
//
// Layout. Single bits are packed least significant bit first into a "bit
// byte". No bit byte is reserved in advance: when a bit is to be written and
// the bit cursor stands at a byte boundary (no bit byte open, or the open one
// full), a zero byte is appended at the current end and becomes the bit byte.
// Later bits fill it even after whole bytes were appended behind it. Whole
// bytes, shorts and longs are always appended at the end, raw, little-endian.
// A stream reads back correctly only by reading in the order of the writes.
//
// The writer cannot fail (its only limit is memory). The reader never throws:
// a read past the end sets the sticky `overflowed` flag and yields 0, and the
// caller checks the flag once per message.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brov::net {

// Longest text `msg_write_string` writes, in characters, before its 0.
inline constexpr std::size_t MSG_STRING_MAX = 8191;

struct MsgBuf {
    std::vector<std::uint8_t> bytes;
    // Position of the next single bit, in bits from the start of `bytes`.
    std::uint64_t bit_cursor = 0;
};

// One single bit (only bit 0 of `bit` counts).
inline void msg_write_bit(MsgBuf& msg, unsigned bit) {
    if ((msg.bit_cursor & 7) == 0) {
        msg.bit_cursor = std::uint64_t{msg.bytes.size()} * 8;
        msg.bytes.push_back(0);
    }
    const std::uint64_t index = msg.bit_cursor >> 3;
    if (index >= msg.bytes.size()) msg.bytes.resize(index + 1, 0);
    msg.bytes[index] = static_cast<std::uint8_t>(msg.bytes[index] | ((bit & 1u) << (msg.bit_cursor & 7)));
    ++msg.bit_cursor;
}

// The low min(|bits|, 32) bits of `value` as single bits, least significant
// first. The sign of `bits` matters only to the reader.
void msg_write_bits(MsgBuf& msg, std::uint32_t value, std::int32_t bits);

// The byte-tail form of the field codecs: with n = |bits| below 32, the low
// n mod 8 bits as single bits, then floor(n / 8) whole bytes of the following
// bits, low byte first; with n of 32 or more, the four bytes of `value`.
void msg_write_bits_tail(MsgBuf& msg, std::uint32_t value, std::int32_t bits);

void msg_write_byte(MsgBuf& msg, std::uint8_t value);
void msg_write_short(MsgBuf& msg, std::uint16_t value);
void msg_write_long(MsgBuf& msg, std::uint32_t value);

// Each character of the UTF-8 text as one byte (its code point below 256,
// else '.'), at most MSG_STRING_MAX of them, then a 0 byte. Nothing is
// escaped: U+0000 is written as 0.
void msg_write_string(MsgBuf& msg, std::string_view text);

// Reads in place: the reader views the received bytes, which must outlive
// it, so opening a datagram allocates nothing.
class MsgReader {
public:
    explicit MsgReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // A temporary buffer would be gone before the first read.
    explicit MsgReader(std::vector<std::uint8_t>&&) = delete;

    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::uint64_t bit_cursor() const { return bit_cursor_; }
    std::uint64_t byte_cursor() const { return byte_cursor_; }
    // Set once a read ran past the end; never cleared.
    bool overflowed() const { return overflowed_; }

private:
    friend std::uint32_t read_msg_bits(MsgReader&, std::int32_t);
    friend std::uint8_t msg_read_byte(MsgReader&);
    friend std::uint16_t msg_read_short(MsgReader&);
    friend std::uint32_t msg_read_long(MsgReader&);
    std::uint32_t read_bytes(unsigned count);

    std::span<const std::uint8_t> bytes_;
    std::uint64_t bit_cursor_ = 0;
    std::uint64_t byte_cursor_ = 0;
    bool overflowed_ = false;
};

// Reads n = min(|bits|, 32) single bits, least significant first. A negative
// `bits` with n below 32 sign-extends from bit n - 1 (so the result, taken as
// signed, is negative). Returns 0 without reading when `overflowed` is already
// set or `bits` is 0. Running out part-way sets `overflowed` and keeps the bits
// read, the missing high bits 0.
std::uint32_t read_msg_bits(MsgReader& msg, std::int32_t bits);

// Whole values at the byte cursor, low byte first. With `overflowed` set they
// yield 0 and move nothing; running out part-way sets `overflowed` and yields
// the bytes read, zeros above.
std::uint8_t msg_read_byte(MsgReader& msg);
std::uint16_t msg_read_short(MsgReader& msg);
std::uint32_t msg_read_long(MsgReader& msg);

}  // namespace brov::net

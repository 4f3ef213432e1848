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

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

// `value` as four little-endian bytes at `p`, in one store where the machine
// is little-endian.
inline void msg_store_le32(std::uint8_t* p, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 4);
    } else {
        for (unsigned i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A writer of a run of writes to one message that keeps the message's state
// in itself: its bits and whole bytes gather in a buffer of its own, which
// joins the message's bytes when it fills, on `message()` and when the writer
// goes. A delta writer of many fields so pays no vector growth check and no
// cursor reload per field. The bytes and bit cursor it leaves are those of
// the free functions above, call for call.
//
// While a writer is open nothing else writes to its message, except after
// `message()`: that hands over the message as written so far, and the
// writer's next write starts from the message as it then stands. A message
// whose bit cursor points past its bytes gets the bit byte it names, zeroed,
// when the writer opens (the free functions add it at their first bit).
class MsgWriter {
public:
    explicit MsgWriter(MsgBuf& msg) : msg_(msg) { attach(); }
    ~MsgWriter() { spill(); }
    MsgWriter(const MsgWriter&) = delete;
    MsgWriter& operator=(const MsgWriter&) = delete;

    // The low `n` bits of `value`, least significant first; `n` at most 32.
    // The writer's state is read once into locals and stored once: a store
    // of a byte may alias any member, so working on the members would read
    // them again after every byte written.
    void bits(std::uint32_t value, unsigned n) {
        if (len_ + ROOM_PER_WRITE > BUFFER) make_room();
        if (n == 0) return;
        std::uint64_t rest = value & ((std::uint64_t{1} << n) - 1);
        const unsigned used = used_;
        if (used < 8) {
            std::uint8_t* const open = open_;
            *open = static_cast<std::uint8_t>(*open | (rest << used));
            const unsigned take = 8 - used < n ? 8 - used : n;
            if (take == n) {
                used_ = used + take;
                return;
            }
            rest >>= take;
            n -= take;
        }
        // A new bit byte at the end and the bytes after it; the last one
        // written stays open for the next bits.
        const std::size_t len = len_;
        std::uint8_t* const at = buffer_ + len;
        msg_store_le32(at, static_cast<std::uint32_t>(rest));
        const unsigned whole = (n + 7) / 8;
        len_ = len + whole;
        open_ = at + whole - 1;
        open_index_ = base_ + len + whole - 1;
        used_ = ((n - 1) & 7) + 1;
    }
    void bit(unsigned value) { bits(value & 1u, 1); }
    void byte(std::uint8_t value) {
        if (len_ + ROOM_PER_WRITE > BUFFER) make_room();
        buffer_[len_++] = value;
    }
    void short16(std::uint16_t value) {
        if (len_ + ROOM_PER_WRITE > BUFFER) make_room();
        buffer_[len_] = static_cast<std::uint8_t>(value);
        buffer_[len_ + 1] = static_cast<std::uint8_t>(value >> 8);
        len_ += 2;
    }
    // The low `count` bytes of `value` (at most 4), low byte first, as that
    // many `byte` calls write them.
    void bytes_low_first(std::uint32_t value, unsigned count) {
        if (len_ + ROOM_PER_WRITE > BUFFER) make_room();
        const std::size_t len = len_;
        msg_store_le32(buffer_ + len, value);
        len_ = len + count;
    }
    void long32(std::uint32_t value) {
        if (len_ + ROOM_PER_WRITE > BUFFER) make_room();
        for (unsigned i = 0; i < 4; ++i) buffer_[len_ + i] = static_cast<std::uint8_t>(value >> (8 * i));
        len_ += 4;
    }
    // `msg_write_bits_tail` with n = |bits| (at most 32 counts).
    void bits_tail(std::uint32_t value, unsigned n) {
        if (n >= 32) {
            long32(value);
            return;
        }
        value &= (std::uint32_t{1} << n) - 1;
        const unsigned single = n % 8;
        bits(value, single);
        bytes_low_first(value >> single, n / 8);
    }

    // How many bits of the open bit byte are taken, 1 to 7; 8 when none has
    // room, so the next bit starts a new one. What a run of writes leaves in
    // the message depends on the message only through this.
    unsigned open_bits() {
        if (detached_) attach();
        return used_;
    }
    // Appends what a run of writes left in a message that stood in the same
    // `open_bits()` state as this one does now, starting from a zero bit byte
    // with that many bits taken (or, at 8, from no bytes at all): `piece` is
    // that message's bytes and `end_cursor` its bit cursor after the run. The
    // bytes and cursor this leaves are those of the run itself.
    void splice(std::span<const std::uint8_t> piece, std::uint64_t end_cursor) {
        // A piece of a state's delta is a few bytes, and the buffer mostly
        // has room for it: that case stays small enough to be inlined where
        // the pieces are copied one after another.
        if (detached_ || len_ + piece.size() + ROOM_PER_WRITE > BUFFER) {
            splice_far(piece, end_cursor);
            return;
        }
        const std::uint8_t* from = piece.data();
        std::size_t count = piece.size();
        const std::size_t merged = used_ < 8 ? 1 : 0;
        if (merged != 0) {
            if (count == 0) return;
            *open_ = static_cast<std::uint8_t>(*open_ | from[0]);
            ++from;
            --count;
        }
        std::uint8_t* const at = buffer_ + len_;
        copy_short(at, from, count);
        len_ += count;
        const auto taken = static_cast<unsigned>(end_cursor & 7);
        if (taken == 0) {
            used_ = 8;
            return;
        }
        used_ = taken;
        const std::uint64_t end_byte = end_cursor >> 3;
        // The piece's last bit byte is the open one, unless it is the one
        // the piece was merged into.
        if (end_byte < merged) return;
        open_ = at + (static_cast<std::size_t>(end_byte) - merged);
        open_index_ = base_ + static_cast<std::size_t>(open_ - buffer_);
    }

    // The message with everything written so far; see the class comment.
    MsgBuf& message() {
        spill();
        detached_ = true;
        len_ = BUFFER;  // the next write takes the slow path, which attaches again
        open_ = nullptr;
        used_ = 8;
        return msg_;
    }

private:
    static constexpr std::size_t BUFFER = 512;
    // The most bytes one write adds, with the slack `bits` stores past its end.
    static constexpr std::size_t ROOM_PER_WRITE = 8;

    // `splice` where the piece does not fit the buffer's room, or the writer
    // handed its message over: the same bytes by the general route.
    [[gnu::noinline]] void splice_far(std::span<const std::uint8_t> piece, std::uint64_t end_cursor) {
        if (detached_) attach();
        std::size_t from = 0;
        if (used_ < 8) {
            if (piece.empty()) return;
            *open_ = static_cast<std::uint8_t>(*open_ | piece[0]);
            from = 1;
        }
        const std::size_t first = base_ + len_;
        append(piece.subspan(from));
        if ((end_cursor & 7) == 0) {
            used_ = 8;
            return;
        }
        const std::uint64_t end_byte = end_cursor >> 3;
        if (used_ < 8 && end_byte == 0) {
            used_ = static_cast<unsigned>(end_cursor & 7);
            return;
        }
        open_index_ = first + static_cast<std::size_t>(end_byte) - from;
        open_ = open_index_ >= base_ ? buffer_ + (open_index_ - base_) : msg_.bytes.data() + open_index_;
        used_ = static_cast<unsigned>(end_cursor & 7);
    }
    // `count` bytes from `from` to `to` in a few word moves rather than a
    // library call: whole words while more than one is left, then the last
    // word ending at the last byte, over bytes already moved. Nothing outside
    // the two ranges is read or written.
    static void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
        if (count >= 8) {
            std::size_t k = 0;
            for (; k + 8 < count; k += 8) std::memcpy(to + k, from + k, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + count - 4, from + count - 4, 4);
        } else if (count != 0) {
            to[0] = from[0];
            to[count / 2] = from[count / 2];
            to[count - 1] = from[count - 1];
        }
    }

    void attach() {
        detached_ = false;
        base_ = msg_.bytes.size();
        len_ = 0;
        open_ = nullptr;
        used_ = 8;
        if ((msg_.bit_cursor & 7) != 0) {
            open_index_ = msg_.bit_cursor >> 3;
            if (open_index_ >= msg_.bytes.size()) {
                msg_.bytes.resize(open_index_ + 1, 0);
                base_ = msg_.bytes.size();
            }
            open_ = msg_.bytes.data() + open_index_;
            used_ = static_cast<unsigned>(msg_.bit_cursor & 7);
        }
    }
    // The buffer onto the message's bytes, and the cursor after them.
    void spill() {
        if (detached_) return;
        if (len_ > 0) {
            msg_.bytes.insert(msg_.bytes.end(), buffer_, buffer_ + len_);
            base_ += len_;
            len_ = 0;
        }
        if (open_ != nullptr) {
            // The insert may have moved the bytes, and a bit byte that was
            // in the buffer now lies in them.
            open_ = msg_.bytes.data() + open_index_;
            msg_.bit_cursor = std::uint64_t{open_index_} * 8 + used_;
        }
    }
    // Whole bytes at the end, through the buffer or, past its room, straight
    // onto the message.
    void append(std::span<const std::uint8_t> bytes) {
        if (len_ + bytes.size() + ROOM_PER_WRITE <= BUFFER) {
            std::copy(bytes.begin(), bytes.end(), buffer_ + len_);
            len_ += bytes.size();
            return;
        }
        spill();
        msg_.bytes.insert(msg_.bytes.end(), bytes.begin(), bytes.end());
        base_ += bytes.size();
        if (open_ != nullptr) open_ = msg_.bytes.data() + open_index_;
    }
    // Out of line and marked cold: the slow path once per buffer's fill,
    // kept apart so that the writes around it stay small and need no
    // registers saved.
    [[gnu::noinline, gnu::cold]] void make_room() {
        if (detached_) {
            attach();
        } else {
            spill();
        }
    }

    MsgBuf& msg_;
    std::uint8_t buffer_[BUFFER];
    std::size_t len_ = 0;
    // Bytes of the message before the buffer's first.
    std::size_t base_ = 0;
    // The open bit byte (in the message or the buffer) and its index in the
    // whole message; `used_` of 8 means no bit byte has room.
    std::uint8_t* open_ = nullptr;
    std::size_t open_index_ = 0;
    unsigned used_ = 8;
    bool detached_ = false;
};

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

#include "net/netchan.h"

#include "base/byte_cursor.h"
#include "base/internal_error.h"
#include "base/text.h"
#include "net/bit_peek.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brov::net {
namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The running key over eight bytes at a time. Byte k's key is the starting
// key XORed with every text byte up to k (odd positions shifted), so a
// word's keys are a prefix XOR of its eight text bytes on top of the key
// the word before ended with. Every word starts at an even position, so the
// shifted lanes are always the odd ones.
constexpr std::uint64_t EVEN_LANES = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t ODD_LANES_SHIFTED = 0xFE00FE00FE00FE00ull;
constexpr std::uint64_t EVERY_LANE = 0x0101010101010101ull;

// The least common multiple of `n` (not 0) and 16, by the power of two the
// two share rather than by a division.
constexpr std::size_t lcm_with_16(std::size_t n) {
    const auto shared = std::min(std::countr_zero(n), 4);
    return n << (4 - shared);
}

}  // namespace

void netchan_scramble(std::span<std::uint8_t> payload, std::uint8_t key, std::span<const std::uint8_t> text) {
    std::uint8_t* p = payload.data();
    const std::size_t size = payload.size();
    std::size_t k = 0;
    if (text.empty()) {
        // Without a text the key never changes.
        const std::uint64_t keys = EVERY_LANE * key;
        for (; k + 8 <= size; k += 8) store_le<8>(p + k, ByteCursor::load_u64(p + k) ^ keys);
        for (; k < size; ++k) p[k] ^= key;
        return;
    }
    // The text walked round, with its first bytes again after it, so that
    // the eight text bytes from any place in it are one load.
    const std::size_t length = text.size();
    // A text that reaches past the payload's last word is never walked
    // round, and its words are loaded where they stand.
    const std::uint8_t* words = text.data();
    if ((size + 7) / 8 * 8 > length) {
        thread_local std::vector<std::uint8_t> round;
        round.resize(length + 8);
        std::memcpy(round.data(), text.data(), length);
        for (std::size_t i = length; i < length + 8; ++i) round[i] = round[i - length];
        words = round.data();
    }
    // The work below is a handful of steps a word, so the divisions of the
    // set-up would be a fair part of a message's cost: none is made for a
    // text longer than a word, the usual one.
    const std::size_t step = length > 8 ? 8 : 8 % length;
    std::size_t at = 0;
    std::uint64_t carry = EVERY_LANE * key;
    auto keys_at = [&]() {
        const std::uint64_t w = ByteCursor::load_u64(words + at);
        std::uint64_t t = (w & EVEN_LANES) | ((w << 1) & ODD_LANES_SHIFTED);
        t ^= t << 8;
        t ^= t << 16;
        t ^= t << 32;
        const std::uint64_t keys = t ^ carry;
        // The next word starts from this one's last key; taken from the
        // text alone, the multiply stays off the chain from word to word.
        carry ^= EVERY_LANE * (t >> 56);
        at += step;
        if (at >= length) at -= length;
        return keys;
    };
    auto apply = [&](std::uint64_t keys) {
        if (k + 8 <= size) {
            store_le<8>(p + k, ByteCursor::load_u64(p + k) ^ keys);
        } else {
            for (std::size_t i = 0; k + i < size; ++i) p[k + i] ^= static_cast<std::uint8_t>(keys >> (8 * i));
        }
        k += 8;
    };
    // The keys from a zero starting key repeat, but for one XOR with the
    // last key of a period, after a period of the text's length made even
    // (the shift goes by position) and at least a word long. A payload of
    // several periods takes its keys from one period worked out beforehand
    // and a word beyond it.
    std::size_t period = length % 2 == 0 ? length : 2 * length;
    // Two such periods bring the keys back exactly, the last key's XOR
    // undone: a span of whole double periods that is also whole 16-byte
    // blocks holds the very keys of every later span of its length. A
    // payload long enough to pay for working those keys out takes them
    // from it a block at a time, with no key carried from word to word.
    const std::size_t exact = lcm_with_16(2 * period);
    if (size >= 3 * exact) {
        thread_local std::vector<std::uint8_t> repeating;
        repeating.resize(exact);
        for (std::size_t i = 0; i < exact; i += 8) store_le<8>(repeating.data() + i, keys_at());
        const std::uint8_t* const keys = repeating.data();
        using Block = std::uint64_t __attribute__((vector_size(16)));
        std::size_t span = 0;
        while (size - k >= 16) {
            span = std::min(exact, (size - k) / 16 * 16);
            std::uint8_t* const q = p + k;
            for (std::size_t i = 0; i < span; i += 16) {
                Block a;
                Block b;
                std::memcpy(&a, q + i, 16);
                std::memcpy(&b, keys + i, 16);
                a ^= b;
                std::memcpy(q + i, &a, 16);
            }
            k += span;
        }
        // Every span but the last is whole, so the tail's keys start where
        // the last span stopped, a block short of the end of the keys (at
        // their start again when it was whole too). The payload holds three
        // spans at least, so there was a last one.
        const std::size_t at_tail = span == exact ? 0 : span;
        for (std::size_t i = 0; k + i < size; ++i) p[k + i] ^= keys[at_tail + i];
        return;
    }
    if (period < 8) period *= (period + 7) / period;
    if (size < 2 * period + 16) {
        while (k < size) apply(keys_at());
        return;
    }
    thread_local std::vector<std::uint8_t> pattern;
    pattern.resize((period + 15) / 8 * 8);
    carry = 0;
    for (std::size_t i = 0; i < pattern.size(); i += 8) store_le<8>(pattern.data() + i, keys_at());
    // The pattern's place held apart from its list: the payload's stores
    // could otherwise be its list's pointer for all the compiler knows.
    const std::uint8_t* const keys = pattern.data();
    const std::uint64_t period_key = EVERY_LANE * keys[period - 1];
    carry = EVERY_LANE * key;
    at = 0;
    for (; k + 8 <= size; k += 8) {
        store_le<8>(p + k, ByteCursor::load_u64(p + k) ^ ByteCursor::load_u64(keys + at) ^ carry);
        at += 8;
        if (at >= period) {
            at -= period;
            carry ^= period_key;
        }
    }
    if (k < size) apply(ByteCursor::load_u64(keys + at) ^ carry);
}

namespace {

// `text` as Latin-1 bytes onto `out`. Commands are mostly plain ASCII, whose
// bytes are their own code points: that front part is copied as it stands,
// and decoding starts at the first other byte, which begins a code point.
void key_text_append(std::string_view text, std::vector<std::uint8_t>& out) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t ascii = 0;
    while (ascii < text.size() && bytes[ascii] < 0x80) ++ascii;
    out.insert(out.end(), bytes, bytes + ascii);
    if (ascii < text.size()) encode_latin1_append(text.substr(ascii), out);
}

// The key text bytes the scramble or unscramble of `size` payload bytes
// reads, in `room` or in `text` itself. Byte k of a payload takes text byte
// k mod L, so a text at least as long as the payload's whole words gives the
// same keys cut to those words; where that much of it is plain ASCII, those
// bytes are already the Latin-1 ones and are read in place.
std::span<const std::uint8_t> key_text_for(std::string_view text, std::size_t size, std::vector<std::uint8_t>& room) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = std::min(text.size(), (size + 7) / 8 * 8);
    // Every datagram and message is keyed so: the plain front is found
    // eight bytes at a time, then byte by byte.
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    std::size_t ascii = 0;
    for (std::uint64_t word = 0; ascii + sizeof word <= n; ascii += sizeof word) {
        std::memcpy(&word, bytes + ascii, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
    }
    while (ascii < n && bytes[ascii] < 0x80) ++ascii;
    if (ascii == n) return {bytes, n};
    room.clear();
    key_text_append(text, room);
    return room;
}

// The payload room a packet hands back to its thread for the next one.
// Only room that takes any client payload is kept, and no more than a few
// such datagrams' worth, so an outsized payload built elsewhere is let go.
constexpr std::size_t KEPT_PAYLOAD_MAX = 4 * NETCHAN_MAX_CLIENT_PAYLOAD;

// Set once the thread's kept room is gone, for a packet that outlives it.
thread_local bool kept_payload_gone = false;

struct KeptPayload {
    std::vector<std::uint8_t> room;
    ~KeptPayload() { kept_payload_gone = true; }
};
thread_local KeptPayload kept_payload;

}  // namespace

NetchanPacket::~NetchanPacket() {
    const std::size_t room = payload.capacity();
    if (room < NETCHAN_MAX_CLIENT_PAYLOAD || room > KEPT_PAYLOAD_MAX || kept_payload_gone) return;
    std::vector<std::uint8_t>& kept = kept_payload.room;
    if (kept.capacity() < NETCHAN_MAX_CLIENT_PAYLOAD) kept.swap(payload);
}

Netchan::Netchan(const NetchanConfig& config_, std::uint32_t challenge_, std::uint16_t qport_)
    : reliable_commands(config_.ring_size), config(config_), challenge(challenge_), qport(qport_) {
    if (config.ring_size == 0 || (config.ring_size & (config.ring_size - 1)) != 0) {
        internal_error("a netchan ring size that is not a power of two");
    }
}

std::int32_t netchan_next_sequence(std::int32_t sequence) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) + 1u);
}

std::optional<NetchanPacket> netchan_receive(const Netchan& chan, std::span<const std::uint8_t> datagram) {
    if (datagram.size() < NETCHAN_CLIENT_HEADER) return std::nullopt;
    if (datagram.size() - NETCHAN_CLIENT_HEADER > NETCHAN_MAX_CLIENT_PAYLOAD) return std::nullopt;
    NetchanPacket p;
    p.sequence = static_cast<std::int32_t>(ByteCursor::load_u32(datagram.data()));
    if (p.sequence < 0 || p.sequence <= chan.incoming_sequence) return std::nullopt;
    p.server_id = datagram[6];
    p.message_acknowledge = static_cast<std::int32_t>(ByteCursor::load_u32(datagram.data() + 7));
    p.reliable_acknowledge = static_cast<std::int32_t>(ByteCursor::load_u32(datagram.data() + 11));

    const auto key = static_cast<std::uint8_t>(chan.challenge ^ p.server_id ^
                                               static_cast<std::uint32_t>(p.message_acknowledge));
    const std::uint64_t entry = static_cast<std::uint32_t>(p.reliable_acknowledge) & (chan.config.ring_size - 1);
    // The key text of every datagram of the thread that needs one of its
    // own in one buffer, its room kept from datagram to datagram.
    thread_local std::vector<std::uint8_t> room;
    const std::span<const std::uint8_t> text = key_text_for(
        brov::at(chan.reliable_commands, entry), datagram.size() - NETCHAN_CLIENT_HEADER, room);
    if (!kept_payload_gone) {
        // The room a packet of the thread handed back, or room for any
        // client payload on the first datagram.
        p.payload.swap(kept_payload.room);
        p.payload.reserve(NETCHAN_MAX_CLIENT_PAYLOAD);
    }
    p.payload.assign(datagram.begin() + NETCHAN_CLIENT_HEADER, datagram.end());
    netchan_scramble(p.payload, key, text);
    return p;
}

namespace {

// The key text of a server message of `size` payload bytes, in `room` or
// in the last client command itself. Text read in place is plain ASCII, so
// only a text narrowed into `room` has bytes the strict form replaces.
std::span<const std::uint8_t> transmit_key_text(const Netchan& chan, std::size_t size,
                                                std::vector<std::uint8_t>& room) {
    const std::span<const std::uint8_t> text = key_text_for(chan.last_client_command, size, room);
    if (text.data() != room.data() || !chan.config.strict_key_text) return text;
    for (auto& b : room) {
        if (b == 0x92) {
            b = 0x27;
        } else if (b >= 0x80) {
            b = 0x2E;
        }
    }
    return room;
}

// The next entry of `out` after the first `count`, emptied, its room kept.
std::vector<std::uint8_t>& next_datagram(std::vector<std::vector<std::uint8_t>>& out, std::size_t& count) {
    if (count == out.size()) out.emplace_back();
    std::vector<std::uint8_t>& d = out[count++];
    d.clear();
    return d;
}

// Room for any unfragmented datagram, so that a list kept from an earlier
// send takes the next one of any size without growing.
constexpr std::size_t UNFRAGMENTED_ROOM = NETCHAN_FRAGMENT_SIZE + 8;

// Takes the message's sequence and scrambles the `size` payload bytes at
// `payload` with the channel's key.
std::uint32_t take_sequence_and_scramble(Netchan& chan, std::uint8_t* payload, std::size_t size) {
    // The key text of every message of the thread that needs one of its own
    // in one buffer, its room kept from message to message.
    thread_local std::vector<std::uint8_t> room;
    const std::span<const std::uint8_t> text = transmit_key_text(chan, size, room);
    const auto key = static_cast<std::uint8_t>(static_cast<std::uint32_t>(chan.outgoing_sequence) ^ chan.challenge);
    const auto sequence = static_cast<std::uint32_t>(chan.outgoing_sequence);
    chan.outgoing_sequence = netchan_next_sequence(chan.outgoing_sequence);
    netchan_scramble(std::span<std::uint8_t>(payload, size), key, text);
    return sequence;
}

// The body of every fragmented message of the thread in one buffer, its
// room kept from message to message. Its size is the most any message
// took, never less, so that no message fills it again; each uses its front.
std::vector<std::uint8_t>& fragmented_body() {
    thread_local std::vector<std::uint8_t> body;
    return body;
}

// The fragments of `body` (the acknowledge and the scrambled payload) into
// `out` from entry `count` on; returns the new count.
std::size_t fragment_into(const Netchan& chan, std::uint32_t sequence, std::span<const std::uint8_t> body,
                          std::vector<std::vector<std::uint8_t>>& out, std::size_t count) {
    const std::size_t width = static_cast<std::size_t>(chan.config.fragment_offset_bytes);
    std::size_t start = 0;
    for (;;) {
        const std::size_t length = std::min(NETCHAN_FRAGMENT_SIZE, body.size() - start);
        if (width < 4 && (start >> (8 * width)) != 0) internal_error("a fragment start beyond its field");
        std::vector<std::uint8_t>& d = next_datagram(out, count);
        d.reserve(4 + width + 2 + length);
        put_le(d, sequence | NETCHAN_FRAGMENT_BIT, 4);
        put_le(d, static_cast<std::uint32_t>(start), width);
        put_le(d, static_cast<std::uint32_t>(length), 2);
        d.insert(d.end(), body.begin() + static_cast<std::ptrdiff_t>(start),
                 body.begin() + static_cast<std::ptrdiff_t>(start + length));
        if (length < NETCHAN_FRAGMENT_SIZE) break;
        start += length;
    }
    return count;
}

}  // namespace

std::size_t netchan_transmit_into(Netchan& chan, std::uint32_t ack, std::span<const std::uint8_t> payload,
                                  std::vector<std::vector<std::uint8_t>>& out) {
    std::size_t count = 0;
    if (4 + payload.size() < NETCHAN_FRAGMENT_SIZE) {
        // One datagram, its body written in place.
        std::vector<std::uint8_t>& d = next_datagram(out, count);
        d.reserve(std::max(8 + payload.size(), UNFRAGMENTED_ROOM));
        d.resize(8);
        d.insert(d.end(), payload.begin(), payload.end());
        const std::uint32_t sequence = take_sequence_and_scramble(chan, d.data() + 8, payload.size());
        store_le<4>(d.data(), sequence);
        store_le<4>(d.data() + 4, ack);
        return count;
    }
    std::vector<std::uint8_t>& body = fragmented_body();
    if (body.size() < 4 + payload.size()) body.resize(4 + payload.size());
    store_le<4>(body.data(), ack);
    std::copy(payload.begin(), payload.end(), body.begin() + 4);
    const std::uint32_t sequence = take_sequence_and_scramble(chan, body.data() + 4, payload.size());
    return fragment_into(chan, sequence, std::span<const std::uint8_t>(body).first(4 + payload.size()), out,
                         count);
}

std::vector<std::vector<std::uint8_t>> netchan_transmit(Netchan& chan, std::uint32_t ack,
                                                        std::span<const std::uint8_t> payload) {
    std::vector<std::vector<std::uint8_t>> out;
    netchan_transmit_into(chan, ack, payload, out);
    return out;
}

std::size_t finish_server_message_into(Netchan& chan, std::uint32_t ack,
                                       std::span<const std::uint8_t> message, std::uint8_t end_op,
                                       const HuffmanCode& code, std::vector<std::vector<std::uint8_t>>& out) {
    std::size_t count = 0;
    std::vector<std::uint8_t>& d = next_datagram(out, count);
    d.reserve(UNFRAGMENTED_ROOM);
    const std::size_t room = huffman_encoded_room(code, message.size() + 1);
    if (4 + room <= NETCHAN_FRAGMENT_SIZE) {
        // A message that cannot fragment is coded where the datagram's
        // payload goes, the end op after it where it stands, and scrambled
        // there.
        d.resize(8 + room);
        const std::size_t size = huffman_encode_ended_to(code, message, end_op, d.data() + 8);
        d.resize(8 + size);
        const std::uint32_t sequence = take_sequence_and_scramble(chan, d.data() + 8, size);
        store_le<4>(d.data(), sequence);
        store_le<4>(d.data() + 4, ack);
        return count;
    }
    // One that may is coded into the thread's buffer of bodies, which only
    // ever grows, so that its room is never filled again; from there it
    // goes into one datagram or the fragments, the first in this one's
    // place.
    std::vector<std::uint8_t>& body = fragmented_body();
    if (body.size() < 4 + room) body.resize(4 + room);
    const std::size_t size = huffman_encode_ended_to(code, message, end_op, body.data() + 4);
    const std::uint32_t sequence = take_sequence_and_scramble(chan, body.data() + 4, size);
    if (4 + size < NETCHAN_FRAGMENT_SIZE) {
        d.resize(8);
        store_le<4>(d.data(), sequence);
        store_le<4>(d.data() + 4, ack);
        d.insert(d.end(), body.begin() + 4, body.begin() + static_cast<std::ptrdiff_t>(4 + size));
        return count;
    }
    store_le<4>(body.data(), ack);
    return fragment_into(chan, sequence, std::span<const std::uint8_t>(body).first(4 + size), out, 0);
}

std::vector<std::vector<std::uint8_t>> finish_server_message(Netchan& chan, std::uint32_t ack,
                                                             std::span<const std::uint8_t> message,
                                                             std::uint8_t end_op, const HuffmanCode& code) {
    std::vector<std::vector<std::uint8_t>> out;
    finish_server_message_into(chan, ack, message, end_op, code, out);
    return out;
}

}  // namespace brov::net

#pragma once
// The netchan: framing of every datagram exchanged with a connected client of
// the three games. It checks and unscrambles client datagrams (fragmented
// client datagrams are refused), and scrambles, numbers and fragments server
// messages. The payloads are Huffman-coded messages; the netchan never looks
// inside them.
//
// All header fields are little-endian. Client datagram: sequence (4, signed;
// bit 31 marks a fragment), qport (2), server id (1), message acknowledge (4),
// reliable acknowledge (4), then up to 1,385 scrambled payload bytes. Server
// datagram: sequence (4), acknowledge (4), scrambled payload; or, for a body
// of 1,300 bytes or more, fragments of sequence | 0x80000000 (4), start (2 for
// CoD1, 4 for CoD2 and CoD4), length (2) and at most 1,300 body bytes.
//
// The scramble is a running XOR keyed by a starting key byte and a key text:
// for payload byte k, key ^= text[k mod L] << (k mod 2) (cut to 8 bits; no text
// byte when L = 0) and the byte is XORed with the key. The same steps undo it.

#include "net/huffman.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brov::net {

struct NetchanConfig {
    std::uint64_t fragment_offset_bytes;  // width of a fragment's start field
    std::uint64_t message_size;           // largest message of the game
    std::uint64_t ring_size;              // reliable command ring, a power of two
    bool strict_key_text;                 // CoD1 narrows high key-text bytes
};

inline constexpr NetchanConfig NETCHAN_COD1{2, 32768, 64, true};
inline constexpr NetchanConfig NETCHAN_COD2{4, 131072, 128, false};
inline constexpr NetchanConfig NETCHAN_COD4{4, 131072, 128, false};

// Shortest client datagram: its header.
inline constexpr std::size_t NETCHAN_CLIENT_HEADER = 15;
// Largest client payload after the header.
inline constexpr std::size_t NETCHAN_MAX_CLIENT_PAYLOAD = 1385;
// A server body (acknowledge and payload) of this length or more is fragmented.
inline constexpr std::size_t NETCHAN_FRAGMENT_SIZE = 1300;
inline constexpr std::uint32_t NETCHAN_FRAGMENT_BIT = 0x80000000u;

struct Netchan {
    Netchan(const NetchanConfig& config, std::uint32_t challenge, std::uint16_t qport);

    // Reliable commands queued for the client, indexed by command number
    // modulo the ring size; `config.ring_size` entries, filled by the caller.
    std::vector<std::string> reliable_commands;
    // The last reliable command received from the client; keys the scramble
    // of server datagrams.
    std::string last_client_command;
    NetchanConfig config;
    std::uint32_t challenge;
    std::int32_t incoming_sequence = 0;  // last accepted client datagram
    std::int32_t outgoing_sequence = 1;  // next server datagram
    std::int32_t dropped_packets = 0;    // lost before the last accepted one (kept by the caller)
    std::int32_t reliable_sequence = 0;  // newest reliable command queued (kept by the caller)
    std::uint16_t qport;
};

// A received datagram. Its payload's room goes back to its thread when the
// packet goes, and the thread's next `netchan_receive` takes it, so a stream
// of datagrams, each handled before the next, takes no allocation per
// datagram.
struct NetchanPacket {
    NetchanPacket() = default;
    NetchanPacket(const NetchanPacket&) = default;
    NetchanPacket(NetchanPacket&&) noexcept = default;
    NetchanPacket& operator=(const NetchanPacket&) = default;
    NetchanPacket& operator=(NetchanPacket&&) noexcept = default;
    ~NetchanPacket();

    std::vector<std::uint8_t> payload;  // unscrambled
    std::int32_t sequence = 0;
    std::int32_t message_acknowledge = 0;
    std::int32_t reliable_acknowledge = 0;
    std::uint8_t server_id = 0;
};

// The sequence after `sequence`, wrapping from the largest to the smallest value.
std::int32_t netchan_next_sequence(std::int32_t sequence);

// The scramble of the header comment over `payload`, in place, from the
// starting key `key` and the key text `text`; the same call undoes it.
void netchan_scramble(std::span<std::uint8_t> payload, std::uint8_t key, std::span<const std::uint8_t> text);

// Checks and unscrambles one client datagram. None when it is shorter than the
// header, its payload exceeds 1,385 bytes, or its sequence is negative or not
// newer than `incoming_sequence`. Changes nothing in the channel: accepting the
// sequence and checking the acknowledges are the caller's steps.
std::optional<NetchanPacket> netchan_receive(const Netchan& chan, std::span<const std::uint8_t> datagram);

// Scrambles one server message and returns the datagram, or the fragments in
// order, to send. `outgoing_sequence` advances once per message.
std::vector<std::vector<std::uint8_t>> netchan_transmit(Netchan& chan, std::uint32_t ack,
                                                        std::span<const std::uint8_t> payload);

// The same into `out`: its first entries become the datagram or the
// fragments, each list emptied and refilled so that its room serves again,
// and the count is returned. Entries past the count are left as they were.
std::size_t netchan_transmit_into(Netchan& chan, std::uint32_t ack, std::span<const std::uint8_t> payload,
                                  std::vector<std::vector<std::uint8_t>>& out);

// Appends the end-of-message op, codes the message with `encode` (bytes to
// bytes) and transmits it.
template <typename Encode>
std::vector<std::vector<std::uint8_t>> finish_server_message_with(Netchan& chan, std::uint32_t ack,
                                                                  std::span<const std::uint8_t> message,
                                                                  std::uint8_t end_op, Encode&& encode) {
    std::vector<std::uint8_t> plain;
    plain.reserve(message.size() + 1);
    plain.assign(message.begin(), message.end());
    plain.push_back(end_op);
    const std::vector<std::uint8_t> coded = encode(std::span<const std::uint8_t>(plain));
    return netchan_transmit(chan, ack, coded);
}

// Appends the end-of-message op (8 for CoD1, 7 for CoD2), Huffman-codes the
// message with the fixed code and transmits it.
std::vector<std::vector<std::uint8_t>> finish_server_message(Netchan& chan, std::uint32_t ack,
                                                             std::span<const std::uint8_t> message,
                                                             std::uint8_t end_op, const HuffmanCode& code);
// The same into `out`, as `netchan_transmit_into` fills it; returns the
// count of datagrams.
std::size_t finish_server_message_into(Netchan& chan, std::uint32_t ack,
                                       std::span<const std::uint8_t> message, std::uint8_t end_op,
                                       const HuffmanCode& code, std::vector<std::vector<std::uint8_t>>& out);

}  // namespace brov::net

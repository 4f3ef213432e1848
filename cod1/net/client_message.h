#pragma once
// The CoD1/UO client-message utilities the client-message decoder and the
// protocol test client share: the usercmd key's command hash, opening a
// message behind the netchan header, and the message's string rule.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/huffman.h"
#include "net/msg.h"

namespace brov::cod1 {

// The most characters of a reliable command the usercmd key hashes.
inline constexpr std::size_t COMMAND_KEY_CHARS = 32;

// The hash of a reliable command's text that enters the usercmd key: the sum
// of c × (i + 119) over the characters c (taken as unsigned bytes) at
// positions i, up to the first NUL and at most `max_chars` of them, folded as
// h ^ (h >> 10) ^ (h >> 20).
std::uint32_t hash_command_key(std::string_view text, std::size_t max_chars = COMMAND_KEY_CHARS);

// A client message decoded out of its datagram, with a reader over it that
// starts at bit 0 and byte 0, its overflow flag clear. The reader views the
// message's own bytes, so it moves with the message and is never copied out.
class ClientMessageCod1 {
public:
    explicit ClientMessageCod1(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)), reader_(bytes_) {}
    // A moved vector keeps its buffer, so the reader still views it.
    ClientMessageCod1(ClientMessageCod1&& other) noexcept
        : bytes_(std::move(other.bytes_)), reader_(other.reader_) {}
    ClientMessageCod1(const ClientMessageCod1&) = delete;
    ClientMessageCod1& operator=(const ClientMessageCod1&) = delete;
    ClientMessageCod1& operator=(ClientMessageCod1&&) = delete;

    net::MsgReader& reader() { return reader_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    net::MsgReader reader_;
};

// Huffman-decodes the whole payload behind the netchan header.
ClientMessageCod1 open_client_message_cod1(std::span<const std::uint8_t> payload, const net::HuffmanCode& code);

// Longest text `msg_read_string_cod1` stores.
inline constexpr std::size_t CLIENT_STRING_MAX = 1023;

// Reads bytes up to a NUL (consumed, not stored) or CLIENT_STRING_MAX stored
// bytes. Byte 146 is stored as "'" and every other byte from 0x80 up as ".".
// Reaching the end of the data sets the reader's `overflowed` flag and ends
// the text; a reader already overflowed gives an empty text.
std::string msg_read_string_cod1(net::MsgReader& reader);

}  // namespace brov::cod1

#pragma once
// The CoD1/UO "connect" datagram: the out-of-band marker, "connect ", a
// big-endian 16-bit count of decoded bytes, then the userinfo compressed by
// the adaptive Huffman procedure started empty. The compressed bits are read
// least significant first within each byte; a byte that is new to the tree
// follows the NYT code as 8 literal bits, most significant first.
//
// The server only decodes: nothing here compresses.

#include "base/error.h"
#include "net/connectionless.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brov::cod1 {

// Offset of the count in a connect datagram, where decompression starts.
inline constexpr std::size_t CONNECT_PAYLOAD_OFFSET = 12;
// The longest decoded connect string a client can send: an info string at
// its cap between two double quotes, and a closing 0 byte. A count above it
// is refused before any bit is decoded, so a datagram's claim cannot make
// the server decode more.
inline constexpr std::size_t CONNECT_STRING_LIMIT = net::INFO_STRING_CAP + 3;

// Replaces the bytes of `buffer` from `offset` on by their decompressed form:
// a big-endian count N, then the bit stream. Fewer than two bytes after the
// offset leave the buffer as it is. Corrupt data cannot fail: missing bits read
// as 0. The output is N bytes, or one more than were decoded (a 0) when the
// bits ran out.
void huffman_decompress_adaptive(std::vector<std::uint8_t>& buffer, std::size_t offset);

// The checks of a connect datagram that read no compressed bit: fails with
// "not a connect packet" when the datagram is 12 bytes or shorter or does not
// start with the marker and "connect ", and with "connect string too long"
// when at least two bytes follow and their count exceeds
// CONNECT_STRING_LIMIT.
Status check_connect_packet(std::span<const std::uint8_t> datagram);

// The userinfo text of a connect datagram, decoded from Latin-1: the decoded
// bytes after an optional leading double quote, up to the first 0 byte or
// double quote. Fails as `check_connect_packet` does, before decoding, and
// with "empty userinfo" when nothing is left.
Result<std::string> parse_connect_packet(std::span<const std::uint8_t> datagram);

}  // namespace brov::cod1

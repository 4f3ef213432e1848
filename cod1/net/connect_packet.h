#pragma once
// The CoD1/UO "connect" datagram: the out-of-band marker, "connect ", a
// big-endian 16-bit count of decoded bytes, then the userinfo compressed by
// the adaptive Huffman procedure started empty. The compressed bits are read
// least significant first within each byte; a byte that is new to the tree
// follows the NYT code as 8 literal bits, most significant first.
//
// The server only decodes: nothing here compresses.

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brov::cod1 {

// Offset of the count in a connect datagram, where decompression starts.
inline constexpr std::size_t CONNECT_PAYLOAD_OFFSET = 12;

// Replaces the bytes of `buffer` from `offset` on by their decompressed form:
// a big-endian count N, then the bit stream. Fewer than two bytes after the
// offset leave the buffer as it is. Corrupt data cannot fail: missing bits read
// as 0. The output is N bytes, or one more than were decoded (a 0) when the
// bits ran out.
void huffman_decompress_adaptive(std::vector<std::uint8_t>& buffer, std::size_t offset);

// The userinfo text of a connect datagram, decoded from Latin-1: the decoded
// bytes after an optional leading double quote, up to the first 0 byte or
// double quote. Fails with "not a connect packet" when the datagram is 12
// bytes or shorter or does not start with the marker and "connect ", and with
// "empty userinfo" when nothing is left.
Result<std::string> parse_connect_packet(std::span<const std::uint8_t> datagram);

}  // namespace brov::cod1

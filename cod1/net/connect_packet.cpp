/*
 * Decodes the userinfo out of a connect datagram. The cheap checks on the head and the claimed
 * length run first, then a copy of the datagram is decompressed in place behind its 12-byte head,
 * and the text is cut out between its quotes.
 */
#include "cod1/net/connect_packet.h"

#include "base/text.h"
#include "net/connectionless.h"
#include "net/huffman.h"

#include <algorithm>
#include <array>

namespace brov::cod1 {

void huffman_decompress_adaptive(std::vector<std::uint8_t>& buffer, std::size_t offset) {
    if (offset > buffer.size() || buffer.size() - offset < 2) return;
    const std::span<const std::uint8_t> tail = std::span<const std::uint8_t>(buffer).subspan(offset);
    const std::size_t count = std::size_t{tail[0]} << 8 | tail[1];
    net::AdaptiveHuffman tree;
    // Decoding starts at bit 16, past the two count bytes. `tail` views `buffer`, so the output
    // has to be complete in its own vector before the resize below.
    const std::vector<std::uint8_t> out = tree.decode(tail, 16, count);
    buffer.resize(offset);
    buffer.insert(buffer.end(), out.begin(), out.end());
}

Status check_connect_packet(std::span<const std::uint8_t> datagram) {
    static constexpr std::array<std::uint8_t, CONNECT_PAYLOAD_OFFSET> HEAD = {0xFF, 0xFF, 0xFF, 0xFF, 'c', 'o',
                                                                          'n',  'n',  'e',  'c',  't', ' '};
    if (datagram.size() <= CONNECT_PAYLOAD_OFFSET || !std::equal(HEAD.begin(), HEAD.end(), datagram.begin())) {
        return make_error("not a connect packet");
    }
    if (datagram.size() - CONNECT_PAYLOAD_OFFSET >= 2) {
        // The high byte comes first: 0x04, 0x03 claims 1027 bytes.
        const std::size_t count = std::size_t{datagram[CONNECT_PAYLOAD_OFFSET]} << 8 | datagram[CONNECT_PAYLOAD_OFFSET + 1];
        if (count > CONNECT_STRING_LIMIT) return make_error("connect string too long");
    }
    return ok();
}

Result<std::string> parse_connect_packet(std::span<const std::uint8_t> datagram) {
    BROV_TRY(check_connect_packet(datagram));
    std::vector<std::uint8_t> buffer(datagram.begin(), datagram.end());
    // A single byte after the head has no count and is left as it is, so 'x' there becomes the
    // userinfo "x".
    huffman_decompress_adaptive(buffer, CONNECT_PAYLOAD_OFFSET);

    std::size_t start = CONNECT_PAYLOAD_OFFSET;
    if (buffer.size() > start && buffer[start] == '"') ++start;
    std::size_t end = start;
    while (end < buffer.size() && buffer[end] != 0 && buffer[end] != '"') ++end;
    if (end == start) return make_error("empty userinfo");
    return latin1_to_utf8(std::span<const std::uint8_t>(buffer).subspan(start, end - start));
}

}  // namespace brov::cod1

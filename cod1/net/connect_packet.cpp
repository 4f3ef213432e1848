#include "cod1/net/connect_packet.h"

#include "base/text.h"
#include "net/connectionless.h"
#include "net/huffman.h"

#include <algorithm>

namespace brov::cod1 {

void huffman_decompress_adaptive(std::vector<std::uint8_t>& buffer, std::size_t offset) {
    if (offset > buffer.size() || buffer.size() - offset < 2) return;
    const std::vector<std::uint8_t> tail(buffer.begin() + static_cast<std::ptrdiff_t>(offset), buffer.end());
    const std::uint64_t size = tail.size();
    const unsigned count = static_cast<unsigned>(tail[0]) << 8 | tail[1];

    auto bit_at = [&](std::uint64_t p) -> unsigned { return p / 8 < size ? (tail[p / 8] >> (p % 8)) & 1u : 0u; };

    net::AdaptiveHuffman tree;
    std::vector<std::uint8_t> out;
    out.reserve(count + 1);
    std::uint64_t p = 16;
    for (unsigned i = 0; i < count; ++i) {
        if (p / 8 > size) {
            out.push_back(0);
            break;
        }
        std::int32_t n = tree.root();
        while (tree.node(n).symbol == net::HUFFMAN_INTERNAL) {
            n = bit_at(p++) ? tree.node(n).right : tree.node(n).left;
        }
        std::uint8_t symbol;
        if (tree.node(n).symbol == net::HUFFMAN_NYT) {
            unsigned literal = 0;
            for (int b = 0; b < 8; ++b) literal = literal << 1 | bit_at(p++);
            symbol = static_cast<std::uint8_t>(literal);
        } else {
            symbol = static_cast<std::uint8_t>(tree.node(n).symbol);
        }
        out.push_back(symbol);
        tree.add_ref(symbol);
    }
    buffer.resize(offset);
    buffer.insert(buffer.end(), out.begin(), out.end());
}

Result<std::string> parse_connect_packet(std::span<const std::uint8_t> datagram) {
    const std::vector<std::uint8_t> head = net::make_oob_packet("connect ");
    if (datagram.size() <= CONNECT_PAYLOAD_OFFSET ||
        !std::equal(head.begin(), head.end(), datagram.begin())) {
        return make_error("not a connect packet");
    }
    std::vector<std::uint8_t> buffer(datagram.begin(), datagram.end());
    huffman_decompress_adaptive(buffer, CONNECT_PAYLOAD_OFFSET);

    std::size_t start = CONNECT_PAYLOAD_OFFSET;
    if (buffer.size() > start && buffer[start] == '"') ++start;
    std::size_t end = start;
    while (end < buffer.size() && buffer[end] != 0 && buffer[end] != '"') ++end;
    if (end == start) return make_error("empty userinfo");
    return latin1_to_utf8(std::span<const std::uint8_t>(buffer).subspan(start, end - start));
}

}  // namespace brov::cod1

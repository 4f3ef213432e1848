#pragma once
// Test helper: the client side of the connect packet, an adaptive Huffman
// encoder. The server never compresses; tests and fuzz seeds build their
// packets with this.

#include "net/connectionless.h"
#include "net/huffman.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brov::cod1::testing {

// Compresses `bytes` as the adaptive procedure started empty reads them:
// a big-endian count, then the bits least significant first within each byte.
inline std::vector<std::uint8_t> compress_adaptive(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(bytes.size() >> 8),
                                     static_cast<std::uint8_t>(bytes.size())};
    std::uint64_t pos = 16;
    auto put = [&](unsigned bit) {
        if (pos % 8 == 0) out.push_back(0);
        out[pos / 8] = static_cast<std::uint8_t>(out[pos / 8] | (bit << (pos % 8)));
        ++pos;
    };
    net::AdaptiveHuffman tree;
    auto put_path = [&](std::int32_t leaf) {
        std::vector<unsigned> up;
        for (std::int32_t n = leaf; tree.node(n).parent != net::HUFFMAN_NONE; n = tree.node(n).parent) {
            up.push_back(tree.node(tree.node(n).parent).right == n ? 1u : 0u);
        }
        for (auto it = up.rbegin(); it != up.rend(); ++it) put(*it);
    };
    for (const std::uint8_t b : bytes) {
        if (tree.loc(b) == net::HUFFMAN_NONE) {
            put_path(tree.nyt());
            for (int i = 7; i >= 0; --i) put((b >> i) & 1u);
        } else {
            put_path(tree.loc(b));
        }
        tree.add_ref(b);
    }
    return out;
}

// A whole connect datagram carrying `userinfo` bytes.
inline std::vector<std::uint8_t> connect_datagram(std::span<const std::uint8_t> userinfo) {
    std::vector<std::uint8_t> d = net::make_oob_packet("connect ");
    const std::vector<std::uint8_t> body = compress_adaptive(userinfo);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

}  // namespace brov::cod1::testing

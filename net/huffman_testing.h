#pragma once
// Test helper: the adaptive procedure and the connect decompressor in their
// plain form, recursive and bit by bit with every index checked, kept as
// the oracle that the fast `AdaptiveHuffman` must agree with byte for byte;
// and the fixed code grown step by step with its coder bit by bit, the
// oracle of the constant tree and the table-driven coder. Slow on purpose;
// never used by the server.

#include "net/huffman.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace brov::net::testing {

class ReferenceAdaptiveHuffman {
public:
    ReferenceAdaptiveHuffman() {
        nodes_.at(0).symbol = HUFFMAN_NYT;
        loc_.fill(HUFFMAN_NONE);
    }

    std::int32_t root() const { return root_; }
    const AdaptiveNode& node(std::int32_t n) const { return nodes_.at(static_cast<std::size_t>(n)); }

    void add_ref(std::uint8_t symbol) {
        if (loc_[symbol] != HUFFMAN_NONE) {
            increment(loc_[symbol]);
            return;
        }
        const auto leaf = static_cast<std::int32_t>(used_++);
        const auto inner = static_cast<std::int32_t>(used_++);
        AdaptiveNode& nyt = at(nyt_);
        AdaptiveNode& in = at(inner);
        AdaptiveNode& lf = at(leaf);
        in.symbol = HUFFMAN_INTERNAL;
        in.weight = 1;
        in.next = nyt.next;
        if (nyt.next != HUFFMAN_NONE) {
            at(nyt.next).prev = inner;
            in.head = at(nyt.next).weight == 1 ? at(nyt.next).head : new_slot(inner);
        } else {
            in.head = new_slot(inner);
        }
        nyt.next = inner;
        lf.symbol = symbol;
        lf.weight = 1;
        lf.next = inner;
        in.prev = leaf;
        lf.head = in.head;
        nyt.next = leaf;
        lf.prev = nyt_;
        if (nyt.parent != HUFFMAN_NONE) {
            AdaptiveNode& p = at(nyt.parent);
            (p.left == nyt_ ? p.left : p.right) = inner;
        } else {
            root_ = inner;
        }
        in.right = leaf;
        in.left = nyt_;
        in.parent = nyt.parent;
        nyt.parent = inner;
        lf.parent = inner;
        loc_[symbol] = leaf;
        increment(in.parent);
    }

private:
    AdaptiveNode& at(std::int32_t n) { return nodes_.at(static_cast<std::size_t>(n)); }
    std::int32_t& slot(std::int32_t s) { return slots_.at(static_cast<std::size_t>(s)); }

    std::int32_t new_slot(std::int32_t holder) {
        std::int32_t s = free_slot_;
        if (s != HUFFMAN_NONE) {
            free_slot_ = slot(s);
        } else {
            s = static_cast<std::int32_t>(slots_.size());
            slots_.push_back(HUFFMAN_NONE);
        }
        slot(s) = holder;
        return s;
    }

    void increment(std::int32_t n) {
        if (n == HUFFMAN_NONE) return;
        AdaptiveNode& node = at(n);
        if (node.next != HUFFMAN_NONE && at(node.next).weight == node.weight) {
            const std::int32_t leader = slot(node.head);
            if (leader != node.parent) swap_tree(leader, n);
            swap_list(leader, n);
        }
        if (node.prev != HUFFMAN_NONE && at(node.prev).weight == node.weight) {
            slot(node.head) = node.prev;
        } else {
            slot(node.head) = free_slot_;
            free_slot_ = node.head;
        }
        ++node.weight;
        node.head = node.next != HUFFMAN_NONE && at(node.next).weight == node.weight ? at(node.next).head
                                                                                      : new_slot(n);
        if (node.parent == HUFFMAN_NONE) return;
        const std::int32_t parent = node.parent;
        increment(parent);
        if (node.prev == parent) {
            swap_list(n, parent);
            if (slot(node.head) == n) slot(node.head) = parent;
        }
    }

    void swap_tree(std::int32_t a, std::int32_t b) {
        const std::int32_t pa = at(a).parent;
        const std::int32_t pb = at(b).parent;
        auto relink = [&](std::int32_t parent, std::int32_t from, std::int32_t to) {
            if (parent == HUFFMAN_NONE) {
                root_ = to;
            } else {
                AdaptiveNode& p = at(parent);
                (p.left == from ? p.left : p.right) = to;
            }
        };
        relink(pa, a, b);
        relink(pb, b, a);
        at(a).parent = pb;
        at(b).parent = pa;
    }

    void swap_list(std::int32_t a, std::int32_t b) {
        AdaptiveNode& na = at(a);
        AdaptiveNode& nb = at(b);
        std::swap(na.next, nb.next);
        std::swap(na.prev, nb.prev);
        if (na.next == a) na.next = b;
        if (nb.next == b) nb.next = a;
        for (const std::int32_t x : {a, b}) {
            if (at(x).next != HUFFMAN_NONE) at(at(x).next).prev = x;
            if (at(x).prev != HUFFMAN_NONE) at(at(x).prev).next = x;
        }
    }

    std::vector<AdaptiveNode> nodes_ = std::vector<AdaptiveNode>(HUFFMAN_POOL_SIZE);
    std::vector<std::int32_t> slots_;
    std::array<std::int32_t, 256> loc_{};
    std::size_t used_ = 1;
    std::int32_t root_ = 0;
    std::int32_t nyt_ = 0;
    std::int32_t free_slot_ = HUFFMAN_NONE;
};

// `AdaptiveHuffman::decode` on a tree in its start state, one bit at a time.
inline std::vector<std::uint8_t> reference_decode_adaptive(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t first_bit, std::size_t count) {
    auto bit_at = [&](std::uint64_t p) -> unsigned {
        return p / 8 < bytes.size() ? (bytes[static_cast<std::size_t>(p / 8)] >> (p % 8)) & 1u : 0u;
    };
    ReferenceAdaptiveHuffman tree;
    std::vector<std::uint8_t> out;
    std::uint64_t p = first_bit;
    for (std::size_t i = 0; i < count; ++i) {
        if (p / 8 > bytes.size()) {
            out.push_back(0);
            break;
        }
        std::int32_t n = tree.root();
        while (tree.node(n).symbol == HUFFMAN_INTERNAL) n = bit_at(p++) ? tree.node(n).right : tree.node(n).left;
        unsigned symbol = static_cast<unsigned>(tree.node(n).symbol);
        if (symbol == HUFFMAN_NYT) {
            symbol = 0;
            for (int b = 0; b < 8; ++b) symbol = symbol << 1 | bit_at(p++);
        }
        out.push_back(static_cast<std::uint8_t>(symbol));
        tree.add_ref(static_cast<std::uint8_t>(symbol));
    }
    return out;
}

// The fixed code as the adaptive tree grows it from `frequencies` (every
// byte value at least once): its nodes, its root, and each leaf's word read
// from the leaf up to the root.
struct ReferenceFixedCode {
    std::vector<HuffmanTreeNode> nodes;
    std::int32_t root = 0;
    std::array<HuffmanWord, 256> codes{};
    HuffmanWord nyt_code;
};

inline ReferenceFixedCode reference_fixed_code(const std::array<std::uint32_t, 256>& frequencies) {
    AdaptiveHuffman tree;
    for (unsigned s = 0; s < 256; ++s) {
        for (std::uint32_t i = 0; i < frequencies[s]; ++i) tree.add_ref(static_cast<std::uint8_t>(s));
    }
    ReferenceFixedCode code;
    code.root = tree.root();
    for (std::size_t i = 0; i < tree.node_count(); ++i) {
        const AdaptiveNode& n = tree.node(static_cast<std::int32_t>(i));
        code.nodes.push_back({n.left, n.right, n.symbol});
    }
    auto word_of_leaf = [&](std::int32_t n) {
        HuffmanWord w;
        while (tree.node(n).parent != HUFFMAN_NONE) {
            const std::int32_t parent = tree.node(n).parent;
            w.bits = (w.bits << 1) | (tree.node(parent).right == n ? 1u : 0u);
            ++w.length;
            n = parent;
        }
        return w;
    };
    for (unsigned s = 0; s < 256; ++s) code.codes[s] = word_of_leaf(tree.loc(static_cast<std::uint8_t>(s)));
    code.nyt_code = word_of_leaf(tree.nyt());
    return code;
}

// Each byte's word bit by bit, the first wire bit first; a byte is zeroed
// when its first bit is written. `word_of(b)` gives `.bits` and `.length`.
template <class WordOf>
std::vector<std::uint8_t> reference_pack_words(std::span<const std::uint8_t> bytes, WordOf&& word_of) {
    std::vector<std::uint8_t> out;
    std::uint64_t pos = 0;
    for (const std::uint8_t b : bytes) {
        const auto& w = word_of(b);
        for (unsigned i = 0; i < w.length; ++i, ++pos) {
            if (pos % 8 == 0) out.push_back(0);
            out.back() = static_cast<std::uint8_t>(out.back() | ((w.bits >> i) & 1u) << (pos % 8));
        }
    }
    return out;
}

// Walks the tree from its root for each word, one input bit a time (0 past
// the end), until every input bit is used; the NYT leaf gives the byte 0.
inline std::vector<std::uint8_t> reference_decode_fixed(const std::vector<HuffmanTreeNode>& nodes,
                                                        std::int32_t root, std::span<const std::uint8_t> bytes) {
    auto bit_at = [&](std::uint64_t p) -> unsigned {
        return p / 8 < bytes.size() ? (bytes[static_cast<std::size_t>(p / 8)] >> (p % 8)) & 1u : 0u;
    };
    std::vector<std::uint8_t> out;
    const std::uint64_t total = std::uint64_t{bytes.size()} * 8;
    std::uint64_t p = 0;
    while (p < total) {
        std::int32_t n = root;
        while (nodes.at(static_cast<std::size_t>(n)).symbol == HUFFMAN_INTERNAL) {
            const HuffmanTreeNode& node = nodes.at(static_cast<std::size_t>(n));
            n = bit_at(p++) ? node.right : node.left;
        }
        const std::int32_t symbol = nodes.at(static_cast<std::size_t>(n)).symbol;
        out.push_back(symbol == HUFFMAN_NYT ? 0 : static_cast<std::uint8_t>(symbol));
    }
    return out;
}

}  // namespace brov::net::testing

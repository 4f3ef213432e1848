#include "net/huffman.h"
#include "net/bit_peek.h"

#include "base/internal_error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace brov::net {
namespace {

constexpr std::array<std::uint32_t, 256> FREQUENCIES = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504};

}  // namespace

AdaptiveHuffman::AdaptiveHuffman() {
    slots_.fill(HUFFMAN_NONE);
    loc_.fill(HUFFMAN_NONE);
    nodes_[0].weight = std::numeric_limits<std::int32_t>::min();
    nodes_[0].left = 0;
    mut(0).symbol = HUFFMAN_NYT;
}

const AdaptiveNode& AdaptiveHuffman::node(std::int32_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= node_count_) internal_error("Huffman node index out of range");
    return nodes_[static_cast<std::size_t>(index) + 1];
}

// The steps below index without a check: every index they follow is one the
// tree itself stored (a link, a slot or the root), so it lies in the used
// part or is HUFFMAN_NONE, the stand-in; the pools' ends are checked where a
// node or slot is taken.
AdaptiveNode& AdaptiveHuffman::mut(std::int32_t index) { return nodes_[static_cast<std::size_t>(index + 1)]; }

std::int32_t& AdaptiveHuffman::slot(std::int32_t index) { return slots_[static_cast<std::size_t>(index)]; }

std::int32_t AdaptiveHuffman::take_slot(std::int32_t holder) {
    std::int32_t index;
    if (free_slot_ != HUFFMAN_NONE) {
        index = free_slot_;
        free_slot_ = slot(index);
    } else {
        if (slot_count_ >= HUFFMAN_POOL_SIZE) internal_error("Huffman slot pool exhausted");
        index = static_cast<std::int32_t>(slot_count_++);
    }
    slot(index) = holder;
    return index;
}

void AdaptiveHuffman::release_slot(std::int32_t index) {
    slot(index) = free_slot_;
    free_slot_ = index;
}

void AdaptiveHuffman::swap_tree(std::int32_t a, std::int32_t b) {
    AdaptiveNode& na = mut(a);
    AdaptiveNode& nb = mut(b);
    const std::int32_t pa = na.parent;
    const std::int32_t pb = nb.parent;
    AdaptiveNode& p = mut(pa);
    (p.left == a ? p.left : p.right) = b;
    AdaptiveNode& q = mut(pb);
    (q.left == b ? q.left : q.right) = a;
    na.parent = pb;
    nb.parent = pa;
}

void AdaptiveHuffman::swap_list(std::int32_t a, std::int32_t b) {
    AdaptiveNode& na = mut(a);
    AdaptiveNode& nb = mut(b);
    std::swap(na.next, nb.next);
    std::swap(na.prev, nb.prev);
    if (na.next == a) na.next = b;
    if (nb.next == b) nb.next = a;
    mut(na.next).prev = a;
    mut(nb.next).prev = b;
    mut(na.prev).next = a;
    mut(nb.prev).next = b;
}

// The procedure is recursive up the tree: each node's own step, then its
// parent's whole increment, then a fix-up of the node against that parent.
// Here the own steps run on the way up, remembering the path, and the
// fix-ups on the way back down, innermost last, as the recursion would
// unwind. A path holds each node once, so the pool bounds its length.
void AdaptiveHuffman::increment(std::int32_t n) {
    std::array<std::int32_t, HUFFMAN_POOL_SIZE> path;
    std::size_t depth = 0;
    while (n != HUFFMAN_NONE) {
        AdaptiveNode& node = mut(n);
        const std::int32_t weight = node.weight;
        // The slot names the leader of n's block, n itself when none above
        // it has its weight.
        const std::int32_t leader = slot(node.head);
        if (leader != n) {
            if (leader != node.parent) swap_tree(leader, n);
            swap_list(leader, n);
        }
        const std::int32_t head = node.head;
        const bool below = mut(node.prev).weight == weight;
        slot(head) = below ? node.prev : free_slot_;
        free_slot_ = below ? free_slot_ : head;
        node.weight = weight + 1;
        const AdaptiveNode& above = mut(node.next);
        node.head = above.weight == weight + 1 ? above.head : take_slot(n);
        path[depth++] = n;
        n = node.parent;
    }
    for (std::size_t i = depth; i > 1; --i) {
        const std::int32_t child = path[i - 2];
        const std::int32_t parent = path[i - 1];
        AdaptiveNode& node = mut(child);
        if (node.prev == parent) {
            swap_list(child, parent);
            if (slot(node.head) == child) slot(node.head) = parent;
        }
    }
}

void AdaptiveHuffman::add_ref(std::uint8_t symbol) {
    if (loc_[symbol] != HUFFMAN_NONE) {
        increment(loc_[symbol]);
        return;
    }
    if (node_count_ + 2 > HUFFMAN_POOL_SIZE) internal_error("Huffman node pool exhausted");
    const auto leaf = static_cast<std::int32_t>(node_count_);
    const auto inner = static_cast<std::int32_t>(node_count_ + 1);
    node_count_ += 2;

    AdaptiveNode& nyt = mut(nyt_);
    AdaptiveNode& in = mut(inner);
    AdaptiveNode& lf = mut(leaf);

    in.symbol = HUFFMAN_INTERNAL;
    in.weight = 1;
    in.next = nyt.next;
    AdaptiveNode& above = mut(nyt.next);
    above.prev = inner;
    in.head = above.weight == 1 ? above.head : take_slot(inner);
    nyt.next = inner;
    in.prev = nyt_;

    lf.symbol = symbol;
    lf.weight = 1;
    lf.next = nyt.next;
    in.prev = leaf;
    lf.head = in.head;
    nyt.next = leaf;
    lf.prev = nyt_;
    lf.left = HUFFMAN_NONE;
    lf.right = HUFFMAN_NONE;

    const std::int32_t old_parent = nyt.parent;
    AdaptiveNode& p = mut(old_parent);
    (p.left == nyt_ ? p.left : p.right) = inner;
    in.right = leaf;
    in.left = nyt_;
    in.parent = old_parent;
    nyt.parent = inner;
    lf.parent = inner;
    loc_[symbol] = leaf;

    increment(in.parent);
}

namespace {

// Byte b with its bit order reversed: a literal arrives most significant
// bit first in a stream read least significant bit first.
constexpr std::array<std::uint8_t, 256> REVERSED_BITS = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
        table[b] = static_cast<std::uint8_t>(r);
    }
    return table;
}();

}  // namespace

std::vector<std::uint8_t> AdaptiveHuffman::decode(std::span<const std::uint8_t> bytes, std::uint64_t first_bit,
                                                  std::size_t count) {
    // Eight zero bytes past the end let every load read a whole word.
    std::vector<std::uint8_t> padded(bytes.size() + 8, 0);
    std::copy(bytes.begin(), bytes.end(), padded.begin());
    const std::uint64_t size = bytes.size();
    // The window holds the bits from `pos` on; at least 56 of them are valid.
    auto window_at = [&](std::uint64_t pos) -> std::uint64_t {
        return (pos >> 3) <= size ? ByteCursor::load_u64(padded.data() + (pos >> 3)) >> (pos & 7) : 0;
    };

    std::vector<std::uint8_t> out;
    out.reserve(count + 1);
    std::uint64_t pos = first_bit;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos / 8 > size) {
            out.push_back(0);
            break;
        }
        std::uint64_t window = window_at(pos);
        unsigned used = 0;
        std::int32_t n = root();
        while (mut(n).symbol == HUFFMAN_INTERNAL) {
            if (used == 56) {
                pos += used;
                used = 0;
                window = window_at(pos);
            }
            const AdaptiveNode& node = mut(n);
            n = (window & 1) != 0 ? node.right : node.left;
            window >>= 1;
            ++used;
        }
        const std::int32_t symbol = mut(n).symbol;
        if (symbol == HUFFMAN_NYT) {
            if (used > 48) {
                pos += used;
                used = 0;
                window = window_at(pos);
            }
            const std::uint8_t literal = REVERSED_BITS[window & 0xFF];
            pos += used + 8;
            out.push_back(literal);
            add_ref(literal);
        } else {
            pos += used;
            out.push_back(static_cast<std::uint8_t>(symbol));
            increment(n);
        }
    }
    return out;
}

void huffman_add_ref(AdaptiveHuffman& tree, std::uint8_t symbol) { tree.add_ref(symbol); }

const std::array<std::uint32_t, 256>& huffman_frequencies() { return FREQUENCIES; }

namespace {

HuffmanWord word_of_leaf(const AdaptiveHuffman& tree, std::int32_t leaf) {
    HuffmanWord w;
    std::int32_t n = leaf;
    while (tree.node(n).parent != HUFFMAN_NONE) {
        if (w.length == 64) internal_error("a Huffman code longer than 64 bits");
        const std::int32_t parent = tree.node(n).parent;
        w.bits = (w.bits << 1) | (tree.node(parent).right == n ? 1u : 0u);
        ++w.length;
        n = parent;
    }
    return w;
}

}  // namespace

HuffmanCode build_huffman_code() { return build_huffman_code(FREQUENCIES); }

HuffmanCode build_huffman_code(const std::array<std::uint32_t, 256>& frequencies) {
    AdaptiveHuffman tree;
    for (unsigned s = 0; s < 256; ++s) {
        for (std::uint32_t i = 0; i < frequencies[s]; ++i) tree.add_ref(static_cast<std::uint8_t>(s));
    }

    HuffmanCode code;
    code.root_ = tree.root();
    code.nodes_.resize(tree.node_count());
    for (std::size_t i = 0; i < tree.node_count(); ++i) {
        const AdaptiveNode& n = tree.node(static_cast<std::int32_t>(i));
        code.nodes_[i] = HuffmanTreeNode{n.left, n.right, n.symbol};
    }
    unsigned longest = 0;
    auto word_at = [&](std::int32_t leaf) {
        const HuffmanWord w = word_of_leaf(tree, leaf);
        if (w.length < HuffmanCode::MIN_LENGTH) internal_error("a fixed Huffman word shorter than two bits");
        if (w.length > longest) longest = w.length;
        return w;
    };
    for (unsigned s = 0; s < 256; ++s) {
        const std::int32_t leaf = tree.loc(static_cast<std::uint8_t>(s));
        if (leaf == HUFFMAN_NONE) internal_error("a byte value missing from the Huffman frequency table");
        code.codes_[s] = word_at(leaf);
    }
    code.nyt_code_ = word_at(tree.nyt());
    if (longest > HuffmanCode::MAX_LENGTH) internal_error("a fixed Huffman code longer than its decode table");

    // Every pattern of `longest` bits starts with exactly one code word.
    code.table_bits_ = longest;
    code.table_.assign(std::size_t{1} << longest, {});
    auto fill = [&](const HuffmanWord& w, std::uint16_t symbol) {
        for (std::uint64_t rest = 0; rest < (std::uint64_t{1} << (longest - w.length)); ++rest) {
            code.table_[w.bits | (rest << w.length)] = {symbol, w.length};
        }
    };
    for (unsigned s = 0; s < 256; ++s) fill(code.codes_[s], static_cast<std::uint16_t>(s));
    fill(code.nyt_code_, 0);
    for (const auto& e : code.table_) {
        if (e.length == 0) internal_error("an incomplete fixed Huffman code");
    }
    return code;
}

std::vector<std::uint8_t> huffman_encode_buffer(const HuffmanCode& code, std::span<const std::uint8_t> bytes) {
    return pack_code_words(bytes, [&](std::uint8_t b) -> const HuffmanWord& { return code.code(b); });
}

std::vector<std::uint8_t> huffman_decode_buffer(const HuffmanCode& code, std::span<const std::uint8_t> bytes) {
    const std::uint64_t total = std::uint64_t{bytes.size()} * 8;
    // Every word has at least MIN_LENGTH bits (the builder checks it), so this
    // bounds the output and the writes below need no check.
    // The last word may run into the padding, hence the rounding up.
    constexpr unsigned min_length = HuffmanCode::MIN_LENGTH;
    std::vector<std::uint8_t> out(static_cast<std::size_t>((total + min_length - 1) / min_length));
    std::uint8_t* o = out.data();
    const unsigned width = code.table_bits_;
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    std::uint64_t pos = 0;
    // While eight whole bytes remain at the cursor, one load holds at least
    // 57 bits: four words of at most 12 bits each.
    while ((pos >> 3) + 8 <= bytes.size()) {
        std::uint64_t w = ByteCursor::load_u64(bytes.data() + (pos >> 3)) >> (pos & 7);
        for (int i = 0; i < 4; ++i) {
            const auto& e = code.table_[w & mask];
            *o++ = static_cast<std::uint8_t>(e.symbol);
            w >>= e.length;
            pos += e.length;
        }
    }
    while (pos < total) {
        const auto& e = code.table_[peek_bits(bytes, pos, width)];
        *o++ = static_cast<std::uint8_t>(e.symbol);
        pos += e.length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace brov::net

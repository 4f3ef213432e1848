#include "net/huffman.h"
#include "net/bit_peek.h"

#include "base/byte_cursor.h"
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

// The fixed code's tree as the frequency table grows it: node 0 is the NYT
// leaf, node 2s + 1 the leaf of byte s, and node 2k (k = 1 to 256, node 2 the
// root) the internal node whose children are entries 2k - 2 and 2k - 1 here.
constexpr std::array<std::int16_t, 512> FIXED_INNER_CHILDREN = {
    6, 4, 10, 8, 12, 1, 16, 14, 20, 18, 24, 22, 28, 26, 32, 30,
    36, 34, 40, 38, 44, 42, 48, 46, 52, 50, 56, 54, 58, 3, 62, 60,
    66, 64, 68, 17, 72, 70, 76, 74, 80, 78, 84, 82, 88, 86, 92, 90,
    257, 15, 96, 94, 98, 65, 102, 100, 106, 104, 110, 108, 114, 112, 118, 116,
    120, 27, 124, 122, 128, 126, 132, 130, 136, 134, 140, 138, 209, 142, 146, 144,
    150, 148, 152, 511, 156, 154, 160, 158, 164, 162, 166, 391, 509, 168, 172, 170,
    176, 174, 97, 178, 182, 180, 186, 184, 23, 188, 192, 190, 25, 194, 198, 196,
    202, 200, 204, 263, 208, 206, 212, 210, 33, 255, 216, 214, 220, 218, 222, 233,
    259, 21, 393, 465, 226, 224, 230, 228, 234, 232, 238, 236, 240, 133, 242, 7,
    244, 261, 19, 246, 250, 248, 135, 252, 256, 254, 260, 258, 262, 251, 253, 5,
    203, 264, 13, 131, 266, 235, 249, 101, 268, 129, 265, 270, 277, 272, 237, 274,
    273, 275, 229, 276, 278, 271, 282, 280, 286, 284, 241, 288, 247, 290, 292, 223,
    105, 294, 298, 296, 300, 245, 59, 99, 302, 267, 306, 304, 389, 308, 312, 310,
    316, 314, 320, 318, 324, 322, 326, 225, 231, 328, 29, 330, 239, 332, 336, 334,
    338, 107, 139, 340, 11, 342, 344, 243, 137, 9, 205, 346, 269, 348, 195, 350,
    354, 352, 221, 227, 279, 356, 385, 63, 360, 358, 364, 362, 95, 366, 368, 399,
    370, 191, 475, 217, 211, 372, 376, 374, 380, 378, 61, 207, 219, 199, 384, 382,
    201, 103, 185, 386, 113, 388, 189, 390, 394, 392, 396, 197, 400, 398, 402, 281,
    193, 404, 408, 406, 412, 410, 416, 414, 420, 418, 424, 422, 426, 387, 213, 428,
    430, 145, 434, 432, 436, 153, 440, 438, 444, 442, 287, 446, 450, 448, 109, 452,
    456, 454, 460, 458, 462, 187, 466, 464, 470, 468, 472, 117, 115, 401, 476, 474,
    478, 289, 449, 480, 451, 482, 484, 111, 488, 486, 285, 490, 123, 492, 31, 494,
    496, 161, 49, 93, 81, 498, 500, 321, 215, 283, 69, 125, 502, 39, 353, 337,
    35, 504, 183, 506, 508, 37, 143, 181, 141, 293, 417, 510, 481, 295, 177, 149,
    157, 395, 469, 397, 57, 317, 165, 167, 301, 345, 53, 155, 313, 305, 297, 45,
    349, 179, 127, 43, 325, 159, 85, 175, 169, 369, 67, 461, 173, 365, 309, 341,
    291, 55, 147, 381, 121, 47, 457, 473, 407, 373, 433, 441, 303, 357, 41, 445,
    421, 329, 163, 377, 409, 333, 415, 493, 429, 79, 347, 71, 351, 413, 51, 437,
    383, 507, 425, 77, 411, 73, 361, 485, 299, 343, 405, 311, 497, 477, 323, 75,
    307, 501, 319, 419, 427, 505, 453, 367, 171, 151, 459, 89, 315, 467, 335, 489,
    119, 463, 339, 471, 331, 355, 443, 479, 423, 379, 375, 359, 83, 363, 327, 403,
    435, 431, 87, 371, 447, 455, 439, 499, 503, 491, 483, 91, 512, 487, 0, 495};

constexpr std::int32_t FIXED_ROOT = 2;

}  // namespace

HuffmanCode build_huffman_code() {
    std::vector<HuffmanTreeNode> nodes(FIXED_INNER_CHILDREN.size() + 1);
    nodes[0] = {HUFFMAN_NONE, HUFFMAN_NONE, HUFFMAN_NYT};
    for (std::size_t k = 1; k < nodes.size(); k += 2) {
        nodes[k] = {HUFFMAN_NONE, HUFFMAN_NONE, static_cast<std::int32_t>(k / 2)};
        nodes[k + 1] = {FIXED_INNER_CHILDREN[k - 1], FIXED_INNER_CHILDREN[k], HUFFMAN_INTERNAL};
    }
    return HuffmanCode::from_tree(std::move(nodes), FIXED_ROOT);
}

HuffmanCode build_huffman_code(const std::array<std::uint32_t, 256>& frequencies) {
    AdaptiveHuffman tree;
    for (unsigned s = 0; s < 256; ++s) {
        for (std::uint32_t i = 0; i < frequencies[s]; ++i) tree.add_ref(static_cast<std::uint8_t>(s));
    }
    for (unsigned s = 0; s < 256; ++s) {
        if (tree.loc(static_cast<std::uint8_t>(s)) == HUFFMAN_NONE) {
            internal_error("a byte value missing from the Huffman frequency table");
        }
    }
    std::vector<HuffmanTreeNode> nodes(tree.node_count());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const AdaptiveNode& n = tree.node(static_cast<std::int32_t>(i));
        nodes[i] = HuffmanTreeNode{n.left, n.right, n.symbol};
    }
    return HuffmanCode::from_tree(std::move(nodes), tree.root());
}

HuffmanCode HuffmanCode::from_tree(std::vector<HuffmanTreeNode> nodes, std::int32_t root) {
    HuffmanCode code;
    const auto count = static_cast<std::int32_t>(nodes.size());
    auto in_range = [&](std::int32_t n) { return n >= 0 && n < count; };
    if (!in_range(root)) internal_error("a Huffman tree without its root");

    // Depth first from the root, each word growing by the branch taken: bit
    // i of a word is the branch at depth i. A node met twice would make the
    // tree a graph, so the walk counts its visits and stays bounded.
    struct Pending {
        std::int32_t node;
        HuffmanWord word;
    };
    std::vector<Pending> stack{{root, {}}};
    std::vector<bool> seen(nodes.size(), false);
    std::array<bool, 257> placed{};
    unsigned longest = 0;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        if (seen[static_cast<std::size_t>(at.node)]) internal_error("a Huffman tree that is not a tree");
        seen[static_cast<std::size_t>(at.node)] = true;
        const HuffmanTreeNode& n = nodes[static_cast<std::size_t>(at.node)];
        if (n.symbol == HUFFMAN_INTERNAL) {
            if (!in_range(n.left) || !in_range(n.right)) internal_error("a Huffman tree node without two children");
            if (at.word.length == 64) internal_error("a Huffman code longer than 64 bits");
            const auto length = static_cast<std::uint8_t>(at.word.length + 1);
            stack.push_back({n.left, {at.word.bits, length}});
            stack.push_back({n.right, {at.word.bits | std::uint64_t{1} << at.word.length, length}});
            continue;
        }
        if (n.symbol < 0 || n.symbol > HUFFMAN_NYT || n.left != HUFFMAN_NONE || n.right != HUFFMAN_NONE ||
            placed[static_cast<std::size_t>(n.symbol)]) {
            internal_error("a Huffman tree leaf out of place");
        }
        if (at.word.length < MIN_LENGTH) internal_error("a fixed Huffman word shorter than two bits");
        placed[static_cast<std::size_t>(n.symbol)] = true;
        longest = std::max<unsigned>(longest, at.word.length);
        (n.symbol == HUFFMAN_NYT ? code.nyt_code_ : code.codes_[static_cast<std::size_t>(n.symbol)]) = at.word;
    }
    for (const bool p : placed) {
        if (!p) internal_error("a byte value missing from the Huffman tree");
    }
    if (longest > MAX_LENGTH) internal_error("a fixed Huffman code longer than its decode table");
    for (unsigned s = 0; s < 256; ++s) {
        code.word_bits_[s] = static_cast<std::uint16_t>(code.codes_[s].bits);
        code.word_lengths_[s] = code.codes_[s].length;
    }

    // Every pattern of the window's bits starts with exactly one code word.
    constexpr unsigned width = HUFFMAN_RUN_WIDTH;
    code.longest_ = longest;
    code.table_.assign(std::size_t{1} << width, {});
    auto fill = [&](const HuffmanWord& w, std::uint16_t symbol) {
        for (std::uint64_t rest = 0; rest < (std::uint64_t{1} << (width - w.length)); ++rest) {
            code.table_[w.bits | (rest << w.length)] = {symbol, w.length};
        }
    };
    for (unsigned s = 0; s < 256; ++s) fill(code.codes_[s], static_cast<std::uint16_t>(s));
    fill(code.nyt_code_, 0);
    for (const auto& e : code.table_) {
        if (e.length == 0) internal_error("an incomplete fixed Huffman code");
    }
    // No word of this code ends a message.
    code.runs_ = build_huffman_runs(code.table_, HUFFMAN_NYT + 1);
    // The short-input table from the window's table: a word of at most
    // SHORT_FIRST_BITS bits is the one those bits start with whatever follows;
    // a longer one is told apart by the bits after them, up to its longest.
    constexpr unsigned first_bits = SHORT_FIRST_BITS;
    const unsigned later_bits = longest > first_bits ? longest - first_bits : 0;
    code.short_longer_mask_ = (std::uint32_t{1} << later_bits) - 1;
    code.short_table_.assign(std::size_t{1} << first_bits, 0);
    for (std::size_t i = 0; i < (std::size_t{1} << first_bits); ++i) {
        const HuffmanSingle& e = code.table_[i];
        if (e.length <= first_bits) {
            code.short_table_[i] = static_cast<std::uint16_t>(e.symbol | e.length << 8);
            continue;
        }
        const std::size_t at = code.short_table_.size();
        if (at >= SHORT_LONGER) internal_error("a Huffman short-input table past its reach");
        code.short_table_[i] = static_cast<std::uint16_t>(SHORT_LONGER | at);
        for (std::size_t j = 0; j < (std::size_t{1} << later_bits); ++j) {
            const HuffmanSingle& w = code.table_[i | j << first_bits];
            code.short_table_.push_back(static_cast<std::uint16_t>(w.symbol | w.length << 8));
        }
    }
    code.nodes_ = std::move(nodes);
    code.root_ = root;
    return code;
}

namespace {

// The encoder's tables, taken out of the code once so that their addresses
// stay in registers.
struct WordTables {
    const std::uint16_t* bits;
    const std::uint8_t* lengths;
    unsigned longest;
};

// The code words of `bytes`, then of `end` when there is one, at `o`, which
// holds `huffman_encoded_room` bytes for them, the last byte padded with zero
// bits; returns the count of bytes coded: the bytes of
// `pack_code_words_into` with the same words. Five bytes go between stores
// while the longest word has at most 11 bits, so that the bits held and
// those of a group stay within 64; with longer words, four.
//
// A group's words are joined on their own and then placed after the bits
// held with one shift: the joining waits on nothing of the group before,
// and the loops count groups, not bytes left.
//
// Built twice, as the machine code of each form below: a group's shifts by
// a count held in a register take a move into the one count register each
// in the portable form, and none where the CPU shifts by any register.
[[gnu::always_inline]] inline std::size_t encode_groups(const WordTables& t, std::span<const std::uint8_t> bytes,
                                                       const std::uint8_t* end, std::uint8_t* const first) {
    const std::uint16_t* const bits = t.bits;
    const std::uint8_t* const lengths = t.lengths;
    std::uint8_t* o = first;
    std::uint64_t acc = 0;  // bits not yet passed on, from bit 0; fewer than 8 between groups
    unsigned held = 0;
    const auto word = [&](std::uint8_t b) { return std::uint64_t{bits[b]}; };
    const auto add = [&](std::uint8_t b) {
        acc |= word(b) << held;
        held += lengths[b];
    };
    const auto flush = [&] {
        store_le<8>(o, acc);
        o += held >> 3;
        acc >>= held & ~7u;
        held &= 7;
    };
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const stop = p + bytes.size();
    if (t.longest <= 11) {
        // Two groups a turn: the loop's own steps cost a tenth of a group.
#pragma GCC unroll 2
        for (std::size_t n = bytes.size() / 5; n != 0; --n, p += 5) {
            const unsigned to1 = lengths[p[0]];
            const unsigned to2 = to1 + lengths[p[1]];
            const unsigned to3 = to2 + lengths[p[2]];
            const unsigned to4 = to3 + lengths[p[3]];
            const std::uint64_t group =
                word(p[0]) | word(p[1]) << to1 | word(p[2]) << to2 | word(p[3]) << to3 | word(p[4]) << to4;
            acc |= group << held;
            held += to4 + lengths[p[4]];
            flush();
        }
    }
    for (std::size_t n = static_cast<std::size_t>(stop - p) / 4; n != 0; --n, p += 4) {
        const unsigned to1 = lengths[p[0]];
        const unsigned to2 = to1 + lengths[p[1]];
        const unsigned to3 = to2 + lengths[p[2]];
        const std::uint64_t group = word(p[0]) | word(p[1]) << to1 | word(p[2]) << to2 | word(p[3]) << to3;
        acc |= group << held;
        held += to3 + lengths[p[3]];
        flush();
    }
    for (; p != stop; ++p) add(*p);
    if (end != nullptr) {
        // Three words at most are held here, whatever their length.
        flush();
        add(*end);
    }
    flush();
    return static_cast<std::size_t>(o - first) + (held + 7) / 8;
}

std::size_t encode_in_groups(const WordTables& t, std::span<const std::uint8_t> bytes, const std::uint8_t* end,
                             std::uint8_t* const first) {
    return encode_groups(t, bytes, end, first);
}

#if defined(__x86_64__)
[[gnu::target("bmi2")]] std::size_t encode_in_groups_bmi2(const WordTables& t, std::span<const std::uint8_t> bytes,
                                                          const std::uint8_t* end, std::uint8_t* const first) {
    return encode_groups(t, bytes, end, first);
}
#endif

bool form_runs(HuffmanEncoderForm form) {
    switch (form) {
        case HuffmanEncoderForm::Portable: return true;
        case HuffmanEncoderForm::Bmi2:
#if defined(__x86_64__)
            return __builtin_cpu_supports("bmi2");
#else
            return false;
#endif
    }
    return false;
}

// The form every coding call takes: the fastest this CPU runs.
HuffmanEncoderForm best_form() {
    static const HuffmanEncoderForm best =
        form_runs(HuffmanEncoderForm::Bmi2) ? HuffmanEncoderForm::Bmi2 : HuffmanEncoderForm::Portable;
    return best;
}

std::size_t encode_in_form(HuffmanEncoderForm form, const WordTables& t, std::span<const std::uint8_t> bytes,
                           const std::uint8_t* end, std::uint8_t* const first) {
#if defined(__x86_64__)
    if (form == HuffmanEncoderForm::Bmi2) return encode_in_groups_bmi2(t, bytes, end, first);
#endif
    (void)form;
    return encode_in_groups(t, bytes, end, first);
}

// The same into `out`, replaced, its room kept.
void encode_in_groups_into(const HuffmanCode& code, const WordTables& t, std::span<const std::uint8_t> bytes,
                           const std::uint8_t* end, std::vector<std::uint8_t>& out) {
    out.resize(huffman_encoded_room(code, bytes.size() + (end != nullptr ? 1 : 0)));
    out.resize(encode_in_form(best_form(), t, bytes, end, out.data()));
}

}  // namespace

std::size_t huffman_encoded_room(const HuffmanCode& code, std::size_t count) {
    // Every word at its longest, and the whole-word store past the last
    // byte written.
    return (count * code.longest() + 7) / 8 + 8;
}

void huffman_encode_into(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    const WordTables t{code.word_bits_.data(), code.word_lengths_.data(), code.longest()};
    encode_in_groups_into(code, t, bytes, nullptr, out);
}

void huffman_encode_ended_into(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                               std::vector<std::uint8_t>& out) {
    const WordTables t{code.word_bits_.data(), code.word_lengths_.data(), code.longest()};
    encode_in_groups_into(code, t, bytes, &end, out);
}

std::size_t huffman_encode_ended_to(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                                    std::uint8_t* out) {
    const WordTables t{code.word_bits_.data(), code.word_lengths_.data(), code.longest()};
    return encode_in_form(best_form(), t, bytes, &end, out);
}

std::size_t huffman_encode_ended_to(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                                    std::uint8_t* out, HuffmanEncoderForm form) {
    if (!form_runs(form)) internal_error("a Huffman encoder form this CPU does not run");
    const WordTables t{code.word_bits_.data(), code.word_lengths_.data(), code.longest()};
    return encode_in_form(form, t, bytes, &end, out);
}

bool huffman_encoder_form_runs(HuffmanEncoderForm form) { return form_runs(form); }

std::vector<std::uint8_t> huffman_encode_buffer(const HuffmanCode& code, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    huffman_encode_into(code, bytes, out);
    return out;
}

namespace {

// The word the low bits of `window` start with, from the short-input table:
// its byte in the low eight bits, its length in the next four.
inline std::uint32_t short_word(const std::uint16_t* table, std::uint32_t longer_mask, std::uint64_t window) {
    constexpr unsigned first = HuffmanCode::SHORT_FIRST_BITS;
    std::uint32_t e = table[window & ((std::uint32_t{1} << first) - 1)];
    if ((e & HuffmanCode::SHORT_LONGER) != 0) [[unlikely]] {
        e = table[(e & ~std::uint32_t{HuffmanCode::SHORT_LONGER}) + ((window >> first) & longer_mask)];
    }
    return e;
}

}  // namespace

std::span<const std::uint8_t> huffman_decode_into(const HuffmanCode& code,
                                                  std::span<const std::uint8_t> bytes, HuffmanRoom& room) {
    const std::uint64_t total = std::uint64_t{bytes.size()} * 8;
    if (bytes.size() < HuffmanCode::SHORT_INPUT_BYTES) {
        // A word a lookup, four from each load while eight whole input bytes
        // remain: four words of at most HUFFMAN_RUN_WIDTH bits fit the 57
        // bits a load holds, and each starts before the end.
        const std::uint16_t* const table = code.short_table_.data();
        const std::uint32_t longer = code.short_longer_mask_;
        std::uint8_t* const start = room.room(huffman_runs_room(bytes.size(), HuffmanCode::MIN_LENGTH));
        std::uint8_t* o = start;
        const std::uint8_t* const data = bytes.data();
        std::uint64_t pos = 0;
        while ((pos >> 3) + 8 <= bytes.size()) {
            std::uint64_t w = ByteCursor::load_u64(data + (pos >> 3)) >> (pos & 7);
            unsigned used = 0;
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                const std::uint32_t e = short_word(table, longer, w);
                *o++ = static_cast<std::uint8_t>(e);
                const unsigned length = e >> 8;
                used += length;
                w >>= length;
            }
            pos += used;
        }
        // The last bytes a word at a time: the padded lookup reads zero bits
        // past the end, and a word that starts before the end counts.
        const PaddedTail tail(bytes, pos);
        while (pos < total) {
            const std::uint32_t e = short_word(table, longer, tail.peek(pos, HUFFMAN_RUN_WIDTH));
            *o++ = static_cast<std::uint8_t>(e);
            pos += e >> 8;
        }
        return {start, static_cast<std::size_t>(o - start)};
    }
    // Every word has at least MIN_LENGTH bits (the builder checks it), and
    // the room is sized by that, so the writes below need no check.
    std::uint8_t* const start = room.room(huffman_runs_room(bytes.size(), HuffmanCode::MIN_LENGTH));
    const HuffmanRunEnd bulk = decode_huffman_runs<false>(code.runs_, code.table_, HuffmanCode::MIN_LENGTH, bytes, start);
    std::uint8_t* o = start + bulk.size;
    std::uint64_t pos = bulk.pos;
    // The last bytes a word at a time: the padded lookup reads zero bits past
    // the end, and a word that starts before the end counts.
    const PaddedTail tail(bytes, pos);
    decode_huffman_tail_runs<false>(code.runs_, tail, total, pos, o);
    while (pos < total) {
        const HuffmanSingle& e = code.table_[tail.peek(pos, HUFFMAN_RUN_WIDTH)];
        *o++ = static_cast<std::uint8_t>(e.symbol);
        pos += e.length;
    }
    return {start, static_cast<std::size_t>(o - start)};
}

std::vector<std::uint8_t> huffman_decode_buffer(const HuffmanCode& code,
                                                std::span<const std::uint8_t> bytes) {
    HuffmanRoom room;
    const std::span<const std::uint8_t> plain = huffman_decode_into(code, bytes, room);
    return std::vector<std::uint8_t>(plain.begin(), plain.end());
}

}  // namespace brov::net

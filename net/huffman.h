#pragma once
// Whole-packet Huffman coding of CoD1 and CoD2 connected-client messages.
//
// The fixed code is the tree the adaptive procedure (`AdaptiveHuffman`) grows
// from the games' 256-entry frequency table. Growing it takes a million
// adaptive steps, too slow for start-up, so the tree they give is kept as a
// constant and a test grows it again to check the two agree. The same
// procedure, started empty, decompresses the CoD1 connect packet. The code
// must match the retail clients bit for bit, so the adaptive steps follow the
// retail tie-breaks exactly.
//
// Bit order on the wire: code bits are packed least significant bit first
// within each byte; bit 0 of a code word is the branch taken at the root
// (0 = left, 1 = right). The coding operations never fail on any input.

#include "net/huffman_runs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brov::net {

// Index value meaning "no node" / "no slot".
inline constexpr std::int32_t HUFFMAN_NONE = -1;
// The not-yet-transmitted leaf, whose code escapes a literal byte.
inline constexpr std::int32_t HUFFMAN_NYT = 256;
// The symbol of every internal node.
inline constexpr std::int32_t HUFFMAN_INTERNAL = 257;
// Capacity of the adaptive tree's node and slot pools.
inline constexpr std::size_t HUFFMAN_POOL_SIZE = 768;

struct AdaptiveNode {
    std::int32_t left = HUFFMAN_NONE;
    std::int32_t right = HUFFMAN_NONE;
    std::int32_t parent = HUFFMAN_NONE;
    std::int32_t next = HUFFMAN_NONE;  // rank list, towards heavier nodes
    std::int32_t prev = HUFFMAN_NONE;
    std::int32_t head = HUFFMAN_NONE;  // slot naming the leader of this node's weight block
    std::int32_t weight = 0;
    std::int32_t symbol = 0;  // 0-255 a byte, HUFFMAN_NYT or HUFFMAN_INTERNAL
};

// The adaptive tree over a fixed pool: no step allocates. At most 513 nodes
// are ever used (the NYT leaf, and one leaf and one internal node per byte
// value), so the pool cannot run out; running out would be an internal error.
class AdaptiveHuffman {
public:
    // The start state: node 0 is the NYT leaf and the root.
    AdaptiveHuffman();

    // One more occurrence of `symbol`; the tree adapts before the next one.
    void add_ref(std::uint8_t symbol);

    std::int32_t root() const { return nodes_[0].left; }
    std::int32_t nyt() const { return nyt_; }
    // The leaf of `symbol`, or HUFFMAN_NONE before its first occurrence.
    std::int32_t loc(std::uint8_t symbol) const { return loc_[symbol]; }
    // Node `index`; an index outside the used part is an internal error.
    const AdaptiveNode& node(std::int32_t index) const;
    std::size_t node_count() const { return static_cast<std::size_t>(node_count_); }

    // Decodes up to `count` symbols from the bits of `bytes` from bit
    // `first_bit` on (least significant first within each byte; bits past
    // the end read as 0), adapting after each as `add_ref` does: a walk from
    // the root, 0 = left; the NYT leaf is followed by the symbol as 8 literal
    // bits, most significant first. A symbol that would start at a byte index
    // (bit / 8) past the end is replaced by one 0 byte and ends decoding. On
    // a tree in its start state this is the CoD1 connect decompressor.
    std::vector<std::uint8_t> decode(std::span<const std::uint8_t> bytes, std::uint64_t first_bit, std::size_t count);

private:
    AdaptiveNode& mut(std::int32_t index);
    std::int32_t& slot(std::int32_t index);
    std::int32_t take_slot(std::int32_t holder);
    void release_slot(std::int32_t index);
    void increment(std::int32_t n);
    void swap_tree(std::int32_t a, std::int32_t b);
    void swap_list(std::int32_t a, std::int32_t b);

    // Node i is held at i + 1. In front stands a stand-in for "no node": its
    // left child is the root, and its weight equals no real one, so the steps
    // follow a missing link without a test, writing only into the stand-in.
    alignas(64) std::array<AdaptiveNode, HUFFMAN_POOL_SIZE + 1> nodes_;
    std::array<std::int32_t, HUFFMAN_POOL_SIZE> slots_;
    std::array<std::int32_t, 256> loc_;
    std::uint64_t node_count_ = 1;
    std::uint64_t slot_count_ = 0;
    std::int32_t nyt_ = 0;
    std::int32_t free_slot_ = HUFFMAN_NONE;
};

// The adaptive step on `tree`.
void huffman_add_ref(AdaptiveHuffman& tree, std::uint8_t symbol);

// One node of a finished tree.
struct HuffmanTreeNode {
    std::int32_t left = HUFFMAN_NONE;
    std::int32_t right = HUFFMAN_NONE;
    std::int32_t symbol = HUFFMAN_INTERNAL;
};

// A code word: `bits` holds the first wire bit in bit 0.
struct HuffmanWord {
    std::uint64_t bits = 0;
    std::uint8_t length = 0;
};

// The machine code forms of the encoder. Each codes the same bytes; the
// coding functions take the fastest one the CPU runs.
enum class HuffmanEncoderForm : std::uint8_t {
    Portable,  // any x86-64 or other CPU
    Bmi2,      // x86-64 CPUs that shift by any register (BMI2)
};

// The fixed CoD1/CoD2 code, read-only after `build_huffman_code`.
class HuffmanCode {
public:
    // The code of `nodes` (leaves with no children, the others with two,
    // all reachable from `root`); the NYT leaf decodes to the byte 0. A word
    // shorter than MIN_LENGTH or longer than MAX_LENGTH bits, or a tree of
    // another shape, is an internal error.
    static HuffmanCode from_tree(std::vector<HuffmanTreeNode> nodes, std::int32_t root);

    // The used part of the adaptive pool (513 nodes).
    const std::vector<HuffmanTreeNode>& nodes() const { return nodes_; }
    std::int32_t root() const { return root_; }
    const HuffmanWord& code(std::uint8_t byte) const { return codes_[byte]; }
    // The code of the NYT leaf, which decodes to the byte 0.
    const HuffmanWord& nyt_code() const { return nyt_code_; }
    // The length of the longest word.
    unsigned longest() const { return longest_; }

    // Longest code word of any code built here: the decode tables' window.
    static constexpr unsigned MAX_LENGTH = HUFFMAN_RUN_WIDTH;
    // Shortest code word: the decoder sizes its output by it before decoding.
    static constexpr unsigned MIN_LENGTH = 2;
    // Inputs shorter than this (client datagrams, mostly) decode a word at a
    // time through the short-input table, longer ones through the run table.
    static constexpr std::size_t SHORT_INPUT_BYTES = 96;
    // The short-input table's first level: the bits it looks words up by.
    static constexpr unsigned SHORT_FIRST_BITS = 10;
    // Its entries that lead further on.
    static constexpr std::uint16_t SHORT_LONGER = 0x8000;

private:
    friend std::span<const std::uint8_t> huffman_decode_into(const HuffmanCode&, std::span<const std::uint8_t>,
                                                             HuffmanRoom&);
    friend void huffman_encode_into(const HuffmanCode&, std::span<const std::uint8_t>, std::vector<std::uint8_t>&);
    friend void huffman_encode_ended_into(const HuffmanCode&, std::span<const std::uint8_t>, std::uint8_t,
                                          std::vector<std::uint8_t>&);
    friend std::size_t huffman_encode_ended_to(const HuffmanCode&, std::span<const std::uint8_t>, std::uint8_t,
                                               std::uint8_t*);
    friend std::size_t huffman_encode_ended_to(const HuffmanCode&, std::span<const std::uint8_t>, std::uint8_t,
                                               std::uint8_t*, HuffmanEncoderForm);

    std::vector<HuffmanTreeNode> nodes_;
    std::array<HuffmanWord, 256> codes_{};
    HuffmanWord nyt_code_;
    std::int32_t root_ = 0;
    unsigned longest_ = 0;
    // By the next HUFFMAN_RUN_WIDTH bits of input: the one word they start
    // with (the NYT leaf's as the byte 0), and the whole words they hold.
    std::vector<HuffmanSingle> table_;
    std::vector<HuffmanRun> runs_;
    // The short-input decoder's table: by the next SHORT_FIRST_BITS input
    // bits, the word they hold whole (its byte, the NYT leaf's as 0, and its
    // length times 256), or for the first bits of a longer word
    // SHORT_LONGER plus where the words they begin lie, by the bits after
    // them, further on in the table. 2 KB for the fixed code, whose words
    // all but one fit ten bits, where the run and single-word tables take
    // 16 KB each: a client datagram decoded after other work has pushed the
    // tables out costs a few misses, not one per lookup.
    std::vector<std::uint16_t> short_table_;
    std::uint32_t short_longer_mask_ = 0;
    // The words of `codes_` apart by field, narrow, so that the encoder finds
    // a byte's word and length each with one indexed load. They are the
    // encoder's only tables: 768 bytes, twelve cache lines, so that a
    // message coded after other work has pushed them out costs a dozen
    // misses, not one per byte pair as a table by pairs of bytes would.
    // Aligned, so that the two take no line more than their size.
    alignas(64) std::array<std::uint16_t, 256> word_bits_{};
    std::array<std::uint8_t, 256> word_lengths_{};
};

// The fixed code: the tree the frequency table grows, from its constant
// copy, and the codes derived from it. Cheap: no adaptive step runs.
HuffmanCode build_huffman_code();
// Grows the adaptive tree from `frequencies` (1,053,340 steps for the fixed
// code's table), each byte value at least once, and derives the codes as
// `HuffmanCode::from_tree` does.
HuffmanCode build_huffman_code(const std::array<std::uint32_t, 256>& frequencies);

// The frequency table the fixed code is grown from.
const std::array<std::uint32_t, 256>& huffman_frequencies();

// Codes every input byte; the unused high bits of the last byte are 0. No end
// marker is written.
std::vector<std::uint8_t> huffman_encode_buffer(const HuffmanCode& code, std::span<const std::uint8_t> bytes);
// The same into `out`, which it replaces, keeping its room.
void huffman_encode_into(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
// The code of `bytes` followed by the byte `end` into `out`, as the above
// codes the two joined.
void huffman_encode_ended_into(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                               std::vector<std::uint8_t>& out);
// The room that coding `count` bytes may take at most: every word at its
// longest and a machine word past the last byte written, which the coder
// stores into but leaves no byte of.
std::size_t huffman_encoded_room(const HuffmanCode& code, std::size_t count);
// The code of `bytes` followed by `end` at `out`, which holds
// `huffman_encoded_room(code, bytes.size() + 1)` bytes, as
// `huffman_encode_ended_into` codes it; returns the count of coded bytes.
// The bytes past them in the room are left unspecified.
std::size_t huffman_encode_ended_to(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                                    std::uint8_t* out);

// Whether this CPU runs `form`.
bool huffman_encoder_form_runs(HuffmanEncoderForm form);
// `huffman_encode_ended_to` in the form given; a form this CPU does not run
// is an internal error.
std::size_t huffman_encode_ended_to(const HuffmanCode& code, std::span<const std::uint8_t> bytes, std::uint8_t end,
                                    std::uint8_t* out, HuffmanEncoderForm form);

// Decodes until every input bit is used; bits past the end read as 0, so the
// padding of the last byte may decode into further bytes (the message layer
// stops at its own end marker).
std::vector<std::uint8_t> huffman_decode_buffer(const HuffmanCode& code, std::span<const std::uint8_t> bytes);
// The same into `room`: the decoded bytes, which view the room and last
// until its next decode. A client datagram's payload decodes in the room's
// own place, so a datagram decodes without an allocation.
std::span<const std::uint8_t> huffman_decode_into(const HuffmanCode& code,
                                                  std::span<const std::uint8_t> bytes, HuffmanRoom& room);

}  // namespace brov::net

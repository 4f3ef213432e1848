/*
 * Derives the run table from the single-word table by replaying, for each 12-bit pattern, the
 * lookups a word-by-word decoder would make.
 */
#include "net/huffman_runs.h"

#include "base/internal_error.h"

namespace brov::net {

std::vector<HuffmanRun> build_huffman_runs(std::span<const HuffmanSingle> single, unsigned end_symbol) {
    constexpr unsigned width = HUFFMAN_RUN_WIDTH;
    if (single.size() != (std::size_t{1} << width)) internal_error("a Huffman word table of the wrong size");
    std::vector<HuffmanRun> runs(single.size());
    for (std::uint32_t pattern = 0; pattern < single.size(); ++pattern) {
        HuffmanRun e;
        unsigned used = 0;
        // An end word right after two words is not flagged here; the next lookup starts at it and
        // finds count 0 with the flag set.
        while (e.count < 2) {
            // The bits past the window are not known: a word whose length
            // reaches past it would be a guess.
            const HuffmanSingle& s = single[pattern >> used];
            if (s.length == 0) internal_error("an incomplete Huffman word table");
            if (used + s.length > width) break;
            if (s.symbol == end_symbol) {
                e.bits = HUFFMAN_RUN_ENDS;
                break;
            }
            e.bytes = static_cast<std::uint16_t>(e.bytes | static_cast<std::uint8_t>(s.symbol) << (8 * e.count));
            used += s.length;
            ++e.count;
        }
        if (e.count == 0 && e.bits == 0) internal_error("a Huffman word longer than its window");
        // At most 12 bits are used, so the flag stays clear of them: a 5-bit word before the end
        // word gives 0x85, without the end word's length.
        e.bits = static_cast<std::uint8_t>(e.bits | used);
        runs[pattern] = e;
    }
    return runs;
}

}  // namespace brov::net

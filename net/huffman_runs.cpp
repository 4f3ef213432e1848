#include "net/huffman_runs.h"

#include "base/internal_error.h"

namespace brov::net {

std::vector<HuffmanRun> build_huffman_runs(std::span<const HuffmanSingle> single, unsigned width,
                                           unsigned end_symbol) {
    if (width == 0 || width > HUFFMAN_RUN_MAX_WIDTH) internal_error("a Huffman run window of an unsupported width");
    if (single.size() != (std::size_t{1} << width)) internal_error("a Huffman word table of the wrong size");
    std::vector<HuffmanRun> runs(single.size());
    for (std::uint32_t pattern = 0; pattern < single.size(); ++pattern) {
        HuffmanRun e;
        unsigned used = 0;
        while (e.count < 3) {
            // The bits past the window are not known: a word whose length
            // reaches past it would be a guess.
            const HuffmanSingle& s = single[pattern >> used];
            if (s.length == 0) internal_error("an incomplete Huffman word table");
            if (used + s.length > width) break;
            if (s.symbol == end_symbol) {
                e.ends = 1;
                break;
            }
            e.bytes |= std::uint32_t{static_cast<std::uint8_t>(s.symbol)} << (8 * e.count);
            used += s.length;
            ++e.count;
        }
        if (e.count == 0 && e.ends == 0) internal_error("a Huffman word longer than its window");
        e.bits = static_cast<std::uint8_t>(used);
        runs[pattern] = e;
    }
    return runs;
}

}  // namespace brov::net

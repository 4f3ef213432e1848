#pragma once
// Table-driven decoding of a fixed prefix code, several words per lookup:
// the next HUFFMAN_RUN_WIDTH input bits index a table that holds the whole
// words they start with (up to two), so the decoder's chain of dependent
// steps (mask, load, shift) runs once per run of words instead of once per
// word. Shared by the CoD1/CoD2 code and the CoD4 code.

#include "net/bit_peek.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace brov::net {

// The one word that a window of input bits starts with.
struct HuffmanSingle {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;  // 0 = no word fits the window
};

// One run-table entry: the counted words' bytes, the first in the low byte
// (stored two at a time whatever the count), how many (0 only when the end
// word comes first), and the bits they take, with HUFFMAN_RUN_ENDS set when
// the end word follows them inside the window. Four bytes, so that the table
// of 4,096 takes half a level-one data cache, and each field a whole byte or
// two, loaded with no shifting or masking.
struct HuffmanRun {
    std::uint16_t bytes = 0;
    std::uint8_t bits = 0;
    std::uint8_t count = 0;
};
inline constexpr std::uint8_t HUFFMAN_RUN_ENDS = 0x80;
// The window: every code's longest word fits it. Four lookups must fit the
// 57 bits one load guarantees.
inline constexpr unsigned HUFFMAN_RUN_WIDTH = 12;

// The run table of a code given by its single-word table of
// 2^HUFFMAN_RUN_WIDTH entries, each complete (every pattern starts with a
// word). `end_symbol` is the code's end word, or a value above 256 for a
// code without one. A table of another size is an internal error.
std::vector<HuffmanRun> build_huffman_runs(std::span<const HuffmanSingle> single, unsigned end_symbol);

// Where the bulk of a decode stopped.
struct HuffmanRunEnd {
    std::uint64_t pos = 0;  // the bit after the last word taken
    std::size_t size = 0;   // the bytes written at the front of the output
    bool ended = false;     // the end word was reached
};

namespace huffman_runs_detail {

inline constexpr std::uint64_t RUN_MASK = (std::uint64_t{1} << HUFFMAN_RUN_WIDTH) - 1;

// Lookups per group.
inline constexpr int GROUP_LOOKUPS = 4;

// Where a later stream stood before one of its lookups.
struct Mark {
    std::uint64_t pos;
    std::uint8_t* out;
};

// Four lookups from one load at bit `p`, each stopping at the end word:
// the careful form of `run_group`, for a group the end word falls in.
template <bool Marked>
inline bool run_group_to_end(const HuffmanRun* table, const std::uint8_t* data, std::uint64_t& p,
                             std::uint8_t*& out, Mark* marks) {
    std::uint64_t w = ByteCursor::load_u64(data + (p >> 3)) >> (p & 7);
    unsigned used = 0;
    // Whole: a loop left rolled costs its counter and branch per lookup.
#pragma GCC unroll 4
    for (int i = 0; i < GROUP_LOOKUPS; ++i) {
        if constexpr (Marked) marks[i] = {p + used, out};
        const HuffmanRun& e = table[w & RUN_MASK];
        store_le<2>(out, e.bytes);
        out += e.count;
        if (e.bits & HUFFMAN_RUN_ENDS) {
            p += used + (e.bits & ~HUFFMAN_RUN_ENDS);
            if constexpr (Marked) {
                for (int j = i + 1; j < GROUP_LOOKUPS; ++j) marks[j] = {p, out};
            }
            return true;
        }
        used += e.bits;
        w >>= e.bits;
    }
    p += used;
    return false;
}

// Four lookups from one load at bit `p`: at most 4 x 12 bits, within the
// 57 a load holds. True at the end word. With `marks`, where each lookup
// starts goes into the next GROUP_LOOKUPS of them; after the end word, the
// rest name where it stands.
//
// The end word is looked for once per group, not once per lookup: its flag
// lies above the six bits a shift's count takes and adds into the bits
// used, so a group that met it has used at least HUFFMAN_RUN_ENDS bits,
// and is then taken again from its start by the careful form. What the
// lookups after the end word wrote meanwhile lies past the output's end
// and within its room, as each lookup moves the output by at most its bits
// over the shortest word's.
static_assert(GROUP_LOOKUPS * HUFFMAN_RUN_WIDTH < HUFFMAN_RUN_ENDS && (HUFFMAN_RUN_ENDS & 63u) == 0);

template <bool WithEnd, bool Marked = false>
inline bool run_group(const HuffmanRun* table, const std::uint8_t* data, std::uint64_t& p,
                      std::uint8_t*& out, Mark* marks = nullptr) {
    std::uint64_t w = ByteCursor::load_u64(data + (p >> 3)) >> (p & 7);
    [[maybe_unused]] std::uint8_t* const out_at = out;
    unsigned used = 0;
    // Whole: a loop left rolled costs its counter and branch per lookup.
#pragma GCC unroll 4
    for (int i = 0; i < GROUP_LOOKUPS; ++i) {
        if constexpr (Marked) marks[i] = {p + used, out};
        const HuffmanRun& e = table[w & RUN_MASK];
        store_le<2>(out, e.bytes);
        out += e.count;
        used += e.bits;
        w >>= (e.bits & 63u);
    }
    if constexpr (WithEnd) {
        if (used >= HUFFMAN_RUN_ENDS) [[unlikely]] {
            out = out_at;
            return run_group_to_end<Marked>(table, data, p, out, marks);
        }
    }
    p += used;
    return false;
}

// Inputs shorter than this decode as one stream.
inline constexpr std::size_t STREAMS_MIN_BYTES = 96;
// Streams decoding side by side: the true one and later ones. Each lookup
// waits on the one before it in its stream, so the streams' count, not the
// core's width, bounds the speed.
inline constexpr std::size_t STREAMS = 4;
// Inputs shorter than this decode as one stream fewer.
inline constexpr std::size_t STREAMS_ALL_MIN_BYTES = 1024;
// Lookup and group starts each later stream keeps: the first ones, where
// the true decoding meets it, and its end.
inline constexpr std::size_t STREAM_MARKS = 256;
// Groups at each later stream's start whose every lookup is marked: the true
// decoding, stepping word by word from where it passed the stream's start,
// meets the stream at its first shared word boundary, which a lookup start
// is sooner than a group start (a short message is mostly this walk).
inline constexpr std::size_t LOOKUP_MARKED_GROUPS = 6;
static_assert(LOOKUP_MARKED_GROUPS * GROUP_LOOKUPS + 1 < STREAM_MARKS);

}  // namespace huffman_runs_detail

// The output room `decode_huffman_runs` needs for `size` input bytes: the
// whole output's and, apart, each later stream's for its part.
inline std::size_t huffman_runs_room(std::size_t size, unsigned min_length) {
    return size * 8 / min_length * 2 + 8 + 64 * huffman_runs_detail::STREAMS;
}

// Output room left uninitialised, as every byte of it is written before it
// is read: in place up to what the largest client datagram needs, else on the
// heap. A room can serve decode after decode; each one writes the bytes it
// gives before giving them, so nothing of an earlier one shows.
class HuffmanRoom {
public:
    HuffmanRoom() = default;
    explicit HuffmanRoom(std::size_t bytes) { room(bytes); }
    HuffmanRoom(const HuffmanRoom&) = delete;
    HuffmanRoom& operator=(const HuffmanRoom&) = delete;

    // The room of the constructor's size.
    std::uint8_t* data() { return heap_ ? heap_.get() : local_.data(); }
    // At least `bytes` of room: the room in place when they fit, else the
    // heap room, grown only past its own size.
    std::uint8_t* room(std::size_t bytes) {
        if (bytes <= local_.size()) return local_.data();
        if (bytes > heap_size_) {
            heap_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            heap_size_ = bytes;
        }
        return heap_.get();
    }

private:
    std::array<std::uint8_t, 12288> local_;
    std::unique_ptr<std::uint8_t[]> heap_;
    std::size_t heap_size_ = 0;
};

// The bulk of a decode: the words from bit 0 of `bytes` on while eight whole
// input bytes remain at the cursor (so no word reaches the end of the
// input), written at `out`, which needs `huffman_runs_room` bytes. `runs`
// and `single` are the code's tables. With `WithEnd`, stops at the end word
// (the only word of a symbol above 255).
//
// One stream of lookups waits on each lookup's length before the next, so
// further streams start at later bytes as if a word began there, and all
// run side by side. A prefix code falls back into step with the true word
// boundaries within a few words; once the true decoding, from the start,
// stands at a bit where one of a later stream's first groups began (or where
// the stream stopped), everything
// from there to where that stream stopped is what it would decode itself,
// and the stream's bytes are taken as they are. Where the two never meet,
// the true decoding covers that stream's part alone: the result is the same
// either way.
template <bool WithEnd, std::size_t Streams>
HuffmanRunEnd decode_huffman_runs_with(std::span<const HuffmanRun> runs, std::span<const HuffmanSingle> single,
                                       unsigned min_length, std::span<const std::uint8_t> bytes, std::uint8_t* out) {
    using namespace huffman_runs_detail;
    const HuffmanRun* table = runs.data();
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    auto in_bulk = [&](std::uint64_t p) { return (p >> 3) + 8 <= size; };

    // The true decoding.
    std::uint64_t pos = 0;
    std::uint8_t* o = out;
    auto finish = [&](bool ended) { return HuffmanRunEnd{pos, static_cast<std::size_t>(o - out), ended}; };
    // Groups of the true decoding while before bit `limit`.
    auto alone_until = [&](std::uint64_t limit) {
        while (pos < limit && in_bulk(pos)) {
            if (run_group<WithEnd>(table, data, pos, o)) return true;
        }
        return false;
    };
    const std::uint64_t all = ~std::uint64_t{0};
    if (size < STREAMS_MIN_BYTES) return finish(alone_until(all));

    struct Stream {
        std::uint64_t start;
        std::uint64_t pos;
        std::uint8_t* out;
        std::uint64_t limit;  // the next stream's start, or past the bulk
        std::array<Mark, STREAM_MARKS> marks;
        std::size_t count;
        bool ended;
    };
    constexpr std::size_t LATER = Streams - 1;
    // The later streams write their bytes apart, after the room the whole
    // output can take, each in room for its part.
    std::array<Stream, LATER> later;
    std::uint8_t* room = out + static_cast<std::size_t>(std::uint64_t{size} * 8 / min_length) + 8;
    // The parts split the bulk, which ends eight bytes before the input, so
    // that the streams reach their ends together and none goes on alone.
    const std::size_t bulk = size - 8;
    for (std::size_t k = 0; k < LATER; ++k) {
        const std::size_t first = bulk * (k + 1) / Streams;
        const std::size_t next = k + 1 < LATER ? bulk * (k + 2) / Streams : size;
        later[k].start = std::uint64_t{first} * 8;
        later[k].pos = later[k].start;
        later[k].out = room;
        later[k].limit = k + 1 < LATER ? std::uint64_t{next} * 8 : all;
        later[k].count = 0;
        later[k].ended = false;
        room += static_cast<std::size_t>((next - first) * 8 / min_length) + 64;
    }
    // Side by side, the cursors held in locals so that no step waits on a
    // store of the one before; the loops over the streams unroll whole, so
    // each cursor stays in a register.
    {
        std::array<std::uint64_t, Streams> p;
        std::array<std::uint8_t*, Streams> o_at;
        std::array<std::uint64_t, LATER> ends;
        p[0] = 0;
        o_at[0] = out;
#pragma GCC unroll 8
        for (std::size_t k = 0; k < LATER; ++k) {
            p[k + 1] = later[k].pos;
            o_at[k + 1] = later[k].out;
            ends[k] = later[k].pos;
        }
        std::size_t n = 0;
        std::size_t groups = 0;
        // Bit k: stream k reached the end word.
        std::uint32_t ended = 0;
        // The bits every stream can still go before it stops: the true one
        // and each later one before the next one's start, the last before
        // the end of the bulk. None left stops them all.
        const std::uint64_t bulk_end = std::uint64_t{size - 7} * 8;
        auto distance = [&] {
            std::uint64_t d = bulk_end > p[LATER] ? bulk_end - p[LATER] : 0;
#pragma GCC unroll 8
            for (std::size_t k = 0; k < LATER; ++k) d = std::min(d, ends[k] > p[k] ? ends[k] - p[k] : 0);
            return d;
        };
        auto all_groups = [&] {
#pragma GCC unroll 8
            for (std::size_t k = 0; k < Streams; ++k) {
                if (run_group<WithEnd>(table, data, p[k], o_at[k])) ended |= std::uint32_t{1} << k;
            }
            return WithEnd && ended != 0;
        };
        bool stop = false;
        while (!stop && groups < LOOKUP_MARKED_GROUPS && distance() > 0) {
            ++groups;
            if (run_group<WithEnd>(table, data, p[0], o_at[0])) ended |= 1;
#pragma GCC unroll 8
            for (std::size_t k = 0; k < LATER; ++k) {
                if (run_group<WithEnd, true>(table, data, p[k + 1], o_at[k + 1], &later[k].marks[n])) {
                    ended |= std::uint32_t{1} << (k + 1);
                }
            }
            n += GROUP_LOOKUPS;
            stop = WithEnd && ended != 0;
        }
        // The streams meet the true decoding within a few words of their
        // starts, so only their first groups are marked; they run on side by
        // side to their ends, unmarked, whatever the input's size, the group
        // starts marked while there is room. No group takes more than
        // GROUP_BITS, so as many groups as that many bits go into the
        // distance left run with no test of it between them.
        constexpr std::uint64_t GROUP_BITS = GROUP_LOOKUPS * HUFFMAN_RUN_WIDTH;
        while (!stop) {
            const std::uint64_t d = distance();
            if (d == 0) break;
            std::uint64_t safe = (d + GROUP_BITS - 1) / GROUP_BITS;
            if (n + 1 < STREAM_MARKS) {
                safe = std::min<std::uint64_t>(safe, STREAM_MARKS - 1 - n);
                for (std::uint64_t j = 0; j < safe && !stop; ++j) {
#pragma GCC unroll 8
                    for (std::size_t k = 0; k < LATER; ++k) later[k].marks[n] = {p[k + 1], o_at[k + 1]};
                    ++n;
                    stop = all_groups();
                }
            } else {
                for (std::uint64_t j = 0; j < safe && !stop; ++j) stop = all_groups();
            }
        }
        pos = p[0];
        o = o_at[0];
        if (ended & 1) return finish(true);
#pragma GCC unroll 8
        for (std::size_t k = 0; k < LATER; ++k) {
            later[k].pos = p[k + 1];
            later[k].out = o_at[k + 1];
            later[k].count = n;
            later[k].ended = (ended >> (k + 1)) & 1;
        }
    }
    // The true decoding to where the first later stream began.
    if (alone_until(later[0].start)) return finish(true);
    for (Stream& st : later) {
        while (!st.ended && st.pos < st.limit && in_bulk(st.pos)) {
            if (st.count + 1 < STREAM_MARKS) st.marks[st.count++] = {st.pos, st.out};
            st.ended = run_group<WithEnd>(table, data, st.pos, st.out);
        }
        if (!st.ended) st.marks[st.count++] = {st.pos, st.out};
        // Word by word until the true decoding stands where a mark does:
        // word by word, so that the first word boundary the two share is
        // found, not only a shared run boundary.
        std::size_t j = 0;
        bool met = false;
        while (in_bulk(pos)) {
            while (j < st.count && st.marks[j].pos < pos) ++j;
            if (j == st.count) break;
            if (st.marks[j].pos == pos) {
                const auto taken = static_cast<std::size_t>(st.out - st.marks[j].out);
                std::memcpy(o, st.marks[j].out, taken);
                o += taken;
                pos = st.pos;
                met = true;
                break;
            }
            const HuffmanSingle& e = single[(ByteCursor::load_u64(data + (pos >> 3)) >> (pos & 7)) & RUN_MASK];
            if constexpr (WithEnd) {
                if (e.symbol > 0xFF) return finish(true);
            }
            *o++ = static_cast<std::uint8_t>(e.symbol);
            pos += e.length;
        }
        if (met && st.ended) return finish(true);
        if (alone_until(st.limit)) return finish(true);
    }
    return finish(false);
}

// The last input bytes after the bulk, from bit `pos` of `tail`'s input of
// `total` bits, a run at a time while a whole window is left: every word of
// such a run ends, so starts, before the end. Leaves `pos` where fewer bits
// than a window are left, for the word-by-word finish whose rules at the
// end differ by code. With `WithEnd`, true at the end word, `pos` then at
// its start.
template <bool WithEnd>
inline bool decode_huffman_tail_runs(std::span<const HuffmanRun> runs, const PaddedTail& tail, std::uint64_t total,
                                     std::uint64_t& pos, std::uint8_t*& out) {
    const HuffmanRun* table = runs.data();
    while (pos + HUFFMAN_RUN_WIDTH <= total) {
        const HuffmanRun& e = table[tail.peek(pos, HUFFMAN_RUN_WIDTH)];
        store_le<2>(out, e.bytes);
        out += e.count;
        if constexpr (WithEnd) {
            if (e.bits & HUFFMAN_RUN_ENDS) {
                pos += e.bits & ~HUFFMAN_RUN_ENDS;
                return true;
            }
        }
        pos += e.bits;
    }
    return false;
}

template <bool WithEnd>
HuffmanRunEnd decode_huffman_runs(std::span<const HuffmanRun> runs, std::span<const HuffmanSingle> single,
                                  unsigned min_length, std::span<const std::uint8_t> bytes, std::uint8_t* out) {
    // A short message gains less from a fourth stream than its meeting costs.
    if (bytes.size() < huffman_runs_detail::STREAMS_ALL_MIN_BYTES) {
        return decode_huffman_runs_with<WithEnd, huffman_runs_detail::STREAMS - 1>(runs, single, min_length, bytes, out);
    }
    return decode_huffman_runs_with<WithEnd, huffman_runs_detail::STREAMS>(runs, single, min_length, bytes, out);
}

}  // namespace brov::net

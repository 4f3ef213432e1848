#include "net/ps_arrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "base/internal_error.h"
#include "net/word_diff.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brov::net {

namespace {

// Bit j set where entry j of the two blocks of 16 differs.
template <typename T>
unsigned block_changes(const T* old_block, const T* new_block) {
    unsigned mask = 0;
    for (unsigned j = 0; j < 16; ++j)
        if (old_block[j] != new_block[j]) mask |= 1u << j;
    return mask;
}

#if defined(__SSE2__)
// Sixteen short entries in two compares: each equal entry's all-ones lane
// packs to one all-ones byte, so the byte mask is the entry mask.
template <>
unsigned block_changes(const std::int16_t* old_block, const std::int16_t* new_block) {
    const auto load = [](const std::int16_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i low = _mm_cmpeq_epi16(load(old_block), load(new_block));
    const __m128i high = _mm_cmpeq_epi16(load(old_block + 8), load(new_block + 8));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFFu;
}
#endif

template <typename T>
void write_blocks(MsgWriter& w, std::span<const T, PS_ARRAY_ENTRIES> old_entries,
                  std::span<const T, PS_ARRAY_ENTRIES> new_entries) {
    for (std::size_t block = 0; block < PS_ARRAY_ENTRIES / 16; ++block) {
        const unsigned mask = block_changes(old_entries.data() + 16 * block, new_entries.data() + 16 * block);
        if (mask == 0) {
            w.bit(0);
            continue;
        }
        w.bit(1);
        w.short16(static_cast<std::uint16_t>(mask));
        for (unsigned j = 0; j < 16; ++j)
            if (mask & (1u << j)) w.short16(static_cast<std::uint16_t>(new_entries[16 * block + j]));
    }
}

void write_hud_list_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const std::vector<HudElemCod1>& old_list,
                         const std::vector<HudElemCod1>& new_list) {
    static constexpr HudElemCod1 ZERO{};
    const std::size_t n = std::min(new_list.size(), set.max_hud_elems);
    write_number(w, static_cast<std::uint32_t>(n), set.hud_count_bits);
    for (std::size_t k = 0; k < n; ++k)
        write_hud_elem_delta(w, k < old_list.size() ? old_list[k] : ZERO, new_list[k], HUD_CODES_COD1);
}

// Player states of up to this many rows have their changed rows found 64
// at a time; longer ones (none of the protocols') go row by row.
constexpr std::size_t PS_MASKED_ROWS_MAX = 256;

// The lc byte and field bits of a player state, row by row: `wire_word(ps, k)`
// is the word row k carries.
template <typename WireWord>
void write_fields_row_by_row(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                             const PlayerStateWire& new_ps, std::size_t rows, WireWord wire_word) {
    std::size_t lc = 0;
    for (std::size_t k = rows; k-- > 0;) {
        if (wire_word(old_ps, k) != wire_word(new_ps, k)) {
            lc = k + 1;
            break;
        }
    }
    w.byte(static_cast<std::uint8_t>(lc));
    for (std::size_t k = 0; k < lc; ++k) {
        const std::uint32_t n = wire_word(new_ps, k);
        if (wire_word(old_ps, k) == n) {
            w.bit(0);
        } else {
            w.bit(1);
            write_ps_field_value(w, n, set.player[k].code);
        }
    }
}

// The same for at most `PS_MASKED_ROWS_MAX` rows: the rows whose words differ
// come from a mask, the pm_flags row is kept only when its wire forms differ
// (equal words map to equal wire words), and each run of unchanged rows goes
// out as one write of its 0 bits with the changed bit after it.
void write_masked_fields(MsgWriter& w, const Cod1NetfieldSet& set, const std::uint32_t* old_words,
                         const std::uint32_t* new_words, std::size_t rows) {
    std::array<std::uint64_t, PS_MASKED_ROWS_MAX / 64> mask{};
    std::size_t lc = 0;
    for (std::size_t base = 0; base < rows; base += 64) {
        std::uint64_t bits =
            differing_words(old_words + base, new_words + base, std::min<std::size_t>(64, rows - base));
        if (base == 0 && PM_FLAGS_ROW < rows && (bits >> PM_FLAGS_ROW & 1u) != 0 &&
            set.pm_flags_map(old_words[PM_FLAGS_ROW]) == set.pm_flags_map(new_words[PM_FLAGS_ROW])) {
            bits &= ~(std::uint64_t{1} << PM_FLAGS_ROW);
        }
        mask[base / 64] = bits;
        if (bits != 0) lc = base + 64 - static_cast<std::size_t>(std::countl_zero(bits));
    }
    w.byte(static_cast<std::uint8_t>(lc));
    std::size_t next = 0;
    for (std::size_t chunk = 0; chunk * 64 < lc; ++chunk) {
        for (std::uint64_t bits = mask[chunk]; bits != 0; bits &= bits - 1) {
            const std::size_t k = chunk * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            std::size_t gap = k - next;
            for (; gap >= 32; gap -= 32) w.bits(0, 32);
            // The gap's 0 bits and the changed bit, in one write.
            w.bits(std::uint32_t{1} << gap, static_cast<unsigned>(gap) + 1);
            const std::uint32_t word = k == PM_FLAGS_ROW ? set.pm_flags_map(new_words[k]) : new_words[k];
            write_ps_field_value(w, word, set.player[k].code);
            next = k + 1;
        }
    }
}


// Consecutive bit writes with no byte written between them leave what one
// write of their concatenation leaves, so a run of delta fields' bits is
// gathered here and goes out in writes of up to 32 bits, flushed just before
// a field's whole bytes.
class BitRun {
public:
    explicit BitRun(MsgWriter& w) : w_(w) {}
    BitRun(const BitRun&) = delete;
    BitRun& operator=(const BitRun&) = delete;
    ~BitRun() { flush(); }

    // `value` below 2^n, n at most 32.
    void put(std::uint32_t value, unsigned n) {
        bits_ |= std::uint64_t{value} << count_;
        count_ += n;
        if (count_ >= 32) {
            w_.bits(static_cast<std::uint32_t>(bits_), 32);
            bits_ >>= 32;
            count_ -= 32;
        }
    }
    // The low `count` bytes of `value`, low byte first, after the bits so far.
    void bytes(std::uint32_t value, unsigned count) {
        flush();
        w_.bytes_low_first(value, count);
    }
    void angle(std::uint32_t word) {
        flush();
        write_angle16(w_, word);
    }
    void flush() {
        if (count_ != 0) w_.bits(static_cast<std::uint32_t>(bits_), count_);
        bits_ = 0;
        count_ = 0;
    }

private:
    MsgWriter& w_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

std::uint32_t low_bits(unsigned n) { return n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1; }

// A field's changed bit and value as `write_delta_field` writes them for a
// changed field, into `sink` (a `BitRun` or an `ObjectivePieces`).
template <typename Sink>
void put_changed_field(Sink& sink, std::uint32_t new_word, std::int32_t code) {
    if (code == CODE_FLOAT || code == CODE_FLOAT_10) {
        const float f = word_to_float(new_word);
        if (f == 0.0f) {
            sink.put(0b01, 2);
            return;
        }
        const unsigned n = code == CODE_FLOAT ? 13 : 10;
        const std::int32_t t = trunc_to_i32(f);
        const std::int64_t biased = std::int64_t{t} + (std::int64_t{1} << (n - 1));
        if (static_cast<float>(t) == f && biased >= 0 && biased < (std::int64_t{1} << n)) {
            // The changed bit, bit 1, bit 0, then the small value byte-tail.
            const auto v = static_cast<std::uint32_t>(biased);
            const unsigned single = n % 8;
            sink.put(0b011 | (v & low_bits(single)) << 3, 3 + single);
            sink.bytes(v >> single, n / 8);
            return;
        }
        // The changed bit, bits 1 and 1, then the whole word.
        sink.put(0b111, 3);
        sink.bytes(new_word, 4);
        return;
    }
    if (code == CODE_ANGLE) {
        sink.put(1, 1);
        sink.angle(new_word);
        return;
    }
    if (new_word == 0) {
        sink.put(0b01, 2);
        return;
    }
    const std::int64_t wide = code < 0 ? -std::int64_t{code} : std::int64_t{code};
    const unsigned width = wide > 32 ? 32u : static_cast<unsigned>(wide);
    if (width >= 32) {
        sink.put(0b11, 2);
        sink.bytes(new_word, 4);
        return;
    }
    const std::uint32_t v = new_word & low_bits(width);
    const unsigned single = width % 8;
    sink.put(0b11 | (v & low_bits(single)) << 2, 2 + single);
    if (width >= 8) sink.bytes(v >> single, width / 8);
}

// Fields 0 to `count` - 1 as `write_delta_field` writes each; `changed` has
// bit i set exactly where field i differs. The unchanged fields between two
// changed ones go as one run of 0 bits with the next changed bit.
template <typename Sink>
void put_delta_fields(Sink& sink, const std::uint32_t* new_words, const std::int32_t* codes, std::size_t count,
                      std::uint64_t changed) {
    std::size_t next = 0;
    for (std::uint64_t bits = changed; bits != 0; bits &= bits - 1) {
        const std::size_t k = static_cast<std::size_t>(std::countr_zero(bits));
        std::size_t gap = k - next;
        for (; gap >= 32; gap -= 32) sink.put(0, 32);
        sink.put(0, static_cast<unsigned>(gap));
        put_changed_field(sink, new_words[k], codes[k]);
        next = k + 1;
    }
    for (std::size_t gap = count - next; gap != 0;) {
        const std::size_t take = std::min<std::size_t>(gap, 32);
        sink.put(0, static_cast<unsigned>(take));
        gap -= take;
    }
}

// What one objective writes, kept so that sixteen slots with the same old
// and new words (the empty slots of a state sent whole) are worked out once:
// runs of bits, each but the last followed by whole bytes.
class ObjectivePieces {
public:
    void put(std::uint32_t value, unsigned n) {
        Piece& p = pieces_[size_];
        p.bits |= std::uint64_t{value} << p.count;
        p.count += n;
    }
    void bytes(std::uint32_t value, unsigned count) {
        pieces_[size_].bytes = value;
        pieces_[size_].byte_count = count;
        ++size_;
    }
    // The objective fields have no angle.
    void angle(std::uint32_t) { internal_error("angle in an objective field"); }

    void emit(BitRun& run) const {
        for (std::size_t k = 0; k <= size_; ++k) {
            const Piece& p = pieces_[k];
            // At most 4 + 6 * 6 bits gather before a byte or the end.
            if (p.count > 32) {
                run.put(static_cast<std::uint32_t>(p.bits), 32);
                run.put(static_cast<std::uint32_t>(p.bits >> 32), p.count - 32);
            } else {
                run.put(static_cast<std::uint32_t>(p.bits), p.count);
            }
            if (k < size_) run.bytes(p.bytes, p.byte_count);
        }
    }

private:
    struct Piece {
        std::uint64_t bits = 0;
        unsigned count = 0;
        std::uint32_t bytes = 0;
        unsigned byte_count = 0;
    };
    std::array<Piece, OBJECTIVE_FIELDS.size() + 1> pieces_{};
    std::size_t size_ = 0;
};

constexpr std::array<std::int32_t, OBJECTIVE_FIELDS.size()> OBJECTIVE_CODES = [] {
    std::array<std::int32_t, OBJECTIVE_FIELDS.size()> codes{};
    for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f) codes[f] = OBJECTIVE_FIELDS[f].code;
    return codes;
}();

}  // namespace

void write_ps_array_blocks(MsgWriter& w, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries) {
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgWriter& w, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries) {
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgBuf& msg, std::span<const std::int16_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::int16_t, PS_ARRAY_ENTRIES> new_entries) {
    MsgWriter w(msg);
    write_blocks(w, old_entries, new_entries);
}

void write_ps_array_blocks(MsgBuf& msg, std::span<const std::uint32_t, PS_ARRAY_ENTRIES> old_entries,
                           std::span<const std::uint32_t, PS_ARRAY_ENTRIES> new_entries) {
    MsgWriter w(msg);
    write_blocks(w, old_entries, new_entries);
}

// Objectives are plain words with no padding, so they are equal exactly when
// their bytes are.
static_assert(std::has_unique_object_representations_v<ObjectiveWire>);
static_assert(sizeof(Objectives) == OBJECTIVE_COUNT * sizeof(ObjectiveWire));

void write_objectives_delta(MsgWriter& w, const Objectives& old_objectives,
                            const Objectives& new_objectives) {
    if (std::memcmp(old_objectives.data(), new_objectives.data(), sizeof(Objectives)) == 0) {
        w.bit(0);
        return;
    }
    BitRun run(w);
    run.put(1, 1);
    // Each side's slots are all alike exactly when the array equals itself
    // shifted by one slot, as the empty slots of a state sent whole are.
    constexpr std::size_t SHIFTED = (OBJECTIVE_COUNT - 1) * sizeof(ObjectiveWire);
    const bool alike = std::memcmp(old_objectives.data(), old_objectives.data() + 1, SHIFTED) == 0 &&
                       std::memcmp(new_objectives.data(), new_objectives.data() + 1, SHIFTED) == 0;
    const auto put_slot = [](auto& sink, const ObjectiveWire& o, const ObjectiveWire& n) {
        std::uint64_t changed = 0;
        for (std::size_t f = 0; f < OBJECTIVE_FIELDS.size(); ++f)
            changed |= std::uint64_t{o.fields[f] != n.fields[f]} << f;
        // The state, then the changed bit and the fields or the unchanged bit.
        sink.put((n.state & 7u) | (changed != 0 ? 8u : 0u), 4);
        if (changed != 0)
            put_delta_fields(sink, n.fields.data(), OBJECTIVE_CODES.data(), OBJECTIVE_FIELDS.size(), changed);
    };
    if (alike) {
        ObjectivePieces pieces;
        put_slot(pieces, old_objectives[0], new_objectives[0]);
        for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) pieces.emit(run);
        return;
    }
    for (std::size_t i = 0; i < OBJECTIVE_COUNT; ++i) put_slot(run, old_objectives[i], new_objectives[i]);
}

void write_objectives_delta(MsgBuf& msg, const Objectives& old_objectives, const Objectives& new_objectives) {
    MsgWriter w(msg);
    write_objectives_delta(w, old_objectives, new_objectives);
}

void write_hud_elem_delta(MsgWriter& w, Words old_elem, Words new_elem, std::span<const std::int32_t> codes) {
    const std::size_t count = codes.size();
    if (old_elem.size() < count || new_elem.size() < count)
        internal_error("HUD element shorter than its table");
    std::size_t last = 0;
    for (std::size_t i = count; i-- > 0;) {
        if (old_elem[i] != new_elem[i]) {
            last = i;
            break;
        }
    }
    BitRun run(w);
    run.put(static_cast<std::uint32_t>(last) & 31u, 5);
    std::size_t next = 0;
    while (next <= last) {
        const std::size_t count = std::min<std::size_t>(last + 1 - next, 64);
        const std::uint64_t changed = differing_words(old_elem.data() + next, new_elem.data() + next, count);
        put_delta_fields(run, new_elem.data() + next, codes.data() + next, count, changed);
        next += count;
    }
}

void write_hud_elem_delta(MsgBuf& msg, Words old_elem, Words new_elem, std::span<const std::int32_t> codes) {
    MsgWriter w(msg);
    write_hud_elem_delta(w, old_elem, new_elem, codes);
}

PlayerStateWire new_ps_field_values(const Cod1NetfieldSet& set) {
    PlayerStateWire ps;
    ps.fields.assign(set.player.size(), 0);
    return ps;
}

void write_playerstate_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps) {
    write_playerstate_delta_cod1(w, set, old_ps, old_ps.objectives, new_ps, new_ps.objectives);
}

void write_playerstate_delta_cod1(MsgWriter& w, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const Objectives& old_objectives, const PlayerStateWire& new_ps,
                                  const Objectives& new_objectives) {
    const std::size_t rows = set.player.size();
    if (old_ps.fields.size() < rows || new_ps.fields.size() < rows)
        internal_error("player state shorter than its netfield table");
    auto wire_word = [&](const PlayerStateWire& ps, std::size_t k) {
        return k == PM_FLAGS_ROW ? set.pm_flags_map(ps.fields[k]) : ps.fields[k];
    };
    if (rows <= PS_MASKED_ROWS_MAX) {
        write_masked_fields(w, set, old_ps.fields.data(), new_ps.fields.data(), rows);
    } else {
        write_fields_row_by_row(w, set, old_ps, new_ps, rows, wire_word);
    }

    write_stats_delta(w, old_ps.stats, new_ps.stats);
    if (old_ps.ps_array_a == new_ps.ps_array_a) {
        w.bit(0);
    } else {
        w.bit(1);
        write_ps_array_blocks(w, std::span(old_ps.ps_array_a), std::span(new_ps.ps_array_a));
    }
    write_ps_array_blocks(w, std::span(old_ps.ps_array_b), std::span(new_ps.ps_array_b));
    if (&old_objectives == &new_objectives) {
        w.bit(0);
    } else {
        write_objectives_delta(w, old_objectives, new_objectives);
    }

    if (old_ps.hud_current == new_ps.hud_current && old_ps.hud_archival == new_ps.hud_archival) {
        w.bit(0);
        return;
    }
    w.bit(1);
    write_hud_list_cod1(w, set, old_ps.hud_current, new_ps.hud_current);
    write_hud_list_cod1(w, set, old_ps.hud_archival, new_ps.hud_archival);
}

void write_playerstate_delta_cod1(MsgBuf& msg, const Cod1NetfieldSet& set, const PlayerStateWire& old_ps,
                                  const PlayerStateWire& new_ps) {
    MsgWriter w(msg);
    write_playerstate_delta_cod1(w, set, old_ps, new_ps);
}

}  // namespace brov::net

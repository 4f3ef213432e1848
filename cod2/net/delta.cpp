#include "cod2/net/delta.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>

#include "base/internal_error.h"
#include "net/merge_by_number.h"
#include "net/state_delta_cache.h"
#include "net/word_diff.h"

namespace brov::cod2 {

std::uint32_t netfield_word_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name) {
    const auto row = net::find_row(PLAYER_FIELDS, name);
    if (!row) internal_error(fmt::format("no netfield {}", name));
    return ps[*row];
}

float netfield_value_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name) {
    return net::word_to_float(netfield_word_cod2(ps, name));
}

}  // namespace brov::cod2

namespace brov::cod2 {

using net::MsgBuf;
using net::Words;

net::Trajectory trajectory_fields_cod2(std::span<const std::uint32_t, ENTITY_WORDS> state,
                                       const std::array<std::size_t, 9>& rows) {
    std::array<std::uint32_t, 9> w{};
    for (std::size_t m = 0; m < 9; ++m) w[m] = at(state, rows[m]);
    net::Trajectory tr;
    tr.trType = static_cast<net::TrajectoryType>(static_cast<std::int32_t>(w[0]));
    tr.trTime = static_cast<std::int32_t>(w[1]);
    tr.trDuration = static_cast<std::int32_t>(w[2]);
    for (int i = 0; i < 3; ++i) {
        tr.trBase[i] = net::word_to_float(w[3 + i]);
        tr.trDelta[i] = net::word_to_float(w[6 + i]);
    }
    return tr;
}

namespace {

std::size_t hud_in_use(const HudArray& hud) {
    std::size_t n = 0;
    while (n < hud.size() && hud[n][HUD_TYPE_ROW] != 0) ++n;
    return n;
}

#if !defined(NDEBUG)
// A checked build proves each extent it trusts, so that a writer that puts
// an element past one shows in the tests, not as a wrong delta.
void check_hud_extent(const HudArray& hud) {
    for (std::size_t k = hud.extent(); k < HUD_ELEMS; ++k) {
        if (hud[k] != HudElem{}) internal_error("a HUD element past its array's extent");
    }
}
#endif

// The first `count` elements of two arrays, compared word for word: an
// array's elements are its words laid end to end.
bool same_hud_prefix(const HudArray& a, const HudArray& b, std::size_t count) {
    static_assert(sizeof(HudElem) == HUD_WORDS * sizeof(std::uint32_t));
    return count == 0 || std::memcmp(a.data(), b.data(), count * sizeof(HudElem)) == 0;
}

// Whether the two pairs of arrays hold the same words, read only as far as
// their extents, past which all hold zeros.
bool same_hud_arrays(const HudArray& a_current, const HudArray& a_archival, const HudArray& b_current,
                     const HudArray& b_archival) {
#if !defined(NDEBUG)
    for (const HudArray* hud : {&a_current, &a_archival, &b_current, &b_archival}) check_hud_extent(*hud);
#endif
    return same_hud_prefix(a_current, b_current, std::max(a_current.extent(), b_current.extent())) &&
           same_hud_prefix(a_archival, b_archival, std::max(a_archival.extent(), b_archival.extent()));
}

// `from` written over `to`, only as far as either's extent, and of its
// extent.
void copy_hud_array(HudArray& to, const HudArray& from) {
    to.clear();
    const std::size_t extent = from.extent();
    for (std::size_t k = 0; k < extent; ++k) to[k] = from[k];
    to.set_extent(extent);
}

}  // namespace

bool same_huds_cod2(const PlayerStateWire& a, const PlayerStateWire& b) {
    return same_hud_arrays(a.hud_current, a.hud_archival, b.hud_current, b.hud_archival);
}

namespace {

void write_hud_array(net::MsgWriter& w, const HudArray& old_hud, const HudArray& new_hud) {
    const std::size_t n = hud_in_use(new_hud);
    net::write_number(w, static_cast<std::uint32_t>(n), 5);
    for (std::size_t k = 0; k < n; ++k) net::write_hud_elem_delta(w, old_hud[k], new_hud[k], HUD_CODES);
}

// Bit k of word k / 64 set where field k of the `count` (at most 128)
// differs. Kept apart from the state's arrays (no inlining, no constant
// count): over them, GCC misjudged the compare loop's bounds. Clang has no
// `noipa`; its `noinline` keeps the count from it as well.
#if defined(__clang__)
[[gnu::noinline]]
#else
[[gnu::noipa]]
#endif
std::array<std::uint64_t, 2> changed_fields(const std::uint32_t* old_fields, const std::uint32_t* new_fields,
                                            std::size_t count) {
    std::array<std::uint64_t, 2> changed{};
    for (std::size_t base = 0; base < count && base < 128; base += 64)
        changed[base / 64] = net::differing_words(old_fields + base, new_fields + base,
                                                  std::min<std::size_t>(64, count - base));
    return changed;
}

// `same_objectives` tells that the two states' objectives are the same, as
// their revisions show, so that they are not compared.
// `same_arrays` tells the same of the two arrays, and `same_huds` of the
// two HUD arrays.
void write_playerstate_delta(net::MsgWriter& w, const PlayerStateWire* old_ps, const PlayerStateWire& new_ps,
                             bool same_objectives = false, bool same_arrays = false, bool same_huds = false) {
    static const PlayerStateWire ZERO{};
    const PlayerStateWire& o = old_ps ? *old_ps : ZERO;
    // The fields whose words differ, found four words a compare rather than
    // one by one: most states of a frame change a few fields or none, and
    // the scan of all 105 for the last changed one was most of the cost.
    static_assert(PLAYER_WORDS <= 128);
    const std::array<std::uint64_t, 2> changed =
        changed_fields(o.fields.data(), new_ps.fields.data(), PLAYER_WORDS);
    const std::size_t lc = changed[1] != 0   ? 128 - static_cast<std::size_t>(std::countl_zero(changed[1]))
                           : changed[0] != 0 ? 64 - static_cast<std::size_t>(std::countl_zero(changed[0]))
                                             : 0;
    w.byte(static_cast<std::uint8_t>(lc));
    // The 0 bits of a run of unchanged fields go out with the next changed
    // field's 1 bit in one write; the last field of the lc is always changed.
    std::size_t next = 0;
    for (std::size_t chunk = 0; chunk < 2; ++chunk) {
        for (std::uint64_t bits = changed[chunk]; bits != 0; bits &= bits - 1) {
            const std::size_t k = chunk * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            std::size_t run = k - next;
            for (; run >= 32; run -= 32) w.bits(0, 32);
            w.bits(std::uint32_t{1} << run, static_cast<unsigned>(run + 1));
            net::write_ps_field_value(w, new_ps.fields[k], PLAYER_FIELDS[k].code);
            next = k + 1;
        }
    }
    net::write_stats_delta(w, o.stats, new_ps.stats);
    if (same_arrays) {
#if !defined(NDEBUG)
        // A checked build proves what the revisions tell.
        if (o.ps_array_a != new_ps.ps_array_a || o.ps_array_b != new_ps.ps_array_b)
            internal_error("two player state arrays of one revision differ");
#endif
        // What the deltas of two unchanged arrays write: array a's 0 bit,
        // then the 0 bit of each of array b's blocks.
        w.bit(0);
        w.bits(0, net::PS_ARRAY_ENTRIES / 16);
    } else {
        if (o.ps_array_a == new_ps.ps_array_a) {
            w.bit(0);
        } else {
            w.bit(1);
            net::write_ps_array_blocks(w, std::span(o.ps_array_a), std::span(new_ps.ps_array_a));
        }
        // An unchanged array, as array b nearly always is, goes as the 0 bit
        // of each of its blocks of 16 entries, without the blocks compared
        // one by one.
        if (o.ps_array_b == new_ps.ps_array_b) {
            w.bits(0, net::PS_ARRAY_ENTRIES / 16);
        } else {
            net::write_ps_array_blocks(w, std::span(o.ps_array_b), std::span(new_ps.ps_array_b));
        }
    }
    if (same_objectives) {
#if !defined(NDEBUG)
        // A checked build proves what the revisions tell.
        if (o.objectives != new_ps.objectives) internal_error("two objectives of one revision differ");
#endif
        // What the delta of equal objectives writes.
        w.bit(0);
    } else {
        net::write_objectives_delta(w, o.objectives, new_ps.objectives);
    }
#if !defined(NDEBUG)
    // A checked build proves what the revisions tell.
    if (same_huds && !same_huds_cod2(o, new_ps)) internal_error("two HUD arrays of one revision differ");
#endif
    if (same_huds || same_huds_cod2(o, new_ps)) {
        w.bit(0);
        return;
    }
    w.bit(1);
    write_hud_array(w, o.hud_current, new_ps.hud_current);
    write_hud_array(w, o.hud_archival, new_ps.hud_archival);
}

}  // namespace

void write_playerstate_delta_cod2(MsgBuf& msg, const PlayerStateWire* old_ps, const PlayerStateWire& new_ps) {
    net::MsgWriter w(msg);
    write_playerstate_delta(w, old_ps, new_ps);
}

namespace {

// Encodes into `scratch`, made afresh to stand in bit state `state` (the
// open bit byte's cursor, 8 for none open), as a message in that state would
// be written.
template <typename Encode>
void encode_in_bit_state(MsgBuf& scratch, unsigned state, Encode& encode) {
    scratch.bytes.clear();
    scratch.bit_cursor = 0;
    if (state < 8) {
        scratch.bytes.push_back(0);
        scratch.bit_cursor = state;
    }
    net::MsgWriter sw(scratch);
    encode(sw);
}

// The encoded deltas of entity state pairs, kept by entity number and by
// the entity sources (`SnapshotFrame::entity_source`) of the two frames,
// which settle both states of a number. What a run of writes leaves in a
// message depends on the message only through its open bit byte
// (`MsgWriter::open_bits`), so a pair keeps one piece per such state, made
// the first time a message stands in it; a copy leaves the very bytes and
// bit cursor the encoder would. A pair's writes are recorded once
// (`net::DeltaOps`, by `record`) and each state's piece is laid out from
// that record, so a pair met in several states is encoded once, not once
// per state. `encode` writes a pair straight to a message, for a number the
// cache does not keep.
class EntityDeltaCache {
  public:
    // Where a message's run of pairs of one old and one new source stands:
    // the kept run it follows, from its position `first` to `at` (the last
    // pair it matched), not yet written (none while `at` is `NO_RUN`), and
    // whether the message's own pairs are being kept as a run. A chain
    // spans one message.
    class Chain {
      public:
        Chain() = default;

      private:
        friend class EntityDeltaCache;
        std::uint32_t first = NO_RUN;
        std::uint32_t at = NO_RUN;
        bool keeping = false;
        // The message's old source and its index in `run_olds_`, once a
        // pair of it has been taken.
        std::uint64_t old_source = 0;
        std::uint32_t old_index = NO_RUN;
    };

    // Readies the runs for the messages of a frame of entity source
    // `new_source`: runs of another frame's pairs are let go, since its
    // pairs never come again once the frame has passed.
    void begin_runs(std::uint64_t new_source) {
        if (new_source == runs_source_ && !run_open_ && positions_.size() < MAX_POSITIONS) return;
        positions_.clear();
        run_olds_.clear();
        run_bytes_used_ = 0;
        run_open_ = false;
        runs_source_ = new_source;
    }

    // Writes the pair as `write` would, one of a message's pairs written
    // one after another with nothing else written to `w` between them, as
    // kept runs of the bytes they left. The other clients of a frame mostly
    // send the same pairs in the same order, so a message that sends a pair
    // in a bit state a run already sent it in follows the run for as long
    // as its pairs are the run's, and takes that stretch as one piece,
    // rather than one piece a pair. A pair the chain follows reaches `w` at
    // the latest on `end_chain`, which must come before anything else is
    // written to `w`; the bytes and cursor are then those of `write` call
    // for call.
    template <typename Encode, typename Record>
    void write_chained(Chain& chain, net::MsgWriter& w, std::uint64_t old_source, std::uint64_t new_source,
                       std::uint32_t number, Encode&& encode, Record&& record) {
        // The runs hold the pairs of one new source, the last `begin_runs`
        // gave.
        if (number >= MAX_NUMBERS || new_source != runs_source_) {
            end_chain(chain, w);
            encode(w);
            return;
        }
        if (follow(chain, old_source, new_source, number)) return;
        if (chain.at != NO_RUN) write_followed(chain, w);
        const unsigned state = w.open_bits();
        Entry& entry = entry_of(old_source, new_source, number);
        Piece& piece = entry.pieces[state - 1];
        if (!piece.made()) lay_out(entry, piece, state, record);
        RunPosition pair;
        pair.old = old_index(chain, old_source);
        pair.number = static_cast<std::uint16_t>(number);
        take_chained(chain, w, entry, piece, state, pair);
    }

    // Whether the chain follows a kept run whose next pair is this one, and
    // so takes the pair with the run's stretch: `write_chained` with nothing
    // more to do. Small enough to stand in the walk over a message's
    // numbers, where most pairs of a frame's later clients end.
    bool follow(Chain& chain, std::uint64_t old_source, std::uint64_t new_source, std::uint32_t number) const {
        if (chain.at == NO_RUN) return false;
        const RunPosition& next = positions_[chain.at + 1];
        if (next.number != number || next.old != chain.old_index || old_source != chain.old_source ||
            new_source != runs_source_)
            return false;
        ++chain.at;
        return true;
    }

    // Writes what the chain holds to `w`; the chain then stands empty.
    void end_chain(Chain& chain, net::MsgWriter& w) {
        if (chain.at != NO_RUN) write_followed(chain, w);
        if (chain.keeping) end_run(chain);
    }

    // The same for a state written against the words `base` (its number's
    // baseline, or zeros) rather than an old state: kept under the new
    // source with no old one, and only while the base is the one it was
    // made against, since baselines come from the level, not the source.
    // Out of line: inlined, it made the snapshot writer's visit of each
    // number too large to be inlined in the walk, and every number of every
    // snapshot paid a call for it.
    template <typename Encode, typename Record>
    [[gnu::noinline]] void write_from_base(net::MsgWriter& w, std::uint64_t new_source, std::uint32_t number,
                                           const std::array<std::uint32_t, ENTITY_WORDS>& base,
                                           Encode&& encode, Record&& record) {
        if (number >= MAX_NUMBERS) {
            encode(w);
            return;
        }
        const unsigned state = w.open_bits();
        Entry* entry = find_entry(NO_OLD_SOURCE, new_source, number);
        if (!entry) {
            // An entry just made holds nothing, so it takes the base without
            // the compare, which would read the stale one's 236 bytes for
            // naught.
            entry = &make_entry(NO_OLD_SOURCE, new_source, number);
            entry->base = base;
        } else if (entry->base != base) {
            entry->forget();
            entry->base = base;
        }
        put(w, *entry, state, record);
    }

  private:
    // Entity numbers are 10 bits on the wire.
    static constexpr std::size_t MAX_NUMBERS = 1024;
    // Pairs kept per number: clients acknowledge different frames, so one
    // frame sees a few old sources, and the baseline besides.
    static constexpr std::size_t WAYS = 7;
    // Entity sources are never 0.
    static constexpr std::uint64_t NO_OLD_SOURCE = 0;
    // The bytes an entry first makes room for: a few deltas of one entity.
    static constexpr std::size_t ENTRY_ROOM = 256;

    // A run's positions are counted in 32 bits, and let go past this many.
    static constexpr std::size_t MAX_POSITIONS = std::size_t{1} << 20;
    static constexpr std::uint32_t NO_RUN = UINT32_MAX;
    // The number of a run's closing position, which no pair has.
    static constexpr std::uint16_t RUN_END = UINT16_MAX;
    static_assert(MAX_NUMBERS <= RUN_END);
    // The size of a piece not laid out yet; no piece is this long.
    static constexpr std::uint32_t NO_PIECE = UINT32_MAX;

    // Four words, so that an entry's eight pieces take two cache lines: a
    // frame's entries are met cold, one per changed number. A piece is of
    // a few bytes, so its end cursor fits a word.
    struct Piece {
        std::uint32_t offset = 0;
        // `NO_PIECE` until the piece is laid out.
        std::uint32_t size = NO_PIECE;
        std::uint32_t end_cursor = 0;
        // A run position where the pair was sent in this bit state, `NO_RUN`
        // for none; one of runs let go since names another pair, or none.
        std::uint32_t seen = NO_RUN;

        bool made() const { return size != NO_PIECE; }
    };
    static_assert(sizeof(Piece) == 16);
    // One pair of a kept run, and where the run stood in `run_bytes_` when
    // the pair began: its length, its open bit byte and that byte's taken
    // bits (8: none open). Each run ends with a position numbered `RUN_END`
    // that gives where it stood at its end.
    // Every position is of a pair of the new source `runs_source_`, and of
    // one of the few old sources of `run_olds_`, named by its index there:
    // a follower reads four positions to a line. A run's bytes are far
    // fewer than 2^32 (`run_room`).
    struct RunPosition {
        std::uint32_t old = NO_RUN;
        std::uint32_t length = 0;
        std::uint32_t open = 0;
        std::uint16_t number = RUN_END;
        std::uint8_t taken = 8;
    };
    static_assert(sizeof(RunPosition) == 16);
    struct Entry {
        // By the open bit byte's taken bits, 1 to 8 (8: none open).
        std::array<Piece, 8> pieces{};
        // The pieces' bytes are the first `used` of `bytes`; the rest is
        // room, sized once so that a piece is laid out without the vector
        // zeroing it first.
        std::vector<std::uint8_t> bytes;
        std::size_t used = 0;
        // The pair's writes, once recorded.
        bool recorded = false;
        std::vector<net::DeltaOp> ops;
        // For a state written against a base (old source 0), that base.
        std::array<std::uint32_t, ENTITY_WORDS> base{};

        // Holds nothing of a pair, its room kept.
        void forget() {
            pieces = {};
            used = 0;
            recorded = false;
            ops.clear();
        }
    };
    // The pairs an entry holds, apart from the entries: a lookup reads these
    // few words rather than a line of every way's entry.
    struct Key {
        std::uint64_t old_source = 0;
        std::uint64_t new_source = 0;
    };
    struct Slot {
        std::array<Key, WAYS> keys{};
        std::array<Entry, WAYS> entries;
        std::size_t next = 0;
    };

    Entry& entry_of(std::uint64_t old_source, std::uint64_t new_source, std::uint32_t number) {
        if (Entry* found = find_entry(old_source, new_source, number)) return *found;
        return make_entry(old_source, new_source, number);
    }

    // The entry of the pair, none when no way holds it.
    Entry* find_entry(std::uint64_t old_source, std::uint64_t new_source, std::uint32_t number) {
        if (slots_.empty() || !slots_[number]) return nullptr;
        Slot& slot = *slots_[number];
        for (std::size_t k = 0; k < WAYS; ++k) {
            const Key& key = slot.keys[k];
            if (key.new_source == new_source && key.old_source == old_source) return &slot.entries[k];
        }
        return nullptr;
    }

    // A new entry for a pair no way holds, empty: the oldest entry gives
    // way, and its room serves the new pair.
    Entry& make_entry(std::uint64_t old_source, std::uint64_t new_source, std::uint32_t number) {
        if (slots_.empty()) slots_.resize(MAX_NUMBERS);
        std::unique_ptr<Slot>& slot = slots_[number];
        if (!slot) slot = std::make_unique<Slot>();
        const std::size_t way = slot->next;
        slot->next = (slot->next + 1) % WAYS;
        slot->keys[way] = Key{old_source, new_source};
        Entry& e = slot->entries[way];
        e.forget();
        return e;
    }

    template <typename Record>
    void put(net::MsgWriter& w, Entry& entry, unsigned state, Record& record) {
        Piece& piece = entry.pieces[state - 1];
        if (!piece.made()) lay_out(entry, piece, state, record);
        w.splice(std::span<const std::uint8_t>(entry.bytes.data() + piece.offset, piece.size),
                 piece.end_cursor);
    }

    // The piece of bit state `state`, laid out from the pair's record, which
    // is made first when the entry has none.
    template <typename Record>
    void lay_out(Entry& entry, Piece& piece, unsigned state, Record& record) {
        if (!entry.recorded) {
            entry.recorded = true;
            net::DeltaOps ops(entry.ops);
            record(ops);
        }
        make_room(entry, net::delta_ops_room(entry.ops.size()));
        const net::DeltaPiece laid = net::lay_out_delta_ops(entry.ops, state, entry.bytes.data() + entry.used);
        // An entry holds at most eight pieces of one state's delta, so its
        // offsets and cursors are far within a word.
        piece.offset = static_cast<std::uint32_t>(entry.used);
        piece.size = static_cast<std::uint32_t>(laid.size);
        piece.end_cursor = static_cast<std::uint32_t>(laid.end_cursor);
        entry.used += laid.size;
    }

    // Room for `count` bytes past the entry's pieces. An entry's room serves
    // every pair that takes the entry after it: made roomy at once, it
    // seldom grows again.
    static void make_room(Entry& entry, std::size_t count) {
        const std::size_t needed = entry.used + count;
        if (needed > entry.bytes.size()) entry.bytes.resize(std::max({needed, 2 * entry.bytes.size(), ENTRY_ROOM}));
    }

    // The pair's piece `piece` of bit state `state` as the chain's next
    // pair: it follows the run the pair was sent in before in this bit
    // state, or is written. Only a written pair joins the message's own
    // run: a stretch the message follows is kept already, where its pairs'
    // pieces point, and copying it again (its bytes and its positions) cost
    // each later message of a frame as much as writing it. A message that
    // follows for a while and then writes pairs of its own starts a new run
    // for them, so the runs still hold every written pair of the frame, one
    // piece for each, and a later message follows from run to run much as
    // it would along one message's copy of them all.
    void take_chained(Chain& chain, net::MsgWriter& w, const Entry& entry, Piece& piece, unsigned state,
                      const RunPosition& pair) {
        if (piece.seen < positions_.size()) {
            const RunPosition& seen = positions_[piece.seen];
            if (seen.number == pair.number && seen.old == pair.old && seen.taken == state) {
                if (chain.keeping) end_run(chain);
                chain.first = piece.seen;
                chain.at = piece.seen;
                return;
            }
        }
        if (!chain.keeping && positions_.size() + 2 <= MAX_POSITIONS) start_run(chain, state);
        const std::uint8_t* from = entry.bytes.data() + piece.offset;
        w.splice(std::span<const std::uint8_t>(from, piece.size), piece.end_cursor);
        if (!chain.keeping) return;
        if (positions_.size() + 2 > MAX_POSITIONS) {
            // Past the bound the pair is only written; the next frame's
            // runs start afresh.
            end_run(chain);
            return;
        }
        piece.seen = static_cast<std::uint32_t>(positions_.size());
        RunPosition at = pair;
        at.length = run_.length;
        at.open = run_.open;
        at.taken = static_cast<std::uint8_t>(run_.taken);
        positions_.push_back(at);
        join_run(from, piece.size, piece.end_cursor);
    }

    // A run starts as a piece does: from a zero bit byte with the message's
    // taken bits `state`, or from no bytes.
    void start_run(Chain& chain, unsigned state) {
        chain.keeping = true;
        run_open_ = true;
        run_ = net::RunMark{};
        run_.length = static_cast<std::uint32_t>(run_bytes_used_);
        if (state < 8) {
            run_room(1);
            run_bytes_[run_.length] = 0;
            run_.open = run_.length;
            run_.taken = state;
            ++run_.length;
        }
    }

    // Joins the `size` bytes at `from` of a piece of end cursor
    // `end_cursor` to the run being kept, as `MsgWriter::splice` joins it
    // to a message. `from` must not lie in `run_bytes_`.
    void join_run(const std::uint8_t* from, std::size_t size, std::uint64_t end_cursor) {
        run_room(size);
        net::join_run_piece(run_bytes_.data(), run_, from, size, end_cursor,
                            [](std::uint8_t* to, const std::uint8_t* bytes, std::size_t count) {
                                if (count != 0) std::memcpy(to, bytes, count);
                            });
    }

    // Room in `run_bytes_` for `count` more bytes past the run being kept.
    void run_room(std::size_t count) {
        const std::size_t needed = std::size_t{run_.length} + count;
        if (needed > UINT32_MAX / 8) internal_error("a run of kept entity deltas beyond its size");
        if (needed > run_bytes_.size()) run_bytes_.resize(std::max(needed, 2 * run_bytes_.size()));
    }

    void end_run(Chain& chain) {
        RunPosition end;
        end.length = run_.length;
        end.open = run_.open;
        end.taken = static_cast<std::uint8_t>(run_.taken);
        positions_.push_back(end);
        run_bytes_used_ = run_.length;
        chain.keeping = false;
        run_open_ = false;
    }

    // The index in `run_olds_` of the chain's old source, added when the
    // runs have none: a frame's messages hold a few old frames, so the list
    // is short, and it is searched once a message.
    std::uint32_t old_index(Chain& chain, std::uint64_t old_source) {
        if (chain.old_index != NO_RUN && chain.old_source == old_source) return chain.old_index;
        std::size_t k = 0;
        while (k < run_olds_.size() && run_olds_[k] != old_source) ++k;
        if (k == run_olds_.size()) run_olds_.push_back(old_source);
        chain.old_source = old_source;
        chain.old_index = static_cast<std::uint32_t>(k);
        return chain.old_index;
    }

    // Writes the stretch of the run the chain followed. The chain keeps no
    // run of its own meanwhile (`take_chained`).
    void write_followed(Chain& chain, net::MsgWriter& w) {
        const RunPosition from = positions_[chain.first];
        const RunPosition to = positions_[chain.at + 1];
        chain.first = NO_RUN;
        chain.at = NO_RUN;
        net::splice_run_stretch_in_place(w, run_bytes_.data(), net::RunMark{from.length, from.open, from.taken},
                                         net::RunMark{to.length, to.open, to.taken});
    }

    std::vector<std::unique_ptr<Slot>> slots_;
    // The kept runs of the frame of entity source `runs_source_`: their
    // pairs and their bytes, the first `run_bytes_used_`; the run being
    // kept stands where `run_` says, and `run_open_` tells one is (a
    // message that never ended its chain leaves it so, and its runs are
    // then let go).
    std::uint64_t runs_source_ = 0;
    std::vector<RunPosition> positions_;
    // The old sources of the runs' pairs, by the index their positions
    // name.
    std::vector<std::uint64_t> run_olds_;
    std::vector<std::uint8_t> run_bytes_;
    std::size_t run_bytes_used_ = 0;
    net::RunMark run_;
    bool run_open_ = false;
};

// Two client lists of the same states in the same order, compared word for
// word: a state is its words and number, with nothing between them.
bool same_client_list(std::span<const ClientState> a, std::span<const ClientState> b) {
    static_assert(sizeof(ClientState) == (CLIENT_WORDS + 1) * sizeof(std::uint32_t));
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(ClientState)) == 0);
}

// Whether `a` and `b`, of revisions `a_revision` and `b_revision`, are the
// same list: one nonzero revision on both tells it at once, else the words
// do.
bool same_client_list(std::span<const ClientState> a, std::uint64_t a_revision,
                      std::span<const ClientState> b, std::uint64_t b_revision) {
    if (a_revision != 0 && a_revision == b_revision) {
#if !defined(NDEBUG)
        // A checked build proves what the revisions tell, so that a list
        // changed under its revision shows in the tests.
        if (!same_client_list(a, b)) internal_error("two client lists of one revision differ");
#endif
        return true;
    }
    return same_client_list(a, b);
}

// The encoded client part of the last pair of client lists (an old list or
// none, and a new one) a snapshot wrote, kept while the next snapshots
// write the same pair: the new list is the one of every client of a frame,
// and every client with no delta base, or holding the same frame, writes
// it against the same old list. As with the entity deltas, what the part
// leaves depends on the message only through its open bit byte, so the
// pair keeps one encoding per such state.
class ClientListCache {
  public:
    // The lists come with their frames' client revisions (0: none).
    template <typename Encode>
    void write(net::MsgWriter& w, const std::span<const ClientState>* old_list, std::uint64_t old_revision,
               std::span<const ClientState> new_list, std::uint64_t new_revision, Encode&& encode) {
        if (!holds(old_list, old_revision, new_list, new_revision)) {
            has_old_ = old_list != nullptr;
            if (old_list)
                old_.assign(old_list->begin(), old_list->end());
            else
                old_.clear();
            new_.assign(new_list.begin(), new_list.end());
            old_revision_ = old_list ? old_revision : 0;
            new_revision_ = new_revision;
            pieces_ = {};
            bytes_.clear();
        }
        const unsigned state = w.open_bits();
        Piece& piece = pieces_[state - 1];
        if (!piece.made) record(piece, state, encode);
        w.splice(std::span<const std::uint8_t>(bytes_).subspan(piece.offset, piece.size), piece.end_cursor);
    }

  private:
    struct Piece {
        bool made = false;
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint64_t end_cursor = 0;
    };

    bool holds(const std::span<const ClientState>* old_list, std::uint64_t old_revision,
               std::span<const ClientState> new_list, std::uint64_t new_revision) const {
        if (has_old_ != (old_list != nullptr)) return false;
        return same_client_list(new_, new_revision_, new_list, new_revision) &&
               (!old_list || same_client_list(old_, old_revision_, *old_list, old_revision));
    }

    template <typename Encode>
    void record(Piece& piece, unsigned state, Encode& encode) {
        encode_in_bit_state(scratch_, state, encode);
        piece.made = true;
        piece.offset = static_cast<std::uint32_t>(bytes_.size());
        piece.size = static_cast<std::uint32_t>(scratch_.bytes.size());
        piece.end_cursor = scratch_.bit_cursor;
        bytes_.insert(bytes_.end(), scratch_.bytes.begin(), scratch_.bytes.end());
    }

    bool has_old_ = false;
    std::vector<ClientState> old_;
    std::vector<ClientState> new_;
    // The revisions the kept lists came with: the lists are those
    // revisions' lists, when nonzero.
    std::uint64_t old_revision_ = 0;
    std::uint64_t new_revision_ = 0;
    // By the open bit byte's taken bits, 1 to 8 (8: none open).
    std::array<Piece, 8> pieces_{};
    std::vector<std::uint8_t> bytes_;
    MsgBuf scratch_;
};

// A frame's revisions stand for its states one for one.
bool revisions_fit(const SnapshotFrame& frame) {
    return frame.entity_revisions.size() == frame.entity_count();
}

// An entity state of a frame: the one at `state`, or else the frame's state
// at `index`, found only when read.
struct StateRef {
    const EntityState* state = nullptr;
    const SnapshotFrame* frame = nullptr;
    std::size_t index = 0;

    const EntityState& get() const { return state ? *state : frame->entity_at(index); }
};

// What the thread keeps between snapshots; none: everything encoded afresh.
struct SnapshotCaches {
    EntityDeltaCache entities;
    ClientListCache clients;
};

void write_snapshot(MsgBuf& msg, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                    std::uint8_t snap_flags, const SnapshotFrame& new_frame, const Baselines& baselines,
                    std::size_t padding, SnapshotCaches* caches) {
    EntityDeltaCache* cache = caches ? &caches->entities : nullptr;
    // One writer for the whole snapshot, so its fields go out without a
    // vector check per write.
    net::MsgWriter w(msg);
    // Both frames' states settled by their sources, or no copying.
    const bool kept = cache != nullptr && old_frame != nullptr && old_frame->entity_source != 0 &&
                      new_frame.entity_source != 0;
    // The new frame's states settled by its source, for states written
    // against their baselines.
    const bool kept_from_base = cache != nullptr && new_frame.entity_source != 0;
    w.byte(SVC_SNAPSHOT);
    w.long32(static_cast<std::uint32_t>(new_frame.server_time));
    w.byte(old_frame ? delta_num : 0);
    w.byte(snap_flags);
    write_playerstate_delta(w, old_frame ? &old_frame->ps : nullptr, new_frame.ps,
                            old_frame != nullptr && old_frame->objectives_revision != 0 &&
                                old_frame->objectives_revision == new_frame.objectives_revision,
                            old_frame != nullptr && old_frame->ps_arrays_revision != 0 &&
                                old_frame->ps_arrays_revision == new_frame.ps_arrays_revision,
                            old_frame != nullptr && old_frame->huds_revision != 0 &&
                                old_frame->huds_revision == new_frame.huds_revision);

    static const std::vector<EntityState> NO_ENTITIES;
    static const std::vector<ClientState> NO_CLIENTS;
    static constexpr std::array<std::uint32_t, ENTITY_WORDS> ZERO_ENTITY{};
    static constexpr std::array<std::uint32_t, CLIENT_WORDS> ZERO_CLIENT{};

    EntityDeltaCache::Chain chain;
    const std::uint64_t old_source = old_frame ? old_frame->entity_source : 0;
    const std::uint64_t new_source = new_frame.entity_source;
    if (kept) cache->begin_runs(new_source);
    // A pair comes here once its walk has found it may have changed: an
    // unchanged state, told there, needs no kept encoding looked up. One
    // that comes all the same writes nothing, as the encoder finds.
    // A pair of states both frames hold, read only where its delta is
    // encoded: a later client of a frame takes most pairs as kept bytes,
    // and the states' places in its old frame's list are lines that frame
    // would not otherwise read.
    const auto visit_pair = [&](std::uint32_t number, StateRef old_state, StateRef new_state) {
        const auto encode = [&](net::MsgWriter& to) {
            net::write_changed_state(to, ENTITY_FIELDS, old_state.get().words, new_state.get().words, number,
                                     net::ENTITY_NUMBER_BITS);
        };
        const auto record = [&](net::DeltaOps& ops) {
            net::write_changed_state(ops, ENTITY_FIELDS, old_state.get().words, new_state.get().words, number,
                                     net::ENTITY_NUMBER_BITS);
        };
        if (kept)
            cache->write_chained(chain, w, old_source, new_source, number, encode, record);
        else
            encode(w);
    };
    const auto visit_entity = [&](std::uint32_t number, const EntityState* o, const EntityState* n) {
        if (o && n) {
            visit_pair(number, StateRef{o}, StateRef{n});
            return;
        }
        // Every other write goes to the message at once, after what the
        // chain holds.
        if (cache) cache->end_chain(chain, w);
        if (n) {
            const auto found = baselines.find(number);
            const std::array<std::uint32_t, ENTITY_WORDS>& base =
                found != baselines.end() ? found->second : ZERO_ENTITY;
            const auto encode = [&](net::MsgWriter& to) {
                net::write_number(to, number, net::ENTITY_NUMBER_BITS);
                net::write_state_delta(to, ENTITY_FIELDS, Words(base), Words(n->words));
            };
            // The same writes: the number, the not-removed bit 0, the fields.
            const auto record = [&](net::DeltaOps& ops) {
                ops.bits(number, net::ENTITY_NUMBER_BITS);
                ops.bit(0);
                net::write_state_fields(ops, ENTITY_FIELDS, Words(base), Words(n->words));
            };
            if (kept_from_base)
                cache->write_from_base(w, new_frame.entity_source, number, base, encode, record);
            else
                encode(w);
        } else {
            // Removed.
            net::write_number(w, number, net::ENTITY_NUMBER_BITS);
            w.bit(1);
        }
    };
    const std::vector<EntityState>& old_entities = old_frame ? old_frame->entities : NO_ENTITIES;
    const bool any_shared = (old_frame != nullptr && old_frame->entity_owner) || new_frame.entity_owner;
    if (caches != nullptr && old_frame != nullptr && revisions_fit(*old_frame) && revisions_fit(new_frame)) {
        // The walk over the revisions reads a pair's words only where a
        // revision is 0: two nonzero ones tell an unchanged state, or one
        // nearly always changed, which the encoder compares once per pair
        // for every client holding the same frame.
        const EntityRevision* old_revisions = old_frame->entity_revisions.data();
        const EntityRevision* new_revisions = new_frame.entity_revisions.data();
        net::merge_by_number(old_frame->entity_revisions, new_frame.entity_revisions,
                             [&](std::uint32_t number, const EntityRevision* o, const EntityRevision* n) {
                                 // The states are found only past the revisions.
                                 const auto was = [&] {
                                     return &old_frame->entity_at(
                                         static_cast<std::size_t>(o - old_revisions));
                                 };
                                 const auto now = [&] {
                                     return &new_frame.entity_at(static_cast<std::size_t>(n - new_revisions));
                                 };
                                 if (o && n) {
                                     if (o->revision != 0 && n->revision != 0) {
                                         if (o->revision == n->revision) return;
                                     } else if (was()->words == now()->words) {
                                         return;
                                     }
                                     if (kept && cache->follow(chain, old_source, new_source, number)) return;
                                     visit_pair(number,
                                                StateRef{nullptr, old_frame,
                                                         static_cast<std::size_t>(o - old_revisions)},
                                                StateRef{nullptr, &new_frame,
                                                         static_cast<std::size_t>(n - new_revisions)});
                                     return;
                                 }
                                 visit_entity(number, o ? was() : nullptr, n ? now() : nullptr);
                             });
    } else if (any_shared) {
        // The same walk over the states wherever each frame holds them.
        thread_local std::vector<const EntityState*> old_states;
        thread_local std::vector<const EntityState*> new_states;
        const auto point_at = [](const SnapshotFrame* frame, std::vector<const EntityState*>& out) {
            out.clear();
            if (!frame) return;
            if (frame->entity_owner) {
                out.assign(frame->shared_entities.begin(), frame->shared_entities.end());
                return;
            }
            for (const EntityState& state : frame->entities) out.push_back(&state);
        };
        point_at(old_frame, old_states);
        point_at(&new_frame, new_states);
        const auto number_of = [](const EntityState* state) { return state->number; };
        net::merge_by_number(
            old_states, new_states,
            [&](std::uint32_t number, const EntityState* const* o, const EntityState* const* n) {
                const EntityState* was = o ? *o : nullptr;
                const EntityState* now = n ? *n : nullptr;
                if (was && now) {
                    if (was->words == now->words) return;
                    if (kept && cache->follow(chain, old_source, new_source, number)) return;
                }
                visit_entity(number, was, now);
            },
            number_of);
    } else {
        // Unchanged states told in the walk itself, as most are: the visit
        // is a call.
        net::merge_by_number(old_entities, new_frame.entities,
                             [&](std::uint32_t number, const EntityState* o, const EntityState* n) {
                                 if (o && n) {
                                     if (o->words == n->words) return;
                                     if (kept && cache->follow(chain, old_source, new_source, number)) return;
                                 }
                                 visit_entity(number, o, n);
                             });
    }
    if (cache) cache->end_chain(chain, w);
    net::write_number(w, net::ENTITY_LIST_END, net::ENTITY_NUMBER_BITS);

    // Lists the same state for state write nothing, and the client list
    // seldom changes from frame to frame: one revision on both frames, or
    // else one compare of the whole list, tells it sooner than the walk.
    const std::span<const ClientState> old_clients =
        old_frame ? old_frame->client_list() : std::span<const ClientState>(NO_CLIENTS);
    const std::span<const ClientState> new_clients = new_frame.client_list();
    const bool same_clients =
        old_frame != nullptr &&
        same_client_list(old_clients, old_frame->client_revision, new_clients, new_frame.client_revision);
    if (!same_clients) {
        const auto encode = [&](net::MsgWriter& to) {
            net::merge_by_number(old_clients, new_clients,
                                 [&](std::uint32_t number, const ClientState* o, const ClientState* n) {
                                     if (o && n && o->words == n->words) return;
                                     to.bit(1);
                                     net::write_number(to, number, net::CLIENT_NUMBER_BITS);
                                     if (n) {
                                         net::write_state_delta(to, CLIENT_FIELDS,
                                                                o ? Words(o->words) : Words(ZERO_CLIENT),
                                                                Words(n->words));
                                     } else {
                                         to.bit(1);
                                     }
                                 });
        };
        if (caches)
            caches->clients.write(w, old_frame ? &old_clients : nullptr,
                                  old_frame ? old_frame->client_revision : 0, new_clients,
                                  new_frame.client_revision, encode);
        else
            encode(w);
    }
    w.bit(0);
    for (std::size_t p = 0; p < padding; ++p) w.byte(0);
}

}  // namespace

std::uint64_t next_entity_source_cod2() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t EntityRevisionsCod2::revise(std::uint32_t number,
                                          std::span<const std::uint32_t, ENTITY_WORDS> words) {
    static constexpr std::uint32_t MAX_NUMBERS = 1u << net::ENTITY_NUMBER_BITS;
    // Shared by every giver, so that no two sets of words ever share a
    // revision, whichever servers of the process gave them.
    static std::atomic<std::uint64_t> last{0};
    if (number >= MAX_NUMBERS) return 0;
    // Room for every number at once: the list never moves again.
    if (known_.empty()) known_.reserve(MAX_NUMBERS);
    if (number >= known_.size()) known_.resize(number + 1);
    Known& known = known_[number];
    if (known.revision != 0 && std::equal(words.begin(), words.end(), known.words.begin()))
        return known.revision;
    std::copy(words.begin(), words.end(), known.words.begin());
    known.revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return known.revision;
}

std::uint64_t ClientListRevisionsCod2::revise(std::span<const ClientState> list) {
    // Shared by every giver, so that no two lists ever share a revision,
    // whichever servers of the process gave them.
    static std::atomic<std::uint64_t> last{0};
    if (revision_ != 0 && same_client_list(known_, list)) return revision_;
    known_.assign(list.begin(), list.end());
    revision_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return revision_;
}

namespace {

// The revision of a value among the few `known` (each with its revision,
// its last meeting and the value), met as meeting `meetings` once raised:
// `same` tells a known entry holding the value, which then keeps its
// revision; else the longest unmet entry takes the value by `keep` and a
// revision one past `last`.
template <typename Kept, typename Same, typename Keep>
std::uint64_t revise_among_kept(Kept& known, std::uint64_t& meetings, std::atomic<std::uint64_t>& last,
                                Same&& same, Keep&& keep) {
    ++meetings;
    auto* unmet = &known[0];
    for (auto& k : known) {
        if (k.revision != 0 && same(k)) {
            k.met = meetings;
            return k.revision;
        }
        if (k.met < unmet->met) unmet = &k;
    }
    keep(*unmet);
    unmet->met = meetings;
    unmet->revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return unmet->revision;
}

template <std::size_t N>
bool same_words(const std::array<std::uint32_t, N>& a, const std::array<std::uint32_t, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

}  // namespace

std::uint64_t ObjectivesRevisionsCod2::revise(const net::Objectives& objectives) {
    // Shared by every giver, so that no two sets of objectives ever share a
    // revision, whichever servers of the process gave them.
    static std::atomic<std::uint64_t> last{0};
    return revise_among_kept(
        known_, meetings_, last,
        // Objectives are words with nothing between them.
        [&](const Known& k) {
            return std::memcmp(k.objectives.data(), objectives.data(), sizeof(net::Objectives)) == 0;
        },
        [&](Known& k) { k.objectives = objectives; });
}

std::uint64_t PsArraysRevisionsCod2::revise(const PlayerStateWire& ps) {
    // Shared by every giver, so that no two pairs of arrays ever share a
    // revision, whichever servers of the process gave them.
    static std::atomic<std::uint64_t> last{0};
    return revise_among_kept(
        known_, meetings_, last,
        [&](const Known& k) { return same_words(k.a, ps.ps_array_a) && same_words(k.b, ps.ps_array_b); },
        [&](Known& k) {
            k.a = ps.ps_array_a;
            k.b = ps.ps_array_b;
        });
}

std::uint64_t HudsRevisionsCod2::revise(const PlayerStateWire& ps) {
    // Shared by every giver, so that no two pairs of HUD arrays ever share a
    // revision, whichever servers of the process gave them.
    static std::atomic<std::uint64_t> last{0};
    if (known_.empty()) known_.resize(KEPT);
    return revise_among_kept(
        known_, meetings_, last,
        [&](const Known& k) { return same_hud_arrays(k.current, k.archival, ps.hud_current, ps.hud_archival); },
        [&](Known& k) {
            copy_hud_array(k.current, ps.hud_current);
            copy_hud_array(k.archival, ps.hud_archival);
        });
}

void write_snapshot_cod2(MsgBuf& msg, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                         std::uint8_t snap_flags, const SnapshotFrame& new_frame, const Baselines& baselines,
                         std::size_t padding) {
    thread_local SnapshotCaches caches;
    write_snapshot(msg, old_frame, delta_num, snap_flags, new_frame, baselines, padding, &caches);
}

void write_snapshot_cod2_each_pair(MsgBuf& msg, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                                   std::uint8_t snap_flags, const SnapshotFrame& new_frame,
                                   const Baselines& baselines, std::size_t padding) {
    write_snapshot(msg, old_frame, delta_num, snap_flags, new_frame, baselines, padding, nullptr);
}

}  // namespace brov::cod2

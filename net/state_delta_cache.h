#pragma once
// Encoded state deltas kept for the other clients of a frame. Every client
// that holds the same old state of an entity is sent the same delta to the
// frame's new state, so a frame of many clients would encode one (old, new)
// pair again for each of them; the cache encodes it once and copies the
// bytes for the rest.
//
// What a run of writes leaves in a message depends on the message only
// through the writer's open bit byte: how many of its bits are taken (or
// that none is open). A delta is therefore kept once per such state, encoded
// the first time a client's message stands in it; a copy then leaves the
// very bytes and bit cursor the encoder would have.
//
// A pair is keyed by the identity of its two word lists, whose owners the
// cache holds until it is cleared, so a list cannot be freed and another
// made at its address while an entry names it. Lists handed to the cache
// must not change while it holds them (shared read-only words). One frame's
// cache is used by one thread.
//
// A pair may instead be recorded once as the writes that send it
// (`DeltaOps`, through `write_recorded`): a message standing in another bit
// state then takes a piece laid out from the record rather than a second
// encoding.
//
// The pairs a message sends one after another (`write_chained`) are kept
// as runs of the bytes they left: the frame's other messages mostly send
// the same pairs in the same order, and a message that sends a pair in a
// bit state a run already sent it in takes the run's bytes for as long as
// its pairs are the run's, as one piece.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/internal_error.h"
#include "net/msg.h"

namespace brov::net {

// One write of a recorded delta: `head_bits` (at most 32) single bits of
// `head`, least significant first, then `tail_bytes` (at most 4) whole bytes
// of `tail`, low byte first.
struct DeltaOp {
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
    std::uint8_t head_bits = 0;
    std::uint8_t tail_bytes = 0;
};

// The writes of a delta as a list, in the calls `MsgWriter` takes: single
// bits and whole bytes, in order. Writes of one kind that follow each other
// are joined where they fit one op: bits written with no byte between them
// land where one write of them all does, and bytes that follow each other
// are a run.
class DeltaOps {
public:
    // Appends to `ops`; what they held before is never joined.
    explicit DeltaOps(std::vector<DeltaOp>& ops) : ops_(ops), first_(ops.size()) {}

    // The low `n` bits of `value`, `n` at most 32. This and
    // `bytes_low_first` are inlined into the field writer whatever the
    // compiler weighs: a call for each field made a record dearer than
    // writing the message itself.
    [[gnu::always_inline]] void bits(std::uint32_t value, unsigned n) {
        if (n == 0) return;
        value &= n >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1;
        if (ops_.size() > first_) {
            DeltaOp& last = ops_.back();
            if (last.tail_bytes == 0 && last.head_bits + n <= 32) {
                last.head |= value << last.head_bits;
                last.head_bits = static_cast<std::uint8_t>(last.head_bits + n);
                return;
            }
        }
        ops_.push_back(DeltaOp{value, 0, static_cast<std::uint8_t>(n), 0});
    }
    void bit(unsigned value) { bits(value & 1u, 1); }
    // The low `count` bytes of `value` (at most 4), low byte first.
    [[gnu::always_inline]] void bytes_low_first(std::uint32_t value, unsigned count) {
        if (count == 0) return;
        if (ops_.size() > first_) {
            DeltaOp& last = ops_.back();
            if (last.tail_bytes + count <= 4) {
                last.tail |= count >= 4 ? value : (value & ((std::uint32_t{1} << (8 * count)) - 1))
                                                      << (8 * last.tail_bytes);
                last.tail_bytes = static_cast<std::uint8_t>(last.tail_bytes + count);
                return;
            }
        }
        ops_.push_back(DeltaOp{0, count >= 4 ? value : value & ((std::uint32_t{1} << (8 * count)) - 1), 0,
                               static_cast<std::uint8_t>(count)});
    }
    void byte(std::uint8_t value) { bytes_low_first(value, 1); }

private:
    std::vector<DeltaOp>& ops_;
    std::size_t first_;
};

// The most bytes `lay_out_delta_ops` stores for `count` ops, the slack of
// its word stores included.
constexpr std::size_t delta_ops_room(std::size_t count) { return 1 + count * 8 + 4; }

// A piece as `MsgWriter::splice` takes it: its size in bytes and its end
// cursor.
struct DeltaPiece {
    std::size_t size = 0;
    std::uint64_t end_cursor = 0;
};

// Lays out at `out` what `ops` leave in a message standing in bit state
// `state` (a writer's `open_bits()`, 1 to 8): the piece that starts from a
// zero bit byte with `state` bits taken, or at 8 from no bytes at all. `out`
// must have room for `delta_ops_room(ops.size())` bytes; what lies past the
// piece is left undefined. For a cache of pairs kept by other keys than
// `StateDeltaCache`'s.
DeltaPiece lay_out_delta_ops(std::span<const DeltaOp> ops, unsigned state, std::uint8_t* out);

// Where a kept run of message bytes stood at one of its pairs: the bytes
// used, the bit byte open among them and its taken bits (8: none open).
struct RunMark {
    std::uint32_t length = 0;
    std::uint32_t open = 0;
    std::uint32_t taken = 8;
};

// Joins a piece of `size` bytes at `from`, whose message would end at
// `end_cursor`, to the run of `bytes` that stands at `run`, as
// `MsgWriter::splice` joins a piece to a message: its first byte goes into
// the run's open bit byte and `copy(to, from, count)` puts the rest at the
// run's end, where the caller has made room.
template <typename Copy>
void join_run_piece(std::uint8_t* bytes, RunMark& run, const std::uint8_t* from, std::size_t size,
                    std::uint64_t end_cursor, Copy&& copy) {
    std::size_t count = size;
    std::size_t merged = 0;
    if (run.taken < 8 && count != 0) {
        bytes[run.open] = static_cast<std::uint8_t>(bytes[run.open] | from[0]);
        ++from;
        --count;
        merged = 1;
    }
    copy(bytes + run.length, from, count);
    if (size != 0) {
        const auto taken = static_cast<std::uint32_t>(end_cursor & 7);
        const auto end_byte = static_cast<std::uint32_t>(end_cursor >> 3);
        if (taken == 0) {
            run.taken = 8;
        } else {
            if (end_byte >= merged) run.open = static_cast<std::uint32_t>(run.length + end_byte - merged);
            run.taken = taken;
        }
    }
    run.length = static_cast<std::uint32_t>(run.length + count);
}

// Writes to `w` what the run `bytes` kept between its marks `from` and `to`:
// the bits of the bit byte open at `from` that came after it, the bytes
// appended since, and the bit byte open at `to` without the bits of what
// came after it. The stretch stays in the first bytes of `room`, which the
// caller keeps between calls and which only ever grows (so that the bytes
// are copied once, never zeroed first); its size and end cursor are
// returned.
DeltaPiece splice_run_stretch(MsgWriter& w, const std::uint8_t* bytes, RunMark from, RunMark to,
                              std::vector<std::uint8_t>& room);

// The same writes straight from the run, for a caller with no use for the
// stretch as a piece: the bytes are spliced where they stand rather than
// copied to room first, with the two bit bytes at the stretch's edges
// masked in place for the splice and then given back their bits, so `bytes`
// is left as it was. `from` must lie at or before `to` in one run, as for
// `splice_run_stretch`.
void splice_run_stretch_in_place(MsgWriter& w, std::uint8_t* bytes, RunMark from, RunMark to);

class StateDeltaCache {
public:
    // Writes to `w` what `encode(MsgWriter&)` writes for the pair (`old_words`,
    // `new_words`) under `tag` (anything else the encoding depends on, such as
    // the state's number). `encode` runs at most once per pair and bit state;
    // it may write nothing. A null list of either side is not cached: `encode`
    // writes straight to `w`.
    template <typename Old, typename New, typename Encode>
    void write(MsgWriter& w, const std::shared_ptr<Old>& old_words, const std::shared_ptr<New>& new_words,
               std::uint32_t tag, Encode&& encode) {
        if (!old_words || !new_words) {
            encode(w);
            return;
        }
        const unsigned state = w.open_bits();
        Piece& piece = entry_for(old_words, new_words, tag).pieces[state - 1];
        if (piece.size == NO_PIECE) piece = record(state, encode);
        splice(w, piece);
    }

    // The same for a pair whose delta `record(DeltaOps&)` states as its
    // writes: `record` runs at most once per pair, and each bit state's piece
    // is laid out from what it recorded. A pair and tag go through `write`
    // or through the recorded writers (this and `write_chained`), not both.
    // A null list of either side is not cached.
    template <typename Old, typename New, typename Record>
    void write_recorded(MsgWriter& w, const std::shared_ptr<Old>& old_words, const std::shared_ptr<New>& new_words,
                        std::uint32_t tag, Record&& record) {
        if (!old_words || !new_words) {
            loose_ops_.clear();
            DeltaOps ops(loose_ops_);
            record(ops);
            replay(w, loose_ops_);
            return;
        }
        splice_at(w, recorded_piece(old_words, new_words, tag, w.open_bits(), record));
    }

    // Where a run of pairs written one after another to one message stands.
    // A chain spans one message and no clear of the cache.
    class Chain {
    public:
        Chain() = default;

    private:
        friend class StateDeltaCache;
        // The kept run the message follows, from its position `first` to
        // `at` (the last pair it matched), not yet written; none when
        // `at` is `NO_PIECE`.
        std::uint32_t first = UINT32_MAX;
        std::uint32_t at = UINT32_MAX;
        // Whether the message's own pairs are being kept as a run.
        bool keeping = false;
    };

    // `write_recorded` of a pair that follows the chain's last one with
    // nothing written to `w` between them; `record` runs as it does there.
    // A pair the chain takes from a kept run goes to `w` with the run's
    // stretch it follows, at the latest on `end_chain`. Nothing else may
    // write to `w` until `end_chain`; the bytes and cursor are then those of
    // `write_recorded` call for call.
    template <typename Old, typename New, typename Record>
    void write_chained(Chain& chain, MsgWriter& w, const std::shared_ptr<Old>& old_words,
                       const std::shared_ptr<New>& new_words, std::uint32_t tag, Record&& record) {
        if (!old_words || !new_words) {
            end_chain(chain, w);
            write_recorded(w, old_words, new_words, tag, record);
            return;
        }
        if (chain.at != NO_PIECE) {
            const RunPosition& next = positions_[chain.at + 1];
            if (next.old_words == old_words.get() && next.new_words == new_words.get() && next.tag == tag) {
                ++chain.at;
                return;
            }
            write_followed(chain, w);
        }
        const std::uint32_t at = recorded_piece(old_words, new_words, tag, w.open_bits(), record);
        take_chained(chain, w, at, old_words.get(), new_words.get(), tag);
    }

    // `write_chained` of a pair named by the addresses of its two lists,
    // whose owners `owners()` gives (a pair of `std::shared_ptr<const void>`,
    // old then new) only when the cache adds the pair, so that a pair it
    // holds already costs no count of them. A null address of either side is
    // not cached.
    template <typename Owners, typename Record>
    void write_chained_by_address(Chain& chain, MsgWriter& w, const void* old_words, const void* new_words,
                                  std::uint32_t tag, Owners&& owners, Record&& record) {
        if (old_words == nullptr || new_words == nullptr) {
            end_chain(chain, w);
            loose_ops_.clear();
            DeltaOps ops(loose_ops_);
            record(ops);
            replay(w, loose_ops_);
            return;
        }
        if (chain.at != NO_PIECE) {
            const RunPosition& next = positions_[chain.at + 1];
            if (next.old_words == old_words && next.new_words == new_words && next.tag == tag) {
                ++chain.at;
                return;
            }
            write_followed(chain, w);
        }
        Entry* entry = recent(old_words, new_words, tag);
        if (entry == nullptr) entry = find(old_words, new_words, tag);
        if (entry == nullptr) {
            auto [old_owner, new_owner] = owners();
            entry = &add(old_words, new_words, tag, std::move(old_owner), std::move(new_owner));
        }
        const std::uint32_t at = recorded_piece_of(*entry, w.open_bits(), record);
        take_chained(chain, w, at, old_words, new_words, tag);
    }

    // Writes what the chain holds to `w`; the chain then stands empty.
    void end_chain(Chain& chain, MsgWriter& w) {
        if (chain.at != NO_PIECE) write_followed(chain, w);
        if (chain.keeping) end_run(chain);
    }

    // Writes `ops` to `w` as the calls they record.
    static void replay(MsgWriter& w, std::span<const DeltaOp> ops) {
        for (const DeltaOp& op : ops) {
            w.bits(op.head, op.head_bits);
            if (op.tail_bytes != 0) w.bytes_low_first(op.tail, op.tail_bytes);
        }
    }

    // The pairs of two lists of `count` states each, paired position by
    // position, sent as one stretch of a message but for the pair at `hole`
    // (`count` for none), which is not sent: what many messages of a frame
    // send when their clients share the frame's list of states and each
    // leaves its own out. The section of the two lists (by their addresses)
    // is kept as whole runs of every pair, one for each bit state a run may
    // start in: a message then takes the stretch before its hole from the
    // run that starts in its state and the stretch after it from the one run
    // that stands, past the hole, in the state the message stands in there
    // (a pair's bits move the state by their count mod 8, the same in every
    // state, so exactly one run does), rather than following the kept runs
    // of other messages pair by pair.
    //
    // `pairs_up()` tells, once per section, whether position k of either
    // list holds the same state's number, so that the two lists pair
    // position by position; `owners()` gives the lists' owners (as a pair of
    // `std::shared_ptr<const void>`), which the section keeps until a clear.
    // `pair_at(k, put)` calls `put(old_words, new_words, tag, owners,
    // record)` for position k, as `write_chained_by_address` takes them,
    // or nothing when the position sends nothing at all.
    //
    // A section is kept once its lists are asked for a second time: lists
    // that one message alone sends cost no run of their own. Returns false,
    // writing nothing, when the section is not (or cannot be) used; the
    // caller then sends the pairs itself. Ends the chain first; the bytes
    // and cursor are those of `write_chained_by_address` pair by pair.
    template <typename PairsUp, typename OwnersOf, typename PairAt>
    bool write_section(Chain& chain, MsgWriter& w, const void* old_list, const void* new_list, std::uint32_t count,
                       std::uint32_t hole, PairsUp&& pairs_up, OwnersOf&& owners, PairAt&& pair_at) {
        Section* section = find_section(old_list, new_list, count);
        if (section == nullptr) {
            add_section(old_list, new_list, count);
            return false;
        }
        if (section->state == Section::ASKED_ONCE) {
            section->state = pairs_up() ? Section::PAIRS : Section::APART;
            if (section->state == Section::PAIRS) {
                auto [old_owner, new_owner] = owners();
                section_owners_.push_back(Owners{std::move(old_owner), std::move(new_owner)});
            }
        }
        if (section->state != Section::PAIRS || hole > count) return false;
        end_chain(chain, w);
        const unsigned start = w.open_bits();
        const std::uint32_t first_run = section_run(*section, start, pair_at);
        if (hole == count) {
            splice_section(w, first_run, 0, count);
            return true;
        }
        splice_section(w, first_run, 0, hole);
        // The state past the hole: the one the message stands in, in the run
        // whose pairs up to there moved its start by what they moved this
        // one's.
        const unsigned here = w.open_bits();
        const unsigned moved = (section_marks_[first_run + hole + 1].taken + 8 - start) & 7;
        const unsigned from = ((here - 1 + 8 - moved) & 7) + 1;
        const std::uint32_t second_run = section_run(*section, from, pair_at);
        if (section_marks_[second_run + hole + 1].taken != here)
            internal_error("a kept section's run past the hole in another bit state");
        splice_section(w, second_run, hole + 1, count);
        return true;
    }

    // Forgets every entry and lets go of the lists it held; keeps its room.
    void clear();

    // Entries and encodings made since the last clear.
    std::size_t pairs() const { return entries_.size(); }
    std::size_t encodings() const { return pieces_; }
    // Whole runs of sections kept since the last clear.
    std::size_t section_runs() const { return section_runs_; }

private:
    // A kept encoding: where its bytes stand in `bytes_`, and the bit
    // cursor a message of just those bytes ends at. A size of `NO_PIECE`
    // until the bit state is first asked. `seen`: a run position where the
    // pair was sent in this bit state, `NO_PIECE` for none.
    struct Piece {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t end_cursor = 0;
        std::uint32_t seen = UINT32_MAX;
    };
    static constexpr std::uint32_t NO_PIECE = UINT32_MAX;
    // One pair of a kept run, and where the run stood in `run_bytes_` when
    // the pair began: its length, its open bit byte and that byte's taken
    // bits (8: none open). Each run ends with a position of no pair that
    // gives where it stood at its end.
    struct RunPosition {
        const void* old_words = nullptr;
        const void* new_words = nullptr;
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        std::uint32_t open = 0;
        std::uint32_t taken = 8;
    };
    // The hot part of a pair, which a copy reads: the lists by address and
    // the pieces in place, so that a hit takes no count of the owners and
    // goes to no second table. The owners stand at the same index of
    // `owners_`.
    struct Entry {
        const void* old_words = nullptr;
        const void* new_words = nullptr;
        std::uint32_t tag = 0;
        // The pair's recorded writes in `ops_`; a count of -1 until recorded.
        std::int32_t ops_count = -1;
        std::uint32_t ops_first = 0;
        // By the open bit byte's taken bits, 1 to 8 (8: none open).
        std::array<Piece, 8> pieces{Piece{0, NO_PIECE}, Piece{0, NO_PIECE}, Piece{0, NO_PIECE},
                                    Piece{0, NO_PIECE}, Piece{0, NO_PIECE}, Piece{0, NO_PIECE},
                                    Piece{0, NO_PIECE}, Piece{0, NO_PIECE}};
    };
    struct Owners {
        std::shared_ptr<const void> old_words;
        std::shared_ptr<const void> new_words;
    };

    // The pair's entry, added when it has none. Only an added entry takes a
    // count of the lists' owners.
    template <typename Old, typename New>
    Entry& entry_for(const std::shared_ptr<Old>& old_words, const std::shared_ptr<New>& new_words,
                     std::uint32_t tag) {
        if (Entry* entry = recent(old_words.get(), new_words.get(), tag)) return *entry;
        if (Entry* entry = find(old_words.get(), new_words.get(), tag)) return *entry;
        return add(old_words, new_words, tag);
    }

    // The place of the pair's piece for bit state `state`, laid out from its
    // recorded writes (recorded first when they are not yet) when it has
    // none.
    template <typename Old, typename New, typename Record>
    std::uint32_t recorded_piece(const std::shared_ptr<Old>& old_words, const std::shared_ptr<New>& new_words,
                                 std::uint32_t tag, unsigned state, Record& record) {
        return recorded_piece_of(entry_for(old_words, new_words, tag), state, record);
    }
    // The same for the pair's entry.
    template <typename Record>
    std::uint32_t recorded_piece_of(Entry& entry, unsigned state, Record& record) {
        Piece& piece = entry.pieces[state - 1];
        if (piece.size == NO_PIECE) {
            if (entry.ops_count < 0) {
                const std::size_t first = ops_.size();
                DeltaOps ops(ops_);
                record(ops);
                entry.ops_first = static_cast<std::uint32_t>(first);
                entry.ops_count = static_cast<std::int32_t>(ops_.size() - first);
            }
            const Piece laid = lay_out(state, entry.ops_first, static_cast<std::size_t>(entry.ops_count));
            piece.offset = laid.offset;
            piece.size = laid.size;
            piece.end_cursor = laid.end_cursor;
        }
        return static_cast<std::uint32_t>(&entry - entries_.data()) * 8 + (state - 1);
    }

    // A pair's piece by its place: its entry's index times 8 plus its bit
    // state less 1.
    Piece& piece_at(std::uint32_t at) { return entries_[at >> 3].pieces[at & 7]; }
    // The pair piece at `at` as the chain's next pair: it follows the run
    // the pair was sent in before in this bit state, or is written and kept
    // in the message's own run.
    void take_chained(Chain& chain, MsgWriter& w, std::uint32_t at, const void* old_words, const void* new_words,
                      std::uint32_t tag);
    // Writes the stretch of the run the chain followed.
    void write_followed(Chain& chain, MsgWriter& w);
    void end_run(Chain& chain);
    void splice_at(MsgWriter& w, std::uint32_t at) { splice(w, piece_at(at)); }
    void grow_runs(std::size_t used);
    void grow_section_bytes(std::size_t used);
    // Room kept past the pieces of either store, so that their bytes move a
    // word at a time.
    static constexpr std::size_t COPY_SLACK = 16;

    void splice(MsgWriter& w, const Piece& piece) const {
        w.splice(std::span<const std::uint8_t>(bytes_.data() + piece.offset, piece.size), piece.end_cursor);
    }

    // The entry last found or added under a tag like `tag` when it is the
    // pair's; null otherwise. The clients of a frame mostly hold the same
    // old state of each number, so one tag asks for one pair again and
    // again, and this spares those asks the hash and the probe. A slot may
    // name an entry of before the last clear or of another tag: the entry
    // it names is taken only when its pair and tag are the very ones asked.
    Entry* recent(const void* old_words, const void* new_words, std::uint32_t tag) {
        if (recent_.empty()) return nullptr;
        // Index + 1, so that 0 (none) wraps past every entry.
        const std::uint32_t at = recent_[recent_slot(tag)] - 1;
        if (at >= entries_.size()) return nullptr;
        Entry& e = entries_[at];
        if (e.old_words != old_words || e.new_words != new_words || e.tag != tag) return nullptr;
        return &e;
    }
    // Two lists asked for as a section (`write_section`): asked once so
    // far, kept (their positions pair up), or not to be kept. `runs`: by
    // the bit state a run starts in, the index of its first mark in
    // `section_marks_`, `NO_PIECE` until a message asks for it.
    struct Section {
        enum State : std::uint8_t { ASKED_ONCE, PAIRS, APART };
        const void* old_list = nullptr;
        const void* new_list = nullptr;
        std::uint32_t count = 0;
        State state = ASKED_ONCE;
        std::array<std::uint32_t, 8> runs{NO_PIECE, NO_PIECE, NO_PIECE, NO_PIECE,
                                          NO_PIECE, NO_PIECE, NO_PIECE, NO_PIECE};
    };
    // A frame's messages ask for few sections; past this many a new one is
    // not kept.
    static constexpr std::size_t MOST_SECTIONS = 256;
    Section* find_section(const void* old_list, const void* new_list, std::uint32_t count) {
        for (auto it = sections_.rbegin(); it != sections_.rend(); ++it) {
            if (it->old_list == old_list && it->new_list == new_list && it->count == count) return &*it;
        }
        return nullptr;
    }
    void add_section(const void* old_list, const void* new_list, std::uint32_t count) {
        if (sections_.size() < MOST_SECTIONS) sections_.push_back(Section{old_list, new_list, count});
    }
    // The run of `section` that starts in bit state `state`, kept first
    // when it is not yet: every pair of the section from its first
    // position, each piece laid out in the state the run stands in there.
    template <typename PairAt>
    std::uint32_t section_run(Section& section, unsigned state, PairAt& pair_at) {
        std::uint32_t& run = section.runs[state - 1];
        if (run != NO_PIECE) return run;
        if (section_marks_.size() + section.count + 2 > UINT32_MAX)
            internal_error("a state delta cache beyond its size");
        const auto first = static_cast<std::uint32_t>(section_marks_.size());
        RunMark mark = start_section_run(state);
        for (std::uint32_t k = 0; k < section.count; ++k) {
            section_marks_.push_back(mark);
            pair_at(k, [&](const void* old_words, const void* new_words, std::uint32_t tag, auto&& owners,
                           auto&& record) {
                if (old_words == nullptr || new_words == nullptr)
                    internal_error("a kept section's pair without its words");
                Entry* entry = recent(old_words, new_words, tag);
                if (entry == nullptr) entry = find(old_words, new_words, tag);
                if (entry == nullptr) {
                    auto [old_owner, new_owner] = owners();
                    entry = &add(old_words, new_words, tag, std::move(old_owner), std::move(new_owner));
                }
                join_section_piece(mark, piece_at(recorded_piece_of(*entry, mark.taken, record)));
            });
        }
        section_marks_.push_back(mark);
        section_bytes_used_ = mark.length;
        ++section_runs_;
        run = first;
        return first;
    }
    // Where a section's run starting in bit state `state` stands before its
    // first pair, its first bit byte made.
    RunMark start_section_run(unsigned state);
    // Joins `piece` to the section run standing at `mark`.
    void join_section_piece(RunMark& mark, const Piece& piece);
    // Writes the stretch of the run from its first mark `run` between its
    // positions `from` and `to`, nothing when none of them sends a bit.
    void splice_section(MsgWriter& w, std::uint32_t run, std::uint32_t from, std::uint32_t to);

    // A state's number (below 1024) and the two high marks a caller adds.
    static std::size_t recent_slot(std::uint32_t tag) { return (tag & 0x3FFu) | ((tag >> 30) << 10); }
    static constexpr std::size_t RECENT_SLOTS = 4096;

    // The entry of the pair; null when it has none. Looking up takes no
    // count of the lists' owners, so a hit costs no atomic step. A hit is
    // remembered as the tag's recent entry.
    Entry* find(const void* old_words, const void* new_words, std::uint32_t tag);
    Entry& add(std::shared_ptr<const void> old_words, std::shared_ptr<const void> new_words, std::uint32_t tag);
    // The same for the pair of the lists at `old_words` and `new_words`,
    // whose owners are `old_owner` and `new_owner`.
    Entry& add(const void* old_words, const void* new_words, std::uint32_t tag,
               std::shared_ptr<const void> old_owner, std::shared_ptr<const void> new_owner);
    void grow();

    // Encodes into the scratch message made to stand in bit state `state`,
    // then keeps what it wrote as a new piece.
    template <typename Encode>
    Piece record(unsigned state, Encode& encode) {
        scratch_.bytes.clear();
        scratch_.bit_cursor = 0;
        if (state < 8) {
            scratch_.bytes.push_back(0);
            scratch_.bit_cursor = state;
        }
        {
            MsgWriter sw(scratch_);
            encode(sw);
        }
        return keep_scratch();
    }
    Piece keep_scratch();
    // Lays out the `count` ops from `first` as a message in bit state
    // `state` would take them, as a new piece.
    Piece lay_out(unsigned state, std::size_t first, std::size_t count);
    // Room for `count` more bytes of pieces from `bytes_used_` on; the
    // bytes past the pieces are room, not kept, so growing is the only
    // step that writes them.
    std::uint8_t* piece_room(std::size_t count);

    std::vector<Entry> entries_;
    std::vector<Owners> owners_;
    // By `recent_slot` of a tag: index + 1 of the entry last found or added
    // under it, 0 for none; sized on first use.
    std::vector<std::uint32_t> recent_;
    // Open addressing over `entries_`: index + 1, 0 for a free slot.
    std::vector<std::uint32_t> slots_;
    // The kept pieces' bytes: the first `bytes_used_`.
    std::vector<std::uint8_t> bytes_;
    std::size_t bytes_used_ = 0;
    std::size_t pieces_ = 0;
    // The kept runs: their pairs and their bytes, the first
    // `run_bytes_used_`; the run being kept stands where `run_` says.
    std::vector<RunPosition> positions_;
    std::vector<std::uint8_t> run_bytes_;
    std::size_t run_bytes_used_ = 0;
    RunMark run_;
    std::vector<DeltaOp> ops_;
    // The ops of a pair that is not cached.
    std::vector<DeltaOp> loose_ops_;
    MsgBuf scratch_;
    // The sections asked for since the last clear, the owners of those
    // kept, and their runs: each run's `count` + 1 marks (where the run
    // stood at each position, then at its end) from its index in
    // `section_marks_`, over the bytes of `section_bytes_`.
    std::vector<Section> sections_;
    std::vector<Owners> section_owners_;
    std::vector<RunMark> section_marks_;
    std::vector<std::uint8_t> section_bytes_;
    std::size_t section_bytes_used_ = 0;
    std::size_t section_runs_ = 0;
};

}  // namespace brov::net

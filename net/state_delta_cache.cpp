#include "net/state_delta_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "base/internal_error.h"

namespace brov::net {
namespace {

std::size_t pair_hash(const void* a, const void* b, std::uint32_t tag) {
    const std::size_t h = std::hash<const void*>{}(a) * 0x9E3779B97F4A7C15ull;
    return (h ^ (std::hash<const void*>{}(b) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2))) * 0xBF58476D1CE4E5B9ull ^
           tag;
}

constexpr std::size_t FIRST_SLOTS = 256;

}  // namespace

void StateDeltaCache::clear() {
    entries_.clear();
    owners_.clear();
    ops_.clear();
    pieces_ = 0;
    bytes_used_ = 0;
    positions_.clear();
    run_bytes_used_ = 0;
    std::fill(slots_.begin(), slots_.end(), 0u);
    sections_.clear();
    section_owners_.clear();
    section_marks_.clear();
    section_bytes_used_ = 0;
    section_runs_ = 0;
}

void StateDeltaCache::grow() {
    const std::size_t size = slots_.empty() ? FIRST_SLOTS : slots_.size() * 2;
    slots_.assign(size, 0u);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        std::size_t at = pair_hash(e.old_words, e.new_words, e.tag) & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

StateDeltaCache::Entry* StateDeltaCache::find(const void* old_words, const void* new_words, std::uint32_t tag) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = pair_hash(old_words, new_words, tag) & mask; slots_[at] != 0; at = (at + 1) & mask) {
        Entry& e = entries_[slots_[at] - 1];
        if (e.old_words == old_words && e.new_words == new_words && e.tag == tag) {
            if (!recent_.empty()) recent_[recent_slot(tag)] = slots_[at];
            return &e;
        }
    }
    return nullptr;
}

StateDeltaCache::Entry& StateDeltaCache::add(std::shared_ptr<const void> old_words,
                                             std::shared_ptr<const void> new_words, std::uint32_t tag) {
    const void* const old_key = old_words.get();
    const void* const new_key = new_words.get();
    return add(old_key, new_key, tag, std::move(old_words), std::move(new_words));
}

StateDeltaCache::Entry& StateDeltaCache::add(const void* old_words, const void* new_words, std::uint32_t tag,
                                             std::shared_ptr<const void> old_owner,
                                             std::shared_ptr<const void> new_owner) {
    if (entries_.size() >= UINT32_MAX - 1) internal_error("a state delta cache beyond its size");
    // At most half the slots taken, so a probe always ends at a free one.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = pair_hash(old_words, new_words, tag) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(entries_.size() + 1);
    if (recent_.empty()) recent_.assign(RECENT_SLOTS, 0u);
    recent_[recent_slot(tag)] = slots_[at];
    Entry& added = entries_.emplace_back();
    added.old_words = old_words;
    added.new_words = new_words;
    added.tag = tag;
    owners_.push_back(Owners{std::move(old_owner), std::move(new_owner)});
    return added;
}

std::uint8_t* StateDeltaCache::piece_room(std::size_t count) {
    // A piece's bit cursor is kept in 32 bits as well.
    if (count > UINT32_MAX / 8 || bytes_used_ + count > UINT32_MAX || pieces_ >= INT32_MAX)
        internal_error("a state delta cache beyond its size");
    if (bytes_used_ + count + COPY_SLACK > bytes_.size())
        bytes_.resize(std::max(bytes_used_ + count + COPY_SLACK, bytes_.size() * 2));
    return bytes_.data() + bytes_used_;
}

StateDeltaCache::Piece StateDeltaCache::keep_scratch() {
    const std::size_t size = scratch_.bytes.size();
    std::uint8_t* const out = piece_room(size);
    if (size != 0) std::memcpy(out, scratch_.bytes.data(), size);
    const Piece p{static_cast<std::uint32_t>(bytes_used_), static_cast<std::uint32_t>(size),
                  static_cast<std::uint32_t>(scratch_.bit_cursor)};
    bytes_used_ += size;
    ++pieces_;
    return p;
}

StateDeltaCache::Piece StateDeltaCache::lay_out(unsigned state, std::size_t first, std::size_t count) {
    std::uint8_t* const out = piece_room(delta_ops_room(count));
    const DeltaPiece laid = lay_out_delta_ops({ops_.data() + first, count}, state, out);
    const Piece p{static_cast<std::uint32_t>(bytes_used_), static_cast<std::uint32_t>(laid.size),
                  static_cast<std::uint32_t>(laid.end_cursor)};
    bytes_used_ += laid.size;
    ++pieces_;
    return p;
}

namespace {

// A run starts as a piece does: from a zero bit byte with the message's
// taken bits (`state` below 8), or from no bytes; at `used`, the bytes of
// `bytes` already kept.
RunMark start_run(std::uint8_t* bytes, std::size_t used, unsigned state) {
    RunMark mark;
    mark.length = static_cast<std::uint32_t>(used);
    if (state < 8) {
        bytes[mark.length] = 0;
        mark.open = mark.length;
        mark.taken = state;
        ++mark.length;
    }
    return mark;
}

// `count` bytes from `from` to `to` in whole words, reading and writing up to
// 7 bytes past them: both stores keep `COPY_SLACK` bytes of room past every
// piece.
inline void copy_words(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 8) std::memcpy(to + k, from + k, 8);
}

}  // namespace

void StateDeltaCache::take_chained(Chain& chain, MsgWriter& w, std::uint32_t at, const void* old_words,
                                   const void* new_words, std::uint32_t tag) {
    Piece& piece = piece_at(at);
    if (piece.seen != NO_PIECE) {
        if (chain.keeping) end_run(chain);
        chain.first = piece.seen;
        chain.at = piece.seen;
        return;
    }
    splice(w, piece);
    const unsigned state = (at & 7) + 1;
    if (positions_.size() >= UINT32_MAX - 2) internal_error("a state delta cache beyond its size");
    // Room for the run's first bit byte, the piece and the slack.
    if (run_bytes_used_ + 1 + piece.size + COPY_SLACK > run_bytes_.size() ||
        (chain.keeping && run_.length + piece.size + COPY_SLACK > run_bytes_.size()))
        grow_runs((chain.keeping ? run_.length : run_bytes_used_ + 1) + piece.size);
    std::uint8_t* const bytes = run_bytes_.data();
    if (!chain.keeping) {
        chain.keeping = true;
        run_ = start_run(bytes, run_bytes_used_, state);
    }
    piece.seen = static_cast<std::uint32_t>(positions_.size());
    positions_.push_back(RunPosition{old_words, new_words, tag, run_.length, run_.open, run_.taken});
    join_run_piece(bytes, run_, bytes_.data() + piece.offset, piece.size, piece.end_cursor, copy_words);
}

RunMark StateDeltaCache::start_section_run(unsigned state) {
    if (section_bytes_used_ + 1 + COPY_SLACK > section_bytes_.size())
        grow_section_bytes(section_bytes_used_ + 1);
    return start_run(section_bytes_.data(), section_bytes_used_, state);
}

void StateDeltaCache::join_section_piece(RunMark& mark, const Piece& piece) {
    if (std::size_t{mark.length} + piece.size + COPY_SLACK > section_bytes_.size())
        grow_section_bytes(std::size_t{mark.length} + piece.size);
    join_run_piece(section_bytes_.data(), mark, bytes_.data() + piece.offset, piece.size, piece.end_cursor,
                   copy_words);
}

void StateDeltaCache::grow_section_bytes(std::size_t used) {
    if (used > UINT32_MAX / 8) internal_error("a state delta cache beyond its size");
    section_bytes_.resize(std::max(used + COPY_SLACK, section_bytes_.size() * 2));
}

void StateDeltaCache::splice_section(MsgWriter& w, std::uint32_t run, std::uint32_t from, std::uint32_t to) {
    const RunMark a = section_marks_[run + from];
    const RunMark b = section_marks_[run + to];
    // A run's marks move with every bit a pair sends.
    if (a.length == b.length && a.open == b.open && a.taken == b.taken) return;
    splice_run_stretch_in_place(w, section_bytes_.data(), a, b);
}

void StateDeltaCache::end_run(Chain& chain) {
    positions_.push_back(RunPosition{nullptr, nullptr, 0, run_.length, run_.open, run_.taken});
    run_bytes_used_ = run_.length;
    chain.keeping = false;
}

DeltaPiece splice_run_stretch(MsgWriter& w, const std::uint8_t* bytes, RunMark from, RunMark to,
                              std::vector<std::uint8_t>& room) {
    // Whether the stretch ends with the bit byte it began in still open.
    const bool one_open = from.taken < 8 && to.taken < 8 && to.open == from.open;
    const std::size_t lead = from.taken < 8 ? 1 : 0;
    const std::size_t count = std::size_t{to.length} - from.length;
    const std::size_t size = lead + count;
    if (room.size() < size) room.resize(std::max(size, 2 * room.size()));
    std::uint8_t* const stretch = room.data();
    if (lead != 0) {
        auto first = static_cast<std::uint8_t>(bytes[from.open] & ~((1u << from.taken) - 1));
        if (one_open) first = static_cast<std::uint8_t>(first & ((1u << to.taken) - 1));
        stretch[0] = first;
    }
    if (count != 0) std::memcpy(stretch + lead, bytes + from.length, count);
    std::uint64_t end_cursor = 0;
    if (one_open) {
        end_cursor = to.taken;
    } else if (to.taken < 8) {
        const std::size_t open = to.open - from.length + lead;
        stretch[open] = static_cast<std::uint8_t>(stretch[open] & ((1u << to.taken) - 1));
        end_cursor = std::uint64_t{open} * 8 + to.taken;
    }
    w.splice(std::span<const std::uint8_t>(stretch, size), end_cursor);
    return DeltaPiece{size, end_cursor};
}

void splice_run_stretch_in_place(MsgWriter& w, std::uint8_t* bytes, RunMark from, RunMark to) {
    const bool one_open = from.taken < 8 && to.taken < 8 && to.open == from.open;
    const std::size_t lead = from.taken < 8 ? 1 : 0;
    const std::size_t count = std::size_t{to.length} - from.length;
    // The stretch's bytes follow its lead byte: with a bit byte open at
    // `from`, that byte's later bits stand for a moment in the byte before
    // the run's bytes since `from` (the open byte itself, or the last whole
    // byte after it).
    std::uint8_t* const stretch = bytes + from.length - lead;
    const std::uint8_t kept_first = lead != 0 ? stretch[0] : 0;
    if (lead != 0) {
        auto first = static_cast<std::uint8_t>(bytes[from.open] & ~((1u << from.taken) - 1));
        if (one_open) first = static_cast<std::uint8_t>(first & ((1u << to.taken) - 1));
        stretch[0] = first;
    }
    // The bit byte open at `to` lies past the lead when it is not the one
    // open at `from`: a new bit byte only ever comes at the run's end.
    std::uint64_t end_cursor = 0;
    std::size_t open = 0;
    std::uint8_t kept_open = 0;
    const bool masked_open = !one_open && to.taken < 8;
    if (one_open) {
        end_cursor = to.taken;
    } else if (masked_open) {
        open = to.open - from.length + lead;
        kept_open = stretch[open];
        stretch[open] = static_cast<std::uint8_t>(kept_open & ((1u << to.taken) - 1));
        end_cursor = std::uint64_t{open} * 8 + to.taken;
    }
    w.splice(std::span<const std::uint8_t>(stretch, lead + count), end_cursor);
    if (masked_open) stretch[open] = kept_open;
    if (lead != 0) stretch[0] = kept_first;
}

void StateDeltaCache::write_followed(Chain& chain, MsgWriter& w) {
    const RunPosition& from = positions_[chain.first];
    const RunPosition& to = positions_[chain.at + 1];
    chain.first = NO_PIECE;
    chain.at = NO_PIECE;
    // The stretch is spliced from the run where it stands: a copy of it
    // through room of its own would move every byte twice and touch that
    // room's lines as well.
    splice_run_stretch_in_place(w, run_bytes_.data(), RunMark{from.length, from.open, from.taken},
                                RunMark{to.length, to.open, to.taken});
}

void StateDeltaCache::grow_runs(std::size_t used) {
    if (used > UINT32_MAX / 8) internal_error("a state delta cache beyond its size");
    run_bytes_.resize(std::max(used + COPY_SLACK, run_bytes_.size() * 2));
}

DeltaPiece lay_out_delta_ops(std::span<const DeltaOp> ops, unsigned state, std::uint8_t* const at) {
    // The writer's state as `MsgWriter::bits` keeps it: the open bit byte and
    // its taken bits (8: none has room), and the bytes so far.
    std::size_t len = 0;
    std::size_t open = 0;
    unsigned used = 8;
    if (state < 8) {
        at[0] = 0;
        len = 1;
        used = state;
    }
    for (const DeltaOp& op : ops) {
        const unsigned n = op.head_bits;
        const std::uint64_t head = op.head;
        // With no bit byte open, `used` is 8 and `open` names a byte the
        // shifted bits all miss, so the bits go as one case either way.
        at[open] = static_cast<std::uint8_t>(at[open] | (head << used));
        const unsigned room = 8 - used;
        if (n <= room) {
            used += n;
        } else {
            const unsigned rest = n - room;
            msg_store_le32(at + len, static_cast<std::uint32_t>(head >> room));
            len += (rest + 7) / 8;
            open = len - 1;
            used = ((rest - 1) & 7) + 1;
        }
        // The tail is stored whole; the bytes past it are room.
        msg_store_le32(at + len, op.tail);
        len += op.tail_bytes;
    }
    return DeltaPiece{len, used < 8 ? std::uint64_t{open} * 8 + used : 0};
}

}  // namespace brov::net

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
    runs_.clear();
    run_bytes_used_ = 0;
    std::fill(slots_.begin(), slots_.end(), 0u);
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
    if (entries_.size() >= UINT32_MAX - 1) internal_error("a state delta cache beyond its size");
    // At most half the slots taken, so a probe always ends at a free one.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = pair_hash(old_words.get(), new_words.get(), tag) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(entries_.size() + 1);
    if (recent_.empty()) recent_.assign(RECENT_SLOTS, 0u);
    recent_[recent_slot(tag)] = slots_[at];
    Entry& added = entries_.emplace_back();
    added.old_words = old_words.get();
    added.new_words = new_words.get();
    added.tag = tag;
    owners_.push_back(Owners{std::move(old_words), std::move(new_words)});
    return added;
}

std::uint8_t* StateDeltaCache::piece_room(std::size_t count) {
    // A piece's bit cursor is kept in 32 bits as well.
    if (count > UINT32_MAX / 8 || bytes_used_ + count > UINT32_MAX || pieces_ >= INT32_MAX)
        internal_error("a state delta cache beyond its size");
    if (bytes_used_ + count > bytes_.size()) bytes_.resize(std::max(bytes_used_ + count, bytes_.size() * 2));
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
    // Each op adds at most 4 bytes of bits and 4 of tail; the stores write
    // up to 4 bytes past the end.
    std::uint8_t* const out = piece_room(1 + count * 8 + 4);
    // The writer's state as `MsgWriter::bits` keeps it: the open bit byte and
    // its taken bits (8: none has room), and the bytes so far.
    std::size_t len = 0;
    std::size_t open = 0;
    unsigned used = 8;
    if (state < 8) {
        out[0] = 0;
        len = 1;
        used = state;
    }
    const DeltaOp* const ops = ops_.data() + first;
    for (std::size_t k = 0; k < count; ++k) {
        const DeltaOp& op = ops[k];
        unsigned n = op.head_bits;
        if (n != 0) {
            std::uint64_t rest = op.head;
            bool done = false;
            if (used < 8) {
                out[open] = static_cast<std::uint8_t>(out[open] | (rest << used));
                const unsigned take = 8 - used < n ? 8 - used : n;
                if (take == n) {
                    used += take;
                    done = true;
                } else {
                    rest >>= take;
                    n -= take;
                }
            }
            if (!done) {
                msg_store_le32(out + len, static_cast<std::uint32_t>(rest));
                const unsigned whole = (n + 7) / 8;
                len += whole;
                open = len - 1;
                used = ((n - 1) & 7) + 1;
            }
        }
        if (op.tail_bytes != 0) {
            msg_store_le32(out + len, op.tail);
            len += op.tail_bytes;
        }
    }
    const Piece p{static_cast<std::uint32_t>(bytes_used_), static_cast<std::uint32_t>(len),
                  used < 8 ? static_cast<std::uint32_t>(open * 8 + used) : 0u};
    bytes_used_ += len;
    ++pieces_;
    return p;
}

std::uint32_t StateDeltaCache::follow(std::uint32_t at, std::uint32_t piece, MsgWriter& w, const void* old_words,
                                      const void* new_words, std::uint32_t tag) {
    const bool run = (at & RUN_PIECE) != 0;
    Piece last = piece_at(at);
    // A run piece grows only while nothing follows it and its bytes end the
    // runs' bytes; a pair's piece starts a run of its own.
    if (last.next != NO_PIECE || (run && last.offset + last.size != run_bytes_used_)) {
        // The chain parts from what was kept before: what it holds goes out,
        // and it starts again at the pair's piece.
        splice_at(w, at);
        return piece;
    }
    if (runs_.size() >= RUN_PIECE - 1) internal_error("a state delta cache beyond its size");
    const Piece& add = piece_at(piece);
    // Room for the last piece's bytes when they are copied, then the pair's.
    const std::size_t room = (run ? 0 : last.size) + add.size;
    if (run_bytes_used_ + room > UINT32_MAX / 8) internal_error("a state delta cache beyond its size");
    if (run_bytes_used_ + room > run_bytes_.size())
        run_bytes_.resize(std::max(run_bytes_used_ + room, run_bytes_.size() * 2));
    Piece grown;
    grown.offset = run ? last.offset : static_cast<std::uint32_t>(run_bytes_used_);
    grown.size = last.size;
    grown.end_cursor = last.end_cursor;
    std::uint8_t* const out = run_bytes_.data() + grown.offset;
    if (!run && last.size != 0) std::memcpy(out, bytes_.data() + last.offset, last.size);
    // The pair's piece joins as `MsgWriter::splice` joins it to a message.
    const std::uint8_t* from = bytes_.data() + add.offset;
    std::size_t count = add.size;
    std::size_t merged = 0;
    if ((grown.end_cursor & 7) != 0 && count != 0) {
        out[grown.end_cursor >> 3] = static_cast<std::uint8_t>(out[grown.end_cursor >> 3] | from[0]);
        ++from;
        --count;
        merged = 1;
    }
    if (count != 0) std::memcpy(out + grown.size, from, count);
    const std::size_t appended_at = grown.size;
    grown.size = static_cast<std::uint32_t>(grown.size + count);
    if (add.size != 0) {
        const std::uint32_t taken = add.end_cursor & 7;
        const std::uint32_t end_byte = add.end_cursor >> 3;
        if (taken == 0) {
            grown.end_cursor = 0;
        } else if (end_byte < merged) {
            grown.end_cursor = (grown.end_cursor & ~7u) | taken;
        } else {
            grown.end_cursor = static_cast<std::uint32_t>((appended_at + end_byte - merged) * 8 + taken);
        }
    }
    run_bytes_used_ = grown.offset + grown.size;
    runs_.push_back(grown);
    const std::uint32_t grown_at = static_cast<std::uint32_t>(runs_.size() - 1) | RUN_PIECE;
    Piece& before = piece_at(at);
    // The shorter piece's open bit byte now holds the longer one's bits too.
    if (run && (before.end_cursor & 7) != 0) before.dirty = true;
    before.next = grown_at;
    before.next_old = old_words;
    before.next_new = new_words;
    before.next_tag = tag;
    return grown_at;
}

void StateDeltaCache::splice_at(MsgWriter& w, std::uint32_t at) {
    const Piece& piece = piece_at(at);
    if ((at & RUN_PIECE) == 0) {
        splice(w, piece);
        return;
    }
    const std::uint8_t* const bytes = run_bytes_.data() + piece.offset;
    const std::uint32_t taken = piece.end_cursor & 7;
    if (!piece.dirty || taken == 0) {
        w.splice(std::span<const std::uint8_t>(bytes, piece.size), piece.end_cursor);
        return;
    }
    // Its open bit byte without the bits of the longer pieces.
    clean_.assign(bytes, bytes + piece.size);
    clean_[piece.end_cursor >> 3] = static_cast<std::uint8_t>(clean_[piece.end_cursor >> 3] & ((1u << taken) - 1));
    w.splice(clean_, piece.end_cursor);
}

}  // namespace brov::net

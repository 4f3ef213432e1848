#include "gsc/atom.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/byte_cursor.h"
#include "base/internal_error.h"

namespace brov::gsc {
namespace {

std::atomic<std::uint64_t> table_counter{0};

std::uint64_t next_table_number() { return table_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

void fold_text_into(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
}

}  // namespace

std::string fold_text(std::string_view text) {
    std::string out;
    fold_text_into(out, text);
    return out;
}

void fold_names_into_set(const std::vector<std::string>& names, std::unordered_set<std::string>& set) {
    for (const auto& n : names) set.insert(fold_text(n));
}

namespace {

constexpr std::uint64_t ATOM_BYTE_ONES = 0x0101010101010101ULL;
constexpr std::uint64_t ATOM_BYTE_HIGHS = 0x8080808080808080ULL;

// The high bit of each byte of `w` that is an ASCII capital.
std::uint64_t atom_capital_bits(std::uint64_t w) {
    const std::uint64_t low7 = w & ~ATOM_BYTE_HIGHS;
    const std::uint64_t at_least_a = low7 + (0x80 - 'A') * ATOM_BYTE_ONES;
    const std::uint64_t above_z = low7 + (0x80 - 'Z' - 1) * ATOM_BYTE_ONES;
    return at_least_a & ~above_z & ~w & ATOM_BYTE_HIGHS;
}

// `word_hash` fed in pieces, of the text as it is and of its folded text at
// once: whole little-endian words mix as they fill, and `finish` mixes the
// partial word and the end mark as `word_hash` does.
struct AtomHashStream {
    std::uint64_t exact;
    std::uint64_t folded;
    std::uint64_t partial = 0;
    unsigned filled = 0;
    bool has_upper = false;

    void mix_word(std::uint64_t w) {
        const std::uint64_t caps = atom_capital_bits(w);
        if (caps != 0) has_upper = true;
        exact = word_mix(exact, w);
        folded = word_mix(folded, w | (caps >> 2));
    }

    void feed(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t n = text.size();
        while (filled != 0 && n > 0) {
            partial |= std::uint64_t{*p++} << (8 * filled);
            --n;
            if (++filled == 8) {
                mix_word(partial);
                partial = 0;
                filled = 0;
            }
        }
        for (; n >= 8; p += 8, n -= 8) mix_word(ByteCursor::load_u64(p));
        for (; n > 0; --n) partial |= std::uint64_t{*p++} << (8 * filled++);
    }

    std::uint64_t finish(std::uint64_t h, bool fold) const {
        if (filled > 0) {
            const std::uint64_t caps = fold ? atom_capital_bits(partial) : 0;
            h = word_mix(h, partial | (caps >> 2));
        }
        return word_mix(h, 0xFF);
    }
};

}  // namespace

template <typename Same>
std::uint32_t AtomTable::SlotIndex::find(std::uint64_t hash, Same same) const {
    if (entries_.empty()) return NONE;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Entry& e = entries_[i];
        if (e.slot == NONE) return NONE;
        if (e.hash == hash && same(e.slot)) return e.slot;
    }
}

void AtomTable::SlotIndex::grow() {
    std::vector<Entry> old = std::move(entries_);
    entries_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    const std::size_t mask = entries_.size() - 1;
    for (const Entry& e : old) {
        if (e.slot == NONE) continue;
        std::size_t i = static_cast<std::size_t>(e.hash) & mask;
        while (entries_[i].slot != NONE) i = (i + 1) & mask;
        entries_[i] = e;
    }
}

void AtomTable::SlotIndex::insert(std::uint64_t hash, std::uint32_t slot) {
    if ((count_ + 1) * 2 > entries_.size()) grow();
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    while (entries_[i].slot != NONE) i = (i + 1) & mask;
    entries_[i] = Entry{hash, slot};
    ++count_;
}

void AtomTable::SlotIndex::erase(std::uint64_t hash, std::uint32_t slot) {
    if (entries_.empty()) return;
    const std::size_t mask = entries_.size() - 1;
    std::size_t i = static_cast<std::size_t>(hash) & mask;
    for (;; i = (i + 1) & mask) {
        if (entries_[i].slot == NONE) return;
        if (entries_[i].slot == slot) break;
    }
    // Shift later entries of the run back so no probe stops early.
    for (std::size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
        const Entry e = entries_[j];
        if (e.slot == NONE) break;
        const std::size_t home = static_cast<std::size_t>(e.hash) & mask;
        if (((j - home) & mask) >= ((j - i) & mask)) {
            entries_[i] = e;
            i = j;
        }
    }
    entries_[i] = Entry{};
    --count_;
}

AtomTable::AtomTable() : AtomTable(process_text_seed()) {}

AtomTable::AtomTable(std::uint64_t hash_seed) : seed_(hash_seed), table_number_(next_table_number()) {}

AtomTable::AtomTable(const AtomTable& other)
    : vector_text_numbers(other.vector_text_numbers),
      seed_(other.seed_),
      texts_(other.texts_),
      spans_(other.spans_),
      buffers_(other.buffers_),
      folded_buffers_(other.folded_buffers_),
      buffer_users_(other.buffer_users_),
      free_buffers_(other.free_buffers_),
      folded_(other.folded_),
      hashes_(other.hashes_),
      canon_(other.canon_),
      life_(other.life_),
      free_slots_(other.free_slots_),
      by_text_(other.by_text_),
      by_folded_(other.by_folded_),
      table_number_(next_table_number()),
      temp_bytes_since_sweep_(other.temp_bytes_since_sweep_),
      live_temp_bytes_(other.live_temp_bytes_),
      total_bytes_(other.total_bytes_) {}

AtomTable& AtomTable::operator=(const AtomTable& other) {
    if (this != &other) {
        AtomTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void AtomTable::check(Atom a) const {
    if (a.id >= texts_.size()) internal_error("atom outside the atom table");
}

const std::string& AtomTable::text(Atom a) const {
    check(a);
    const TextSpan& t = spans_[a.id];
    if (t.buffer != NO_BUFFER && texts_[a.id].size() != t.length) texts_[a.id].assign(view(a.id));
    return texts_[a.id];
}

std::string_view AtomTable::text_view(Atom a) const {
    check(a);
    return view(a.id);
}

const std::string& AtomTable::folded_text(Atom a) const {
    check(a);
    if (!hashes_[a.id].has_upper) return text(a);
    const TextSpan& t = spans_[a.id];
    if (t.buffer != NO_BUFFER && folded_[a.id].size() != t.length) folded_[a.id].assign(folded_view(a.id));
    return folded_[a.id];
}

Atom AtomTable::canonical(Atom a) const {
    check(a);
    return Atom{canon_[a.id]};
}

bool AtomTable::is_temporary(Atom a) const {
    check(a);
    return life_[a.id] == AtomLife::Temporary;
}

AtomLife AtomTable::life(Atom a) const {
    check(a);
    return life_[a.id];
}

void AtomTable::pin(Atom a) {
    std::uint32_t id = a.id;
    for (;;) {
        if (id >= life_.size()) internal_error("atom pin walked outside the atom table");
        if (life_[id] != AtomLife::Temporary) return;
        life_[id] = AtomLife::Permanent;
        // A permanent atom lives on alone; the buffer may go with the
        // temporary texts that share it.
        if (spans_[id].buffer != NO_BUFFER) {
            text(Atom{id});
            folded_text(Atom{id});
            drop_buffer_user(id);
        }
        id = canon_[id];
    }
}

AtomTable::TextHashes AtomTable::hash_text(std::string_view text) const {
    AtomHashStream s{seed_, seed_};
    s.feed(text);
    return TextHashes{s.exact, s.finish(s.exact, false), s.folded, s.finish(s.folded, true),
                      s.has_upper || atom_capital_bits(s.partial) != 0};
}

std::uint32_t AtomTable::find_exact(std::string_view text, std::uint64_t hash) const {
    return by_text_.find(hash, [&](std::uint32_t slot) { return view(slot) == text; });
}

std::uint32_t AtomTable::find_folded(std::string_view folded, std::uint64_t hash) const {
    return by_folded_.find(hash, [&](std::uint32_t slot) { return folded_view(slot) == folded; });
}

std::uint32_t AtomTable::store_slot(std::string text, TextSpan span, std::uint32_t canon, AtomLife life,
                                    const TextHashes& h) {
    const std::string_view bytes = span_text(text, span);
    total_bytes_ += bytes.size();
    std::string folded;
    if (h.has_upper && span.buffer == NO_BUFFER) folded = fold_text(bytes);
    if (h.has_upper && span.buffer != NO_BUFFER) buffer_folded(span.buffer, span.length);
    if (span.buffer != NO_BUFFER) buffer_users_[span.buffer] += 1;
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
        // A free slot's strings are empty, so only a text needs moving in.
        if (!text.empty()) texts_[slot] = std::move(text);
        spans_[slot] = span;
        if (!folded.empty()) folded_[slot] = std::move(folded);
        hashes_[slot] = h;
        canon_[slot] = canon == UINT32_MAX ? slot : canon;
        life_[slot] = life;
    } else {
        slot = static_cast<std::uint32_t>(texts_.size());
        if (slot == UINT32_MAX) internal_error("atom table is full");
        texts_.push_back(std::move(text));
        spans_.push_back(span);
        folded_.push_back(std::move(folded));
        hashes_.push_back(h);
        canon_.push_back(canon == UINT32_MAX ? slot : canon);
        life_.push_back(life);
    }
    return slot;
}

Atom AtomTable::intern_atom(std::string_view text) {
    const TextHashes h = hash_text(text);
    // The folded form is only looked up here (a new slot folds its own), so
    // it is made in room kept per thread: hosts intern the same mixed-case
    // names frame after frame.
    thread_local std::string folded;
    if (h.has_upper) fold_text_into(folded, text);
    const std::uint32_t found = find_folded(h.has_upper ? std::string_view(folded) : text, h.folded);
    if (found != SlotIndex::NONE) {
        pin(Atom{found});
        return Atom{found};
    }
    const std::uint32_t slot = store_slot(std::string(text), TextSpan{}, UINT32_MAX, AtomLife::Permanent, h);
    by_folded_.insert(h.folded, slot);
    if (find_exact(text, h.exact) == SlotIndex::NONE) by_text_.insert(h.exact, slot);  // an existing exact entry stays
    return Atom{slot};
}

std::uint32_t AtomTable::create_exact(std::string text, TextSpan span, AtomLife life, const TextHashes& h) {
    const std::string_view bytes = span_text(text, span);
    std::uint32_t canon = UINT32_MAX;
    if (!by_folded_.empty()) {
        if (h.has_upper && span.buffer != NO_BUFFER) {
            canon = find_folded(buffer_folded(span.buffer, span.length), h.folded);
        } else if (h.has_upper) {
            canon = find_folded(fold_text(bytes), h.folded);
        } else {
            canon = find_folded(bytes, h.folded);
        }
        if (canon == SlotIndex::NONE) canon = UINT32_MAX;
    }
    const bool canonical_miss = canon == UINT32_MAX;
    const std::uint32_t slot = store_slot(std::move(text), span, canon, life, h);
    if (canonical_miss) by_folded_.insert(h.folded, slot);
    by_text_.insert(h.exact, slot);
    return slot;
}

Atom AtomTable::intern_exact(std::string_view text) {
    const TextHashes h = hash_text(text);
    if (const std::uint32_t found = find_exact(text, h.exact); found != SlotIndex::NONE) {
        pin(Atom{found});
        return Atom{found};
    }
    const std::uint32_t slot = create_exact(std::string(text), TextSpan{}, AtomLife::Permanent, h);
    pin(Atom{canon_[slot]});
    return Atom{slot};
}

Atom AtomTable::intern_temporary(std::string_view text) {
    const TextHashes h = hash_text(text);
    if (const std::uint32_t found = find_exact(text, h.exact); found != SlotIndex::NONE) return Atom{found};
    temp_bytes_since_sweep_ += text.size();
    return Atom{create_exact(std::string(text), TextSpan{}, AtomLife::Temporary, h)};
}

std::optional<Atom> AtomTable::join_hashed(std::string joined, const TextHashes& h, std::uint64_t cap) {
    const std::uint32_t found = find_exact(joined, h.exact);
    if (found != SlotIndex::NONE) return Atom{found};
    if (total_bytes_ + joined.size() > cap) return std::nullopt;
    temp_bytes_since_sweep_ += joined.size();
    return Atom{create_exact(std::move(joined), TextSpan{}, AtomLife::Temporary, h)};
}

std::uint32_t AtomTable::take_buffer(std::size_t capacity) {
    std::uint32_t b;
    if (!free_buffers_.empty()) {
        b = free_buffers_.back();
        free_buffers_.pop_back();
    } else {
        b = static_cast<std::uint32_t>(buffers_.size());
        buffers_.emplace_back();
        folded_buffers_.emplace_back();
        buffer_users_.push_back(0);
    }
    buffers_[b].reserve(std::max(capacity, JOIN_BUFFER_FROM * 2));
    return b;
}

void AtomTable::drop_buffer_user(std::uint32_t slot) {
    const std::uint32_t b = spans_[slot].buffer;
    spans_[slot] = TextSpan{};
    if (b == NO_BUFFER) return;
    if (--buffer_users_[b] != 0) return;
    free_buffer(b);
}

void AtomTable::free_buffer(std::uint32_t b) {
    std::string().swap(buffers_[b]);
    std::string().swap(folded_buffers_[b]);
    free_buffers_.push_back(b);
}

std::string_view AtomTable::buffer_folded(std::uint32_t buffer, std::uint32_t length) {
    std::string& f = folded_buffers_[buffer];
    const std::string& exact = buffers_[buffer];
    if (f.size() < length) {
        const std::size_t from = f.size();
        if (f.capacity() < exact.capacity()) f.reserve(exact.capacity());
        f.append(exact, from, length - from);
        for (std::size_t i = from; i < length; ++i) {
            if (f[i] >= 'A' && f[i] <= 'Z') f[i] = static_cast<char>(f[i] + 0x20);
        }
    }
    return std::string_view(f.data(), length);
}

std::optional<Atom> AtomTable::join_temporary(Atom first, std::string_view second, std::uint64_t cap) {
    check(first);
    const std::string_view head = view(first.id);
    const TextHashes& fh = hashes_[first.id];
    AtomHashStream s{fh.exact_mid, fh.folded_mid};
    s.has_upper = fh.has_upper;
    const std::size_t whole = head.size() & ~std::size_t{7};
    // The head's words up to its last whole one are in its kept hashes.
    s.feed(head.substr(whole));
    s.feed(second);
    const TextHashes h{s.exact, s.finish(s.exact, false), s.folded, s.finish(s.folded, true),
                       s.has_upper || atom_capital_bits(s.partial) != 0};
    const std::size_t length = head.size() + second.size();
    if (length >= JOIN_BUFFER_FROM) {
        // Onto the end of the head's own buffer when nothing follows it
        // there, else into a fresh buffer with room to grow. The buffers'
        // bytes stay put while the list grows, so `head` and `second` stay
        // readable (an append of a buffer onto itself is allowed).
        const TextSpan hs = spans_[first.id];
        const bool in_place = hs.buffer != NO_BUFFER && buffers_[hs.buffer].size() == hs.length;
        const std::uint32_t b = in_place ? hs.buffer : take_buffer(2 * length);
        if (!in_place) buffers_[b].append(head);
        buffers_[b].append(second);
        const std::string_view joined(buffers_[b].data(), length);
        const std::uint32_t found = find_exact(joined, h.exact);
        if (found != SlotIndex::NONE || total_bytes_ + length > cap) {
            if (in_place) {
                buffers_[b].resize(hs.length);
                if (folded_buffers_[b].size() > hs.length) folded_buffers_[b].resize(hs.length);
            } else {
                free_buffer(b);
            }
            if (found != SlotIndex::NONE) return Atom{found};
            return std::nullopt;
        }
        temp_bytes_since_sweep_ += length;
        return Atom{create_exact(std::string(), TextSpan{b, static_cast<std::uint32_t>(length)},
                                 AtomLife::Temporary, h)};
    }
    std::string joined;
    joined.reserve(head.size() + second.size());
    joined.append(head).append(second);
    return join_hashed(std::move(joined), h, cap);
}

std::optional<Atom> AtomTable::join_temporary(std::string_view first, std::string_view second, std::uint64_t cap) {
    std::string joined;
    joined.reserve(first.size() + second.size());
    joined.append(first).append(second);
    const TextHashes h = hash_text(joined);
    return join_hashed(std::move(joined), h, cap);
}

std::optional<Atom> AtomTable::lookup_exact(std::string_view text) const {
    const std::uint32_t found = find_exact(text, hash_text(text).exact);
    if (found != SlotIndex::NONE) return Atom{found};
    return std::nullopt;
}

std::optional<Atom> AtomTable::lookup_folded(std::string_view text) const {
    const TextHashes h = hash_text(text);
    const std::uint32_t found = h.has_upper ? find_folded(fold_text(text), h.folded) : find_folded(text, h.folded);
    if (found != SlotIndex::NONE) return Atom{found};
    return std::nullopt;
}

bool AtomTable::contains(std::string_view text) {
    const std::uint32_t found = find_exact(text, hash_text(text).exact);
    if (found == SlotIndex::NONE) return false;
    pin(Atom{found});
    return true;
}

void AtomTable::sweep(std::vector<std::uint8_t>& marks) {
    const std::size_t n = texts_.size();
    marks.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (marks[i] != 0 && canon_[i] < n) marks[canon_[i]] = 1;
    }
    free_slots_.clear();
    live_temp_bytes_ = 0;
    for (std::size_t i = n; i-- > 0;) {
        switch (life_[i]) {
            case AtomLife::Permanent:
                break;
            case AtomLife::Free:
                free_slots_.push_back(static_cast<std::uint32_t>(i));
                break;
            case AtomLife::Temporary:
                if (marks[i] != 0) {
                    live_temp_bytes_ += view(static_cast<std::uint32_t>(i)).size();
                    break;
                }
                total_bytes_ -= view(static_cast<std::uint32_t>(i)).size();
                if (!texts_[i].empty()) texts_[i] = std::string();
                drop_buffer_user(static_cast<std::uint32_t>(i));
                if (!folded_[i].empty()) folded_[i] = std::string();
                by_text_.erase(hashes_[i].exact, static_cast<std::uint32_t>(i));
                by_folded_.erase(hashes_[i].folded, static_cast<std::uint32_t>(i));
                life_[i] = AtomLife::Free;
                free_slots_.push_back(static_cast<std::uint32_t>(i));
                break;
        }
    }
    temp_bytes_since_sweep_ = 0;
}

}  // namespace brov::gsc

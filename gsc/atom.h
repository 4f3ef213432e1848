#pragma once
// Interned script texts.
//
// Every text the script engine handles is interned once in an `AtomTable` and
// named by an `Atom`, the number of its slot. Each atom has an exact text and a
// canonical atom: the first atom interned with the same ASCII-folded text
// (only the letters A to Z fold; bytes from 0x80 stay as they are). Script
// identifiers compare by canonical atom, script strings by exact atom.
//
// Atoms made at run time by string operations are temporary: `sweep` releases
// the unmarked ones at the end of a collection and their slots are reused,
// lowest first. Every other atom is permanent, and pinning turns a temporary
// atom (and its canonical atom) permanent when it leaves the engine's own
// bookkeeping.
//
// A longer text made by joining is kept at the start of a join buffer that
// later joins onto it may extend in place (a text never changes; a longer
// one only shares its head's bytes), so building a string in a loop copies
// each byte about once. Such a slot's own string is filled only when `text`
// is asked for it; `text_view` reads the bytes where they are. Pinning gives
// the atom its own copy and lets go of the buffer.
//
// A table is used on the game thread only. Each table, and each copy of one,
// takes a distinct `table_number` from a process-wide atomic counter, so
// per-level caches keyed by atoms can tell that the table changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"

namespace brov::gsc {

// The slot number of an interned text. Plain value; equality of the number.
struct Atom {
    std::uint32_t id = 0;
    friend constexpr bool operator==(Atom a, Atom b) { return a.id == b.id; }
    friend constexpr bool operator!=(Atom a, Atom b) { return a.id != b.id; }
};

// Unseeded word hash of an atom, for maps keyed by atoms.
struct AtomHash {
    std::size_t operator()(Atom a) const { return static_cast<std::size_t>(word_hash_u32(a.id)); }
};

enum class AtomLife : std::uint8_t { Permanent = 0, Temporary = 1, Free = 2 };

// Lower-cases the ASCII letters A to Z; every other byte stays. Same length.
std::string fold_text(std::string_view text);

// Inserts the folded copy of each name into `set`.
void fold_names_into_set(const std::vector<std::string>& names, std::unordered_set<std::string>& set);

class AtomTable {
public:
    // An empty table with the next table number; its text maps hash with the
    // process's random seed.
    AtomTable();
    // An empty table whose text maps hash with `hash_seed` instead. Interning
    // results do not depend on the seed; only the bucket layout does.
    explicit AtomTable(std::uint64_t hash_seed);

    // A copy takes the next table number (it is a new table); a move keeps it.
    AtomTable(const AtomTable& other);
    AtomTable& operator=(const AtomTable& other);
    AtomTable(AtomTable&&) noexcept = default;
    AtomTable& operator=(AtomTable&&) noexcept = default;

    // Case-insensitive interning: the canonical atom of the folded text,
    // pinned. A new text becomes a permanent canonical atom with `text` as its
    // exact text. Any bytes, the empty text included; never fails.
    Atom intern_atom(std::string_view text);
    // Exact interning: the atom whose exact text is `text`, created permanent
    // when missing; the atom and its canonical atom are pinned.
    Atom intern_exact(std::string_view text);
    // Exact interning for run-time strings: an existing atom is returned as it
    // is (not pinned, not counted); a missing one is created temporary and its
    // length added to `temp_bytes_since_sweep`. The caller checks the VM's
    // atom-text cap first.
    Atom intern_temporary(std::string_view text);

    // `intern_temporary` of the text of `first` followed by `second`, after
    // the atom-text cap check of run-time strings: when the joined text would
    // take `total_bytes` past `cap`, the existing atom of that text or none.
    // The hashes resume from those kept for `first`, and a longer text goes
    // onto the end of `first`'s join buffer when nothing follows `first`
    // there, so the cost grows with `second` and not with the whole text: a
    // string built in a loop stays linear. `second` may be a `text_view` of
    // this table.
    std::optional<Atom> join_temporary(Atom first, std::string_view second, std::uint64_t cap);
    // The same with a `first` text that is not an atom.
    std::optional<Atom> join_temporary(std::string_view first, std::string_view second, std::uint64_t cap);

    // Probes; nothing is created or pinned.
    std::optional<Atom> lookup_exact(std::string_view text) const;
    std::optional<Atom> lookup_folded(std::string_view text) const;
    // Whether `text` is an atom; a found atom is pinned.
    bool contains(std::string_view text);

    // Accessors. `a` must be below `slot_count()`; any other atom is an
    // internal error (it can only come from a fault elsewhere).
    const std::string& text(Atom a) const;
    // The exact text without filling the slot's own string; valid until the
    // next call that makes, pins or sweeps an atom.
    std::string_view text_view(Atom a) const;
    const std::string& folded_text(Atom a) const;
    Atom canonical(Atom a) const;
    bool is_temporary(Atom a) const;
    AtomLife life(Atom a) const;

    // Makes `a` and then its canonical atom permanent while they are
    // temporary. A permanent or free atom stops the walk. An atom or link at or
    // above `slot_count()` is an internal error.
    void pin(Atom a);

    // Releases every temporary atom that is neither marked nor the canonical
    // atom of a marked atom. `marks` holds one byte per slot (non-zero:
    // referenced); it is resized to `slot_count()` with zeros, and canonical
    // atoms of marked slots get marked. Rebuilds the free list so the lowest
    // free slot is reused first; resets `temp_bytes_since_sweep`.
    void sweep(std::vector<std::uint8_t>& marks);

    // A whole copy with the next table number.
    AtomTable clone_table() const { return AtomTable(*this); }

    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(texts_.size()); }
    std::uint64_t table_number() const { return table_number_; }
    std::uint64_t temp_bytes_since_sweep() const { return temp_bytes_since_sweep_; }
    std::uint64_t live_temp_bytes() const { return live_temp_bytes_; }
    // Bytes of all live atom texts; the VM's atom-text cap is measured on it.
    std::uint64_t total_bytes() const { return total_bytes_; }
    // Number of free slots waiting for reuse.
    std::size_t free_slot_count() const { return free_slots_.size(); }

    // The game option that selects the text form of vectors; copied with the
    // table, off in a new one.
    bool vector_text_numbers = false;

private:
    // Joined texts from this many bytes on go to join buffers; shorter ones
    // stay in their slot's own string, which holds them without allocating.
    static constexpr std::size_t JOIN_BUFFER_FROM = 32;
    static constexpr std::uint32_t NO_BUFFER = UINT32_MAX;
    // A slot whose text is the first `length` bytes of a join buffer.
    struct TextSpan {
        std::uint32_t buffer = NO_BUFFER;
        std::uint32_t length = 0;
    };

    // The word hash of a text and of its folded text, each also as it stood
    // after the last whole 8-byte word, so that a longer text starting with
    // this one can resume it.
    struct TextHashes {
        std::uint64_t exact_mid = 0;
        std::uint64_t exact = 0;
        std::uint64_t folded_mid = 0;
        std::uint64_t folded = 0;
        bool has_upper = false;
    };
    // Slots by text hash: open addressing with linear probes; the texts live
    // in the slots, so an entry is only a hash and a slot number.
    class SlotIndex {
    public:
        static constexpr std::uint32_t NONE = UINT32_MAX;
        template <typename Same>
        std::uint32_t find(std::uint64_t hash, Same same) const;
        void insert(std::uint64_t hash, std::uint32_t slot);
        // Removes the entry of `slot`, when `hash` leads to it.
        void erase(std::uint64_t hash, std::uint32_t slot);
        bool empty() const { return count_ == 0; }

    private:
        struct Entry {
            std::uint64_t hash = 0;
            std::uint32_t slot = NONE;
        };
        void grow();
        std::vector<Entry> entries_;
        std::size_t count_ = 0;
    };

    TextHashes hash_text(std::string_view text) const;
    std::uint32_t find_exact(std::string_view text, std::uint64_t hash) const;
    std::uint32_t find_folded(std::string_view folded, std::uint64_t hash) const;
    // A slot's text is `text`, or the span of a join buffer when it has one.
    std::uint32_t store_slot(std::string text, TextSpan span, std::uint32_t canon, AtomLife life,
                             const TextHashes& h);
    std::uint32_t create_exact(std::string text, TextSpan span, AtomLife life, const TextHashes& h);
    std::optional<Atom> join_hashed(std::string joined, const TextHashes& h, std::uint64_t cap);
    std::uint32_t take_buffer(std::size_t capacity);
    void drop_buffer_user(std::uint32_t slot);
    void free_buffer(std::uint32_t buffer);
    // The bytes of a slot's text: its own `text`, or its span of a buffer.
    std::string_view span_text(const std::string& text, TextSpan span) const {
        if (span.buffer == NO_BUFFER) return text;
        return std::string_view(buffers_[span.buffer].data(), span.length);
    }
    std::string_view view(std::uint32_t slot) const { return span_text(texts_[slot], spans_[slot]); }
    std::string_view folded_view(std::uint32_t slot) const {
        if (!hashes_[slot].has_upper) return view(slot);
        const TextSpan& t = spans_[slot];
        if (t.buffer == NO_BUFFER) return folded_[slot];
        return std::string_view(folded_buffers_[t.buffer].data(), t.length);
    }
    // The folded text of a join buffer's first `length` bytes, folding the
    // bytes not yet folded.
    std::string_view buffer_folded(std::uint32_t buffer, std::uint32_t length);
    void check(Atom a) const;

    std::uint64_t seed_ = 0;
    // The exact texts; a slot with a join buffer has its own text here only
    // once `text` was asked for it.
    mutable std::vector<std::string> texts_;
    std::vector<TextSpan> spans_;
    // Join buffers (always past the short-string size, so their bytes stay
    // put while the list grows), the slots using each, and the free ones.
    std::vector<std::string> buffers_;
    // The folded form of each buffer's first bytes, as far as a slot with an
    // upper-case letter has needed it.
    std::vector<std::string> folded_buffers_;
    std::vector<std::uint32_t> buffer_users_;
    std::vector<std::uint32_t> free_buffers_;
    // The folded text of a slot whose text has an upper-case letter; empty
    // otherwise (the text is its own folded text). A slot with a join buffer
    // has it here only once `folded_text` was asked for it.
    mutable std::vector<std::string> folded_;
    std::vector<TextHashes> hashes_;
    std::vector<std::uint32_t> canon_;
    std::vector<AtomLife> life_;
    std::vector<std::uint32_t> free_slots_;  // highest first, lowest last
    SlotIndex by_text_;
    SlotIndex by_folded_;
    std::uint64_t table_number_ = 0;
    std::uint64_t temp_bytes_since_sweep_ = 0;
    std::uint64_t live_temp_bytes_ = 0;
    std::uint64_t total_bytes_ = 0;
};

}  // namespace brov::gsc

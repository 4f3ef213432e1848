#include "gsc/atom.h"

#include <atomic>
#include <utility>

#include "base/internal_error.h"

namespace brov::gsc {
namespace {

std::atomic<std::uint64_t> table_counter{0};

std::uint64_t next_table_number() { return table_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

bool has_upper(std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
}

}  // namespace

std::string fold_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
}

void fold_names_into_set(const std::vector<std::string>& names, std::unordered_set<std::string>& set) {
    for (const auto& n : names) set.insert(fold_text(n));
}

AtomTable::AtomTable() : AtomTable(process_text_seed()) {}

AtomTable::AtomTable(std::uint64_t hash_seed)
    : by_text_(0, SeededTextHash{hash_seed}), by_folded_(0, SeededTextHash{hash_seed}),
      table_number_(next_table_number()) {}

AtomTable::AtomTable(const AtomTable& other)
    : vector_text_numbers(other.vector_text_numbers),
      texts_(other.texts_),
      folded_(other.folded_),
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
    return texts_[a.id];
}

const std::string& AtomTable::folded_text(Atom a) const {
    check(a);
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
        id = canon_[id];
    }
}

std::uint32_t AtomTable::store_slot(std::string text, std::string folded, std::uint32_t canon, AtomLife life) {
    total_bytes_ += text.size();
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
        texts_[slot] = std::move(text);
        folded_[slot] = std::move(folded);
        canon_[slot] = canon == UINT32_MAX ? slot : canon;
        life_[slot] = life;
    } else {
        slot = static_cast<std::uint32_t>(texts_.size());
        if (slot == UINT32_MAX) internal_error("atom table is full");
        texts_.push_back(std::move(text));
        folded_.push_back(std::move(folded));
        canon_.push_back(canon == UINT32_MAX ? slot : canon);
        life_.push_back(life);
    }
    return slot;
}

Atom AtomTable::intern_atom(std::string_view text) {
    std::optional<std::string> folded_copy;
    std::string_view folded = text;
    if (has_upper(text)) {
        folded_copy = fold_text(text);
        folded = *folded_copy;
    }
    if (auto it = by_folded_.find(folded); it != by_folded_.end()) {
        Atom a{it->second};
        pin(a);
        return a;
    }
    std::string folded_owned = folded_copy ? std::move(*folded_copy) : std::string(text);
    std::uint32_t slot = store_slot(std::string(text), folded_owned, UINT32_MAX, AtomLife::Permanent);
    by_folded_.emplace(std::move(folded_owned), slot);
    by_text_.emplace(std::string(text), slot);  // an existing exact entry stays
    return Atom{slot};
}

std::uint32_t AtomTable::create_exact(std::string_view text, AtomLife life) {
    std::string folded = fold_text(text);
    std::uint32_t canon = UINT32_MAX;
    if (!by_folded_.empty()) {
        if (auto it = by_folded_.find(std::string_view(folded)); it != by_folded_.end()) canon = it->second;
    }
    bool canonical_miss = canon == UINT32_MAX;
    std::uint32_t slot = store_slot(std::string(text), canonical_miss ? folded : std::string(folded), canon, life);
    if (canonical_miss) by_folded_.emplace(std::move(folded), slot);
    by_text_.emplace(std::string(text), slot);
    return slot;
}

Atom AtomTable::intern_exact(std::string_view text) {
    if (auto it = by_text_.find(text); it != by_text_.end()) {
        Atom a{it->second};
        pin(a);
        return a;
    }
    std::uint32_t slot = create_exact(text, AtomLife::Permanent);
    pin(Atom{canon_[slot]});
    return Atom{slot};
}

Atom AtomTable::intern_temporary(std::string_view text) {
    if (auto it = by_text_.find(text); it != by_text_.end()) return Atom{it->second};
    temp_bytes_since_sweep_ += text.size();
    return Atom{create_exact(text, AtomLife::Temporary)};
}

std::optional<Atom> AtomTable::lookup_exact(std::string_view text) const {
    if (auto it = by_text_.find(text); it != by_text_.end()) return Atom{it->second};
    return std::nullopt;
}

std::optional<Atom> AtomTable::lookup_folded(std::string_view text) const {
    std::optional<std::string> folded_copy;
    std::string_view folded = text;
    if (has_upper(text)) {
        folded_copy = fold_text(text);
        folded = *folded_copy;
    }
    if (auto it = by_folded_.find(folded); it != by_folded_.end()) return Atom{it->second};
    return std::nullopt;
}

bool AtomTable::contains(std::string_view text) {
    auto it = by_text_.find(text);
    if (it == by_text_.end()) return false;
    pin(Atom{it->second});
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
                    live_temp_bytes_ += texts_[i].size();
                    break;
                }
                {
                    std::string text = std::move(texts_[i]);
                    std::string folded = std::move(folded_[i]);
                    texts_[i].clear();
                    folded_[i].clear();
                    total_bytes_ -= text.size();
                    if (auto it = by_text_.find(std::string_view(text)); it != by_text_.end() && it->second == i)
                        by_text_.erase(it);
                    if (auto it = by_folded_.find(std::string_view(folded)); it != by_folded_.end() && it->second == i)
                        by_folded_.erase(it);
                    life_[i] = AtomLife::Free;
                    free_slots_.push_back(static_cast<std::uint32_t>(i));
                }
                break;
        }
    }
    temp_bytes_since_sweep_ = 0;
}

}  // namespace brov::gsc

#pragma once
// The CoD1-family snapshot writer: one client's view of one server frame as a
// delta against the last frame it acknowledged (or against baselines and
// zeros): header, player state, entities, client states.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/ps_arrays.h"
#include "net/state_delta_cache.h"

namespace brov::cod1 {

inline constexpr std::uint8_t SVC_SNAPSHOT_COD1 = 7;

// The words of one numbered state, shared: copying them shares the words
// rather than copying them, so the frames a server keeps for each of its
// clients hold the words it built for its own frame once, and a frame kept
// for later still reads as it was sent. Writing through a mutable access
// copies the words first when another holder shares them.
//
// Words may also be borrowed (`borrowed`): named by address with no count
// of their owner, which the list's holder keeps alive beside them (a
// frame's `word_owner`). Copying borrowed words borrows them again; writing
// through a mutable access copies them into words of its own.
class StateWords {
public:
    using Shared = std::shared_ptr<const std::vector<std::uint32_t>>;

    StateWords() = default;
    // Takes the words as the state's own. Implicit: a list of words is a
    // state's words wherever one is wanted.
    StateWords(std::vector<std::uint32_t> words)
        : words_(std::make_shared<std::vector<std::uint32_t>>(std::move(words))), own_(true) {}
    // Shares words built elsewhere; none reads as no words.
    explicit StateWords(Shared shared) : words_(std::move(shared)) {}
    // Names `words` (none reads as no words) without a count of their owner,
    // which must outlive this holder and every copy of it.
    static StateWords borrowed(const std::vector<std::uint32_t>* words) {
        StateWords out;
        out.borrow(words);
        return out;
    }
    StateWords(const StateWords&) = default;
    StateWords(StateWords&& other) noexcept : words_(std::move(other.words_)), own_(other.own_) {}
    StateWords& operator=(StateWords&& other) noexcept {
        words_ = std::move(other.words_);
        own_ = other.own_;
        return *this;
    }
    // A frame's lists are assigned over the lists of a frame some frames
    // older, which mostly shares the same words: those keep their count.
    StateWords& operator=(const StateWords& other) {
        if (words_ != other.words_ || !same_owner(words_, other.words_)) words_ = other.words_;
        own_ = other.own_;
        return *this;
    }

    std::size_t size() const { return words_ ? words_->size() : 0; }
    bool empty() const { return size() == 0; }
    const std::uint32_t* data() const { return words_ ? words_->data() : nullptr; }
    const std::uint32_t* begin() const { return data(); }
    const std::uint32_t* end() const { return data() + size(); }
    // Word `k`, below `size()`.
    std::uint32_t operator[](std::size_t k) const { return (*words_)[k]; }
    const std::vector<std::uint32_t>& words() const { return words_ ? *words_ : none(); }
    // Read as the list it is.
    operator const std::vector<std::uint32_t>&() const { return words(); }

    // The words to change in place: the state's own, copied first unless
    // they are this holder's own and no other holder shares them.
    std::vector<std::uint32_t>& edit() {
        if (!own_ || words_.use_count() != 1) {
            words_ = words_ ? std::make_shared<std::vector<std::uint32_t>>(*words_)
                            : std::make_shared<std::vector<std::uint32_t>>();
            own_ = true;
        }
        // Made here as a changeable vector, and shared by nobody.
        return const_cast<std::vector<std::uint32_t>&>(*words_);
    }
    std::uint32_t& operator[](std::size_t k) { return edit()[k]; }
    // Borrows `words` in place of what it held.
    void borrow(const std::vector<std::uint32_t>* words) {
        // Names the words with no count of any owner.
        words_ = Shared(Shared(), words);
        own_ = false;
    }

    // The words as their holders share them; null for none and for
    // borrowed words.
    const Shared& shared() const { return counted() ? words_ : no_words(); }
    // The list these words are, by address, whoever owns it; null for none.
    const std::vector<std::uint32_t>* list() const { return words_.get(); }
    // Whether the words are borrowed: a list with no count of its owner.
    bool is_borrowed() const { return words_ != nullptr && !counted(); }
    // Whether both hold the very same words (then they are equal).
    bool shares(const StateWords& other) const { return words_ == other.words_; }
    // Whether these are the shared words `shared`, as a holder of them.
    bool holds(const Shared& shared) const {
        return !own_ && words_ == shared && same_owner(words_, shared);
    }
    // Whether these are `words` borrowed.
    bool borrows(const std::vector<std::uint32_t>* words) const { return words_.get() == words && !counted(); }
    bool operator==(const StateWords& other) const { return shares(other) || words() == other.words(); }
    bool operator==(const std::vector<std::uint32_t>& other) const { return words() == other; }

private:
    static const std::vector<std::uint32_t>& none() {
        static const std::vector<std::uint32_t> NONE;
        return NONE;
    }
    static const Shared& no_words() {
        static const Shared NONE;
        return NONE;
    }
    // Whether two pointers count the same owner (or both none), by the
    // owner's address alone: its count is not read.
    static bool same_owner(const Shared& a, const Shared& b) { return !a.owner_before(b) && !b.owner_before(a); }
    // Whether the words have an owner that this holder counts.
    bool counted() const { return !same_owner(words_, no_words()); }

    // The words, whoever owns them, with their owner's count; borrowed
    // words are named with no owner. One pointer for both keeps a frame's
    // entries small, so that a walk of them touches few cache lines.
    Shared words_;
    // Whether `words_` was made by this class as a changeable vector (a copy
    // of a holder shares that; the use count tells whether it is shared).
    bool own_ = false;
};

// A frame's entry of a state, number and words, spans two to a cache line.
static_assert(sizeof(std::pair<std::uint32_t, StateWords>) <= 32);

// Values by number (an entity or client number), ascending, in one flat list
// with the lookups of a map: a list rebuilt in place each frame keeps its
// room, so a frame of much the same size allocates no entries. Most
// numbers come in ascending order and go at the end.
template <typename T>
class NumberedList {
  public:
    using value_type = std::pair<std::uint32_t, T>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    // Room for `count` entries; an assignment of no more keeps it.
    void reserve(std::size_t count) { entries_.reserve(count); }

    iterator find(std::uint32_t number) {
        const iterator at = lower(number);
        return at != end() && at->first == number ? at : end();
    }
    const_iterator find(std::uint32_t number) const {
        const const_iterator at = lower(number);
        return at != end() && at->first == number ? at : end();
    }
    bool contains(std::uint32_t number) const { return find(number) != end(); }
    std::size_t count(std::uint32_t number) const { return contains(number) ? 1 : 0; }
    // Inserts `value` under `number` unless it has a value already.
    std::pair<iterator, bool> emplace(std::uint32_t number, T value) {
        iterator at = lower(number);
        if (at != end() && at->first == number) return {at, false};
        return {entries_.insert(at, value_type{number, std::move(value)}), true};
    }
    std::size_t erase(std::uint32_t number) {
        const iterator at = find(number);
        if (at == end()) return 0;
        entries_.erase(at);
        return 1;
    }
    iterator erase(const_iterator at) { return entries_.erase(at); }
    // Keeps the first `count` positions.
    void truncate(std::size_t count) {
        if (count < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(count), entries_.end());
    }
    bool operator==(const NumberedList&) const = default;

  protected:
    iterator lower(std::uint32_t number) {
        if (entries_.empty() || entries_.back().first < number) return entries_.end();
        return std::lower_bound(entries_.begin(), entries_.end(), number,
                                [](const value_type& e, std::uint32_t n) { return e.first < n; });
    }
    const_iterator lower(std::uint32_t number) const {
        if (entries_.empty() || entries_.back().first < number) return entries_.end();
        return std::lower_bound(entries_.begin(), entries_.end(), number,
                                [](const value_type& e, std::uint32_t n) { return e.first < n; });
    }

    std::vector<value_type> entries_;
};

// Words per numbered state (an entity or client number), ascending by
// number. A frame's list is rebuilt in place each frame (`put_at`, then
// `truncate`); copying a list shares each state's words.
class NumberedWords : public NumberedList<StateWords> {
  public:
    // The words of `number`; std::out_of_range when it has none.
    const std::vector<std::uint32_t>& at(std::uint32_t number) const {
        const const_iterator it = find(number);
        if (it == end()) throw std::out_of_range("no state of that number");
        return it->second.words();
    }
    // The words of `number` to change, inserted empty when it has none.
    std::vector<std::uint32_t>& operator[](std::uint32_t number) {
        iterator at = lower(number);
        if (at == end() || at->first != number) at = entries_.insert(at, value_type{number, {}});
        return at->second.edit();
    }

    // Sets position `k` (at most `size()`) to `number` and `words`, shared.
    // A rebuild puts positions 0, 1, ... in ascending order of number and
    // ends with `truncate`.
    void put_at(std::size_t k, std::uint32_t number, const StateWords::Shared& words) {
        // Most positions already hold these words: that case stays small
        // enough to be inlined into the rebuild's loop.
        if (k < entries_.size()) {
            value_type& entry = entries_[k];
            entry.first = number;
            if (entry.second.holds(words)) return;
        }
        put_new_at(k, number, words);
    }
    // The same with `words` borrowed (`StateWords::borrowed`): a position
    // that borrowed other words takes these with no count of any owner.
    void put_borrowed_at(std::size_t k, std::uint32_t number, const std::vector<std::uint32_t>* words) {
        if (k == entries_.size()) entries_.emplace_back();
        value_type& entry = entries_[k];
        entry.first = number;
        entry.second.borrow(words);
    }
    bool operator==(const NumberedWords&) const = default;

  private:
    [[gnu::noinline]] void put_new_at(std::size_t k, std::uint32_t number, const StateWords::Shared& words) {
        if (k == entries_.size()) entries_.emplace_back();
        value_type& entry = entries_[k];
        entry.first = number;
        entry.second = StateWords(words);
    }
};

// A state lent to a frame: its number and its words by address, which the
// frame's `word_owner` keeps alive. Four to a cache line, so that the list a
// client's frame is built into (a ring entry last written many messages ago)
// and the old frame a delta reads touch half the lines the same states take
// as `NumberedWords`.
struct LentState {
    std::uint32_t number = 0;
    // Never null.
    const std::vector<std::uint32_t>* words = nullptr;
    bool operator==(const LentState&) const = default;
};
static_assert(sizeof(LentState) <= 16);

// What one client was sent in one frame.
struct SnapshotFrame {
    std::int32_t server_time = 0;
    std::uint32_t message_num = 0;
    std::uint8_t snap_flags = 0;
    net::PlayerStateWire ps;
    // Entity number (0 to 1022) to one word per entity row of the protocol.
    NumberedWords entities;
    // The same as lent states, ascending by number, in place of `entities`:
    // at most one of the two lists and `crowd` holds states.
    std::vector<LentState> lent_entities;
    // The same again as a list that the frames of other clients share, but
    // for its entry at `crowd_hole` (none when it is `crowd.size()`), which
    // is not among the frame's entities: a server frame's clients mostly see
    // the same crowd less their own entity, so each client's frame names
    // the one list rather than writing a copy of its own. Kept alive by
    // `crowd_owner`, its words by `word_owner`.
    std::span<const LentState> crowd;
    std::uint32_t crowd_hole = 0;
    std::shared_ptr<const void> crowd_owner;
    // Keeps alive the owners of whatever words `entities` borrows and of the
    // words of `lent_entities` and `crowd`; none when none names any.
    std::shared_ptr<const void> word_owner;
    // Client number (0 to 63) to one word per client-state row.
    NumberedWords clients;
    // When set, the client states are this list instead of `clients`: a
    // server frame's own list, which every client's frame of that server
    // frame shares whole rather than holding a copy of each state.
    std::shared_ptr<const NumberedWords> shared_clients;
    // When set, the client states are this list instead of either: a server
    // frame's own list as `shared_clients` holds it, but named with no count
    // of its own, kept alive by `word_owner`, so that a client's frame takes
    // it with no step of a count.
    const NumberedWords* lent_clients = nullptr;

    // When set, the player state's objectives are this list, not
    // `ps.objectives` (which is then not read): a client's objectives change
    // rarely, so its frames share one list while they stay the same, and a
    // delta between two frames that share it reads neither.
    std::shared_ptr<const net::Objectives> shared_objectives;

    // The frame's client states, wherever they are held.
    const NumberedWords& client_list() const {
        if (lent_clients != nullptr) return *lent_clients;
        return shared_clients ? *shared_clients : clients;
    }
    // The player state's objectives, wherever they are held.
    const net::Objectives& objectives() const { return shared_objectives ? *shared_objectives : ps.objectives; }
    // Whether the frame's entities are `lent_entities` or `crowd`.
    bool lends_entities() const { return !lent_entities.empty() || !crowd.empty(); }
    // The frame's lent states in order, wherever they are held: the first
    // `size` entries from `first`, less the one at `hole` (null for none).
    struct LentView {
        const LentState* first = nullptr;
        std::size_t size = 0;
        const LentState* hole = nullptr;
    };
    LentView lent_view() const {
        if (!crowd.empty()) {
            return LentView{crowd.data(), crowd.size(),
                            crowd_hole < crowd.size() ? crowd.data() + crowd_hole : nullptr};
        }
        return LentView{lent_entities.data(), lent_entities.size(), nullptr};
    }
    // Names no shared crowd.
    void drop_crowd() {
        crowd = {};
        crowd_hole = 0;
        crowd_owner.reset();
    }
};

// Entity number to the state the client received in the gamestate.
using Baselines = std::map<std::uint32_t, std::vector<std::uint32_t>>;
// The same, keyed as the server keeps its table; a negative number is never
// an entity of a snapshot, so its entry is never read.
using SignedBaselines = std::map<std::int32_t, std::vector<std::uint32_t>>;

// Appends byte 7 and the snapshot body. Without an old frame every entity
// goes against its baseline (or zeros) and every client state is sent.
// With `deltas`, an entity whose (old or baseline, new) words another
// message written through the cache already sent is copied from the cache
// rather than encoded again (the same bytes). The cache then holds the
// frames' words until it is cleared; every message written through it must
// use the same `set` and `baselines`, which must not change meanwhile.
void write_snapshot_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                         const SnapshotFrame& new_frame, const Baselines& baselines,
                         net::StateDeltaCache* deltas = nullptr);
// The same against the server's own signed table, read where it stands.
void write_snapshot_from_table_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                                    const SnapshotFrame& new_frame, const SignedBaselines& baselines,
                                    net::StateDeltaCache* deltas = nullptr);

}  // namespace brov::cod1

#pragma once
// The CoD1-family snapshot writer: one client's view of one server frame as a
// delta against the last frame it acknowledged (or against baselines and
// zeros): header, player state, entities, client states.

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/ps_arrays.h"

namespace brov::cod1 {

inline constexpr std::uint8_t SVC_SNAPSHOT_COD1 = 7;

// Words per numbered state (an entity or client number), ascending by
// number, in one flat list with the lookups of a map. A frame's list is
// rebuilt in place each frame (`put_at`, then `truncate`): each position
// keeps its word buffer, so a frame of much the same size allocates nothing.
class NumberedWords {
public:
    using value_type = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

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
    // The words of `number`; std::out_of_range when it has none.
    const std::vector<std::uint32_t>& at(std::uint32_t number) const {
        const const_iterator it = find(number);
        if (it == end()) throw std::out_of_range("no state of that number");
        return it->second;
    }
    // The words of `number`, inserted empty when it has none.
    std::vector<std::uint32_t>& operator[](std::uint32_t number) {
        iterator at = lower(number);
        if (at == end() || at->first != number) at = entries_.insert(at, value_type{number, {}});
        return at->second;
    }
    // Inserts `words` under `number` unless it has words already.
    std::pair<iterator, bool> emplace(std::uint32_t number, std::vector<std::uint32_t> words) {
        iterator at = lower(number);
        if (at != end() && at->first == number) return {at, false};
        return {entries_.insert(at, value_type{number, std::move(words)}), true};
    }
    std::size_t erase(std::uint32_t number) {
        const iterator at = find(number);
        if (at == end()) return 0;
        entries_.erase(at);
        return 1;
    }
    iterator erase(const_iterator at) { return entries_.erase(at); }

    // Sets position `k` (at most `size()`) to `number` and `words`, reusing
    // the buffer held there. A rebuild puts positions 0, 1, ... in ascending
    // order of number and ends with `truncate`.
    void put_at(std::size_t k, std::uint32_t number, std::span<const std::uint32_t> words) {
        if (k == entries_.size()) entries_.emplace_back();
        value_type& entry = entries_[k];
        entry.first = number;
        entry.second.assign(words.begin(), words.end());
    }
    // Keeps the first `count` positions.
    void truncate(std::size_t count) {
        if (count < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(count), entries_.end());
    }
    bool operator==(const NumberedWords&) const = default;

private:
    iterator lower(std::uint32_t number) {
        return std::lower_bound(entries_.begin(), entries_.end(), number,
                                [](const value_type& e, std::uint32_t n) { return e.first < n; });
    }
    const_iterator lower(std::uint32_t number) const {
        return std::lower_bound(entries_.begin(), entries_.end(), number,
                                [](const value_type& e, std::uint32_t n) { return e.first < n; });
    }

    std::vector<value_type> entries_;
};

// What one client was sent in one frame.
struct SnapshotFrame {
    std::int32_t server_time = 0;
    std::uint32_t message_num = 0;
    std::uint8_t snap_flags = 0;
    net::PlayerStateWire ps;
    // Entity number (0 to 1022) to one word per entity row of the protocol.
    NumberedWords entities;
    // Client number (0 to 63) to one word per client-state row.
    NumberedWords clients;
};

// Entity number to the state the client received in the gamestate.
using Baselines = std::map<std::uint32_t, std::vector<std::uint32_t>>;
// The same, keyed as the server keeps its table; a negative number is never
// an entity of a snapshot, so its entry is never read.
using SignedBaselines = std::map<std::int32_t, std::vector<std::uint32_t>>;

// Appends byte 7 and the snapshot body. Without an old frame every entity
// goes against its baseline (or zeros) and every client state is sent.
void write_snapshot_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                         const SnapshotFrame& new_frame, const Baselines& baselines);
// The same against the server's own signed table, read where it stands.
void write_snapshot_from_table_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                                    const SnapshotFrame& new_frame, const SignedBaselines& baselines);

}  // namespace brov::cod1

#pragma once
// The walk every snapshot writer makes over the entities (and clients) of the
// frame the client holds and the frame being sent: both lists sorted by
// number, taken as one ascending list of numbers, each number paired with the
// state it has on either side. A number on one side only is a state that
// appeared or went away; the writer decides what that costs on the wire.

#include <iterator>
#include <type_traits>
#include <utility>

namespace brov::net {

// The number of a state: the key of a map entry, else the state's `number`.
struct StateNumber {
    template <typename K, typename V>
    constexpr const K& operator()(const std::pair<const K, V>& entry) const {
        return entry.first;
    }
    // An entry of a flat list sorted by number.
    template <typename K, typename V>
    constexpr const K& operator()(const std::pair<K, V>& entry) const {
        return entry.first;
    }
    template <typename T>
        requires requires(const T& state) { state.number; }
    constexpr auto operator()(const T& state) const {
        return state.number;
    }
};

// Calls visit(number, old_state, new_state) for each number of either list,
// in ascending order; the two are pointers to the states of that number, the
// one of a list without it null (never both). `number(state)` gives a state's
// number. Each list must be sorted by number with no number twice; on lists
// that are not, every state is still visited exactly once, paired only when
// the two states next in line have the same number.
template <typename Old, typename New, typename Visit, typename Number = StateNumber>
void merge_by_number(const Old& old_states, const New& new_states, Visit&& visit, Number number = {}) {
    using OldState = std::remove_reference_t<decltype(*std::begin(old_states))>;
    using NewState = std::remove_reference_t<decltype(*std::begin(new_states))>;
    constexpr const OldState* NO_OLD = nullptr;
    constexpr const NewState* NO_NEW = nullptr;
    auto o = std::begin(old_states);
    auto n = std::begin(new_states);
    const auto o_end = std::end(old_states);
    const auto n_end = std::end(new_states);
    while (o != o_end || n != n_end) {
        if (o == o_end || (n != n_end && number(*n) < number(*o))) {
            visit(number(*n), NO_OLD, &*n);
            ++n;
        } else if (n == n_end || number(*o) < number(*n)) {
            visit(number(*o), &*o, NO_NEW);
            ++o;
        } else {
            visit(number(*n), &*o, &*n);
            ++o;
            ++n;
        }
    }
}

}  // namespace brov::net

#pragma once
// The stable merge sort the game shares (use targets, the CoD2 and CoD4 use
// lists, the scoreboard). The comparison answers a signed number: at most 0
// keeps the left element first. It need not be a total order: an
// inconsistent comparison gives some order of the same elements, never a
// failure, which std::stable_sort does not promise.

#include <cstddef>
#include <vector>

namespace brov::game {

// Sorts `items` in place: split at half the length rounded down, sort both
// halves, merge taking the left element while `compare(left, right) <= 0`.
template <typename T, typename Compare>
void stable_merge_sort(std::vector<T>& items, Compare compare) {
    if (items.size() < 2) return;
    std::vector<T> scratch(items.size());
    const auto sort = [&](auto& self, std::size_t begin, std::size_t end) -> void {
        if (end - begin < 2) return;
        const std::size_t mid = begin + (end - begin) / 2;
        self(self, begin, mid);
        self(self, mid, end);
        for (std::size_t k = begin; k < end; ++k) scratch[k] = items[k];
        std::size_t l = begin;
        std::size_t r = mid;
        std::size_t out = begin;
        while (l < mid && r < end) {
            if (compare(scratch[l], scratch[r]) <= 0) {
                items[out++] = scratch[l++];
            } else {
                items[out++] = scratch[r++];
            }
        }
        while (l < mid) items[out++] = scratch[l++];
        while (r < end) items[out++] = scratch[r++];
    };
    sort(sort, 0, items.size());
}

// The comparison of two f32 scores: their difference converted to a signed
// 32-bit integer with saturation, NaN as 0. Scores less than 1 apart are
// equal and keep their order.
int compare_scores(float left, float right);

}  // namespace brov::game

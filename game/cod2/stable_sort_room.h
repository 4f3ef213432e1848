#pragma once
// A stable sort that merges through room the caller keeps, so a sort run
// every frame does not take a fresh buffer from the heap as
// `std::stable_sort` does. It takes the very steps the standard library's
// buffered stable sort takes when its buffer holds half the range (runs of 7
// sorted by insertion, merged in doubling steps through the room, the two
// halves merged forward when they are of one length and backward when the
// first is longer), so it orders every input as `std::stable_sort` does,
// even under a comparison that is no strict weak order (a NaN key): the
// rankings that feed the wire stay what they were.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace brov::game::cod2 {

namespace stable_sort_detail {

inline constexpr std::ptrdiff_t CHUNK = 7;

template <typename T, typename Less>
void insertion_sort(T* first, T* last, Less& less) {
    if (first == last) return;
    for (T* i = first + 1; i != last; ++i) {
        if (less(*i, *first)) {
            T value = std::move(*i);
            std::move_backward(first, i, i + 1);
            *first = std::move(value);
        } else {
            T value = std::move(*i);
            T* hole = i;
            for (T* next = i - 1; less(value, *next); --next) {
                *hole = std::move(*next);
                hole = next;
            }
            *hole = std::move(value);
        }
    }
}

// Merges [a, a_end) and [b, b_end) into `out`, the second's element first
// only when it is less; returns the end written.
template <typename T, typename Less>
T* move_merge(T* a, T* a_end, T* b, T* b_end, T* out, Less& less) {
    while (a != a_end && b != b_end) {
        if (less(*b, *a)) {
            *out = std::move(*b);
            ++b;
        } else {
            *out = std::move(*a);
            ++a;
        }
        ++out;
    }
    return std::move(b, b_end, std::move(a, a_end, out));
}

template <typename T, typename Less>
void merge_sort_loop(T* first, T* last, T* out, std::ptrdiff_t step, Less& less) {
    const std::ptrdiff_t two_step = 2 * step;
    while (last - first >= two_step) {
        out = move_merge(first, first + step, first + step, first + two_step, out, less);
        first += two_step;
    }
    step = std::min(last - first, step);
    move_merge(first, first + step, first + step, last, out, less);
}

template <typename T, typename Less>
void merge_sort_with_room(T* first, T* last, T* room, Less& less) {
    const std::ptrdiff_t len = last - first;
    T* const room_last = room + len;
    T* chunk = first;
    while (last - chunk >= CHUNK) {
        insertion_sort(chunk, chunk + CHUNK, less);
        chunk += CHUNK;
    }
    insertion_sort(chunk, last, less);
    for (std::ptrdiff_t step = CHUNK; step < len;) {
        merge_sort_loop(first, last, room, step, less);
        step *= 2;
        merge_sort_loop(room, room_last, first, step, less);
        step *= 2;
    }
}

// The first run, moved into the room, merged forward with the second.
template <typename T, typename Less>
void merge_forward(T* room, T* room_end, T* b, T* b_end, T* out, Less& less) {
    while (room != room_end && b != b_end) {
        if (less(*b, *room)) {
            *out = std::move(*b);
            ++b;
        } else {
            *out = std::move(*room);
            ++room;
        }
        ++out;
    }
    if (room != room_end) std::move(room, room_end, out);
}

// The second run, moved into the room, merged backward with the first.
template <typename T, typename Less>
void merge_backward(T* a, T* a_end, T* room, T* room_end, T* out, Less& less) {
    if (a == a_end) {
        std::move_backward(room, room_end, out);
        return;
    }
    if (room == room_end) return;
    --a_end;
    --room_end;
    for (;;) {
        if (less(*room_end, *a_end)) {
            *--out = std::move(*a_end);
            if (a == a_end) {
                std::move_backward(room, ++room_end, out);
                return;
            }
            --a_end;
        } else {
            *--out = std::move(*room_end);
            if (room == room_end) return;
            --room_end;
        }
    }
}

}  // namespace stable_sort_detail

// The room `stable_sort_in_room` needs for `count` items.
constexpr std::size_t stable_sort_room_size(std::size_t count) { return (count + 1) / 2; }

// Sorts `items` stably by `less` as `std::stable_sort` does, merging through
// `room`, which must hold at least `stable_sort_room_size(items.size())`
// elements; what `room` holds afterwards is unspecified.
template <typename T, typename Less>
void stable_sort_in_room(std::span<T> items, std::span<T> room, Less less) {
    namespace d = stable_sort_detail;
    if (items.empty()) return;
    const auto half = static_cast<std::ptrdiff_t>(stable_sort_room_size(items.size()));
    T* const first = items.data();
    T* const middle = first + half;
    T* const last = first + items.size();
    T* const buffer = room.data();
    d::merge_sort_with_room(first, middle, buffer, less);
    d::merge_sort_with_room(middle, last, buffer, less);
    const std::ptrdiff_t len1 = middle - first;
    const std::ptrdiff_t len2 = last - middle;
    if (len1 <= len2) {
        T* const end = std::move(first, middle, buffer);
        d::merge_forward(buffer, end, middle, last, first, less);
    } else {
        T* const end = std::move(middle, last, buffer);
        d::merge_backward(first, middle, buffer, end, last, less);
    }
}

}  // namespace brov::game::cod2

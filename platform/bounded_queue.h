#pragma once
// A bounded first-in first-out channel between one sending thread and one
// receiving thread. The sender waits while the queue is full; the receiver
// takes without waiting or waits until a deadline. Each side learns when the
// other is gone: a push then fails at once (the item is dropped), and a wait
// ends as soon as the queue is empty.
//
// The entries live in a ring of fixed slots that the two sides hand to each
// other through two counters, without a lock. A side sleeps only when it
// must (the receiver on an empty queue, the sender on a full one), and the
// other side enters the kernel to wake it only while it sleeps, so a busy
// receiver costs the sender no system call. The slots keep what was last in
// them: `push_with` fills a slot in place and `pop_into` swaps the entry
// with the caller's, so entries that own storage (a datagram's bytes) can be
// reused round the ring instead of made anew for each item.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/wake_word.h"

namespace brov::platform {

namespace detail {
template <typename T>
struct BoundedQueueState {
    explicit BoundedQueueState(std::size_t cap) : capacity(cap), slots(cap) {}
    const std::size_t capacity;
    std::vector<T> slots;
    // Items ever pushed, written by the sender only; items ever taken,
    // written by the receiver only. Slot i % capacity holds item i.
    alignas(64) std::atomic<std::uint64_t> pushed{0};
    alignas(64) std::atomic<std::uint64_t> taken{0};
    // Each side's sleep: the flag says it is about to sleep or asleep, the
    // word is what the other side changes to wake it.
    alignas(64) WakeWord receiver_wake;
    std::atomic<bool> receiver_sleeping{false};
    alignas(64) WakeWord sender_wake;
    std::atomic<bool> sender_sleeping{false};
    std::atomic<bool> sender_gone{false};
    std::atomic<bool> receiver_gone{false};

    // Called by a side after it moved its counter or left (both stores in
    // the single total order): wakes the other side if it sleeps. Of a
    // side's counter store and the other side's flag store, at least one is
    // seen by the other side's load that follows it, so a sleeper either
    // finds the change itself or is woken.
    static void wake(std::atomic<bool>& sleeping, WakeWord& word) {
        if (sleeping.load(std::memory_order_seq_cst)) word.wake_all();
    }

    // Sleeps on `word` until woken or `deadline` (none: no deadline), unless
    // `ready()` holds once the flag is up.
    template <typename Ready>
    static void sleep_unless(std::atomic<bool>& sleeping, const WakeWord& word, Ready&& ready,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
        const std::uint32_t seen = word.read();
        sleeping.store(true, std::memory_order_seq_cst);
        if (!ready()) {
            if (deadline) {
                word.wait_until(seen, *deadline);
            } else {
                word.wait(seen);
            }
        }
        sleeping.store(false, std::memory_order_relaxed);
    }
};
}  // namespace detail

template <typename T>
class BoundedSender {
  public:
    explicit BoundedSender(std::shared_ptr<detail::BoundedQueueState<T>> s) : state_(std::move(s)) {}
    BoundedSender(BoundedSender&&) noexcept = default;
    BoundedSender& operator=(BoundedSender&&) noexcept = default;
    ~BoundedSender() {
        if (!state_) return;
        state_->sender_gone.store(true, std::memory_order_seq_cst);
        state_->wake(state_->receiver_sleeping, state_->receiver_wake);
    }

    // Appends `item`, waiting while the queue is full. False, with the item
    // dropped, once the receiving side is gone (also while waiting).
    bool push(T item) {
        return push_with([&](T& slot) { slot = std::move(item); });
    }

    // Waits for a free slot as `push` does, then lets `fill` write the new
    // entry over what the slot held last. False, without calling `fill`,
    // once the receiving side is gone.
    template <typename Fill>
    bool push_with(Fill&& fill) {
        return push_many_with(1, [&](std::size_t, T& slot) { fill(slot); });
    }

    // Appends `count` entries in order, `fill(k, slot)` writing the k-th over
    // what its slot held last. As many as there is room for are handed over
    // together, with one wake of the receiver; while the queue is full the
    // sender waits as `push` does. False once the receiving side is gone,
    // with the entries not yet handed over dropped (`fill` is not called for
    // them).
    template <typename Fill>
    bool push_many_with(std::size_t count, Fill&& fill) {
        detail::BoundedQueueState<T>& s = *state_;
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t n = s.pushed.load(std::memory_order_relaxed);
            auto has_room = [&] {
                return s.receiver_gone.load(std::memory_order_seq_cst) ||
                       n - s.taken.load(std::memory_order_seq_cst) < s.capacity;
            };
            while (!has_room()) s.sleep_unless(s.sender_sleeping, s.sender_wake, has_room, std::nullopt);
            if (s.receiver_gone.load(std::memory_order_acquire)) return false;
            const std::uint64_t room = s.capacity - (n - s.taken.load(std::memory_order_acquire));
            const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(room, count - done));
            for (std::size_t k = 0; k < now; ++k) fill(done + k, s.slots[(n + k) % s.capacity]);
            s.pushed.store(n + now, std::memory_order_seq_cst);
            s.wake(s.receiver_sleeping, s.receiver_wake);
            done += now;
        }
        return true;
    }

  private:
    std::shared_ptr<detail::BoundedQueueState<T>> state_;
};

template <typename T>
class BoundedReceiver {
  public:
    explicit BoundedReceiver(std::shared_ptr<detail::BoundedQueueState<T>> s) : state_(std::move(s)) {}
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver&&) noexcept = default;
    ~BoundedReceiver() {
        if (!state_) return;
        detail::BoundedQueueState<T>& s = *state_;
        s.receiver_gone.store(true, std::memory_order_seq_cst);
        // The entries not taken are released now; the sender writes only the
        // slot after the last pushed one, which is none of these.
        const std::uint64_t end = s.pushed.load(std::memory_order_acquire);
        for (std::uint64_t i = s.taken.load(std::memory_order_relaxed); i < end; ++i)
            s.slots[i % s.capacity] = T{};
        s.wake(s.sender_sleeping, s.sender_wake);
    }

    // The oldest entry, without waiting; none when the queue is empty.
    std::optional<T> try_pop() {
        T out{};
        if (!try_pop_into(out)) return std::nullopt;
        return out;
    }

    // The oldest entry, waiting until `deadline` at most; none at the
    // deadline, or at once when the queue is empty and the sender is gone.
    template <typename Clock, typename Duration>
    std::optional<T> pop_until(std::chrono::time_point<Clock, Duration> deadline) {
        T out{};
        if (!pop_into_until(out, deadline)) return std::nullopt;
        return out;
    }

    template <typename Rep, typename Period>
    std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
        return pop_until(std::chrono::steady_clock::now() + timeout);
    }

    // As `try_pop`, swapping the oldest entry with `out`: `out`'s old value
    // goes to the slot, for the sender's next `push_with` to write over.
    // False, with `out` untouched, when the queue is empty.
    bool try_pop_into(T& out) {
        detail::BoundedQueueState<T>& s = *state_;
        const std::uint64_t n = s.taken.load(std::memory_order_relaxed);
        if (s.pushed.load(std::memory_order_acquire) == n) return false;
        using std::swap;
        swap(out, s.slots[n % s.capacity]);
        s.taken.store(n + 1, std::memory_order_seq_cst);
        s.wake(s.sender_sleeping, s.sender_wake);
        return true;
    }

    // As `pop_until`, swapping as `try_pop_into` does.
    template <typename Clock, typename Duration>
    bool pop_into_until(T& out, std::chrono::time_point<Clock, Duration> deadline) {
        detail::BoundedQueueState<T>& s = *state_;
        const std::chrono::steady_clock::time_point steady_deadline = on_steady_clock(deadline);
        auto ready = [&] {
            return s.pushed.load(std::memory_order_seq_cst) != s.taken.load(std::memory_order_relaxed) ||
                   s.sender_gone.load(std::memory_order_seq_cst);
        };
        for (;;) {
            if (try_pop_into(out)) return true;
            // The sender's last pushes come before its leaving, so once it is
            // seen gone, one more look finds whatever it left.
            if (s.sender_gone.load(std::memory_order_acquire)) return try_pop_into(out);
            if (Clock::now() >= deadline) return false;
            s.sleep_unless(s.receiver_sleeping, s.receiver_wake, ready, steady_deadline);
        }
    }

    // True once the sender is gone and nothing is left to take.
    bool disconnected() const {
        const detail::BoundedQueueState<T>& s = *state_;
        return s.sender_gone.load(std::memory_order_acquire) &&
               s.pushed.load(std::memory_order_acquire) == s.taken.load(std::memory_order_relaxed);
    }

    std::size_t size() const {
        const detail::BoundedQueueState<T>& s = *state_;
        return static_cast<std::size_t>(s.pushed.load(std::memory_order_acquire) -
                                        s.taken.load(std::memory_order_relaxed));
    }

  private:
    template <typename Clock, typename Duration>
    static std::chrono::steady_clock::time_point on_steady_clock(std::chrono::time_point<Clock, Duration> t) {
        if constexpr (std::is_same_v<Clock, std::chrono::steady_clock>) {
            return std::chrono::time_point_cast<std::chrono::steady_clock::duration>(t);
        } else {
            return std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(t - Clock::now());
        }
    }

    std::shared_ptr<detail::BoundedQueueState<T>> state_;
};

// A new queue with room for `capacity` entries (at least 1).
template <typename T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_queue(std::size_t capacity) {
    auto state = std::make_shared<detail::BoundedQueueState<T>>(capacity == 0 ? 1 : capacity);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace brov::platform

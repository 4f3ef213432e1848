#pragma once
// A bounded first-in first-out channel between one sending thread and one
// receiving thread. The sender waits while the queue is full; the receiver
// takes without waiting or waits until a deadline. Each side learns when the
// other is gone: a push then fails at once (the item is dropped), and a wait
// ends as soon as the queue is empty.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brov::platform {

namespace detail {
template <typename T>
struct BoundedQueueState {
    explicit BoundedQueueState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    std::size_t capacity;
    bool sender_gone = false;
    bool receiver_gone = false;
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
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->sender_gone = true;
        }
        state_->not_empty.notify_all();
    }

    // Appends `item`, waiting while the queue is full. False, with the item
    // dropped, once the receiving side is gone (also while waiting).
    bool push(T item) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return state_->receiver_gone || state_->items.size() < state_->capacity; });
        if (state_->receiver_gone) return false;
        state_->items.push_back(std::move(item));
        lock.unlock();
        state_->not_empty.notify_one();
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
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->receiver_gone = true;
            state_->items.clear();
        }
        state_->not_full.notify_all();
    }

    // The oldest entry, without waiting; none when the queue is empty.
    std::optional<T> try_pop() {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return take(lock);
    }

    // The oldest entry, waiting until `deadline` at most; none at the
    // deadline, or at once when the queue is empty and the sender is gone.
    template <typename Clock, typename Duration>
    std::optional<T> pop_until(std::chrono::time_point<Clock, Duration> deadline) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        state_->not_empty.wait_until(lock, deadline, [&] { return !state_->items.empty() || state_->sender_gone; });
        return take(lock);
    }

    template <typename Rep, typename Period>
    std::optional<T> pop_for(std::chrono::duration<Rep, Period> timeout) {
        return pop_until(std::chrono::steady_clock::now() + timeout);
    }

    // True once the sender is gone and nothing is left to take.
    bool disconnected() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->sender_gone && state_->items.empty();
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->items.size();
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (state_->items.empty()) return std::nullopt;
        std::optional<T> out(std::move(state_->items.front()));
        state_->items.pop_front();
        lock.unlock();
        state_->not_full.notify_one();
        return out;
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

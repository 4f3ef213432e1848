#pragma once
// A 32-bit word one thread sleeps on until another changes it: the kernel's
// futex, private to the process. The waiter reads the word, checks its own
// condition, and sleeps only while the word still holds what it read, so a
// change made between the check and the sleep is never missed.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace brov::platform {

class WakeWord {
  public:
    // The value to hand to `wait_until`; read before checking the condition.
    std::uint32_t read() const { return word_.load(std::memory_order_acquire); }

    // Sleeps while the word equals `seen`, until `deadline` (on the steady
    // clock) at most. Returns at once when the word has changed or the
    // deadline has passed; may also return early for no reason, so callers
    // check their condition again.
    void wait_until(std::uint32_t seen, std::chrono::steady_clock::time_point deadline) const;
    // The same without a deadline.
    void wait(std::uint32_t seen) const;

    // Changes the word and wakes every sleeper.
    void wake_all();

  private:
    std::atomic<std::uint32_t> word_{0};
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

}  // namespace brov::platform

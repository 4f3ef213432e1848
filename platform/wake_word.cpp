#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace brov::platform {
namespace {

std::uint32_t* address_of(const std::atomic<std::uint32_t>& word) {
    // The atomic is a plain 32-bit word (asserted in the header), which is
    // what the kernel compares and sleeps on.
    return const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(&word));
}

}  // namespace

void WakeWord::wait_until(std::uint32_t seen, std::chrono::steady_clock::time_point deadline) const {
    // The steady clock is CLOCK_MONOTONIC, the clock of an absolute
    // FUTEX_WAIT_BITSET deadline.
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (since <= 0) return;
    timespec at{};
    at.tv_sec = static_cast<time_t>(since / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since % 1'000'000'000);
    ::syscall(SYS_futex, address_of(word_), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void WakeWord::wait(std::uint32_t seen) const {
    ::syscall(SYS_futex, address_of(word_), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeWord::wake_all() {
    word_.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, address_of(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace brov::platform

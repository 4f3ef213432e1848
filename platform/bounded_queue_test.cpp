/*
 * Runs the bounded queue through order, blocking, departure, deadlines and slot reuse, moving one
 * end into a second thread where that side has to wait. A moved-from end holds no state, so its
 * destructor does nothing and the side counts as gone only when the moved-to end dies; the small
 * blocks around `gone` bring that about on purpose. Blocking is shown by a future still unfinished
 * after 20 ms, and then the other side acts and the future's result is checked.
 */
#include "platform/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace brov::platform {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, KeepsTheOrderAcrossThreadsAndRoundsOfTheRing) {
    // A small ring, so that the sender fills it, waits and wraps many times,
    // and a receiver that mixes the three ways of taking. Seeded and bounded.
    constexpr std::uint32_t TOTAL = 20000;
    // With 7 slots, 20000 items go round the ring more than 2800 times; item 7 lands in slot 0
    // again, and can only do so after item 0 was taken.
    auto [tx, rx] = bounded_queue<std::uint32_t>(7);
    std::thread sender([tx = std::move(tx)]() mutable {
        for (std::uint32_t i = 0; i < TOTAL; ++i) ASSERT_TRUE(tx.push(i));
    });
    std::mt19937 random(124);
    std::uint32_t expected = 0;
    while (expected < TOTAL) {
        std::optional<std::uint32_t> got;
        switch (random() % 3) {
            case 0:
                got = rx.try_pop();
                break;
            case 1:
                got = rx.pop_for(5s);
                break;
            default: {
                // The start value lies above every number sent, so a call that returned true
                // without writing `into` would fail the order check.
                std::uint32_t into = 0xFFFFFFFF;
                if (rx.pop_into_until(into, std::chrono::steady_clock::now() + 5s)) got = into;
            }
        }
        // An empty queue is normal while the sender lags, so the round is repeated and `expected`
        // stays; only a taken item advances it.
        if (!got) continue;
        ASSERT_EQ(*got, expected);
        ++expected;
    }
    // The sender lives in the thread's closure, so after the join it is destroyed and
    // `disconnected` can be true.
    sender.join();
    EXPECT_FALSE(rx.try_pop().has_value());
    EXPECT_TRUE(rx.disconnected());
}

TEST(BoundedQueue, AFullQueueHoldsTheSenderUntilAnEntryIsTaken) {
    auto [tx, rx] = bounded_queue<int>(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.push(i));
    EXPECT_EQ(rx.size(), 3u);
    auto fourth = std::async(std::launch::async, [tx = std::move(tx)]() mutable { return tx.push(3); });
    // The fourth push cannot finish while the queue is full.
    EXPECT_EQ(fourth.wait_for(20ms), std::future_status::timeout);
    EXPECT_EQ(rx.size(), 3u);
    // Taking item 0 frees the slot that item 3 reuses (3 % 3 = 0) and wakes the blocked push.
    EXPECT_EQ(rx.try_pop(), 0);
    EXPECT_TRUE(fourth.get());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(rx.pop_for(5s), i);
    EXPECT_TRUE(rx.disconnected());
}

TEST(BoundedQueue, ASenderWaitingOnAFullQueueFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = bounded_queue<int>(1);
    ASSERT_TRUE(tx.push(1));
    auto second = std::async(std::launch::async, [tx = std::move(tx)]() mutable {
        const bool waited = tx.push(2);
        // By now the receiver is known to be gone, so this push fails without waiting, whereas the
        // one before it was released from its wait.
        const bool after = tx.push(3);
        return std::pair(waited, after);
    });
    EXPECT_EQ(second.wait_for(20ms), std::future_status::timeout);
    { auto gone = std::move(rx); }
    // The single entry pushed earlier was never taken, so the first false comes from the
    // receiver's destructor waking the sender and not from room in the queue.
    EXPECT_EQ(second.get(), std::pair(false, false));
}

TEST(BoundedQueue, AReceiverTakesWhatAGoneSenderLeftThenStopsWaiting) {
    auto [tx, rx] = bounded_queue<int>(4);
    ASSERT_TRUE(tx.push(5));
    ASSERT_TRUE(tx.push(6));
    { auto gone = std::move(tx); }
    // The sender is gone but two entries remain, and `disconnected` needs both conditions: no
    // sender and nothing left to take.
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.pop_for(5s), 5);
    EXPECT_EQ(rx.try_pop(), 6);
    EXPECT_TRUE(rx.disconnected());
    // With nothing left, even a wait of an hour ends at once.
    EXPECT_FALSE(rx.pop_for(1h).has_value());
}

TEST(BoundedQueue, AWaitingReceiverWakesForAnEntryAndForTheSendersEnd) {
    {
        auto [tx, rx] = bounded_queue<int>(2);
        // The hour is far longer than the test should run, so a result in good time means the
        // receiver was woken and did not just reach its deadline.
        auto got = std::async(std::launch::async, [rx = std::move(rx)]() mutable { return rx.pop_for(1h); });
        EXPECT_EQ(got.wait_for(20ms), std::future_status::timeout);
        ASSERT_TRUE(tx.push(9));
        EXPECT_EQ(got.get(), 9);
    }
    {
        auto [tx, rx] = bounded_queue<int>(2);
        auto got = std::async(std::launch::async, [rx = std::move(rx)]() mutable { return rx.pop_for(1h); });
        EXPECT_EQ(got.wait_for(20ms), std::future_status::timeout);
        { auto gone = std::move(tx); }
        // The sender's destructor sets its flag and wakes the receiver, which looks once more,
        // finds nothing and returns empty long before the hour is up.
        EXPECT_EQ(got.get(), std::nullopt);
    }
}

TEST(BoundedQueue, AWaitEndsAtItsDeadlineWithNothingTaken) {
    auto [tx, rx] = bounded_queue<int>(2);
    const auto deadline = std::chrono::steady_clock::now() + 15ms;
    EXPECT_FALSE(rx.pop_until(deadline).has_value());
    // Guards against returning early: a wake without an entry must send the receiver back to sleep
    // until the deadline.
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    // A deadline already past does not wait.
    EXPECT_FALSE(rx.pop_until(deadline - 1s).has_value());
    ASSERT_TRUE(tx.push(1));
    // The queue is looked at before the clock, so an entry already there is returned even when the
    // deadline has passed.
    EXPECT_EQ(rx.pop_until(deadline - 1s), 1);
}

TEST(BoundedQueue, SlotsHandTheirStorageRoundTheRing) {
    // The receiver's old value goes into the slot it took from, and the
    // sender's next fill of that slot sees it: storage is reused, not made.
    auto [tx, rx] = bounded_queue<std::vector<int>>(2);
    std::vector<int> in_hand;
    in_hand.reserve(64);
    // Swapping vectors exchanges their buffers without moving them, so this address identifies the
    // storage wherever it travels.
    const int* kept = in_hand.data();
    ASSERT_TRUE(tx.push_with([](std::vector<int>& slot) { slot.assign({1, 2}); }));
    // Item 0 sat in slot 0; the swap leaves the reserved buffer there and brings {1, 2} out in
    // `in_hand`.
    ASSERT_TRUE(rx.try_pop_into(in_hand));
    EXPECT_EQ(in_hand, (std::vector<int>{1, 2}));
    ASSERT_TRUE(tx.push_with([](std::vector<int>& slot) { slot.assign({3}); }));
    const int* seen = nullptr;
    std::size_t seen_room = 0;
    // This is item 2, which maps to slot 2 % 2 = 0. Address and capacity are read before `assign`,
    // while the slot still shows what the receiver left in it.
    ASSERT_TRUE(tx.push_with([&](std::vector<int>& slot) {
        seen = slot.data();
        seen_room = slot.capacity();
        slot.assign({4, 5, 6});
    }));
    EXPECT_EQ(seen, kept);
    EXPECT_GE(seen_room, 64u);
    EXPECT_EQ(rx.try_pop(), std::vector<int>{3});
    EXPECT_EQ(rx.try_pop(), (std::vector<int>{4, 5, 6}));
    std::vector<int> untouched{7};
    EXPECT_FALSE(rx.try_pop_into(untouched));
    EXPECT_EQ(untouched, std::vector<int>{7});
}

TEST(BoundedQueue, BatchesOfEverySizeKeepTheOrderAcrossRoundsOfTheRing) {
    // Batches from one entry to several rings' worth, so that a batch is
    // handed over in parts as room comes. Seeded and bounded.
    constexpr std::uint32_t TOTAL = 20000;
    auto [tx, rx] = bounded_queue<std::uint32_t>(7);
    std::thread sender([tx = std::move(tx)]() mutable {
        std::mt19937 random(350);
        std::uint32_t next = 0;
        while (next < TOTAL) {
            // Sizes run from 1 to 20, and the last batch is cut to end exactly at TOTAL. A batch
            // of 20 needs at least three handovers in a ring of 7, such as 7, 7 and 6.
            const std::uint32_t count = std::min<std::uint32_t>(1 + random() % 20, TOTAL - next);
            ASSERT_TRUE(tx.push_many_with(count, [&](std::size_t k, std::uint32_t& slot) {
                // `k` counts through the whole batch and does not restart at each handover, so
                // `next` may stay fixed until the call returns.
                slot = next + static_cast<std::uint32_t>(k);
            }));
            next += count;
        }
    });
    std::uint32_t expected = 0;
    while (expected < TOTAL) {
        std::uint32_t into = 0xFFFFFFFF;
        if (!rx.pop_into_until(into, std::chrono::steady_clock::now() + 5s)) continue;
        ASSERT_EQ(into, expected);
        ++expected;
    }
    sender.join();
    EXPECT_TRUE(rx.disconnected());
}

TEST(BoundedQueue, ABatchFillsTheRoomThereIsAndWaitsForTheRest) {
    auto [tx, rx] = bounded_queue<int>(5);
    std::atomic<int> filled{0};
    auto batch = std::async(std::launch::async, [&filled, tx = std::move(tx)]() mutable {
        return tx.push_many_with(12, [&](std::size_t k, int& slot) {
            slot = 100 + static_cast<int>(k);
            filled.fetch_add(1);
        });
    });
    // The first five are handed over; the rest are not written while the
    // queue is full.
    while (rx.size() < 5) std::this_thread::yield();
    EXPECT_EQ(batch.wait_for(20ms), std::future_status::timeout);
    EXPECT_EQ(rx.size(), 5u);
    // Counts the calls of `fill`, which shows that entries 5 to 11 were not even written while the
    // sender waits.
    EXPECT_EQ(filled.load(), 5);
    // The values 100 to 111 in order show that the index carried on across the handovers.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rx.pop_for(5s), 100 + i) << i;
    EXPECT_TRUE(batch.get());
    EXPECT_EQ(filled.load(), 12);
    EXPECT_TRUE(rx.disconnected());
}

TEST(BoundedQueue, ABatchWaitingForRoomFailsOnceTheReceiverIsGoneWithTheRestUnwritten) {
    auto [tx, rx] = bounded_queue<int>(2);
    std::atomic<int> filled{0};
    auto batch = std::async(std::launch::async, [&filled, tx = std::move(tx)]() mutable {
        return tx.push_many_with(5, [&](std::size_t, int& slot) {
            slot = 1;
            filled.fetch_add(1);
        });
    });
    while (rx.size() < 2) std::this_thread::yield();
    EXPECT_EQ(batch.wait_for(20ms), std::future_status::timeout);
    { auto gone = std::move(rx); }
    // False covers the batch as a whole: two entries had already been handed over, and the other
    // three were dropped without a call of `fill`.
    EXPECT_FALSE(batch.get());
    EXPECT_EQ(filled.load(), 2);
}

}  // namespace
}  // namespace brov::platform

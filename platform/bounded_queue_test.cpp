#include "platform/bounded_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace brov::platform {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, PushingAllKeepsTheOrderAndWaitsForRoomAsOnePushAtATimeWould) {
    auto [tx, rx] = bounded_queue<int>(3);
    std::vector<int> items = {1, 2, 3, 4, 5, 6, 7};
    auto pushed = std::async(std::launch::async, [&tx = tx, &items] { return tx.push_all(items); });
    // Three fit; the rest wait for room, which each take makes.
    std::vector<int> taken;
    while (taken.size() < items.size()) {
        std::optional<int> item = rx.pop_for(5s);
        ASSERT_TRUE(item.has_value()) << taken.size();
        EXPECT_LE(rx.size(), 3u);
        taken.push_back(*item);
    }
    ASSERT_EQ(pushed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(pushed.get());
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<int> none;
    EXPECT_TRUE(tx.push_all(none));
    EXPECT_FALSE(rx.try_pop().has_value());
}

TEST(BoundedQueue, PushingAllFailsOnceTheReceiverIsGoneEvenWhileWaiting) {
    auto [tx, rx] = bounded_queue<int>(2);
    std::vector<int> items = {1, 2, 3, 4};
    // Two fit and nothing is taken, so the push waits for room, whether it
    // starts before or after the receiving side goes; it ends either way.
    auto pushed = std::async(std::launch::async, [&tx = tx, &items] { return tx.push_all(items); });
    { auto gone = std::move(rx); }
    ASSERT_EQ(pushed.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(pushed.get());
    std::vector<int> more = {5};
    EXPECT_FALSE(tx.push_all(more));
}

}  // namespace
}  // namespace brov::platform

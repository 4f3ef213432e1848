#include "game/cod2/stable_sort_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace brov::game::cod2 {
namespace {

struct Keyed {
    float key = 0;
    std::uint32_t tag = 0;
};

// Seeded lists of every length up to 80 with few distinct keys (many ties)
// and NaNs among them (no strict weak order), sorted both ways: the same
// order every time, through room reused from the sort before.
TEST(StableSortRoom, OrdersAsTheStandardStableSortEvenWithNaNKeys) {
    std::mt19937 rng(12345);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Keyed> room;
    const auto less = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    for (int round = 0; round < 40; ++round) {
        for (std::size_t n = 0; n <= 80; ++n) {
            std::vector<Keyed> items(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t r = rng() % 10;
                items[i].key = r == 0 && round % 2 == 1 ? nan : static_cast<float>(rng() % 6) - 2.5f;
                items[i].tag = static_cast<std::uint32_t>(i);
            }
            std::vector<Keyed> expected = items;
            std::stable_sort(expected.begin(), expected.end(), less);
            room.resize(std::max(room.size(), stable_sort_room_size(n)));
            stable_sort_in_room(std::span<Keyed>(items), std::span<Keyed>(room), less);
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " items");
            ASSERT_EQ(items.size(), expected.size());
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(items[i].tag, expected[i].tag) << "at " << i;
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2

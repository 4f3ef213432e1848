#include "hosts/cod1/word_list_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace brov::hosts::cod1 {
namespace {

using Words = std::vector<std::uint32_t>;

TEST(WordListPool, AListLetGoIsFilledAgainAndAHeldOneIsNot) {
    WordListPool pool;
    WordListPool::Shared held = pool.take(Words{1, 2, 3});
    const auto* held_list = held.get();
    WordListPool::Shared first = pool.take(Words{4, 5});
    const auto* freed = first.get();
    first.reset();
    pool.begin_frame();
    // The held list is passed over; the free one takes the new words, its
    // old ones gone.
    const WordListPool::Shared again = pool.take(Words{6});
    EXPECT_EQ(again.get(), freed);
    EXPECT_EQ(*again, Words{6});
    EXPECT_EQ(*held, (Words{1, 2, 3}));
    EXPECT_EQ(held.get(), held_list);
    EXPECT_EQ(pool.size(), 2u);
}

// A seeded run as frames use the pool: each frame takes some lists and holds
// them for a few frames, a few lists are held far longer; every list held
// reads what it was taken with, and while the pool is smaller than a
// frame's looks it never holds more lists than were held at once.
TEST(WordListPool, HeldListsKeepTheirWordsOverSeededFrames) {
    std::mt19937 random(124);
    WordListPool pool;
    struct Holder {
        WordListPool::Shared list;
        Words words;
    };
    std::deque<std::vector<Holder>> frames;
    std::vector<Holder> long_held;
    std::size_t most_held = 0;
    for (int frame = 0; frame < 400; ++frame) {
        pool.begin_frame();
        std::vector<Holder> taken;
        const auto count = std::uniform_int_distribution<int>(0, 40)(random);
        for (int k = 0; k < count; ++k) {
            Words words(std::uniform_int_distribution<std::size_t>(0, 9)(random));
            for (std::uint32_t& w : words) w = static_cast<std::uint32_t>(random());
            taken.push_back({pool.take(words), words});
        }
        if (!taken.empty() && random() % 16 == 0) long_held.push_back(taken.front());
        if (long_held.size() > 20) long_held.erase(long_held.begin());
        frames.push_back(std::move(taken));
        std::size_t held = long_held.size();
        for (const std::vector<Holder>& f : frames) {
            held += f.size();
            for (const Holder& h : f) ASSERT_EQ(*h.list, h.words);
        }
        for (const Holder& h : long_held) ASSERT_EQ(*h.list, h.words);
        most_held = std::max(most_held, held);
        if (frames.size() > 6) frames.pop_front();
    }
    ASSERT_LT(most_held, WordListPool::LOOKS_PER_FRAME);
    EXPECT_LE(pool.size(), most_held);
    EXPECT_GT(most_held, 0u);
}

}  // namespace
}  // namespace brov::hosts::cod1

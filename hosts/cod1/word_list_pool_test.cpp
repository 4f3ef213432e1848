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

// A frame's takes name the record they build; when that record is built
// over again, the lists its last build took and let go of are taken first,
// though the walk would come to another free list before them, and one of
// them still held elsewhere is passed over with its words kept.
TEST(WordListPool, ABatchTakesTheListsItsRecordLetGoOfFirst) {
    WordListPool pool;
    int record_a = 0;
    int record_b = 0;
    pool.begin_frame(&record_a);
    WordListPool::Shared a = pool.take(Words{1});
    pool.begin_frame(&record_b);
    WordListPool::Shared b1 = pool.take(Words{2});
    WordListPool::Shared b2 = pool.take(Words{3});
    WordListPool::Shared b3 = pool.take(Words{4});
    const auto* b1_list = b1.get();
    const auto* b3_list = b3.get();
    // Record b is cleared but for one list a newer frame shares; record a
    // is let go of too, and the walk goes on from its list.
    const WordListPool::Shared shared_on = b2;
    a.reset();
    b1.reset();
    b2.reset();
    b3.reset();
    const std::size_t before = pool.looks();
    pool.begin_frame(&record_b);
    const WordListPool::Shared first = pool.take(Words{5});
    const WordListPool::Shared second = pool.take(Words{6});
    EXPECT_EQ(first.get(), b1_list);
    EXPECT_EQ(second.get(), b3_list);
    EXPECT_EQ(*first, Words{5});
    EXPECT_EQ(*second, Words{6});
    EXPECT_EQ(*shared_on, Words{3});
    // Three of the batch's lists looked at for two takes.
    EXPECT_EQ(pool.looks() - before, 3u);
    // With the batch's lists used up, the walk finds record a's.
    const WordListPool::Shared third = pool.take(Words{7});
    EXPECT_EQ(*third, Words{7});
    EXPECT_EQ(pool.size(), 4u);
}

// Frames built over a ring of records as the server builds them: each
// frame's moving states take new lists, a still state keeps its list, and a
// record is built over once nothing else holds it. Every list held reads
// what it was taken with; once the ring is full the pool makes no more
// lists and each take looks at one list.
TEST(WordListPool, ARingOfRecordsTakesOneLookPerList) {
    constexpr std::size_t RECORDS = 6;
    constexpr std::size_t MOVERS = 20;
    struct Record {
        std::vector<WordListPool::Shared> lists;
        std::vector<Words> words;
    };
    std::vector<Record> records(RECORDS);
    WordListPool pool;
    WordListPool::Shared still = pool.take(Words{42});
    std::mt19937 random(7);
    std::size_t steady_looks = 0;
    std::size_t steady_size = 0;
    for (std::size_t frame = 0; frame < 60; ++frame) {
        Record& record = records[frame % RECORDS];
        record.lists.clear();
        record.words.clear();
        if (frame == 30) {
            steady_looks = pool.looks();
            steady_size = pool.size();
        }
        pool.begin_frame(&record);
        for (std::size_t k = 0; k < MOVERS; ++k) {
            Words words(1 + random() % 6);
            for (std::uint32_t& w : words) w = static_cast<std::uint32_t>(random());
            record.lists.push_back(pool.take(words));
            record.words.push_back(words);
        }
        record.lists.push_back(still);
        record.words.push_back(Words{42});
        for (const Record& r : records) {
            for (std::size_t k = 0; k < r.lists.size(); ++k) ASSERT_EQ(*r.lists[k], r.words[k]);
        }
    }
    EXPECT_EQ(pool.size(), steady_size);
    EXPECT_EQ(pool.size(), RECORDS * MOVERS + 1);
    EXPECT_EQ(pool.looks() - steady_looks, 30 * MOVERS);
}

}  // namespace
}  // namespace brov::hosts::cod1

/*
 * Checks that probe keys distinguish single-bit differences, that a remembered spot is not probed
 * again, and that a full map is emptied without touching its neighbour. A counter inside the probe
 * callback shows whether the memo answered by itself.
 */
#include "bots/cod4/probe_memo.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace brov::bots::cod4 {
namespace {

TEST(Cod4ProbeMemo, KeysAreTheExactBitsOfTheSpot) {
    EXPECT_EQ(probe_key({1.5f, -2.0f, 3.0f}), probe_key({1.5f, -2.0f, 3.0f}));
    EXPECT_NE(probe_key({0.0f, 0.0f, 0.0f}), probe_key({-0.0f, 0.0f, 0.0f}));
    const float x = 100.0f;
    // Adding one to the bit pattern gives the next representable float above 100, the smallest
    // change a coordinate can have.
    const float next = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 1);
    EXPECT_NE(probe_key({x, 0.0f, 0.0f}), probe_key({next, 0.0f, 0.0f}));
    EXPECT_NE(probe_key({0.0f, 0.0f, x}), probe_key({0.0f, 0.0f, next}));
}

TEST(Cod4ProbeMemo, OneSpotIsProbedOnce) {
    ProbeMemo memo;
    int probes = 0;
    const auto probe = [&] {
        ++probes;
        return std::array<std::uint8_t, 8>{1, 0, 0, 1, 0, 0, 0, 1};
    };
    const ProbeKey spot = probe_key({10.0f, 20.0f, 30.0f});
    EXPECT_EQ(memo_probe(memo.blocked, spot, probe), (std::array<std::uint8_t, 8>{1, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(memo_probe(memo.blocked, spot, probe), (std::array<std::uint8_t, 8>{1, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(probes, 1);
    // Both maps take the same key type, so this shows the answer went only into the map that was
    // passed.
    EXPECT_EQ(memo.walls.size(), 0u);
}

TEST(Cod4ProbeMemo, AFullMapEmptiesInOneStepAndLeavesTheOtherAlone) {
    ProbeMemo memo;
    memo.blocked.insert(probe_key({-1.0f, 0.0f, 0.0f}), {});
    for (std::uint32_t i = 0; i < PROBE_MEMO_LIMIT; ++i) {
        memo.walls.insert(probe_key({static_cast<float>(i), 0.0f, 0.0f}), WallProbes{});
    }
    ASSERT_EQ(memo.walls.size(), PROBE_MEMO_LIMIT);
    // The map holds the whole numbers from 0 to 16383, so 0.5 is a new key and forces the
    // emptying.
    const ProbeKey extra = probe_key({0.5f, 0.0f, 0.0f});
    int probes = 0;
    (void)memo_probe(memo.walls, extra, [&] {
        ++probes;
        return WallProbes{};
    });
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(memo.walls.size(), 1u);
    EXPECT_NE(memo.walls.find(extra), nullptr);
    EXPECT_EQ(memo.blocked.size(), 1u);
    // A key the full map already holds is answered, not re-inserted.
    ProbeMemoMap<int> small;
    for (std::uint32_t i = 0; i < PROBE_MEMO_LIMIT; ++i)
        small.insert(probe_key({0.0f, static_cast<float>(i), 0.0f}), 1);
    // The callback would return 2, so getting 1 proves the stored value was used.
    EXPECT_EQ(memo_probe(small, probe_key({0.0f, 7.0f, 0.0f}), [] { return 2; }), 1);
    EXPECT_EQ(small.size(), PROBE_MEMO_LIMIT);
}

}  // namespace
}  // namespace brov::bots::cod4

/*
 * Covers the walk point memo through its lookup function: no graph, a repeated pair, a new
 * generation and a search that finds nothing. Graphs with different single points show which graph
 * an answer came from, and the cache's size shows what was remembered.
 */
#include "bots/cod1/walk_points.h"

#include <gtest/gtest.h>

#include "nav/graph_testing.h"

namespace brov::bots::cod1 {
namespace {

// The corners' heights differ, so a midpoint at height 10 proves the first corner's is kept; an
// average would give 50.
const math::Vec3 BOX_LO{0, 0, 10};
const math::Vec3 BOX_HI{200, 100, 90};

TEST(WalkPoints, WithoutAGraphThePlainMidpointKeepsTheFirstHeightAndNothingIsRemembered) {
    WalkPointCache cache;
    EXPECT_EQ(walk_point_between(cache, nullptr, 1, BOX_LO, BOX_HI), (math::Vec3{100, 50, 10}));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(WalkPoints, AnsweredPairsComeFromTheMemo) {
    const nav::NavGraph first = nav::testing::finished_graph_from({{150, 40, 10}});
    const nav::NavGraph other = nav::testing::finished_graph_from({{20, 80, 10}});
    WalkPointCache cache;
    EXPECT_EQ(walk_point_between(cache, &first, 3, BOX_LO, BOX_HI), (math::Vec3{150, 40, 10}));
    EXPECT_EQ(cache.size(), 1u);
    // The same generation: the remembered answer, not a search of `other`.
    EXPECT_EQ(walk_point_between(cache, &other, 3, BOX_LO, BOX_HI), (math::Vec3{150, 40, 10}));
    // A pair that differs in one coordinate's bits is a new pair.
    EXPECT_EQ(walk_point_between(cache, &other, 3, BOX_LO, {200, 100, 90.0001f}), (math::Vec3{20, 80, 10}));
    // 90.0001f is a different float from 90, so the second answer sits beside the first.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(WalkPoints, ANewGraphGenerationForgetsTheOldAnswers) {
    const nav::NavGraph first = nav::testing::finished_graph_from({{150, 40, 10}});
    const nav::NavGraph rebuilt = nav::testing::finished_graph_from({{20, 80, 10}});
    WalkPointCache cache;
    EXPECT_EQ(walk_point_between(cache, &first, 3, BOX_LO, BOX_HI), (math::Vec3{150, 40, 10}));
    EXPECT_EQ(walk_point_between(cache, &rebuilt, 4, BOX_LO, BOX_HI), (math::Vec3{20, 80, 10}));
    // One entry, not two: the answer of generation 3 went when generation 4 stored its own.
    EXPECT_EQ(cache.size(), 1u);
    cache.clear();
    // Asked under the current generation, so the miss comes from `clear` and not from a generation
    // mismatch.
    EXPECT_EQ(cache.find(4, BOX_LO, BOX_HI), nullptr);
}

TEST(WalkPoints, AGraphWithoutAnAnswerGivesTheMidpointAndRemembersIt) {
    const nav::NavGraph empty = nav::testing::finished_graph_from({});
    WalkPointCache cache;
    EXPECT_EQ(walk_point_between(cache, &empty, 1, BOX_LO, BOX_HI), (math::Vec3{100, 50, 10}));
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace brov::bots::cod1

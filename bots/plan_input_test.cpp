/*
 * Checks the plan inputs from their parts up to the gathered whole: avoid lists around script
 * brushes, the fall height by health, and what gather_plan_input takes from a record. The brush
 * tests share the tracker of two_brushes, whose prepared full list deliberately differs from what
 * its brushes would add up to, so a result shows whether it was prepared or built. Distances and
 * health values sit right at the limits.
 */
#include "bots/plan_input.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace brov::bots {
namespace {

AvoidList nodes_of(std::vector<std::uint32_t> nodes) {
    return std::make_shared<const std::vector<std::uint32_t>>(std::move(nodes));
}

// Brush 1 at the origin with nodes 10 (recorded 100), 11 (311.8), 12
// (311.95) and 13 (400); brush 2 far off with nodes 20 and 11.
ScriptBrushTracker two_brushes() {
    ScriptBrushTracker tracker;
    tracker.brushes[1] = TrackedBrush{{0, 0, 0}, std::vector<std::pair<std::uint32_t, float>>{
                                                     {13, 400.0f}, {10, 100.0f}, {11, 311.8f}, {12, 311.95f}}};
    // Node 11 is listed here too, to give the merge a duplicate. Its huge distance still lies
    // below the float maximum used as the limit of a far brush.
    tracker.brushes[2] = TrackedBrush{{5000, 0, 0}, std::vector<std::pair<std::uint32_t, float>>{{20, 9.0f}, {11, 1e30f}}};
    // Without nodes this brush must not count as near: from (360, 0, 0) it is only 350 away, yet
    // that case expects the full list.
    tracker.brushes[3] = TrackedBrush{{10, 0, 0}, std::nullopt};
    tracker.base_avoid = nodes_of({2});
    tracker.full_avoid = nodes_of({1, 2, 3});
    return tracker;
}

TEST(BrushAvoidList, ANearBrushLeavesTheBotAWayOut) {
    const ScriptBrushTracker tracker = two_brushes();
    struct Case {
        const char* name;
        math::Vec3 position;
        std::vector<std::uint32_t> nodes;
    };
    // In the first case the limit is 359.9 - 48 = 311.9, so brush 1 gives nodes 10 and 11 but not
    // 12 (311.95). In the last it is 300 - 48 = 252, which leaves only node 10, and 11 comes from
    // brush 2.
    const Case cases[] = {
        {"359.9 away: nodes below 311.9, and all of the far brush", {359.9f, 0, 0}, {2, 10, 11, 20}},
        {"360 away counts as far: the full list", {360.0f, 0, 0}, {1, 2, 3}},
        {"360 above counts as far", {100.0f, 0, 360.0f}, {1, 2, 3}},
        {"near both brushes' sides: sorted without duplicates", {0, 300.0f, 0}, {2, 10, 11, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(*brush_avoid_list(tracker, c.position), c.nodes);
    }
}

TEST(BrushAvoidList, PreparedListsAreSharedNotCopied) {
    const ScriptBrushTracker tracker = two_brushes();
    // Comparing two shared pointers compares addresses, so an equal copy of the list would fail
    // here.
    EXPECT_EQ(brush_avoid_list(tracker, math::Vec3{2000, 2000, 0}), tracker.full_avoid) << "the same shared list";
    EXPECT_EQ(brush_avoid_list(tracker, std::nullopt), tracker.base_avoid);
    const ScriptBrushTracker empty;
    EXPECT_EQ(brush_avoid_list(empty, math::Vec3{}), empty.full_avoid);
    EXPECT_TRUE(brush_avoid_list(empty, math::Vec3{})->empty());
}

TEST(BrushAvoidList, ALevelStartEmptiesTheTracker) {
    ScriptBrushTracker tracker = two_brushes();
    reset_script_brush_tracker(tracker);
    EXPECT_TRUE(tracker.brushes.empty());
    EXPECT_TRUE(tracker.base_avoid->empty());
    EXPECT_TRUE(tracker.full_avoid->empty());
}

TEST(AvoidListsEq, SameIndicesMatchSharedOrNot) {
    const AvoidList a = nodes_of({1, 4});
    EXPECT_TRUE(avoid_lists_eq(a, a));
    EXPECT_TRUE(avoid_lists_eq(a, nodes_of({1, 4})));
    // Order counts: the lists are compared element by element, not as sets.
    EXPECT_FALSE(avoid_lists_eq(a, nodes_of({4, 1})));
    EXPECT_FALSE(avoid_lists_eq(a, nodes_of({1})));
}

TEST(SafeFallHeight, RisesWithHealthInTheGamesPercentSteps) {
    const FallDamageHeights heights{256.0f, 480.0f};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::int32_t health;
        std::int32_t max;
        FallDamageHeights heights;
        float height;
    };
    // The expected heights follow the same order of float operations as the function, so exact
    // equality holds. With a range of 224 units, 51 percent adds 114.24 to the minimum of 256.
    const Case cases[] = {
        {"50 of 100 is 51 percent", 50, 100, heights, 256.0f + 224.0f * 51.0f / 100.0f},
        {"100 of 100 is the max height", 100, 100, heights, 480.0f},
        {"0 is the min height", 0, 100, heights, 256.0f},
        {"99 of 100 is 100 percent", 99, 100, heights, 480.0f},
        {"equal heights: infinite", 50, 100, {300.0f, 300.0f}, inf},
        {"a negative min height: infinite", 50, 100, {-1.0f, 300.0f}, inf},
        {"no max health: infinite", 50, 0, heights, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safe_fall_height(c.health, c.max, c.heights), c.height);
    }
}

TEST(GatherPlanInput, CopiesTheRecordsSwitchesWithoutClearingTheReset) {
    std::map<std::uint64_t, BotRecord> bots;
    bots[4].route_reset = 1;
    bots[4].rng = 77;
    const ScriptBrushTracker tracker = two_brushes();
    BotViewRow row;
    row.slot = 4;
    row.view.self.health = 100;
    row.view.self.max_health = 100;
    row.view.self.origin = {2000, 2000, 0};
    const CoverInput cover;
    const PlanInputContext context{&bots, &tracker, {256.0f, 480.0f}, 6};
    const PlanInput input = gather_plan_input(row, &cover, true, context);
    // Third and fourth are gates 1 and 2, each combined with plan_flag_a; the last is the reset
    // set above.
    EXPECT_EQ(input.flags, (RouteRecordFlags{1, 1, 1, 0, 1}));
    EXPECT_EQ(bots[4].route_reset, 1) << "left for the route step to clear";
    EXPECT_EQ(input.safe_fall_height, 480.0f);
    EXPECT_EQ(input.has_client, true);
    EXPECT_EQ(input.route_seed, 77u);
    EXPECT_EQ(input.avoid, tracker.full_avoid);
    EXPECT_EQ(input.level_serial, 6u);
    EXPECT_EQ(input.aux_entry, &cover);
    EXPECT_EQ(input.snapshot, &row.view);

    const PlanInput clientless = gather_plan_input(row, nullptr, false, context);
    EXPECT_EQ(clientless.has_client, false);
    EXPECT_EQ(clientless.avoid, tracker.base_avoid) << "no position without a client";
    // Slot 5 has no record, so the switches are all clear and the seed falls back to 1.
    row.slot = 5;
    const PlanInput recordless = gather_plan_input(row, nullptr, true, context);
    EXPECT_EQ(recordless.flags, (RouteRecordFlags{}));
    EXPECT_EQ(recordless.route_seed, 1u);
}

}  // namespace
}  // namespace brov::bots

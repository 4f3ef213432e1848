/*
 * Pins down the objective choice and its helpers with hand-built records and views. Most tests
 * fill one objective block, check the goal, then change a field or two of the same view and check
 * again, so later expectations depend on the earlier assignments and the order of the steps
 * matters. The later tests pass goals straight to the query helpers, and the last one covers
 * engage readiness.
 */
#include "bots/objective.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/math.h"

namespace brov::bots {
namespace {

// A box 20 units wide in x and y and 20 high, with its walk point in the middle of the floor. Only
// x varies, so an expected goal shows by its x which zone was picked.
ObjectiveZone zone_at(float x) { return ObjectiveZone{{x - 10, -10, 0}, {x + 10, 10, 20}, {x, 0, 0}}; }

// A default view has its search and destroy block tagged absent and no gametype objective, so the
// choice and the four queries must all come out neutral.
TEST(ObjectiveChoice, NoBlocksGiveNoObjectiveAndNeutralQueries) {
    const BotRecord record;
    const BotView view;
    EXPECT_EQ(objective_goal_tag(choose_objective_goal(record, view)), NO_OBJECTIVE_TAG);
    EXPECT_EQ(objective_query_point(record, view), 0);
    EXPECT_FALSE(objective_query_gated(record, view));
    EXPECT_FALSE(objective_query_target(record, view));
    EXPECT_FALSE(objective_query_span(record, view));
}

// The tags are compared as plain numbers, so moving one of these goal kinds to another number
// fails here.
TEST(ObjectiveChoice, GoalTagsFollowTheTable) {
    EXPECT_EQ(objective_goal_tag(StrikeBase{}), 0u);
    EXPECT_EQ(objective_goal_tag(GoTo{}), 3u);
    EXPECT_EQ(objective_goal_tag(UseAt{}), 4u);
    EXPECT_EQ(objective_goal_tag(ReturnTo{}), 11u);
}

// The spread and the bot's own index add up: 4 + 1 = 5, and 5 mod 3 zones is 2, the zone at x =
// 200. The fields set afterwards stay set, which shows the precedence: a rally point beats the
// zones, and a planted bomb beats the rally point.
TEST(ObjectiveChoice, AttackerEntersTheSpreadZone) {
    BotRecord record;
    record.spread_index = 1;
    BotView view;
    view.sd_objective.tag = SD_INPUTS;
    view.sd_objective.bomb_zones = {zone_at(0), zone_at(100), zone_at(200)};
    view.sd_objective.spread = 4;
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(EnterZone{zone_at(200)}));
    view.sd_objective.rally_point = math::Vec3{1, 2, 3};
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(GoTo{{1, 2, 3}, 96.0f, 0}));
    view.sd_objective.planted = PlantedBomb{{5, 5, 5}, {5, 5, 15}};
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(GoTo{{5, 5, 5}, 96.0f, 1}));
}

// The tolerance is 16 while the use counter is strictly between 0 and 100, and 48 at either end.
// The rows 0, 1, 99 and 100 hold both boundaries in place.
TEST(ObjectiveChoice, DefuserUsesThePlantedBomb) {
    BotView view;
    view.sd_objective.tag = SD_INPUTS;
    view.sd_objective.defender = true;
    view.sd_objective.defuser = true;
    view.sd_objective.planted = PlantedBomb{{5, 5, 5}, {5, 5, 15}};
    const struct {
        std::int32_t use_counter;
        float tolerance;
    } cases[] = {{50, 16.0f}, {0, 48.0f}, {100, 48.0f}, {1, 16.0f}, {99, 16.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use_counter);
        BotRecord record;
        record.use_counter = c.use_counter;
        EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(UseAt{{5, 5, 5}, {5, 5, 15}, c.tolerance, 210}));
    }
    // The same defender without the defuser role goes to the bomb's origin instead of using it.
    view.sd_objective.defuser = false;
    EXPECT_EQ(choose_objective_goal(BotRecord{}, view), ObjectiveGoal(GoTo{{5, 5, 5}, 96.0f, 2}));
}

// With two zones, index 1 is valid and wins over the spread. Index 2 is out of range, so the
// spread decides: 0 + 2 = 2, and 2 mod 2 is 0, the zone at x = 0.
TEST(ObjectiveChoice, DefenderGuardsThePreferredOrTheSpreadZone) {
    BotRecord record;
    record.spread_index = 2;
    BotView view;
    view.sd_objective.tag = SD_PREFERRED_ZONE;
    view.sd_objective.defender = true;
    view.sd_objective.bomb_zones = {zone_at(0), zone_at(100)};
    view.sd_objective.preferred_zone = 1;
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(GoTo{{100, 0, 0}, 0.0f, 1}));
    view.sd_objective.preferred_zone = 2;  // past the zones: the spread decides
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(GoTo{{0, 0, 0}, 0.0f, 1}));
}

// No post bit is set at first, yet a post on the ring is still expected: 40 units from the box
// centre at 45 degrees, about (128.3, 228.3, 30).
TEST(ObjectiveChoice, RetrievalPostRing) {
    BotRecord record;
    record.spread_index = 11;
    BotView view;
    RetrievalObjectiveView re;
    RetrievalEntry e;
    e.box_centre = math::Vec3{100, 200, 30};
    re.entries = {e};
    view.retrieval_objective = re;
    const ObjectiveGoal goal = choose_objective_goal(record, view);
    ASSERT_TRUE(std::holds_alternative<Post>(goal));
    float s = 0;
    float c = 0;
    // The expected post is compared exactly, so it is built with the project's own `sincosf`;
    // another implementation could differ in the last bit. The distance check further down allows
    // for rounding instead.
    math::sincosf(0.7853982f, s, c);
    EXPECT_EQ(std::get<Post>(goal).post, (math::Vec3{100 + 40 * c, 200 + 40 * s, 30}));
    EXPECT_NEAR(std::hypot(std::get<Post>(goal).post[0] - 100, std::get<Post>(goal).post[1] - 200), 40.0f, 1e-4f);
    // Only the centre free: post 0 is the centre.
    view.retrieval_objective->entries[0].post_slots = 1;
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(Post{{100, 200, 30}, {100, 200, 30}}));
}

// Both boxes are 100 units from the bot, on opposite sides. Swapping the entries flips the result,
// which shows that list order breaks the tie and not the coordinates. Leaving only post 0 free
// keeps each post on its box centre.
TEST(ObjectiveChoice, EqualDistancesKeepTheEarlierCandidate) {
    BotRecord record;
    BotView view;
    RetrievalObjectiveView re;
    RetrievalEntry a;
    a.box_centre = math::Vec3{100, 0, 0};
    a.post_slots = 1;
    RetrievalEntry b = a;
    b.box_centre = math::Vec3{-100, 0, 0};
    re.entries = {a, b};
    view.retrieval_objective = re;
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(Post{{100, 0, 0}, {100, 0, 0}}));
    std::swap(view.retrieval_objective->entries[0], view.retrieval_objective->entries[1]);
    EXPECT_EQ(choose_objective_goal(record, view), ObjectiveGoal(Post{{-100, 0, 0}, {-100, 0, 0}}));
}

// The box is 1000 units away. Five seconds at 190 units a second cover 950, too few, so the
// defender goes to the home point; six cover 1140, so it goes to the box. Once the entry is held,
// the marker point is the goal, unless `keep_goto` is set: then it is the walk point, with `reach`
// as the radius.
TEST(ObjectiveChoice, RetrievalDefenderRacesTheReturn) {
    BotView view;
    RetrievalObjectiveView re;
    re.defender = true;
    RetrievalEntry e;
    e.box_centre = math::Vec3{1000, 0, 0};
    e.home_point = math::Vec3{0, 500, 0};
    e.return_seconds_left = 5.0f;  // 950 units of running
    re.entries = {e};
    view.retrieval_objective = re;
    EXPECT_EQ(choose_objective_goal(BotRecord{}, view), ObjectiveGoal(GoTo{{0, 500, 0}, 0.0f, 1}));
    view.retrieval_objective->entries[0].return_seconds_left = 6.0f;
    EXPECT_EQ(choose_objective_goal(BotRecord{}, view), ObjectiveGoal(GoTo{{1000, 0, 0}, 0.0f, 1}));
    view.retrieval_objective->entries[0].held = true;
    view.retrieval_objective->entries[0].walk_point = {7, 7, 7};
    view.retrieval_objective->entries[0].reach = 30.0f;
    view.retrieval_objective->entries[0].marker_point = math::Vec3{8, 8, 8};
    EXPECT_EQ(choose_objective_goal(BotRecord{}, view), ObjectiveGoal(ReturnTo{{8, 8, 8}}));
    BotRecord keeps;
    keeps.keep_goto = true;
    EXPECT_EQ(choose_objective_goal(keeps, view), ObjectiveGoal(GoTo{{7, 7, 7}, 30.0f, 0}));
}

// A radius below 48 is raised to 48 for the inner circle. The outer one is 400 for the small radii
// and 500 for a radius of 200. A radius of 520 gives no area, and neither does mode 4 with a
// radius that otherwise would.
TEST(ObjectiveChoice, QueryTargetCircles) {
    const struct {
        float radius;
        std::uint8_t mode;
        std::optional<std::pair<float, float>> circle;
    } cases[] = {{96.0f, 0, std::pair{96.0f, 400.0f}},
                 {200.0f, 0, std::pair{200.0f, 500.0f}},
                 {0.0f, 0, std::pair{48.0f, 400.0f}},
                 {520.0f, 0, std::nullopt},
                 {96.0f, 4, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.radius << " mode " << int(c.mode));
        const std::optional<ObjectiveQueryArea> area = goal_target_area(BotRecord{}, GoTo{{3, 3, 3}, c.radius, c.mode});
        if (!c.circle) {
            EXPECT_FALSE(area);
            // Rows without a circle end here, since the checks below dereference the area.
            continue;
        }
        ASSERT_TRUE(area);
        EXPECT_EQ(*area, ObjectiveQueryArea(CircleArea{{3, 3, 3}, c.circle->first, c.circle->second}));
    }
}

TEST(ObjectiveChoice, MarkedPointsAndTheOtherQueries) {
    BotRecord record;
    const ObjectiveGoal hold = HoldZone{zone_at(0)};
    EXPECT_TRUE(goal_gated(record, hold));
    EXPECT_EQ(goal_target_area(record, hold), std::optional<ObjectiveQueryArea>(zone_at(0)));
    EXPECT_FALSE(goal_span_area(record, hold));
    // A marked point turns the zone query into a circle around the zone's walk point and lifts the
    // gate. It also gives `EnterZone` a span area, while `StandAt` still has none.
    record.marked_point = math::Vec3{31, 0, 0};
    EXPECT_FALSE(goal_gated(record, hold));
    EXPECT_EQ(goal_target_area(record, hold), std::optional<ObjectiveQueryArea>(CircleArea{{0, 0, 0}, 48, 400}));
    EXPECT_EQ(goal_span_area(record, EnterZone{zone_at(100)}),
              std::optional<ObjectiveQueryArea>(CircleArea{{100, 0, 0}, 48, 400}));
    EXPECT_FALSE(goal_span_area(record, StandAt{{0, 0, 0}}));
    // Both radio extents shrink by 16: 100 to 84 and 50 to 34.
    EXPECT_EQ(goal_target_area(BotRecord{}, HoldRadio{{1, 1, 1}, 100, 50, {1, 1, 1}}),
              std::optional<ObjectiveQueryArea>(HoldRadio{{1, 1, 1}, 84, 34, {1, 1, 1}}));

    BotRecord modes;
    EXPECT_EQ(goal_use_mode(modes, GoTo{{}, 0, 2}), 2);
    // With `use_mode_on` at 2, mode 2 gives 0 while mode 1 passes through.
    modes.use_mode_on = 2;
    EXPECT_EQ(goal_use_mode(modes, GoTo{{}, 0, 2}), 0);
    EXPECT_EQ(goal_use_mode(modes, GoTo{{}, 0, 1}), 1);
    modes.use_mode_on = 0;
    EXPECT_EQ(goal_use_mode(modes, GoTo{{}, 0, 3}), 0);
    EXPECT_EQ(goal_use_mode(modes, GoTo{{}, 0, 4}), 4);
    EXPECT_EQ(goal_use_mode(modes, StandAt{}), 0);
}

TEST(ObjectiveChoice, EngageReadiness) {
    BotRecord record;
    BotView view;
    view.hunt_kind = 0;
    record.step_kind = 20;
    record.step_radius_sq = 1e9f;
    EXPECT_TRUE(check_engage_ready(record, view, false));
    view.hunt_kind = 1;
    EXPECT_FALSE(check_engage_ready(record, view, false));
    EXPECT_TRUE(check_engage_ready(record, view, true));
    // The radius is squared: 100 stands for 10 units, so an anchor 10 away passes on the boundary
    // and one 15 away (225) fails.
    record.step_radius_sq = 100.0f;
    record.step_anchor = {10, 0, 0};
    EXPECT_TRUE(check_engage_ready(record, view, false));
    record.step_anchor = {15, 0, 0};
    EXPECT_FALSE(check_engage_ready(record, view, false));
    record.step_kind = 3;
    record.step_anchor = {0, 0, 0};
    EXPECT_FALSE(check_engage_ready(record, view, false));
    // Flat distance and height are judged apart: 23 across and 47 up is ready, though over 52
    // units away in a straight line, while 24 across on the level is not.
    view.flee_result = FoundPoint{true, {23, 0, 47}};
    EXPECT_TRUE(check_engage_ready(record, view, false));
    view.flee_result = FoundPoint{true, {24, 0, 0}};
    EXPECT_FALSE(check_engage_ready(record, view, false));
    record.probe_hold = 1;
    EXPECT_TRUE(check_engage_ready(record, view, false));
}

}  // namespace
}  // namespace brov::bots

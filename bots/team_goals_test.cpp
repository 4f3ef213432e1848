/*
 * Checks the goal code from its small helpers up to whole passes over a tick's entries. The helper
 * tests sit on the exact limits, while the pass tests build a state and a team list, run
 * cod2_team_objective_goals and read the result from the entries' views. Most run without a graph,
 * where answers follow from the input geometry alone. The tests of the team plans keep bots inside
 * or outside one box to steer who can be a mate.
 */
#include "bots/team_goals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/hash.h"
#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

// Both movement flags are set because team_objective_goals tests the boxes just for bots that have
// them; a test clears one to take a bot out.
BotTickEntry moving_bot(std::uint64_t client, const math::Vec3& origin) {
    BotTickEntry e;
    e.client = client;
    e.view.target.tag = 1;
    e.view.origin = origin;
    e.view.alive_and_moving = true;
    e.view.pm_normal_linked = true;
    return e;
}

TEST(BotInGoalBox, TheInsetBoundsOrNearTheAnswerPoint) {
    // The answer point lies far outside the box, so each case can pass by one rule alone: the
    // inset bounds or the distance to the answer.
    const GoalBox box{true, {0, 0, 0}, {100, 100, 50}, {200, 200, 0}};
    struct Case {
        const char* what;
        math::Vec3 at;
        bool inside;
    };
    // The rows sit next to the limits. A head 70 above feet at -70 just touches the floor at 0,
    // while 16 across and 32 up fail because both comparisons are strict.
    const Case cases[] = {
        {"inside the inset", {50, 50, 10}, true},
        {"in the 8-unit margin", {4, 50, 10}, false},
        {"head reaches the floor", {50, 50, -70}, true},
        {"above the top", {50, 50, 51}, false},
        {"15 across and 31 above the answer", {215, 200, 31}, true},
        {"16 across", {216, 200, 0}, false},
        {"32 above", {200, 200, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bot_in_goal_box(c.at, box), c.inside);
    }
}

TEST(VehiclePairsWithin1500, StrictDistanceOtherClientsAndFlaggedOnly) {
    // Each entry fails for its own reason: client 0 is the asking bot, client 1 is at exactly 1500
    // units, and client 2 is near enough but not flagged.
    const std::vector<BotInBox> list{{0, {0, 0, 0}, true}, {1, {1500, 0, 0}, true}, {2, {0, 1499, 0}, false}};
    EXPECT_EQ(vehicle_pairs_within_1500(list, 0, {0, 0, 0}), std::nullopt);
    // Both are 1499 units away, a squared distance of 2247001, so the earlier entry has to win.
    const std::vector<BotInBox> closer{{1, {1499, 0, 0}, true}, {3, {0, 1499, 0}, true}};
    const auto mate = vehicle_pairs_within_1500(closer, 0, {0, 0, 0});
    ASSERT_TRUE(mate.has_value());
    EXPECT_EQ(mate->client, 1u);
}

TEST(PointGoalAnswer, TheCacheAnswersEvenAfterTheGraphChangedAndWithoutAGraphNothingIsCached) {
    nav::BotNavState nav;
    const ObjectivePoint point{{40, 0, 0}, 1, 200};
    // Without a graph the point comes back uncached; a cached one would hide the graph that is set
    // next.
    EXPECT_EQ(point_goal_answer(nav, point), point.point);
    EXPECT_TRUE(nav.point_goal_cache.empty());
    nav.nav_graph = std::make_shared<const nav::NavGraph>(
        nav::testing::finished_graph_from({{0, 0, 0}, {32, 0, 0}}, {{0, 1}, {1, 0}}, 32.0f));
    // The search radius is 200 - 32 = 168, and the node at 32 is the nearer one to the point at
    // 40.
    const math::Vec3 first = point_goal_answer(nav, point);
    EXPECT_EQ(first, (math::Vec3{32, 0, 0}));
    ASSERT_EQ(nav.point_goal_cache.size(), 1u);
    // The new graph has no node at 32, so getting that answer again proves that it came from the
    // cache.
    nav.nav_graph =
        std::make_shared<const nav::NavGraph>(nav::testing::finished_graph_from({{64, 0, 0}}, {}, 32.0f));
    EXPECT_EQ(point_goal_answer(nav, point), first);
    EXPECT_EQ(nav.point_goal_cache.size(), 1u);
}

TEST(Cod2TeamObjectiveGoals, PointGoalsOwnPointAndTeamOrdinals) {
    nav::BotNavState nav;
    ObjectiveListState list;
    list.sub_kind = 2;
    list.copied_value = 77;
    list.point = ObjectivePoint{{5, 6, 7}, 2, 100};
    const Cod2ObjectiveState state = list;
    const std::vector<std::uint32_t> teams{1, 2, 1, 0};
    // The entries are out of client order on purpose of the check: client 2 comes first yet must
    // get ordinal 1, because client 0 is on its team.
    std::vector<BotTickEntry> entries{moving_bot(2, {}), moving_bot(0, {}), moving_bot(1, {}),
                                      moving_bot(3, {}), moving_bot(9, {})};
    cod2_team_objective_goals(nav, {state, teams, 0, {}, {}}, entries);
    ASSERT_TRUE(entries[0].view.objective && entries[1].view.objective && entries[2].view.objective);
    EXPECT_FALSE(entries[3].view.objective);  // team 0
    EXPECT_FALSE(entries[4].view.objective);  // past the team list
    EXPECT_EQ(entries[0].view.objective->team_ordinal, 1u);
    EXPECT_EQ(entries[1].view.objective->team_ordinal, 0u);
    // The point belongs to team 2, which is the team of client 1 and not of client 0.
    EXPECT_EQ(entries[2].view.objective->own_point, PointSide::Own);
    EXPECT_EQ(entries[1].view.objective->own_point, PointSide::Other);
    EXPECT_EQ(entries[1].view.objective->tag, OBJECTIVE_POINT_GOAL);
    EXPECT_EQ(entries[1].view.objective->answer_point, (math::Vec3{5, 6, 7}));
    // The goal code does not set this field, so 72 is what a fresh BotObjective holds.
    EXPECT_EQ(entries[1].view.objective->arrive_radius, 72.0f);
    EXPECT_EQ(entries[1].view.objective->copied_value, 77u);
}

TEST(Cod2TeamObjectiveGoals, ObjectiveGoalsNameTheHolderAndTheLoneBot) {
    nav::BotNavState nav;
    ObjectiveListState list;
    ObjectiveRecord axis_flag;
    axis_flag.team = 1;
    axis_flag.main = {{0, 0, 0}, {64, 64, 64}};
    ObjectiveRecord allies_flag = axis_flag;
    allies_flag.team = 2;
    // Tag 1 with client 0: the allies' objective is held by the axis bot.
    allies_flag.holder = {1, 0};
    list.objectives = {axis_flag, allies_flag};
    const Cod2ObjectiveState state = list;
    // Client 2 has no entry but still counts as a teammate of client 1, which is why client 1 is
    // not alone.
    const std::vector<std::uint32_t> teams{1, 2, 2};
    std::vector<std::optional<math::Vec3>> origins{math::Vec3{1, 2, 3}, math::Vec3{}, math::Vec3{}};
    std::vector<BotTickEntry> entries{moving_bot(0, {}), moving_bot(1, {})};
    cod2_team_objective_goals(nav, {state, teams, 0, origins, {}}, entries);
    const auto& mine = entries[0].view.objective->list_goal;
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->held_by_self);
    // Client 0 has an origin in the list, yet the holder is the bot itself, so it is not reported
    // as seen.
    EXPECT_FALSE(mine->holder_seen);
    EXPECT_TRUE(mine->alone_in_team);
    // Without a graph the entry point is the middle of the box at floor height: 64 / 2 on x and y,
    // 0 on z.
    EXPECT_EQ(mine->own_main.answer, (math::Vec3{32, 32, 0}));
    const auto& theirs = entries[1].view.objective->list_goal;
    ASSERT_NE(theirs, nullptr);
    EXPECT_FALSE(theirs->held_by_self);
    EXPECT_FALSE(theirs->alone_in_team);
    EXPECT_FALSE(theirs->holder_seen);  // their enemy objective is unheld
    // Two bots look up two main boxes each, but all four have the same bounds and share one cache
    // entry. The absent optional boxes add none.
    EXPECT_EQ(nav.box_entry_cache.size(), 1u);
}

TEST(Cod2TeamObjectiveGoals, TeamPlansRankTheSecondTeamByHashAndPickMatesAndTheNearest) {
    nav::BotNavState nav;
    TeamObjectivesState teams_state;
    teams_state.first_team = "axis";
    teams_state.second_team = "allies";
    teams_state.boxes = {nav::NavBox{{0, 0, 0}, {100, 100, 100}}};
    const Cod2ObjectiveState state = teams_state;
    const std::vector<std::uint32_t> teams{1, 1, 2, 2, 2, 1};
    // Bots 0 and 1 stand in the box, 10 units apart. Bot 5 stands outside it, 1550 - 50 = 1500
    // units from bot 1.
    std::vector<BotTickEntry> entries{moving_bot(0, {50, 50, 0}), moving_bot(1, {50, 60, 0}),
                                      moving_bot(2, {}),          moving_bot(3, {}),
                                      moving_bot(4, {}),          moving_bot(5, {1550, 60, 0})};
    entries[0].view.alive_and_moving = false;
    const std::uint32_t seed = 9;
    cod2_team_objective_goals(nav, {state, teams, seed, {}, {}}, entries);
    for (const BotTickEntry& e : entries) ASSERT_TRUE(e.view.team_plan.has_value()) << e.client;
    // Repeats the hash input of the code under test, so the expected ordinals follow the seed and
    // team instead of being fixed numbers.
    const auto base_of = [&](std::uint64_t team) {
        const std::uint64_t mix = (team << 32) ^ (std::uint64_t{seed} << 40);
        return std::pair{splitmix64(~mix) & 1u, mix};
    };
    // Second team: ranked by hash, lower hashes first.
    const auto [base2, mix2] = base_of(2);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> by_hash;
    for (const std::uint64_t c : {2u, 3u, 4u}) by_hash.push_back({splitmix64(c ^ mix2), c});
    // Sorting the pairs orders by hash and then by client number, the same tie rule as in the
    // plan.
    std::sort(by_hash.begin(), by_hash.end());
    for (std::size_t rank = 0; rank < by_hash.size(); ++rank) {
        SCOPED_TRACE(by_hash[rank].second);
        const TeamObjectivesPlan& plan = *entries[by_hash[rank].second].view.team_plan;
        EXPECT_EQ(plan.team_ordinal, base2 + rank);
        EXPECT_TRUE(plan.second_team);
        // Mates are looked for in the first team's branch, so the second team has none wherever
        // its bots stand.
        EXPECT_FALSE(plan.has_mate);
    }
    // First team: the base, and the mate in a box within 1500 units. Bot 0
    // is not moving, so it is in no box: bot 1 has no mate; bot 0 has bot 1;
    // bot 5 is exactly 1500 from bot 1 and gets none.
    const auto [base1, mix1] = base_of(1);
    EXPECT_EQ(entries[0].view.team_plan->team_ordinal, base1);
    EXPECT_TRUE(entries[0].view.team_plan->has_mate);
    EXPECT_EQ(entries[0].view.team_plan->mate_point, (math::Vec3{50, 60, 0}));
    EXPECT_FALSE(entries[1].view.team_plan->has_mate);
    EXPECT_FALSE(entries[5].view.team_plan->has_mate);
    // Without an area every distance is 0: the team's lowest moving client.
    EXPECT_FALSE(entries[0].view.team_plan->nearest_to_area);
    // Bot 0 has the lowest number but is not moving, so bot 1 wins the tie at distance 0.
    EXPECT_TRUE(entries[1].view.team_plan->nearest_to_area);
    EXPECT_FALSE(entries[5].view.team_plan->nearest_to_area);
    EXPECT_TRUE(entries[2].view.team_plan->nearest_to_area);
    EXPECT_EQ(entries[2].view.plan_kind, PLAN_TEAM_OBJECTIVES);
    ASSERT_EQ(entries[2].view.team_plan->boxes.size(), 1u);
}

TEST(Cod2TeamObjectiveGoals, ABotRecordNotInStateOneCountsLowerTeammatesAndGetsNoMate) {
    nav::BotNavState nav;
    TeamObjectivesState teams_state;
    teams_state.first_team = "axis";
    teams_state.second_team = "allies";
    teams_state.boxes = {nav::NavBox{{0, 0, 0}, {100, 100, 100}}};
    const Cod2ObjectiveState state = teams_state;
    const std::vector<std::uint32_t> teams{1, 1, 1};
    // Clients 0 and 1 have no record and take the same path as state 1; client 2 has state 0.
    const std::vector<std::optional<std::uint8_t>> states{std::nullopt, std::nullopt, 0};
    std::vector<BotTickEntry> entries{moving_bot(0, {50, 50, 0}), moving_bot(1, {50, 60, 0}),
                                      moving_bot(2, {60, 60, 0})};
    cod2_team_objective_goals(nav, {state, teams, 0, {}, states}, entries);
    // Clients 0 and 1 are below it. The hashed base could give 0 or 1 at most, so a 2 shows that
    // the counting branch ran.
    EXPECT_EQ(entries[2].view.team_plan->team_ordinal, 2u);
    // All three bots are in the box and close together, so the state alone keeps the mate away.
    EXPECT_FALSE(entries[2].view.team_plan->has_mate);
    EXPECT_TRUE(entries[1].view.team_plan->has_mate);
}

}  // namespace
}  // namespace brov::bots

#include "bots/route_survey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "bots/follower_drivers.h"
#include "bots/path_step.h"
#include "bots/route_step.h"
#include "nav/follower_testing.h"
#include "nav/graph_testing.h"

namespace brov::bots {
namespace {

PlayerView survey_view(const math::Vec3& origin, bool alive = true, bool on_ladder = false) {
    PlayerView view;
    view.origin = origin;
    view.velocity = {1, 2, 3};
    view.alive = alive;
    view.on_ground = true;
    view.on_ladder = on_ladder;
    return view;
}

TEST(RouteSurvey, EveryListFromTheFramesFacts) {
    // Clients 0 and 1 are bots of team 1 and 2, client 2 a human of team 1
    // on a ladder, client 3 a dead bot and client 4 a bot without a side.
    const std::vector<std::int32_t> teams{1, 2, 1, 1, 0, -1};
    const std::vector<RouteSurveyPlayer> players{{0, survey_view({0, 0, 0})},
                                                 {1, survey_view({10, 0, 0})},
                                                 {2, survey_view({20, 0, 0}, true, true)},
                                                 {3, survey_view({30, 0, 0}, false)},
                                                 {4, survey_view({40, 0, 0})}};
    const std::vector<RouteSurveyBot> bots{{0, false}, {1, true}, {3, false}, {4, false}};
    std::map<std::uint64_t, nav::FollowerState> routes;
    routes[0].path = {5, 2, 7};
    routes[0].give_way_points = {{1, 1, 1}, {2, 2, 2}};
    // A route of one node publishes no pairs.
    routes[1].path = {4};
    routes[4].give_way_points = {{4, 4, 4}};
    const std::vector<std::pair<std::uint64_t, StuckCounter>> stuck{{1, StuckCounter{{}, 12, {}, 3}}};

    const std::shared_ptr<const FrameRouteSurvey> built = build_route_survey(teams, players, bots, routes, stuck);
    const BotRouteSurvey& survey = built->survey;
    EXPECT_EQ(survey.team_of_client, (std::vector<std::uint32_t>{1, 2, 1, 1, 0, 0}));
    EXPECT_EQ(survey.solo_clients, (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(survey.spread_set, (std::vector<std::uint64_t>{1}));
    ASSERT_EQ(survey.bot_routes.size(), 1u);
    EXPECT_EQ(survey.bot_routes[0].client, 0u);
    EXPECT_EQ(survey.bot_routes[0].team, 1u);
    EXPECT_EQ(survey.bot_routes[0].pairs, (std::vector<nav::NodePair>{{5, 2}, {2, 7}}));
    ASSERT_EQ(survey.bots_on_ladders.size(), 1u);
    EXPECT_EQ(survey.bots_on_ladders[0].client, 2u);
    std::vector<std::uint64_t> off;
    for (const nav::BotPeerMotion& body : survey.bots_off_ladders) off.push_back(body.client);
    // The dead bot is no body; the human is one.
    EXPECT_EQ(off, (std::vector<std::uint64_t>{0, 1, 4}));
    EXPECT_EQ(survey.bots_off_ladders[1].position, (math::Vec3{10, 0, 0}));
    EXPECT_EQ(survey.bots_off_ladders[1].velocity, (math::Vec3{1, 2, 3}));
    EXPECT_TRUE(survey.objective_pairs.empty());
    ASSERT_EQ(built->give_way_points.size(), 3u);
    EXPECT_EQ(built->give_way_points[1].client, 0u);
    EXPECT_EQ(built->give_way_points[1].point, (math::Vec3{2, 2, 2}));
    EXPECT_EQ(built->give_way_points[2].client, 4u);

    ASSERT_EQ(survey.step_state, &built->step_state);
    const auto* step = std::any_cast<PathStepSurvey>(&built->step_state);
    ASSERT_NE(step, nullptr);
    // The bots' own views, the dead one's too; not the human's.
    EXPECT_EQ(step->views.size(), 4u);
    EXPECT_FALSE(step->views.contains(2));
    ASSERT_EQ(step->stuck.size(), 1u);
    EXPECT_EQ(step->stuck[0].first, 1u);
    EXPECT_EQ(step->stuck[0].second.near_count, 12u);
    EXPECT_EQ(step->stuck[0].second.far_count, 3u);
}

// Bot 1 at x = -20 on a line of nodes along +x, going to its far end, and
// its teammate 2 standing still at x = 20, between it and the next node.
struct BlockedRouteStep {
    nav::NavGraph graph = nav::testing::finished_graph_from(
        {{0, 0, 0}, {48, 0, 0}, {96, 0, 0}, {144, 0, 0}, {192, 0, 0}},
        {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 2}, {3, 4}, {4, 3}});
    std::vector<std::int32_t> teams{0, 1, 1};
    std::vector<RouteSurveyPlayer> players{{1, PlayerView{{-20, 0, 0}, {}, true, true, false}},
                                           {2, PlayerView{{20, 0, 0}, {}, true, true, false}}};
    nav::FollowerState follower;
    BotView view;

    // `frames` route steps with a survey of the frame each (none when not
    // `surveyed`).
    void run(int frames, bool surveyed) {
        const nav::testing::ScopedGraphMovement movement(graph);
        for (int i = 0; i < frames; ++i) {
            const std::vector<RouteSurveyBot> bots{{1, false}};
            const std::map<std::uint64_t, nav::FollowerState> routes{{1, follower}};
            const std::shared_ptr<const FrameRouteSurvey> survey =
                build_route_survey(teams, players, bots, routes, {});
            view = BotView{};
            view.self.target.tag = 0;
            view.self.origin = {-20, 0, 0};
            view.self.on_ground = true;
            RouteStepInput input;
            input.slot = 1;
            input.view = &view;
            input.goal = ReactionGoal{GOAL_GO_TO, {192, 0, 0}};
            input.survey = surveyed ? survey.get() : nullptr;
            std::uint32_t budget = 4000;
            (void)follow_bot_route(&follow_path_cod2, input, follower, graph, nullptr, budget, std::nullopt,
                                   std::nullopt);
        }
    }
};

TEST(RouteSurvey, ATeammateStandingAheadPutsItsNodeOnTheAvoidListOfTheRouteStep) {
    BlockedRouteStep step;
    // The avoid-list step runs before the core: the first frame, which
    // plans the route, tests nothing.
    step.run(20, true);
    ASSERT_FALSE(step.follower.path.empty());
    EXPECT_EQ(step.follower.path_step.blocked_count, 19u);
    EXPECT_EQ(step.follower.path_step.avoid_countdown, 0u);
    step.run(1, true);
    EXPECT_EQ(step.follower.path_step.avoid_countdown, 199u);
    EXPECT_EQ(*step.follower.path_step.avoid, (std::vector<std::uint32_t>{0}));
    // The follower searches with it.
    EXPECT_EQ(*step.follower.avoid_nodes, (std::vector<std::uint32_t>{0}));

    // Without a survey the bot routes as if alone.
    BlockedRouteStep alone;
    alone.run(21, false);
    ASSERT_FALSE(alone.follower.path.empty());
    EXPECT_EQ(alone.follower.path_step.blocked_count, 0u);
    EXPECT_TRUE(alone.follower.avoid_nodes->empty());
}

}  // namespace
}  // namespace brov::bots

#include "bots/cod1/brain.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "nav/graph_testing.h"

namespace brov::bots::cod1 {
namespace {

// A corridor graph of five nodes 48 units apart, from x = -96 to 96.
struct Corridor {
    nav::NavGraph graph_;
    Corridor() {
        std::vector<math::Vec3> corridor;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
        for (std::uint32_t id = 0; id < 5; ++id) {
            corridor.push_back({48.0f * static_cast<float>(id) - 96.0f, 0, 0});
            if (id > 0) edges.emplace_back(id, id - 1);
        }
        graph_ = nav::testing::finished_graph_from(corridor, edges);
    }
    const nav::NavGraph* graph() const { return &graph_; }
};

TEST(BotBrainCod1, VantageFoundIsKindOneAndTheGoalKeepsItsKindAndPoint) {
    Corridor s;
    BotBrainCod1 brain;
    const math::Vec3 spot{96, 200, 0};
    const auto sees_from = [](const math::Vec3& node) {
        return [node](const math::Vec3& from, const math::Vec3&) { return from == node; };
    };
    EXPECT_EQ(brain.hunt_vantage_search(*s.graph(), {-96, 0, 0}, {96, 0, 0}, sees_from({-96, 0, 0})),
              (bots::HuntAnswer{1, {-96, 0, 0}}));
    EXPECT_EQ(brain.hunt_vantage_search(*s.graph(), {-96, 0, 0}, {96, 0, 0}, sees_from(spot)),
              bots::HuntAnswer{});

    bots::BotRecord record;
    bots::BotView view;
    view.self.alive_playing = true;
    view.goal.scripted_goal = spot;
    const bots::ReactionGoal go = brain.pick_reaction_goal(record, view);
    EXPECT_EQ(go.kind, bots::GOAL_GO_TO);
    EXPECT_EQ(go.point, spot);
    view.self.dead = true;
    EXPECT_EQ(brain.pick_reaction_goal(record, view).kind, bots::GOAL_STAY);
}

}  // namespace
}  // namespace brov::bots::cod1

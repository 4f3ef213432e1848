#include "bots/cod1/brain.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "bots/cod1/world_testing.h"
#include "game/cod1/player_rules.h"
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

// A world with two players of one team 60 units apart on the corridor: the
// bot in slot 0, stuck for 12 frames, and its teammate in slot 1, whose
// route runs back through the bot's node.
struct GiveWayServer : Corridor {
    testing::FieldWorld world;
    std::vector<bots::CurrentRoute> routed{{1, 0, {}}};

    GiveWayServer() {
        world.slot_count = 8;
        for (std::uint64_t slot = 0; slot < 2; ++slot) {
            game::cod1::PlayerCod1& player =
                world.players
                    .emplace(slot, game::cod1::new_player_cod1({60.0f * static_cast<float>(slot), 0, 0}, 0.0f,
                                                               {0, 0, 0}))
                    .first->second;
            player.move.life_state = brov::cod1::LifeState::Playing;
            player.move.dead = false;
        }
        world.graph = graph();
        world.driver.stuck_counters[0].near_count = 12;
        world.driver.route_map[1].path = {4, 3, 2, 1, 0};
    }
};

TEST(BotBrainCod1, GivesWayToATeammateAndCarriesTheGiveWayToTheNextFrame) {
    GiveWayServer s;
    const bots::BotRecord record;
    BotBrainCod1 first(s.world);
    const std::optional<bots::GiveWayAnswer> started =
        first.give_way_plan(0, {}, s.graph(), record, s.routed);
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(started->teammate, 1u);
    EXPECT_EQ(started->value, 80.0f);
    EXPECT_EQ(started->recorded, (math::Vec3{0, 0, 0}));
    // The teammate, not stuck, gives none.
    EXPECT_EQ(first.give_way_plan(1, {}, s.graph(), record, s.routed), std::nullopt);

    // The frame keeps the answer; the next frame's brain carries it on even
    // with the route gone, and this frame's books stay as they were taken.
    s.world.driver.give_way_memory[0] = *started;
    s.world.driver.route_map.clear();
    EXPECT_EQ(first.give_way_plan(0, {}, s.graph(), record, s.routed)->value, 80.0f);
    BotBrainCod1 next(s.world);
    const std::optional<bots::GiveWayAnswer> going_on =
        next.give_way_plan(0, {}, s.graph(), record, s.routed);
    ASSERT_TRUE(going_on.has_value());
    EXPECT_EQ(going_on->value, 79.0f);
    EXPECT_EQ(going_on->point, started->point);
}

TEST(BotBrainCod1, GivesNoWayToABotNotListedWithARouteOrWithoutAServer) {
    GiveWayServer s;
    const bots::BotRecord record;
    BotBrainCod1 brain(s.world);
    EXPECT_EQ(brain.give_way_plan(0, {}, s.graph(), record, {}), std::nullopt);
    BotBrainCod1 alone;
    EXPECT_EQ(alone.give_way_plan(0, {}, s.graph(), record, s.routed), std::nullopt);
}

}  // namespace
}  // namespace brov::bots::cod1

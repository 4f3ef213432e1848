// The route follower taking a real CoD1 player over real geometry: a room
// with a pillar, an L of walls, a step and a ladder up to a ledge, its graph
// built by the navigation build, and one bot moved by the CoD1 move 50 ms a
// frame toward the follower's move point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/cod1/nav_probe.h"
#include "math/game_random.h"
#include "nav/build.h"
#include "nav/finish.h"
#include "nav/follower_core.h"
#include "nav/follower_testing.h"
#include "nav/probe_params.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/entities.h"

namespace brov::game::cod1 {
namespace {

using nav::testing::FollowerSceneBot;
using nav::horizontal_distance;

constexpr std::uint32_t SCENE_LADDER_FLAG = 8;
constexpr float SCENE_LEDGE_TOP = 128.0f;

// The pillar stands in the middle, the ledge in the +x +y corner with the
// ladder against its face at x = 160, the step in the -x -y corner and the
// L of walls in the -x +y quarter.
tools::Bsp59Map scene_follow_map() {
    return tools::scene_room_with_brushes({
        {{-20, -40, 0}, {20, 40, 256}, 1, {}},
        {{160, 96, 0}, {256, 256, SCENE_LEDGE_TOP}, 1, {}},
        {{144, 144, 0}, {160, 208, SCENE_LEDGE_TOP}, 1, {}, SCENE_LADDER_FLAG},
        {{-256, -256, 0}, {-176, -176, 24}, 1, {}},
        {{-200, 120, 0}, {-100, 136, 256}, 1, {}},
        {{-116, 136, 0}, {-100, 220, 256}, 1, {}},
    });
}

struct FollowScene {
    world::CollisionWorld world;
    nav::NavGraph graph;
};

const std::vector<math::Vec3>& scene_seeds() {
    static const std::vector<math::Vec3> seeds{{-128, -64, 8}};
    return seeds;
}

// The room of the follower scenes and its graph, built once.
const FollowScene& follow_scene() {
    static const FollowScene scene = [] {
        const nav::ScopedDefaultMoveProbe installed(std::make_shared<NavProbeCod1>());
        FollowScene s{world::build_collision_world(scene_follow_map().record, {}), {}};
        s.graph = nav::build_nav_graph(s.world, scene_seeds(), {}, {}, {}, nullptr, true);
        return s;
    }();
    return scene;
}

class Cod1FollowerScene : public ::testing::Test {
protected:
    nav::ScopedDefaultMoveProbe installed{std::make_shared<NavProbeCod1>()};
};

// Frames until the bot stands within 24 units (2D) of `point` at its height;
// `limit` when it never does.
std::uint32_t scene_run_to(FollowerSceneBot& bot, const FollowScene& scene, const nav::FollowerGoal& goal,
                           std::uint32_t limit) {
    for (std::uint32_t frame = 0; frame < limit; ++frame) {
        bot.frame(scene.graph, scene.world, goal);
        const math::Vec3 at = bot.origin();
        if (horizontal_distance(at, goal.point) < 24.0f && std::fabs(at[2] - goal.point[2]) < 8.0f) return frame + 1;
    }
    return limit;
}

TEST_F(Cod1FollowerScene, GoingAcrossTheRoomTheBotArrivesRoundThePillar) {
    const FollowScene& scene = follow_scene();
    ASSERT_GT(scene.graph.positions.size(), 50u);
    FollowerSceneBot bot(scene.world, {-160, 0, 1});
    const nav::FollowerGoal goal{2, {160, 0, 0}};
    const std::uint32_t frames = scene_run_to(bot, scene, goal, 200);
    EXPECT_LT(frames, 200u);
    // It passed x = 0 beside the pillar, never through it.
    bool beside = false;
    for (const math::Vec3& p : bot.trail) {
        EXPECT_FALSE(p[0] > -20.0f && p[0] < 20.0f && p[1] > -40.0f && p[1] < 40.0f);
        if (std::fabs(p[0]) < 20.0f && std::fabs(p[1]) >= 40.0f) beside = true;
    }
    EXPECT_TRUE(beside);
}

TEST_F(Cod1FollowerScene, GoingToTheLedgeTheBotClimbsTheLadder) {
    const FollowScene& scene = follow_scene();
    FollowerSceneBot bot(scene.world, {60, 176, 1});
    const nav::FollowerGoal goal{2, {216, 176, SCENE_LEDGE_TOP}};
    const std::uint32_t frames = scene_run_to(bot, scene, goal, 400);
    EXPECT_LT(frames, 400u);
    EXPECT_GT(bot.origin()[2], SCENE_LEDGE_TOP - 2.0f);
}

TEST_F(Cod1FollowerScene, GettingAwayFromAPointTheBotEndsFartherFromIt) {
    const FollowScene& scene = follow_scene();
    const math::Vec3 start{-64, -100, 1};
    FollowerSceneBot bot(scene.world, start);
    const math::Vec3 point{-40, -100, 0};
    for (int frame = 0; frame < 100; ++frame) bot.frame(scene.graph, scene.world, {3, point});
    EXPECT_GT(horizontal_distance(bot.origin(), point), horizontal_distance(start, point));
}

TEST_F(Cod1FollowerScene, RoamingTakesTheFarGoalNodeOfTheBotsRandomSource) {
    const FollowScene& scene = follow_scene();
    FollowerSceneBot bot(scene.world, {-64, -100, 1}, 12345);
    const math::Vec3 origin = bot.origin();
    bot.frame(scene.graph, scene.world, {1, {}});
    // The start is the nearest node; the pick draws from the same source.
    ASSERT_FALSE(bot.state.start_planned);
    const std::optional<std::uint32_t> start = nav::nearest_node(scene.graph, origin);
    ASSERT_TRUE(start.has_value());
    std::uint64_t rng = 12345;
    const std::optional<std::uint32_t> far = nav::pick_far_goal_node(
        scene.graph, *start, origin, [&rng] { return static_cast<std::int32_t>(math::bot_rng_next(rng)); });
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(bot.state.goal_node, far);
    EXPECT_EQ(bot.rng, rng);
}

// The room with a door (submodel 1, at home across x 100..120, y -32..32),
// the graph built with the door swung out of the way.
struct DoorScene {
    world::CollisionWorld world;
    nav::NavGraph graph;
};

TEST_F(Cod1FollowerScene, ADoorClosedAcrossThePlannedRouteIsBlockedAndTheBotGoesRound) {
    DoorScene scene{world::build_collision_world(tools::scene_room_with_door_and_trigger().record, {}), {}};
    world::link_entity(scene.world, 1, {0, 0, -1000}, {0, 0, 0});
    const std::vector<math::Vec3> seeds{{0, 0, 8}};
    scene.graph = nav::build_nav_graph(scene.world, seeds, {}, {}, {}, nullptr, true);

    FollowerSceneBot bot(scene.world, {40, 0, 1});
    const nav::FollowerGoal goal{2, {200, 0, 0}};
    bot.frame(scene.graph, scene.world, goal);
    ASSERT_FALSE(bot.state.path.empty());
    // The planned route runs straight through the doorway.
    const auto crosses_door = [&](std::uint32_t a, std::uint32_t b) {
        const math::Vec3& pa = scene.graph.positions[a];
        const math::Vec3& pb = scene.graph.positions[b];
        return std::min(pa[0], pb[0]) < 120.0f && std::max(pa[0], pb[0]) > 100.0f &&
               std::fabs(pa[1]) < 32.0f && std::fabs(pb[1]) < 32.0f;
    };
    bool planned_through = false;
    for (std::size_t k = 0; k + 1 < bot.state.path.size(); ++k) {
        if (crosses_door(bot.state.path[k], bot.state.path[k + 1])) planned_through = true;
    }
    ASSERT_TRUE(planned_through);

    world::link_entity(scene.world, 1, {0, 0, 0}, {0, 0, 0});
    bool door_blocked = false;
    bool arrived = false;
    for (int frame = 0; frame < 300 && !arrived; ++frame) {
        bot.frame(scene.graph, scene.world, goal);
        for (const nav::BlockedEdge& b : bot.state.blocked_edges) door_blocked = door_blocked || crosses_door(b.from, b.to);
        arrived = horizontal_distance(bot.origin(), goal.point) < 24.0f;
    }
    EXPECT_TRUE(door_blocked);
    EXPECT_TRUE(arrived);
    for (const math::Vec3& p : bot.trail) EXPECT_FALSE(p[0] > 100.0f && p[0] < 120.0f && std::fabs(p[1]) < 32.0f);
}

}  // namespace
}  // namespace brov::game::cod1

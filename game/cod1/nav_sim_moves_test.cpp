#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "game/cod1/nav_probe.h"
#include "nav/follower_sim_moves.h"
#include "nav/probe_params.h"
#include "tools/fixtures/nav_rooms.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

world::CollisionWorld sim_room(const tools::Bsp59Map& map) { return world::build_collision_world(map.record, {}); }

// A CoD1/UO player body at `origin`, moved by `frames` commands walking
// along `yaw` (degrees) so that it settles where the room puts it.
nav::SimMoveState sim_player(const world::CollisionWorld& w, const math::Vec3& origin, float yaw = 0.0f,
                             int frames = 0, std::int8_t forward = 0) {
    nav::SimMoveState state;
    state.body.origin = origin;
    const NavProbeCod1 probe;
    nav::ProbeStateCache cache;
    std::array<std::int32_t, 3> delta{};
    const nav::ProbeInputs inputs{&w, nullptr};
    for (int k = 0; k < 4 + frames; ++k) {
        nav::ProbeCmd cmd;
        cmd.time = 50 * (k + 1);
        cmd.angles = {k < 4 ? 0 : -8192, static_cast<std::int32_t>(yaw * 182.04445f), 0};
        cmd.forward = k < 4 ? 0 : forward;
        probe.probe_move_in(inputs, state.body, delta, cache, 50 * k, cmd);
    }
    return state;
}

struct SimLevel {
    explicit SimLevel(const world::CollisionWorld& w) { level.world = &w; level.probe = &probe; }
    NavProbeCod1 probe;
    nav::SimMoveWorld level;
};

TEST(Cod1SimMoves, AStepLeavesTheGroundOneStepBeforeALedgeNotOnFlatFloor) {
    const world::CollisionWorld ledge = sim_room(tools::nav_room_ledge(100));
    const SimLevel sim(ledge);
    // Standing on the platform with the edge (x = 0) a step ahead, moving.
    const nav::SimMoveState near_edge = sim_player(ledge, {-40, 0, 101}, 0.0f, 6, 127);
    ASSERT_EQ(near_edge.body.has_ground, 1);
    EXPECT_TRUE(nav::step_leaves_ground(sim.level, near_edge, 200, 0));
    const nav::SimMoveState far_back = sim_player(ledge, {-400, 0, 101});
    EXPECT_FALSE(nav::step_leaves_ground(sim.level, far_back, -200, 0));
}

TEST(Cod1SimMoves, AJumpOffTheLadderThatLandsNearThePointAnswersTheYawFacingIt) {
    const world::CollisionWorld ladder = sim_room(tools::nav_room_ladder());
    const SimLevel sim(ladder);
    // Walked into the ladder face at x = 64 and climbed a little.
    const nav::SimMoveState on = sim_player(ladder, {30, 0, 1}, 0.0f, 4, 127);
    ASSERT_EQ(on.body.on_ladder, 1);
    const std::optional<float> yaw = nav::ladder_jump_off_test(sim.level, on, {10, 0, 1});
    ASSERT_TRUE(yaw.has_value());
    EXPECT_EQ(*yaw, 0.0f);
    // A point beside the ladder, not out from it; one too high; one too far.
    EXPECT_FALSE(nav::ladder_jump_off_test(sim.level, on, {on.body.origin[0] - 4, 60, 1}).has_value());
    EXPECT_FALSE(nav::ladder_jump_off_test(sim.level, on, {0, 0, on.body.origin[2] + 19}).has_value());
    EXPECT_FALSE(nav::ladder_jump_off_test(sim.level, on, {on.body.origin[0] - 300, 0, 1}).has_value());
    // Off the ladder: no answer.
    const nav::SimMoveState floor = sim_player(ladder, {-100, 0, 1});
    EXPECT_FALSE(nav::ladder_jump_off_test(sim.level, floor, {-200, 0, 1}).has_value());
}

TEST(Cod1SimMoves, AJumpRefusedOnTheLadderLeavesNoAnswer) {
    const world::CollisionWorld ladder = sim_room(tools::nav_room_ladder());
    const SimLevel sim(ladder);
    nav::SimMoveState on = sim_player(ladder, {30, 0, 1}, 0.0f, 4, 127);
    ASSERT_EQ(on.body.on_ladder, 1);
    // Jumped 400 ms ago: the move takes the ladder again after 300 ms but
    // allows no second jump before 500, so the jump frame ends on the
    // ladder, where the same point answers once the jump is allowed.
    on.body.time_since_jump = 400.0f;
    nav::SimMoveState jump = on;
    nav::ProbeStateCache cache;
    std::array<std::int32_t, 3> delta{};
    nav::ProbeCmd cmd;
    cmd.time = 50;
    cmd.up = 127;
    sim.probe.probe_move_in({&ladder, nullptr}, jump.body, delta, cache, 0, cmd);
    ASSERT_EQ(jump.body.on_ladder, 1);
    EXPECT_FALSE(nav::ladder_jump_off_test(sim.level, on, {10, 0, 1}).has_value());
    on.body.time_since_jump = 500.0f;
    EXPECT_EQ(nav::ladder_jump_off_test(sim.level, on, {10, 0, 1}), std::optional<float>(0.0f));
}

TEST(Cod1SimMoves, AStuckBotBesideAPillarTurnsPastItsCorner) {
    // The pillar's side toward +y at y = 10; the bot against its face,
    // overlapping the side by 5 units.
    const world::CollisionWorld pillar = sim_room(tools::nav_room_pillar(10));
    const SimLevel sim(pillar);
    const nav::SimMoveState stuck = sim_player(pillar, {74, 20, 1}, 0.0f, 6, 127);
    ASSERT_EQ(stuck.body.has_ground, 1);
    const math::Vec3 point{200, 20, 1};
    nav::SimMoveState still = stuck;
    still.body.velocity = {};
    const std::optional<float> yaw = nav::unstick_yaw(sim.level, still, point);
    ASSERT_TRUE(yaw.has_value());
    EXPECT_GT(*yaw, 0.0f);
    EXPECT_LE(*yaw, 90.0f);
    // Open floor: the straight walk works and there is nothing to answer.
    const world::CollisionWorld floor = sim_room(tools::nav_room_floor());
    const SimLevel open(floor);
    EXPECT_FALSE(nav::unstick_yaw(open.level, sim_player(floor, {0, 0, 1}), {200, 0, 1}).has_value());
}

}  // namespace
}  // namespace brov::game::cod1

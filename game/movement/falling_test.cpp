/*
 * Drives both falling routines through small box rooms whose floor is at z = 0 and whose +x wall
 * is at x = 256. Each call changes origin and trajectory in place, so the tests check the two
 * together with the returned state, and the multi-step tests pass them on from one call to the
 * next. Contacts come out 0.125 short of a surface, which is where resting heights of 0.125 and
 * wall positions of 251.875 come from.
 */
#include "game/movement/falling.h"

#include <gtest/gtest.h>

#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/trace.h"

namespace brov::game::movement {
namespace {

using net::Trajectory;
using net::TrajectoryType;
using State = FallingStep::State;

// The box starts at the origin's own height, so an item on the floor has origin z = 0.125, while
// walls stop it 4 units further out.
const math::Vec3 ITEM_MINS{-4, -4, 0};
const math::Vec3 ITEM_MAXS{4, 4, 8};
constexpr std::uint32_t MASK = 0x2810011u;

world::CollisionWorld world_of(const tools::Bsp59Map& map) { return world::build_collision_world(map.record, {}); }

Trajectory resting_at(const math::Vec3& p) {
    Trajectory tr;
    tr.trBase = p;
    return tr;
}

TEST(FallingItem, AStoppedTrajectoryIsPulledDownAUnitPerStepAndSettles) {
    const world::CollisionWorld world = world_of(tools::scene_box_room());
    // The trajectory stays where the item hovers, 0.75 above the floor.
    math::Vec3 origin{10, 20, 0.75f};
    Trajectory tr = resting_at(origin);
    // The trajectory gives the item's own position, so the target is pulled down to -0.25. The
    // trace from 0.75 meets the floor at 0.125, a fraction of 0.625, which is too late in the step
    // to count as rest.
    FallingStep step = move_entity_on_trajectory(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 1000);
    EXPECT_EQ(step.state, State::Falling);
    EXPECT_NEAR(origin[2], 0.125f, 1e-5f);
    EXPECT_EQ(tr.trType, TrajectoryType::LinearStop);
    EXPECT_EQ(tr.trTime, 1000);
    EXPECT_EQ(tr.trDuration, 50);
    EXPECT_EQ(tr.trBase, (std::array<float, 3>{10, 20, 0.75f}));

    // The restarted trajectory has stopped at the floor; the pull finds it.
    const math::Vec3 settled = origin;
    // The restarted move ended at 1050, so its position at 1100 is the contact point again. The
    // one-unit pull is blocked at once by a floor with normal z = 1, and the item rests without
    // moving.
    step = move_entity_on_trajectory(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 1050);
    ASSERT_EQ(step.state, State::Resting);
    EXPECT_EQ(step.entity_num, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(step.normal, (math::Vec3{0, 0, 1}));
    EXPECT_EQ(origin, settled);
}

TEST(FallingItem, LandingWhereTheContentsHoldTheRemoveBitRemovesTheItem) {
    // The marked volume's bit isn't part of MASK, so the box falls through it to the floor. The
    // routine finds the bit from the contents at the final origin, z = 0.125, inside the volume's
    // 0 to 32.
    const world::CollisionWorld world =
        world_of(tools::scene_room_with_brushes({{{-64, -64, 0}, {64, 64, 32}, 0x80000000u, {}}}));
    math::Vec3 origin{0, 0, 0.75f};
    Trajectory tr = resting_at(origin);
    FallingStep step;
    std::int32_t time = 0;
    // Landing takes more than one step, as the first contact still reports Falling. The limit of
    // ten keeps a failure from looping forever.
    for (int i = 0; i < 10 && step.state == State::Falling; ++i, time += 50) {
        step = move_entity_on_trajectory(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, time);
    }
    EXPECT_EQ(step.state, State::Remove);

    // The same fall outside the volume comes to rest.
    math::Vec3 outside{128, 0, 0.75f};
    Trajectory tr2 = resting_at(outside);
    // The state is still Remove from the first fall, and without this reset the loop below
    // wouldn't run at all.
    step = {};
    for (int i = 0; i < 10 && step.state == State::Falling; ++i, time += 50) {
        step = move_entity_on_trajectory(world, tr2, outside, ITEM_MINS, ITEM_MAXS, MASK, time);
    }
    EXPECT_EQ(step.state, State::Resting);
}

TEST(FallingItem, ASteepWallHitEarlyInTheStepSlidesBeforeTheRestart) {
    const world::CollisionWorld world = world_of(tools::scene_box_room());
    // The item touches the +x wall (x = 256) and falls towards it.
    const math::Vec3 start{251.875f, 0, 100};
    math::Vec3 origin = start;
    Trajectory tr;
    tr.trType = TrajectoryType::Linear;
    tr.trTime = 0;
    tr.trBase = start;
    tr.trDelta = {100, 0, -100};
    const FallingStep step = move_entity_on_trajectory(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 0);
    EXPECT_EQ(step.state, State::Falling);
    // Along the wall: 5 down, and pushed back 6 by the slide from 5 into it.
    EXPECT_NEAR(origin[0], start[0] - 1.0f, 1e-3f);
    EXPECT_NEAR(origin[2], start[2] - 5.0f, 1e-3f);
    EXPECT_EQ(tr.trType, TrajectoryType::LinearStop);
    EXPECT_EQ(tr.trTime, 0);
    EXPECT_EQ(tr.trDuration, 50);
    EXPECT_EQ(tr.trBase, start);
    // Exact equality holds because the routine forms the velocity from the same two points; here
    // it is about (-20, 0, -100) a second.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tr.trDelta[i], (origin[i] - start[i]) * 20.0f);
}

TEST(FallingItemB, AnItemStartedInsideSolidDropsToTheFloorBelow) {
    const world::CollisionWorld world =
        world_of(tools::scene_room_with_brushes({{{-32, -32, 40}, {32, 32, 60}, 1, {}}}));
    // At z = 50 the box lies inside the brush from 40 to 60, so the first trace starts solid and
    // the drop towards z = -78 finds the room's floor.
    math::Vec3 origin{0, 0, 50};
    Trajectory tr = resting_at(origin);
    // A velocity other than zero, so that the check at the end can see the routine clear it.
    tr.trDelta = {1, 2, 3};
    math::Vec3 asked{};
    const FallingStep step = move_entity_on_trajectory_b(world, tr, origin, ITEM_MINS, {4, 4, 8}, MASK, 700,
                                                         [&](const math::Vec3& p) {
                                                             asked = p;
                                                             return 2.0f;
                                                         });
    ASSERT_EQ(step.state, State::Resting);
    EXPECT_EQ(step.entity_num, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(step.normal, (math::Vec3{0, 0, 1}));
    EXPECT_NEAR(asked[2], 0.125f, 1e-4f);
    // The callback was given the bare contact height, so the item ends at 0.125 + 2 = 2.125.
    EXPECT_EQ(origin[2], asked[2] + 2.0f);
    EXPECT_EQ(tr.trType, TrajectoryType::Stationary);
    EXPECT_EQ(tr.trBase, origin);
    EXPECT_EQ(tr.trDelta, (std::array<float, 3>{0, 0, 0}));
}

TEST(FallingItemB, FreeFallSteepHitAndRemoval) {
    const world::CollisionWorld world = world_of(tools::scene_box_room());
    const auto height = [](const math::Vec3&) { return 0.0f; };
    {
        math::Vec3 origin{0, 0, 100};
        Trajectory tr;
        tr.trType = TrajectoryType::Linear;
        tr.trBase = origin;
        tr.trDelta = {0, 0, -100};
        // 100 ms at -100 a second is 10 units down with nothing in the way.
        EXPECT_EQ(move_entity_on_trajectory_b(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 100, height).state,
                  State::Falling);
        EXPECT_EQ(origin[2], 90.0f);
    }
    {
        math::Vec3 origin{240, 0, 100};
        Trajectory tr;
        tr.trType = TrajectoryType::Linear;
        tr.trBase = origin;
        tr.trDelta = {100, 0, 0};
        // Half a second would carry the item to x = 290. The wall stops it at 251.875, and its
        // normal (-1, 0, 0) pushes it back to 250.875.
        const FallingStep step = move_entity_on_trajectory_b(world, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 500, height);
        EXPECT_EQ(step.state, State::PushedOff);
        EXPECT_NEAR(origin[0], 256.0f - 4.0f - 0.125f - 1.0f, 1e-3f);
        EXPECT_EQ(tr.trBase, origin);
        EXPECT_EQ(tr.trTime, 500);
    }
    {
        const world::CollisionWorld marked =
            world_of(tools::scene_room_with_brushes({{{-64, -64, 0}, {64, 64, 32}, 0x80000000u, {}}}));
        math::Vec3 origin{0, 0, 10};
        Trajectory tr;
        tr.trType = TrajectoryType::Linear;
        tr.trBase = origin;
        tr.trDelta = {0, 0, -100};
        // The target is z = -90, so the item does reach the floor, but the contents test comes
        // before the landing and gives Remove.
        EXPECT_EQ(move_entity_on_trajectory_b(marked, tr, origin, ITEM_MINS, ITEM_MAXS, MASK, 1000, height).state,
                  State::Remove);
    }
}

}  // namespace
}  // namespace brov::game::movement

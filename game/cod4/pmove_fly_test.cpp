// Tests of the CoD4 free-flight and spectator moves.

#include "game/cod4/pmove_fly.h"

#include <gtest/gtest.h>

#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_testing.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/clipmap/clip_map.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using testing::MoveRigCod4;

// A player facing +x in `pm_type` with `speed` 190, 50 ms iterations.
void setup_flight_rig(MoveRigCod4& r, std::int32_t pm_type) {
    // The mask comes from `pm_type`, so a test that changes the type must set the mask again.
    // `msec` and `frametime` state the same 50 ms twice and have to agree. With forward on +x and
    // up on +z, right lies on -y.
    r.ps.pm_type = pm_type;
    r.ps.speed = 190;
    r.pm.tracemask = pmove_tracemask_cod4(pm_type);
    r.pml = PmoveLocalsCod4{};
    r.pml.msec = 50;
    r.pml.frametime = 0.05f;
    r.pml.forward = {1.0f, 0.0f, 0.0f};
    r.pml.right = {0.0f, -1.0f, 0.0f};
    r.pml.up = {0.0f, 0.0f, 1.0f};
}

// The expected speeds are multiples of `speed` 190: 1140 is 6 x 190 at `pm_type` 3, 570 is 3 x 190
// at `pm_type` 2, and 456 is 2.4 x 190 when the player leans or aims steadily. The buttons alone
// reach the same 1140 as the stick, and both held together cancel to a zero direction and a zero
// length.
TEST(FlyWishCod4, SpeedsOfTheStickAndTheButtons) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int8_t fm;
        std::int32_t buttons;
        float leanf;
        std::int32_t pm_flags;
        Vec3 dir;
        float speed;
    };
    const Case cases[] = {
        {"forward at pm_type 3", 3, 127, 0, 0.0f, 0, {1, 0, 0}, 1140.0f},
        {"forward leaning", 3, 127, 0, 0.25f, 0, {1, 0, 0}, 456.0f},
        {"forward in steady aim", 3, 127, 0, 0.0f, PMF_STEADY_AIM_COD4, {1, 0, 0}, 456.0f},
        {"forward at pm_type 2", 2, 127, 0, 0.0f, 0, {1, 0, 0}, 570.0f},
        {"up", 3, 0, BUTTON_FLY_UP_COD4, 0.0f, 0, {0, 0, 1}, 1140.0f},
        {"down", 3, 0, BUTTON_FLY_DOWN_COD4, 0.0f, 0, {0, 0, -1}, 1140.0f},
        {"up and down", 3, 0, BUTTON_FLY_UP_COD4 | BUTTON_FLY_DOWN_COD4, 0.0f, 0, {0, 0, 0}, 0.0f},
        {"no stick", 3, 0, 0, 0.0f, 0, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case keeps the lean and the flags of one case out of the next.
        MoveRigCod4 r;
        setup_flight_rig(r, c.pm_type);
        r.ps.leanf = c.leanf;
        r.ps.pm_flags = c.pm_flags;
        r.pm.cmd = testing::cmd_at_cod4(1000, c.buttons, c.fm);
        const NormalizedCod4 w = fly_wish_cod4(r.pm, r.pml);
        EXPECT_EQ(w.dir, c.dir);
        EXPECT_NEAR(w.length, c.speed, 1e-3);
    }
}

// Starts on the ground with the prone view height to show what the move leaves alone and what it
// resets: the ground entity stays as it was, while the target height goes from 11 to 60.
TEST(FlyMoveCod4, FliesWithoutTracesOrGroundAndSetsTheViewHeight) {
    MoveRigCod4 r;
    setup_flight_rig(r, 3);
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    r.ps.viewHeightTarget = 11;
    r.ps.origin = {10.0f, 20.0f, 30.0f};
    r.pm.cmd = testing::cmd_at_cod4(1000, 0, 127);
    pm_fly_move_cod4(r.pm, r.pml);
    // An empty request list means that the move asked for no trace at all, so nothing solid can
    // have stopped it.
    EXPECT_TRUE(r.host.requests.empty());
    EXPECT_TRUE(r.pm.touch_ents.entities().empty());
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
    EXPECT_EQ(r.ps.viewHeightTarget, 60);
    // From rest: 0.05 x 9 x 1140 = 513 units/s, moved for 50 ms.
    EXPECT_NEAR(r.ps.velocity[0], 513.0f, 1e-3);
    // The position is expected to follow from the velocity after acceleration, not the one at
    // entry: 10 + 0.05 x 513 = 35.65. The sum is made in double and rounded once, which is why an
    // exact comparison holds.
    EXPECT_EQ(r.ps.origin, (Vec3{static_cast<float>(10.0f + 0.05 * r.ps.velocity[0]), 20.0f, 30.0f}));
}

// A velocity of (0.5, 0.5, 0) has a speed of about 0.707, below the 1 unit/s at which friction
// stops the player outright instead of scaling the velocity.
TEST(FlyMoveCod4, FrictionStopsASlowFlierAndSlowsAFastOne) {
    MoveRigCod4 r;
    setup_flight_rig(r, 3);
    r.ps.velocity = {0.5f, 0.5f, 0.0f};
    r.pm.cmd = testing::cmd_at_cod4(1000, 0);
    pm_fly_move_cod4(r.pm, r.pml);
    EXPECT_EQ(r.ps.velocity, (Vec3{0.0f, 0.0f, 0.0f}));

    // The second part moves straight up, so it also shows that the vertical speed counts toward
    // friction in flight. The command without stick or buttons is still set from the first part,
    // so nothing is added back.
    r.ps.velocity = {0.0f, 0.0f, 400.0f};
    pm_fly_move_cod4(r.pm, r.pml);
    // A drop of 0.05 x 8.25 x 400 = 165.
    EXPECT_NEAR(r.ps.velocity[2], 235.0f, 1e-3);
}

// Unlike free flight, the spectator's wish is the plain `speed` without a multiplier. The two
// cases with speed 0 expect a zero direction as well as a zero length, even with a button or the
// stick held.
TEST(SpectatorWishCod4, SpeedsOfTheStickAndTheButtons) {
    struct Case {
        const char* name;
        std::int32_t speed;
        std::int8_t fm;
        std::int32_t buttons;
        Vec3 dir;
        float length;
    };
    const Case cases[] = {
        {"forward", 190, 127, 0, {1, 0, 0}, 190.0f},
        {"up", 190, 0, BUTTON_FLY_UP_COD4, {0, 0, 1}, 190.0f},
        {"down", 190, 0, BUTTON_FLY_DOWN_COD4, {0, 0, -1}, 190.0f},
        {"up and down", 190, 0, BUTTON_FLY_UP_COD4 | BUTTON_FLY_DOWN_COD4, {0, 0, 0}, 0.0f},
        {"speed 0 rising", 0, 0, BUTTON_FLY_UP_COD4, {0, 0, 0}, 0.0f},
        {"speed 0 forward", 0, 127, 0, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        setup_flight_rig(r, 4);
        r.ps.speed = c.speed;
        r.pm.cmd = testing::cmd_at_cod4(1000, c.buttons, c.fm);
        const NormalizedCod4 w = spectator_wish_cod4(r.pm, r.pml);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(w.dir[i], c.dir[i], 1e-6) << i;
        EXPECT_NEAR(w.length, c.length, 1e-3);
    }
}

// A room: floor z = 0, ceiling z = 128, walls at x, y = ±256.
world::SharedClipMap low_ceiling_room() {
    // Only the inner faces matter to the tests: the floor slab ends at z = 0, the ceiling slab
    // begins at z = 128 and the walls begin 256 units from the middle. The slabs reach out to 300
    // and overlap at the corners, which leaves no gap there, and the grid bounds enclose all of
    // them.
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(3u << 20, 1);
    b.box_brush({-300, -300, -32}, {300, 300, 0}, 1, m);
    b.box_brush({-300, -300, 128}, {300, 300, 160}, 1, m);
    b.box_brush({256, -300, 0}, {300, 300, 128}, 1, m);
    b.box_brush({-300, -300, 0}, {-256, 300, 128}, 1, m);
    b.box_brush({-300, 256, 0}, {300, 300, 128}, 1, m);
    b.box_brush({-300, -300, 0}, {300, -256, 128}, 1, m);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-400, -400, -100}, {400, 400, 300});
}

// Iterations of the spectator list facing +x.
void spectate_for(testing::RoomMoveCod4& r, int n, std::int32_t buttons, std::int8_t fm) {
    for (int i = 0; i < n; ++i) {
        // The locals are rebuilt for each iteration, so no ground plane or earlier origin carries
        // over; what lasts between iterations is the player state and the `pm` record.
        r.pml = PmoveLocalsCod4{};
        r.pml.msec = 50;
        r.pml.frametime = 0.05f;
        r.pml.forward = {1.0f, 0.0f, 0.0f};
        r.pml.right = {0.0f, -1.0f, 0.0f};
        r.pml.up = {0.0f, 0.0f, 1.0f};
        // The clock advances before the command is made, so the command carries the time of the
        // iteration it drives, 50 ms after the last one.
        r.ps.commandTime += 50;
        r.pm.cmd = testing::cmd_at_cod4(r.ps.commandTime, buttons, fm);
        run_pmove_steps_cod4(r.pm, r.pml, PMOVE_LIST_SPECTATOR_COD4);
        r.pm.oldcmd = r.pm.cmd;
    }
}

// A spectator at `start` holding the up button rises to the ceiling at
// z = 128 and hangs there once it lets go.
void rise_to_the_ceiling(testing::RoomMoveCod4& r, const Vec3& start) {
    // The rig's constructor took its trace mask from the default `pm_type`, so the mask is set
    // again here after the type changes.
    r.ps.pm_type = 4;
    r.ps.speed = 190;
    r.ps.commandTime = 1000;
    r.pm.tracemask = pmove_tracemask_cod4(4);
    r.ps.origin = start;
    // Four iterations are 200 ms, enough to rise more than 10 units but too few to reach the
    // ceiling from z = 10. The exact x and y show that the rise has no sideways drift.
    spectate_for(r, 4, BUTTON_FLY_UP_COD4, 0);
    EXPECT_GT(r.ps.origin[2], start[2] + 10.0f);
    EXPECT_EQ(r.ps.origin[0], start[0]);
    EXPECT_EQ(r.ps.origin[1], start[1]);
    spectate_for(r, 30, BUTTON_FLY_UP_COD4, 0);
    // The top of the box must end within 0.2 of the ceiling yet strictly below it, since a box
    // that touched or entered the slab could start the next trace in solid.
    EXPECT_NEAR(r.ps.origin[2] + r.pm.maxs[2], 128.0f, 0.2);
    EXPECT_LT(r.ps.origin[2] + r.pm.maxs[2], 128.0f);
    EXPECT_NEAR(r.ps.velocity[2], 0.0f, 0.5);

    // Without keys it hangs there: no gravity.
    const float z = r.ps.origin[2];
    // The rig has gravity 800, so an exactly equal height after another 500 ms shows that the
    // spectator list does not apply it.
    spectate_for(r, 10, 0, 0);
    EXPECT_EQ(r.ps.origin[2], z);
}

TEST(SpectatorMoveCod4, FliesUpThroughTheRoomAndStopsUnderTheCeiling) {
    testing::RoomMoveCod4 r(low_ceiling_room());
    rise_to_the_ceiling(r, {0.0f, 0.0f, 10.0f});
}

TEST(SpectatorMoveCod4, FliesUpThroughTheDemoRoomAndStopsUnderItsCeiling) {
    auto built = testing::demo_room_world_cod4();
    ASSERT_TRUE(built) << built.error().joined();
    testing::RoomMoveCod4 r(*built);
    // Below the intermission point, in the middle of the room.
    rise_to_the_ceiling(r, {tools::COD4_DEMO_INTERMISSION[0], tools::COD4_DEMO_INTERMISSION[1], 10.0f});
}

// The wall's normal has no vertical part, so clipping against it must leave z exactly at 40 while
// the front of the box stops just short of x = 256.
TEST(SpectatorMoveCod4, StopsAtAWall) {
    testing::RoomMoveCod4 r(low_ceiling_room());
    r.ps.pm_type = 4;
    r.ps.speed = 190;
    r.ps.commandTime = 1000;
    r.pm.tracemask = pmove_tracemask_cod4(4);
    r.ps.origin = {200.0f, 0.0f, 40.0f};
    spectate_for(r, 30, 0, 127);
    EXPECT_NEAR(r.ps.origin[0] + r.pm.maxs[0], 256.0f, 0.2);
    EXPECT_EQ(r.ps.origin[2], 40.0f);
}

}  // namespace
}  // namespace brov::game::cod4

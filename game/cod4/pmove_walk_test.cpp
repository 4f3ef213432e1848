// Tests of the CoD4 ladder check, the jump and the walk, air and ladder
// moves: scripted traces for the arithmetic, clip-map rooms for the ladder
// and whole moves.

#include "game/cod4/pmove_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_slide.h"
#include "game/cod4/pmove_stance.h"
#include "game/cod4/pmove_testing.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "tools/fixtures/cod4_demo_install.h"
#include "world/clipmap/clip_map.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using testing::EventCod4;
using testing::MoveRigCod4;
using testing::RoomMoveCod4;

// The surface type sits from bit 20 up. The 3 comes back as the parameter of the jump event and as
// the offset from EV_LAND_HARD_BASE_COD4 in the landing event, and the tests below spell that 3
// out, so the two must change together.
constexpr std::uint32_t WALK4_SURFACE = 3u << 20;

// A player standing on flat ground facing +x with `speed` 190, one 50 ms
// iteration at server time 10000.
void walk4_stand(MoveRigCod4& r) {
    // The walk expectations are products of this 190: 133 backward is 0.7 of it, 152 sideways 0.8,
    // 123.5 ducked 0.65 and 28.5 prone 0.15.
    r.ps.speed = 190;
    r.ps.gravity = 800;
    r.ps.viewHeightTarget = 60;
    r.ps.moveSpeedScaleMultiplier = 1.0f;
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    // With the server time at 10000 the last jump is 10000 ms old, far past the 500 ms wait, so a
    // test that presses the button gets its jump unless it sets up a refusal itself.
    r.ps.jumpTime = 0;
    r.pm.cmd.serverTime = 10000;
}

// Starts from fresh locals, so whatever an earlier move or test left in `pml` is gone. A test that
// wants another surface or facing must set it after this call. `right` is -y because the player
// faces +x, and a ground trace fraction of 0 or 1 goes with walking or being in the air.
void walk4_locals(PmoveLocalsCod4& pml, bool walking = true) {
    pml = PmoveLocalsCod4{};
    pml.msec = 50;
    pml.frametime = 0.05f;
    pml.forward = {1.0f, 0.0f, 0.0f};
    pml.right = {0.0f, -1.0f, 0.0f};
    pml.up = {0.0f, 0.0f, 1.0f};
    pml.walking = walking;
    pml.ground_plane = walking;
    pml.ground_trace.normal = {0.0f, 0.0f, 1.0f};
    pml.ground_trace.fraction = walking ? 0.0f : 1.0f;
    pml.ground_trace.surface_flags = WALK4_SURFACE;
}

// The walk's velocity after `n` iterations of the stick with `rig` set up
// by the caller.
Vec3 walk4_run(MoveRigCod4& r, std::int8_t fm, std::int8_t sm, int n) {
    // The locals are rebuilt before each move and no ground trace runs, so the player stays on the
    // same flat ground however far it travels. The server time stays at 10000 too, which freezes a
    // view-height lerp at one point and lets the speed settle there.
    for (int i = 0; i < n; ++i) {
        walk4_locals(r.pml);
        r.pm.cmd.forwardmove = fm;
        r.pm.cmd.rightmove = sm;
        walk_move_cod4(r.pm, r.pml);
    }
    return r.ps.velocity;
}

// ---------------------------------------------------------------------------
// The jump check and the jump start.

TEST(PmCheckJumpCod4, RefusedJumps) {
    // `since_last` is in milliseconds before the command's server time, and `held` says whether
    // the previous command had the button down as well.
    struct Case {
        const char* name;
        bool held;
        std::int32_t since_last;
        std::int32_t view_height;
        std::int32_t pm_flags;
        bool jumps;
    };
    // The first and third rows pin the edge of the wait: 500 ms after the last jump is allowed,
    // 499 is not. The refused rows after them leave 5000 ms, so the wait can't be what stops them.
    const Case cases[] = {
        {"a fresh press", false, 500, 60, 0, true},
        {"held from the last command", true, 5000, 60, 0, false},
        {"499 ms after the last jump", false, 499, 60, 0, false},
        {"ducked", false, 5000, 40, 0, false},
        {"prone", false, 5000, 11, 0, false},
        {"mantling", false, 5000, 60, 0x4, false},
        {"jumping forbidden", false, 5000, 60, PMF_NO_JUMP_COD4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        r.ps.viewHeightTarget = c.view_height;
        r.ps.pm_flags = c.pm_flags;
        // For example 10000 - 499 = 9501, one millisecond too recent.
        r.ps.jumpTime = r.pm.cmd.serverTime - c.since_last;
        r.pm.cmd.buttons = BUTTON_JUMP_COD4;
        r.pm.oldcmd.buttons = c.held ? BUTTON_JUMP_COD4 : 0;
        walk4_locals(r.pml);
        EXPECT_EQ(pm_check_jump_cod4(r.pm, r.pml), c.jumps);
        // The check itself takes the player off the ground when a jump starts, and a refused one
        // must leave the ground entity as it was.
        EXPECT_EQ(r.ps.groundEntityNum == world::ENTITY_NUM_NONE, c.jumps);
        // Only the held button is taken out of the command.
        EXPECT_EQ((r.pm.cmd.buttons & BUTTON_JUMP_COD4) == 0, c.held);
    }
}

TEST(PmCheckJumpCod4, HoldingJumpJumpsOnceOverIterations) {
    MoveRigCod4 r;
    walk4_stand(r);
    r.ps.commandTime = 9950;
    int jumps = 0;
    // The first pass sees a button that was up before and jumps. The other three see it held and
    // must refuse, although the locals are put back to walking and the view height to standing
    // before each check.
    for (int i = 0; i < 4; ++i) {
        walk4_locals(r.pml);
        r.pm.cmd = testing::cmd_at_cod4(10000 + 50 * i, BUTTON_JUMP_COD4);
        r.ps.viewHeightTarget = 60;
        if (pm_check_jump_cod4(r.pm, r.pml)) ++jumps;
        // The check strips a held button from `cmd`, so from the second pass on this copy alone
        // would lose it and the following pass would look like a new press. The line after it puts
        // the button back.
        r.pm.oldcmd = r.pm.cmd;
        // The button is still down in the next iteration's command.
        r.pm.oldcmd.buttons |= BUTTON_JUMP_COD4;
    }
    EXPECT_EQ(jumps, 1);
}

TEST(PmJumpStartCod4, TakeOffSpeedWithTheLandingSlowdown) {
    struct Case {
        const char* name;
        bool slowdown;
        std::int32_t pm_flags;
        std::int32_t pm_time;
        float speed;
    };
    // The full speed is the root of 2 x 800 x 39 = 62400. In a landing the figures follow from
    // dividing that by a factor that grows from 1 to 2.5 over 1700 ms: at 1000 ms it is 1 + 1.5 x
    // 1000 / 1700 = 1.882, giving sqrt(33150) = 182.07, and at 1750 ms it is 2.5, giving
    // sqrt(24960) = 157.99. At 1801 ms the landing no longer counts.
    const Case cases[] = {
        {"a jump from rest", true, 0, 0, static_cast<float>(std::sqrt(62400.0))},
        {"1000 ms into a landing", true, PMF_JUMPING_COD4, 1000, 182.07141f},
        {"1750 ms into a landing", true, PMF_JUMPING_COD4, 1750, 157.98734f},
        {"without the slowdown", false, PMF_JUMPING_COD4, 1000, static_cast<float>(std::sqrt(62400.0))},
        {"past 1800 ms", true, PMF_JUMPING_COD4, 1801, static_cast<float>(std::sqrt(62400.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        r.pm.rules.jump_height = 39.0f;
        r.pm.rules.jump_slowdown_enable = c.slowdown;
        r.pm.rules.jump_spread_add = 64.0f;
        // With `jump_spread_add` 64 the sum would be 314, so the expected 255 shows the cap and
        // not the addition.
        r.ps.aimSpreadScale = 250.0f;
        // The two extra bits of 0x180 must be gone afterwards. The flags are compared as a whole
        // word below, so a bit left over from before the jump fails the test.
        r.ps.pm_flags = c.pm_flags | 0x180;
        r.ps.pm_time = c.pm_time;
        r.ps.origin = {1.0f, 2.0f, 33.0f};
        walk4_locals(r.pml);
        pm_jump_start_cod4(r.pm, r.pml);
        EXPECT_NEAR(r.ps.velocity[2], c.speed, 2e-5);
        EXPECT_EQ(r.ps.jumpTime, 10000);
        // The start height is kept for the landing, where the walk move compares it with the
        // height the player comes down at.
        EXPECT_EQ(r.ps.jumpOriginZ, 33.0f);
        EXPECT_EQ(r.ps.pm_flags, PMF_JUMPING_COD4);
        EXPECT_EQ(r.ps.pm_time, 0);
        EXPECT_EQ(r.ps.aimSpreadScale, 255.0f);
        // The three ground marks must drop at once, because the air move that follows in the same
        // iteration reads these locals without a new ground trace.
        EXPECT_FALSE(r.pml.walking || r.pml.ground_plane || r.pml.near_ground);
    }
    // A rig with its default rules gives the plain take-off speed as well, compared exactly here:
    // 249.79993 is sqrt(62400) in single precision.
    MoveRigCod4 r;
    walk4_stand(r);
    walk4_locals(r.pml);
    pm_jump_start_cod4(r.pm, r.pml);
    EXPECT_EQ(r.ps.velocity[2], 249.79993f);
}

TEST(PmCheckJumpCod4, SurfaceEventOfTheGroundAndOfALadder) {
    struct Case {
        const char* name;
        std::uint32_t surface;
        bool ladder;
        std::vector<EventCod4> events;
    };
    // A jump off the ground names the surface type, and stays silent when the type is 0 or the
    // surface has no steps. The ladder row has surface 0 and still sends its event, so its
    // parameter can't come from the ground trace.
    const Case cases[] = {
        {"ground of surface type 3", WALK4_SURFACE, false, {{EV_JUMP_COD4, 3}}},
        {"ground without steps", WALK4_SURFACE | SURF_NO_STEPS_COD4, false, {}},
        {"ground of no type", 0, false, {}},
        {"a ladder", 0, true, {{EV_JUMP_COD4, JUMP_LADDER_SURFACE_COD4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        r.pm.cmd.buttons = BUTTON_JUMP_COD4;
        if (c.ladder) {
            r.ps.pm_flags = PMF_LADDER_COD4;
            r.ps.vLadderVec = {1.0f, 0.0f, 0.0f};
        }
        walk4_locals(r.pml);
        // Set after `walk4_locals`, which would otherwise put WALK4_SURFACE back.
        r.pml.ground_trace.surface_flags = c.surface;
        ASSERT_TRUE(pm_check_jump_cod4(r.pm, r.pml));
        EXPECT_EQ(testing::events_of_cod4(r.ps), c.events);
        // Jumping off a ladder must let go of it, or the next iteration would run the ladder move
        // again.
        EXPECT_EQ(r.ps.pm_flags & PMF_LADDER_COD4, 0);
    }
}

TEST(PmLadderJumpOffCod4, FacingAwayPushesAlongTheViewFacingTheLadderReflects) {
    struct Case {
        const char* name;
        Vec3 forward;
        Vec3 push;
    };
    // The ladder's normal points at +x, toward the player.
    const Case cases[] = {
        {"facing away", {0.6f, 0.8f, 0.0f}, {128.0f * 0.6f, 128.0f * 0.8f, 75.0f}},
        {"facing the ladder", {-0.6f, 0.8f, 0.0f}, {128.0f * 0.6f, 128.0f * 0.8f, 75.0f}},
        {"looking down at it", {-0.48f, 0.64f, -0.6f}, {128.0f * 0.6f, 128.0f * 0.8f, 75.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        r.ps.pm_flags = PMF_LADDER_COD4;
        r.ps.vLadderVec = {1.0f, 0.0f, 0.0f};
        // The climbing speed of 100 must be replaced and not added to: the expected upward speed
        // is 75, not 175.
        r.ps.velocity = {0.0f, 0.0f, 100.0f};
        walk4_locals(r.pml);
        r.pml.forward = c.forward;
        pm_ladder_jump_off_cod4(r.pm, r.pml);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(r.ps.velocity[i], c.push[i], 1e-4) << i;
        // The whole word is 0, so the push clears the ladder flag and sets neither the jumping
        // flag nor the mark for a ladder that was left.
        EXPECT_EQ(r.ps.pm_flags, 0);
    }
}

// ---------------------------------------------------------------------------
// The walk move.

TEST(WalkMoveCod4, NoKeysOnlyFrictionActsAndAStillPlayerDoesNotTrace) {
    MoveRigCod4 r;
    walk4_stand(r);
    r.ps.velocity = {200.0f, 0.0f, 0.0f};
    walk4_run(r, 0, 0, 1);
    // A drop of 0.05 x 5.5 x 200 = 55.
    EXPECT_EQ(r.ps.velocity, (Vec3{145.0f, 0.0f, 0.0f}));
    // The slide along the ground has to ask the host for traces, which is what makes the empty
    // list of the still player below meaningful.
    EXPECT_FALSE(r.host.requests.empty());

    MoveRigCod4 still;
    walk4_stand(still);
    still.ps.velocity = {0.0f, 0.0f, 0.0f};
    walk4_run(still, 0, 0, 1);
    // With no speed and no keys the move ends before it traces, so a standing player costs no
    // collision work and its origin can't creep through rounding.
    EXPECT_TRUE(still.host.requests.empty());
    EXPECT_EQ(still.ps.origin, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(WalkMoveCod4, SpeedsOfTheStickStanceAndSlowdowns) {
    struct Case {
        const char* name;
        std::int8_t fm;
        std::int8_t sm;
        void (*setup)(MoveRigCod4&);
        // Reached from rest by repeated moves, so a row checks the balance of friction and
        // acceleration and not a single step.
        Vec3 expect;  // the velocity it settles at
    };
    // One over the root of 2, the share of each axis when two equal stick directions are combined.
    const float d = 0.70710677f;
    const Case cases[] = {
        {"forward", 127, 0, [](MoveRigCod4&) {}, {190.0f, 0.0f, 0.0f}},
        {"backward at back_speed_scale", -127, 0, [](MoveRigCod4&) {}, {-133.0f, 0.0f, 0.0f}},
        {"strafing right at strafe_speed_scale", 0, 127, [](MoveRigCod4&) {}, {0.0f, -152.0f, 0.0f}},
        {"back and right: the larger scale, the raw direction", -127, 127, [](MoveRigCod4&) {},
         {-152.0f * d, -152.0f * d, 0.0f}},
        {"prone", 127, 0, [](MoveRigCod4& r) { r.ps.viewHeightTarget = 11; }, {28.5f, 0.0f, 0.0f}},
        {"ducked", 127, 0, [](MoveRigCod4& r) { r.ps.viewHeightTarget = 40; }, {123.5f, 0.0f, 0.0f}},
        {"half way down to prone", 127, 0,
         [](MoveRigCod4& r) {
             // The stance target and the lerp target must agree for the blend. Started at 9800,
             // the lerp is 200 ms old, half of its way, and the factor is midway between ducked
             // 0.65 and prone 0.15: 0.4 x 190 = 76.
             r.ps.viewHeightTarget = 11;
             r.ps.viewHeightLerpTarget = 11;
             r.ps.viewHeightLerpTime = 9800;
         },
         {76.0f, 0.0f, 0.0f}},
        {"the prone lerp just started", 127, 0,
         [](MoveRigCod4& r) {
             r.ps.viewHeightTarget = 11;
             r.ps.viewHeightLerpTarget = 11;
             // At 0 ms elapsed there is no blend yet, and the factor is that of the target stance,
             // so the speed is the prone 28.5 and not the ducked 123.5 the lerp would start from.
             r.ps.viewHeightLerpTime = 10000;
         },
         {28.5f, 0.0f, 0.0f}},
        {"the prone lerp over", 127, 0,
         [](MoveRigCod4& r) {
             r.ps.viewHeightTarget = 11;
             r.ps.viewHeightLerpTarget = 11;
             // A lerp begun 1000 ms ago has run out, and the target stance alone decides again.
             r.ps.viewHeightLerpTime = 9000;
         },
         {28.5f, 0.0f, 0.0f}},
        {"half way up from prone to ducked", 127, 0,
         [](MoveRigCod4& r) {
             // Going up, the blend runs from 0.15 to 0.65, and at half way it meets the same 0.4
             // as going down.
             r.ps.viewHeightTarget = 40;
             r.ps.viewHeightLerpTarget = 40;
             r.ps.viewHeightLerpTime = 9800;
         },
         {76.0f, 0.0f, 0.0f}},
        {"shell shock slowing index 3", 127, 0,
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_SHELLSHOCK_SLOW_COD4;
             r.ps.shellshockIndex = 3;
             // `shock_slows` holds one bit per shell shock index, so index 3 is looked up as 1 <<
             // 3 = 8. The flag on the player is not enough without its bit, as the next row shows
             // with bit 4.
             r.pm.rules.shock_slows = 1u << 3;
         },
         {76.0f, 0.0f, 0.0f}},
        {"shell shock of an index that does not slow", 127, 0,
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_SHELLSHOCK_SLOW_COD4;
             r.ps.shellshockIndex = 3;
             r.pm.rules.shock_slows = 1u << 4;
         },
         {190.0f, 0.0f, 0.0f}},
        {"a weapon's move scale", 127, 0,
         [](MoveRigCod4& r) {
             r.ps.weapon = 2;
             r.pm.moveSpeedScale = 0.5f;
         },
         {95.0f, 0.0f, 0.0f}},
        {"leaning", 127, 0, [](MoveRigCod4& r) { r.ps.leanf = 0.1f; }, {76.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        c.setup(r);
        // 40 moves of 50 ms are two seconds, ample time for the speed to settle within the 0.01
        // allowed below.
        const Vec3 v = walk4_run(r, c.fm, c.sm, 40);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.expect[i], 0.01) << i;
    }
}

TEST(WalkMoveCod4, ProneAcceleratesAt19) {
    for (const std::int32_t target : {60, 11}) {
        SCOPED_TRACE(target);
        MoveRigCod4 r;
        walk4_stand(r);
        // Takes `stopspeed` out of the sum, so that one step from rest gains exactly frametime x
        // acceleration x wish speed: 0.05 x 9 x 190 = 85.5 standing and 0.05 x 19 x 28.5 = 27.075
        // prone.
        r.pm.rules.stopspeed = 0.0f;
        r.ps.viewHeightTarget = target;
        const Vec3 v = walk4_run(r, 127, 0, 1);
        // The prone factor is the single-precision 0.15 widened to double, in line with how the
        // move mixes the two precisions.
        const double wish = target == 11 ? 190.0 * 0.15f : 190.0;
        EXPECT_NEAR(v[0], 0.05f * (target == 11 ? 19.0 : 9.0) * wish, 1e-3);
    }
}

TEST(WalkMoveCod4, SlickGroundAcceleratesAt1AndLetsGravityAct) {
    struct Case {
        const char* name;
        std::uint32_t surface;
        std::int32_t pm_flags;
        float vx;
        float vz;
    };
    // From rest friction has nothing to take, so the sideways speeds show the acceleration alone:
    // 85.5 at 9 and 9.5 at 1. On slick ground the 50 ms of gravity, 800 x 0.05 = 40, also stays in
    // the velocity, while ordinary ground leaves the vertical speed at 0.
    const Case cases[] = {
        {"ordinary ground", WALK4_SURFACE, 0, 0.05f * 9.0f * 190.0f, 0.0f},
        {"a slick surface", WALK4_SURFACE | SURF_SLICK_COD4, 0, 0.05f * 1.0f * 190.0f, -40.0f},
        {"slick by the landing flag", WALK4_SURFACE, PMF_NO_FRICTION_COD4, 0.05f * 190.0f, -40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        r.ps.pm_flags = c.pm_flags;
        walk4_locals(r.pml);
        // The move is called directly instead of through `walk4_run`, because that helper rebuilds
        // the locals and would wipe this surface.
        r.pml.ground_trace.surface_flags = c.surface;
        r.pm.cmd.forwardmove = 127;
        walk_move_cod4(r.pm, r.pml);
        EXPECT_NEAR(r.ps.velocity[0], c.vx, 1e-3);
        EXPECT_EQ(r.ps.velocity[2], c.vz);
    }
}

TEST(WalkMoveCod4, LandingSlowdown) {
    struct Case {
        const char* name;
        float jump_origin_z;
        std::int32_t pm_time;
        bool slowdown;
        float vx;
        std::int32_t pm_time_after;
        bool jumping_after;
    };
    // The rig stands at height 0, so a jump origin of -18 means landing 18 units up. A landing
    // timer of 0 means the landing is just starting: it is set to 1800 and the speed cut to 0.65,
    // or to 1200 and 0.5 for the high landing. A timer already running at 900 must not cut again.
    // Without the slowdown rule the timer is still set and just the cut is left out.
    const Case cases[] = {
        {"landing below 18 units up", 0.0f, 0, true, 65.0f, 1800, true},
        {"landing 18 units up", -18.0f, 0, true, 50.0f, 1200, true},
        {"landing without the slowdown", 0.0f, 0, false, 100.0f, 1800, true},
        {"in the landing", 0.0f, 900, true, 100.0f, 900, true},
        {"past 1800 ms", 5.0f, 1801, true, 65.0f, 1801, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        walk4_stand(r);
        // Without friction the slowdown is the one thing that can change the speed of 100, so the
        // expected values are the cut itself.
        r.pm.rules.friction = 0.0f;
        r.pm.rules.jump_slowdown_enable = c.slowdown;
        r.ps.pm_flags = PMF_JUMPING_COD4;
        r.ps.pm_time = c.pm_time;
        r.ps.jumpOriginZ = c.jump_origin_z;
        r.ps.jumpTime = r.pm.cmd.serverTime;  // no jump in this iteration
        r.ps.velocity = {100.0f, 0.0f, 0.0f};
        walk4_run(r, 0, 0, 1);
        EXPECT_EQ(r.ps.velocity[0], c.vx);
        EXPECT_EQ(r.ps.pm_time, c.pm_time_after);
        EXPECT_EQ((r.ps.pm_flags & PMF_JUMPING_COD4) != 0, c.jumping_after);
        if (!c.jumping_after) {
            EXPECT_EQ(r.ps.jumpOriginZ, 0.0f);
        }
    }
}

TEST(WalkMoveCod4, AJumpRunsTheAirMove) {
    MoveRigCod4 r;
    walk4_stand(r);
    r.pm.cmd.buttons = BUTTON_JUMP_COD4;
    walk4_run(r, 0, 0, 1);
    // The take-off speed less the half-step of gravity of the air move.
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    // The whole 50 ms of gravity, 0.05 x 800 = 40, is gone from the velocity by the end of the
    // iteration, leaving about 209.8. The subtraction is done in double and rounded once to
    // single.
    EXPECT_EQ(r.ps.velocity[2], static_cast<float>(249.79993f - 0.05 * 800.0));
    // The climb begins in the iteration of the press, since the walk move hands over to the air
    // move at once and not in the next one.
    EXPECT_GT(r.ps.origin[2], 0.0f);
}

TEST(WalkMoveCod4, ProjectOnGroundKeepsTheLengthOnASlope) {
    const float s = 0.70710677f;
    // The height is solved so that the vector lies in the plane: -(1 x -s) / s = 1, giving (1, 0,
    // 1). Scaling that back to the original length 1 gives (s, 0, s).
    const Vec3 up_slope = project_on_ground_cod4({1.0f, 0.0f, 0.0f}, {-s, 0.0f, s});
    EXPECT_NEAR(up_slope[0], s, 1e-6);
    EXPECT_NEAR(up_slope[2], s, 1e-6);
    // Flat ground and a wall-like normal leave it.
    EXPECT_EQ(project_on_ground_cod4({1.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), (Vec3{1.0f, 2.0f, 0.0f}));
    // Solving for the height here would divide by 0.0005 and give -2000, so a normal this close to
    // level returns the vector untouched.
    EXPECT_EQ(project_on_ground_cod4({1.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0005f}), (Vec3{1.0f, 2.0f, 0.0f}));
}

// ---------------------------------------------------------------------------
// The air and ladder moves.

TEST(AirMoveCod4, AcceleratesAt1AndFallsWithGravity) {
    MoveRigCod4 r;
    walk4_stand(r);
    r.ps.groundEntityNum = world::ENTITY_NUM_NONE;
    // Passing false also clears the ground plane and sets the ground trace fraction to 1, so the
    // move finds no ground to follow.
    walk4_locals(r.pml, false);
    r.pm.cmd.forwardmove = 127;
    air_move_cod4(r.pm, r.pml);
    // One step at an acceleration of 1: 0.05 x 1 x 190 = 9.5, a ninth of what the same stick gains
    // on the ground.
    EXPECT_NEAR(r.ps.velocity[0], 0.05f * 190.0f, 1e-4);
    EXPECT_EQ(r.ps.velocity[2], -40.0f);
}

// A player on a ladder whose normal is +x, facing it (yaw 180).
void walk4_on_ladder(MoveRigCod4& r, const Vec3& velocity, bool walking) {
    walk4_stand(r);
    r.ps.pm_flags = PMF_LADDER_COD4;
    r.ps.vLadderVec = {1.0f, 0.0f, 0.0f};
    r.ps.viewangles = {0.0f, 180.0f, 0.0f};
    r.ps.velocity = velocity;
    // This must come before the two lines below it, because it resets the directions to facing +x.
    // Seen from a player facing -x, the right hand is +y.
    walk4_locals(r.pml, walking);
    r.pml.forward = {-1.0f, 0.0f, 0.0f};
    r.pml.right = {0.0f, 1.0f, 0.0f};
}

TEST(LadderMoveCod4, NoKeysDampVerticalAndSidewaysSpeedTowardZero) {
    struct Case {
        const char* name;
        Vec3 velocity;
        Vec3 after;
    };
    // The vertical speed loses 800 x 0.05 = 40 toward 0 and stops there instead of changing sign,
    // so 30 becomes 0 and not -10. The sideways speed keeps a fifth but loses at least 1: 10
    // becomes 2, while 1.1 would lose just 0.88 and so loses 1, leaving 0.1. Below 1 it stops in
    // either direction.
    const Case cases[] = {
        {"rising by 100", {0.0f, 0.0f, 100.0f}, {0.0f, 0.0f, 60.0f}},
        {"rising by 30 stops at 0", {0.0f, 0.0f, 30.0f}, {0.0f, 0.0f, 0.0f}},
        {"sinking by 30 stops at 0", {0.0f, 0.0f, -30.0f}, {0.0f, 0.0f, 0.0f}},
        {"sinking by 100", {0.0f, 0.0f, -100.0f}, {0.0f, 0.0f, -60.0f}},
        {"sideways 10 keeps a fifth", {0.0f, 10.0f, 0.0f}, {0.0f, 2.0f, 0.0f}},
        {"sideways 1.1 loses 1", {0.0f, 1.1f, 0.0f}, {0.0f, 1.1f - 1.0f, 0.0f}},
        {"sideways 0.5 stops", {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"sideways -0.5 stops", {0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 r;
        // Walking is set so that the pull toward the ladder, tested next, doesn't mix into these
        // numbers.
        walk4_on_ladder(r, c.velocity, true);
        ladder_move_cod4(r.pm, r.pml);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(r.ps.velocity[i], c.after[i], 1e-5) << i;
    }
}

TEST(LadderMoveCod4, HoldingOnInTheAirPullsTowardTheLadder) {
    for (const bool walking : {false, true}) {
        SCOPED_TRACE(walking);
        MoveRigCod4 r;
        walk4_on_ladder(r, {0.0f, 0.0f, 100.0f}, walking);
        ladder_move_cod4(r.pm, r.pml);
        // In the air the move adds 50 against the ladder's normal to keep the player on it, and
        // with the ground underfoot it doesn't. The vertical 100 is damped to 60 either way.
        EXPECT_EQ(r.ps.velocity, (Vec3{walking ? 0.0f : -50.0f, 0.0f, 60.0f}));
    }
}

TEST(LadderMoveCod4, ClimbsWithTheViewPitchAndCapsTheMovementDir) {
    MoveRigCod4 r;
    walk4_on_ladder(r, {}, true);
    r.pm.cmd.forwardmove = 127;
    ladder_move_cod4(r.pm, r.pml);
    EXPECT_GT(r.ps.velocity[2], 0.0f);
    EXPECT_EQ(r.ps.movementDir, 0);

    struct Case {
        float yaw;
        std::int32_t dir;
    };
    // The direction is the turn from facing the ladder, which is yaw 180 here, to the view yaw,
    // held within 75 either way. Yaw 200 gives -20, 260 gives -80 and is capped to -75, and 90
    // gives 90 and is capped to 75. Yaw 0 is an exact half turn and falls on the negative side. No
    // keys are pressed, so the view alone sets it.
    for (const Case& c : {Case{180.0f, 0}, Case{0.0f, -75}, Case{90.0f, 75}, Case{260.0f, -75}, Case{200.0f, -20}}) {
        SCOPED_TRACE(c.yaw);
        MoveRigCod4 s;
        walk4_on_ladder(s, {}, true);
        s.ps.viewangles[1] = c.yaw;
        ladder_move_cod4(s.pm, s.pml);
        EXPECT_EQ(s.ps.movementDir, c.dir);
    }
}

// ---------------------------------------------------------------------------
// The ladder check in a room: a floor at z = 0 and a ladder face at x = 16.

world::SharedClipMap walk4_ladder_room() {
    tools::ClipMapBuilder b;
    const std::uint16_t floor = b.material(WALK4_SURFACE, 1);
    // The ladder keeps the floor's surface type and differs just in its flag, so the flag alone is
    // what the check can tell it by.
    const std::uint16_t ladder = b.material(WALK4_SURFACE | SURF_LADDER_COD4, 1);
    b.box_brush({-400, -400, -32}, {400, 400, 0}, 1, floor);
    // The face at x = 16 is one unit in front of a player at x = 0, whose box reaches to 15. The
    // narrower box of the ladder check reaches to 9 and so has 7 units to cover.
    b.box_brush({16, -32, 0}, {24, 32, 300}, 1, ladder);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-500, -500, -200}, {500, 500, 500});
}

void walk4_room_locals(RoomMoveCod4& r, bool walking) {
    walk4_locals(r.pml, walking);
    // The ground entity and the locals must tell the same story. The player's flags are left alone
    // on purpose, so that a ladder state carries over from one check to the next.
    r.ps.groundEntityNum = walking ? world::ENTITY_NUM_WORLD : world::ENTITY_NUM_NONE;
    r.pm.cmd.serverTime = 10000;
    // Walking players grab a ladder just while pressing forward, so the stick is pushed by default
    // and a case that wants no grab takes it away.
    r.pm.cmd.forwardmove = 127;
}

TEST(PmCheckLadderCod4, FindsALadderInFrontAndKeepsALeftOneUntilWalking) {
    RoomMoveCod4 r(walk4_ladder_room());
    r.ps.origin = {0.0f, 0.0f, 0.125f};
    walk4_room_locals(r, true);
    pm_check_ladder_cod4(r.pm, r.pml);
    ASSERT_EQ(r.ps.pm_flags & PMF_LADDER_COD4, PMF_LADDER_COD4);
    // The stored vector is the normal of the face that was hit and points back at the player, who
    // looks along +x.
    EXPECT_EQ(r.ps.vLadderVec, (Vec3{-1.0f, 0.0f, 0.0f}));

    // Backing off the ladder in the air: the check looks behind, finds
    // nothing, and the player has left it.
    r.ps.origin = {-40.0f, 0.0f, 50.0f};
    walk4_room_locals(r, false);
    pm_check_ladder_cod4(r.pm, r.pml);
    EXPECT_EQ(r.ps.pm_flags & (PMF_LADDER_COD4 | PMF_LADDER_LEFT_COD4), PMF_LADDER_LEFT_COD4);

    // Back in reach, still in the air: no grab.
    r.ps.origin = {-10.0f, 0.0f, 50.0f};
    walk4_room_locals(r, false);
    pm_check_ladder_cod4(r.pm, r.pml);
    EXPECT_EQ(r.ps.pm_flags & (PMF_LADDER_COD4 | PMF_LADDER_LEFT_COD4), PMF_LADDER_LEFT_COD4);

    // Walking clears the mark, and the ladder is grabbed again.
    r.ps.origin = {0.0f, 0.0f, 0.125f};
    walk4_room_locals(r, true);
    pm_check_ladder_cod4(r.pm, r.pml);
    EXPECT_EQ(r.ps.pm_flags & (PMF_LADDER_COD4 | PMF_LADDER_LEFT_COD4), PMF_LADDER_COD4);
}

TEST(PmCheckLadderCod4, NoGrab) {
    struct Case {
        const char* name;
        void (*setup)(RoomMoveCod4&);
    };
    // Each row spoils one condition of a setup that otherwise grabs the ladder, as the previous
    // test shows from the same spot. The recent jump lies 200 ms back, and at x = -2 the check's
    // box is 9 units from the face instead of 7.
    const Case cases[] = {
        {"walking without forward", [](RoomMoveCod4& r) { r.pm.cmd.forwardmove = 0; }},
        {"prone", [](RoomMoveCod4& r) { r.ps.viewHeightTarget = 11; }},
        {"just jumped", [](RoomMoveCod4& r) { r.ps.jumpTime = 9800; }},
        {"facing away", [](RoomMoveCod4& r) { r.pml.forward = {-1.0f, 0.0f, 0.0f}; }},
        {"out of walking reach", [](RoomMoveCod4& r) { r.ps.origin[0] = -2.0f; }},
        {"landing", [](RoomMoveCod4& r) {
             r.ps.pm_flags = PMF_LANDED_SLOW_COD4;
             r.ps.pm_time = 100;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomMoveCod4 r(walk4_ladder_room());
        r.ps.origin = {0.0f, 0.0f, 0.125f};
        walk4_room_locals(r, true);
        // The case has to run last, because the locals helper sets both the stick and the facing
        // that some cases change.
        c.setup(r);
        pm_check_ladder_cod4(r.pm, r.pml);
        EXPECT_EQ(r.ps.pm_flags & PMF_LADDER_COD4, 0);
    }
}

// ---------------------------------------------------------------------------
// Whole moves in a walled room: floor z = 0, walls at x, y = ±256, ceiling
// at z = 128.

world::SharedClipMap walk4_box_room() {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(WALK4_SURFACE, 1);
    b.box_brush({-300, -300, -32}, {300, 300, 0}, 1, m);
    // A ceiling at 128 leaves space for a full jump: a standing box of 70 raised by 39 tops out
    // near 109.
    b.box_brush({-300, -300, 128}, {300, 300, 160}, 1, m);
    b.box_brush({256, -300, 0}, {300, 300, 128}, 1, m);
    b.box_brush({-300, -300, 0}, {-256, 300, 128}, 1, m);
    b.box_brush({-300, 256, 0}, {300, 300, 128}, 1, m);
    b.box_brush({-300, -300, 0}, {300, -256, 128}, 1, m);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-400, -400, -100}, {400, 400, 300});
}

// One normal iteration as the driver runs it, facing the level direction
// `forward` (+x unless given).
void walk4_iterate(RoomMoveCod4& r, std::int32_t time, std::int32_t buttons, std::int8_t fm,
                   const Vec3& forward = {1.0f, 0.0f, 0.0f}) {
    PmoveLocalsCod4& pml = r.pml;
    pml = PmoveLocalsCod4{};
    // Measured from the player's last command time, so this must happen before `commandTime` is
    // moved on below, or the step would be 0 ms long.
    pml.msec = time - r.ps.commandTime;
    pml.frametime = static_cast<float>(pml.msec) * 0.001f;
    pml.forward = forward;
    pml.right = {forward[1], -forward[0], 0.0f};
    pml.up = {0.0f, 0.0f, 1.0f};
    // Origin and velocity are saved before anything moves the player, so the later steps can
    // compare with the state at the start of the iteration.
    pml.previous_origin = r.ps.origin;
    pml.previous_velocity = r.ps.velocity;
    r.ps.commandTime = time;
    r.pm.cmd = testing::cmd_at_cod4(time, buttons, fm);
    // The order matters: these steps settle the ground state and the timers are counted down
    // before the ladder check, which reads both. Its flag then picks one of the three moves, with
    // the ladder winning over walking.
    run_pmove_steps_cod4(r.pm, pml, PMOVE_LIST_PRE_MOVE_COD4);
    pm_drop_timers_cod4(r.pm, pml);
    pm_check_ladder_cod4(r.pm, pml);
    if ((r.ps.pm_flags & PMF_LADDER_COD4) != 0) {
        ladder_move_cod4(r.pm, pml);
    } else if (pml.walking) {
        walk_move_cod4(r.pm, pml);
    } else {
        air_move_cod4(r.pm, pml);
    }
    // Traced again after the move, so `groundEntityNum` describes where the player ended up. The
    // loops below rely on this to see a take-off or a landing in the iteration it happens.
    pm_ground_trace_cod4(r.pm, pml);
    pm_footsteps_cod4(r.pm, pml);
    // The air move doesn't run the jump check, so a button held through a flight stays in this
    // copy and still counts as held on the first walking iteration after the landing.
    r.pm.oldcmd = r.pm.cmd;
}

void walk4_spawn(RoomMoveCod4& r, const Vec3& origin = {0.0f, 0.0f, 0.125f}) {
    r.ps.origin = origin;
    r.ps.speed = 190;
    r.ps.moveSpeedScaleMultiplier = 1.0f;
    // The tests start their clock at 1000 as well. The two must match, or the first iteration
    // would not be 50 ms long.
    r.ps.commandTime = 1000;
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
}

TEST(NormalMoveCod4, WalksForwardTo190AndStopsAtTheWall) {
    RoomMoveCod4 r(walk4_box_room());
    walk4_spawn(r);
    std::int32_t t = 1000;
    bool reached = false;
    float last_x = r.ps.origin[0];
    for (int i = 0; i < 10; ++i) {
        walk4_iterate(r, t += 50, 0, 127);
        // At 190 a step covers at most 9.5 units, so ten steps stay within 95 and the wall can't
        // interfere yet.
        EXPECT_GT(r.ps.origin[0], last_x);
        EXPECT_NEAR(r.ps.origin[2], 0.125f, 0.01);
        EXPECT_EQ(r.ps.origin[1], 0.0f);
        last_x = r.ps.origin[0];
        reached = reached || std::fabs(r.ps.velocity[0] - 190.0f) < 0.01f;
    }
    EXPECT_TRUE(reached);
    EXPECT_NEAR(r.ps.velocity[0], 190.0f, 0.01);
    // 40 steps of up to 9.5 units are 380, more than the whole way to the wall, so the player
    // spends the last of them pushing against it.
    for (int i = 0; i < 40; ++i) walk4_iterate(r, t += 50, 0, 127);
    // Against the wall: the box's face rests on it and the velocity into it
    // is clipped away.
    EXPECT_NEAR(r.ps.origin[0], 256.0f - 15.0f, 0.2);
    // Strictly less: the box must stop a little short of the wall, never on it or inside it.
    EXPECT_LT(r.ps.origin[0], 256.0f - 15.0f);
    EXPECT_NEAR(r.ps.velocity[0], 0.0f, 0.5);
}

TEST(NormalMoveCod4, AJumpLeavesTheFloorAndLandsWithItsEvents) {
    RoomMoveCod4 r(walk4_box_room());
    walk4_spawn(r);
    std::int32_t t = 1000;
    // One iteration with the button up comes first, so the next command is a new press and not a
    // held button.
    walk4_iterate(r, t += 50, 0, 0);
    walk4_iterate(r, t += 50, BUTTON_JUMP_COD4, 0);
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    EXPECT_GT(r.ps.origin[2], 1.0f);
    const std::vector<EventCod4> at_jump = testing::events_of_cod4(r.ps);
    ASSERT_EQ(at_jump.size(), 1u);
    EXPECT_EQ(at_jump[0], (EventCod4{EV_JUMP_COD4, 3}));
    float apex = 0.0f;
    // Starts at 1 for the iteration that took off. The limit of 20 in the loop ends the test if
    // the player never lands.
    int airborne = 1;
    while (r.ps.groundEntityNum == world::ENTITY_NUM_NONE && airborne < 20) {
        walk4_iterate(r, t += 50, BUTTON_JUMP_COD4, 0);
        apex = std::max(apex, r.ps.origin[2]);
        ++airborne;
    }
    // 2 x 249.8 / 800 s = 0.62 s of flight, a jump of 39 units.
    EXPECT_LE(airborne, 14);
    // Heights are seen just every 50 ms and the true top can fall between two of them, hence the
    // wide tolerance.
    EXPECT_NEAR(apex, 39.0f, 3.0f);
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
    EXPECT_NEAR(r.ps.origin[2], 0.125f, 0.01);
    const std::vector<EventCod4> events = testing::events_of_cod4(r.ps);
    ASSERT_GE(events.size(), 2u);
    // A fall of over 12 units: the hard landing of the floor's surface type.
    EXPECT_EQ(events.back().event, EV_LAND_HARD_BASE_COD4 + 3);
    // The jumping flag outlives the flight, because the walk move needs it to recognise the
    // landing and run its slowdown.
    EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, PMF_JUMPING_COD4);
    // The held button jumps no more.
    walk4_iterate(r, t += 600, BUTTON_JUMP_COD4, 0);
    // The jump is over 500 ms old by now, so the wait has run out and it is the held button that
    // keeps the player down.
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
}

// ---------------------------------------------------------------------------
// Whole moves in the demo install's box room, loaded from its map zone:
// floor z = 0, walls at x, y = 0 and 256, ceiling at z = 128.

std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> walk4_demo_world(
    const tools::Cod4DemoContent& content = {}) {
    auto built = testing::demo_room_world_cod4(content);
    if (!built) {
        // GoogleTest's fatal assertions work just in functions that return nothing, so a failed
        // load is recorded here and the null result is left for the caller to assert on.
        ADD_FAILURE() << built.error().joined();
        return nullptr;
    }
    return *built;
}

// A standing player dropped from a spawn point onto the floor below it.
void walk4_demo_spawn(RoomMoveCod4& r, const Vec3& spawn) {
    const Vec3 below{spawn[0], spawn[1], spawn[2] - 64.0f};
    // Sweeps a standing box, 30 wide and 70 high, down 64 units. A fraction of 1 would mean no
    // floor within that distance.
    const MoveTraceCod4 down = r.trace.trace(spawn, below, {-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}, 0,
                                             r.pm.tracemask);
    ASSERT_LT(down.fraction, 1.0f);
    ASSERT_TRUE(down.walkable);
    // The fraction says how much of the 64 units was free: 0.25 would put the player 16 below the
    // spawn point.
    walk4_spawn(r, {spawn[0], spawn[1], spawn[2] - 64.0f * down.fraction});
}

TEST(NormalMoveCod4DemoRoom, WalksForwardFromASpawnTo190AndStopsAtTheWall) {
    const auto world = walk4_demo_world();
    ASSERT_TRUE(world);
    RoomMoveCod4 r(world);
    // Spawn B faces yaw 180: along -x, 200 units from the wall at x = 0.
    ASSERT_EQ(tools::COD4_DEMO_SPAWN_B_YAW, 180.0f);
    // Written out by hand, so it holds just as long as the spawn's yaw stays at the 180 asserted
    // above.
    const Vec3 facing{-1.0f, 0.0f, 0.0f};
    walk4_demo_spawn(r, tools::COD4_DEMO_SPAWN_B);
    // Taken from the trace and not assumed, so the later height checks compare with where the
    // player really stood.
    const float floor_z = r.ps.origin[2];
    EXPECT_NEAR(floor_z, 0.0f, 0.25);
    std::int32_t t = 1000;
    bool reached = false;
    float last_x = r.ps.origin[0];
    for (int i = 0; i < 10; ++i) {
        walk4_iterate(r, t += 50, 0, 127, facing);
        EXPECT_LT(r.ps.origin[0], last_x);
        EXPECT_EQ(r.ps.origin[1], tools::COD4_DEMO_SPAWN_B[1]);
        EXPECT_NEAR(r.ps.origin[2], floor_z, 0.01);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
        last_x = r.ps.origin[0];
        reached = reached || std::fabs(r.ps.velocity[0] + 190.0f) < 0.01f;
    }
    EXPECT_TRUE(reached);
    EXPECT_NEAR(r.ps.velocity[0], -190.0f, 0.01);
    // With the ten steps above this allows 40 x 9.5 = 380 units, about twice the 185 between the
    // box and the wall.
    for (int i = 0; i < 30; ++i) walk4_iterate(r, t += 50, 0, 127, facing);
    // The box's low face rests against the wall at x = 0 and the velocity
    // into it is clipped away.
    EXPECT_NEAR(r.ps.origin[0], 15.0f, 0.2);
    EXPECT_GT(r.ps.origin[0], 15.0f);
    EXPECT_NEAR(r.ps.velocity[0], 0.0f, 0.5);
    EXPECT_EQ(r.ps.velocity[1], 0.0f);
}

TEST(NormalMoveCod4DemoRoom, AJumpFromASpawnLeavesTheFloorAndLandsWithItsEvents) {
    // The stock floor shares the walls' material, of surface type 0: neither
    // the jump nor the landing names a surface, so neither sends its event.
    // A floor material of surface type 5 sends both, naming it.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> floor_flags;
        std::int32_t surface;
    };
    // An empty option keeps the room's own material. 5 << 20 puts type 5 in the surface type bits,
    // and that 5 must come back in both events.
    for (const Case& c : {Case{"stock floor", std::nullopt, 0}, Case{"floor of surface type 5", 5u << 20, 5}}) {
        SCOPED_TRACE(c.name);
        tools::Cod4DemoContent content;
        content.floor_surface_flags = c.floor_flags;
        const auto world = walk4_demo_world(content);
        ASSERT_TRUE(world);
        RoomMoveCod4 r(world);
        walk4_demo_spawn(r, tools::COD4_DEMO_SPAWN_A);
        const float floor_z = r.ps.origin[2];
        std::int32_t t = 1000;
        walk4_iterate(r, t += 50, 0, 0);
        walk4_iterate(r, t += 50, BUTTON_JUMP_COD4, 0);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
        EXPECT_GT(r.ps.origin[2], floor_z + 1.0f);
        EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, PMF_JUMPING_COD4);
        // Compared exactly: the iteration without keys must not have shifted the player, and the
        // jump must note the height before it moves.
        EXPECT_EQ(r.ps.jumpOriginZ, floor_z);
        const std::vector<EventCod4> at_jump = testing::events_of_cod4(r.ps);
        if (c.surface == 0) {
            EXPECT_TRUE(at_jump.empty());
        } else {
            ASSERT_EQ(at_jump.size(), 1u);
            EXPECT_EQ(at_jump[0], (EventCod4{EV_JUMP_COD4, c.surface}));
        }
        float apex = 0.0f;
        int airborne = 1;
        float landing_speed = 0.0f;
        while (r.ps.groundEntityNum == world::ENTITY_NUM_NONE && airborne < 20) {
            // Read before the iteration, because the landing itself changes the velocity. After
            // the loop it holds the fall speed that went into the final step.
            landing_speed = r.ps.velocity[2];
            walk4_iterate(r, t += 50, BUTTON_JUMP_COD4, 0);
            apex = std::max(apex, r.ps.origin[2]);
            ++airborne;
        }
        // 2 x 249.8 / 800 s = 0.62 s of flight, a jump of 39 units, well
        // under the ceiling at 128.
        EXPECT_LT(landing_speed, -200.0f);
        EXPECT_LE(airborne, 14);
        EXPECT_NEAR(apex - floor_z, 39.0f, 3.0f);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
        EXPECT_NEAR(r.ps.origin[2], floor_z, 0.01);
        EXPECT_EQ(r.ps.origin[0], tools::COD4_DEMO_SPAWN_A[0]);
        EXPECT_EQ(r.ps.origin[1], tools::COD4_DEMO_SPAWN_A[1]);
        const std::vector<EventCod4> events = testing::events_of_cod4(r.ps);
        if (c.surface == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            // The jump's event, then the hard landing (a fall of over 12
            // units) of the floor's surface type, nothing in the air.
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0], (EventCod4{EV_JUMP_COD4, c.surface}));
            EXPECT_EQ(events[1].event, EV_LAND_HARD_BASE_COD4 + c.surface);
        }
        walk4_iterate(r, t += 600, BUTTON_JUMP_COD4, 0);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
    }
}

// ---------------------------------------------------------------------------
// A 64-unit drop: an upper floor at z = 64 for x < 0, the lower floor at
// z = 0 beyond it, walls at x, y = ±256 and a ceiling at z = 256.

world::SharedClipMap walk4_drop_room() {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(WALK4_SURFACE, 1);
    b.box_brush({-300, -300, -32}, {300, 300, 0}, 1, m);
    // The upper floor is a solid block from 0 to 64 whose edge lies at x = 0, so the drop is a
    // sheer face with nothing to step down on.
    b.box_brush({-300, -300, 0}, {0, 300, 64}, 1, m);
    b.box_brush({-300, -300, 256}, {300, 300, 288}, 1, m);
    b.box_brush({256, -300, 0}, {300, 300, 256}, 1, m);
    b.box_brush({-300, -300, 0}, {-256, 300, 256}, 1, m);
    b.box_brush({-300, 256, 0}, {300, 300, 256}, 1, m);
    b.box_brush({-300, -300, 0}, {300, -256, 256}, 1, m);
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-400, -400, -100}, {400, 400, 400});
}

TEST(NormalMoveCod4, WalkingOffA64UnitDropFallsAndLandsHard) {
    RoomMoveCod4 r(walk4_drop_room());
    walk4_spawn(r, {-60.0f, 0.0f, 64.125f});
    std::int32_t t = 1000;
    int steps = 0;
    // From x = -60 the origin has to pass 15 before the box clears the edge: 75 units, eight or
    // nine steps with the start from rest included, well under the limit.
    while (r.ps.groundEntityNum == world::ENTITY_NUM_WORLD && steps < 20) {
        walk4_iterate(r, t += 50, 0, 127);
        ++steps;
    }
    ASSERT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    // Off the edge only once the box's back face has passed it.
    EXPECT_GT(r.ps.origin[0], 15.0f);
    // The iteration that clears the edge is still a walk move, and the ground trace after it is
    // what finds the floor gone, so no height has been lost yet.
    EXPECT_NEAR(r.ps.origin[2], 64.125f, 0.01);
    // Footsteps may already have sent events on the upper floor, so the landing is judged by
    // growth over this count.
    const std::size_t walked_events = testing::events_of_cod4(r.ps).size();
    int falling = 0;
    while (r.ps.groundEntityNum == world::ENTITY_NUM_NONE && falling < 20) {
        walk4_iterate(r, t += 50, 0, 127);
        ++falling;
    }
    // sqrt(2 x 64 / 800) s = 0.4 s down.
    EXPECT_GE(falling, 7);
    EXPECT_LE(falling, 10);
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
    EXPECT_NEAR(r.ps.origin[2], 0.125f, 0.01);
    const std::vector<EventCod4> events = testing::events_of_cod4(r.ps);
    ASSERT_GT(events.size(), walked_events);
    EXPECT_EQ(events.back().event, EV_LAND_HARD_BASE_COD4 + 3);
    // No jump, so no landing slowdown.
    EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, 0u);
}

TEST(NormalMoveCod4, AJumpDownTheDropLandsBelowItsOriginWithTheMildSlowdown) {
    // The same jump off the upper floor with and without the slowdown; the
    // landing lies 64 units below the jump origin, so the landing time is
    // 1800 either way. The first walking iteration, without keys, then
    // starts the landing: with the slowdown the speed is cut to 0.65 and
    // friction acts with the landing factor 2.5 (a landing time above 1699)
    // on the control speed; without it plain friction acts.
    for (const bool slowdown : {false, true}) {
        SCOPED_TRACE(slowdown);
        RoomMoveCod4 r(walk4_drop_room());
        r.pm.rules.jump_slowdown_enable = slowdown;
        walk4_spawn(r, {-120.0f, 0.0f, 64.125f});
        std::int32_t t = 1000;
        // Six steps cover less than 57 units, so the player has full speed while still well on the
        // upper floor, which ends at x = 0.
        for (int i = 0; i < 6; ++i) walk4_iterate(r, t += 50, 0, 127);
        ASSERT_NEAR(r.ps.velocity[0], 190.0f, 0.01);
        walk4_iterate(r, t += 50, BUTTON_JUMP_COD4, 127);
        ASSERT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
        EXPECT_NEAR(r.ps.jumpOriginZ, 64.125f, 0.01);
        int airborne = 0;
        while (r.ps.groundEntityNum == world::ENTITY_NUM_NONE && airborne < 40) {
            // No keys in the air, so the speed of 190 at take-off is the speed carried into the
            // landing.
            walk4_iterate(r, t += 50, 0, 0);
            ++airborne;
        }
        ASSERT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
        EXPECT_NEAR(r.ps.origin[2], 0.125f, 0.05);
        EXPECT_GT(r.ps.origin[0], 15.0f);
        // The hard landing kept 0.67 of the speed.
        const float landed = r.ps.velocity[0];
        EXPECT_NEAR(landed, 190.0f * 0.67f, 0.5);
        ASSERT_EQ(r.ps.velocity[1], 0.0f);
        const float landed_up = r.ps.velocity[2];
        walk4_iterate(r, t += 50, 0, 0);
        EXPECT_EQ(r.ps.pm_time, 1800);
        EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, PMF_JUMPING_COD4);
        // The cut (single 0.65), then friction on the horizontal speed
        // (friction 5.5, stopspeed 100, frametime single(0.05)), scaling
        // the whole velocity; the projection onto the floor then turns the
        // small upward part left from the landing into horizontal speed,
        // keeping the length.
        const double keep = slowdown ? static_cast<double>(0.65f) : 1.0;
        // Rounds each product to single, as the velocity components are stored. The exact
        // comparison below depends on the roundings happening at the same places.
        const auto cut = [&](float c) { return static_cast<float>(c * keep); };
        const double speed = cut(landed);
        // The stop speed of 100 is the floor for the control speed and is applied before the
        // landing factor: 82.745 is raised to 100 and becomes 250, while 127.3 without the
        // slowdown stays as it is.
        const double control = std::max(speed, 100.0) * (slowdown ? 2.5 : 1.0);
        const double drop = static_cast<double>(0.05f) * (5.5 * control);
        // The speed left is kept from going below 0, since a drop larger than the speed would
        // otherwise turn the player round.
        const double k = std::max(speed - drop, 0.0) / speed;
        const double x = static_cast<float>(speed * k);
        const double z = static_cast<float>(cut(landed_up) * k);
        // The factor is the length of (x, z) over x, so x grows to the full length once z is laid
        // flat. With a z of 0 it would be 1 and leave x alone.
        const auto expected = static_cast<float>(x * std::sqrt((z * z + x * x) / (x * x)));
        EXPECT_EQ(r.ps.velocity[0], expected);
        EXPECT_EQ(r.ps.velocity[2], 0.0f);
        // 127.3 x 0.725 without; 82.745 - 68.75 with.
        EXPECT_NEAR(expected, slowdown ? 13.995f : 92.2927f, 0.001);
    }
}

}  // namespace
}  // namespace brov::game::cod4

// The stance step with its view-height curves and the ground trace with
// its landings, in rooms of clip-map brushes.
#include "game/cod4/pmove_stance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_anim_testing.h"
#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_testing.h"
#include "game/combat/slopes.h"
#include "tools/fixtures/clipmap_fixture.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;
using testing::EventCod4;
using testing::RoomMoveCod4;

// With no `sides` the box is a plain axial brush. Each entry in `sides` is a plane (normal, then
// distance) that cuts the box, so a ramp is a box with one slanted side through the origin.
struct Stance4Box {
    Vec3 mins;
    Vec3 maxs;
    std::vector<tools::ClipSideSpec> sides{};
};

// A floor whose top is z = 0 (unless `floor` is false) and the boxes, all
// of the surface flags given.
world::SharedClipMap stance4_room(const std::vector<Stance4Box>& boxes, std::uint32_t surface = 3u << 20,
                                  bool floor = true) {
    tools::ClipMapBuilder b;
    const std::uint16_t m = b.material(surface, 1);
    if (floor) b.box_brush({-400, -400, -32}, {400, 400, 0}, 1, m);
    for (const Stance4Box& box : boxes) {
        // An empty list has to go to `box_brush`. The boxes with cutting planes use the general
        // `brush` call, which takes those planes as well as the bounds.
        if (box.sides.empty()) {
            b.box_brush(box.mins, box.maxs, 1, m);
        } else {
            b.brush(box.mins, box.maxs, 1, m, box.sides);
        }
    }
    // The mesh is empty, so nothing but the brushes above can stop a trace. The grid bounds below
    // must enclose every brush a test adds.
    b.cod4_mesh(world::ClipMesh{});
    return b.finish_grid(2, 2, {-500, -500, -300}, {500, 500, 500});
}

// One stance step at `time` with `buttons`.
void stance4_step(RoomMoveCod4& r, std::int32_t time, std::int32_t buttons, std::int8_t forward = 0) {
    // Fresh locals each time mean that whatever carries from one step to the next lives in `ps`.
    // `frametime` stays at 0.05 however far `time` advances, and the curve lerps are still right
    // because they measure the command time against `viewHeightLerpTime`.
    r.pml = PmoveLocalsCod4{};
    r.pml.msec = 50;
    r.pml.frametime = 0.05f;
    r.pm.cmd = testing::cmd_at_cod4(time, buttons, forward);
    pm_check_stance_cod4(r.pm, r.pml);
}

// A player standing on the floor, 0.125 above it where traces leave him.
void stance4_stand(RoomMoveCod4& r) {
    // Starting at exactly z = 0 would put the box in contact with the floor, while 0.125 is the
    // gap a finished trace keeps. The ground entity is set by hand because the stance step runs
    // here without a ground trace before it.
    r.ps.origin = {0.0f, 0.0f, 0.125f};
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
}

TEST(ViewHeightCurveCod4, KeysAndTheLineBetween) {
    const ViewHeightCurveCod4 c = view_height_curve_cod4('C');
    EXPECT_EQ(view_height_curve_value(c, 0), 60.0f);
    EXPECT_EQ(view_height_curve_value(c, 30), 56.0f);
    EXPECT_EQ(view_height_curve_value(c, 100), 40.0f);
    // Progress 25 falls between the keys (4, 58.5) and (30, 56): (25 - 4) / (30 - 4) = 21/26 of
    // the way, about 56.48. The sum is done in double and rounded once to float, which is why
    // exact equality can be asked for.
    EXPECT_EQ(view_height_curve_value(c, 25), static_cast<float>(58.5 + (56.0 - 58.5) * (21.0 / 26.0)));
    EXPECT_EQ(view_height_curve_value(view_height_curve_cod4('A'), 50), 15.0f);
    // Here the keys are (67, 31) and (83, 34), so progress 70 is 3/16 of the way and gives
    // 31.5625.
    EXPECT_EQ(view_height_curve_value(view_height_curve_cod4('B'), 70), static_cast<float>(31.0 + 3.0 * (3.0 / 16.0)));
    EXPECT_EQ(view_height_curve_value(view_height_curve_cod4('D'), 98), static_cast<float>(58.5 + 1.0 * (2.0 / 3.0)));
}

// Lying down from standing passes through ducked: 60 to 40 on curve C in 200 ms, then 40 to 11 on
// curve A in 400 ms. The prone button is held throughout, and the second part waits until the
// first has finished.
TEST(PmCheckStanceCod4, StandingToProneRunsTwoLerps) {
    RoomMoveCod4 r(stance4_room({}));
    stance4_stand(r);
    r.ps.viewangles = {0.0f, 30.0f, 0.0f};
    std::int32_t t = 1000;
    stance4_step(r, t, BUTTON_PRONE_COD4);
    EXPECT_EQ(r.ps.viewHeightTarget, 40);
    EXPECT_EQ(r.ps.viewHeightLerpTarget, 40);
    EXPECT_TRUE(r.ps.viewHeightLerpDown);
    EXPECT_EQ(r.ps.viewHeightLerpTime, t);
    EXPECT_EQ(r.ps.pm_flags & 0x3, PMF_DUCKED_COD4) << "counted as ducked during the first lerp";
    EXPECT_EQ(r.pm.maxs[2], 50.0f);
    const std::int32_t first = t;
    // Curve C over 200 ms.
    t += 50;
    stance4_step(r, t, BUTTON_PRONE_COD4);
    // 50 ms of 200 ms is progress 25. `pm_time` is still 0 because the timer belongs to the drop
    // from ducked to prone.
    EXPECT_EQ(r.ps.viewHeightCurrent, view_height_curve_value(view_height_curve_cod4('C'), 25));
    EXPECT_EQ(r.ps.pm_time, 0);
    while (t < first + 200) {
        t += 50;
        stance4_step(r, t, BUTTON_PRONE_COD4);
    }
    // The step that reaches 40 clears the lerp time but leaves the target at 40. The prone target
    // is taken up one step later, so a change that starts both in the same step would fail here.
    EXPECT_EQ(r.ps.viewHeightCurrent, 40.0f);
    EXPECT_EQ(r.ps.viewHeightLerpTime, 0);
    EXPECT_EQ(r.ps.viewHeightTarget, 40);
    // Then target 11 along curve A over 400 ms, with the jump state set.
    t += 50;
    stance4_step(r, t, BUTTON_PRONE_COD4);
    EXPECT_EQ(r.ps.viewHeightTarget, 11);
    EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, PMF_JUMPING_COD4);
    // The jump flag and the 1800 timer come with the second lerp, in the same step that shrinks
    // the box from 50 to 30 and turns the stance bits from ducked to prone.
    EXPECT_EQ(r.ps.pm_time, 1800);
    EXPECT_EQ(r.ps.viewHeightLerpTarget, 11);
    EXPECT_EQ(r.ps.pm_flags & 0x3, PMF_PRONE_COD4);
    EXPECT_EQ(r.pm.maxs[2], 30.0f);
    EXPECT_EQ(r.ps.eFlags & 0xC, 0x8);
    // The body's direction is taken from the view yaw, 30, at the moment the player goes prone.
    EXPECT_EQ(r.ps.proneDirection, 30.0f);
    const std::int32_t second = t;
    t += 100;
    stance4_step(r, t, BUTTON_PRONE_COD4);
    EXPECT_EQ(r.ps.viewHeightCurrent, view_height_curve_value(view_height_curve_cod4('A'), 25));
    while (t < second + 400) {
        t += 50;
        stance4_step(r, t, BUTTON_PRONE_COD4);
    }
    EXPECT_EQ(r.ps.viewHeightCurrent, 11.0f);
    EXPECT_EQ(r.ps.viewHeightLerpTime, 0);
    EXPECT_EQ(r.ps.pm_time, 1800) << "the step does not run the timers";
}

// A lerp that is turned round keeps its place: progress p on the old curve becomes 100 - p on the
// opposite one, and the start time is moved back to match.
TEST(PmViewHeightAdjustCod4, ASprintReversesAProneLerp) {
    RoomMoveCod4 r(stance4_room({}));
    stance4_stand(r);
    const std::int32_t t = 5000;
    r.ps.pm_flags = PMF_PRONE_COD4 | PMF_SPRINTING_COD4;
    r.ps.viewHeightTarget = 11;
    r.ps.viewHeightCurrent = 30.0f;
    r.ps.viewHeightLerpTarget = 11;
    r.ps.viewHeightLerpDown = true;
    r.ps.viewHeightLerpTime = t - 120;  // 30 % of 400 ms
    stance4_step(r, t, 0);
    EXPECT_EQ(r.ps.viewHeightTarget, 60);
    // The height is first worked out on the old curve at 30 %, replacing the 30.0 set above, and
    // the reversal follows. The new lerp aims at 40 although the target is 60, since rising from
    // prone also goes by way of ducked.
    EXPECT_EQ(r.ps.viewHeightCurrent, view_height_curve_value(view_height_curve_cod4('A'), 30));
    EXPECT_EQ(r.ps.viewHeightLerpTarget, 40);
    EXPECT_FALSE(r.ps.viewHeightLerpDown);
    // 30 % down equals 70 % up, and 70 % of 400 ms is 280 ms, so the lerp is dated as if it had
    // begun 280 ms ago. At t + 40 that makes 320 / 400 = 80 %.
    EXPECT_EQ(r.ps.viewHeightLerpTime, t - 280);
    // Curve B goes on from progress 70.
    pm_view_height_adjust_cod4(r.ps, t + 40, 0.05f);
    EXPECT_EQ(r.ps.viewHeightCurrent, view_height_curve_value(view_height_curve_cod4('B'), 80));
}

TEST(PmViewHeightAdjustCod4, JumpsFromZeroAndMovesStraightToOddTargets) {
    PlayerStateCod4 ps;
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 0.0f;
    pm_view_height_adjust_cod4(ps, 1000, 0.05f);
    EXPECT_EQ(ps.viewHeightCurrent, 60.0f);
    EXPECT_EQ(ps.viewHeightLerpTime, 0);
    // 22 is none of the three stance heights, so no curve applies and the view moves at 180
    // units/s: 0.05 s is 9 units, from 60 to 51.
    ps.viewHeightTarget = 22;
    pm_view_height_adjust_cod4(ps, 1050, 0.05f);
    EXPECT_EQ(ps.viewHeightCurrent, static_cast<float>(60.0 - static_cast<double>(0.05f) * 180.0));
    // The 29 units left take four moves of 9, the last cut short; the remaining calls prove that
    // the height stops at 22 and does not overshoot. The time stands still here, so this motion
    // depends on `frametime` alone.
    for (int i = 0; i < 10; ++i) pm_view_height_adjust_cod4(ps, 1100, 0.05f);
    EXPECT_EQ(ps.viewHeightCurrent, 22.0f);
}

TEST(PmCheckStanceCod4, ALowCeilingKeepsADuckedPlayerDucked) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "with 0x1000: no events" : "event 7 each time");
        // The ducked box, 50 high, reaches 50.125 and fits under 55, but a standing one does not.
        // With no stance button held the player asks to stand on every step and is refused each
        // time.
        RoomMoveCod4 r(stance4_room({{{-400, -400, 55}, {400, 400, 80}}}));
        stance4_stand(r);
        r.ps.pm_flags = PMF_DUCKED_COD4;
        r.ps.viewHeightTarget = 40;
        r.ps.viewHeightCurrent = 40.0f;
        for (int i = 0; i < 3; ++i) {
            stance4_step(r, 1000 + 50 * i, quiet ? BUTTON_QUIET_STANCE_COD4 : 0);
            EXPECT_EQ(r.ps.pm_flags & 0x3, PMF_DUCKED_COD4);
            EXPECT_EQ(r.pm.maxs[2], 50.0f);
        }
        // Each pair is an event number and its parameter. The quiet button silences the event
        // without changing the outcome: the stance and box checks above are the same in both runs.
        const std::vector<EventCod4> expect =
            quiet ? std::vector<EventCod4>{} : std::vector<EventCod4>{{7, 1}, {7, 1}, {7, 1}};
        EXPECT_EQ(testing::events_of_cod4(r.ps), expect);
    }
}

TEST(PmCheckStanceCod4, SpectatorBoxAndForcedStand) {
    {
        SCOPED_TRACE("pm_type 4");
        RoomMoveCod4 r(stance4_room({}));
    stance4_stand(r);
        // This type skips the stances: it gets a small box of its own, its view height jumps to 0,
        // and the prone button is removed from the command so that later steps cannot see it. The
        // ducked bit it started with is cleared and reported by event 6.
        r.ps.pm_type = 4;
        r.ps.pm_flags = PMF_DUCKED_COD4;
        stance4_step(r, 1000, BUTTON_PRONE_COD4);
        EXPECT_EQ(r.pm.mins, (Vec3{-8.0f, -8.0f, -8.0f}));
        EXPECT_EQ(r.pm.maxs, (Vec3{8.0f, 8.0f, 16.0f}));
        EXPECT_EQ(r.ps.viewHeightTarget, 0);
        EXPECT_EQ(r.ps.viewHeightCurrent, 0.0f);
        EXPECT_EQ(r.ps.pm_flags & 0x3, 0);
        EXPECT_EQ(r.pm.cmd.buttons & BUTTON_PRONE_COD4, 0);
        EXPECT_EQ(testing::events_of_cod4(r.ps), (std::vector<EventCod4>{{6, 0}}));
    }
    {
        SCOPED_TRACE("sprinting stands, every iteration");
        RoomMoveCod4 r(stance4_room({}));
    stance4_stand(r);
        // Sprinting overrides a held crouch button. Event 6 comes again on the second step, when
        // the player is already standing, so it reports the forcing and not a change of stance.
        r.ps.pm_flags = PMF_DUCKED_COD4 | PMF_SPRINTING_COD4;
        r.ps.eFlags = 0x4;
        r.ps.viewHeightTarget = 40;
        r.ps.viewHeightCurrent = 40.0f;
        stance4_step(r, 1000, BUTTON_CROUCH_COD4);
        stance4_step(r, 1050, BUTTON_CROUCH_COD4);
        EXPECT_EQ(r.ps.pm_flags & 0x3, 0);
        EXPECT_EQ(r.ps.eFlags & 0xC, 0);
        EXPECT_EQ(r.ps.viewHeightTarget, 60);
        EXPECT_EQ(testing::events_of_cod4(r.ps), (std::vector<EventCod4>{{6, 0}, {6, 0}}));
    }
}

TEST(PmCheckStanceCod4, AProneRefusalAndRisingTries) {
    {
        SCOPED_TRACE("no room to lie: 0x1000 and event 6");
        // The wall's near face is at x = -20, which leaves room to stand at the origin. A prone
        // body facing +x stretches out behind the player, toward -x, and meets it. The refusal
        // leaves the stance bits at standing.
        RoomMoveCod4 r(stance4_room({{{-30, -200, 0}, {-20, 200, 100}}}));
        stance4_stand(r);
        stance4_step(r, 1000, BUTTON_PRONE_COD4);
        EXPECT_EQ(r.ps.pm_flags & PMF_STANCE_REFUSED_COD4, PMF_STANCE_REFUSED_COD4);
        EXPECT_EQ(r.ps.pm_flags & 0x3, 0);
        EXPECT_EQ(testing::events_of_cod4(r.ps), (std::vector<EventCod4>{{6, 0}}));
    }
    {
        SCOPED_TRACE("prone under a ceiling at 40: rises to neither");
        // The prone box, 30 high, fits under 40 and the ducked one, 50 high, does not. The event
        // parameter tells the two tries apart: 1 when the player asked to stand, 2 when he asked
        // to duck.
        RoomMoveCod4 r(stance4_room({{{-400, -400, 40}, {400, 400, 80}}}));
        stance4_stand(r);
        r.ps.pm_flags = PMF_PRONE_COD4;
        r.ps.viewHeightTarget = 11;
        r.ps.viewHeightCurrent = 11.0f;
        stance4_step(r, 1000, 0);
        stance4_step(r, 1050, BUTTON_CROUCH_COD4);
        EXPECT_EQ(r.ps.pm_flags & 0x3, PMF_PRONE_COD4);
        EXPECT_EQ(testing::events_of_cod4(r.ps), (std::vector<EventCod4>{{8, 1}, {8, 2}}));
    }
    {
        SCOPED_TRACE("prone under a ceiling at 60: rises to ducked");
        // Asking to stand from prone settles for ducked when that is all that fits. This counts as
        // progress, so no refusal event is raised on this step.
        RoomMoveCod4 r(stance4_room({{{-400, -400, 60}, {400, 400, 80}}}));
        stance4_stand(r);
        r.ps.pm_flags = PMF_PRONE_COD4;
        r.ps.viewHeightTarget = 11;
        r.ps.viewHeightCurrent = 11.0f;
        stance4_step(r, 1000, 0);
        EXPECT_EQ(r.ps.viewHeightTarget, 40);
        EXPECT_EQ(r.ps.pm_flags & 0x3, PMF_DUCKED_COD4);
        EXPECT_EQ(r.ps.events.eventSequence, 0);
    }
}

TEST(PmCheckStanceCod4, JustProneSettlesWithTheSlopePitchAndAClampedTorso) {
    // A floor rising toward +x at about 5.7 degrees.
    const float nz = 0.99503719f;
    const float nx = -0.09950372f;
    // The plane's slope is 0.0995 / 0.995 = 0.1, a rise of one unit in ten. The built-in floor is
    // left out of this room because it would cover the lower half of the ramp.
    const Stance4Box ramp{{-200, -200, -40}, {200, 200, 40}, {{{nx, 0.0f, nz}, 0.0f, 0}}};
    struct Case {
        const char* name;
        float view_pitch;
        float expect_offset;  // the torso pitch less the view pitch; 0: the slope's
    };
    const Case cases[] = {
        {"looking level: the slope's pitch", 0.0f, 0.0f},
        {"looking down 80: 45 from the view", 80.0f, -45.0f},
        {"looking up 80: 45 from the view", -80.0f, 45.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoomMoveCod4 r(stance4_room({ramp}, 3u << 20, false));
        const MoveTraceCod4 drop = r.trace.trace({0, 0, 30}, {0, 0, -30}, r.pm.mins, r.pm.maxs, 0, MASK_PLAYER_COD4);
        ASSERT_LT(drop.fraction, 1.0f);
        // The trace ran 60 units down from z = 30, so its fraction converts back to the height at
        // which the box comes to rest on the ramp.
        r.ps.origin = {0.0f, 0.0f, static_cast<float>(30.0 - 60.0 * drop.fraction)};
        const Vec3 rest = r.ps.origin;
        r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        r.ps.pm_flags = PMF_DUCKED_COD4 | PMF_ADS_COD4;
        r.ps.viewHeightTarget = 40;
        r.ps.viewHeightCurrent = 40.0f;
        r.ps.viewangles = {c.view_pitch, 0.0f, 0.0f};
        stance4_step(r, 1000, BUTTON_PRONE_COD4, 127);
        ASSERT_EQ(r.ps.pm_flags & 0x3, PMF_PRONE_COD4);
        EXPECT_EQ(r.ps.pm_flags & PMF_ADS_COD4, 0) << "moving clears the aim";
        EXPECT_EQ(r.ps.origin[0], rest[0]);
        EXPECT_NEAR(r.ps.origin[2], rest[2], 1e-5f);
        EXPECT_EQ(r.ps.proneDirection, 0.0f);
        const float slope = combat::slope_pitch_for_yaw(0.0f, drop.normal);
        EXPECT_EQ(r.ps.proneDirectionPitch, slope);
        // Pitch is positive looking down, so facing uphill gives about -5.7, stored as its
        // equivalent 354.3.
        EXPECT_GT(slope, 354.0f);
        if (c.expect_offset == 0.0f) {
            EXPECT_EQ(r.ps.proneTorsoPitch, slope);
        } else {
            // The torso may differ from the view by at most 45 degrees. Against a slope of -5.7, a
            // view pitch of 80 is 85.7 away and pulls the torso to 35; a view pitch of -80 is 74.3
            // away and pulls it to -35.
            EXPECT_EQ(r.ps.proneTorsoPitch, c.view_pitch + c.expect_offset);
        }
    }
}

// ---------------------------------------------------------------------------
// The ground trace.

void ground4_step(RoomMoveCod4& r) {
    r.pml = PmoveLocalsCod4{};
    r.pml.msec = 50;
    r.pml.frametime = 0.05f;
    // With the previous origin equal to the current one the fall height is zero, so steps made
    // through this helper cause no landing events or damage.
    r.pml.previous_origin = r.ps.origin;
    pm_ground_trace_cod4(r.pm, r.pml);
}

TEST(PmGroundTraceCod4, AStuckPlayerIsFreedByTheFirstClearOffset) {
    {
        SCOPED_TRACE("free one unit up: moved up, then down onto the floor");
        // The block's top is at 0.5, so a player at z = 0 starts inside it. One unit up is clear,
        // and the trace down from there stops 0.125 above the top, at 0.625.
        RoomMoveCod4 r(stance4_room({{{-400, -400, -32}, {400, 400, 0.5f}}}));
        r.ps.origin = {0.0f, 0.0f, 0.0f};
        ground4_step(r);
        EXPECT_EQ(r.ps.origin[0], 0.0f);
        EXPECT_EQ(r.ps.origin[1], 0.0f);
        EXPECT_NEAR(r.ps.origin[2], 0.625f, 1e-5f);
        EXPECT_TRUE(r.pml.walking);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
    }
    {
        SCOPED_TRACE("no offset free: no ground, the jump state cleared");
        RoomMoveCod4 r(stance4_room({{{-400, -400, -32}, {400, 400, 200}}}));
        r.ps.origin = {0.0f, 0.0f, 50.0f};
        r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        r.ps.pm_flags = PMF_JUMPING_COD4;
        r.ps.jumpOriginZ = 12.0f;
        r.pml.near_ground = true;
        ground4_step(r);
        // When every offset is still solid the origin must come back untouched, not left at the
        // last offset tried.
        EXPECT_EQ(r.ps.origin, (Vec3{0.0f, 0.0f, 50.0f}));
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
        EXPECT_FALSE(r.pml.walking || r.pml.ground_plane || r.pml.near_ground);
        EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, 0);
        EXPECT_EQ(r.ps.jumpOriginZ, 0.0f);
    }
}

struct LandingCase {
    const char* name;
    float fall;
    std::uint32_t surface;
    std::vector<EventCod4> events;
    std::int32_t pm_flags;
    std::int32_t pm_time;
    float factor;
};

TEST(PmGroundTraceCod4, LandingsByFallHeight) {
    // Surface type 3 sits in the bits from 20 up and is added to the base events: 106 + 3 = 109
    // with the damage as parameter, 77 + 3 = 80 with the landing value. The light and medium
    // events carry the type itself as their parameter. Flag 0x2000 drops the event but keeps the
    // slowdown.
    const LandingCase cases[] = {
        {"214 units: damage 50, slowed to 0.2", 214.0f, 3u << 20, {{109, 50}}, 0x80, 2000, 0.2f},
        {"10 units onto type 3", 10.0f, 3u << 20, {{73, 3}}, 0, 0, 1.0f},
        {"6 units onto type 3", 6.0f, 3u << 20, {{74, 3}}, 0, 0, 1.0f},
        {"3 units: nothing", 3.0f, 3u << 20, {}, 0, 0, 1.0f},
        {"214 units with no fall damage: the hard landing", 214.0f, (3u << 20) | 0x1, {{80, 24}}, 0, 0, 0.67f},
        {"214 units without a sound", 214.0f, (3u << 20) | 0x2000, {}, 0x80, 2000, 0.2f},
        {"320 units: damage 100, slowed to 0.67", 320.0f, 3u << 20, {{109, 100}}, 0, 0, 0.67f},
    };
    for (const LandingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RoomMoveCod4 r(stance4_room({}, c.surface));
        r.ps.origin = {0.0f, 0.0f, 0.125f};
        // Having no ground before the trace is what makes this contact a landing. The player is
        // already at rest height, and the fall is the drop from `previous_origin` to `origin`; the
        // velocity is the same in every case.
        r.ps.groundEntityNum = world::ENTITY_NUM_NONE;
        r.ps.velocity = {100.0f, 0.0f, -10.0f};
        r.pml = PmoveLocalsCod4{};
        r.pml.frametime = 0.05f;
        r.pml.previous_origin = {0.0f, 0.0f, 0.125f + c.fall};
        pm_ground_trace_cod4(r.pm, r.pml);
        EXPECT_TRUE(r.pml.walking);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_WORLD);
        EXPECT_EQ(testing::events_of_cod4(r.ps), c.events);
        EXPECT_EQ(r.ps.pm_flags, c.pm_flags);
        EXPECT_EQ(r.ps.pm_time, c.pm_time);
        EXPECT_EQ(r.ps.velocity[0], static_cast<float>(100.0f * c.factor));
    }
}

TEST(PmGroundTraceCod4, WalkingOffAHighLedgePlaysJumpOnce) {
    PlayerAnimContextCod4 context;
    context.script = &testing::player_anim_tables_cod4();
    const std::int32_t jump = testing::player_anim_number_cod4("pe_jump");
    ASSERT_NE(jump, -1);
    // The two depths lie on either side of the 64 units below which the drop counts as high. At 63
    // the player still loses his ground, but the jump animation is not played.
    for (const float depth : {65.0f, 63.0f}) {
        SCOPED_TRACE(depth);
        // The floor ends at x = 0; another lies `depth` below beyond it.
        RoomMoveCod4 r(stance4_room({{{-400, -400, -32}, {0, 400, 0}}, {{0, -400, -depth - 32}, {400, 400, -depth}}},
                                    3u << 20, false));
        r.pm.anim = &context;
        r.ps.origin = {-10.0f, 0.0f, 0.125f};
        r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        ground4_step(r);
        ASSERT_TRUE(r.pml.walking);
        r.ps.origin[0] = 20.0f;
        ground4_step(r);
        EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
        EXPECT_FALSE(r.pml.near_ground);
        // The low nine bits hold the animation number; the bits above them are masked off before
        // comparing.
        EXPECT_EQ(r.ps.legsAnim & 0x1ff, depth > 64.0f ? jump : 0);
        const std::int32_t after = r.ps.legsAnim;
        // The player is still airborne one unit lower, but had no ground before this step either.
        // The whole `legsAnim` is compared, so a restart of the same animation would show as well.
        r.ps.origin[2] -= 1.0f;
        ground4_step(r);
        EXPECT_EQ(r.ps.legsAnim, after) << "once";
    }
}

TEST(PmGroundTraceCod4, ASteepPlaneIsGroundPlaneWithoutWalking) {
    // A plane at about 53 degrees, facing -x.
    const Stance4Box steep{{-200, -200, -200}, {200, 200, 200}, {{{-0.8f, 0.0f, 0.6f}, 0.0f, 0}}};
    RoomMoveCod4 r(stance4_room({steep}, 3u << 20, false));
    const MoveTraceCod4 drop = r.trace.trace({0, 0, 40}, {0, 0, -40}, r.pm.mins, r.pm.maxs, 0, MASK_PLAYER_COD4);
    ASSERT_LT(drop.fraction, 1.0f);
    ASSERT_FALSE(drop.walkable);
    r.ps.origin = {0.0f, 0.0f, static_cast<float>(40.0 - 80.0 * drop.fraction)};
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    r.ps.pm_flags = PMF_JUMPING_COD4;
    ground4_step(r);
    EXPECT_TRUE(r.pml.ground_plane);
    EXPECT_FALSE(r.pml.walking);
    EXPECT_TRUE(r.pml.near_ground);
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    EXPECT_EQ(r.ps.pm_flags & PMF_JUMPING_COD4, 0);
}

TEST(PmGroundTraceCod4, RisingOffTheGroundLeavesIt) {
    RoomMoveCod4 r(stance4_room({}));
    r.ps.origin = {0.0f, 0.0f, 0.125f};
    r.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    // The box is still within reach of the floor, so the trace would find ground; the upward speed
    // away from the plane is what makes the player leave it.
    r.ps.velocity = {0.0f, 0.0f, 50.0f};
    ground4_step(r);
    EXPECT_EQ(r.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    EXPECT_FALSE(r.pml.walking || r.pml.near_ground);
    // The step table is indexed by step code, so these two functions must keep places 5 and 4.
    EXPECT_EQ(pmove_steps_cod4()[5], &pm_ground_trace_cod4);
    EXPECT_EQ(pmove_steps_cod4()[4], &pm_check_stance_cod4);
}

}  // namespace
}  // namespace brov::game::cod4

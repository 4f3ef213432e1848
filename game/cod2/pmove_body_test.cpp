#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/cod2/pmove.h"
#include "game/cod2/pmove_steps.h"
#include "game/cod2/pmove_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::command;
using testing::FLOOR_Z;
using testing::PAD_Z;
using testing::PmoveEvent;
using testing::standing_player;

// A pad of surface type 5 (top at z 8) and a low ceiling at z 60..80 over
// x 100..200, y −250..−50.
const testing::Scene& body_room() {
    static const std::unique_ptr<testing::Scene> scene = testing::load_scene(testing::room_with({
        {{-250.0f, -250.0f, 0.0f}, {-50.0f, -50.0f, 8.0f}, testing::SURFACE_TYPE_5},
        {{100.0f, -250.0f, 60.0f}, {200.0f, -50.0f, 80.0f}, 0},
    }));
    return *scene;
}

// Short angle units of a degree value, as the view code forms them.
std::int32_t short_of(double degrees) { return static_cast<std::int32_t>(degrees * 182.04444885253906) & 0xFFFF; }

std::vector<PmoveEvent> run(Cod2PlayerState& ps, const world::TraceContext& ctx, std::int32_t count,
                            std::int32_t msec, Cod2UserCmd cmd) {
    std::vector<PmoveEvent> events;
    Cod2UserCmd old = cmd;
    old.server_time = ps.commandTime;
    for (std::int32_t i = 0; i < count; ++i) {
        cmd.server_time = ps.commandTime + msec;
        const std::int32_t seq = ps.eventSequence;
        pmove_from_entity_cod2(ps, cmd, old, ctx, {}, 0.0f);
        for (std::int32_t e = seq; e != ps.eventSequence; ++e) {
            const auto slot = static_cast<std::size_t>(e & 3);
            events.push_back({ps.events[slot], ps.eventParms[slot]});
        }
    }
    return events;
}

bool has(const std::vector<PmoveEvent>& events, const PmoveEvent& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
}

TEST(Cod2PmoveBody, APitchBeyondTheLimitGoesIntoTheDeltaAngle) {
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
    Cod2UserCmd cmd = command(0);
    cmd.angles[0] = short_of(90.0);  // 16384
    run(ps, body_room().context(), 1, 50, cmd);
    // 85° is 15473 units (85 × 182.0444… = 15473.78, truncated).
    EXPECT_EQ(ps.delta_angles[0], 15473 - 16384);
    EXPECT_EQ(ps.viewangles[0], 15473 * 0.0054931640625f);
}

TEST(Cod2PmoveBody, ATurretLockKeepsPitchAndYawWithinTheClamp) {
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
    ps.eFlags = 0x100;
    ps.viewAngleClampBase = {0.0f, 90.0f};
    ps.viewAngleClampRange = {10.0f, 20.0f};
    Cod2UserCmd cmd = command(0, 0, 0, 0, 150.0f);
    cmd.angles[0] = short_of(30.0);
    run(ps, body_room().context(), 1, 50, cmd);
    EXPECT_EQ(ps.viewangles[0], 10.0f);
    EXPECT_EQ(ps.viewangles[1], 110.0f);
    EXPECT_NE(ps.delta_angles[0], 0);
    EXPECT_NE(ps.delta_angles[1], 0);
}

Cod2PlayerState prone_player(const math::Vec3& origin) {
    Cod2PlayerState ps = standing_player(origin);
    ps.pm_flags = 0x1;
    ps.viewHeightTarget = 11;
    ps.viewHeightCurrent = 11.0f;
    return ps;
}

TEST(Cod2PmoveBody, TurningProneBeyondTheCapDragsTheBodyAtMostItsRate) {
    Cod2PlayerState ps = prone_player({150.0f, 150.0f, FLOOR_Z});
    run(ps, body_room().context(), 1, 50, command(0, 0, 0, 0x100, 100.0f));
    // 50 ms × 0.055° in double, rounded once: 2.75.
    EXPECT_EQ(ps.proneDirection, 2.75f);
    EXPECT_EQ(ps.pm_flags & 0x10000, 0);
    EXPECT_LE(ps.viewangles[1], 2.75f + 85.0f + 0.01f);
}

TEST(Cod2PmoveBody, ABodyThatCannotFitBlocksTheTurn) {
    // An obstacle just beside where the legs lie: turning the body by
    // 2.75° swings them into it.
    const world::EntityBox crate{9, 1023, {90.0f, 132.0f, 0.0f}, {110.0f, 143.5f, 80.0f}, 1};
    world::TraceContext ctx = body_room().context();
    ctx.boxes = std::span<const world::EntityBox>(&crate, 1);
    Cod2PlayerState ps = prone_player({150.0f, 150.0f, FLOOR_Z});
    run(ps, ctx, 1, 50, command(0, 0, 0, 0x100, 100.0f));
    EXPECT_EQ(ps.proneDirection, 0.0f);
    EXPECT_EQ(ps.pm_flags & 0x10000, 0x10000);
}

// A prone player at rest, body at yaw 0, turned by one 50 ms command in the
// open: within 80° (the cap less 5) the body stays; beyond it the body follows
// by 2.75°; past the cap of 85° the view is held 85° from the body and the
// excess goes into the delta yaw. The expected values follow the short-angle
// round trips: 100° is 18204 units (99.99756°), and the excess over 85° from
// the 2.75° body is 12.2476°, 2229 units.
TEST(Cod2PmoveBody, AProneTurnPastTheCapIsHeldAtTheCap) {
    struct Row {
        float asked;
        float body;
        float view;
        std::int32_t delta;
    };
    const Row rows[] = {
        {30.0f, 0.0f, 5461 * 0.0054931640625f, 0},    // within the limit
        {82.0f, 2.75f, 14927 * 0.0054931640625f, 0},  // beyond the cap less 5
        {87.75f, 2.75f, 15974 * 0.0054931640625f, 0}, // at the cap from the moved body
        {100.0f, 2.75f, 87.75f, -2229},               // past the cap
        {-100.0f, 357.25f, 272.25f, 2229},            // past it the other way
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        Cod2PlayerState ps = prone_player({150.0f, 150.0f, FLOOR_Z});
        const std::vector<PmoveEvent> events = run(ps, body_room().context(), 1, 50, command(0, 0, 0, 0x100, row.asked));
        EXPECT_EQ(ps.proneDirection, row.body);
        EXPECT_EQ(ps.viewangles[1], row.view);
        EXPECT_EQ(ps.delta_angles[1], row.delta);
        // Held, never stood up: still prone, nothing blocked, no forced stance.
        EXPECT_EQ(ps.pm_flags & 0x10003, 0x1);
        EXPECT_TRUE(events.empty());
    }
}

// A post where the legs of a prone body at yaw 0 lie (moved in after the
// player lay down): the body fits nowhere within 10° of where it lies. The
// view, 30° off the body, turns back toward it a degree, and the body is
// looked for again where the view's new offset puts it (29° the other side,
// 331°), where it fits: the view is held there, a degree back, and not
// dragged down to the body.
TEST(Cod2PmoveBody, ABodyThatNoLongerFitsWhereItLiesHoldsTheViewADegreeBack) {
    const world::EntityBox post{9, 1023, {100.0f, 149.0f, 0.0f}, {106.0f, 151.0f, 80.0f}, 1};
    world::TraceContext ctx = body_room().context();
    ctx.boxes = std::span<const world::EntityBox>(&post, 1);
    Cod2PlayerState ps = prone_player({150.0f, 150.0f, FLOOR_Z});
    const std::vector<PmoveEvent> events = run(ps, ctx, 1, 50, command(0, 0, 0, 0x100, 30.0f));
    EXPECT_EQ(ps.proneDirection, 0.0f);
    EXPECT_EQ(ps.viewangles[1], 5461 * 0.0054931640625f - 1.0f);
    EXPECT_EQ(ps.delta_angles[1], -182);
    EXPECT_EQ(ps.pm_flags & 0x10003, 0x10001);
    EXPECT_TRUE(events.empty());
}

// A wall beside a prone body lying at yaw 0 at (150, −150): turning the view
// left swings the legs (behind, toward −y) at it. A view at 20° still fits,
// one degree further does not.
const testing::Scene& prone_wall_room() {
    static const std::unique_ptr<testing::Scene> scene =
        testing::load_scene(testing::room_with({{{30.0f, -230.0f, 0.0f}, {130.0f, -174.45f, 80.0f}, 0}}));
    return *scene;
}

// The view turned left a degree a command (no move, so the body stays at
// 0), then pressed on into the wall. Each row carries the state of the one
// before. A blocked turn moves the view back toward the body a whole degree;
// when that leaves it a degree or less behind the yaw the last command left
// and the command asks further that way, 0.98 of the shortfall is given back.
TEST(Cod2PmoveBody, AProneTurnIntoAWallIsHeldWhereTheBodyStillFits) {
    struct Row {
        float asked;
        float view;
        std::int32_t delta;
        bool blocked;
    };
    const float unit = 0.0054931640625f;
    // 21.5° is 3913 units; less the 182 units of the first hold, 20.495°,
    // which does not fit: held a degree back at 19.495°, 0.5 (91 units,
    // 0.49988°) behind the 19.9951° left before; 0.98 of that, 0.48988°
    // (89 units), is given back.
    const float pushed = 3731 * unit - 1.0f;
    const Row rows[] = {
        {17.0f, 3094 * unit, 0, false},
        {18.0f, 3276 * unit, 0, false},
        {19.0f, 3458 * unit, 0, false},
        {20.0f, 3640 * unit, 0, false},
        // Held: back a degree from 3822 units, 0.00024° behind the last
        // yaw, less than a unit: nothing given back.
        {21.0f, 3822 * unit - 1.0f, -182, true},
        // Asking the same again meets the held view where it fits.
        {21.0f, 3640 * unit, -182, false},
        {21.5f, pushed + 0.98f * (91 * unit), -182 - 182 + 89, true},
        // Back to 18.98° (3456 units), then a push to 20.69° (3766 units)
        // held at 19.69°: ahead of the last yaw, so nothing is given back.
        {20.5f, 3456 * unit, -275, false},
        {22.2f, 3766 * unit - 1.0f, -275 - 182, true},
    };
    Cod2PlayerState ps = prone_player({150.0f, -150.0f, FLOOR_Z});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.asked);
        const std::vector<PmoveEvent> events =
            run(ps, prone_wall_room().context(), 1, 50, command(0, 0, 0, 0x100, row.asked));
        EXPECT_EQ(ps.proneDirection, 0.0f);
        EXPECT_EQ(ps.viewangles[1], row.view);
        EXPECT_EQ(ps.delta_angles[1], row.delta);
        EXPECT_EQ((ps.pm_flags & 0x10000) != 0, row.blocked);
        EXPECT_EQ(ps.pm_flags & 0x3, 0x1);
        EXPECT_TRUE(events.empty());
        ps.pm_flags &= ~0x10000;
    }
}

TEST(Cod2PmoveBody, GoingProneLowersTheViewOver400Ms) {
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, FLOOR_Z});
    ps.pm_flags = 0x2;
    ps.viewHeightTarget = 40;
    ps.viewHeightCurrent = 40.0f;
    std::vector<float> heights;
    for (int i = 0; i < 9; ++i) {
        run(ps, body_room().context(), 1, 50, command(0, 0, 0, 0x100));
        heights.push_back(ps.viewHeightCurrent);
    }
    EXPECT_EQ(ps.pm_flags & 0x3, 0x1);
    EXPECT_EQ(ps.viewHeightTarget, 11);
    // Started at 1050: 0 %, then 12.5 % steps of the 400 ms (percent truncated).
    EXPECT_EQ(heights[0], 40.0f);
    EXPECT_EQ(heights[4], 15.0f);  // 50 %
    EXPECT_EQ(heights[8], 11.0f);  // 100 %
    // 12 %: between (11, 38) and (22, 33): f = 1 / 11 in single, 38 + (−5) f
    // in double rounded once.
    EXPECT_EQ(heights[1], static_cast<float>(38.0 + -5.0 * static_cast<double>(1.0f / 11.0f)));
}

TEST(Cod2PmoveBody, ABlockedStandUpForcesTheCrouch) {
    Cod2PlayerState ps = standing_player({150.0f, -150.0f, FLOOR_Z});
    ps.pm_flags = 0x2;
    ps.viewHeightTarget = 40;
    ps.viewHeightCurrent = 40.0f;
    const std::vector<PmoveEvent> events = run(ps, body_room().context(), 1, 50, command(0));
    EXPECT_TRUE(has(events, {EV_STANCE_FORCE_CROUCH, 1}));
    EXPECT_EQ(ps.pm_flags & 0x2, 0x2);
}

TEST(Cod2PmoveBody, ASpectatorGetsItsBoxAndStandsForTheProneButton) {
    Cod2PlayerState ps = standing_player({150.0f, 150.0f, 100.0f});
    ps.pm_type = 4;
    const std::vector<PmoveEvent> events = run(ps, body_room().context(), 1, 50, command(0, 0, 0, 0x100));
    EXPECT_EQ(ps.mins, (math::Vec3{-8.0f, -8.0f, -8.0f}));
    EXPECT_EQ(ps.maxs, (math::Vec3{8.0f, 8.0f, 16.0f}));
    EXPECT_TRUE(has(events, {EV_STANCE_FORCE_STAND, 0}));
    EXPECT_EQ(ps.viewHeightCurrent, 0.0f);
}

TEST(Cod2PmoveBody, LeaningAgainstAWallStopsShortOfTheLimit) {
    struct Case {
        const char* name;
        float y;
        bool near_wall;
    };
    // Leaning left, toward the +y wall at 256: the leaned eye would be 20
    // units over, the ±8 box gets 12 of them.
    for (const Case c : {Case{"in the open", 150.0f, false}, Case{"beside the wall", 236.0f, true}}) {
        SCOPED_TRACE(c.name);
        Cod2PlayerState ps = standing_player({150.0f, c.y, FLOOR_Z});
        run(ps, body_room().context(), 10, 50, command(0, 0, 0, 0x40));
        if (c.near_wall) {
            EXPECT_LT(ps.leanf, 0.0f);
            EXPECT_GT(ps.leanf, -0.5f);
        } else {
            EXPECT_EQ(ps.leanf, -0.5f);
        }
    }
}

TEST(Cod2PmoveBody, FootstepsNeedSpeedAndFireWhenTheBobCrossesItsHalf) {
    {
        SCOPED_TRACE("below the move threshold");
        Cod2PlayerState ps = standing_player({-150.0f, -150.0f, PAD_Z});
        ps.speed = 8;
        const std::vector<PmoveEvent> events = run(ps, body_room().context(), 40, 50, command(0, 127));
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(ps.bobCycle, 0);
    }
    {
        SCOPED_TRACE("running on a type-5 pad");
        Cod2PlayerState ps = standing_player({-240.0f, -150.0f, PAD_Z});
        const std::vector<PmoveEvent> events = run(ps, body_room().context(), 20, 50, command(0, 127));
        EXPECT_TRUE(has(events, {EV_FOOTSTEP_RUN_DEFAULT + 5, 0}));
        for (const PmoveEvent& e : events) EXPECT_EQ(e.event, EV_FOOTSTEP_RUN_DEFAULT + 5);
    }
}

TEST(Cod2PmoveBody, VectorPitch) {
    struct Case {
        math::Vec3 v;
        float pitch;
    };
    for (const Case c : {Case{{1, 0, 0}, 0.0f}, Case{{0, 0, 1}, 270.0f}, Case{{0, 0, -1}, 90.0f}, Case{{0, 0, 0}, 90.0f},
                         Case{{1, 0, 1}, 315.0f}, Case{{0, 1, -1}, 45.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.v[0] << " " << c.v[1] << " " << c.v[2]);
        EXPECT_EQ(vector_pitch_cod2(c.v), c.pitch);
    }
}

}  // namespace
}  // namespace brov::game::cod2

/*
 * Drives the mantle detector and the advance against a scripted host that answers traces from a
 * simple wall-and-ledge scene and records what it was asked. Each test builds a fresh rig whose
 * defaults produce a successful climb, then changes the one or two things under test. The early
 * tests cover who may mantle and which traces are made, the middle ones the state written at a
 * start, and the last ones the motion, events and flags up to the end. Positions are mostly
 * compared exactly, since the prediction depends on identical rounding.
 */
#include "game/cod2/mantle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/cod2/mantle_testing.h"

namespace brov::game::cod2 {
namespace {

using movement::testing::LedgeScene;
using movement::testing::LinearMantleAnims;
using testing::ScriptedHostCod2;

// The move record points at this object's own members and the script captures `this`, so a rig has
// to stay where it was built and must not be copied.
struct RigCod2 {
    // 500 ms for the climb up and 300 ms for the part over, so a climb-over lasts 800 ms in total.
    LinearMantleAnims anims{500, 300};
    ScriptedHostCod2 host;
    PlayerStateCod2 ps;
    PmoveCod2 pm;
    LedgeScene scene;

    RigCod2() {
        // The height of 0 makes z values in the expectations read directly as heights above the
        // player.
        ps.origin = {100.0f, 50.0f, 0.0f};
        ps.mins = {-15.0f, -15.0f, 0.0f};
        ps.maxs = {15.0f, 15.0f, 70.0f};
        pm.mantle_switch = 1;
        pm.mantle_anims = &anims;
        pm.ps = &ps;
        // W is less than the player's half width of 15, which gives the probe its run-up of 7
        // behind the origin.
        pm.probe_half_width = 8.0f;
        pm.probe_distance = 20.0f;
        pm.max_wall_angle = 30.0f;
        pm.buttons = movement::BUTTON_MANTLE;
        pm.clip_mask = 0x2810011;
        pm.duration_ms = 50;
        pm.host = &host;
        pm.has_anim_handler = true;
        host.script = [this](const movement::testing::TraceRequest& r) {
            return movement::testing::answer_scene<world::MoveTraceCod2>(scene, r);
        };
    }
    // Moving along +x.
    void detect() { detect_mantle_cod2(pm, 1.0f, 0.0f); }
};

TEST(MantleCod2, ExcludedPlayersGetNoMantle) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t pm_flags;
        std::int32_t eFlags;
        std::int32_t weaponstate;
        bool excluded;
    };
    // The cases sit on both sides of each limit: movement type 5 passes and 6 doesn't, and weapon
    // states 17 and 22 are excluded while 16 and 23 are not.
    const Case cases[] = {
        {"standing", 5, 0, 0, 16, false},     {"pm_type 6", 6, 0, 0, 0, true},
        {"mantling", 0, movement::PMF_MANTLE, 0, 0, true}, {"crouched", 0, 0, movement::EF_CROUCHING, 0, true},
        {"prone", 0, 0, movement::EF_PRONE, 0, true},    {"weapon state 17", 0, 0, 0, 17, true},
        {"weapon state 22", 0, 0, 0, 22, true}, {"weapon state 23", 0, 0, 0, 23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigCod2 rig;
        rig.ps.pm_type = c.pm_type;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.eFlags = c.eFlags;
        rig.ps.weaponstate = c.weaponstate;
        // Set in advance so that the excluded cases can show the old hint being removed, not just
        // never set.
        rig.ps.mantle.flags = movement::MANTLE_POSSIBLE;
        rig.detect();
        if (c.excluded) {
            // Exclusion comes before any tracing, so a player who can't mantle costs no traces.
            EXPECT_TRUE(rig.host.requests.empty());
            EXPECT_EQ(rig.ps.mantle.flags, 0u);
            EXPECT_EQ(rig.ps.pm_flags, c.pm_flags);
        } else {
            EXPECT_NE(rig.ps.pm_flags & movement::PMF_MANTLE, 0);
        }
    }
}

// A disabled step returns before it touches the state, so here the old hint survives, unlike for
// an excluded player.
TEST(MantleCod2, NoSwitchOrNoAnimationsDoNothing) {
    for (int variant = 0; variant < 2; ++variant) {
        RigCod2 rig;
        if (variant == 0) rig.pm.mantle_switch = 0;
        if (variant == 1) rig.pm.mantle_anims = nullptr;
        rig.ps.mantle.flags = movement::MANTLE_POSSIBLE;
        rig.detect();
        advance_mantle_cod2(rig.pm);
        EXPECT_EQ(rig.ps.mantle.flags, movement::MANTLE_POSSIBLE);
        EXPECT_TRUE(rig.host.requests.empty());
    }
}

TEST(MantleCod2, WithoutTheButtonOnlyTheHintIsSet) {
    RigCod2 rig;
    rig.pm.buttons = 0;
    // Copied before detection because a start would move the origin.
    const PlayerStateCod2 before = rig.ps;
    rig.detect();
    EXPECT_EQ(rig.ps.mantle.flags, movement::MANTLE_POSSIBLE);
    EXPECT_EQ(rig.ps.origin, before.origin);
    EXPECT_EQ(rig.ps.pm_flags, 0);
    EXPECT_EQ(rig.ps.eFlags, 0);
    EXPECT_EQ(rig.ps.mantle.timer, 0);
}

TEST(MantleCod2, TheProbeAndTheLedgeSearchUseTheirBoxesAndMasks) {
    RigCod2 rig;
    rig.detect();
    const auto& q = rig.host.requests;
    // Fatal on failure, because the lines below index the first three requests.
    ASSERT_GE(q.size(), 3u);
    // Probe: W = 8 wide, the player's height, from 7 behind to 27 ahead.
    EXPECT_EQ(q[0].mask, movement::CONTENTS_MANTLE_PROBE);
    EXPECT_EQ(q[0].mins, (math::Vec3{-8, -8, 0}));
    EXPECT_EQ(q[0].maxs, (math::Vec3{8, 8, 70}));
    EXPECT_EQ(q[0].start, (math::Vec3{93, 50, 0}));
    EXPECT_EQ(q[0].end, (math::Vec3{127, 50, 0}));
    // The first height: 60 up, 16 into the wall, the box of maxs.x.
    EXPECT_EQ(q[1].start, (math::Vec3{100, 50, 60}));
    EXPECT_EQ(q[1].end, (math::Vec3{116, 50, 60}));
    EXPECT_EQ(q[1].mins, (math::Vec3{-15, -15, 0}));
    EXPECT_EQ(q[1].maxs, (math::Vec3{15, 15, 30}));
    EXPECT_EQ(q[1].mask, rig.pm.clip_mask);
    // The downward trace stops 18 above the origin, so lower surfaces are never taken for a ledge.
    EXPECT_EQ(q[2].end, (math::Vec3{116, 50, 18}));
}

TEST(MantleCod2, WallsLedgesAndAngles) {
    struct Case {
        const char* name;
        std::function<void(RigCod2&)> setup;
        bool mantles;
    };
    // A unit normal turned 45 degrees from the movement along +x, between the two angle limits
    // used below.
    const float r = 1.0f / std::sqrt(2.0f);
    // The default scene mantles, so each rejected case fails because of its own change. Both wall
    // bits are accepted, and the steepness pair of 0.7 and 0.69 shows that the limit itself
    // passes. The flat normal has no horizontal direction to measure an angle against.
    const Case cases[] = {
        {"a wall of 0x2000000", [](RigCod2&) {}, true},
        {"a wall of 0x4000000", [](RigCod2& g) { g.scene.wall_contents = 0x4000000; }, true},
        {"other contents", [](RigCod2& g) { g.scene.wall_contents = 0x1; }, false},
        {"a ledge plane of exactly 0.7", [](RigCod2& g) { g.scene.ledge_normal_z = 0.7f; }, true},
        {"a ledge plane too steep", [](RigCod2& g) { g.scene.ledge_normal_z = 0.69f; }, false},
        {"a wall at 45 degrees, A 30", [r](RigCod2& g) { g.scene.wall_normal = {-r, -r, 0}; }, false},
        {"a wall at 45 degrees, A 50",
         [r](RigCod2& g) {
             g.scene.wall_normal = {-r, -r, 0};
             g.pm.max_wall_angle = 50.0f;
         },
         true},
        {"a flat normal", [](RigCod2& g) { g.scene.wall_normal = {0, 0, 1}; }, false},
        {"no room on the ledge", [](RigCod2& g) { g.scene.ledge_box_solid = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigCod2 rig;
        c.setup(rig);
        rig.detect();
        EXPECT_EQ((rig.ps.pm_flags & movement::PMF_MANTLE) != 0, c.mantles);
        // Every rejection here comes before the ledge is accepted, so the hint and the start
        // agree. They part only when the button is up.
        EXPECT_EQ((rig.ps.mantle.flags & movement::MANTLE_POSSIBLE) != 0, c.mantles);
    }
}

TEST(MantleCod2, TheStartPlacesTheRootMotionToEndOnTheLedge) {
    RigCod2 rig;
    rig.detect();
    // The ledge: half way down from 60 to 18, 16 past the origin.
    const math::Vec3 ledge{116.0f, 50.0f, 39.0f};
    // The ledge is 39 above the player, which selects type 3.
    EXPECT_EQ(rig.ps.mantle.transIndex, 3);
    EXPECT_EQ(rig.ps.mantle.timer, 0);
    EXPECT_EQ(rig.ps.mantle.yaw, 0.0f);
    // Stand without crouch: the full box fits on the ledge, and for a climb-up that is also the
    // end.
    EXPECT_EQ(rig.ps.mantle.flags, movement::MANTLE_POSSIBLE | movement::MANTLE_STAND);
    // The first check states the rule, end minus the whole offset. The second gives the result in
    // numbers: the linear motion covers exactly the 16 forward and 39 up, so the player doesn't
    // jump at the start.
    EXPECT_EQ(rig.ps.origin, movement::vec3_sub(ledge, movement::mantle_root_offset_cod2(rig.anims, rig.ps.mantle, 500)));
    EXPECT_EQ(rig.ps.origin, (math::Vec3{100.0f, 50.0f, 0.0f}));
    EXPECT_EQ(rig.ps.pm_flags, movement::PMF_MANTLE);
    EXPECT_EQ(rig.ps.eFlags, EF_MANTLE_COD2);
}

TEST(MantleCod2, AnOverMantleWithALandingBecomesAClimbOverElseAClimbUp) {
    // Both runs have a wall that may be climbed over; only the landing decides between the two
    // outcomes.
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        RigCod2 rig;
        rig.scene.wall_contents = 0x4000000;
        rig.scene.landing_blocked = blocked;
        rig.detect();
        // 116 + 31 = 147 across and 39 - 18 = 21 up.
        const math::Vec3 landing{147.0f, 50.0f, 21.0f};
        const math::Vec3 end = blocked ? math::Vec3{116.0f, 50.0f, 39.0f} : landing;
        EXPECT_EQ((rig.ps.mantle.flags & movement::MANTLE_OVER) != 0, !blocked);
        // The offset is taken at the total of the mantle that resulted: 500 for the climb up
        // alone, 500 + 300 with the part over.
        EXPECT_EQ(rig.ps.origin,
                  movement::vec3_sub(end, movement::mantle_root_offset_cod2(rig.anims, rig.ps.mantle, blocked ? 500 : 800)));
        // The landing trace: from 31 past the ledge, 18 down, the player's box 50 high.
        const auto it = std::find_if(rig.host.requests.begin(), rig.host.requests.end(),
                                     [](const movement::testing::TraceRequest& q) { return q.start[0] == 147.0f; });
        ASSERT_NE(it, rig.host.requests.end());
        EXPECT_EQ(it->end, landing);
        EXPECT_EQ(it->maxs, (math::Vec3{15, 15, 50}));
    }
}

TEST(MantleCod2, AdvanceFollowsTheRootMotionToTheEnd) {
    RigCod2 rig;
    rig.scene.wall_contents = 0x4000000;
    rig.scene.stand_box_solid = true;  // crouch at the start, no stand at the end
    rig.detect();
    ASSERT_EQ(rig.ps.mantle.flags, movement::MANTLE_POSSIBLE | movement::MANTLE_OVER | movement::MANTLE_CROUCH);
    // Added by hand because the scene's solid standing box rules it out. With over, crouch and
    // stand all set, one run covers the three kinds of event.
    rig.ps.mantle.flags |= movement::MANTLE_STAND;  // and stand at the end after all
    std::int32_t advances = 0;
    // The cap of 100 ends the loop if the running flag is never cleared; the count is checked
    // afterwards.
    while ((rig.ps.pm_flags & movement::PMF_MANTLE) != 0 && advances < 100) {
        const std::int32_t t0 = rig.ps.mantle.timer;
        const math::Vec3 before = rig.ps.origin;
        // Worked out before the call, since the advance changes the timer these offsets depend on.
        const math::Vec3 expected_delta =
            movement::vec3_sub(movement::mantle_root_offset_cod2(rig.anims, rig.ps.mantle, std::min(t0 + 50, 800)),
                     movement::mantle_root_offset_cod2(rig.anims, rig.ps.mantle, t0));
        advance_mantle_cod2(rig.pm);
        ++advances;
        EXPECT_EQ(rig.ps.origin, movement::vec3_add(before, expected_delta));
        // Repeats the advance's own float expression so that the comparison can be exact.
        EXPECT_EQ(rig.ps.velocity[2], expected_delta[2] * (1.0f / (50.0f * 0.001f)));
        EXPECT_EQ(rig.ps.mantle.flags & movement::MANTLE_POSSIBLE, 0u);
        // The climb-up animation 4 until the timer passes 500, then the over animation 9.
        EXPECT_EQ(rig.host.combat_anims.back(), (rig.ps.mantle.timer > 500 ? 9 : 4) + 20);
    }
    // 800 ms in steps of 50.
    EXPECT_EQ(advances, 16);
    EXPECT_EQ(rig.ps.mantle.timer, 800);
    // One (141, 0) per advance, then (140, 0) at the end; the ring keeps four.
    EXPECT_EQ(rig.ps.events.eventSequence, 17);
    // The sequence number modulo four gives the slot: the last event, number 16 from zero, is in
    // slot 0, and the one before it wraps round to slot 3.
    const std::int32_t last = (17 - 1) & 3;
    EXPECT_EQ(rig.ps.events.events[static_cast<std::size_t>(last)], EV_MANTLE_STAND_COD2);
    EXPECT_EQ(rig.ps.events.events[static_cast<std::size_t>((last + 3) & 3)], EV_MANTLE_CROUCH_COD2);
    EXPECT_EQ(rig.ps.events.eventParms[static_cast<std::size_t>(last)], 0);
    EXPECT_EQ(rig.ps.eFlags & EF_MANTLE_COD2, 0);
    ASSERT_EQ(rig.host.script_events.size(), 1u);
    EXPECT_EQ(rig.host.script_events[0], (std::array<std::int32_t, 3>{5, 0, 1}));
    // The root motion ends on the landing.
    EXPECT_NEAR(rig.ps.origin[0], 147.0f, 1e-3f);
    EXPECT_NEAR(rig.ps.origin[2], 21.0f, 1e-3f);
}

TEST(MantleCod2, AnEndWithoutOverOrStandPlaysNoEventAndKeepsTheMantleFlag) {
    RigCod2 rig;
    rig.pm.has_anim_handler = false;
    // The solid standing box gives a crouch at the start and no stand at the end, leaving nothing
    // to clear the mantle flag.
    rig.scene.stand_box_solid = true;
    rig.detect();
    ASSERT_EQ(rig.ps.mantle.flags, movement::MANTLE_POSSIBLE | movement::MANTLE_CROUCH);
    // Twice the 500 ms of the climb, so one advance is clamped to the total and finishes the
    // mantle.
    rig.pm.duration_ms = 1000;
    advance_mantle_cod2(rig.pm);
    EXPECT_EQ(rig.ps.pm_flags & movement::PMF_MANTLE, 0);
    EXPECT_EQ(rig.ps.eFlags, EF_MANTLE_COD2);
    EXPECT_TRUE(rig.host.script_events.empty());
    EXPECT_TRUE(rig.host.combat_anims.empty());
    EXPECT_EQ(rig.ps.events.eventSequence, 1);  // the crouch event alone
}

TEST(MantleCod2, AZeroMsAdvanceMovesNothing) {
    RigCod2 rig;
    rig.pm.duration_ms = 0;
    // Nonzero, so that both a reset to zero and an overwrite with NaN would be noticed.
    rig.ps.velocity = {3.0f, 4.0f, 5.0f};
    rig.detect();
    const math::Vec3 start = rig.ps.origin;
    advance_mantle_cod2(rig.pm);
    EXPECT_EQ(rig.ps.origin, start);
    EXPECT_EQ(rig.ps.velocity, (math::Vec3{3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(rig.ps.mantle.timer, 0);
    // No time passed, so the mantle is still running and the next advance carries on from timer 0.
    EXPECT_EQ(rig.ps.pm_flags & movement::PMF_MANTLE, movement::PMF_MANTLE);
    rig.pm.duration_ms = 50;
    // Shows that the empty step left nothing behind that could spoil the following velocity.
    advance_mantle_cod2(rig.pm);
    for (const float v : rig.ps.velocity) EXPECT_TRUE(std::isfinite(v));
    // 16 forward and 39 up over 500 ms: a tenth of it in 50 ms.
    EXPECT_NEAR(rig.ps.velocity[0], 32.0f, 1e-3f);
    EXPECT_NEAR(rig.ps.velocity[2], 78.0f, 1e-3f);
    EXPECT_NEAR(rig.ps.origin[2], start[2] + 3.9f, 1e-4f);
}

}  // namespace
}  // namespace brov::game::cod2

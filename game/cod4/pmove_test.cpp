/*
 * Exercises the CoD4 move in small pieces: a test fills a MoveRigCod4 with player state, rules,
 * weapons and a scripted trace, runs a short list of step codes and checks the player state that
 * comes out. Tests that depend on elapsed time or on the previous usercmd go through the rig's
 * iterate, which derives msec from commandTime, starts from fresh locals and then keeps the
 * usercmd as oldcmd. Tests that fill in the locals by hand call run_pmove_steps_cod4 or a helper
 * directly, since iterate would wipe them. Table tests that use a rig build a new one for each
 * row, so no state carries over between rows.
 */
#include "game/cod4/pmove.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "game/cod4/pmove_testing.h"
#include "game/movement/mantle_testing.h"

namespace brov::game::cod4 {
namespace {

using testing::cmd_at_cod4;
using testing::MoveRigCod4;
using PmtEvent = testing::EventCod4;

// One-entry step lists; the number is the step code that run_pmove_steps_cod4 dispatches on. A
// step run alone gets nothing prepared by earlier steps, so the test has to set whatever input it
// reads.
constexpr std::array<std::uint8_t, 1> PMT_ADS{0};
constexpr std::array<std::uint8_t, 1> PMT_SPRINT{1};
constexpr std::array<std::uint8_t, 1> PMT_STEADY{2};
constexpr std::array<std::uint8_t, 1> PMT_TIMERS{3};
constexpr std::array<std::uint8_t, 1> PMT_TOGGLE{8};

// Keys into the rig's weapon records. The cases for an unknown weapon use index 9, so no record
// may be added there.
constexpr std::int32_t PMT_RIFLE = 3;
constexpr std::int32_t PMT_SNIPER = 4;
constexpr std::int32_t PMT_FORWARD = 127;

// A rifle that aims down its sight and a sniper rifle that also holds
// breath and needs a loaded clip.
void pmt_arm(MoveRigCod4& rig) {
    WeaponRecordCod4 rifle;
    rifle.aim_flag = 1;
    rifle.clip_index = 5;
    // Copied after the rifle is filled in, so the sniper also aims; the lines below change what
    // differs.
    WeaponRecordCod4 sniper = rifle;
    sniper.hold_breath = 1;
    sniper.ammo_check = true;
    sniper.clip_index = 127;
    rig.weapons.records[PMT_RIFLE] = rifle;
    rig.weapons.records[PMT_SNIPER] = sniper;
    // The move keeps a pointer into the rig itself, so an armed rig must stay where it is and not
    // be copied.
    rig.pm.weapons = &rig.weapons;
    rig.ps.weapon = PMT_RIFLE;
    // Without this bit the aim step drops the flag, as the "no aim in other flags" case shows.
    rig.ps.otherFlags = 0x4;
    // The same slot as the sniper's clip_index, so its ammo check passes until a case empties it.
    rig.ps.ammoclip[127] = 5;
}

TEST(PmoveProgramCod4, CodesAboveElevenRunTheMantleStep) {
    // 11 is the first code that runs the mantle step; 12 and 255 show that higher codes do the
    // same instead of being rejected.
    for (const std::uint8_t code : {std::uint8_t{11}, std::uint8_t{12}, std::uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(code));
        MoveRigCod4 rig;
        // The rig's constructor clears mantle_anims, so a test that mantles has to attach its own.
        rig.pm.rules.mantle_anims = std::make_shared<movement::testing::LinearMantleAnims>(500, 300);
        rig.ps.pm_flags = movement::PMF_MANTLE;
        rig.ps.mantleState.timer = 100;
        // Must be set before iterate, which takes msec from the difference: 1050 - 1000 = 50, and
        // so the mantle timer goes from 100 to 150.
        rig.ps.commandTime = 1000;
        const std::array<std::uint8_t, 1> list{code};
        rig.iterate(list, cmd_at_cod4(1050, 0));
        EXPECT_EQ(rig.ps.mantleState.timer, 150);
    }
}

TEST(PmoveProgramCod4, TheMantleStepNeedsAnimationsAndTheSwitch) {
    for (const bool with_anims : {false, true}) {
        MoveRigCod4 rig;
        if (with_anims) rig.pm.rules.mantle_anims = std::make_shared<movement::testing::LinearMantleAnims>(500, 300);
        // With the switch off the timer stays at 0 whether or not animations are attached,
        // although the player is flagged as mantling and 50 ms pass.
        rig.pm.rules.mantle_enable = false;
        rig.ps.pm_flags = movement::PMF_MANTLE;
        rig.ps.commandTime = 1000;
        rig.iterate(PMOVE_LIST_MANTLE_COD4, cmd_at_cod4(1050, 0));
        EXPECT_EQ(rig.ps.mantleState.timer, 0);
    }
}

TEST(PmoveProgramCod4, TheMantleCheckStartsAMantleAndHandsBackItsResult) {
    MoveRigCod4 rig;
    rig.pm.rules.mantle_anims = std::make_shared<movement::testing::LinearMantleAnims>(500, 300);
    movement::testing::LedgeScene scene;
    // The scene is captured by reference, so it must stay alive for as long as the host may be
    // asked to trace.
    rig.host.script = [&scene](const movement::testing::TraceRequest& r) {
        return movement::testing::answer_scene<MoveTraceCod4>(scene, r);
    };
    rig.ps.origin = {100.0f, 50.0f, 0.0f};
    rig.pm.rules.mantle_check_radius = 8.0f;
    rig.pm.rules.mantle_check_angle = 30.0f;
    // The check is called directly, so the test supplies what a full move would have worked out:
    // the usercmd and the view axes. With z up, facing +x puts right at -y.
    rig.pm.cmd = cmd_at_cod4(1050, static_cast<std::int32_t>(movement::BUTTON_MANTLE), PMT_FORWARD);
    rig.pml.forward = {1.0f, 0.0f, 0.0f};
    rig.pml.right = {0.0f, -1.0f, 0.0f};
    pm_check_mantle_cod4(rig.pm, rig.pml);
    EXPECT_NE(rig.ps.pm_flags & movement::PMF_MANTLE, 0);
    EXPECT_EQ(rig.pm.mantle.started, 1);
    EXPECT_GT(rig.pm.mantle.total_ms, 0);
    // Guards the loop below, which would pass without checking anything if no trace had been made.
    EXPECT_FALSE(rig.host.requests.empty());
    for (const auto& r : rig.host.requests) EXPECT_EQ(r.skip, rig.ps.clientNum);
}

TEST(PmoveProgramCod4, TheFrozenListLeavesTheTimers) {
    // The test picks the list itself to match pm_type. Both rows start with the same timers and
    // run 50 ms: the frozen list leaves them alone, while the linked list takes 50 off each, such
    // as 300 to 250.
    for (const std::int32_t pm_type : {5, 1}) {
        SCOPED_TRACE(pm_type);
        MoveRigCod4 rig;
        rig.ps.pm_type = pm_type;
        rig.ps.pm_time = 300;
        rig.ps.legsTimer = 200;
        rig.ps.torsoTimer = 100;
        rig.ps.commandTime = 1000;
        if (pm_type == 5) {
            rig.iterate(PMOVE_LIST_FROZEN_COD4, cmd_at_cod4(1050, 0));
            EXPECT_EQ(rig.ps.pm_time, 300);
            EXPECT_EQ(rig.ps.legsTimer, 200);
            EXPECT_EQ(rig.ps.torsoTimer, 100);
        } else {
            rig.iterate(PMOVE_LIST_LINKED_COD4, cmd_at_cod4(1050, 0));
            EXPECT_EQ(rig.ps.pm_time, 250);
            EXPECT_EQ(rig.ps.legsTimer, 150);
            EXPECT_EQ(rig.ps.torsoTimer, 50);
        }
    }
}

TEST(PmoveProgramCod4, AimDownSightFlag) {
    struct Case {
        const char* name;
        std::function<void(MoveRigCod4&)> setup;
        std::int32_t buttons;
        // The whole expected pm_flags word after the step, so a stray extra bit fails the case
        // too.
        std::int32_t pm_flags;
        std::vector<PmtEvent> events;
    };
    constexpr std::int32_t A = BUTTON_ADS_COD4;
    const auto none = [](MoveRigCod4&) {};
    // Rows start with the aim flag 0x10 set, so an expected 0 means that the step cleared it.
    // 0x210 is 0x10 plus 0x200, a second bit that the step adds when a prone player aims, except
    // with the hold-breath weapon already partly raised.
    const Case cases[] = {
        {"without a weapon source nothing", [](MoveRigCod4& r) { r.pm.weapons = nullptr; }, A | BUTTON_SPRINT_COD4,
         0x10, {}},
        {"standing", none, A, 0x10, {}},
        {"the flag drops with the button", none, 0, 0, {}},
        {"sprint without a hold-breath weapon", none, A | BUTTON_SPRINT_COD4, 0, {{EV_SPRINT_ADS_COD4, 0}}},
        {"sprint with an unknown weapon", [](MoveRigCod4& r) { r.ps.weapon = 9; }, BUTTON_SPRINT_COD4 | 0x2000, 0,
         {{EV_SPRINT_ADS_COD4, 0}}},
        {"sprint holding breath without the button", [](MoveRigCod4& r) { r.ps.weapon = PMT_SNIPER; },
         A | BUTTON_SPRINT_COD4, 0, {{EV_SPRINT_ADS_COD4, 0}}},
        {"sprint holding breath", [](MoveRigCod4& r) { r.ps.weapon = PMT_SNIPER; },
         A | BUTTON_SPRINT_COD4 | BUTTON_HOLD_BREATH_COD4, 0x10, {}},
        {"unknown weapon", [](MoveRigCod4& r) { r.ps.weapon = 9; }, A, 0, {}},
        {"no aim in other flags", [](MoveRigCod4& r) { r.ps.otherFlags = 0; }, A, 0, {}},
        {"a weapon that does not aim", [](MoveRigCod4& r) { r.weapons.records[PMT_RIFLE].aim_flag = 2; }, A, 0, {}},
        {"flying", [](MoveRigCod4& r) { r.ps.pm_type = 2; }, A, 0, {}},
        {"dead", [](MoveRigCod4& r) { r.ps.pm_type = 7; }, A, 0, {}},
        {"pm_type 6", [](MoveRigCod4& r) { r.ps.pm_type = 6; }, A, 0x10, {}},
        {"linked near the ground",
         [](MoveRigCod4& r) {
             // pm_type 1 alone keeps the aim flag, as the next row shows; near_ground is what
             // drops it. It is set by hand because no ground step runs here.
             r.ps.pm_type = 1;
             r.pml.near_ground = true;
         },
         A, 0, {}},
        {"linked", [](MoveRigCod4& r) { r.ps.pm_type = 1; }, A, 0x10, {}},
        {"raising", [](MoveRigCod4& r) { r.ps.weaponstate = 1; }, A, 0, {}},
        {"firing", [](MoveRigCod4& r) { r.ps.weaponstate = 5; }, A, 0x10, {}},
        {"throwing", [](MoveRigCod4& r) { r.ps.weaponstate = 20; }, A, 0, {}},
        {"state 26", [](MoveRigCod4& r) { r.ps.weaponstate = 26; }, A, 0, {}},
        {"view locked", [](MoveRigCod4& r) { r.ps.eFlags = 0x200; }, A, 0, {}},
        {"weapon flag 0x20", [](MoveRigCod4& r) { r.ps.weapFlags = 0x20; }, A, 0, {}},
        {"needs a loaded clip, loaded", [](MoveRigCod4& r) { r.ps.weapon = PMT_SNIPER; }, A, 0x10, {}},
        {"needs a loaded clip, empty",
         [](MoveRigCod4& r) {
             r.ps.weapon = PMT_SNIPER;
             // The sniper's record has ammo_check set, so an empty slot 127 refuses the aim.
             r.ps.ammoclip[127] = 0;
         },
         A, 0, {}},
        {"needs a loaded clip, no clip",
         [](MoveRigCod4& r) {
             r.ps.weapon = PMT_SNIPER;
             // One past the slot that pmt_arm loads. The step has to take this index as having no
             // clip and refuse the aim, even though slot 127 still holds 5.
             r.weapons.records[PMT_SNIPER].clip_index = 128;
         },
         A, 0, {}},
        {"prone, hold-breath weapon raised",
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_PRONE_COD4;
             r.ps.weapon = PMT_SNIPER;
             // Part of the way up is enough: at 0.5 the step sets 0x10 without 0x200, while the
             // next row, which leaves the fraction at its default, gets both.
             r.ps.fWeaponPosFrac = 0.5f;
         },
         A, PMF_PRONE_COD4 | 0x10, {}},
        {"prone, hold-breath weapon lowered",
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_PRONE_COD4;
             r.ps.weapon = PMT_SNIPER;
         },
         A, PMF_PRONE_COD4 | 0x210, {}},
        {"prone", [](MoveRigCod4& r) { r.ps.pm_flags = PMF_PRONE_COD4; }, A, PMF_PRONE_COD4 | 0x210, {}},
        {"prone, aim held while moving",
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_PRONE_COD4;
             // Marks the aim button as already held in the previous usercmd. Held and moving
             // sideways, the prone player loses the aim; held and still, in the next row, he keeps
             // it.
             r.pm.oldcmd.buttons = A;
             r.pm.cmd.rightmove = -40;
         },
         A, PMF_PRONE_COD4, {}},
        {"prone, aim held while still",
         [](MoveRigCod4& r) {
             r.ps.pm_flags = PMF_PRONE_COD4;
             r.pm.oldcmd.buttons = A;
         },
         A, PMF_PRONE_COD4 | 0x210, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        pmt_arm(rig);
        rig.ps.pm_flags = 0x10;
        // Built before setup runs, because a setup may change single fields of it, such as
        // rightmove = -40, and a later assignment would reset them.
        rig.pm.cmd = cmd_at_cod4(1000, c.buttons);
        c.setup(rig);
        // The prone setups assign pm_flags outright and wipe the aim bit, so it is put back here.
        // Without this those rows would not show whether the step clears it.
        if (rig.pm.weapons != nullptr) rig.ps.pm_flags |= 0x10;
        // Called directly and not through iterate, which would reset near_ground and replace the
        // usercmd that setup changed.
        run_pmove_steps_cod4(rig.pm, rig.pml, PMT_ADS);
        EXPECT_EQ(rig.ps.pm_flags, c.pm_flags);
        EXPECT_EQ(testing::events_of_cod4(rig.ps), c.events);
    }
}

// A sprint rig: sprint 4 s, 1 s minimum, no recharge pause, standing.
struct PmtSprintRig : MoveRigCod4 {
    // The rig's own clock in ms. It starts equal to commandTime, so a first step of 50 ms yields
    // an msec of 50.
    std::int32_t time = 1000;
    PmtSprintRig() { ps.commandTime = time; }
    // Moves the clock on by ms and runs the sprint step at the new time. iterate keeps msec within
    // 1 to 200, but serverTime moves by the full amount, so long jumps still count in full for
    // sprint times, and ms = 0 gives another usercmd at the same time.
    void step(std::int32_t buttons, std::int8_t forward = PMT_FORWARD, std::int32_t ms = 50) {
        time += ms;
        iterate(PMT_SPRINT, cmd_at_cod4(time, buttons, forward));
    }
    bool sprinting() const { return (ps.pm_flags & PMF_SPRINTING_COD4) != 0; }
};

TEST(PmoveSprintCod4, TheSprintLengthFromTheRulesTheWeaponAndThePerk) {
    struct Case {
        float sprint_time;
        float scale;
        bool perk;
        std::int32_t left;
    };
    // Expected length is seconds * 1000 * scale, doubled by the perk and capped at 16383. For
    // example 10 s with the perk would be 20000 and gives 16383; 1e10 s must hit the cap as well
    // and not overflow the integer.
    const Case cases[] = {
        {4.0f, 1.0f, false, 4000}, {4.0f, 1.0f, true, 8000},   {4.0f, 0.5f, false, 2000},
        {10.0f, 1.0f, true, 16383}, {0.0f, 1.0f, false, 0},     {1e10f, 1.0f, false, 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        PmtSprintRig rig;
        rig.pm.rules.sprint_time = c.sprint_time;
        rig.pm.sprintDurationScale = c.scale;
        rig.ps.perks = c.perk ? 0x400 : 0;
        // Asked before any sprint, so the time left is the full length.
        EXPECT_EQ(pm_sprint_time_left_cod4(rig.pm, rig.time), c.left);
        rig.step(BUTTON_SPRINT_COD4);
        // The default minimum is 1 s, so the row with 0 ms left does not start a sprint.
        EXPECT_EQ(rig.sprinting(), c.left > 1000);
        if (rig.sprinting()) {
            EXPECT_EQ(rig.ps.sprintState.sprintStartMaxLength, c.left);
        }
    }
}

TEST(PmoveSprintCod4, AFirstSprintLastsItsLengthThenRunsOut) {
    for (const bool perk : {false, true}) {
        SCOPED_TRACE(perk);
        PmtSprintRig rig;
        rig.ps.perks = perk ? 0x400 : 0;
        rig.step(BUTTON_SPRINT_COD4);
        // The sprint starts at the time of the first step, 1050, and not at the rig's initial
        // 1000.
        const std::int32_t start = rig.time;
        ASSERT_TRUE(rig.sprinting());
        EXPECT_EQ(rig.ps.sprintState.lastSprintStart, start);
        while (rig.sprinting() && rig.time < start + 20000) rig.step(BUTTON_SPRINT_COD4);
        // Steps of 50 ms divide both lengths evenly, 80 steps for 4000 and 160 for 8000, so the
        // end is met exactly.
        EXPECT_EQ(rig.time - start, perk ? 8000 : 4000);
        // Set when the sprint runs out, but not when the player ends it; see the next test.
        EXPECT_TRUE(rig.ps.sprintState.sprintDelay);
        // The button is still down at the end, so it must be let go before another sprint.
        EXPECT_TRUE(rig.ps.sprintState.sprintButtonUpRequired);
        EXPECT_EQ(rig.ps.sprintState.lastSprintEnd, rig.time);
        EXPECT_EQ(pm_sprint_time_left_cod4(rig.pm, rig.time), 0);
    }
}

TEST(PmoveSprintCod4, PressingAgainEndsTheSprintAndNeedsARelease) {
    PmtSprintRig rig;
    rig.step(BUTTON_SPRINT_COD4);
    ASSERT_TRUE(rig.sprinting());
    rig.step(0);  // the sprint goes on without the button
    EXPECT_TRUE(rig.sprinting());
    // A second press while sprinting acts as an off switch. The step before it, without the
    // button, is what makes this a new press.
    rig.step(BUTTON_SPRINT_COD4);
    EXPECT_FALSE(rig.sprinting());
    EXPECT_TRUE(rig.ps.sprintState.sprintButtonUpRequired);
    EXPECT_FALSE(rig.ps.sprintState.sprintDelay);
    EXPECT_EQ(rig.ps.sprintState.lastSprintEnd, rig.time);
    // Still held from the press that ended the sprint, so nothing starts until the release below
    // clears sprintButtonUpRequired.
    rig.step(BUTTON_SPRINT_COD4);
    EXPECT_FALSE(rig.sprinting());
    rig.step(0);
    EXPECT_FALSE(rig.ps.sprintState.sprintButtonUpRequired);
    // About 100 ms were spent of 4000, so the time left is well over the minimum.
    rig.step(BUTTON_SPRINT_COD4);
    EXPECT_TRUE(rig.sprinting());
}

TEST(PmoveSprintCod4, AfterRunningOutTheRechargePauseHoldsTheNextSprint) {
    PmtSprintRig rig;
    rig.pm.rules.sprint_recharge_pause = 2.0f;
    // With no minimum, a single recharged millisecond is enough to sprint, which lets the test
    // find the exact end of the pause.
    rig.pm.rules.sprint_min_time = 0.0f;
    rig.step(BUTTON_SPRINT_COD4);
    while (rig.sprinting()) rig.step(BUTTON_SPRINT_COD4);
    const std::int32_t out = rig.time;
    // Releases the button, which was down when the sprint ran out; otherwise the missing release
    // and not the pause would hold the next sprint.
    rig.step(0);
    for (const std::int32_t at : {1000, 1999, 2000}) {
        SCOPED_TRACE(at);
        // The step length is chosen to land exactly at `at` ms after the end. The first round has
        // already used 50 ms on the release, so it steps 1000 - 50 = 950.
        rig.step(BUTTON_SPRINT_COD4, PMT_FORWARD, out + at - rig.time);
        EXPECT_FALSE(rig.sprinting());
        // Lets go of the button without moving the clock, so that the next try is a new press.
        rig.step(0, PMT_FORWARD, 0);
    }
    // At 2000 ms the pause is just over and nothing is recharged; at 2001 there is 1 ms, which
    // becomes the length of the new sprint.
    rig.step(BUTTON_SPRINT_COD4, PMT_FORWARD, out + 2001 - rig.time);
    EXPECT_TRUE(rig.sprinting());
    EXPECT_EQ(rig.ps.sprintState.sprintStartMaxLength, 1);
}

TEST(PmoveSprintCod4, WhatStopsASprint) {
    struct Case {
        const char* name;
        std::function<void(PmtSprintRig&)> setup;
        std::int32_t buttons;
        std::int8_t forward;
        bool stops;
    };
    const auto none = [](PmtSprintRig&) {};
    // The setups use |= on pm_flags because the sprint is already running and a plain assignment
    // would clear its flag. The forward limit lies between two rows: 105 stops the sprint and 106
    // does not.
    const Case cases[] = {
        {"nothing", none, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"a lean", [](PmtSprintRig& r) { r.ps.leanf = 0.25f; }, 0, PMT_FORWARD, true},
        {"weapon state 12", [](PmtSprintRig& r) { r.ps.weaponstate = 12; }, 0, PMT_FORWARD, true},
        {"weapon state 20", [](PmtSprintRig& r) { r.ps.weaponstate = 20; }, 0, PMT_FORWARD, true},
        {"weapon state 21", [](PmtSprintRig& r) { r.ps.weaponstate = 21; }, 0, PMT_FORWARD, false},
        {"weapon state 25", [](PmtSprintRig& r) { r.ps.weaponstate = 25; }, 0, PMT_FORWARD, true},
        {"forward at the minimum", none, 0, 105, true},
        {"forward above the minimum", none, 0, 106, false},
        {"fire", none, 0x1, PMT_FORWARD, true},
        {"jump", none, 0x400, PMT_FORWARD, true},
        {"crouch", none, 0x200, PMT_FORWARD, true},
        {"aiming", [](PmtSprintRig& r) { r.ps.pm_flags |= PMF_ADS_COD4; }, 0, PMT_FORWARD, true},
        {"on a ladder", [](PmtSprintRig& r) { r.ps.pm_flags |= 0x8; }, 0, PMT_FORWARD, true},
        {"no longer a player", [](PmtSprintRig& r) { r.ps.pm_type = 2; }, 0, PMT_FORWARD, true},
        {"no sprint length", [](PmtSprintRig& r) { r.pm.rules.sprint_time = 0.0f; }, 0, PMT_FORWARD, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmtSprintRig rig;
        rig.step(BUTTON_SPRINT_COD4);
        // Without a running sprint, the rows that expect a stop would pass for the wrong reason.
        ASSERT_TRUE(rig.sprinting());
        c.setup(rig);
        rig.step(c.buttons, c.forward);
        EXPECT_EQ(rig.sprinting(), !c.stops);
        if (c.stops) {
            EXPECT_EQ(rig.ps.sprintState.lastSprintEnd, rig.time);
            // Stopping early leaves sprintDelay off, unlike running out.
            EXPECT_FALSE(rig.ps.sprintState.sprintDelay);
            // A release is demanded when the sprint button is down in the usercmd that ends the
            // sprint.
            EXPECT_EQ(rig.ps.sprintState.sprintButtonUpRequired, (c.buttons & BUTTON_SPRINT_COD4) != 0);
        }
    }
}

TEST(PmoveSprintCod4, WhatKeepsASprintFromStarting) {
    struct Case {
        const char* name;
        std::function<void(PmtSprintRig&)> setup;
        std::int32_t buttons;
        std::int8_t forward;
        bool starts;
    };
    const auto none = [](PmtSprintRig&) {};
    const auto ducked_in = [](bool solid) {
        // solid is captured by value here and in the script below, because both lambdas run after
        // ducked_in has returned.
        return [solid](PmtSprintRig& r) {
            r.ps.pm_flags = PMF_DUCKED_COD4;
            // Replaces the rig's clear trace, so the answer about the space overhead is all that
            // differs between the two ducked rows.
            r.host.script = [solid](const movement::testing::TraceRequest&) {
                return solid ? testing::solid_trace_cod4() : testing::clear_trace_cod4();
            };
        };
    };
    const Case cases[] = {
        {"standing", none, BUTTON_SPRINT_COD4, PMT_FORWARD, true},
        {"without the button", none, 0, PMT_FORWARD, false},
        {"forward at the minimum", none, BUTTON_SPRINT_COD4, 105, false},
        {"ducked under a free sky", ducked_in(false), BUTTON_SPRINT_COD4, PMT_FORWARD, true},
        {"ducked under a ceiling", ducked_in(true), BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"mantling", [](PmtSprintRig& r) { r.ps.pm_flags = 0x4; }, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"pm_flags 0x40000", [](PmtSprintRig& r) { r.ps.pm_flags = 0x40000; }, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"melee", none, BUTTON_SPRINT_COD4 | 0x4, PMT_FORWARD, false},
        {"jump button", none, BUTTON_SPRINT_COD4 | 0x400, PMT_FORWARD, false},
        {"the crouch button ends a sprint but starts one", none, BUTTON_SPRINT_COD4 | 0x200, PMT_FORWARD, true},
        {"a lean", [](PmtSprintRig& r) { r.ps.leanf = -0.1f; }, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"a throw", [](PmtSprintRig& r) { r.ps.weaponstate = 19; }, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"a throw mid-jump",
         [](PmtSprintRig& r) {
             r.ps.weaponstate = 19;
             // The same weapon state 19 blocks the sprint in the row above; with the jumping flag
             // it does not.
             r.ps.pm_flags = PMF_JUMPING_COD4;
         },
         BUTTON_SPRINT_COD4, PMT_FORWARD, true},
        {"state 25", [](PmtSprintRig& r) { r.ps.weaponstate = 25; }, BUTTON_SPRINT_COD4, PMT_FORWARD, true},
        {"button up required",
         [](PmtSprintRig& r) { r.ps.sprintState.sprintButtonUpRequired = true; }, BUTTON_SPRINT_COD4, PMT_FORWARD, false},
        {"too little left",
         [](PmtSprintRig& r) {
             // A past sprint that used 1040 - 100 = 940 of its 1000 ms, leaving 60. The step at
             // 1050 comes 10 ms after its end, so the time left is far below the 1000 ms minimum.
             r.ps.sprintState.lastSprintStart = 100;
             r.ps.sprintState.lastSprintEnd = 1040;
             r.ps.sprintState.sprintStartMaxLength = 1000;
         },
         BUTTON_SPRINT_COD4, PMT_FORWARD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmtSprintRig rig;
        c.setup(rig);
        // Taken after setup, so the check below proves that the step changes nothing but the
        // sprint flag; a ducked player who starts to sprint is still flagged as ducked.
        const std::int32_t flags_before = rig.ps.pm_flags;
        rig.step(c.buttons, c.forward);
        EXPECT_EQ(rig.sprinting(), c.starts);
        EXPECT_EQ(rig.ps.pm_flags & ~PMF_SPRINTING_COD4, flags_before);
    }
}

TEST(PmoveProgramCod4, SteadyAimFlag) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t pm_flags;
        std::int32_t weaponstate;
        std::int32_t buttons;
        bool steady;
    };
    // Weapon states 7 and 11 block steady aim and 12 no longer does. Being prone blocks it even
    // while aiming: 0x11 is the aim flag plus the prone bit.
    const Case cases[] = {
        {"aiming", 0, 0x10, 0, BUTTON_ADS_COD4, true},
        {"aiming as pm_type 6", 6, 0x10, 0, BUTTON_ADS_COD4, true},
        {"dead", 7, 0x10, 0, BUTTON_ADS_COD4, false},
        {"without the button", 0, 0x10, 0, 0, false},
        {"not aiming", 0, 0x40, 0, BUTTON_ADS_COD4, false},
        {"prone", 0, 0x11, 0, BUTTON_ADS_COD4, false},
        {"weapon state 7", 0, 0x10, 7, BUTTON_ADS_COD4, false},
        {"weapon state 11", 0, 0x10, 11, BUTTON_ADS_COD4, false},
        {"weapon state 12", 0, 0x10, 12, BUTTON_ADS_COD4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        rig.ps.pm_type = c.pm_type;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.weaponstate = c.weaponstate;
        rig.pm.cmd = cmd_at_cod4(1000, c.buttons);
        run_pmove_steps_cod4(rig.pm, rig.pml, PMT_STEADY);
        // The flag is worked out afresh on each run: an old one is cleared when the conditions
        // fail, and the other bits pass through unchanged.
        EXPECT_EQ(rig.ps.pm_flags, (c.pm_flags & ~PMF_STEADY_AIM_COD4) | (c.steady ? PMF_STEADY_AIM_COD4 : 0));
    }
}

TEST(PmoveProgramCod4, Timers) {
    struct Case {
        const char* name;
        std::int32_t pm_time;
        std::int32_t pm_flags;
        std::int32_t legs;
        std::int32_t torso;
        std::int32_t pm_time_after;
        std::int32_t pm_flags_after;
        float jump_origin_after;
        std::int32_t legs_after;
        std::int32_t torso_after;
    };
    // With 50 ms per step, a timer of 50 runs out and one of 51 goes on with 1 left. Running out
    // clears 0x4180 from pm_flags, so 0x4181 becomes 0x1, and if 0x4000 was set it also zeroes
    // jumpOriginZ. A pm_time of 0 means no timer and leaves the flags alone, while a negative one
    // counts as run out.
    const Case cases[] = {
        {"the jump timer runs out", 30, 0x4181, 0, 0, 0, 0x1, 0.0f, 0, 0},
        {"another timer runs out", 50, 0x181, 0, 0, 0, 0x1, 12.0f, 0, 0},
        {"a timer runs on", 51, 0x4180, 0, 0, 1, 0x4180, 12.0f, 0, 0},
        {"no timer", 0, 0x4180, 0, 0, 0, 0x4180, 12.0f, 0, 0},
        {"a negative timer ends", -5, 0x4000, 0, 0, 0, 0, 0.0f, 0, 0},
        {"anim timers stop at 0", 0, 0, 30, 80, 0, 0, 12.0f, 0, 30},
        {"negative anim timers stay", 0, 0, -5, 50, 0, 0, 12.0f, -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        rig.ps.pm_time = c.pm_time;
        rig.ps.pm_flags = c.pm_flags;
        // A nonzero mark, so a row can tell whether the step reset the height or left it.
        rig.ps.jumpOriginZ = 12.0f;
        rig.ps.legsTimer = c.legs;
        rig.ps.torsoTimer = c.torso;
        // run_pmove_steps_cod4 takes msec from the locals as given; iterate, which would compute
        // it, is not used here.
        rig.pml.msec = 50;
        run_pmove_steps_cod4(rig.pm, rig.pml, PMT_TIMERS);
        EXPECT_EQ(rig.ps.pm_time, c.pm_time_after);
        EXPECT_EQ(rig.ps.pm_flags, c.pm_flags_after);
        EXPECT_EQ(rig.ps.jumpOriginZ, c.jump_origin_after);
        EXPECT_EQ(rig.ps.legsTimer, c.legs_after);
        EXPECT_EQ(rig.ps.torsoTimer, c.torso_after);
    }
}

TEST(PmoveProgramCod4, TheToggleFiresOncePerPress) {
    MoveRigCod4 rig;
    rig.ps.commandTime = 1000;
    std::int32_t time = 1000;
    // Four usercmds with the button down throughout. iterate stores each as oldcmd, so just the
    // first counts as a press and a single event is added.
    for (int i = 0; i < 4; ++i) rig.iterate(PMT_TOGGLE, cmd_at_cod4(time += 50, BUTTON_TOGGLE_COD4));
    EXPECT_EQ(rig.ps.weapFlags, 0x40);
    EXPECT_EQ(testing::events_of_cod4(rig.ps), (std::vector<PmtEvent>{{EV_TOGGLE_ON_COD4, 0}}));
    // The release lets the next usercmd count as a new press, which flips the weapon flag back
    // off.
    rig.iterate(PMT_TOGGLE, cmd_at_cod4(time += 50, 0));
    rig.iterate(PMT_TOGGLE, cmd_at_cod4(time += 50, BUTTON_TOGGLE_COD4));
    EXPECT_EQ(rig.ps.weapFlags, 0);
    EXPECT_EQ(testing::events_of_cod4(rig.ps), (std::vector<PmtEvent>{{EV_TOGGLE_ON_COD4, 0}, {EV_TOGGLE_OFF_COD4, 0}}));
}

TEST(PmoveProgramCod4, TheFifthEventOfAMoveOverwritesTheFirstSlot) {
    MoveRigCod4 rig;
    // Needed for the first event: without a weapon source the aim step does nothing, even with the
    // sprint button down.
    pmt_arm(rig);
    rig.ps.commandTime = 1000;
    // The aim step comes before the toggle step, which puts the sprint event in slot 0 and the
    // first toggle event in slot 1.
    constexpr std::array<std::uint8_t, 2> PMT_ADS_AND_TOGGLE{0, 8};
    std::int32_t time = 1000;
    // The sprint button with the rifle adds event 14 first.
    rig.iterate(PMT_ADS_AND_TOGGLE, cmd_at_cod4(time += 50, BUTTON_SPRINT_COD4 | BUTTON_TOGGLE_COD4));
    // One release and one press, which adds exactly one toggle event. These usercmds lack the
    // sprint button, so the aim step adds none.
    const auto press = [&] {
        rig.iterate(PMT_ADS_AND_TOGGLE, cmd_at_cod4(time += 50, 0));
        rig.iterate(PMT_ADS_AND_TOGGLE, cmd_at_cod4(time += 50, BUTTON_TOGGLE_COD4));
    };
    press();
    press();
    // Four events fill the ring: the sprint event, then on (64), off (65) and on again.
    EXPECT_EQ(rig.ps.events.events, (std::array<std::int32_t, 4>{EV_SPRINT_ADS_COD4, 64, 65, 64}));
    press();
    // The sequence keeps counting past the ring's size; the slot is the sequence before the add, &
    // 3, so the fifth event goes to 4 & 3 = 0 and replaces the sprint event.
    EXPECT_EQ(rig.ps.events.eventSequence, 5);
    EXPECT_EQ(rig.ps.events.events, (std::array<std::int32_t, 4>{65, 64, 65, 64}));
    EXPECT_EQ(rig.ps.events.eventParms, (std::array<std::int32_t, 4>{}));
}

TEST(PmoveProgramCod4, CanStand) {
    struct Case {
        const char* name;
        std::int32_t pm_flags;
        MoveTraceCod4 answer;
        bool stands;
        bool traces;
    };
    MoveTraceCod4 start_solid = testing::clear_trace_cod4();
    // allsolid stays 0 here, and the player may stand in spite of startsolid and a fraction of 0.
    // The ceiling rows differ by having allsolid set, so that is the field that decides.
    start_solid.startsolid = 1;
    start_solid.fraction = 0.0f;
    // The standing row gets a solid answer on purpose: a player who is neither ducked nor prone
    // may stand without any trace being made.
    const Case cases[] = {
        {"standing", 0, testing::solid_trace_cod4(), true, false},
        {"ducked, room above", PMF_DUCKED_COD4, testing::clear_trace_cod4(), true, true},
        {"ducked, starting in solid", PMF_DUCKED_COD4, start_solid, true, true},
        {"ducked under a ceiling", PMF_DUCKED_COD4, testing::solid_trace_cod4(), false, true},
        {"prone under a ceiling", PMF_PRONE_COD4, testing::solid_trace_cod4(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRigCod4 rig;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.clientNum = 6;
        rig.ps.origin = {10.0f, 20.0f, 30.0f};
        rig.host.script = [&c](const movement::testing::TraceRequest&) { return c.answer; };
        EXPECT_EQ(pm_can_stand_cod4(rig.pm), c.stands);
        // Must be an ASSERT, since the checks below read requests[0].
        ASSERT_EQ(rig.host.requests.size(), c.traces ? 1u : 0u);
        if (!c.traces) continue;
        const movement::testing::TraceRequest& r = rig.host.requests[0];
        // Start and end are the same point, so this asks whether the standing box, 30 units wide
        // and 70 high from the origin up, fits where the player is.
        EXPECT_EQ(r.start, rig.ps.origin);
        EXPECT_EQ(r.end, rig.ps.origin);
        EXPECT_EQ(r.mins, (math::Vec3{-15.0f, -15.0f, 0.0f}));
        EXPECT_EQ(r.maxs, (math::Vec3{15.0f, 15.0f, 70.0f}));
        EXPECT_EQ(r.skip, 6);
        // The mask that the next test expects for pm_type 0, 0x2810011, without the bit 0x2000000.
        EXPECT_EQ(r.mask, 0x810011u);
    }
}

TEST(PmoveProgramCod4, TraceMasksByPlayerType) {
    // Type 4 has a mask of its own, and from 7 on the bit 0x2000000 is gone; -1 shows that
    // negative types get the ordinary mask.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {-1, 0x2810011}, {0, 0x2810011}, {3, 0x2810011}, {4, 0x800811},
        {5, 0x2810011},  {6, 0x2810011}, {7, 0x810011},  {9, 0x810011},
    };
    for (const auto& [pm_type, mask] : cases) {
        SCOPED_TRACE(pm_type);
        EXPECT_EQ(pmove_tracemask_cod4(pm_type), mask);
    }
}

TEST(PmoveProgramCod4, AStepWithoutAPlayerStateIsAnInternalError) {
    MoveRigCod4 rig;
    // The constructor points ps at the rig's own state, so it has to be cleared by hand. The
    // runner must report this as an InternalError and not read through the null pointer.
    rig.pm.ps = nullptr;
    EXPECT_THROW(run_pmove_steps_cod4(rig.pm, rig.pml, PMT_TIMERS), InternalError);
}

}  // namespace
}  // namespace brov::game::cod4

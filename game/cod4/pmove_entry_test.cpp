/*
 * Checks the player move's driver apart from its steps. A recorder stands in for the step
 * interpreter, so `EntryRig` tests see which lists the driver hands out, with what usercmd, flags
 * and velocity, while the steps themselves do not run. Changes to the player state in those tests
 * come from the driver, apart from the origin when the recorder is told to move it. The records
 * live in globals that each new `EntryRig` clears, so a test builds its rig before it sets the
 * move switch or reads the records. The mask and room tests go through `init_pmove_cod4` with the
 * real steps instead.
 */
#include "game/cod4/pmove_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "game/cod4/pmove_room_testing.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_weapon_testing.h"

namespace brov::game::cod4 {
namespace {

using testing::cmd_at_cod4;
using testing::MoveRigCod4;

// What the recording interpreter saw at each list it was handed.
struct EntryRun {
    // Copied out of the span, so the record does not depend on how long the driver's list lives.
    std::vector<std::uint8_t> codes;
    std::int32_t msec = 0;
    std::int32_t server_time = 0;
    std::int32_t buttons = 0;
    std::int8_t forward = 0;
    std::int8_t right = 0;
    math::Vec3 velocity{};
    std::int32_t pm_flags = 0;
};
// Global because the step runner is a plain function pointer and can't carry a rig or a capture.
std::vector<EntryRun> g_entry_runs;
// Moves the origin along the velocity, as a move would, when set.
bool g_entry_runs_move = false;

// Called once per list, not once per iteration: a normal move hands over two lists and so leaves
// two records with the same `msec`. The velocity and flags are taken before the origin moves, as
// the driver left them for the steps.
void record_entry_steps(PmoveCod4& pm, PmoveLocalsCod4& pml, std::span<const std::uint8_t> codes) {
    g_entry_runs.push_back({{codes.begin(), codes.end()}, pml.msec, pm.cmd.serverTime, pm.cmd.buttons,
                            pm.cmd.forwardmove, pm.cmd.rightmove, pm.ps->velocity, pm.ps->pm_flags});
    if (g_entry_runs_move) {
        for (std::size_t i = 0; i < 3; ++i) pm.ps->origin[i] += pm.ps->velocity[i] * pml.frametime;
    }
}

// A move rig whose driver hands its lists to the recorder.
struct EntryRig : MoveRigCod4 {
    // Resets both globals, so `g_entry_runs_move` has to be set after the rig is built. Two runs
    // on one rig add to the same records.
    EntryRig() {
        g_entry_runs.clear();
        g_entry_runs_move = false;
    }
    // `pm.oldcmd` is left alone, so it holds what the test put there or what the previous run
    // ended with.
    void run(const UsercmdCod4& cmd) {
        pm.cmd = cmd;
        pmove_cod4(pm, &record_entry_steps);
    }
};

// Equals the iteration lengths only for movement types that run a single list per iteration.
std::vector<std::int32_t> entry_msecs() {
    std::vector<std::int32_t> out;
    for (const EntryRun& r : g_entry_runs) out.push_back(r.msec);
    return out;
}

TEST(PmoveEntryCod4, ACommandRunsInStepsOfAtMost66MsAndCatchesUpAtMostASecond) {
    struct Case {
        std::int32_t ahead;
        std::vector<std::int32_t> steps;
    };
    // The 5000 ms case is cut to the last 1000 ms: fifteen iterations of 66 ms make 990, and one
    // of 10 ms is left.
    std::vector<std::int32_t> second(15, 66);
    second.push_back(10);
    for (const Case& c : {Case{150, {66, 66, 18}}, Case{66, {66}}, Case{1, {1}}, Case{5000, second}}) {
        SCOPED_TRACE(c.ahead);
        EntryRig rig;
        // Type 4 runs one list per iteration, so the records map one to one to iterations.
        rig.ps.pm_type = 4;
        rig.ps.commandTime = 10000;
        rig.run(cmd_at_cod4(10000 + c.ahead, 0));
        EXPECT_EQ(entry_msecs(), c.steps);
        EXPECT_EQ(rig.ps.commandTime, 10000 + c.ahead);
        EXPECT_EQ(rig.pm.oldcmd.serverTime, 10000 + c.ahead);
        // The usercmd is for 15000, so `commandTime` jumps from 10000 to 14000 before the first
        // iteration. That iteration sees a usercmd time of 14066, not the full command's.
        if (c.ahead == 5000) {
            EXPECT_EQ(g_entry_runs.front().server_time, 14000 + 66);
        }
    }
}

// The hip spread of a raise settles while the player stands still on the
// ground: a rifle decaying at 1 a second takes a second to steady, and each
// iteration takes its share; a weapon without movement parameters drops it
// at once.
TEST(PmoveEntryCod4, TheAimSpreadSettlesWhileThePlayerStandsStill) {
    EntryRig rig;
    rig.ps.pm_type = 0;
    rig.ps.groundEntityNum = 1022;
    rig.ps.weapon = 3;
    rig.ps.aimSpreadScale = 255.0f;
    rig.ps.commandTime = 10000;
    // The record builder takes 32-bit integers, so the float rate is passed as its bit pattern.
    rig.weapons.records[3] = testing::weapon_record_with_keys_cod4(
        0, {{testing::weapon_key_cod4("hipSpreadDecayRate"), std::bit_cast<std::int32_t>(1.0f)}});
    // Gives the move weapon access; the spread settles only in iterations that have it.
    rig.pm.weapons = &rig.weapons;
    // The rig has no floor, so each command of one iteration starts on the
    // ground again.
    std::int32_t time = 10000;
    // `time` is captured by reference and keeps growing, so each call is newer than `commandTime`
    // and runs. Steps of 50 ms stay under 66 and make one iteration each.
    const auto step = [&](std::int32_t msec) {
        rig.ps.groundEntityNum = 1022;
        time += msec;
        rig.run(cmd_at_cod4(time, 0));
    };
    // At a rate of 1, 50 ms takes 0.05 of the full 255, which is 12.75. The nine steps after it
    // bring the total to half a second and 127.5.
    step(50);
    EXPECT_NEAR(rig.ps.aimSpreadScale, 255.0f - 12.75f, 0.001f);
    for (int i = 0; i < 9; ++i) step(50);
    EXPECT_NEAR(rig.ps.aimSpreadScale, 255.0f - 127.5f, 0.01f);
    // Eleven more steps could take 140.25 from the 127.5 left, so the value has to stop at exactly
    // 0 instead of going negative.
    for (int i = 0; i < 11; ++i) step(50);
    EXPECT_EQ(rig.ps.aimSpreadScale, 0.0f);

    rig.ps.aimSpreadScale = 255.0f;
    rig.weapons.records[3] = WeaponRecordCod4{};
    step(50);
    EXPECT_EQ(rig.ps.aimSpreadScale, 0.0f);
}

// The age check comes before the touch list is emptied: at 9000 entity 7 is still listed, at 10000
// it is gone. Neither runs an iteration.
TEST(PmoveEntryCod4, AnOlderCommandDoesNothingAndAnEqualOneOnlyEmptiesTheTouchList) {
    for (const std::int32_t time : {9000, 10000}) {
        SCOPED_TRACE(time);
        EntryRig rig;
        rig.ps.commandTime = 10000;
        world::add_touch_entity(rig.pm.touch_ents, 7);
        rig.run(cmd_at_cod4(time, 0));
        EXPECT_TRUE(g_entry_runs.empty());
        EXPECT_EQ(rig.ps.commandTime, 10000);
        EXPECT_EQ(world::take_touch_list(rig.pm.touch_ents).empty(), time == 10000);
    }
}

// Runs the real steps against a scripted trace host, which logs the mask of each request.
TEST(PmoveEntryCod4, TheTraceMaskFollowsTheMovementType) {
    struct Case {
        std::int32_t pm_type;
        std::uint32_t mask;
    };
    for (const Case c : {Case{4, 0x800811u}, Case{0, 0x2810011u}, Case{6, 0x2810011u}, Case{7, 0x810011u},
                         Case{9, 0x810011u}}) {
        SCOPED_TRACE(c.pm_type);
        MoveRigCod4 rig;
        rig.ps.pm_type = c.pm_type;
        rig.ps.commandTime = 1000;
        UsercmdCod4 previous;
        const PmoveResultCod4 r =
            init_pmove_cod4(rig.ps, cmd_at_cod4(1050, 0), previous, rig.host, default_rules_cod4(), {});
        EXPECT_TRUE(r.touches.empty());
        // One request with the expected mask is enough; masks of other traces in the same move are
        // not checked.
        const bool seen = std::any_of(rig.host.requests.begin(), rig.host.requests.end(),
                                      [&](const movement::testing::TraceRequest& q) { return q.mask == c.mask; });
        EXPECT_TRUE(seen);
        // The caller's previous usercmd is updated through the reference, so it can be passed
        // straight to the next move.
        EXPECT_EQ(previous.serverTime, 1050);
    }
}

TEST(PmoveEntryCod4, FrozenAndLockedPlayersKeepOnlyTheirButtons) {
    struct Case {
        std::int32_t pm_flags;
        std::int32_t buttons;
        std::int32_t kept;
        bool stopped;
    };
    // Setting all button bits shows the mask by what survives: 0x1300 under flag 0x800, and 0x1301
    // under 0x400. Without either flag, button 0x100000 limits the buttons to 0x101B02, and
    // without that button they pass unchanged.
    for (const Case c : {Case{0x800, -1, 0x1300, true}, Case{0x400, -1, 0x1301, true},
                         Case{0, 0x100000 | 0xFFFF, 0x101B02 & (0x100000 | 0xFFFF), false},
                         Case{0, 0xFFFF, 0xFFFF, false}}) {
        SCOPED_TRACE(c.pm_flags);
        EntryRig rig;
        // Type 5 hands over exactly one list, so the single record shows the usercmd after the
        // driver's adjustment.
        rig.ps.pm_type = 5;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.velocity = {10.0f, 20.0f, 30.0f};
        rig.ps.commandTime = 1000;
        rig.run(cmd_at_cod4(1050, c.buttons, 100, -100));
        ASSERT_EQ(g_entry_runs.size(), 1u);
        const EntryRun& run = g_entry_runs.front();
        EXPECT_EQ(run.buttons, c.kept);
        // Button 0x100000 stops the stick but not the velocity, while the two player flags stop
        // both.
        const bool stick_stopped = c.buttons & 0x100000 ? true : c.stopped;
        EXPECT_EQ(run.forward, stick_stopped ? 0 : 100);
        EXPECT_EQ(run.right, stick_stopped ? 0 : -100);
        EXPECT_EQ(run.velocity == math::Vec3{}, c.stopped);
    }
}

TEST(PmoveEntryCod4, AProneStickPushedHarderEndsTheAimAtOnce) {
    struct Case {
        std::int8_t old_forward;
        std::int8_t forward;
        std::int32_t after;
    };
    // -128 counts as 128 beside 127; a backward stick adds 0x20.
    for (const Case c : {Case{50, 100, 0x1}, Case{100, 100, 0x211}, Case{-100, 50, 0x211}, Case{-128, 127, 0x211},
                         Case{127, -128, 0x21}}) {
        SCOPED_TRACE(static_cast<int>(c.forward));
        EntryRig rig;
        rig.ps.pm_type = 5;
        rig.ps.pm_flags = 0x211;
        rig.ps.commandTime = 1000;
        rig.pm.oldcmd.forwardmove = c.old_forward;
        rig.run(cmd_at_cod4(1050, 0, c.forward));
        ASSERT_EQ(g_entry_runs.size(), 1u);
        EXPECT_EQ(g_entry_runs.front().pm_flags, c.after);
    }
}

TEST(PmoveEntryCod4, TheMeleeChargeSpeedAndTimeSaturate) {
    // The speed is sqrt(240000), about 489.9 units/s; divided by 1200 that is 0.408 s, cut to 408
    // ms.
    const MeleeChargeStartCod4 s = melee_charge_start_cod4(100, 1200.0f);
    EXPECT_DOUBLE_EQ(s.speed, std::sqrt(2.0 * 100.0 * 1200.0));
    EXPECT_EQ(s.time, 408);
    struct Case {
        std::int32_t distance;
        float decel;
        std::int32_t time;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // 0 over 0, the root of a negative number, infinity over infinity and a NaN deceleration all
    // end as NaN and so as time 0. The tiny deceleration gives a time far beyond 32 bits, which
    // stops at the largest value, and the huge one gives less than 1 ms.
    for (const Case c : {Case{0, 0.0f, 0}, Case{-5, 1200.0f, 0}, Case{100, inf, 0}, Case{100, std::nanf(""), 0},
                         Case{2147483647, 1e-30f, 2147483647}, Case{100, 1e30f, 0}}) {
        SCOPED_TRACE(c.decel);
        EXPECT_EQ(melee_charge_start_cod4(c.distance, c.decel).time, c.time);
    }
}

TEST(PmoveEntryCod4, AMeleeChargeDrivesForwardAndRunsOut) {
    EntryRig rig;
    rig.ps.pm_flags = 0x20000;
    rig.ps.meleeChargeDist = 100;
    rig.ps.meleeChargeYaw = 90.0f;
    rig.ps.commandTime = 1000;
    rig.pm.rules.melee_charge_friction = 1200.0f;
    // The stick is neutral in the usercmd, so the recorded 127 comes from the charge. The start
    // time of 408 ms already loses this iteration's 50.
    rig.run(cmd_at_cod4(1050, 0));
    ASSERT_FALSE(g_entry_runs.empty());
    EXPECT_EQ(g_entry_runs.front().forward, 127);
    EXPECT_EQ(rig.ps.meleeChargeTime, 408 - 50);
    // The charge ends once its time is used up.
    rig.run(cmd_at_cod4(1500, 0));
    EXPECT_EQ(rig.ps.pm_flags & 0x20000, 0);
    EXPECT_EQ(rig.ps.meleeChargeDist, 0);
    EXPECT_EQ(rig.ps.meleeChargeTime, 0);
}

TEST(PmoveEntryCod4, EachMovementTypeRunsItsStepLists) {
    struct Case {
        const char* name;
        std::int32_t pm_type;
        std::int32_t pm_flags;
        std::int32_t eFlags;
        std::vector<std::vector<std::uint8_t>> lists;
    };
    // Turns the fixed-size lists, whose types may differ by length, into vectors that compare with
    // the recorded codes.
    const auto list = [](auto l) { return std::vector<std::uint8_t>(l.begin(), l.end()); };
    // The flags can outweigh the type: type 0 runs the locked list with `eFlags` 0x100 and the
    // mantle list with `pm_flags` 0x4. Type 6 with `eFlags` 0x200 still gets the two normal lists,
    // in that order.
    const std::vector<Case> cases{
        {"linked", 1, 0, 0, {list(PMOVE_LIST_LINKED_COD4)}},
        {"linked dead", 8, 0, 0, {list(PMOVE_LIST_LINKED_COD4)}},
        {"flight", 2, 0, 0, {list(PMOVE_LIST_FLIGHT_COD4)}},
        {"spectator", 4, 0, 0, {list(PMOVE_LIST_SPECTATOR_COD4)}},
        {"frozen", 5, 0, 0, {list(PMOVE_LIST_FROZEN_COD4)}},
        {"mounted", 0, 0, 0x100, {list(PMOVE_LIST_LOCKED_COD4)}},
        {"normal", 0, 0, 0, {list(PMOVE_LIST_PRE_MOVE_COD4), list(PMOVE_LIST_WEAPON_COD4)}},
        {"last stand on a turret", 6, 0, 0x200, {list(PMOVE_LIST_PRE_MOVE_COD4), list(PMOVE_LIST_WEAPON_COD4)}},
        {"mantling", 0, 0x4, 0, {list(PMOVE_LIST_MANTLE_COD4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryRig rig;
        rig.ps.pm_type = c.pm_type;
        rig.ps.pm_flags = c.pm_flags;
        rig.ps.eFlags = c.eFlags;
        rig.ps.commandTime = 1000;
        rig.run(cmd_at_cod4(1050, 0));
        std::vector<std::vector<std::uint8_t>> seen;
        for (const EntryRun& r : g_entry_runs) seen.push_back(r.codes);
        EXPECT_EQ(seen, c.lists);
    }
}

TEST(PmoveEntryCod4, AMountedPlayerStopsAndLeavesItsWeaponIdle) {
    EntryRig rig;
    rig.ps.eFlags = 0x100;
    rig.ps.pm_flags = 0x8 | 0x200;
    rig.ps.velocity = {50.0f, 0.0f, 0.0f};
    rig.ps.groundEntityNum = 1022;
    rig.ps.weaponstate = 5;
    rig.ps.weaponTime = 80;
    rig.ps.weapAnim = 0x3;
    rig.ps.commandTime = 1000;
    rig.run(cmd_at_cod4(1050, 0));
    // Both starting flags are gone and 0x2000 is the only one left.
    EXPECT_EQ(rig.ps.pm_flags, 0x2000);
    EXPECT_EQ(rig.ps.groundEntityNum, world::ENTITY_NUM_NONE);
    EXPECT_EQ(rig.ps.velocity, math::Vec3{});
    EXPECT_EQ(rig.ps.weaponstate, 0);
    EXPECT_EQ(rig.ps.weaponTime, 0);
    // The low animation bits are cleared and bit 0x200 is flipped, so 0x3 becomes 0x200.
    EXPECT_EQ(rig.ps.weapAnim, 0x200);
}

TEST(PmoveEntryCod4, FoliageSoundsComeFasterTheFasterThePlayerWalks) {
    struct Case {
        float speed;
        float interval;
    };
    // The interval falls in a straight line: 110 is halfway from 40 to 180, so it gives 1000 ms.
    // Above 180 it stays at 500.
    for (const Case c : {Case{40.0f, 1500.0f}, Case{110.0f, 1000.0f}, Case{180.0f, 500.0f}, Case{400.0f, 500.0f}}) {
        SCOPED_TRACE(c.speed);
        EXPECT_FLOAT_EQ(foliage_interval_cod4(c.speed), c.interval);
    }
}

TEST(PmoveEntryCod4, AFoliageSoundPlaysInFoliageAtMostOncePerInterval) {
    EntryRig rig;
    // Answers solid only to traces with mask 2, the foliage check, so the player is in foliage
    // with nothing else in the way.
    rig.host.script = [](const movement::testing::TraceRequest& r) {
        return r.mask == 2 ? testing::solid_trace_cod4() : testing::clear_trace_cod4();
    };
    rig.ps.velocity = {200.0f, 0.0f, 0.0f};
    rig.ps.commandTime = 1000;
    const auto foliage_events = [&] {
        std::int32_t n = 0;
        for (const testing::EventCod4& e : testing::events_of_cod4(rig.ps)) n += e.event == 1 ? 1 : 0;
        return n;
    };
    rig.run(cmd_at_cod4(1050, 0));
    EXPECT_EQ(foliage_events(), 1);
    EXPECT_EQ(rig.ps.foliageSoundTime, 1050);
    // Each command starts at 200 units/s again, above 180, so the interval is 500 ms. At 1300 only
    // 250 ms have passed since the sound at 1050.
    rig.ps.velocity = {200.0f, 0.0f, 0.0f};
    rig.run(cmd_at_cod4(1300, 0));
    EXPECT_EQ(foliage_events(), 1);
    rig.ps.velocity = {200.0f, 0.0f, 0.0f};
    // Iterations from 1300 end at 1366, 1432, 1498, 1564 and 1600, and the next sound is due from
    // 1550.
    rig.run(cmd_at_cod4(1600, 0));
    // The iteration that ends at 1564 is the first past the interval.
    EXPECT_EQ(foliage_events(), 2);
    EXPECT_EQ(rig.ps.foliageSoundTime, 1564);
}

TEST(PmoveEntryCod4, VelocityComponentsRoundToTheNearestTiesToEven) {
    EntryRig rig;
    // The origin has to follow the velocity here, or the velocity check would replace the values
    // before they are rounded.
    g_entry_runs_move = true;
    rig.ps.pm_type = 5;
    rig.ps.velocity = {0.5f, 1.5f, -2.5f};
    rig.ps.commandTime = 1000;
    rig.run(cmd_at_cod4(1050, 0));
    // Ties away from zero would give 1, 2 and -3 instead.
    EXPECT_EQ(rig.ps.velocity, (math::Vec3{0.0f, 2.0f, -2.0f}));
    // The smoothed velocity took a frame's share of the unrounded one.
    EXPECT_FLOAT_EQ(rig.ps.velocity_xy[1], 1.5f * 0.05f);
}

TEST(PmoveEntryCod4, AVelocityTheOriginDidNotFollowIsTakenFromTheMove) {
    EntryRig rig;
    rig.ps.pm_type = 5;
    rig.ps.velocity = {100.0f, 0.0f, 0.0f};
    rig.ps.commandTime = 1000;
    // The recorder leaves the origin in place, so the distance moved gives a velocity of 0 in
    // place of the 100.
    rig.run(cmd_at_cod4(1050, 0));
    EXPECT_EQ(rig.ps.velocity, math::Vec3{});
}

TEST(PmoveEntryCod4, AProneRecheckThatNoLongerFitsRefusesTheStance) {
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits);
        MoveRigCod4 rig;
        rig.ps.pm_flags = 0x1;
        // A solid answer to every trace leaves the prone body no room.
        if (!fits) rig.host.script = [](const movement::testing::TraceRequest&) { return testing::solid_trace_cod4(); };
        prone_recheck_cod4(rig.pm, rig.pml);
        EXPECT_EQ((rig.ps.pm_flags & 0x1000) != 0, !fits);
        const std::vector<testing::EventCod4> events = testing::events_of_cod4(rig.ps);
        const std::vector<testing::EventCod4> expected =
            fits ? std::vector<testing::EventCod4>{} : std::vector<testing::EventCod4>{{7, 0}};
        EXPECT_EQ(events, expected);
    }
    // Without the prone flag the recheck returns before it makes any trace.
    MoveRigCod4 standing;
    prone_recheck_cod4(standing.pm, standing.pml);
    EXPECT_TRUE(standing.host.requests.empty());
}

TEST(PmoveEntryCod4, AWalkerInTheDemoRoomStopsAtTheWall) {
    Result<std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4>> world = testing::demo_room_world_cod4();
    ASSERT_TRUE(world) << world.error().message();
    // Floor at z = 0, walls at x = 0 and 256.
    testing::RoomMoveCod4 room(*world);
    room.ps.origin = {64.0f, 128.0f, 0.125f};
    room.ps.speed = 190;
    room.ps.commandTime = 1000;
    room.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
    room.ps.moveSpeedScaleMultiplier = 1.0f;
    room.ps.holdBreathScale = 1.0f;
    UsercmdCod4 previous;
    float last_x = room.ps.origin[0];
    // Forty commands of 50 ms, one iteration each, with the same player state and `previous`
    // carried through, as a server would do it.
    for (std::int32_t i = 1; i <= 40; ++i) {
        UsercmdCod4 cmd = cmd_at_cod4(1000 + 50 * i, 0, 127);
        (void)init_pmove_cod4(room.ps, cmd, previous, room.trace, default_rules_cod4(), {});
        // Also holds at the wall: the player must not be pushed back once it has arrived.
        EXPECT_GE(room.ps.origin[0], last_x);
        EXPECT_NEAR(room.ps.origin[2], 0.125f, 0.01f);
        last_x = room.ps.origin[0];
    }
    // Two seconds at 190 units/s would pass x = 256; the box rests at the wall.
    EXPECT_NEAR(last_x, 241.0f, 0.2f);
    EXPECT_LT(last_x, 241.0f);
    EXPECT_EQ(room.ps.velocity[0], 0.0f);
    EXPECT_EQ(previous.serverTime, 3000);
}

}  // namespace
}  // namespace brov::game::cod4

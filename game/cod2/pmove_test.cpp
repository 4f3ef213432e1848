/*
 * Checks the movement entry points from outside: how a command's time is cut into steps, how
 * velocity is rounded, and what buttons, flags and weapon data do to the player state. A test
 * builds a player and the previous command, runs one or more commands in a box room and compares
 * the resulting state. Several expectations are exact float comparisons, so the helpers repeat the
 * move's arithmetic, rounding included. The previous command is passed by reference and carried
 * from call to call.
 */
#include "game/cod2/pmove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "game/cod2/pmove_testing.h"

namespace brov::game::cod2 {
namespace {

using testing::box_room;
using testing::command;
using testing::standing_player;

using testing::FLOOR_Z;

// A player hanging in the air of the room, well away from every surface.
Cod2PlayerState floating_player(std::int32_t time) {
    // Clearing the ground entity makes the player airborne from the first step, so gravity acts at
    // once.
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, 120.0f}, time);
    ps.groundEntityNum = world::ENTITY_NUM_NONE;
    return ps;
}

// The vertical speed a player falling from rest has after steps of the
// given lengths: each step subtracts msec × 0.001 × 800 and rounds to the
// nearest integer, ties to even.
float fallen_speed(const std::vector<int>& steps, double gravity = 800.0) {
    double v = 0.0;
    // Rounding after each step makes the result depend on how the time was cut: 66 ms at gravity
    // 800 is 52.8, stored as 53.
    for (const int ms : steps) v = std::nearbyint(v - ms * 0.001 * gravity);
    return static_cast<float>(v);
}

TEST(Cod2Pmove, ChopsTheCommandFrameIntoStepsOfAtMost66Ms) {
    Cod2PlayerState ps = floating_player(1000);
    Cod2UserCmd old = command(1000);
    pmove_from_entity_cod2(ps, command(1250), old, box_room().context(), {}, 0.0f);
    EXPECT_EQ(ps.commandTime, 1250);
    // The 250 ms become three steps of 66 and one of 52, giving −53, −106, −159 and −201. A single
    // 250 ms step would give −200, and a frame cut to 200 ms gives −160.
    EXPECT_EQ(ps.velocity[2], fallen_speed({66, 66, 66, 52}));
    EXPECT_NE(ps.velocity[2], fallen_speed({200}));
    EXPECT_EQ(old.server_time, 1250);
}

// The command's time, 999, lies before the player's 1000, so even its forward move must leave the
// state untouched.
TEST(Cod2Pmove, AnOlderCommandChangesNothing) {
    Cod2PlayerState ps = floating_player(1000);
    const Cod2PlayerState before = ps;
    Cod2UserCmd old = command(900);
    pmove_from_entity_cod2(ps, command(999, 127), old, box_room().context(), {}, 0.0f);
    EXPECT_TRUE(testing::same_state(ps, before));
}

TEST(Cod2Pmove, ACommandFarAheadStartsOneSecondBeforeIt) {
    Cod2PlayerState far = floating_player(1000);
    Cod2PlayerState near = floating_player(5000);
    // Low gravity keeps both players in the air: one second at 100 falls about 50 units, while 800
    // would take them some 400 down and into the floor.
    far.gravity = near.gravity = 100;
    Cod2UserCmd old_far = command(1000);
    Cod2UserCmd old_near = command(1000);
    pmove_from_entity_cod2(far, command(6000), old_far, box_room().context(), {}, 0.0f);
    pmove_from_entity_cod2(near, command(6000), old_near, box_room().context(), {}, 0.0f);
    EXPECT_TRUE(testing::same_state(far, near));
    // The last second is 15 steps of 66 ms and one of 10. Each long step takes 6.6, rounded to 7,
    // so the speed ends at −106 rather than −100.
    std::vector<int> steps(15, 66);
    steps.push_back(10);
    EXPECT_EQ(far.commandTime, 6000);
    EXPECT_EQ(far.velocity[2], fallen_speed(steps, 100.0));
}

TEST(Cod2Pmove, CommandTimesNearTheTopOfThe32BitRangeMoveNormally) {
    // The largest 32-bit value is 2147483647, so adding a second to any of these times would
    // overflow. The last command lies just 100 ms below it.
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z}, 2147483000);
    Cod2UserCmd old = command(2147483000, 127);
    pmove_from_entity_cod2(ps, command(2147483147, 127), old, box_room().context(), {}, 0.0f);
    EXPECT_EQ(ps.commandTime, 2147483147);
    const float x = ps.origin[0];
    EXPECT_GT(x, -150.0f);
    pmove_from_entity_cod2(ps, command(2147483547, 127), old, box_room().context(), {}, 0.0f);
    EXPECT_EQ(ps.commandTime, 2147483547);
    EXPECT_GT(ps.origin[0], x);
}

TEST(Cod2Pmove, TraceMaskFollowsThePlayerType) {
    struct Case {
        std::int32_t pm_type;
        std::uint32_t mask;
    };
    // Types 0, 1 and 5 share a mask. Types 6 and 7 lack its bit 0x2000000; type 4 lacks that and
    // 0x10000 but has 0x800.
    for (const Case c : {Case{0, 0x2810011u}, Case{1, 0x2810011u}, Case{4, 0x800811u}, Case{5, 0x2810011u},
                         Case{6, 0x810011u}, Case{7, 0x810011u}}) {
        SCOPED_TRACE(c.pm_type);
        EXPECT_EQ(pmove_tracemask_cod2(c.pm_type), c.mask);
    }
}

TEST(Cod2Pmove, VelocityIsStoredIntegralWithTiesToEven) {
    Cod2PlayerState ps = floating_player(1000);
    // 2.5 and 3.5 tell the rounding rules apart: ties to even give 2 and 4, while rounding halves
    // up would give 3 and 4.
    ps.velocity = {2.5f, 3.5f, 0.0f};
    Cod2UserCmd old = command(1000);
    pmove_from_entity_cod2(ps, command(1010), old, box_room().context(), {}, 0.0f);
    EXPECT_EQ(ps.velocity[0], 2.0f);
    EXPECT_EQ(ps.velocity[1], 4.0f);
    EXPECT_EQ(ps.velocity[2], -8.0f);  // 800 × 0.01 exactly after rounding
    // A walking player's velocity is integral after every command too.
    Cod2PlayerState walker = standing_player({-150.0f, -150.0f, FLOOR_Z});
    Cod2UserCmd wold = command(1000);
    // Moving forward and sideways at once makes fractional speeds likely on both axes, so whole
    // numbers after each command come from the rounding.
    for (int t = 1033; t < 1500; t += 33) {
        pmove_from_entity_cod2(walker, command(t, 127, 64, 0, 30.0f), wold, box_room().context(), {}, 0.0f);
        for (const float v : walker.velocity) EXPECT_EQ(v, std::nearbyint(v));
    }
}

// The table's entry points at `def` in the same object, so an instance must stay where it was
// made; a copy's table would still point into the first one.
struct Armed {
    brov::cod2::Cod2WeaponDef def;
    Cod2WeaponList table;
    Cod2WeaponState ws;
};

std::unique_ptr<Armed> armed(std::initializer_list<testing::FieldValue> fields) {
    // Built on the heap so that the address stored in the table survives the return. The weapon
    // sits at index 1, its bit in `weapons[0]` is 1 << 1 = 0x2, and entry 0 stays empty.
    auto a = std::make_unique<Armed>();
    a->def = testing::weapon_def(fields);
    a->table.entries.resize(2);
    a->table.entries[1] = Cod2WeaponEntry{&a->def, 3, 4, 0};
    a->ws.weapon = 1;
    a->ws.weapons[0] = 0x2;
    return a;
}

TEST(Cod2Pmove, FiringNeedsAmmunitionInTheClip) {
    auto a = armed({});
    for (const int clip : {0, 5}) {
        SCOPED_TRACE(clip);
        // Slot 4 matches the clip slot given to the entry in `armed`. The weapon state is shared
        // by both passes, and the empty clip runs first.
        a->ws.ammoClip[4] = clip;
        Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
        Cod2UserCmd old = command(1000);
        Cod2UserCmd cmd = command(1050, 0, 0, 0x1);
        cmd.weapon = 1;
        pmove_cod2(ps, a->ws, cmd, old, box_room().context(), {}, a->table, nullptr);
        EXPECT_EQ((ps.eFlags & 0x40) != 0, clip > 0);
    }
}

TEST(Cod2Pmove, AClipIndexBeyondTheTableIsAnInternalError) {
    auto a = armed({});
    // The index is refused by an exception before it can reach the clip counts, even for a command
    // that asks for no shot.
    a->table.entries[1]->clip_slot = 128;
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    Cod2UserCmd old = command(1000);
    EXPECT_THROW(pmove_cod2(ps, a->ws, command(1050), old, box_room().context(), {}, a->table, nullptr),
                 InternalError);
}

TEST(Cod2Pmove, StartingToMoveWhileProneAndAimingResetsTheSight) {
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    // Flag 0x1 is prone; the other two, 0x40 and 0x800, are the ones that must be gone afterwards.
    // The view height of 11 and box height of 30 match the stance.
    ps.pm_flags = 0x1 | 0x40 | 0x800;
    ps.viewHeightTarget = 11;
    ps.viewHeightCurrent = 11.0f;
    ps.maxs[2] = 30.0f;
    Cod2UserCmd old = command(1000);
    pmove_from_entity_cod2(ps, command(1050, 127, 0, 0x100), old, box_room().context(), {}, 0.0f);
    // Exactly one event is expected, in slot 0, so a reset sent twice would fail as well.
    EXPECT_EQ(ps.eventSequence, 1);
    EXPECT_EQ(ps.events[0], EV_RESET_ADS);
    EXPECT_EQ(ps.eventParms[0], 0);
    EXPECT_EQ(ps.pm_flags & 0x840, 0);
}

TEST(Cod2Pmove, AFrozenPlayerKeepsOnlyTheStanceButtonsAndStands) {
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    // The starting speed must be zeroed, not slowed by friction, and before the move: 100 units
    // per second for 50 ms would otherwise shift the origin by up to 5.
    ps.pm_flags = 0x8000;
    ps.velocity = {100.0f, 0.0f, 0.0f};
    Cod2UserCmd old = command(1000);
    // Jump, lean and the moves are masked away.
    pmove_from_entity_cod2(ps, command(1050, 127, -127, 0x04C1u), old, box_room().context(), {}, 0.0f);
    EXPECT_EQ(ps.jumpTime, -10000);
    EXPECT_EQ(ps.leanf, 0.0f);
    EXPECT_EQ(ps.velocity, (math::Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(ps.origin, (math::Vec3{-150.0f, -150.0f, FLOOR_Z}));
}

TEST(Cod2Pmove, AimSpreadWithoutAWeaponDropsToZero) {
    Cod2WeaponList empty;
    Cod2WeaponState ws;
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    // The table has no entries, so no decay rate applies and the spread drops from 200 to 0 within
    // one command.
    ps.aimSpreadScale = 200.0f;
    Cod2UserCmd old = command(1000);
    pmove_cod2(ps, ws, command(1050), old, box_room().context(), {}, empty, nullptr);
    EXPECT_EQ(ps.aimSpreadScale, 0.0f);
}

TEST(Cod2Pmove, AimSpreadDecaysAndGrowsByItsWeaponFields) {
    auto a = armed({{"hipSpreadDecayRate", 2.0f},
                    {"hipSpreadProneDecay", 0.5f},
                    {"hipSpreadDuckedDecay", 0.75f},
                    {"hipSpreadTurnAdd", 3.0f}});
    // All in single precision in the written order: t, decay, decrease,
    // increase, then the scaled difference.
    const float t = 50 * 0.001f;
    struct Case {
        const char* name;
        std::int32_t eflags;
        bool in_air;
        float pos_frac;
        std::int32_t yaw_change;  // short angle units
        float expected;
    };
    const float start = 100.0f;
    const float prone_decay = 2.0f * 0.5f * t;
    const float air_decay = 2.0f * 0.5f * t;
    const float air_gain = 2.56f * t;
    const float ten_degrees = static_cast<float>(1820) * 0.0054931640625f;
    // Dividing by t and multiplying again looks idle but repeats two roundings of the move;
    // leaving them out can change the last bit and fail the exact comparison.
    const float turn_gain = (3.0f * ten_degrees * 0.01f / t) * t;
    // In numbers: prone loses 0.05 × 255 and ends at 87.25; in the air 0.128 is gained against
    // 0.05 lost, about 119.89; with the sight raised that gain is gone, 87.25 again; and a turn of
    // about 10 degrees gains 0.3 against 0.1 lost, about 150.98.
    const Case cases[] = {
        {"prone on the ground", 0x8, false, 0.0f, 0, start + (0.0f - prone_decay) * 255.0f},
        {"in the air", 0, true, 0.0f, 0, start + (air_gain - air_decay) * 255.0f},
        {"raised to the sight in the air", 0, true, 1.0f, 0, start + (0.0f - air_decay) * 255.0f},
        {"turning ten degrees", 0, false, 0.0f, 1820, start + (turn_gain - 2.0f * t) * 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
        if (c.in_air) {
            ps.origin[2] = 120.0f;
            ps.groundEntityNum = world::ENTITY_NUM_NONE;
        }
        ps.eFlags = c.eflags;
        ps.aimSpreadScale = start;
        // The weapon state serves all cases, so the sight fraction has to be set anew in each.
        a->ws.fWeaponPosFrac = c.pos_frac;
        Cod2UserCmd old = command(1000);
        Cod2UserCmd cmd = command(1050);
        cmd.weapon = 1;
        cmd.angles[1] = c.yaw_change;
        pmove_cod2(ps, a->ws, cmd, old, box_room().context(), {}, a->table, nullptr);
        EXPECT_EQ(ps.aimSpreadScale, c.expected);
    }
}

TEST(Cod2Pmove, EntityMovesReturnTheTouchedEntities) {
    const world::EntityBox box{5, 1023, {-100.0f, -170.0f, 0.0f}, {-80.0f, -130.0f, 80.0f}, 1};
    world::TraceContext ctx = box_room().context();
    ctx.boxes = std::span<const world::EntityBox>(&box, 1);
    Cod2PlayerState ps = standing_player({-150.0f, -150.0f, FLOOR_Z});
    Cod2UserCmd old = command(1000, 127);
    std::vector<std::uint32_t> touched;
    // Stops at the first command that reports a touch, because each call returns a list of its
    // own. The box begins 35 units ahead of the player's front, well within the 20 commands
    // allowed.
    for (int t = 1050; t <= 2000 && touched.empty(); t += 50) {
        touched = pmove_from_entity_cod2(ps, command(t, 127), old, ctx, {}, 0.0f);
    }
    EXPECT_EQ(touched, (std::vector<std::uint32_t>{5}));
    EXPECT_LE(ps.origin[0], -80.0f - 15.0f - 15.0f + 0.5f);
}

TEST(Cod2Pmove, EntityMovesOnThreadsMatchOneThread) {
    // Each walk owns its player and previous command and shares just the room. The seed shifts the
    // start, the turn and which commands run backward, so that the four walks differ.
    const auto walk = [](std::int32_t seed) {
        Cod2PlayerState ps = standing_player({-150.0f + static_cast<float>(seed), -150.0f, FLOOR_Z});
        Cod2UserCmd old = command(1000);
        for (int t = 1050; t <= 3000; t += 50) {
            const auto f = static_cast<std::int8_t>((t / 50 + seed) % 3 == 0 ? -127 : 127);
            pmove_from_entity_cod2(ps, command(t, f, 40, (t % 400 == 0) ? 0x400u : 0u, 20.0f * seed), old,
                                   box_room().context(), {}, 0.0f);
        }
        return ps;
    };
    std::vector<Cod2PlayerState> alone;
    for (int i = 0; i < 4; ++i) alone.push_back(walk(i));
    // Sized before the threads start, so each writes its own element without a lock and no growth
    // moves the others. The index is captured by value because the loop variable goes on changing.
    std::vector<Cod2PlayerState> threaded(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { threaded[i] = walk(i); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(testing::same_state(threaded[i], alone[i])) << i;
}

}  // namespace
}  // namespace brov::game::cod2

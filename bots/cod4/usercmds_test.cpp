/*
 * Checks the assembly of a bot's commands through a rig that holds the host state, the client view
 * and the tick's inputs. Most tests set a piece of that state, run one or more ticks with
 * `rig.one` and look at both the command and the state left behind, since holds, orders and climb
 * notes act across calls. Reusing a rig therefore means the next tick of the same bot, while a
 * fresh rig means a clean start. The last tests cover the cut into several times and the angle
 * conversion.
 */
#include "bots/cod4/usercmds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bots/cod4/usercmds_testing.h"

// A namespace of its own: the tests of this folder share one unity batch,
// and their unnamed namespaces would be one.
namespace brov::bots::cod4::usercmds_test {
namespace {

using brov::cod4::usercmd_angle_cod4;
using testing::BOT;
using testing::FRAG;
using testing::PISTOL;
using testing::RIFLE;
using testing::UsercmdRig;

// Walks the translation row by row with no order, note or override pending, so the expected values
// come from the fight command and the view alone.
TEST(Cod4BotUsercmds, TheFightUsercmdAsCod4Fields) {
    struct Case {
        const char* name;
        BotUsercmd fight;
        std::uint32_t buttons;
        std::uint8_t weapon;
        std::int8_t forward;
        std::int8_t right;
    };
    // `b1` and `b2` are the two button bytes of the fight command; the up move also becomes a
    // button, jump or crouch, by its sign.
    const auto fight = [](std::uint8_t b1, std::uint8_t b2, std::uint8_t weapon, std::int8_t f, std::int8_t r,
                          std::int8_t up) {
        BotUsercmd c;
        c.buttons = b1;
        c.buttons2 = b2;
        c.weapon = weapon;
        c.forwardmove = f;
        c.rightmove = r;
        c.upmove = up;
        return c;
    };
    const Case cases[] = {
        {"slot 0 keeps the weapon in hand", fight(0, 0, 0, 0, 0, 0), 0, RIFLE, 0, 0},
        {"slot 2 is the pistol", fight(0, 0, 2, 0, 0, 0), 0, PISTOL, 0, 0},
        {"a slot past the list keeps the weapon in hand", fight(0, 0, 4, 0, 0, 0), 0, RIFLE, 0, 0},
        {"fire, melee, use", fight(0x61, 0, 0, 0, 0, 0), 0x1 | 0x4 | 0x8, RIFLE, 0, 0},
        {"0x10 of byte 1 aims down the sights", fight(0x10, 0, 0, 0, 0, 0), 0x800, RIFLE, 0, 0},
        {"second byte rows", fight(0, 0x08 | 0x10 | 0x20, 0, 0, 0, 0), 0x10 | 0x40 | 0x80, RIFLE, 0, 0},
        {"prone with up move -127 is not crouch", fight(0, 0x40, 0, 0, 0, -127), 0x100, RIFLE, 0, 0},
        {"up move -127 alone crouches", fight(0, 0, 0, 0, 0, -127), 0x200, RIFLE, 0, 0},
        {"up move 127 jumps", fight(0, 0, 0, 0, 0, 127), 0x400, RIFLE, 0, 0},
        {"axes are their signs times 127", fight(0, 0, 0, 5, -3, 0), 0, RIFLE, 127, -127},
        {"the other signs", fight(0, 0, 0, -127, 1, 0), 0, RIFLE, -127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsercmdRig rig;
        // Without a grenade the throw branch is closed, so the weapon slot decides field5 and
        // field6 falls back to the view's offhand.
        rig.inputs.has_grenade = false;
        const brov::cod4::Cod4UserCmd cmd = rig.one(c.fight);
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.field5, c.weapon);
        EXPECT_EQ(cmd.forward_move, c.forward);
        EXPECT_EQ(cmd.right_move, c.right);
        EXPECT_EQ(cmd.field6, 21) << "the offhand default";
        EXPECT_EQ(cmd.server_time, 1050);
    }
}

// 0x12345 loses its top bit to become 0x2345, and 70000 wraps to 4464. Fields 7 to 10 are not
// written by the assembly and keep their zero default.
TEST(Cod4BotUsercmds, AnglesKeepTheirLow16BitsAndTheRestIsZero) {
    UsercmdRig rig;
    BotUsercmd fight;
    fight.angles = {0x12345, -1, 70000};
    const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
    EXPECT_EQ(cmd.angles[0], 0x2345);
    EXPECT_EQ(cmd.angles[1], 0xFFFF);
    EXPECT_EQ(cmd.angles[2], 70000 - 65536);
    EXPECT_EQ(cmd.field7, 0);
    EXPECT_EQ(cmd.field8, 0);
    EXPECT_EQ(cmd.field9, 0);
    EXPECT_EQ(cmd.field10, 0);
}

// In the row "- F F -" the first tick presses frag without a hold, the second presses it and sets
// the hold, the third presses because fire is still on, and the fourth releases. In "F - F -" the
// hold stays set after the release, so fire presses frag again.
TEST(Cod4BotUsercmds, AGrenadeThrowHoldsFragUntilFireEnds) {
    // The fight asks for fire (F) or not (-) tick by tick; frag is pressed
    // (P) or released (-).
    struct Case {
        const char* fire;
        const char* frag;
    };
    const Case cases[] = {
        {"F F - -", "P P - -"},
        {"- F F -", "P P P -"},
        {"- - - -", "P P P P"},
        {"F - F -", "P - P -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fire);
        // One rig serves the whole row, as the hold of one tick decides the next.
        UsercmdRig rig;
        const std::string_view fire = c.fire;
        const std::string_view frag = c.frag;
        // Steps by two to skip the spaces, so index 4 is tick 2 in both strings.
        for (std::size_t tick = 0; tick < fire.size(); tick += 2) {
            BotUsercmd fight;
            fight.weapon = 3;
            // Aiming is asked for together with fire so that the check below sees both attack and
            // aim removed by the throw.
            fight.buttons = fire[tick] == 'F' ? (FIGHT_FIRE | FIGHT_AIM_DOWN) : 0;
            const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
            SCOPED_TRACE(tick / 2);
            EXPECT_EQ((cmd.buttons & COD4_BUTTON_FRAG) != 0, frag[tick] == 'P');
            EXPECT_EQ(cmd.buttons & (COD4_BUTTON_ATTACK | COD4_BUTTON_ADS), 0u);
            EXPECT_EQ(cmd.field5, RIFLE) << "the weapon stays in hand";
            EXPECT_EQ(cmd.field6, FRAG) << "the grenade is the offhand";
        }
    }
}

TEST(Cod4BotUsercmds, OnlyAThrowKeepsTheFragHold) {
    UsercmdRig rig;
    BotUsercmd fight;
    fight.weapon = 3;
    fight.buttons = FIGHT_FIRE;
    (void)rig.one(fight);
    EXPECT_EQ(rig.part.frag_hold.at(BOT), true);
    // Leaving the grenade slot for one tick is enough to drop the hold, and fire becomes a plain
    // attack again.
    fight.weapon = 1;
    const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
    EXPECT_FALSE(rig.part.frag_hold.contains(BOT));
    EXPECT_EQ(cmd.buttons, COD4_BUTTON_ATTACK);
    // Not in play, or without a grenade, the grenade slot is only a weapon.
    for (int variant = 0; variant < 2; ++variant) {
        UsercmdRig other;
        if (variant == 0) other.inputs.self.alive_playing = false;
        if (variant == 1) other.inputs.has_grenade = false;
        fight.weapon = 3;
        const brov::cod4::Cod4UserCmd plain = other.one(fight);
        EXPECT_EQ(plain.buttons, COD4_BUTTON_ATTACK);
        // The grenade now sits in field5, the weapon field, and not in the offhand field a throw
        // would use.
        EXPECT_EQ(plain.field5, FRAG);
        EXPECT_FALSE(other.part.frag_hold.contains(BOT));
    }
}

// The n-th call finds a count of 21 - n. The 20th finds 1, which is spent for an unowned weapon,
// so that call erases the order; the weapon in hand stays throughout.
TEST(Cod4BotUsercmds, AnOrderForAWeaponNotHeldRunsOutAfter20Ticks) {
    UsercmdRig rig;
    rig.part.pending_weapon_switch[BOT] = {40, 20};
    for (int tick = 1; tick <= 20; ++tick) {
        SCOPED_TRACE(tick);
        // Checked before the call, so that on the 20th pass the order must still be there.
        ASSERT_TRUE(rig.part.pending_weapon_switch.contains(BOT));
        EXPECT_EQ(rig.one({}).field5, RIFLE);
    }
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
}

TEST(Cod4BotUsercmds, AnOrderForAnOwnedWeaponHoldsUntilItIsInHand) {
    UsercmdRig rig;
    // A count of 1 would be spent for an unowned weapon, so surviving 30 ticks shows that
    // ownership lowers the limit to 0 and stops the countdown.
    rig.part.pending_weapon_switch[BOT] = {PISTOL, 1};
    for (int tick = 0; tick < 30; ++tick) EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_EQ(rig.part.pending_weapon_switch.at(BOT).ticks, 1) << "owned ticks do not count";
    BotUsercmd throw_cmd;
    throw_cmd.weapon = 3;
    EXPECT_EQ(rig.one(throw_cmd).field5, RIFLE) << "a throw keeps the weapon in hand";
    // With the pistol in hand the order is done and gets erased; field5 still reads PISTOL because
    // it now comes from the view.
    rig.view().weapon = static_cast<std::int32_t>(PISTOL);
    EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
    // An owned order whose count is 0 goes at once.
    rig.part.pending_weapon_switch[BOT] = {RIFLE, 0};
    // The count of 0 is spent before the order can set field5, so the pistol in hand remains.
    EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
}

// Index 200 lies beyond the ownership words, so it is treated as unowned: the calls take 3 to 2,
// then 2 to 1, and the third erases the order.
TEST(Cod4BotUsercmds, AnOrderPastTheWeaponWordsCountsDownToOne) {
    UsercmdRig rig;
    rig.part.pending_weapon_switch[BOT] = {200, 3};
    EXPECT_EQ(rig.one({}).field5, RIFLE);
    EXPECT_EQ(rig.part.pending_weapon_switch.at(BOT).ticks, 2);
    (void)rig.one({});
    EXPECT_EQ(rig.part.pending_weapon_switch.at(BOT).ticks, 1);
    (void)rig.one({});
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
}

// Follows one bot through a whole climb on a single rig, so each step depends on the flags and
// notes left by the steps before it.
TEST(Cod4BotUsercmds, AFlag4RouteNoteJumpsOnlyWhileAMantleIsOffered) {
    UsercmdRig rig;
    BotUsercmd jump;
    jump.upmove = 127;
    rig.part.route_edge_notes[BOT] = 17;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, 0u) << "no mantle offered";
    rig.view().mantleState.flags = 8;
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP);
    // The mantle offer is still set here, but the running climb is tested first: no jump is added
    // and the note is stored as done.
    rig.view().pm_flags = 4;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, 0u) << "the climb started";
    EXPECT_EQ(rig.part.route_edge_done.at(BOT), 17u);
    // The offer stands and the climb has ended, so the stored 17 is the one thing that holds back
    // another jump.
    rig.view().pm_flags = 0;
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, 0u) << "the same note climbs once";
    rig.part.route_edge_notes[BOT] = 18;
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP) << "a new note";
    rig.part.route_edge_notes.erase(BOT);
    // A leftover done mark is planted to show that a tick without a note erases it, which lets the
    // same note value climb again later.
    rig.part.route_edge_done[BOT] = 18;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP) << "without a note the fight jumps";
    EXPECT_FALSE(rig.part.route_edge_done.contains(BOT));
}

// The hold clears prone before it sets crouch, so the two are not sent together, and it crouches
// even when the fight asks for neither.
TEST(Cod4BotUsercmds, TheCrouchHoldTurnsProneIntoCrouch) {
    UsercmdRig rig;
    rig.part.crouch_hold.insert(BOT);
    BotUsercmd prone;
    prone.buttons2 = FIGHT_PRONE;
    EXPECT_EQ(rig.one(prone).buttons, COD4_BUTTON_CROUCH);
    EXPECT_EQ(rig.one({}).buttons, COD4_BUTTON_CROUCH);
}

// Each row runs two ticks: the first with the override pending, the second to show that the fight
// command is back unchanged.
TEST(Cod4BotUsercmds, TheTurretOverrideIsTakenOnce) {
    struct Case {
        const char* name;
        UseModeCod4 mode;
        std::uint8_t a;
        std::uint8_t b;
        std::uint8_t offhand_action;
        std::uint32_t buttons;
        bool axes_zero;
    };
    // The fight alone gives 0x1 | 0x8 | 0x400. A turret drops all of that for `a` + 8 x `b`, after
    // which an offhand action clears attack: 1 + 8 with action 0 leaves 0x8. Walk changes the use
    // bit alone.
    const Case cases[] = {
        {"mode 1, fire", UseModeCod4::Turret, 1, 0, 2, 0x1, true},
        {"mode 1, fire and use", UseModeCod4::Turret, 1, 1, 2, 0x9, true},
        {"mode 1 with the frag press instead of fire", UseModeCod4::Turret, 1, 0, 1, 0x4000, true},
        {"mode 1 with the frag let go", UseModeCod4::Turret, 1, 1, 0, 0x8, true},
        {"mode 0 holds use", UseModeCod4::Walk, 1, 0, 2, 0x1 | 0x8 | 0x400, false},
        {"mode 0 lets use go", UseModeCod4::Walk, 0, 0, 2, 0x1 | 0x400, false},
        {"mode 2 changes nothing", UseModeCod4::None, 1, 1, 2, 0x1 | 0x8 | 0x400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsercmdRig rig;
        rig.view().delta_angles = {10.0f, -20.0f, 0.0f};
        // Aim and offhand angles differ, so the checks can tell which pair was written last.
        rig.part.use_command =
            UseCommandCod4{BOT, c.mode, c.a, c.b, {30.0f, 45.0f}, {-10.0f, 90.0f}, c.offhand_action};
        BotUsercmd fight;
        fight.buttons = FIGHT_FIRE | 0x40;
        fight.upmove = 127;
        fight.forwardmove = 127;
        fight.rightmove = -50;
        fight.angles = {111, 222, 333};
        const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.forward_move == 0 && cmd.right_move == 0, c.axes_zero);
        // The offhand step runs after the turret step, so its angles win when both apply; the
        // third angle is not touched by either.
        if (c.offhand_action != 2) {
            EXPECT_EQ(cmd.angles[0], usercmd_angle_cod4(-10.0f, 10.0f));
            EXPECT_EQ(cmd.angles[1], usercmd_angle_cod4(90.0f, -20.0f));
        } else if (c.mode == UseModeCod4::Turret) {
            EXPECT_EQ(cmd.angles[0], usercmd_angle_cod4(30.0f, 10.0f));
            EXPECT_EQ(cmd.angles[1], usercmd_angle_cod4(45.0f, -20.0f));
        } else {
            EXPECT_EQ(cmd.angles[0], 111);
            EXPECT_EQ(cmd.angles[1], 222);
        }
        EXPECT_EQ(cmd.angles[2], 333);
        EXPECT_EQ(rig.part.use_command.mode, UseModeCod4::NoCommand);
        EXPECT_EQ(rig.one(fight).buttons, 0x1u | 0x8u | 0x400u) << "used once";
    }
}

// The throw has already stored its hold when the override runs. Action 0 or 1 erases it, and the
// buttons then follow the action: nothing for 0, frag for 1. Action 2 leaves both the hold and the
// press of the throw.
TEST(Cod4BotUsercmds, TheOverridesOffhandActionEndsAThrowsHold) {
    for (const std::uint8_t action : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{action});
        UsercmdRig rig;
        rig.part.use_command = UseCommandCod4{BOT, UseModeCod4::None, 0, 0, {}, {}, action};
        BotUsercmd fight;
        fight.weapon = 3;
        fight.buttons = FIGHT_FIRE;
        const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
        EXPECT_EQ(rig.part.frag_hold.contains(BOT), action == 2);
        EXPECT_EQ(cmd.buttons, action == 0 ? 0u : COD4_BUTTON_FRAG);
    }
}

// The host state has room for a single use command, so the order in which bots are assembled
// matters: the call for BOT + 1 clears it without applying it, and BOT then finds nothing.
TEST(Cod4BotUsercmds, TheFirstAssemblyTakesTheOverrideWhicheverBotItNames) {
    UsercmdRig rig;
    rig.part.client_views[BOT + 1] = rig.view();
    rig.part.use_command = UseCommandCod4{BOT, UseModeCod4::Turret, 1, 0, {}, {}, 2};
    const auto other = assemble_usercmds_cod4(rig.part, BOT + 1, {}, rig.inputs);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->front().buttons, 0u);
    EXPECT_EQ(rig.part.use_command.mode, UseModeCod4::NoCommand);
    EXPECT_EQ(rig.one({}).buttons, 0u) << "gone for the bot it named";
}

TEST(Cod4BotUsercmds, AirborneWithTheMovementFlagTheTickIsCut) {
    struct Case {
        std::int32_t clock;
        bool move_flag;
        bool on_ground;
        std::vector<std::int32_t> times;
    };
    // The clock 1050 gives phase 21 mod 4 = 1, hence 4 commands at offsets 12, 25, 37 and 50, with
    // halves cut off. On the ground or without the flag there is one command, at the end of the
    // tick.
    const Case cases[] = {
        {1000, true, false, {1010, 1020, 1030, 1040, 1050}},
        {1050, true, false, {1062, 1075, 1087, 1100}},
        {1100, true, false, {1116, 1133, 1150}},
        {1150, true, false, {1158, 1166, 1175, 1183, 1191, 1200}},
        {1000, true, true, {1050}},
        {1000, false, false, {1050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        UsercmdRig rig;
        rig.part.bot_clock = c.clock;
        rig.inputs.self.flag_b10 = c.move_flag;
        rig.inputs.self.on_ground = c.on_ground;
        BotUsercmd fight;
        fight.buttons = FIGHT_FIRE;
        // Calls the assembly directly, because the whole list of commands is needed here.
        const auto cmds = assemble_usercmds_cod4(rig.part, BOT, fight, rig.inputs);
        ASSERT_TRUE(cmds.has_value());
        std::vector<std::int32_t> times;
        // Each copy must carry the same buttons; the time is what differs between them.
        for (const brov::cod4::Cod4UserCmd& cmd : *cmds) {
            times.push_back(cmd.server_time);
            EXPECT_EQ(cmd.buttons, COD4_BUTTON_ATTACK);
        }
        EXPECT_EQ(times, c.times);
    }
}

// The offset is cut to an integer before the clock is added: 50 / 3 gives 16 and -100 + 16 is -84,
// whereas cutting the sum of -83.33 would give -83.
TEST(Cod4BotUsercmds, UsercmdTimesAreTheRunOfTheTemplate) {
    brov::cod4::Cod4UserCmd cmd;
    cmd.buttons = 7;
    const auto run = usercmd_times_cod4(cmd, -100, 3);
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].server_time, -84);
    EXPECT_EQ(run[2].server_time, -50);
    EXPECT_EQ(run[1].buttons, 7u);
}

// The scaled difference gets 0.5 added and is cut toward zero, so -90 degrees becomes -16383.5,
// then -16383, which is 0xC001 and not 0xC000. Saturated values keep their low 16 bits: 0xFFFF at
// the top and 0 at the bottom.
TEST(Cod4BotUsercmds, TheAngleConversionSaturatesAndZeroesNaN) {
    struct Case {
        float degrees;
        float delta;
        std::uint16_t angle;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0f, 0},         {90.0f, 0.0f, 0x4000},
        {-90.0f, 0.0f, 0xC001},  {10.0f, 10.0f, 0},
        {45.0f, 135.0f, 0xC001}, {1e10f, 0.0f, 0xFFFF},
        {-1e10f, 0.0f, 0},       {nan, 0.0f, 0},
        {0.0f, nan, 0},          {std::numeric_limits<float>::infinity(), 0.0f, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(usercmd_angle_cod4(c.degrees, c.delta), c.angle);
    }
    // The last f32 below 2^31 still truncates; the next saturates.
    float below = 11796479.0f;
    // Floats of this size are 1 apart, so each step adds a whole degree, about 182 units of the
    // product.
    while (static_cast<float>(double{below} * 182.04444885253906 + 0.5) < 2147483520.0f)
        below = std::nextafter(below, 2e7f);
    // Floats just under 2^31 are 128 apart, less than one step, so the walk could jump over the
    // wanted value; this makes sure it did not.
    ASSERT_EQ(static_cast<float>(double{below} * 182.04444885253906 + 0.5), 2147483520.0f);
    // 2147483520 is 0x7FFFFF80, whose low 16 bits are 0xFF80.
    EXPECT_EQ(usercmd_angle_cod4(below, 0.0f), 0xFF80);
    // Walks on to the first input whose product rounds to another float, which is where saturation
    // begins.
    float above = below;
    while (static_cast<float>(double{above} * 182.04444885253906 + 0.5) == 2147483520.0f)
        above = std::nextafter(above, 2e7f);
    EXPECT_EQ(usercmd_angle_cod4(above, 0.0f), 0xFFFF);
}

}  // namespace
}  // namespace brov::bots::cod4::usercmds_test

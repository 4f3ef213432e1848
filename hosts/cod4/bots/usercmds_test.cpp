/*
 * Pins how a fight usercmd, weapon-switch orders, route notes and the turret override become CoD4
 * usercmds, and how the brain adapter reads a running level. The assembly tests work on
 * UsercmdRig, a bare bot state without host or level, whose tables carry over from one call to the
 * next. The adapter tests work on AdapterLevelRig, a console host with a loaded level and two
 * bots, where changes are made in the level's records and client views are refreshed from them.
 * Between the two, other tests cover the host form and the clearing of the bot tables.
 */
#include "hosts/cod4/bots/usercmds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cod4/weapon_move_params.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "hosts/cod4/bots/hooks.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host.h"

namespace brov::hosts::cod4 {
namespace {

// The weapon ids differ from their list slots 1, 2 and 3, so a test fails if a slot is passed on
// where an id belongs.
constexpr std::uint64_t BOT = 3;
constexpr std::uint32_t RIFLE = 5;
constexpr std::uint32_t PISTOL = 9;
constexpr std::uint32_t FRAG = 12;

// A bot standing with the rifle in hand and the list rifle, pistol, frag.
struct UsercmdRig {
    // The defaults allow a throw: the bot is in play, has a grenade, and names list slot 3 as its
    // frag. Tests that want plain weapon behaviour switch one of these off.
    UsercmdRig() {
        ClientView view;
        view.pm_type = 0;
        view.otherFlags = 4;
        view.weapon = static_cast<std::int32_t>(RIFLE);
        // This id is in neither the list nor the held bits, so a 21 in a usercmd's field6 can only
        // have come from the view.
        view.offHandIndex = 21;
        // Held weapons are one bit each in 32-bit words: 5, 9 and 12 all land in word 0, as 0x20,
        // 0x200 and 0x1000.
        for (std::uint32_t w : {RIFLE, PISTOL, FRAG})
            view.weapons[w / 32] |= static_cast<std::int32_t>(1u << (w % 32));
        part.client_views[BOT] = view;
        part.weapon_lists[BOT] = {RIFLE, PISTOL, FRAG};
        // A tick is 50 ms long here, so an uncut usercmd made at this clock is stamped 1050.
        part.bot_clock = 1000;
        inputs.self.alive_playing = true;
        inputs.self.on_ground = true;
        inputs.has_grenade = true;
        inputs.self.frag_weapon = 3;
    }
    // Returns the stored view itself, so an edit shows in the next assembly; throws if the test
    // has cleared the views.
    ClientView& view() { return part.client_views.at(BOT); }
    // Assembles one tick on the rig's lasting state, so repeated calls act as successive ticks:
    // holds, order counts and taken overrides carry over. It expects exactly one usercmd, which
    // rules it out for ticks that are cut into several. On failure it returns a default usercmd,
    // so the test reports the mismatch instead of reading an empty result.
    brov::cod4::Cod4UserCmd one(const bots::BotUsercmd& fight) {
        const auto cmds = assemble_usercmds_cod4(part, BOT, fight, inputs);
        EXPECT_TRUE(cmds.has_value());
        if (!cmds) return {};
        EXPECT_EQ(cmds->size(), 1u);
        return cmds->empty() ? brov::cod4::Cod4UserCmd{} : cmds->front();
    }

    Cod4BotHostState part;
    bots::BotView inputs;
};

// Two separate reasons for no answer: the bot state exists but has no view for the slot, and the
// host has no bot state at all.
TEST(Cod4BotUsercmds, NoClientViewNoUsercmds) {
    UsercmdRig rig;
    rig.part.client_views.clear();
    EXPECT_FALSE(assemble_usercmds_cod4(rig.part, BOT, {}, rig.inputs).has_value());
    Cod4Host host = testing::console_host_cod4();
    EXPECT_FALSE(build_bot_usercmds_cod4(host, BOT, {}, rig.inputs).has_value());
}

// Each row sets a few fight fields and lists the whole expected button word, so a stray extra bit
// fails as well as a missing one.
TEST(Cod4BotUsercmds, TheFightUsercmdAsCod4Fields) {
    struct Case {
        const char* name;
        bots::BotUsercmd fight;
        std::uint32_t buttons;
        std::uint8_t weapon;
        std::int8_t forward;
        std::int8_t right;
    };
    // Arguments follow the fight usercmd: both button bytes, the weapon's list slot, then the
    // forward, right and up moves.
    const auto fight = [](std::uint8_t b1, std::uint8_t b2, std::uint8_t weapon, std::int8_t f, std::int8_t r,
                          std::int8_t up) {
        bots::BotUsercmd c;
        c.buttons = b1;
        c.buttons2 = b2;
        c.weapon = weapon;
        c.forwardmove = f;
        c.rightmove = r;
        c.upmove = up;
        return c;
    };
    // The bits are remapped, not copied: 0x61 holds 0x01, 0x20 and 0x40, which come out as 0x1,
    // 0x4 and 0x8. The up move has no axis in the result and becomes crouch or jump buttons; when
    // prone is also asked, only 0x100 is set, not 0x300. Slot 4 is past the three listed weapons,
    // so the rifle stays.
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
        // With a grenade in the inputs, picking slot 3 would become a throw with its own buttons
        // and offhand; this keeps the table to the plain mapping.
        rig.inputs.has_grenade = false;
        const brov::cod4::Cod4UserCmd cmd = rig.one(c.fight);
        EXPECT_EQ(cmd.buttons, c.buttons);
        // The usercmd carries the weapon id, not the list slot: slot 2 comes out as 9.
        EXPECT_EQ(cmd.field5, c.weapon);
        EXPECT_EQ(cmd.forward_move, c.forward);
        EXPECT_EQ(cmd.right_move, c.right);
        EXPECT_EQ(cmd.field6, 21) << "the offhand default";
        EXPECT_EQ(cmd.server_time, 1050);
    }
}

TEST(Cod4BotUsercmds, AnglesKeepTheirLow16BitsAndTheRestIsZero) {
    UsercmdRig rig;
    bots::BotUsercmd fight;
    // One value past 16 bits, one negative and one just over 65536: the last wraps to 70000 -
    // 65536 = 4464.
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

// Before any fire, frag is pressed and stays so. Fire keeps it pressed and marks the hold, and the
// first tick without fire then releases it. After the release it stays up until fire is asked
// again, which is why "F F - -" ends in two released ticks and "F - F -" presses twice.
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
        // A new rig for each case, since the hold lives in the state and would leak into the next
        // sequence.
        UsercmdRig rig;
        const std::string_view fire = c.fire;
        const std::string_view frag = c.frag;
        // The marks sit at even offsets with spaces between, so "F F - -" is read at 0, 2, 4 and 6
        // and traced as ticks 0 to 3.
        for (std::size_t tick = 0; tick < fire.size(); tick += 2) {
            bots::BotUsercmd fight;
            fight.weapon = 3;
            // Aiming down is asked together with fire so that the check below shows both being
            // kept out of the usercmd during a throw.
            fight.buttons = fire[tick] == 'F' ? (bots::FIGHT_FIRE | bots::FIGHT_AIM_DOWN) : 0;
            const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
            SCOPED_TRACE(tick / 2);
            EXPECT_EQ((cmd.buttons & COD4_BUTTON_FRAG) != 0, frag[tick] == 'P');
            EXPECT_EQ(cmd.buttons & (COD4_BUTTON_ATTACK | COD4_BUTTON_ADS), 0u);
            EXPECT_EQ(cmd.field5, RIFLE) << "the weapon stays in hand";
            // List slot 3 is resolved to its weapon id 12 here, replacing the view's 21.
            EXPECT_EQ(cmd.field6, FRAG) << "the grenade is the offhand";
        }
    }
}

// The hold must not outlive the throw: a mark left behind would make the next throw start as if
// fire had just ended, releasing frag at once.
TEST(Cod4BotUsercmds, OnlyAThrowKeepsTheFragHold) {
    UsercmdRig rig;
    bots::BotUsercmd fight;
    fight.weapon = 3;
    fight.buttons = bots::FIGHT_FIRE;
    (void)rig.one(fight);
    EXPECT_EQ(rig.part.frag_hold.at(BOT), true);
    fight.weapon = 1;
    const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
    // The entry is erased, not set to false, when another weapon slot is picked, and fire is an
    // ordinary attack again in that same tick.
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
        // Outside a throw, slot 3 goes the way of other slots: its id 12 becomes the weapon in
        // hand and fire stays an attack.
        EXPECT_EQ(plain.field5, FRAG);
        EXPECT_FALSE(other.part.frag_hold.contains(BOT));
    }
}

// Weapon 40 is bit 8 of word 1, which the rig leaves clear, so the order cannot be met and each
// assembly uses up one of its 20 ticks. The limit keeps a bot from waiting forever for a weapon it
// never gets.
TEST(Cod4BotUsercmds, AnOrderForAWeaponNotHeldRunsOutAfter20Ticks) {
    UsercmdRig rig;
    rig.part.pending_weapon_switch[BOT] = {40, 20};
    for (int tick = 1; tick <= 20; ++tick) {
        SCOPED_TRACE(tick);
        // Checked before each call, so the order must still stand at the start of the 20th tick;
        // only that last call may remove it.
        ASSERT_TRUE(rig.part.pending_weapon_switch.contains(BOT));
        EXPECT_EQ(rig.one({}).field5, RIFLE);
    }
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
}

// An order for a held weapon ends when the view shows the weapon in hand, not by count. The
// usercmd asks for it each tick until then.
TEST(Cod4BotUsercmds, AnOrderForAnOwnedWeaponHoldsUntilItIsInHand) {
    UsercmdRig rig;
    rig.part.pending_weapon_switch[BOT] = {PISTOL, 1};
    // The view keeps the rifle in hand throughout, so 30 ticks pass with a count of just 1 and the
    // order stands.
    for (int tick = 0; tick < 30; ++tick) EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_EQ(rig.part.pending_weapon_switch.at(BOT).ticks, 1) << "owned ticks do not count";
    bots::BotUsercmd throw_cmd;
    throw_cmd.weapon = 3;
    // The throw takes precedence over the waiting order, so the usercmd names the rifle, still in
    // hand in the view, and not the pistol.
    EXPECT_EQ(rig.one(throw_cmd).field5, RIFLE) << "a throw keeps the weapon in hand";
    // The switch as the game would report it; the next assembly sees the order met and drops it.
    rig.view().weapon = static_cast<std::int32_t>(PISTOL);
    EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
    // An owned order whose count is 0 goes at once.
    rig.part.pending_weapon_switch[BOT] = {RIFLE, 0};
    // A count of 0 is spent already: the rifle is held, yet the order is dropped without being
    // asked for, and the pistol in the view stays.
    EXPECT_EQ(rig.one({}).field5, PISTOL);
    EXPECT_FALSE(rig.part.pending_weapon_switch.contains(BOT));
}

// Weapon 200 would need bit 8 of word 6. An id beyond the held-weapon words counts as not held and
// runs down like one, 3 to 2 to 1, and the third call removes it.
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

// While a route note stands, jumping belongs to the route: the fight's own jump is held back, and
// jump is pressed only to take an offered mantle. The note is recorded as done once the climb
// starts, so each note is climbed once.
TEST(Cod4BotUsercmds, AFlag4RouteNoteJumpsOnlyWhileAMantleIsOffered) {
    UsercmdRig rig;
    bots::BotUsercmd jump;
    jump.upmove = 127;
    rig.part.route_edge_notes[BOT] = 17;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, 0u) << "no mantle offered";
    rig.view().mantleState.flags = 8;
    // The fight asks for nothing here, so this jump comes from the note and the offered mantle
    // alone.
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP);
    rig.view().pm_flags = 4;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, 0u) << "the climb started";
    // The note's value 17 is stored, not a mere flag, which lets a later note with another value
    // count as new.
    EXPECT_EQ(rig.part.route_edge_done.at(BOT), 17u);
    rig.view().pm_flags = 0;
    // The mantle is still offered and the climb flag is clear again, so only the stored 17 holds
    // the jump back.
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, 0u) << "the same note climbs once";
    rig.part.route_edge_notes[BOT] = 18;
    EXPECT_EQ(rig.one({}).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP) << "a new note";
    rig.part.route_edge_notes.erase(BOT);
    // Left over from the note that was just erased; assembling without a note has to forget it, or
    // a later note 18 would be taken as climbed already.
    rig.part.route_edge_done[BOT] = 18;
    EXPECT_EQ(rig.one(jump).buttons & COD4_BUTTON_JUMP, COD4_BUTTON_JUMP) << "without a note the fight jumps";
    EXPECT_FALSE(rig.part.route_edge_done.contains(BOT));
}

// The hold replaces a prone request by crouch and also crouches a bot that asks for no stance. The
// second call shows that assembling does not use the hold up.
TEST(Cod4BotUsercmds, TheCrouchHoldTurnsProneIntoCrouch) {
    UsercmdRig rig;
    rig.part.crouch_hold.insert(BOT);
    bots::BotUsercmd prone;
    prone.buttons2 = bots::FIGHT_PRONE;
    EXPECT_EQ(rig.one(prone).buttons, COD4_BUTTON_CROUCH);
    EXPECT_EQ(rig.one({}).buttons, COD4_BUTTON_CROUCH);
}

// The override changes one assembly and is then spent. In turret mode it replaces buttons and
// movement, in walk mode it touches only the use button, and in mode None the fight's usercmd
// passes unchanged.
TEST(Cod4BotUsercmds, TheTurretOverrideIsTakenOnce) {
    struct Case {
        const char* name;
        UseModeCod4 mode;
        std::uint8_t a;
        std::uint8_t b;
        // 0 lets frag go, 1 presses it, and 2 leaves the offhand alone. With 0 or 1 the override's
        // second pair of angles is used instead of the first.
        std::uint8_t offhand_action;
        std::uint32_t buttons;
        bool axes_zero;
    };
    // The fight asks for fire, use and jump, which is 0x1 | 0x8 | 0x400 = 0x409 when nothing is
    // overridden. Turret rows lose the jump, as their buttons come from the override. A frag
    // action also takes away the turret's fire: 1 gives 0x4000 alone, and 0 leaves just the use of
    // 0x8.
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
        // Override angles are in degrees of the view, so these deltas must be taken off before
        // they go into the usercmd: a pitch of -10 with a delta of 10 is sent as -20.
        rig.view().delta_angles = {10.0f, -20.0f, 0.0f};
        rig.part.use_command =
            UseCommandCod4{BOT, c.mode, c.a, c.b, {30.0f, 45.0f}, {-10.0f, 90.0f}, c.offhand_action};
        bots::BotUsercmd fight;
        // Every overridable part of the fight is set to something non-zero, so each row shows what
        // was replaced and what passed through.
        fight.buttons = bots::FIGHT_FIRE | 0x40;
        fight.upmove = 127;
        fight.forwardmove = 127;
        fight.rightmove = -50;
        fight.angles = {111, 222, 333};
        const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.forward_move == 0 && cmd.right_move == 0, c.axes_zero);
        // The angle source is chosen in this order: a frag action takes the second pair, else
        // turret mode takes the first, else the fight's own 111 and 222 stay.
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
        // Both angle pairs hold only two values, so the third angle is the fight's in each row.
        EXPECT_EQ(cmd.angles[2], 333);
        EXPECT_EQ(rig.part.use_command.mode, UseModeCod4::NoCommand);
        // The same fight again on the same rig gives the plain 0x409, so nothing of the override
        // lingers.
        EXPECT_EQ(rig.one(fight).buttons, 0x1u | 0x8u | 0x400u) << "used once";
    }
}

// A throw and an override can meet in one tick. Actions 0 and 1 decide the frag button themselves
// and erase the hold, so the throw's own release does not follow; 2 leaves the throw running, with
// frag pressed and the hold kept.
TEST(Cod4BotUsercmds, TheOverridesOffhandActionEndsAThrowsHold) {
    for (const std::uint8_t action : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        SCOPED_TRACE(int{action});
        UsercmdRig rig;
        rig.part.use_command = UseCommandCod4{BOT, UseModeCod4::None, 0, 0, {}, {}, action};
        bots::BotUsercmd fight;
        fight.weapon = 3;
        fight.buttons = bots::FIGHT_FIRE;
        const brov::cod4::Cod4UserCmd cmd = rig.one(fight);
        EXPECT_EQ(rig.part.frag_hold.contains(BOT), action == 2);
        // With action 0 the word is empty although the fight asks for fire, because a throw never
        // turns fire into an attack.
        EXPECT_EQ(cmd.buttons, action == 0 ? 0u : COD4_BUTTON_FRAG);
    }
}

// The override is cleared by whichever assembly comes first but applied only for the bot it names.
// It is therefore lost unless the named bot is assembled before the others.
TEST(Cod4BotUsercmds, TheFirstAssemblyTakesTheOverrideWhicheverBotItNames) {
    UsercmdRig rig;
    rig.part.client_views[BOT + 1] = rig.view();
    rig.part.use_command = UseCommandCod4{BOT, UseModeCod4::Turret, 1, 0, {}, {}, 2};
    const auto other = assemble_usercmds_cod4(rig.part, BOT + 1, {}, rig.inputs);
    ASSERT_TRUE(other.has_value());
    // The other bot gets no turret fire from it: its buttons stay 0.
    EXPECT_EQ(other->front().buttons, 0u);
    EXPECT_EQ(rig.part.use_command.mode, UseModeCod4::NoCommand);
    EXPECT_EQ(rig.one({}).buttons, 0u) << "gone for the bot it named";
}

// An airborne bot with the movement flag has its 50 ms tick split into several usercmds, and the
// number of pieces varies with the clock. On the ground, or without the flag, it stays one
// usercmd.
TEST(Cod4BotUsercmds, AirborneWithTheMovementFlagTheTickIsCut) {
    struct Case {
        std::int32_t clock;
        bool move_flag;
        bool on_ground;
        std::vector<std::int32_t> times;
    };
    // Each time is the clock plus 50 * k / n rounded down. Four pieces from 1050 give offsets
    // 12.5, 25, 37.5 and 50, hence 1062, 1075, 1087 and 1100; the last piece always ends on the
    // full tick.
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
        bots::BotUsercmd fight;
        fight.buttons = bots::FIGHT_FIRE;
        const auto cmds = assemble_usercmds_cod4(rig.part, BOT, fight, rig.inputs);
        ASSERT_TRUE(cmds.has_value());
        std::vector<std::int32_t> times;
        for (const brov::cod4::Cod4UserCmd& cmd : *cmds) {
            times.push_back(cmd.server_time);
            // The buttons are repeated in each piece, so fire is held through the whole tick
            // instead of being let go between pieces.
            EXPECT_EQ(cmd.buttons, COD4_BUTTON_ATTACK);
        }
        EXPECT_EQ(times, c.times);
    }
}

// A negative clock shows where the rounding happens: the offset 50 / 3 is cut to 16 before it is
// added, giving -84. Cutting the sum of -83.3 toward zero would give -83.
TEST(Cod4BotUsercmds, UsercmdTimesAreTheRunOfTheTemplate) {
    brov::cod4::Cod4UserCmd cmd;
    cmd.buttons = 7;
    const auto run = usercmd_times_cod4(cmd, -100, 3);
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0].server_time, -84);
    EXPECT_EQ(run[2].server_time, -50);
    EXPECT_EQ(run[1].buttons, 7u);
}

// The delta is subtracted, the rest scaled to 65536 steps a turn, 0.5 added, and the result cut
// toward zero to 32 bits, of which the low 16 are kept. So 90 gives 16384.5 and 0x4000, while -90
// gives -16383.5, cut to -16383, which is 0xC001 and not 0xC000. Too large a value saturates to
// 0x7FFFFFFF, hence 0xFFFF; too small a one to 0x80000000, hence 0.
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
    // Floats just under 2^31 are 128 apart, so 2147483520 is the last one that still fits. The
    // loop moves the degrees up one float at a time until their scaled value is there.
    while (static_cast<float>(double{below} * 182.04444885253906 + 0.5) < 2147483520.0f)
        below = std::nextafter(below, 2e7f);
    // Guards the walk itself: had it stepped over the wanted value, the next check would test
    // something else.
    ASSERT_EQ(static_cast<float>(double{below} * 182.04444885253906 + 0.5), 2147483520.0f);
    // 2147483520 is 0x7FFFFF80, whose low 16 bits are 0xFF80.
    EXPECT_EQ(usercmd_angle_cod4(below, 0.0f), 0xFF80);
    float above = below;
    // Goes on to the first degrees whose scaled value leaves that float, at 2^31 or beyond, where
    // the conversion saturates.
    while (static_cast<float>(double{above} * 182.04444885253906 + 0.5) == 2147483520.0f)
        above = std::nextafter(above, 2e7f);
    EXPECT_EQ(usercmd_angle_cod4(above, 0.0f), 0xFFFF);
}

TEST(Cod4BotUsercmds, TheHostFormNeedsTheBotHostState) {
    Cod4Host host = testing::console_host_cod4();
    install_bot_admin_cod4(host);
    static_cast<Cod4BotAdmin&>(*host.bot_admin).host_state = new_bot_host_state_cod4(true);
    UsercmdRig rig;
    // Copies the rig's tables into the host, so later edits to the rig would not be seen there.
    bot_host_state_cod4(host)->game = rig.part;
    const auto cmds = build_bot_usercmds_cod4(host, BOT, {}, rig.inputs);
    ASSERT_TRUE(cmds.has_value());
    EXPECT_EQ(cmds->front().field5, RIFLE);
    // The adapter's member hands over to the free function, so the same inputs again give one
    // usercmd.
    EXPECT_EQ(Cod4BrainAdapter().build_bot_usercmds_cod4(host, BOT, {}, rig.inputs)->size(), 1u);
}

// Three clearings of different reach: a leaving client takes its own entries, the end of a level
// takes the level's tables, and the end of a tick takes the note and the override.
TEST(Cod4BotAdapterTables, LevelTablesGoWithTheLevelAndClientEntriesWithTheClient) {
    Cod4BotHostState part;
    const auto fill = [&part](std::uint64_t slot) {
        part.pending_weapon_switch[slot] = {7, 20};
        part.bot_classes[slot] = 2;
        part.fire_event_seen[slot] = 5;
        part.attacker_trackers[slot] = bots::cod4::AttackerTracker{1, true, 3, 100, {}};
    };
    fill(1);
    fill(2);
    part.seen_blast_ids = {{40, 1}};
    part.remembered_projectiles = {bots::cod4::Cod4ProjectileRow{}};
    purge_bot_client_cod4(part, 1);
    EXPECT_FALSE(part.pending_weapon_switch.contains(1));
    EXPECT_FALSE(part.bot_classes.contains(1));
    EXPECT_FALSE(part.fire_event_seen.contains(1));
    EXPECT_FALSE(part.attacker_trackers.contains(1));
    EXPECT_TRUE(part.pending_weapon_switch.contains(2) && part.bot_classes.contains(2) &&
                part.fire_event_seen.contains(2) && part.attacker_trackers.contains(2));
    // Blast ids belong to the level, not to a client, so the purge of slot 1 leaves them.
    EXPECT_EQ(part.seen_blast_ids.size(), 1u);

    reset_bot_tables_cod4(part, false);
    EXPECT_TRUE(part.pending_weapon_switch.empty());
    EXPECT_TRUE(part.fire_event_seen.empty());
    EXPECT_TRUE(part.seen_blast_ids.empty());
    EXPECT_TRUE(part.remembered_projectiles.empty());
    EXPECT_TRUE(part.attacker_trackers.empty());
    // Only slot 2 remains because slot 1 went in the purge above, not through this reset.
    EXPECT_EQ(part.bot_classes, (std::map<std::uint64_t, std::uint32_t>{{2, 2}}))
        << "classes outlive the level";

    part.attacker_note = bots::cod4::AttackerNote{2, true, 1, 5, {}};
    part.use_command = UseCommandCod4{2, UseModeCod4::Turret, 1, 1, {1.0f, 2.0f}, {3.0f, 4.0f}, 1};
    end_bot_tick_cod4(part);
    EXPECT_FALSE(part.attacker_note.has_value());
    // A cleared override reads NoCommand and not None, since None is still an override whose
    // offhand action takes effect.
    EXPECT_EQ(part.use_command, (UseCommandCod4{0, UseModeCod4::NoCommand, 0, 0, {}, {}, 0}));
}

// The console host with the test level running and two bots, 0 and 1,
// standing in it.
struct AdapterLevelRig {
    // The level must be in the host before the loop, which reaches the client records through it.
    AdapterLevelRig() : host(testing::console_host_cod4()) {
        install_bot_admin_cod4(host);
        fixture.load();
        // The level is moved out of the fixture, so tests reach it through the host and no longer
        // through fixture.level.
        host.running_level = std::make_unique<game::script::Level>(std::move(*fixture.level));
        for (std::size_t i = 0; i < 2; ++i) {
            // The tests address the bots as 0 and 1, so the slots handed out are checked here.
            EXPECT_EQ(add_bot_cod4(host, bots::BOT_TEAM_AUTO, std::nullopt), i);
            brov::cod4::PlayerStateWireCod4& wire = *cod4().client_records.at(i).player;
            game::cod4::PlayerStateCod4 ps = game::cod4::read_ps_slots_cod4(wire);
            ps.pm_type = 0;
            ps.origin = {100.0f * static_cast<float>(i), 0.0f, 0.0f};
            game::cod4::write_ps_slots_cod4(ps, wire);
            // Set straight in the wire words after the player state is written back, so that write
            // cannot overwrite it.
            wire.ps[game::cod4::ps_slot_cod4("otherFlags")] = game::cod4::OTHER_FLAG_PLAYER_COD4;
            level().client_record(static_cast<std::uint32_t>(i))->dead = false;
        }
    }
    game::level::LevelState& level() { return *host.running_level->state; }
    BotHostStateCod4& state() { return *bot_host_state_cod4(host); }
    game::cod4::HostState& cod4() { return game::cod4::cod4_host_state(level()); }
    // Remakes the client views from the level; a view does not follow later edits to the wire
    // state until this runs again.
    void refresh() { refresh_bot_views_cod4(state(), *host.running_level); }
    void set_damage_event(std::size_t slot, std::int32_t value) {
        cod4().client_records.at(slot).player->ps[game::cod4::ps_slot_cod4("damageEvent")] =
            static_cast<std::uint32_t>(value);
    }
    // A weapon cache entry with these movement parameters, its index.
    std::uint32_t add_weapon(std::int32_t explosion_radius, std::int32_t offhand_class) {
        auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>();
        // Stores a 32-bit value byte by byte, lowest first: 256 becomes 0, 1, 0, 0 at the
        // parameter's offset.
        const auto put = [&](std::uint16_t at, std::int32_t value) {
            for (int b = 0; b < 4; ++b)
                params->raw.at(at + b) =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b));
        };
        put(brov::cod4::weapon_move_param_cod4("explosionRadius"), explosion_radius);
        put(brov::cod4::weapon_move_param_cod4("offhandClass"), offhand_class);
        game::cod4::WeaponRecordCod4 entry;
        entry.params = params;
        cod4().weapon_cache.entries.push_back(entry);
        return static_cast<std::uint32_t>(cod4().weapon_cache.entries.size() - 1);
    }

    Cod4Host host;
    game::cod4::testing::Cod4Level fixture;
};

TEST(Cod4BrainAdapter, TheGameViewOfALevel) {
    AdapterLevelRig rig;
    // Both weapons have the same radius and differ only in offhand class, so the class alone
    // decides which one can be heard.
    const std::uint32_t frag = rig.add_weapon(256, 1);
    const std::uint32_t smoke = rig.add_weapon(256, 2);
    rig.level().client_record(1)->dead = true;
    rig.cod4().end_frame.damage[0].last_direction_flag = 1;
    rig.cod4().end_frame.damage[0].last_direction = {0.0f, 2.0f, 0.0f};
    // A direction is stored for bot 1 but its flag is left unset, so the stored value must be
    // ignored.
    rig.cod4().end_frame.damage[1].last_direction = {5.0f, 0.0f, 0.0f};
    game::cod4::MissileRecordCod4 owned;
    owned.entity = {70, 3};
    owned.owner_kind = 1;
    owned.owner = 1;
    owned.weapon = frag;
    owned.origin = {1.0f, 2.0f, 3.0f};
    owned.flags = 0x20;
    owned.state = 1;
    // The missiles vary one record: a second owner that replaces the first, no owner kind although
    // the owner field still reads 1, and one marked as removed.
    game::cod4::MissileRecordCod4 overridden = owned;
    overridden.entity = {71, 3};
    overridden.owner_override = 1;
    overridden.override_owner = 9;
    game::cod4::MissileRecordCod4 ownerless = owned;
    ownerless.entity = {72, 3};
    ownerless.owner_kind = 0;
    game::cod4::MissileRecordCod4 removed = owned;
    removed.entity = {73, 3};
    removed.removed = true;
    rig.cod4().missiles = {owned, overridden, ownerless, removed};
    game::cod4::ExplosionEventCod4 blast;
    blast.entity = {80, 4};
    blast.weapon = smoke;
    blast.position = {7.0f, 8.0f, 9.0f};
    rig.cod4().explosion_events = {blast};

    const bots::cod4::Cod4AdapterGame game = bots::cod4::adapter_game_cod4(*rig.host.running_level);
    EXPECT_FALSE(bots::cod4::client_dead(game, 0));
    EXPECT_TRUE(bots::cod4::client_dead(game, 1));
    // A slot past the client table is answered as not dead, without an error.
    EXPECT_FALSE(bots::cod4::client_dead(game, 1000));
    ASSERT_GE(game.player_states.size(), 3u);
    EXPECT_EQ(game.player_states[0].size(), brov::cod4::PLAYER_STATE_WORDS_COD4);
    // The free slot keeps an empty row, so indexes into the player states remain client slots.
    EXPECT_TRUE(game.player_states[2].empty()) << "a free slot has no player state";
    EXPECT_EQ(game.damage_directions[0], (math::Vec3{0.0f, 2.0f, 0.0f}));
    EXPECT_FALSE(game.damage_directions[1].has_value()) << "no direction flag";
    // Four missiles give three rows: the removed one is dropped, while the ownerless one stays
    // without a source.
    ASSERT_EQ(game.projectiles.size(), 3u);
    EXPECT_EQ(game.projectiles[0],
              (bots::cod4::Cod4ProjectileRow{1, {70, 3}, frag, {1.0f, 2.0f, 3.0f}, 0x20, 1}));
    EXPECT_EQ(game.projectiles[1].source, std::optional<std::uint64_t>(9));
    EXPECT_FALSE(game.projectiles[2].source.has_value());
    EXPECT_EQ(game.blasts, (std::vector<bots::cod4::Cod4BlastRow>{{{80, 4}, smoke, {7.0f, 8.0f, 9.0f}}}));
    // One row per cache entry keeps weapon ids usable as indexes.
    ASSERT_EQ(game.weapons.size(), rig.cod4().weapon_cache.entries.size());
    EXPECT_TRUE(bots::cod4::explosive_audible(game.weapons, frag));
    EXPECT_FALSE(bots::cod4::explosive_audible(game.weapons, smoke));

    rig.refresh();
    const std::vector<bots::NoiseEvent> noises =
        Cod4BrainAdapter().gather_noises_cod4(rig.state(), *rig.host.running_level);
    std::vector<std::int64_t> sources;
    for (const bots::NoiseEvent& noise : noises) sources.push_back(noise.source);
    // The smoke blast and the ownerless frag add no noise, and the overridden frag is heard as
    // coming from 9, not from 1.
    EXPECT_EQ(sources, (std::vector<std::int64_t>{1, 9})) << "the frags in flight with a source";
}

TEST(Cod4BrainAdapter, MenusAndOrdersThroughTheSeam) {
    AdapterLevelRig rig;
    rig.state().game.pending_server_commands[0] = {"a 7", "t 1"};
    const std::vector<std::string> menus{"", "team_marinesopfor", "changeclass"};
    std::vector<bots::BotCommand> out;
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 0, menus, 5, out);
    // "a 7" becomes an order for weapon 7 with a count of 20 ticks.
    EXPECT_EQ(rig.state().game.pending_weapon_switch.at(0), (bots::cod4::WeaponSwitchOrder{7, 20}));
    ASSERT_EQ(out.size(), 1u);
    // "t 1" points at the team menu of index 1. The reply starts with the server id 5 and that
    // index; the choice after them is left open.
    EXPECT_TRUE(out[0].text.starts_with("mr 5 1 ")) << out[0].text;
    // The adapter appends, so the earlier reply would otherwise be counted again.
    out.clear();
    rig.state().game.pending_server_commands[1] = {"t 2"};
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 1,
                                        std::vector<std::string>{"", "", "changeclass", "class_x"}, 5, out);
    EXPECT_TRUE(out.empty()) << "menu 2 is no class menu of its own";
    rig.state().game.pending_server_commands[1] = {"t 3"};
    Cod4BrainAdapter().bot_adapter_cod4(rig.state(), 1,
                                        std::vector<std::string>{"", "", "changeclass", "class_x"}, 5, out);
    // The server command named menu 3, the class menu, but the reply goes out under index 2, the
    // changeclass menu.
    EXPECT_EQ(out, (std::vector<bots::BotCommand>{{1, "mr 5 2 assault_mp,0"}}));
}

TEST(Cod4BrainAdapter, TheAttackerNoteThroughTheSeam) {
    AdapterLevelRig rig;
    // The first event count seen for a bot is only remembered: nothing earlier exists to compare
    // it with, so no hit is reported.
    rig.set_damage_event(0, 3);
    rig.refresh();
    Cod4BrainAdapter().note_attacker_cod4(rig.state(), *rig.host.running_level, 0);
    ASSERT_TRUE(rig.state().game.attacker_note.has_value());
    EXPECT_FALSE(rig.state().game.attacker_note->present) << "a first look";
    // The count moves from 3 to 4, which is the sign of a new hit. No refresh follows, and the
    // note is still made, so the count is read from the level's player state and not from the
    // views.
    rig.set_damage_event(0, 4);
    rig.cod4().end_frame.damage[0].last_direction_flag = 1;
    rig.cod4().end_frame.damage[0].last_direction = {2.0f, 0.0f, 0.0f};
    // Names bot 1 as the attacker in a memory 999 ms old, which is still recent enough to count.
    rig.state().game.damage_memory[0] = DamageMemoryEntry{1, rig.state().game.bot_clock - 999};
    Cod4BrainAdapter().note_attacker_cod4(rig.state(), *rig.host.running_level, 0);
    // The direction {2, 0, 0} is brought to length 1 in the note.
    EXPECT_EQ(rig.state().game.attacker_note, (bots::cod4::AttackerNote{0, true, 1, 0, {1.0f, 0.0f, 0.0f}}));
}

}  // namespace
}  // namespace brov::hosts::cod4

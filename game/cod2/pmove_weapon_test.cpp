/*
 * Drives the weapon step with hand-made commands and checks the states, timers, animations and
 * events it leaves. Weapon definitions are parsed from generated weapon-file texts into a small
 * table, and a player and weapon state live beside that table. A step builds one command, runs the
 * weapon step and keeps the command as the next step's old command, so button presses and holds
 * depend on the order of the calls. Times in the texts are seconds and the timers count
 * milliseconds, so the loop counts follow from the default 50 ms step. Two tests run the whole
 * move instead, and the last one compares a field lookup with the field index.
 */
#include "game/cod2/pmove_weapon.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "base/text.h"
#include "cod2/weapon.h"
#include "game/cod2/anim_context_testing.h"
#include "game/cod2/pmove_steps.h"
#include "game/cod2/pmove_testing.h"
#include "tools/fixtures/weapon_file.h"

namespace brov::game::cod2 {
namespace {

using testing::box_room;

// A weapon's anim type is its position in this list, so "rifle" is 1, "smg" 2 and "pistol" 3 in
// the expectations below. Reordering the names breaks the tests that compare these numbers.
const std::vector<std::string> ANIM_TYPES{"none", "rifle", "smg", "pistol"};

// A level's weapon table made of weapon-file texts, and one player holding
// weapon 1.
struct Rig {
    // Owns the definitions that the table's entries point to. Each one has its own allocation, so
    // its address stays valid when a later add makes the vector grow.
    std::vector<std::unique_ptr<brov::cod2::Cod2WeaponDef>> defs;
    Cod2WeaponList table;
    Cod2PlayerState ps;
    Cod2WeaponState ws;
    // The command of the previous step. A test that starts in the middle of a hold sets its
    // buttons by hand, so that the first step does not see a new press.
    Cod2UserCmd old_cmd;
    Cod2AnimContext* anim = nullptr;
    // The event sequence as it was just before the last step; the events from there up to the
    // current sequence belong to that step.
    std::int32_t first_event = 0;

    Rig() {
        // Entry 0 stays without a definition, so the first weapon added gets number 1.
        table.entries.resize(1);
        ps.pm_type = 1;
    }

    // Adds a weapon parsed from its file; its ammo and clip slots are its
    // number. Returns the number.
    std::int32_t add(const tools::WeaponKeys& keys, std::int32_t clip = 0, std::int32_t ammo = 0,
                     std::int32_t alt = 0) {
        auto parsed = brov::cod2::parse_weapon_file_cod2("w", tools::weapon_file_text(keys), ANIM_TYPES);
        // The error text is built only when the check fails, because gtest does not evaluate the
        // streamed message otherwise.
        EXPECT_TRUE(parsed) << parsed.error().joined();
        defs.push_back(std::make_unique<brov::cod2::Cod2WeaponDef>(std::move(*parsed)));
        const auto n = static_cast<std::int32_t>(table.entries.size());
        // The weapon's own number serves as both ammo and clip slot, so weapons added here do not
        // share rounds.
        table.entries.push_back(Cod2WeaponEntry{defs.back().get(), n, n, alt});
        // Marks the weapon as owned: the upper bits pick the 32-bit word and the lower five the
        // bit. Weapon 33 would be word 1, bit 1.
        ws.weapons[static_cast<std::size_t>(n >> 5)] |= 1u << (n & 31);
        ws.ammoClip[static_cast<std::size_t>(n)] = clip;
        ws.ammo[static_cast<std::size_t>(n)] = ammo;
        return n;
    }

    // One command of `msec` selecting `weapon`.
    void step(std::uint32_t buttons, std::int32_t msec = 50, std::int32_t weapon = -1, std::int32_t offhand = 0) {
        Cod2WeaponStepContext ctx;
        ctx.cmd.buttons = buttons;
        // A negative number selects the weapon already in hand, so a plain step never asks for a
        // weapon change.
        ctx.cmd.weapon = static_cast<std::uint8_t>(weapon < 0 ? ws.weapon : weapon);
        ctx.cmd.second_index = static_cast<std::uint8_t>(offhand);
        ctx.old_cmd = old_cmd;
        ctx.msec = msec;
        ctx.anim_ctx = anim;
        // Must be read before the weapon step, which advances the sequence.
        first_event = ps.eventSequence;
        cod2_weapon_step(ps, ws, ctx, table);
        ps.commandTime += msec;
        // Saved only after the step, so that the step compares this command with the one before
        // it.
        old_cmd = ctx.cmd;
    }

    // The events the last step added, in order.
    std::vector<std::int32_t> events() const {
        std::vector<std::int32_t> out;
        for (std::int32_t e = first_event; e != ps.eventSequence; ++e) {
            // The event ring has four slots, so this reads back correctly as long as one step adds
            // at most four events.
            out.push_back(ps.events[static_cast<std::size_t>(e & 3)]);
        }
        return out;
    }
    // The sequence points to the next free slot, so the last event lies one before it: with a
    // sequence of 5 it is slot 0.
    std::int32_t last_parm() const { return ps.eventParms[static_cast<std::size_t>((ps.eventSequence - 1) & 3)]; }
    // Bit 0x200 flips with each new animation so that a repeat of the same one can be told apart.
    // It is masked off here: 0x200 | 15 gives 15.
    std::int32_t anim_number() const { return ps.weapAnim & ~0x200; }
    std::int32_t clip(std::int32_t n) const { return ws.ammoClip[static_cast<std::size_t>(n)]; }
    std::int32_t ammo(std::int32_t n) const { return ws.ammo[static_cast<std::size_t>(n)]; }
    bool owned(std::int32_t n) const { return weapon_bit(ws.weapons, n); }
};

using Events = std::vector<std::int32_t>;

// With 50 ms steps a shot takes two steps, a drop four and a raise six; the quick drop and raise
// used around the offhand take two each.
tools::WeaponKeys rifle_keys() {
    return {{"weaponClass", "rifle"}, {"clipSize", "5"},       {"fireTime", "0.1"},
            {"dropTime", "0.2"},      {"raiseTime", "0.3"},    {"quickDropTime", "0.1"},
            {"quickRaiseTime", "0.1"}, {"reloadTime", "1"},     {"reloadEmptyTime", "1"}};
}

tools::WeaponKeys with(tools::WeaponKeys keys, const tools::WeaponKeys& more) {
    // The additions go in front of the base keys and take precedence over a repeated key: the
    // fire-delay test adds a fireTime of 0.2 and gets 200 ms, not the 100 ms of the base.
    keys.insert(keys.begin(), more.begin(), more.end());
    return keys;
}

TEST(Cod2WeaponStep, ASemiAutomaticWeaponFiresOncePerPress) {
    Rig r;
    r.ws.weapon = r.add(with(rifle_keys(), {{"semiAuto", "1"}}), 5, 10);
    r.step(0x1);
    EXPECT_EQ(r.events(), Events{EV_FIRE_WEAPON});
    EXPECT_EQ(r.ws.weaponstate, 3);
    // The 100 ms of the shot are over after two of these steps. From then on the held button keeps
    // the timer at 1 and the state at ready, so no second shot comes until a step without the
    // button.
    for (int i = 0; i < 6; ++i) r.step(0x1);
    EXPECT_EQ(r.ws.weaponTime, 1);
    EXPECT_EQ(r.ws.weaponstate, 0);
    EXPECT_EQ(r.clip(1), 4);
    r.step(0);
    r.step(0x1);
    EXPECT_EQ(r.events(), Events{EV_FIRE_WEAPON});
    EXPECT_EQ(r.clip(1), 3);
}

TEST(Cod2WeaponStep, TheLastCartridgePlaysTheLastShot) {
    struct Case {
        float pos_frac;
        std::int32_t anim;
    };
    // The same last round plays animation 3 from the hip and 6 with the sight mostly up.
    for (const Case c : {Case{0.0f, 3}, Case{0.8f, 6}}) {
        SCOPED_TRACE(c.pos_frac);
        Rig r;
        // A rise time of 10 s moves the sight by just 0.005 in one step, so the fraction stays
        // close to the value the case sets.
        r.ws.weapon = r.add(with(rifle_keys(), {{"aimDownSight", "1"}, {"adsTransInTime", "10"}}), 1, 10);
        r.ws.fWeaponPosFrac = c.pos_frac;
        // Without this flag the sight would sink by 50/500 = 0.1 during the step.
        if (c.pos_frac > 0.0f) r.ps.pm_flags |= 0x40;
        r.step(0x1);
        EXPECT_EQ(r.events(), Events{EV_FIRE_WEAPON_LASTSHOT});
        EXPECT_EQ(r.anim_number(), c.anim);
        EXPECT_EQ(r.clip(1), 0);
    }
}

TEST(Cod2WeaponStep, AClipOnlyWeaponFiringItsLastRoundIsGone) {
    Rig r;
    // No spare ammo and a single round in the clip: the shot uses up the weapon, which loses its
    // owned bit in the same step that reports the missing ammo.
    r.ws.weapon = r.add(with(rifle_keys(), {{"clipOnly", "1"}}), 1, 0);
    r.step(0x1);
    EXPECT_EQ(r.events(), (Events{EV_FIRE_WEAPON_LASTSHOT, EV_NOAMMO}));
    EXPECT_FALSE(r.owned(1));
}

TEST(Cod2WeaponStep, ABoltActionRifleRechambersAfterEachShot) {
    Rig r;
    r.ws.weapon = r.add(with(rifle_keys(), {{"boltAction", "1"}, {"rechamberTime", "1.1"}, {"rechamberBoltTime", "0.5"}}),
                        5, 10);
    r.step(0x1);
    EXPECT_EQ(r.events(), Events{EV_FIRE_WEAPON});
    EXPECT_TRUE(weapon_bit(r.ws.weaponrechamber, 1));
    // These two steps use up the 100 ms fire time and end in the ready state; the rechamber begins
    // one step later.
    for (int i = 0; i < 2; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 0);
    r.step(0);
    EXPECT_EQ(r.events(), Events{EV_RECHAMBER_WEAPON});
    EXPECT_EQ(r.ws.weaponstate, 4);
    EXPECT_EQ(r.anim_number(), 4);
    EXPECT_EQ(r.ws.weaponTime, 1100);
    // The delay counts to the moment the bolt throws the case, while the weapon time covers the
    // whole action.
    EXPECT_EQ(r.ws.weaponDelay, 500);
    // Nine steps take 450 of the 500 ms, so the weapon still needs its rechamber. The tenth ejects
    // the brass and clears the bit, but state 4 goes on because 600 of the 1100 ms are left.
    for (int i = 0; i < 9; ++i) r.step(0);
    EXPECT_TRUE(weapon_bit(r.ws.weaponrechamber, 1));
    r.step(0);
    EXPECT_EQ(r.events(), Events{EV_EJECT_BRASS});
    EXPECT_FALSE(weapon_bit(r.ws.weaponrechamber, 1));
    EXPECT_EQ(r.ws.weaponstate, 4);
}

TEST(Cod2WeaponStep, AttackDuringASegmentedReloadEndsItAfterTheSegment) {
    Rig r;
    r.ws.weapon = r.add({{"weaponClass", "spread"},
                         {"clipSize", "4"},
                         {"fireTime", "0.1"},
                         {"segmentedReload", "1"},
                         {"reloadAmmoAdd", "1"},
                         {"reloadStartTime", "0.5"},
                         {"reloadTime", "0.4"},
                         {"reloadEmptyTime", "0.4"},
                         {"reloadEndTime", "0.3"}},
                        0, 10);
    // The clip is empty and there is spare ammo, so the reload begins without any button.
    r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 7);
    EXPECT_EQ(r.events(), (Events{EV_RESET_ADS, EV_RELOAD_START}));
    // Ten steps cover the start time of 500 ms. The first segment then begins with an empty clip
    // and so reports the from-empty event; the second, with one round in the clip, reports the
    // plain one.
    for (int i = 0; i < 10; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 5);
    EXPECT_EQ(r.events(), Events{EV_RELOAD_FROM_EMPTY});
    for (int i = 0; i < 8; ++i) r.step(0);  // one segment: one round, the next begins
    EXPECT_EQ(r.clip(1), 1);
    EXPECT_EQ(r.events(), Events{EV_RELOAD});
    // The attack does not cut the running segment short: state 6 lets it finish and marks that no
    // other follows.
    r.step(0x1);
    EXPECT_EQ(r.ws.weaponstate, 6);
    // With the attack step these make the 400 ms of the second segment. It still loads its round,
    // so the clip holds 2 of 4 and the spare ammo is 10 - 2 = 8, and then the end part begins.
    for (int i = 0; i < 7; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 9);
    EXPECT_EQ(r.events(), Events{EV_RELOAD_END});
    EXPECT_EQ(r.clip(1), 2);
    EXPECT_EQ(r.ammo(1), 8);
    for (int i = 0; i < 6; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 0);
}

TEST(Cod2WeaponStep, ChangingWeaponsDropsThenRaises) {
    Rig r;
    // Weapon 2 is the alternate of weapon 1, which makes the first change use the alternate times
    // and animations. The drop time comes from the weapon put away and the raise time from the one
    // taken up, so each key sits on a different weapon.
    const std::int32_t rifle = r.add(with(rifle_keys(), {{"altDropTime", "0.1"}}), 5, 0, 2);
    r.add(with(rifle_keys(), {{"altRaiseTime", "0.1"}}), 5, 0);
    const std::int32_t pistol = r.add(rifle_keys(), 5, 0);
    r.ws.weapon = rifle;
    r.ps.weapAnim = 0;

    r.step(0, 50, 2);
    EXPECT_EQ(r.events(), Events{EV_WEAPON_ALT});
    EXPECT_EQ(r.ps.weapAnim, 0x200 | 15);
    EXPECT_EQ(r.ws.weaponstate, 2);
    // The alternate drop takes 100 ms, two steps, rather than the four of the ordinary drop. The
    // weapon number changes only when the drop is over.
    for (int i = 0; i < 2; ++i) r.step(0, 50, 2);
    EXPECT_EQ(r.ws.weapon, 2);
    EXPECT_EQ(r.ws.weaponstate, 1);
    EXPECT_EQ(r.ps.weapAnim, 16);
    EXPECT_EQ(r.ws.weaponTime, 100);
    for (int i = 0; i < 2; ++i) r.step(0, 50, 2);
    EXPECT_EQ(r.ws.weaponstate, 0);
    EXPECT_EQ(r.ps.weapAnim, 0x200);  // idle is 0 with the toggle flipped

    // Weapon 2 names no alternate, so this is an ordinary change: a drop of 200 ms, then the
    // raise, which also sets the aim spread to its full 255.
    r.step(0, 50, pistol);
    EXPECT_EQ(r.events(), Events{EV_PUTAWAY_WEAPON});
    EXPECT_EQ(r.ps.weapAnim, 9);
    for (int i = 0; i < 4; ++i) r.step(0, 50, pistol);
    EXPECT_EQ(r.events(), Events{EV_RAISE_WEAPON});
    EXPECT_EQ(r.ws.weapon, pistol);
    EXPECT_EQ(r.ps.weapAnim, 0x200 | 10);
    EXPECT_EQ(r.ps.aimSpreadScale, 255.0f);
}

TEST(Cod2WeaponStep, MeleeWithoutADelayStrikesAtOnce) {
    Rig r;
    r.ws.weapon = r.add(with(rifle_keys(), {{"meleeDamage", "100"}, {"meleeTime", "0.5"}}), 5, 0);
    // With no delay given, the swing and the strike come in one step, in this order.
    r.step(0x4);
    EXPECT_EQ(r.events(), (Events{EV_MELEE_SWIPE, EV_FIRE_MELEE}));
    EXPECT_EQ(r.ws.weaponstate, 11);
    EXPECT_EQ(r.ws.weaponTime, 500);
    EXPECT_EQ(r.anim_number(), 8);
    EXPECT_EQ(r.ps.aimSpreadScale, 255.0f);
}

TEST(Cod2WeaponStep, TheSightRisesAndFallsByItsTransitionRates) {
    struct Case {
        const char* in_time;
        double per_ms;
    };
    // A rise time of 0 falls back to 300 ms instead of dividing by zero. The 0.2 s case rises by
    // 0.25 a step, to 0.75 after three.
    for (const Case c : {Case{"0", 1.0 / 300.0}, Case{"0.2", 1.0 / 200.0}}) {
        SCOPED_TRACE(c.in_time);
        Rig r;
        r.ws.weapon = r.add(with(rifle_keys(), {{"aimDownSight", "1"}, {"adsTransInTime", c.in_time}}), 5, 0);
        r.ps.pm_flags |= 0x40;
        float expected = 0.0f;
        for (int i = 0; i < 3; ++i) {
            r.step(0);
            // The sum is made in double and rounded to float at every step, because the comparison
            // is exact and another order of rounding could differ in the last bit.
            expected = static_cast<float>(static_cast<double>(expected) + 50.0 * c.per_ms);
            EXPECT_EQ(r.ws.fWeaponPosFrac, expected);
        }
        r.ps.pm_flags &= ~0x40;
        r.step(0);  // out at the default 1/500 per ms
        EXPECT_EQ(r.ws.fWeaponPosFrac, static_cast<float>(static_cast<double>(expected) - 50.0 / 500.0));
    }
}

TEST(Cod2WeaponStep, OnATurretTheWeaponStaysReady) {
    for (const std::int32_t pm_type : {0, 1}) {
        SCOPED_TRACE(pm_type);
        Rig r;
        r.ps.pm_type = pm_type;
        r.ws.weapon = r.add(rifle_keys(), 5, 0);
        // This flag puts the player on a turret. The running shot and its delay are dropped, and
        // the held attack takes no round from the clip.
        r.ps.eFlags = 0x100;
        r.ws.weaponstate = 3;
        r.ws.weaponTime = 80;
        r.ws.weaponDelay = 20;
        r.step(0x1);
        EXPECT_EQ(r.ws.weaponstate, 0);
        EXPECT_EQ(r.ws.weaponTime, 0);
        EXPECT_EQ(r.ws.weaponDelay, 0);
        EXPECT_EQ(r.clip(1), 5);
        EXPECT_EQ(r.ps.weapAnim, 0x200);
    }
}

TEST(Cod2WeaponStep, NoAnimationIsWrittenAbovePmType5) {
    Rig r;
    r.ps.pm_type = 6;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    r.ps.eFlags = 0x100;
    r.ps.weapAnim = 7;
    // The turret still resets the state to ready here; only the write of the idle animation is
    // left out, so the 7 stays.
    r.step(0x1);
    EXPECT_EQ(r.ps.weapAnim, 7);
    EXPECT_EQ(r.ws.weaponstate, 0);
}

TEST(Cod2WeaponStep, AnAmmoSlotBeyondTheTableIsAnInternalError) {
    Rig r;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    // The first number past the last valid slot, 127.
    r.table.entries[1]->clip_slot = 128;
    EXPECT_THROW(r.step(0x1), InternalError);
}

// The shot follows its fire delay instead of being put off at every end of
// the delay.
TEST(Cod2WeaponStep, AFireDelayDefersTheShotOnce) {
    Rig r;
    r.ws.weapon = r.add(with(rifle_keys(), {{"fireDelay", "0.1"}, {"fireTime", "0.2"},
                                            {"hipGunKickReducedKickBullets", "2"}}),
                        5, 0);
    // The delay is set after the step's own time has been taken off, so it reads the full 100 ms.
    // The kick limit is two shots of 200 ms plus that delay, 500.
    r.step(0x1, 1);
    EXPECT_EQ(r.events(), Events{});
    EXPECT_EQ(r.ws.weaponDelay, 100);
    EXPECT_EQ(r.ws.weaponRestrictKickTime, 200 * 2 + 100);
    std::int32_t shots = 0;
    // The delay runs 75, 50, 25, 0, and the shot must come in the step that reaches 0, with the
    // button held all the while.
    for (int i = 0; i < 4; ++i) {
        r.step(0x1, 25);
        for (const std::int32_t e : r.events()) shots += e == EV_FIRE_WEAPON ? 1 : 0;
        EXPECT_EQ(shots, i == 3 ? 1 : 0) << i;
    }
    EXPECT_EQ(r.clip(1), 4);
}

TEST(Cod2WeaponStep, AnAdsFireWeaponWaitsForTheSight) {
    Rig r;
    r.ws.weapon = r.add(with(rifle_keys(), {{"adsFire", "1"}, {"aimDownSight", "1"}, {"adsTransInTime", "0.3"}}),
                        5, 0);
    r.ps.pm_flags |= 0x40;
    r.step(0x1);
    // The sight moves before the shot is asked for: after 50 of its 300 ms one sixth is up, and
    // the delay is the remaining 250 ms, five more steps.
    EXPECT_EQ(r.ws.weaponDelay, 250);
    std::int32_t shots = 0;
    for (int i = 0; i < 5; ++i) {
        r.step(0x1);
        for (const std::int32_t e : r.events()) shots += e == EV_FIRE_WEAPON ? 1 : 0;
        EXPECT_EQ(shots, i == 4 ? 1 : 0) << i;
    }
    EXPECT_EQ(r.ws.fWeaponPosFrac, 1.0f);
}

// A grenade that cooks while held: 100 ms of preparation, then a fuse of 3000 ms.
tools::WeaponKeys frag_keys() {
    return {{"weaponType", "grenade"}, {"weaponClass", "grenade"}, {"offhandClass", "Frag Grenade"},
            {"clipSize", "1"},         {"cookOffHold", "1"},       {"fuseTime", "3"},
            {"holdFireTime", "0.1"},   {"fireTime", "0.4"}};
}

TEST(Cod2WeaponStep, ACookedGrenadeHeldTooLongGoesOffInTheHand) {
    Rig r;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    r.ws.offhandWeapon = r.add(frag_keys(), 2, 0);
    // Starts in the middle of the hold, with the offhand flag 0x10 set and the button already down
    // in the old command. The fuse goes from 70 to 20, and the next 50 ms run it out.
    r.ws.weaponstate = 14;
    r.ps.pm_flags |= 0x10;
    r.ws.grenadeTimeLeft = 70;
    r.old_cmd.buttons = 0x10000;
    r.step(0x10000);
    EXPECT_EQ(r.ws.grenadeTimeLeft, 20);
    r.step(0x10000);
    EXPECT_EQ(r.events(), Events{EV_GRENADE_SUICIDE});
    // The grenade that goes off in the hand is still taken from the clip.
    EXPECT_EQ(r.clip(2), 1);
}

TEST(Cod2WeaponStep, TheFragButtonHoldsThenThrows) {
    Rig r;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    const std::int32_t frag = r.add(frag_keys(), 2, 0);
    // The command carries offhand number 0; the button alone finds the frag among the owned
    // weapons.
    r.step(0x10000);
    EXPECT_EQ(r.events(), (Events{EV_SWITCH_OFFHAND, EV_RESET_ADS}));
    EXPECT_EQ(r.ws.weaponstate, 12);
    EXPECT_EQ(r.anim_number(), 17);
    // The quick drop of the rifle takes 100 ms before the grenade is prepared, and the hold time
    // of another 100 ms leads to state 14, where the fuse is set.
    for (int i = 0; i < 2; ++i) r.step(0x10000);
    EXPECT_EQ(r.ws.weaponstate, 13);
    EXPECT_EQ(r.events(), Events{EV_PREP_OFFHAND});
    EXPECT_EQ(r.last_parm(), frag);
    for (int i = 0; i < 2; ++i) r.step(0x10000);
    EXPECT_EQ(r.ws.weaponstate, 14);
    EXPECT_EQ(r.ws.grenadeTimeLeft, 3000);
    for (int i = 0; i < 3; ++i) {
        r.step(0x10000);
        EXPECT_EQ(r.ws.weaponstate, 14);
        // While the button stays down the delay is held at 1, so the throw waits for the release
        // however long the hold lasts.
        EXPECT_EQ(r.ws.weaponDelay, 1);
    }
    r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 15);
    EXPECT_EQ(r.events(), Events{EV_USE_OFFHAND});
    EXPECT_EQ(r.last_parm(), frag);
    EXPECT_EQ(r.clip(frag), 1);
    EXPECT_EQ(r.anim_number(), 2);
}

TEST(Cod2WeaponStep, TheFragButtonWithoutGrenadesOnlySaysSo) {
    Rig r;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    r.add(frag_keys(), 0, 0);
    // A full copy from before the press, because the refused press must leave the state, the
    // offhand and the timer as they were.
    const Cod2WeaponState before = r.ws;
    const std::int32_t anim = r.ps.weapAnim;
    r.step(0x10000);
    EXPECT_EQ(r.events(), Events{EV_EMPTY_OFFHAND});
    EXPECT_EQ(r.ws.weaponstate, before.weaponstate);
    EXPECT_EQ(r.ws.offhandWeapon, before.offhandWeapon);
    EXPECT_EQ(r.ws.weaponTime, before.weaponTime);
    EXPECT_EQ(r.ps.weapAnim, anim);
}

TEST(Cod2WeaponStep, TheBinocularsAreTheFirstWeaponOfTheirType) {
    const brov::cod2::Cod2WeaponDef bullet = testing::weapon_def({{"weaponType", brov::cod2::WeaponEnumIndex{0}}});
    const brov::cod2::Cod2WeaponDef binoculars =
        testing::weapon_def({{"weaponType", brov::cod2::WeaponEnumIndex{3}}});
    struct Case {
        std::int32_t count;
        std::vector<std::int32_t> binocular_numbers;
        std::int32_t expected;
    };
    // The search takes the lowest matching number. It stops at 127, the last number the weapon
    // mask can hold, so binoculars at 128 are not found even in a table of 130 entries.
    const Case cases[] = {{4, {}, 0}, {4, {2, 3}, 2}, {130, {127}, 127}, {130, {128}, 0}, {6, {5}, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Cod2WeaponList table;
        table.entries.resize(static_cast<std::size_t>(c.count));
        // Entry 0 keeps no definition, and the other entries begin as ordinary weapons.
        for (std::int32_t i = 1; i < c.count; ++i) table.entries[static_cast<std::size_t>(i)] = Cod2WeaponEntry{&bullet};
        for (const std::int32_t n : c.binocular_numbers) {
            table.entries[static_cast<std::size_t>(n)] = Cod2WeaponEntry{&binoculars};
        }
        EXPECT_EQ(find_binoculars_cod2(table), c.expected);
    }
}

// Binoculars held up in state 20 in a rig with weapon 1 in hand and weapon
// 2 owned.
void raise_binoculars(Rig& r) {
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    r.add(rifle_keys(), 5, 0);
    r.add({{"weaponType", "binoculars"}, {"weaponClass", "item"}, {"adsTransInTime", "0.1"},
           {"adsTransOutTime", "0.1"}});
    r.step(0x4000);
    // Two steps for the quick drop of the rifle (state 18) and two for the 100 ms rise of the
    // binoculars (state 19) lead to state 20.
    for (int i = 0; i < 4; ++i) r.step(0);
}

TEST(Cod2WeaponStep, TheBinocularsGoUpFireAndLeaveOnAWeaponChange) {
    Rig r;
    r.ws.weapon = r.add(rifle_keys(), 5, 0);
    const std::int32_t other = r.add(rifle_keys(), 5, 0);
    r.add({{"weaponType", "binoculars"}, {"weaponClass", "item"}, {"adsTransInTime", "0.1"},
           {"adsTransOutTime", "0.1"}});
    r.step(0x4000);
    EXPECT_EQ(r.ws.weaponstate, 18);
    EXPECT_EQ(r.anim_number(), 17);
    for (int i = 0; i < 2; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 19);
    EXPECT_EQ(r.events(), Events{EV_BINOCULAR_ENTER});
    EXPECT_NE(r.ps.pm_flags & 0x20000, 0);
    for (int i = 0; i < 2; ++i) r.step(0);
    EXPECT_EQ(r.ws.weaponstate, 20);
    // The fire event comes on the press and the release event when the button goes up; holding it
    // gives neither.
    r.step(0x8);
    EXPECT_EQ(r.events(), Events{EV_BINOCULAR_FIRE});
    r.step(0x8);
    EXPECT_EQ(r.events(), Events{});
    r.step(0);
    EXPECT_EQ(r.events(), Events{EV_BINOCULAR_RELEASE});
    // Leaving returns to ready at once, so the change of weapon begins in
    // the same step.
    r.step(0, 50, other);
    EXPECT_EQ(r.events(), (Events{EV_RESET_ADS, EV_BINOCULAR_EXIT, EV_PUTAWAY_WEAPON}));
    EXPECT_EQ(r.ws.weaponstate, 2);
    EXPECT_EQ(r.ps.pm_flags & 0x20000, 0);
}

TEST(Cod2WeaponStep, AnyLeavingCommandPutsTheBinocularsDownAtOnce) {
    struct Case {
        const char* name;
        std::uint32_t buttons;
        std::int32_t offhand;
        std::int32_t weapon_time;
    };
    const Case cases[] = {{"a new offhand", 0, 2, 0}, {"attack", 0x1, 0, 1}, {"reload", 0x10, 0, 0},
                          {"melee", 0x4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        raise_binoculars(r);
        ASSERT_EQ(r.ws.weaponstate, 20);
        r.step(c.buttons, 50, -1, c.offhand);
        const Events events = r.events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], EV_RESET_ADS);
        EXPECT_EQ(events[1], EV_BINOCULAR_EXIT);
        // The mask joins the binoculars flag 0x20000, the sight flag 0x40, the offhand flag 0x10
        // and 0x800; leaving must clear them all.
        EXPECT_EQ(r.ps.pm_flags & 0x20850, 0);
        EXPECT_EQ(r.ws.fWeaponPosFrac, 0.0f);
        // A button can start its own action in the step that leaves, so the ready state is
        // expected only of the command without buttons.
        if (c.buttons == 0) {
            EXPECT_EQ(r.ws.weaponstate, 0);
            EXPECT_EQ(r.ws.weaponTime, c.weapon_time);
        }
    }
}

// Records every event played with the two weapon values it was given.
class RecordingAnims final : public testing::AnimContextTesting {
public:
    struct Played {
        std::string name;
        bool force;
        std::int32_t type;
        std::int32_t weapon_class;
        bool operator==(const Played&) const = default;
    };
    std::vector<Played> played;
    // Takes the weapon values at the moment of the call, since they are put back afterwards, and
    // copies the name because a view does not own its text.
    void play_anim_event(std::string_view name, bool force) override {
        played.push_back({std::string(name), force, anim_weapon, anim_weapon_class});
    }
};

TEST(Cod2WeaponStep, WeaponAnimEventsCarryTheRaisedWeaponsTypeAndClass) {
    Rig r;
    r.ws.weapon = r.add({{"playerAnimType", "rifle"}, {"weaponClass", "rifle"}});
    r.ws.offhandWeapon = r.add({{"playerAnimType", "smg"}, {"weaponClass", "grenade"}, {"weaponType", "grenade"}});
    r.add({{"playerAnimType", "pistol"}, {"weaponClass", "item"}, {"weaponType", "binoculars"}});
    struct Case {
        const char* name;
        std::int32_t pm_flags;
        std::int32_t type;
        std::int32_t weapon_class;
    };
    // The flags decide which weapon speaks: none gives the weapon in hand, 0x10 the offhand, and
    // 0x20000 the binoculars even when 0x10 is set too.
    const Case cases[] = {{"the weapon in hand", 0, 1, 0},
                          {"the offhand", 0x10, 2, 5},
                          {"the binoculars over the offhand", 0x20010, 3, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAnims anims;
        // Numbers that no case expects, so that values left unset for the event would show up in
        // the record.
        anims.anim_weapon = 77;
        anims.anim_weapon_class = 78;
        Cod2WeaponStepContext ctx;
        ctx.anim_ctx = &anims;
        r.ps.pm_flags = c.pm_flags;
        play_weapon_anim_event_cod2(r.ps, r.ws, ctx, r.table, WeaponAnimEvent::Reload, true);
        EXPECT_EQ(anims.played, (std::vector<RecordingAnims::Played>{{"reload", true, c.type, c.weapon_class}}));
        // What the move set for the rest of the command stays.
        EXPECT_EQ(anims.anim_weapon, 77);
        EXPECT_EQ(anims.anim_weapon_class, 78);
    }
}

TEST(Cod2WeaponStep, FiringAndChangingPlayTheirAnimEvents) {
    Rig r;
    RecordingAnims anims;
    r.anim = &anims;
    r.ws.weapon = r.add(with(rifle_keys(), {{"playerAnimType", "rifle"}}), 5, 0);
    const std::int32_t other = r.add(rifle_keys(), 5, 0);
    r.step(0x1);
    // Two steps let the 100 ms of the shot pass, so the last command can begin the change. The
    // drop lasts 200 ms, so no raise event is played yet.
    r.step(0);
    r.step(0);
    r.step(0, 50, other);
    std::vector<std::string> names;
    // An exclamation mark stands for a forced event: the shot is forced, the drop is not.
    for (const auto& p : anims.played) names.push_back(p.name + (p.force ? "!" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"fireweapon!", "dropweapon"}));
}

TEST(Cod2WeaponStep, TheMoveClearsTheFuseOfAThrownGrenadeWhenTheAnimationAllows) {
    for (const std::uint8_t lock : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(lock));
        Rig r;
        r.ws.weapon = r.add(rifle_keys(), 5, 0);
        const std::int32_t frag = r.add(frag_keys(), 2, 0);
        r.ws.offhandWeapon = frag;
        r.ws.weaponstate = 14;
        r.ws.grenadeTimeLeft = 3000;
        Cod2PlayerState ps = testing::standing_player({-150.0f, -150.0f, testing::FLOOR_Z});
        ps.pm_flags |= 0x10;
        // The result is read from the player state after the move, so it begins with the same
        // held-grenade state as the weapon state.
        ps.weaponstate = 14;
        testing::AnimContextTesting anims;
        anims.offhand_lock = lock;
        Cod2UserCmd old = testing::command(1000);
        Cod2UserCmd cmd = testing::command(1050);
        // The new command holds no grenade button, so the held grenade is thrown in this move.
        cmd.weapon = static_cast<std::uint8_t>(r.ws.weapon);
        pmove_cod2(ps, r.ws, cmd, old, box_room().context(), {}, r.table, &anims);
        EXPECT_EQ(ps.weaponstate, 15);
        EXPECT_EQ(ps.events[static_cast<std::size_t>((ps.eventSequence - 1) & 3)], EV_USE_OFFHAND);
        // The 50 ms move takes the fuse from 3000 to 2950. Without the offhand lock it is then
        // cleared to 0; with the lock it stays.
        EXPECT_EQ(r.ws.grenadeTimeLeft, lock == 0 ? 0 : 2950);
    }
}

TEST(Cod2WeaponStep, TheMoveGivesTheAnimationTheWeaponsAnimTypeAndClass) {
    Rig r;
    r.ws.weapon = r.add({{"playerAnimType", "pistol"}, {"weaponClass", "pistol"}});
    Cod2PlayerState ps = testing::standing_player({-150.0f, -150.0f, testing::FLOOR_Z});
    testing::AnimContextTesting anims;
    Cod2UserCmd old = testing::command(1000);
    Cod2UserCmd cmd = testing::command(1050);
    cmd.weapon = 1;
    pmove_cod2(ps, r.ws, cmd, old, box_room().context(), {}, r.table, &anims);
    // "pistol" is entry 3 of the anim type list. Unlike the values set for a single weapon event,
    // these remain after the move.
    EXPECT_EQ(anims.anim_weapon, 3);
    EXPECT_EQ(anims.anim_weapon_class, 4);
}

// The move keeps the rows it found by the name's address; a buffer written
// over with other names, cases and unknown names keeps answering as the
// field index does, name by name.
TEST(Cod2WeaponFieldRows, AnswerAsTheFieldIndexForNamesWrittenOverInOneBuffer) {
    const std::span<const brov::cod2::WeaponField> fields = brov::cod2::weapon_fields_cod2();
    // The fixed seed repeats the same sequence of names in every run.
    std::mt19937 random(1249);
    std::string buffer;
    // Room for the names is reserved once, so that assigning another name can reuse the storage:
    // the address stays while the text changes, which is the case a lookup by address could get
    // wrong.
    buffer.reserve(128);
    std::string other;
    other.reserve(128);
    for (int step = 0; step < 20000; ++step) {
        std::string& into = random() % 3 == 0 ? other : buffer;
        const std::string_view field = fields[random() % fields.size()].name;
        // The names are exact, case-folded, one character short, one character too long, or one
        // fixed field. A shortened name may happen to be another field, so the field index
        // supplies the expected answer.
        switch (random() % 5) {
            case 0: into.assign(field); break;
            case 1: into = fold_name(field); break;
            case 2: into.assign(field.substr(0, field.size() - 1)); break;
            case 3: into.assign(field).append("X"); break;
            default: into.assign("moveSpeedScale"); break;
        }
        ASSERT_EQ(detail::weapon_field_row(into), brov::cod2::weapon_field_index(into)) << into;
        // The literal keeps one address throughout, so its answer must hold while the lookups of
        // the buffers go on between.
        ASSERT_EQ(detail::weapon_field_row("playerAnimType"), brov::cod2::weapon_field_index("playerAnimType"));
    }
}

}  // namespace
}  // namespace brov::game::cod2

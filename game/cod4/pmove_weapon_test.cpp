/*
 * Drives the weapon step and its handlers over a small set of made-up weapons and checks the
 * state, timers, anim number, ammunition and events they leave in the player state. A rig holds
 * that set and a player who carries every weapon in it. A test picks the weapon, bends the state
 * or the record, then either feeds commands through the weapon step or calls one handler directly.
 * Timers are in milliseconds and an iteration is normally 50 ms long, so many expected values come
 * from counting iterations. Anim numbers are compared without the toggle bit 0x200 unless the
 * toggle itself is at stake.
 */
#include "game/cod4/pmove_weapon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "game/cod4/pmove_anim_testing.h"
#include "game/cod4/pmove_testing.h"
#include "game/cod4/pmove_weapon_testing.h"

namespace brov::game::cod4 {
namespace {

using testing::EventCod4;
using testing::events_of_cod4;

// These numbers serve as index into the fixture's records and the ammunition arrays, and as bit
// number in the held, raised and rechamber masks. All are below 32, which is why the tests may
// look at word 0 of a mask with 1 << weapon.
constexpr std::int32_t RIFLE = 1;
constexpr std::int32_t BURST = 2;
constexpr std::int32_t SNIPER = 3;
constexpr std::int32_t SHOTGUN = 4;
constexpr std::int32_t PISTOL = 5;
constexpr std::int32_t KNIFE = 6;
constexpr std::int32_t FRAG = 7;
constexpr std::int32_t SMOKE = 8;
constexpr std::int32_t FLASH = 9;
constexpr std::int32_t LAUNCHER = 10;  // the rifle's alternate
constexpr std::int32_t FLARE = 11;     // clip-only
constexpr std::int32_t BUTTON_ATTACK_TEST = 0x1;
constexpr std::int32_t BUTTON_FRAG_TEST = 0x4000;

using testing::weapon_key_cod4;
using testing::weapon_record_with_keys_cod4;

// Builds the weapons afresh on each call, so a test may change its own rig's records freely. The
// times of a weapon differ from one another on purpose: an expected 250 can only be the rifle's
// emptyDropTime, not its dropTime of 300 or its quickDropTime of 150. Keep them distinct when
// adding keys, or a test stops telling which one was read.
testing::FixedWeaponsCod4 pwt_weapons() {
    testing::FixedWeaponsCod4 l;
    WeaponRecordCod4 rifle = weapon_record_with_keys_cod4(RIFLE, {{weapon_key_cod4("fireTime"), 100}, {weapon_key_cod4("clipSize"), 30},
                                                {weapon_key_cod4("reloadTime"), 2000}, {weapon_key_cod4("reloadEmptyTime"), 2500},
                                                {weapon_key_cod4("reloadAddTime"), 1500}, {weapon_key_cod4("dropTime"), 300},
                                                {weapon_key_cod4("raiseTime"), 400}, {weapon_key_cod4("quickDropTime"), 150},
                                                {weapon_key_cod4("quickRaiseTime"), 200}, {weapon_key_cod4("firstRaiseTime"), 800},
                                                {weapon_key_cod4("emptyDropTime"), 250}, {weapon_key_cod4("emptyRaiseTime"), 350},
                                                {weapon_key_cod4("altDropTime"), 120}, {weapon_key_cod4("meleeTime"), 600},
                                                {weapon_key_cod4("meleeDelay"), 200}, {weapon_key_cod4("hipGunKickReducedKickBullets"), 2}});
    rifle.aim_flag = 1;
    // The rates are fractions of the aiming movement per millisecond: a 50 ms iteration moves the
    // position in by 50 x 0.005 = 0.25 and out by 50 x 0.01 = 0.5.
    rifle.ads_in_rate = 0.005f;
    rifle.ads_out_rate = 0.01f;
    rifle.fire_spread = 0.1f;
    rifle.melee = 1;
    // This link makes a change to the launcher an alternate change: the drop then takes the
    // rifle's altDropTime of 120 and the raise the launcher's altRaiseTime of 333.
    rifle.alt_weapon = LAUNCHER;
    l.records[RIFLE] = rifle;
    l.records[BURST] = weapon_record_with_keys_cod4(BURST, {{weapon_key_cod4("fireType"), 3}, {weapon_key_cod4("fireTime"), 80}, {weapon_key_cod4("clipSize"), 30}});
    WeaponRecordCod4 sniper = weapon_record_with_keys_cod4(SNIPER, {{weapon_key_cod4("fireType"), 1}, {weapon_key_cod4("fireTime"), 100},
                                                  {weapon_key_cod4("clipSize"), 5}, {weapon_key_cod4("boltAction"), 1},
                                                  {weapon_key_cod4("rechamberTime"), 1000}, {weapon_key_cod4("rechamberBoltTime"), 400}});
    sniper.aim_flag = 1;
    // Of the weapons here only this one can hold breath, so the breath test needs it, and the
    // rifle serves as the counterpart whose breath scale merely returns to 1.
    sniper.hold_breath = 1;
    sniper.melee = 1;
    l.records[SNIPER] = sniper;
    // One round per segment: each segment lasts 600 ms and adds its round after 400 ms. With the
    // 500 ms start and the 300 ms end this gives the iteration counts of the segmented reload
    // test.
    l.records[SHOTGUN] = weapon_record_with_keys_cod4(SHOTGUN, {{weapon_key_cod4("fireType"), 1}, {weapon_key_cod4("clipSize"), 6},
                                              {weapon_key_cod4("segmentedReload"), 1}, {weapon_key_cod4("reloadStartTime"), 500},
                                              {weapon_key_cod4("reloadTime"), 600}, {weapon_key_cod4("reloadAddTime"), 400},
                                              {weapon_key_cod4("reloadAmmoAdd"), 1}, {weapon_key_cod4("reloadEndTime"), 300}});
    l.records[PISTOL] = weapon_record_with_keys_cod4(PISTOL, {{weapon_key_cod4("weaponClass"), 4}, {weapon_key_cod4("fireType"), 1},
                                            {weapon_key_cod4("fireTime"), 150}, {weapon_key_cod4("clipSize"), 12},
                                            {weapon_key_cod4("quickDropTime"), 110}, {weapon_key_cod4("quickRaiseTime"), 210},
                                            {weapon_key_cod4("raiseTime"), 500}, {weapon_key_cod4("firstRaiseTime"), 900}});
    // Has melee times but no charge times, so a test that wants a timed charge must add them to
    // its own copy of the parameters.
    WeaponRecordCod4 knife = weapon_record_with_keys_cod4(KNIFE, {{weapon_key_cod4("meleeTime"), 500}, {weapon_key_cod4("meleeDelay"), 150}});
    knife.knifeModel = true;
    knife.melee = 1;
    l.records[KNIFE] = knife;
    // The frag cooks while held and has a fire delay of 90. The smoke below has neither, but
    // throws with the button still down, so the pair covers both ways out of the offhand's ready
    // state.
    l.records[FRAG] = weapon_record_with_keys_cod4(FRAG, {{weapon_key_cod4("weaponType"), 1}, {weapon_key_cod4("offhandClass"), 1},
                                        {weapon_key_cod4("cookOffHold"), 1}, {weapon_key_cod4("fuseTime"), 3000},
                                        {weapon_key_cod4("holdFireTime"), 500}, {weapon_key_cod4("fireTime"), 300},
                                        {weapon_key_cod4("fireDelay"), 90}});
    l.records[SMOKE] = weapon_record_with_keys_cod4(SMOKE, {{weapon_key_cod4("weaponType"), 1}, {weapon_key_cod4("offhandClass"), 2},
                                          {weapon_key_cod4("holdButtonToThrow"), 1}, {weapon_key_cod4("fireTime"), 250}});
    l.records[FLASH] = weapon_record_with_keys_cod4(FLASH, {{weapon_key_cod4("weaponType"), 1}, {weapon_key_cod4("offhandClass"), 3}});
    l.records[LAUNCHER] = weapon_record_with_keys_cod4(LAUNCHER, {{weapon_key_cod4("altRaiseTime"), 333}, {weapon_key_cod4("clipSize"), 1}});
    l.records[FLARE] = weapon_record_with_keys_cod4(FLARE, {{weapon_key_cod4("clipOnly"), 1}, {weapon_key_cod4("raiseTime"), 100}});
    return l;
}

void pwt_hold(PlayerStateCod4& ps, std::int32_t weapon) {
    // The upper bits choose the 32-bit word and the lower five the bit: weapon 11 is word 0, bit
    // 11, while weapon 40 would be word 1, bit 8.
    ps.weapons[static_cast<std::size_t>(weapon >> 5)] |= 1 << (weapon & 31);
}

// A standing player with every weapon of the fixture, its clips and
// reserves filled, and `weapon` up and raised before.
struct PwtRig {
    testing::MoveRigCod4 rig;
    PwtRig(std::int32_t weapon = RIFLE) {
        rig.weapons = pwt_weapons();
        // The step reads the records through this pointer into the rig itself, so a change to
        // rig.weapons after construction takes effect in the next call. One test sets the pointer
        // to null to run without a weapon source.
        rig.pm.weapons = &rig.weapons;
        for (std::int32_t w = 1; w <= FLARE; ++w) {
            pwt_hold(rig.ps, w);
            rig.ps.ammoclip[static_cast<std::size_t>(w)] = 5;
            rig.ps.ammo[static_cast<std::size_t>(w)] = 10;
        }
        // Two rounds short of the clip size of 6, so a segmented reload takes exactly two segments
        // and leaves 2 of the 4 in reserve.
        rig.ps.ammoclip[SHOTGUN] = 4;
        rig.ps.ammo[SHOTGUN] = 4;
        rig.ps.weapon = weapon;
        // Marks every held weapon as raised before; otherwise a change would take the first raise
        // with its own time, event and anim. The first-raise case clears this mask again.
        rig.ps.weaponold = rig.ps.weapons;
        rig.ps.groundEntityNum = world::ENTITY_NUM_WORLD;
        // These two count for the tests that call the step or a handler directly, without run();
        // they describe the same 50 ms in milliseconds and in seconds.
        rig.pml.msec = 50;
        rig.pml.frametime = 0.05f;
    }
    PlayerStateCod4& ps() { return rig.ps; }
    // Iterations of code 7 of `step` ms each with the buttons held.
    void run(std::int32_t buttons, std::int32_t iterations = 1, std::int32_t step = 50) {
        for (std::int32_t i = 0; i < iterations; ++i) {
            // Each command is stamped `step` ms after the player's present commandTime, so
            // consecutive calls of run() continue one timeline and a test can split a sequence
            // wherever it wants to look at the state.
            UsercmdCod4 c = testing::cmd_at_cod4(rig.ps.commandTime + step, buttons);
            // Naming the weapon that is up asks for no change. It is read anew in every iteration,
            // so the command also follows a weapon that changed on the way. A test that wants a
            // switch sets cmd_weapon before run().
            c.weapon = static_cast<std::uint8_t>(cmd_weapon < 0 ? rig.ps.weapon : cmd_weapon);
            c.meleeChargeDist = charge_dist;
            c.meleeChargeYaw = charge_yaw;
            rig.iterate(PMOVE_LIST_WEAPON_COD4, c);
        }
    }
    std::int32_t cmd_weapon = -1;  // the current weapon
    std::uint8_t charge_dist = 0;
    std::uint16_t charge_yaw = 0;
};

// How many of the newest four events are `event`.
std::int32_t pwt_count(const PlayerStateCod4& ps, std::int32_t event) {
    std::int32_t n = 0;
    // The events lie in a ring of four, indexed by the low two bits of a running sequence. At
    // sequence 6 the loop reads 2 to 5, which are slots 2, 3, 0 and 1; at sequence 2 it reads only
    // 0 and 1, so unused slots are not counted. An event followed by four others is gone, so count
    // it before that.
    for (std::int32_t i = std::max(ps.events.eventSequence - 4, 0); i < ps.events.eventSequence; ++i) {
        n += ps.events.events[static_cast<std::size_t>(i & 3)] == event ? 1 : 0;
    }
    return n;
}

TEST(PmoveWeaponCod4, BreathIsHeldThenGaspedAndRecovers) {
    PwtRig r(SNIPER);
    r.rig.pm.rules.breath_gasp_lerp = 20.0f;  // the scale reaches its target in one 50 ms iteration
    PlayerStateCod4& ps = r.ps();
    ps.fWeaponPosFrac = 1.0f;
    ps.weaponTime = 100000;  // nothing but breathing
    // Calls the breathing alone, in steps of 100 ms instead of the rig's 50, so that 45 steps make
    // 4500 ms.
    auto breathe = [&](bool hold, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
            r.rig.pml.msec = 100;
            r.rig.pml.frametime = 0.1f;
            r.rig.pm.cmd.buttons = hold ? BUTTON_HOLD_BREATH_COD4 : 0;
            pm_hold_breath_cod4(r.rig.pm, r.rig.pml);
        }
    };
    breathe(true, 45);
    EXPECT_EQ(ps.holdBreathTimer, 4500);
    EXPECT_NE(ps.weapFlags & 0x4, 0);
    breathe(true, 1);
    // The step after 4500 ms ends the hold although the button is still down: flag 0x4 goes and
    // the timer stands 1000 above the limit, which lengthens the recovery. With perk bit 0x10
    // below the same happens at 9500, giving 10500.
    EXPECT_EQ(ps.holdBreathTimer, 5500);
    EXPECT_EQ(ps.weapFlags & 0x4, 0);
    EXPECT_FLOAT_EQ(ps.holdBreathScale, r.rig.pm.rules.breath_gasp_scale);

    ps.holdBreathTimer = 0;
    ps.perks = 0x10;
    breathe(true, 95);
    EXPECT_EQ(ps.holdBreathTimer, 9500);
    breathe(true, 1);
    EXPECT_EQ(ps.holdBreathTimer, 10500);

    ps.perks = 0;
    ps.holdBreathTimer = 0;
    breathe(true, 10);
    EXPECT_EQ(ps.holdBreathTimer, 1000);
    breathe(false, 1);
    EXPECT_EQ(ps.holdBreathTimer, 900);
    // Once let go, the timer must run down to 0 before a hold can start. The button is down in
    // these nine steps, yet 900 falls by 100 each time, and only the step after 0 counts up again
    // and sets flag 0x4.
    breathe(true, 9);  // still recovering: no new hold until 0
    EXPECT_EQ(ps.holdBreathTimer, 0);
    EXPECT_EQ(ps.weapFlags & 0x4, 0);
    breathe(true, 1);
    EXPECT_EQ(ps.holdBreathTimer, 100);
    EXPECT_NE(ps.weapFlags & 0x4, 0);
}

TEST(PmoveWeaponCod4, AWeaponWithoutHoldBreathReturnsTheScaleToOne) {
    PwtRig r(RIFLE);
    r.rig.pm.rules.breath_gasp_lerp = 1.0f;
    PlayerStateCod4& ps = r.ps();
    // Fully aimed and with the button down, so the only thing that keeps flag 0x4 clear is the
    // rifle's record.
    ps.fWeaponPosFrac = 1.0f;
    ps.holdBreathScale = 0.5f;
    r.rig.pm.cmd.buttons = BUTTON_HOLD_BREATH_COD4;
    r.rig.pml.frametime = 0.1f;
    pm_hold_breath_cod4(r.rig.pm, r.rig.pml);
    EXPECT_EQ(ps.weapFlags & 0x4, 0);
    EXPECT_FLOAT_EQ(ps.holdBreathScale, 0.55f);  // 0.1 s × rate 1 × the distance 0.5 to 1
}

TEST(PmoveWeaponCod4, TheAimingPositionMovesByTheRecordsRates) {
    struct Case {
        const char* name;
        std::int32_t weapon;
        std::int32_t state;
        bool aiming;
        float from;
        float to;
    };
    const std::vector<Case> cases = {
        {"in by 50 x 0.005", RIFLE, 0, true, 0.5f, 0.75f},
        {"in stops at 1", RIFLE, 0, true, 0.9f, 1.0f},
        {"out by 50 x 0.01", RIFLE, 0, false, 0.8f, 0.3f},
        {"out stops at 0", RIFLE, 0, false, 0.3f, 0.0f},
        {"rechambering takes the sight down", RIFLE, 6, true, 0.8f, 0.3f},
        {"a reload with time left takes it down", RIFLE, 7, true, 0.8f, 0.3f},
        {"no aim flag: at the hip", BURST, 0, true, 0.8f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(k.weapon);
        r.ps().weaponstate = k.state;
        // Far more than the 50 ms of the step, so the state under test cannot expire and change
        // the aiming rule halfway. For the reload case the time left is itself the condition.
        r.ps().weaponTime = 5000;
        r.ps().fWeaponPosFrac = k.from;
        if (k.aiming) r.ps().pm_flags |= PMF_ADS_COD4;
        pm_weapon_cod4(r.rig.pm, r.rig.pml);
        EXPECT_FLOAT_EQ(r.ps().fWeaponPosFrac, k.to);
    }
    // An aim-to-fire weapon firing with a delay aims in without the button.
    PwtRig r(RIFLE);
    // Replaces only the keyed parameters. The aim flag and the rates are fields of the record and
    // stay, hence the expected 0.5 + 50 x 0.005 = 0.75.
    r.rig.weapons.records[RIFLE].params = weapon_record_with_keys_cod4(RIFLE, {{weapon_key_cod4("adsFire"), 1}}).params;
    r.ps().weaponstate = 5;
    r.ps().weaponTime = 5000;
    r.ps().weaponDelay = 5000;
    r.ps().fWeaponPosFrac = 0.5f;
    pm_weapon_cod4(r.rig.pm, r.rig.pml);
    EXPECT_FLOAT_EQ(r.ps().fWeaponPosFrac, 0.75f);
}

TEST(PmoveWeaponCod4, ACookedGrenadeGoesOffInTheHand) {
    PwtRig r(RIFLE);
    PlayerStateCod4& ps = r.ps();
    ps.weapFlags |= 0x2;
    ps.offHandIndex = FRAG;
    ps.weaponstate = 18;
    // Less than one iteration, so the fuse ends within this step: 30 - 50 is below zero and the
    // time is left at -1. The grenade goes off with event 62 carrying its weapon number, and one
    // round leaves the clip, 5 to 4.
    ps.grenadeTimeLeft = 30;
    r.run(BUTTON_FRAG_TEST);
    EXPECT_EQ(ps.grenadeTimeLeft, -1);
    EXPECT_EQ(events_of_cod4(ps), (std::vector<EventCod4>{{62, FRAG}}));
    EXPECT_EQ(ps.ammoclip[FRAG], 4);
    // A grenade that does not cook keeps its fuse.
    PwtRig s(RIFLE);
    s.ps().weapFlags |= 0x2;
    s.ps().offHandIndex = SMOKE;
    s.ps().weaponstate = 18;
    s.ps().grenadeTimeLeft = 30;
    s.run(BUTTON_FRAG_TEST);
    EXPECT_EQ(s.ps().grenadeTimeLeft, 30);
}

TEST(PmoveWeaponCod4, TheRatePerkScalesTheFiringTimers) {
    struct Case {
        float multiplier;
        std::int32_t perks;
        std::int32_t time_after;
    };
    // With perk bit 0x8 a multiplier of 2 lets 50 ms take only 25 off the timer, 300 to 275, and a
    // multiplier of 0 ends both timers at once. Without the bit the multiplier has no effect and
    // the plain 250 remains.
    for (const Case& k : std::vector<Case>{{0.0f, 0x8, 0}, {2.0f, 0x8, 275}, {2.0f, 0, 250}}) {
        SCOPED_TRACE(k.multiplier);
        PwtRig r(RIFLE);
        r.rig.pm.rules.perk_weap_rate_multiplier = k.multiplier;
        r.ps().perks = k.perks;
        r.ps().weaponstate = 5;
        r.ps().weaponTime = 300;
        r.ps().weaponDelay = 200;
        r.run(BUTTON_ATTACK_TEST);
        if (k.time_after == 0) {
            EXPECT_EQ(r.ps().weaponDelay, 0);
            EXPECT_EQ(pwt_count(r.ps(), 26), 1);  // the next shot followed at once
        } else {
            EXPECT_EQ(r.ps().weaponTime, k.time_after);
        }
    }
}

TEST(PmoveWeaponCod4, ABurstFiresItsShotsThenPausesAndASingleShotWaitsForRelease) {
    PwtRig r(BURST);
    r.run(BUTTON_ATTACK_TEST, 12);  // 3 × 80 ms of shots, then the pause
    // At 50 ms an iteration and 80 ms a shot, the timer goes 80, 30 and then runs out, so a shot
    // falls in every second iteration: 1, 3 and 5. The fire key is held throughout, yet a fourth
    // shot does not come, and the clip goes from 5 to 2.
    EXPECT_EQ(pwt_count(r.ps(), 26), 3);
    EXPECT_EQ(r.ps().weaponstate, 0);
    EXPECT_EQ(r.ps().ammoclip[BURST], 2);
    r.run(BUTTON_ATTACK_TEST, 4);  // the 200 ms pause ends with the trigger held
    EXPECT_EQ(r.ps().weaponstate, 0);
    // A timer resting at 1 in state 0 is the wait for the trigger to be released: while the button
    // is down it does not reach 0 and no shot follows. The pistol below shows the way out, as one
    // iteration without the button brings it to 0 and the next press fires.
    EXPECT_EQ(r.ps().weaponTime, 1);

    PwtRig b(BURST);
    b.run(BUTTON_ATTACK_TEST, 6);  // shots in iterations 1, 3 and 5; the third's timer ends in 7
    b.run(BUTTON_ATTACK_TEST, 1);
    EXPECT_EQ(b.ps().weaponstate, 0);
    EXPECT_EQ(b.ps().weaponTime, 200);  // rint(0.2 × 1000)

    PwtRig p(PISTOL);
    p.run(BUTTON_ATTACK_TEST, 10);
    EXPECT_EQ(pwt_count(p.ps(), 26), 1);
    EXPECT_EQ(p.ps().weaponstate, 0);
    EXPECT_EQ(p.ps().weaponTime, 1);
    p.run(0, 1);
    EXPECT_EQ(p.ps().weaponTime, 0);
    p.run(BUTTON_ATTACK_TEST, 1);
    EXPECT_EQ(pwt_count(p.ps(), 26), 2);
}

TEST(PmoveWeaponCod4, OffhandButtonsSearchTheirClass) {
    struct Case {
        const char* name;
        std::int32_t buttons;
        std::int32_t secondary;
        std::int32_t weapon;
        std::int32_t empty;  // a grenade left without ammunition
        std::int32_t state;
        std::vector<EventCod4> events;
    };
    // Button 0x4000 looks for offhand class 1; button 0x8000 looks for class 2 or 3, chosen by
    // offhandSecondary. With a weapon up the state becomes 15, with none it goes straight to 16.
    // When the class has no ammunition the weapon state stays 0, and event 13 is followed by 67
    // for the frag or 68 for the secondary.
    const std::vector<Case> cases = {
        {"frag with a weapon up", 0x4000, 0, RIFLE, 0, 15, {{34, FRAG}, {14, 0}}},
        {"frag with no weapon up", 0x4000, 0, 0, 0, 16, {{34, FRAG}, {32, FRAG}}},
        {"secondary 0 is smoke", 0x8000, 0, RIFLE, 0, 15, {{34, SMOKE}, {14, 0}}},
        {"secondary 1 is flash", 0x8000, 1, RIFLE, 0, 15, {{34, FLASH}, {14, 0}}},
        {"an empty flash", 0x8000, 1, RIFLE, FLASH, 0, {{13, 0}, {68, 0}}},
        {"an empty frag", 0x4000, 0, RIFLE, FRAG, 0, {{13, 0}, {67, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(k.weapon);
        r.ps().offhandSecondary = k.secondary;
        if (k.weapon == 0) r.ps().cursorHintEntIndex = static_cast<std::int32_t>(world::ENTITY_NUM_NONE);
        if (k.empty != 0) {
            // Both counts have to go, because the rig gives every grenade rounds in the clip as
            // well as in reserve.
            r.ps().ammo[static_cast<std::size_t>(k.empty)] = 0;
            r.ps().ammoclip[static_cast<std::size_t>(k.empty)] = 0;
        }
        r.run(k.buttons);
        EXPECT_EQ(r.ps().weaponstate, k.state);
        EXPECT_EQ(events_of_cod4(r.ps()), k.events);
    }
    PwtRig r(RIFLE);
    // Without a weapon source no class can be searched, but the press is still answered with event
    // 13 alone.
    r.rig.pm.weapons = nullptr;
    r.rig.pm.cmd.buttons = 0x4000;
    pm_weapon_cod4(r.rig.pm, r.rig.pml);
    EXPECT_EQ(events_of_cod4(r.ps()), (std::vector<EventCod4>{{13, 0}}));
}

TEST(PmoveWeaponCod4, SwitchingFollowsTheLadderTheMantleAndTheHeldWeapons) {
    struct Case {
        const char* name;
        std::function<void(PwtRig&)> setup;
        std::int32_t state;
        std::int32_t time;
        std::vector<EventCod4> events;
    };
    // One iteration with no buttons, starting from the rifle. The drop times are the rifle's own,
    // whatever weapon comes next: the quick change to the pistol takes the rifle's 150, not the
    // pistol's 110. They are expected in full because a drop that starts in an iteration does not
    // lose that iteration's 50 ms.
    const std::vector<Case> cases = {
        {"a ladder drops quick", [](PwtRig& r) { r.ps().pm_flags |= 0x8; }, 4, 150, {{23, 0}}},
        {"a mantle over puts the weapon away",
         [](PwtRig& r) {
             r.rig.pm.rules.mantle_enable = true;
             r.ps().pm_flags |= 0x4;
         },
         4, 150, {{23, 0}}},
        {"a mantle that keeps the weapon",
         [](PwtRig& r) {
             r.rig.pm.rules.mantle_enable = true;
             r.ps().pm_flags |= 0x4;
             // With transition 5 the player keeps the weapon up during the mantle, so the same
             // flag and rule as in the case above cause no drop.
             r.ps().mantleState.transIndex = 5;
         },
         0, 0, {}},
        {"the same weapon calls the drop off",
         [](PwtRig& r) {
             // A drop is under way with 100 ms left while the command names the rifle, which is
             // still up. The step returns to state 0 and clears the timer without an event.
             r.ps().weaponstate = 3;
             r.ps().weaponTime = 100;
         },
         0, 0, {}},
        // Without the record of a held weapon the drop takes no time: the
        // change to none follows in the same iteration.
        {"a weapon no longer held goes", [](PwtRig& r) { r.ps().weapons[0] &= ~(1 << RIFLE); }, 1, 0, {{22, 0}}},
        {"another weapon", [](PwtRig& r) { r.cmd_weapon = SNIPER; }, 3, 300, {{23, 0}}},
        {"a pistol is quick", [](PwtRig& r) { r.cmd_weapon = PISTOL; }, 4, 150, {{23, 0}}},
        {"the alternate", [](PwtRig& r) { r.cmd_weapon = LAUNCHER; }, 3, 120, {{24, 0}}},
        {"an empty clip", [](PwtRig& r) {
             r.cmd_weapon = SNIPER;
             r.ps().ammoclip[RIFLE] = 0;
             r.ps().ammo[RIFLE] = 0;
         }, 3, 250, {{23, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(RIFLE);
        k.setup(r);
        r.run(0);
        EXPECT_EQ(r.ps().weaponstate, k.state);
        EXPECT_EQ(r.ps().weaponTime, k.time);
        EXPECT_EQ(events_of_cod4(r.ps()), k.events);
    }
    PwtRig r(RIFLE);
    r.ps().weaponstate = 3;
    // Toggle bit 0x200 with anim 5; the result 0x201 shows that only the number is replaced when a
    // drop is called off.
    r.ps().weapAnim = 0x205;
    r.ps().weaponTime = 100;
    r.run(0);
    EXPECT_EQ(r.ps().weapAnim, 0x201);  // anim 1 with the toggle kept
}

TEST(PmoveWeaponCod4, TheMeleeButtonStartsAStrike) {
    PwtRig r(RIFLE);
    r.run(0x4);
    EXPECT_EQ(r.ps().weaponstate, 12);
    EXPECT_EQ(r.ps().weaponTime, 600);
    EXPECT_EQ(r.ps().weaponDelay, 200);
    EXPECT_EQ(r.ps().weapAnim & 0x1FF, 8);
    EXPECT_EQ(events_of_cod4(r.ps()), (std::vector<EventCod4>{{30, 0}}));
    EXPECT_EQ(r.ps().pm_flags & 0x20000, 0);

    PwtRig c(KNIFE);
    c.charge_dist = 50;
    // The yaw is a 16-bit angle with 65536 steps to the full turn, so 16384 x 360 / 65536 = 90
    // degrees. A distance above zero turns the strike into a charge, marked by pm_flags 0x20000,
    // which the rifle's strike above leaves clear.
    c.charge_yaw = 16384;
    c.run(0x4);
    EXPECT_EQ(c.ps().weaponstate, 12);
    EXPECT_NE(c.ps().pm_flags & 0x20000, 0);
    EXPECT_FLOAT_EQ(c.ps().meleeChargeYaw, 90.0f);
    EXPECT_EQ(c.ps().meleeChargeDist, 50);

    PwtRig s(SNIPER);
    // Half aimed, the sniper's melee button starts no strike. Back at the hip it does, and the
    // iteration without buttons in between makes the second 0x4 a new press.
    s.ps().fWeaponPosFrac = 0.5f;
    s.ps().pm_flags |= PMF_ADS_COD4;
    s.run(0x4);
    EXPECT_NE(s.ps().weaponstate, 12);
    s.ps().fWeaponPosFrac = 0.0f;
    s.ps().pm_flags &= ~PMF_ADS_COD4;
    s.run(0);
    s.run(0x4);
    EXPECT_EQ(pwt_count(s.ps(), 30), 1);
}

TEST(PmoveWeaponCod4, ABoltActionShotRechambers) {
    PwtRig r(SNIPER);
    r.run(BUTTON_ATTACK_TEST);
    EXPECT_EQ(pwt_count(r.ps(), 26), 1);
    // The shot leaves the weapon's bit set in the rechamber mask, and that bit is what sends state
    // 0 on to state 6 once the fire time is over.
    EXPECT_NE(r.ps().weaponrechamber[0] & (1 << SNIPER), 0);
    r.run(0, 3);  // the 100 ms fire time ends, then state 0 rechambers
    EXPECT_EQ(r.ps().weaponstate, 6);
    EXPECT_EQ(pwt_count(r.ps(), 28), 1);
    r.run(0, 8);  // the 400 ms bolt delay
    EXPECT_EQ(pwt_count(r.ps(), 29), 1);
    // The bit clears with event 29 after the bolt delay of 400 ms, which is 8 iterations, but
    // state 6 lasts for the whole rechamberTime of 1000 ms: 8 + 12 = 20 iterations.
    EXPECT_EQ(r.ps().weaponrechamber[0] & (1 << SNIPER), 0);
    EXPECT_EQ(r.ps().weaponstate, 6);
    r.run(0, 12);
    EXPECT_EQ(r.ps().weaponstate, 0);
}

TEST(PmoveWeaponCod4, TheFireHandlerShootsReloadsOrClicks) {
    struct Case {
        const char* name;
        std::int32_t weapon;
        std::int32_t clip;
        std::int32_t reserve;
        float pos;
        float spread;
        std::int32_t state;
        std::int32_t anim;
        std::vector<EventCod4> events;
        float spread_after;
    };
    // The spread grows by fire_spread x 255, so 0 becomes 25.5, and 250 + 25.5 is capped at 255;
    // fully aimed at 1.0 it stays at 9. The last round of the clip gives event 27 instead of 26
    // and its own anim, and event 11 follows if the reserve is empty too.
    const std::vector<Case> cases = {
        {"a shot", RIFLE, 5, 10, 0.0f, 0.0f, 5, 2, {{26, 0}}, 25.5f},
        {"aimed above 0.75", RIFLE, 5, 10, 0.8f, 0.0f, 5, 5, {{26, 0}}, 25.5f},
        {"the last round", RIFLE, 1, 10, 0.0f, 250.0f, 5, 3, {{27, 0}}, 255.0f},
        {"the very last round", RIFLE, 1, 0, 1.0f, 9.0f, 5, 6, {{27, 0}, {11, 0}}, 9.0f},
        {"empty with reserve reloads", RIFLE, 0, 10, 0.0f, 0.0f, 7, 14, {{14, 0}, {19, 0}, {16, 0}}, 0.0f},
        {"empty and dry clicks", RIFLE, 0, 0, 0.0f, 0.0f, 0, 0, {{11, 0}}, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(k.weapon);
        r.ps().ammoclip[static_cast<std::size_t>(k.weapon)] = k.clip;
        r.ps().ammo[static_cast<std::size_t>(k.weapon)] = k.reserve;
        r.ps().fWeaponPosFrac = k.pos;
        r.ps().aimSpreadScale = k.spread;
        r.rig.pm.cmd.buttons = BUTTON_ATTACK_TEST;
        pm_weapon_fire_cod4(r.rig.pm, false);
        EXPECT_EQ(r.ps().weaponstate, k.state);
        EXPECT_EQ(r.ps().weapAnim & 0x1FF, k.anim);
        EXPECT_EQ(events_of_cod4(r.ps()), k.events);
        EXPECT_FLOAT_EQ(r.ps().aimSpreadScale, k.spread_after);
        if (k.clip == 0 && k.reserve == 0) {
            // A dry click sets 500 ms on the timer while the state stays 0, which spaces out the
            // clicks of a held trigger.
            EXPECT_EQ(r.ps().weaponTime, 500);
        }
    }
    // A grenade without ammunition takes neither path: no click event and no delay.
    PwtRig g(FRAG);
    g.ps().ammoclip[FRAG] = 0;
    g.ps().ammo[FRAG] = 0;
    g.rig.pm.cmd.buttons = BUTTON_ATTACK_TEST;
    pm_weapon_fire_cod4(g.rig.pm, false);
    EXPECT_EQ(g.ps().events.eventSequence, 0);
    EXPECT_EQ(g.ps().weaponTime, 0);
}

TEST(PmoveWeaponCod4, ASegmentedReloadAddsARoundPerSegment) {
    PwtRig r(SHOTGUN);
    pm_begin_reload_cod4(r.ps(), r.rig.weapons.records[SHOTGUN]);
    EXPECT_EQ(r.ps().weaponstate, 9);
    EXPECT_EQ(events_of_cod4(r.ps()), (std::vector<EventCod4>{{14, 0}, {19, 0}, {17, 0}}));
    // 10 x 50 ms cover the 500 ms start, and state 7 begins. After 8 more iterations, at 400 ms of
    // the segment, the first round moves from the reserve to the clip.
    r.run(0, 10);
    EXPECT_EQ(r.ps().weaponstate, 7);
    r.run(0, 8);
    EXPECT_EQ(r.ps().ammoclip[SHOTGUN], 5);
    EXPECT_EQ(r.ps().ammo[SHOTGUN], 3);
    EXPECT_EQ(pwt_count(r.ps(), 20), 1);
    r.run(0, 12);  // the segment ends at 600 ms, the next adds its round
    EXPECT_EQ(r.ps().ammoclip[SHOTGUN], 6);
    // The second round came 400 ms into its segment, so 200 ms or 4 iterations are left. The clip
    // then holds 6, its full size, and state 11 runs for the 300 ms of the reload's end.
    r.run(0, 4);
    EXPECT_EQ(r.ps().weaponstate, 11);
    EXPECT_EQ(r.ps().weaponTime, 300);
    r.run(0, 6);
    EXPECT_EQ(r.ps().weaponstate, 0);

    // The attack button interrupts: 7 at once, 9 only after 40 % of its start.
    struct Case {
        std::int32_t state;
        std::int32_t time;
        std::int32_t after;
    };
    for (const Case& k : std::vector<Case>{{7, 500, 8}, {9, 450, 9}, {9, 250, 10}}) {
        SCOPED_TRACE(k.state * 1000 + k.time);
        PwtRig p(SHOTGUN);
        p.ps().weaponstate = k.state;
        // The iteration first takes its 50 ms off, so the attack button is judged with k.time
        // left. Of the 500 ms start, 450 left means 10 % has passed and state 9 goes on; 250 left
        // means 50 %, past the 40 % mark, and 10 takes over. States 8 and 10 are the interrupted
        // forms of 7 and 9.
        p.ps().weaponTime = k.time + 50;
        p.run(BUTTON_ATTACK_TEST);
        EXPECT_EQ(p.ps().weaponstate, k.after);
    }
}

TEST(PmoveWeaponCod4, AReloadWithoutPartialLoadsNeedsRoomForAWholeLoad) {
    // The clip holds 6 and a load is 4 rounds: with 3 in the clip there is room for 3 and the
    // reload is refused, with 2 there is room for 4 and it starts.
    for (const auto& [clip, starts] : std::vector<std::pair<std::int32_t, bool>>{{3, false}, {2, true}}) {
        SCOPED_TRACE(clip);
        PwtRig r(RIFLE);
        r.rig.weapons.records[RIFLE].params =
            weapon_record_with_keys_cod4(RIFLE, {{weapon_key_cod4("clipSize"), 6}, {weapon_key_cod4("reloadAmmoAdd"), 4},
                               {weapon_key_cod4("noPartialReload"), 1}, {weapon_key_cod4("reloadTime"), 100}})
                .params;
        r.ps().ammoclip[RIFLE] = clip;
        r.run(0x10);
        EXPECT_EQ(r.ps().weaponstate == 7, starts);
    }
    // A plain reload ends in state 0 with anim 0 and the rounds in the clip.
    PwtRig r(RIFLE);
    r.run(0x10);
    EXPECT_EQ(r.ps().weaponstate, 7);
    // 40 x 50 ms is the reloadTime of 2000, which applies because the clip was not empty;
    // reloadEmptyTime would need 50 iterations. The clip of 30 takes all 10 reserve rounds: 5 + 10
    // = 15.
    r.run(0, 40);
    EXPECT_EQ(r.ps().weaponstate, 0);
    EXPECT_EQ(r.ps().weapAnim & 0x1FF, 0);
    EXPECT_EQ(r.ps().ammoclip[RIFLE], 15);
    EXPECT_EQ(r.ps().ammo[RIFLE], 0);
}

TEST(PmoveWeaponCod4, TheChangeRaisesTheNewWeaponByItsKind) {
    struct Case {
        const char* name;
        std::int32_t target;
        bool quick;
        bool first;
        std::int32_t state;
        std::int32_t time;
        std::int32_t anim;
        std::vector<EventCod4> events;
    };
    // Here the times belong to the weapon being raised: the pistol's quick raise takes its own
    // 210, not the rifle's 200. The sniper's 0 comes from its having no raiseTime. The alternate
    // raise uses state 2 and adds no event.
    const std::vector<Case> cases = {
        {"a raise", SNIPER, false, false, 1, 0, 11, {{21, 0}}},
        {"a pistol's quick raise", PISTOL, true, false, 1, 210, 20, {{21, 0}}},
        {"a first raise", PISTOL, false, true, 1, 900, 12, {{22, 0}}},
        {"the alternate", LAUNCHER, false, false, 2, 333, 18, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(RIFLE);
        if (k.first) r.ps().weaponold = {};
        // The change completes a drop, so the state has to be the one that drop would have left: 4
        // for a quick drop, 3 for a plain one.
        r.ps().weaponstate = k.quick ? 4 : 3;
        r.rig.pm.cmd.weapon = static_cast<std::uint8_t>(k.target);
        pm_begin_weapon_change_cod4(r.rig.pm, k.quick);
        EXPECT_EQ(r.ps().weapon, k.target);
        EXPECT_EQ(r.ps().weaponstate, k.state);
        EXPECT_EQ(r.ps().weaponTime, k.time);
        EXPECT_EQ(r.ps().weapAnim & 0x1FF, k.anim);
        EXPECT_EQ(events_of_cod4(r.ps()), k.events);
    }
    // An empty clip-only weapon is given up once put away.
    PwtRig r(FLARE);
    // Being clip-only is not enough to lose the weapon; it must also be out of rounds. Its bit
    // then leaves the held mask during the change, so the player cannot switch back to it.
    r.ps().ammoclip[FLARE] = 0;
    r.ps().ammo[FLARE] = 0;
    r.ps().weaponstate = 3;
    r.rig.pm.cmd.weapon = RIFLE;
    pm_begin_weapon_change_cod4(r.rig.pm, false);
    EXPECT_EQ(r.ps().weapon, RIFLE);
    EXPECT_EQ(r.ps().weapons[0] & (1 << FLARE), 0);
}

TEST(PmoveWeaponCod4, TheOffhandIsThrownOnReleaseOrHeld) {
    struct Case {
        const char* name;
        std::int32_t grenade;
        std::int32_t buttons;
        std::int32_t old_buttons;
        std::int32_t state;
        std::int32_t delay;
    };
    // The frag is thrown once the button is up or has only just gone down, with its fireDelay of
    // 90. Held in both commands, it stays in state 18 with a delay of 1. The smoke is thrown
    // although held, and its delay is 0 because it has no fireDelay.
    const std::vector<Case> cases = {
        {"released", FRAG, 0, 0x4000, 17, 90},
        {"pressed anew", FRAG, 0x4000, 0, 17, 90},
        {"held", FRAG, 0x4000, 0x4000, 18, 1},
        {"held but hold-to-throw", SMOKE, 0x8000, 0x8000, 17, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PwtRig r(RIFLE);
        r.ps().weaponstate = 18;
        r.ps().offHandIndex = k.grenade;
        r.rig.pm.cmd.buttons = k.buttons;
        r.rig.pm.oldcmd.buttons = k.old_buttons;
        pm_weapon_offhand_ready_cod4(r.rig.pm, false);
        EXPECT_EQ(r.ps().weaponstate, k.state);
        EXPECT_EQ(r.ps().weaponDelay, k.delay);
        if (k.state == 17) {
            EXPECT_EQ(r.ps().weapAnim & 0x1FF, 2);
            // The throw sets the same bit 0x2 that the cooked grenade test sets by hand.
            EXPECT_NE(r.ps().weapFlags & 0x2, 0);
        }
    }
}

TEST(PmoveWeaponCod4, TheResetEndsRaisesAndReloadEnds) {
    struct Case {
        std::int32_t pm_type;
        std::int32_t anim_in;
        std::int32_t anim_out;
    };
    // The reset sets anim 0, flips toggle 0x200 and drops every other bit: 0x205 becomes 0, 0x005
    // becomes 0x200, and 0x7C05, whose toggle is clear, becomes 0x200 too. With pm_type 7 the anim
    // is left alone, yet the state still returns to 0.
    const std::vector<Case> cases = {
        {0, 0, 0x200}, {0, 0x205, 0}, {0, 0x005, 0x200}, {6, 0x7C05, 0x200}, {-3, 0x201, 0}, {7, 0x205, 0x205},
    };
    for (const std::int32_t state : {1, 2, 11}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(state * 100000 + k.anim_in + k.pm_type * 10);
            PlayerStateCod4 ps;
            ps.pm_type = k.pm_type;
            ps.weapAnim = k.anim_in;
            ps.weaponstate = state;
            // Neither weapons nor a move are given: the expiry of states 1, 2 and 11 works on the
            // player state alone.
            WeaponStepContextCod4 context{&ps, nullptr};
            EXPECT_TRUE(run_weapon_expiry(context));
            EXPECT_EQ(ps.weaponstate, 0);
            EXPECT_EQ(ps.weapAnim, k.anim_out);
            EXPECT_EQ(ps.events.eventSequence, 0);
        }
    }
    PlayerStateCod4 ps;
    ps.weapAnim = 0x200;
    WeaponStepContextCod4 context{&ps, nullptr};
    // The reset flips the toggle even if the anim number is already 0, so two in a row go from
    // 0x200 to 0 and back to 0x200.
    reset_weapon_state_cod4(context);
    reset_weapon_state_cod4(context);
    EXPECT_EQ(ps.weapAnim, 0x200);
}

TEST(PmoveWeaponCod4, AShotPlaysTheFireAnimOnTheTorso) {
    PwtRig r(RIFLE);
    PlayerAnimContextCod4 context;
    context.script = &testing::player_anim_tables_cod4();
    // The move only borrows the context, so it has to outlive the run; without one the other tests
    // leave the body anims unplayed.
    r.rig.pm.anim = &context;
    r.run(BUTTON_ATTACK_TEST);
    ASSERT_GE(testing::player_anim_number_cod4("pt_fire"), 0);
    EXPECT_EQ(r.ps().torsoAnim & ~0x200, testing::player_anim_number_cod4("pt_fire"));
}

// The weapon step's anim events, each playing its own entry of the fixture
// script (legs "pe_" + the event's name) or, where a rule withholds it,
// nothing.
TEST(PmoveWeaponCod4, SwitchesReloadsAndStrikesPlayTheirAnimEvents) {
    struct Case {
        const char* name;
        std::int32_t weapon;
        std::int32_t buttons;
        std::function<void(PwtRig&)> setup;
        std::int32_t event;        // the event that comes with the anim
        const char* anim;          // none when withheld
    };
    // Each case checks two things: that the weapon event was raised once, and which entry played
    // on the legs. In the withheld cases the event still comes, so a rule that suppresses the anim
    // must not suppress the event.
    const std::vector<Case> cases = {
        {"a drop", RIFLE, 0, [](PwtRig& r) { r.cmd_weapon = PISTOL; }, 23, "pe_dropweapon"},
        {"no drop anim while mantling", RIFLE, 0,
         [](PwtRig& r) {
             r.cmd_weapon = PISTOL;
             r.ps().pm_flags |= 0x4;
             // With mantling disabled by the rules the flag does not itself put the weapon away,
             // so the drop comes from the switch to the pistol, and the flag alone withholds the
             // anim.
             r.rig.pm.rules.mantle_enable = false;
         },
         23, nullptr},
        {"a reload of an empty clip", RIFLE, 0, [](PwtRig& r) { r.ps().ammoclip[RIFLE] = 0; }, 19, "pe_reload"},
        {"no reload anim for a clip-only weapon", FLARE, 0, [](PwtRig& r) { r.ps().ammoclip[FLARE] = 0; }, 19,
         nullptr},
        {"the raise after a drop", RIFLE, 0,
         [](PwtRig& r) {
             r.cmd_weapon = PISTOL;
             r.ps().weaponstate = 3;
         },
         21, "pe_raiseweapon"},
        {"a melee strike", RIFLE, 0x4, [](PwtRig&) {}, 30, "pe_meleeattack"},
        {"a knife strike", KNIFE, 0x4, [](PwtRig&) {}, 30, "pe_knife_melee"},
        {"a knife charge", KNIFE, 0x4,
         [](PwtRig& r) {
             WeaponRecordCod4& knife = r.rig.weapons.records[KNIFE];
             // The parameters sit behind a shared pointer, so they are copied, edited and put back
             // as a new set; writing into the old one would also change it for any other holder.
             auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>(*knife.params);
             params->melee_charge = true;
             const std::int32_t charge_time = 700;
             // The key is the place of the value in the raw parameters, and the bytes of a 32-bit
             // integer are written there, in the form the step reads a time.
             std::memcpy(&params->raw[weapon_key_cod4("meleeChargeTime")], &charge_time, sizeof charge_time);
             knife.params = std::move(params);
             r.charge_dist = 50;
         },
         30, "pe_knife_melee_charge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PwtRig r(c.weapon);
        PlayerAnimContextCod4 context;
        context.script = &testing::player_anim_tables_cod4();
        r.rig.pm.anim = &context;
        c.setup(r);
        r.run(c.buttons);
        EXPECT_EQ(pwt_count(r.ps(), c.event), 1);
        if (c.anim == nullptr) {
            // The rig's player starts with legs anim 0 and the step must leave it so; there is no
            // entry to look up, hence the early continue.
            EXPECT_EQ(r.ps().legsAnim, 0);
            continue;
        }
        ASSERT_GE(testing::player_anim_number_cod4(c.anim), 0);
        EXPECT_EQ(r.ps().legsAnim & ~0x200, testing::player_anim_number_cod4(c.anim));
    }
}

// A charge strikes for the weapon's own charge time and delay, with anim 9;
// without the weapon's charge anim (or without a charge time) the strike is
// the plain one.
TEST(PmoveWeaponCod4, AChargeStrikeTakesTheWeaponsChargeTimes) {
    for (const bool charge_anim : {true, false}) {
        SCOPED_TRACE(charge_anim);
        PwtRig r(KNIFE);
        WeaponRecordCod4& knife = r.rig.weapons.records[KNIFE];
        auto params = std::make_shared<brov::cod4::WeaponMoveParamsCod4>(*knife.params);
        // The charge times are written in both passes, so this flag alone decides. Without it the
        // strike falls back to the knife's plain 500 and 150 with anim 8, but is still marked as a
        // charge by 0x20000.
        params->melee_charge = charge_anim;
        for (const auto& [key, value] : {std::pair{weapon_key_cod4("meleeChargeTime"), 700},
                                         std::pair{weapon_key_cod4("meleeChargeDelay"), 250}}) {
            std::memcpy(&params->raw[key], &value, sizeof value);
        }
        knife.params = std::move(params);
        r.charge_dist = 50;
        r.run(0x4);
        EXPECT_EQ(r.ps().weaponstate, 12);
        EXPECT_NE(r.ps().pm_flags & 0x20000, 0);
        EXPECT_EQ(r.ps().weaponTime, charge_anim ? 700 : 500);
        EXPECT_EQ(r.ps().weaponDelay, charge_anim ? 250 : 150);
        EXPECT_EQ(r.ps().weapAnim & 0x1FF, charge_anim ? 9 : 8);
        EXPECT_EQ(r.ps().meleeChargeTime, 0);
    }
}

TEST(PmoveWeaponCod4, StatesWithoutAHandlerRunNothing) {
    // Includes a negative state and large ones, so the lookup of a handler must check the range
    // before it uses the state as an index.
    for (const std::int32_t state : {21, 23, 25, 26, -1, 27, 1000}) {
        SCOPED_TRACE(state);
        PwtRig r(RIFLE);
        r.ps().weaponstate = state;
        // A number other than 0 reveals a reset that ran by mistake, since that would set anim 0.
        r.ps().weapAnim = 5;
        WeaponStepContextCod4 context{&r.ps(), &r.rig.weapons, &r.rig.pm, true};
        // False reports that no handler ran, where the expiring raises and reload ends above
        // return true. Every field checked below must keep its value.
        EXPECT_FALSE(run_weapon_expiry(context));
        EXPECT_EQ(r.ps().weaponstate, state);
        EXPECT_EQ(r.ps().weapAnim, 5);
        EXPECT_EQ(r.ps().events.eventSequence, 0);
    }
}

}  // namespace
}  // namespace brov::game::cod4

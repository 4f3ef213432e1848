/*
 * Drives the weapon step, aim, sprint and breath functions through scripted moves, 50 ms each
 * wherever time counts, and compares the events, timers, states and animation numbers they leave
 * behind. The weapon tests mostly go through one harness that keeps a weapon table and a player
 * state together; the state carries over from one step to the next, while the events come back
 * fresh for each move, so the order of steps is part of what is tested. The aim and breath tests
 * call their update functions directly on a bare player state, the aim tests with a small built
 * collision room. The transition table near the end seeds a state, runs a single move and checks
 * the full outcome.
 */
#include "game/cod1/pmove_weapon.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/weapon/weapon_file.h"
#include "game/cod1/pmove_stance.h"
#include "tools/fixtures/bsp59.h"
#include "tools/fixtures/weapon_file.h"
#include "world/collision/build.h"

namespace brov::game::cod1 {
namespace {

using weapon::WeaponDef;

// Runs the canned text through the same parser and builder that weapon files use, then pins both
// indices to 1, the slot that `Armed::clip()` and `Armed::reserve()` read. Two definitions made
// here therefore share one clip and one reserve, which matters in tests that switch between
// weapons.
WeaponDef def_of(const tools::CannedWeapon& canned) {
    WeaponDef d = weapon::build_weapon_def(weapon::parse_keyvalue_file(canned.text()));
    d.ammo_index = 1;
    d.clip_index = 1;
    return d;
}

// A table holding `defs` at weapons 1, 2, ...; the player owns them all.
struct Armed {
    // Indexed by weapon number. Entry 0 is never filled, since weapon 0 means that nothing is
    // held.
    weapon::WeaponTable table;
    PlayerMoveState s;

    explicit Armed(std::vector<WeaponDef> defs, std::uint8_t variant = 1) {
        // One entry more than there are definitions, to leave room for the unused entry 0.
        table.resize(defs.size() + 1);
        for (std::size_t i = 0; i < defs.size(); ++i) {
            table[i + 1] = defs[i];
            // Bit w of `weapons` marks weapon w as owned, so two definitions give bits 1 and 2, a
            // mask of 6. The one is widened before the shift because the mask has 64 bits.
            s.weapons |= std::uint64_t{1} << (i + 1);
        }
        // The rows further down name the variants: 0 is 1.1, 1 is 1.5 and 2 is United Offensive.
        s.variant = variant;
        s.weapon = 1;
        // The player starts on the ground with weapon 1 in hand and, unless a test fills them, an
        // empty clip and an empty reserve. Several tests rely on that emptiness.
        s.on_ground = true;
    }
    // Valid for weapons 1 and up; entry 0 holds no definition to dereference.
    const WeaponDef& def(std::uint32_t w = 1) const { return *table.at(w); }
    // Returned by reference, so a test can load the clip with `a.clip() = 7` and read it back
    // after the step.
    std::int32_t& clip() { return s.ammoclip[1]; }
    std::int32_t& reserve() { return s.ammo[1]; }

    // The command is taken by value, so filling in its weapon below leaves the caller's command as
    // it was and the same one can be passed again.
    MoveEvents step(MoveCommand c, std::int32_t ms = 50) {
        // A command names the weapon the player wants, so a 0 left in place would ask for a change
        // away from the held weapon. Tests that want a switch set the field themselves.
        if (c.weapon == 0) c.weapon = static_cast<std::uint8_t>(s.weapon);
        MoveEvents events;
        weapon_step_cod1(s, c, table, ms, events);
        return events;
    }
};

MoveCommand attack() {
    MoveCommand c;
    c.attack = true;
    return c;
}

TEST(WeapAnim, SetFlipsTheToggleAndIdleClearsTheNumber) {
    PlayerMoveState s;
    s.weap_anim = 0x005;
    // With the toggle clear, setting animation 2 gives 0x200 | 2 = 0x202. From 0x205 the toggle is
    // already set, so the same call gives plain 2. Restarting the same animation thus still
    // changes the value.
    weap_anim_set(s, 2);
    EXPECT_EQ(s.weap_anim, 0x202u);
    s.weap_anim = 0x205;
    weap_anim_set(s, 2);
    EXPECT_EQ(s.weap_anim, 0x002u);
    s.weap_anim = 0x005;
    // Going idle counts as a start as well: the number becomes 0 and the toggle flips, so 0x005
    // turns into 0x200.
    weap_anim_idle(s);
    EXPECT_EQ(s.weap_anim, 0x200u);
    s.weap_anim = 0x200;
    // The number under the toggle bit is already 0, so nothing is written and the toggle keeps its
    // value. An unconditional idle would have flipped it to 0.
    weap_anim_idle_if_busy(s);
    EXPECT_EQ(s.weap_anim, 0x200u);
}

TEST(WeaponMs, TruncatesClampsAndZeroesNaN) {
    EXPECT_EQ(weapon_ms(0.1f), 100);
    // About 1.5 ms becomes 1, and the negative case below becomes -1 rather than -2: the fraction
    // is cut toward zero, not rounded down.
    EXPECT_EQ(weapon_ms(0.0015f), 1);
    EXPECT_EQ(weapon_ms(-0.0015f), -1);
    EXPECT_EQ(weapon_ms(1e10f), 2147483647);
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int,
    // so negating it would not give an int constant.
    EXPECT_EQ(weapon_ms(-1e10f), -2147483647 - 1);
    EXPECT_EQ(weapon_ms(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(WeaponStep, SemiAutoHoldsWeaponTimeAt1WhileAttackIsHeld) {
    Armed a({def_of(tools::semi_auto_pistol())});
    a.clip() = 7;
    EXPECT_EQ(a.step(attack()), (MoveEvents{{EV_FIRE_WEAPON, 0}}));
    EXPECT_EQ(a.s.weaponstate, 3u);
    // While attack stays down the timer stops at 1 instead of reaching 0, although the state has
    // returned to ready (0). That last millisecond is what blocks a second shot; a single move
    // without attack lets it run to 0, and the next press fires.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(a.step(attack()).empty());
    EXPECT_EQ(a.s.weapon_time, 1);
    EXPECT_EQ(a.s.weaponstate, 0u);
    EXPECT_EQ(a.clip(), 6);
    // Released for a move, the next press fires.
    EXPECT_TRUE(a.step(MoveCommand{}).empty());
    EXPECT_EQ(a.s.weapon_time, 0);
    EXPECT_EQ(a.step(attack()), (MoveEvents{{EV_FIRE_WEAPON, 0}}));
}

TEST(WeaponStep, ReloadFromEmptyIs152OnlyForBulletWeapons) {
    struct Case {
        std::string type;
        std::int32_t event;
        std::uint32_t anim;
    };
    // An empty type counts as a bullet weapon. A projectile weapon with an equally empty clip gets
    // the ordinary reload event, animation and time.
    const Case cases[] = {{"", EV_RELOAD_FROM_EMPTY, 12}, {"bullet", EV_RELOAD_FROM_EMPTY, 12},
                          {"projectile", EV_RELOAD, 11}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        WeaponDef d = def_of(tools::semi_auto_pistol());
        d.weaponType = k.type;
        Armed a({d});
        // The clip stays at 0 and the reserve has rounds, which is enough to start a reload
        // without the reload button.
        a.reserve() = 20;
        EXPECT_EQ(a.step(MoveCommand{}), (MoveEvents{{k.event, 0}}));
        EXPECT_EQ(a.s.weaponstate, 5u);
        EXPECT_EQ(a.s.weap_anim & ~0x200u, k.anim);
        EXPECT_EQ(a.s.weapon_time, weapon_ms(k.event == EV_RELOAD ? d.reloadTime : d.reloadEmptyTime));
        // The clip fills when the add time runs out.
        MoveEvents later;
        // The cap of 60 moves, 3 seconds, makes a reload that never returns to ready fail the
        // state check below instead of looping forever.
        for (int i = 0; i < 60 && a.s.weaponstate != 0; ++i) {
            for (const MoveEvent& e : a.step(MoveCommand{})) later.push_back(e);
        }
        // The reload's own delay running out fires nothing.
        EXPECT_TRUE(later.empty());
        EXPECT_EQ(a.s.weaponstate, 0u);
        EXPECT_EQ(a.clip(), d.clipSize);
        // Rounds are moved, not created: what the clip gains the reserve loses. The sum holds for
        // a clip size of up to 20.
        EXPECT_EQ(a.reserve(), 20 - d.clipSize);
    }
}

TEST(WeaponStep, DryFireAdds500MillisecondsAndNoAmmoPerPull) {
    Armed a({def_of(tools::semi_auto_pistol())});
    EXPECT_EQ(a.step(attack()), (MoveEvents{{EV_NOAMMO, 0}}));
    // Clip and reserve are both empty, so the pull gives a click in place of a shot and costs the
    // fire time plus 500 ms.
    EXPECT_EQ(a.s.weapon_time, weapon_ms(a.def().fireTime) + 500);
    MoveEvents all;
    // Forty moves are 2 seconds: attack held for 15 moves, released for 5, then the same again.
    // Two more clicks are expected over that span, so a held trigger does not click on each move.
    for (int i = 0; i < 40; ++i) {
        for (const MoveEvent& e : a.step(i % 20 < 15 ? attack() : MoveCommand{})) all.push_back(e);
    }
    EXPECT_EQ(all, (MoveEvents{{EV_NOAMMO, 0}, {EV_NOAMMO, 0}}));
}

TEST(WeaponStep, AltSwitchDropsWith15AndRaisesWith16WithoutRaiseEvent) {
    WeaponDef rifle = def_of(tools::full_auto_rifle());
    // The two weapons name each other as alternates, which makes the request for weapon 2 an
    // alternate switch rather than an ordinary one.
    rifle.alt_weapon_index = 2;
    WeaponDef alt = def_of(tools::semi_auto_pistol());
    alt.alt_weapon_index = 1;
    alt.altRaiseTime = 0.2f;
    rifle.altDropTime = 0.1f;
    Armed a({rifle, alt});
    // Starts well below 128, so the check at the end can tell that the switch raised the spread.
    a.s.aim_spread_scale = 10.0f;
    MoveCommand c;
    c.weapon = 2;
    EXPECT_EQ(a.step(c), (MoveEvents{{EV_WEAPON_ALT, 0}}));
    EXPECT_EQ(a.s.weap_anim & ~0x200u, 15u);
    EXPECT_EQ(a.s.weaponstate, 2u);
    MoveEvents later;
    // The drop time of 100 ms ends on the second of these moves. The raise of 200 ms is then still
    // running after the third, so animation 16 can be seen.
    for (int i = 0; i < 3; ++i) {
        for (const MoveEvent& e : a.step(c)) later.push_back(e);
    }
    EXPECT_TRUE(later.empty());
    EXPECT_EQ(a.s.weapon, 2u);
    EXPECT_EQ(a.s.weap_anim & ~0x200u, 16u);
    EXPECT_GE(a.s.aim_spread_scale, 128.0f);
}

TEST(WeaponStep, ASwitchFromWeapon0RaisesWith10AndNoEvent) {
    for (const std::uint8_t variant : {0, 1, 2}) {
        SCOPED_TRACE(int(variant));
        Armed a({def_of(tools::semi_auto_pistol())}, variant);
        // With nothing in hand there is no drop to wait for: the single move below already puts
        // weapon 1 in hand and enters the raise state (1) without passing through the drop state
        // (2). The spread goes to its full 255, not just to 128 or more as in the alternate
        // switch.
        a.s.weapon = 0;
        MoveCommand c;
        c.weapon = 1;
        // United Offensive tells that there was nothing to drop.
        const MoveEvents want = variant == 2 ? MoveEvents{{EV_NO_WEAPON_TO_DROP, 0}} : MoveEvents{};
        EXPECT_EQ(a.step(c), want);
        EXPECT_EQ(a.s.weapon, 1u);
        EXPECT_EQ(a.s.weaponstate, 1u);
        EXPECT_EQ(a.s.weap_anim & ~0x200u, 10u);
        EXPECT_EQ(a.s.aim_spread_scale, 255.0f);
    }
}

TEST(WeaponStep, AnEmptyClipOnlyWeaponIsPutAwayQuietly) {
    WeaponDef launcher = def_of(tools::clip_only_launcher());
    launcher.dropTime = 0.3f;
    // The launcher's clip is left at 0, and that is what makes this put-away quiet: no event, and
    // no animation restart, which is why even the toggle bit in 0x200 must survive. The drop still
    // takes its full 300 ms, or 6 moves.
    Armed a({launcher, def_of(tools::semi_auto_pistol())});
    a.s.weap_anim = 0x200;
    MoveCommand c;
    c.weapon = 2;
    EXPECT_TRUE(a.step(c).empty());
    EXPECT_EQ(a.s.weaponstate, 2u);
    EXPECT_EQ(a.s.weap_anim, 0x200u);
    EXPECT_EQ(a.s.weapon_time, 300);
    MoveEvents later;
    // Six moves of 50 ms use up the 300 ms drop, and the last one brings up weapon 2 with the
    // normal raise event. Only the drop is silent.
    for (int i = 0; i < 6; ++i) {
        for (const MoveEvent& e : a.step(c)) later.push_back(e);
    }
    EXPECT_EQ(a.s.weapon, 2u);
    EXPECT_EQ(later, (MoveEvents{{EV_RAISE_WEAPON, 0}}));
}

TEST(WeaponStep, UnitedOffensiveCookedGrenadeGoesOffInHand) {
    WeaponDef g = def_of(tools::cook_off_grenade());
    Armed a({g}, 2);
    a.clip() = 1;
    const std::int32_t fuse = weapon_ms(g.fuseTime);
    // Pulling back sets the fuse to its full length but does not burn it yet; the countdown starts
    // with the cook below.
    EXPECT_EQ(a.step(attack()), (MoveEvents{{EV_PULLBACK_WEAPON, 0}}));
    EXPECT_EQ(a.s.grenade_time_left, fuse);
    MoveCommand cook = attack();
    cook.ads_pressed = true;
    EXPECT_EQ(a.step(cook), (MoveEvents{{EV_GRENADE_COOK, 0}}));
    // The move that starts the cook takes 10 ms off the fuse and then its own 50 ms.
    EXPECT_EQ(a.s.grenade_time_left, fuse - 10 - 50);
    // Set by hand because this harness runs the weapon step without the aim update. The loop below
    // stops at the first event, so a second cook event would end it early and fail the checks.
    a.s.ads_held_before = true;
    MoveEvents last;
    int moves = 0;
    while (last.empty() && moves < 200) {
        last = a.step(cook);
        ++moves;
    }
    // The grenade leaves as a shot whose parameter is the 50 ms last taken from the fuse, followed
    // by the event that tells it went off in hand. The order of the two is checked as well.
    EXPECT_EQ(last, (MoveEvents{{EV_FIRE_WEAPON, 50}, {EV_GRENADE_COOKED_OFF, 0}}));
    EXPECT_EQ(a.s.grenade_time_left, 0);
    EXPECT_EQ(a.s.weapon_time, 1600);
    EXPECT_EQ(a.clip(), 0);
    // After the first cook move fuse - 60 remains, and the grenade goes off on the move that finds
    // no more than its own 50 ms left plus one earlier step: the count is (fuse - 110) / 50
    // rounded up. A 4000 ms fuse would give 3890 / 50, so 78 moves.
    EXPECT_EQ(moves, (fuse - 60 - 50 + 49) / 50);
}

TEST(WeaponStep, TheRingDropsTheFuseOfShotsButTheMoveEventsKeepIt) {
    PlayerMoveState s;
    const MoveEvents events{{EV_FIRE_WEAPON, 50}, {EV_FIRE_WEAPON_LASTSHOT, 70}, {EV_GRENADE_COOKED_OFF, 0},
                            {EV_NO_WEAPON_TO_DROP, 3}};
    view_angles_after_move(s, UserCmdCod1{}, {}, events);
    EXPECT_EQ(s.events.events, (std::array<std::int32_t, 4>{EV_FIRE_WEAPON, EV_FIRE_WEAPON_LASTSHOT,
                                                            EV_GRENADE_COOKED_OFF, EV_NO_WEAPON_TO_DROP}));
    // The ring clears the parameter of the two shot events and keeps that of the others, so the 3
    // survives. Code that needs the fuse of a shot has to read it from the move's own event list,
    // which stays unchanged.
    EXPECT_EQ(s.events.parms, (std::array<std::int32_t, 4>{0, 0, 0, 3}));
    EXPECT_EQ(events[0].parm, 50);
}

TEST(WeaponStep, AFireDelayedShotIsReleasedWhenItsDelayRunsOut) {
    WeaponDef d = def_of(tools::full_auto_rifle());
    d.fireDelay = 0.1f;
    d.fireTime = 0.2f;
    d.adsFire = false;
    Armed a({d});
    a.clip() = 10;
    // The press enters the firing state and starts the delay without firing or using a round. The
    // delay then goes 100, 50, 0, and the round leaves the clip on the third move, together with
    // the event and the fire animation.
    EXPECT_TRUE(a.step(attack()).empty());
    EXPECT_EQ(a.s.weaponstate, 3u);
    EXPECT_EQ(a.s.weapon_delay, 100);
    EXPECT_EQ(a.step(attack()).size(), 0u);
    EXPECT_EQ(a.clip(), 10);
    EXPECT_EQ(a.step(attack()), (MoveEvents{{EV_FIRE_WEAPON, 0}}));
    EXPECT_EQ(a.clip(), 9);
    EXPECT_EQ(a.s.weap_anim & ~0x200u, 2u);
    // The next shot waits for the fire time and then its own delay.
    MoveEvents later;
    for (int i = 0; i < 6; ++i) {
        for (const MoveEvent& e : a.step(attack())) later.push_back(e);
    }
    EXPECT_EQ(later, (MoveEvents{{EV_FIRE_WEAPON, 0}}));
}

TEST(WeaponStep, AnAdsFireWeaponReleasesItsShotOnceAimed) {
    WeaponDef d = def_of(tools::full_auto_rifle());
    d.adsFire = true;
    d.aimDownSight = true;
    d.adsTransInTime = 0.2f;
    d.fireDelay = 0.0f;
    Armed a({d});
    a.clip() = 10;
    MoveEvents all;
    int moves = 0;
    // Attack is held but the aim button is never pressed, so the attack itself has to bring the
    // sights up. The 0.2 s transition spans several moves, hence more than one move before the
    // shot, which comes with the aim fraction at exactly 1. The cap of 10 ends the loop if no shot
    // ever comes.
    while (all.empty() && moves < 10) {
        all = a.step(attack());
        ++moves;
    }
    EXPECT_EQ(all, (MoveEvents{{EV_FIRE_WEAPON, 0}}));
    EXPECT_GT(moves, 1);
    EXPECT_EQ(a.s.weapon_pos_frac, 1.0f);
}

TEST(WeaponChange, AnAltChainThatLoopsEndsAtTheFirstWeaponSeenAgain) {
    // a → b → a, neither in a slot: the walk ends without a change.
    WeaponDef a_def = def_of(tools::full_auto_rifle());
    WeaponDef b_def = def_of(tools::full_auto_rifle());
    a_def.alt_weapon_index = 2;
    b_def.alt_weapon_index = 1;
    Armed a({a_def, b_def});
    // Neither weapon 1 nor 2 is in these slots, so a walk along the alternates finds nothing to
    // replace and would go round forever without its stop. The drop begins all the same, which is
    // why the call still returns true.
    a.s.weaponslots = {0, 7, 8, 0, 0, 0, 0, 0};
    MoveEvents events;
    EXPECT_TRUE(begin_weapon_change_cod1(a.s, a.table, 2, events));
    EXPECT_EQ(a.s.weaponslots, (std::array<std::uint8_t, 8>{0, 7, 8, 0, 0, 0, 0, 0}));
    // In a slot, the alt weapon takes it.
    Armed slotted({a_def, b_def});
    // Here slot 1 holds weapon 1, the one being left, so its number is replaced by 2 and the pair
    // goes on using a single slot.
    slotted.s.weaponslots = {0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(begin_weapon_change_cod1(slotted.s, slotted.table, 2, events));
    EXPECT_EQ(slotted.s.weaponslots[1], 2u);
}

// ---------------------------------------------------------------------------
// ADS, sprint and breath

world::CollisionWorld ads_room(const std::vector<tools::RoomBrush>& brushes = {}) {
    return world::build_collision_world(tools::scene_room_with_brushes(brushes).record, {});
}

TEST(Ads, OffTheGroundCod11NeedsAGroundPlaneAndTheLaterVariantsContact) {
    const world::CollisionWorld w = ads_room();
    world::TraceContext c;
    // The context holds a plain pointer, so the world has to outlive each update that traces
    // through it.
    c.world = &w;
    WeaponDef d = def_of(tools::full_auto_rifle());
    d.aimDownSight = true;
    struct Case {
        std::uint8_t variant;
        bool plane, contact, linked, want;
    };
    // Variant 0 accepts a ground plane and ignores contact; variants 1 and 2 do the reverse. Being
    // linked is enough without either, shown here for variants 0 and 2.
    const Case cases[] = {
        {0, true, false, false, true},  {0, false, true, false, false}, {1, true, false, false, false},
        {1, false, true, false, true},  {2, false, true, false, true},  {2, true, false, false, false},
        {0, false, false, true, true},  {2, false, false, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << int(k.variant) << k.plane << k.contact << k.linked);
        PlayerMoveState s;
        s.variant = k.variant;
        // With the player on the ground the three flags under test would not decide the outcome.
        s.on_ground = false;
        s.ground_plane = k.plane;
        s.ground_contact = k.contact;
        s.linked = k.linked;
        MoveCommand cmd;
        cmd.ads_pressed = true;
        MoveEvents events;
        update_ads_cod1(s, cmd, &d, c, events);
        EXPECT_EQ(s.ads_held, k.want);
    }
}

TEST(Ads, UnitedOffensiveLmgDeploysOnSupportsOrProneOrIsRefused) {
    WeaponDef lmg = def_of(tools::light_machine_gun());
    lmg.aimDownSight = true;
    lmg.weaponClass = "lmg";
    const world::CollisionWorld open = ads_room();
    // A wall 20 units ahead of the player (yaw 0) leaves no 38 clear units.
    const world::CollisionWorld walled = ads_room({{{20, -64, 0}, {60, 64, 200}, 1, {}}});
    // Both support boxes surround the player's origin at (0, 0, 1) and differ just in their
    // contents bit: 0x400000 supports a crouched deploy and 0x4000 a standing one.
    const std::vector<world::ContentsVolume> crouch_support{{{0, -32, 0}, {32, 32, 16}, 0x400000u}};
    const std::vector<world::ContentsVolume> stand_support{{{0, -32, 0}, {32, 32, 16}, 0x4000u}};
    struct Case {
        const char* name;
        const world::CollisionWorld* world;
        const std::vector<world::ContentsVolume>* volumes;
        bool ducked;
        bool held;
        Stance stance;
        MoveEvents events;
    };
    // The support decides the stance, not the player: the crouch support takes a standing player
    // down and the stand support brings a ducked one up. On open ground the gun deploys lying
    // down. With the wall at 20 units the deploy is refused, and the pushed event and the stance
    // that remains depend on whether the player was ducked.
    const Case cases[] = {
        {"crouch support", &open, &crouch_support, false, true, Stance::Crouch, {}},
        {"stand support", &open, &stand_support, true, true, Stance::Stand, {}},
        {"open ground", &open, nullptr, false, true, Stance::Prone, {}},
        {"walled", &walled, nullptr, false, false, Stance::Stand, {{EV_STANCE_FORCE_STAND, 0}}},
        {"walled ducked", &walled, nullptr, true, false, Stance::Crouch, {{EV_STANCE_FORCE_CROUCH, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        world::TraceContext c;
        c.world = k.world;
        if (k.volumes != nullptr) c.volumes = *k.volumes;
        PlayerMoveState s;
        s.variant = 2;
        s.origin = {0, 0, 1};
        s.on_ground = true;
        s.ducked = k.ducked;
        s.stance = k.ducked ? Stance::Crouch : Stance::Stand;
        MoveCommand cmd;
        cmd.ads_pressed = true;
        MoveEvents events;
        update_ads_cod1(s, cmd, &lmg, c, events);
        EXPECT_EQ(s.ads_held, k.held);
        EXPECT_EQ(s.stance, k.stance);
        EXPECT_EQ(events, k.events);
        // In these rows a refusal is recorded exactly when the aim is not held.
        EXPECT_EQ(s.deploy_refused, !k.held);
    }
}

TEST(Breath, SprintDrainsIn3SecondsAndRecoversIn7) {
    PlayerMoveState s;
    s.variant = 2;
    s.on_ground = true;
    s.fatigue_scale = 1.0f;
    MoveCommand run;
    run.button3 = true;
    run.forward = 1.0f;
    int time = 0;
    int below_half_at = -1;
    int empty_at = -1;
    int sprinting_events = 0;
    // Each move drains 0.05 / 3 of the breath, so half is gone after 30 moves (1500 ms) and all of
    // it after 60 (3000 ms). The checks allow one move either way, because float rounding can push
    // a threshold to the next move.
    for (int move = 0; move < 80; ++move) {
        time += 50;
        run.server_time = time;
        // The sprint flag is decided before the breath is updated, since the breath update drains
        // or recovers according to it.
        update_sprint_uo(s, run, nullptr);
        // With no breath left the held button stops giving a sprint. Leaving here also leaves
        // `sprinting` false, which the recovery loop needs because it never decides the sprint
        // again for `s`.
        if (!s.sprinting) break;
        MoveEvents events;
        update_fatigue_uo(s, run, 0.05f, events);
        if (s.fatigue_scale < 0.5f) {
            if (below_half_at < 0) below_half_at = time;
            // The event comes on each sprinting move below half breath, not just once on crossing
            // it.
            EXPECT_EQ(events, (MoveEvents{{EV_OUT_OF_BREATH, 0}}));
            ++sprinting_events;
        } else {
            EXPECT_TRUE(events.empty());
        }
        if (s.fatigue_scale == 0.0f && empty_at < 0) empty_at = time;
    }
    EXPECT_NEAR(below_half_at, 1500, 50);
    EXPECT_NEAR(empty_at, 3000, 50);
    EXPECT_TRUE(s.fatigued);
    EXPECT_GT(sprinting_events, 0);
    // Out of breath the button does not sprint; after release, recovery
    // waits 1000 ms and a sprint restarts only above 0.25.
    const int last_sprint = s.last_sprint_time;
    MoveCommand rest;
    int full_at = -1;
    bool restarted_low = false;
    // Recovery adds 0.05 / 7 per move, so 140 moves follow the 1000 ms wait. The cap of 200 moves,
    // 10 seconds, leaves room for both.
    for (int move = 0; move < 200 && full_at < 0; ++move) {
        time += 50;
        rest.server_time = time;
        MoveEvents events;
        update_fatigue_uo(s, rest, 0.05f, events);
        if (time < last_sprint + 1000) {
            EXPECT_EQ(s.fatigue_scale, 0.0f);
        }
        if (s.fatigue_scale > 0.0f && s.fatigue_scale <= 0.25f) {
            // The sprint is tried on a copy, so that a restart would not disturb the recovery
            // being measured in `s`.
            PlayerMoveState probe = s;
            probe.sprinting = false;
            run.server_time = time;
            update_sprint_uo(probe, run, nullptr);
            restarted_low = restarted_low || probe.sprinting;
        }
        // An exact comparison works because the breath stops at 1 rather than passing it.
        if (s.fatigue_scale == 1.0f) full_at = time;
    }
    EXPECT_FALSE(restarted_low);
    EXPECT_NEAR(full_at - (last_sprint + 1000), 7000, 100);
    EXPECT_FALSE(s.fatigued);
    PlayerMoveState fresh = s;
    update_sprint_uo(fresh, run, nullptr);
    EXPECT_TRUE(fresh.sprinting);
}

// A canned weapon with some keys replaced or added.
tools::CannedWeapon with_keys(tools::CannedWeapon canned, const tools::WeaponKeys& keys) {
    // A key found in the canned weapon is overwritten in place, at each position where it occurs;
    // a key not found is appended. The canned weapon is a copy, so the caller's one keeps its
    // values.
    for (const auto& [key, value] : keys) {
        bool replaced = false;
        for (auto& pair : canned.keys) {
            if (pair.first == key) {
                pair.second = value;
                replaced = true;
            }
        }
        if (!replaced) canned.keys.emplace_back(key, value);
    }
    return canned;
}

// One move of the weapon state machine from a set-up start: the state, both
// timers, the animation number (the toggle bit left out), the events, the
// ammunition and the rechamber bit afterwards.
struct Transition {
    const char* name;
    tools::CannedWeapon weapon;
    std::uint8_t variant;
    // Runs on the player after `Armed` has set it up, so a row can override any field of the
    // starting state.
    std::function<void(PlayerMoveState&)> start;
    std::function<void(MoveCommand&)> command;
    std::uint32_t state;
    std::int32_t weapon_time;
    std::int32_t weapon_delay;
    std::uint32_t anim;
    MoveEvents events;
    std::int32_t clip;
    std::int32_t reserve;
    bool rechamber;
};

TEST(WeaponStep, StateTransitions) {
    const tools::CannedWeapon bolt = tools::bolt_action_rifle();
    // The canned shotgun's segments take no time; these take 0.6 s each.
    const tools::CannedWeapon shotgun = with_keys(tools::segmented_reload_shotgun(), {{"reloadTime", "0.6"}});
    const tools::CannedWeapon knife_pistol =
        with_keys(tools::semi_auto_pistol(), {{"meleeDamage", "50"}, {"meleeDelay", "0.2"}, {"meleeTime", "0.6"}});
    // The aim-in and aim-out times differ so that the deploy row (300 ms) and the breakdown row
    // (200 ms) show which of the two each one uses.
    const tools::CannedWeapon spotter = with_keys(
        tools::spotter_binoculars(),
        {{"weaponClass", "spotter"}, {"adsTransInTime", "0.3"}, {"adsTransOutTime", "0.2"}});
    auto none = [](MoveCommand&) {};
    auto hold_attack = [](MoveCommand& c) { c.attack = true; };
    auto press_reload = [](MoveCommand& c) { c.wbutton3 = true; };
    auto hold_melee = [](MoveCommand& c) { c.button5 = true; };
    // Builds the starting function for a row. The values are captured by copy because the function
    // runs long after this call has returned; the 2 set in `weaponrechamber` is the bit of weapon
    // 1.
    auto set = [](std::uint32_t state, std::int32_t time, std::int32_t delay, std::int32_t clip, std::int32_t reserve,
                  bool rechamber = false, std::uint32_t anim = 0) {
        return [=](PlayerMoveState& s) {
            s.weaponstate = state;
            s.weapon_time = time;
            s.weapon_delay = delay;
            s.ammoclip[1] = clip;
            s.ammo[1] = reserve;
            if (rechamber) s.weaponrechamber |= 2u;
            s.weap_anim = anim;
        };
    };
    // Each row is one 50 ms move, so a running timer loses 50 and a delay of 30 runs out within
    // it. When the bolt's delay ends in a rechamber, 600 becomes 550, the brass is ejected and the
    // mark clears. The same during a reload sets the delay to the time left: 2000 - 50 = 1950. A
    // segment loads one round when its delay ends, clip 3 to 4 and reserve 9 to 8, and the next
    // segment begins when its time ends, unless the clip is full or the reload was interrupted.
    const Transition rows[] = {
        {"a bolt shot marks the chamber", bolt, 1, set(0, 0, 0, 5, 20), hold_attack,
         3, 100, 0, 2, {{EV_FIRE_WEAPON, 0}}, 4, 20, true},
        {"a marked chamber rechambers once ready", bolt, 1, set(0, 0, 0, 4, 20, true), none,
         4, 1100, 500, 4, {{162, 0}}, 4, 20, true},
        {"the bolt's delay ejects the brass", bolt, 1, set(4, 600, 30, 4, 20, true, 4), none,
         4, 550, 0, 4, {{163, 0}}, 4, 20, false},
        {"a bolt reloads from empty with the bolt time as delay", bolt, 1, set(0, 0, 0, 0, 20, true), none,
         5, 2500, 500, 12, {{152, 0}}, 0, 20, true},
        {"the 1.1 bolt takes the same delay", bolt, 0, set(0, 0, 0, 0, 20, true), none,
         5, 2500, 500, 12, {{152, 0}}, 0, 20, true},
        {"the bolt's delay in a reload ejects and waits out the reload", bolt, 1, set(5, 2000, 30, 0, 20, true, 12), none,
         5, 1950, 1950, 12, {{163, 0}}, 0, 20, false},
        {"reload pressed starts the segmented reload", shotgun, 1, set(0, 0, 0, 2, 10), press_reload,
         7, 500, 400, 13, {{153, 0}}, 2, 10, false},
        {"the reload start's delay adds its rounds", shotgun, 1, set(7, 450, 30, 2, 10, false, 13), none,
         7, 400, 0, 13, {}, 3, 9, false},
        {"attack during the reload start interrupts it", shotgun, 1, set(7, 400, 0, 3, 9, false, 13), hold_attack,
         8, 350, 0, 13, {}, 3, 9, false},
        {"the reload start ends into a segment", shotgun, 1, set(7, 30, 0, 3, 9, false, 13), none,
         5, 600, 600, 11, {{151, 0}}, 3, 9, false},
        {"a segment's delay adds one round", shotgun, 1, set(5, 100, 30, 3, 9, false, 11), none,
         5, 50, 0, 11, {}, 4, 8, false},
        {"a segment ends into the next", shotgun, 1, set(5, 30, 0, 4, 8, false, 11), none,
         5, 600, 600, 11, {{151, 0}}, 4, 8, false},
        {"a full clip ends the reload with its end", shotgun, 1, set(5, 30, 0, 6, 6, false, 11), none,
         9, 699, 0, 14, {{154, 0}}, 6, 6, false},  // 0.7f is just below 0.7, truncated
        {"an interrupted segment ends the reload", shotgun, 1, set(6, 30, 0, 4, 8, false, 11), none,
         9, 699, 0, 14, {{154, 0}}, 4, 8, false},
        {"the reload end returns to ready", shotgun, 1, set(9, 30, 0, 6, 6, false, 14), none,
         0, 0, 0, 0, {}, 6, 6, false},
        {"melee winds up", knife_pistol, 1, set(0, 0, 0, 7, 14), hold_melee,
         10, 600, 200, 8, {{164, 0}}, 7, 14, false},
        {"the wind-up's end strikes", knife_pistol, 1, set(10, 400, 30, 7, 14, false, 8), none,
         11, 400, 0, 8, {{165, 0}}, 7, 14, false},
        {"the strike's end returns to ready", knife_pistol, 1, set(11, 30, 0, 7, 14, false, 8), none,
         0, 0, 0, 0, {}, 7, 14, false},
        {"UO: aiming a spotter deploys it", spotter, 2,
         [&](PlayerMoveState& s) { set(0, 0, 0, 1, 0)(s); s.ads_held = true; }, none,
         12, 300, 0, 19, {{4256, 0}}, 1, 0, false},
        {"UO: releasing the aim breaks it down", spotter, 2,
         [&](PlayerMoveState& s) { set(0, 0, 0, 1, 0)(s); s.weapon_pos_frac = 1.0f; }, none,
         13, 200, 0, 20, {{4257, 0}}, 1, 0, false},
        {"UO: a spotter without adsFire never fires", spotter, 2,
         [&](PlayerMoveState& s) { set(0, 0, 0, 1, 0)(s); s.ads_held = true; s.weapon_pos_frac = 1.0f; }, hold_attack,
         0, 0, 0, 0, {}, 1, 0, false},
        {"1.5: the same spotter has no deploy and fires", spotter, 1,
         [&](PlayerMoveState& s) { set(0, 0, 0, 1, 0)(s); s.ads_held = true; s.weapon_pos_frac = 1.0f; }, hold_attack,
         3, 0, 0, 6, {{EV_FIRE_WEAPON_LASTSHOT, 0}}, 0, 0, false},
    };
    for (const Transition& row : rows) {
        SCOPED_TRACE(row.name);
        // A new player and table for each row, so no timer or round carries over from the row
        // before.
        Armed a({def_of(row.weapon)}, row.variant);
        row.start(a.s);
        MoveCommand c;
        row.command(c);
        EXPECT_EQ(a.step(c), row.events);
        EXPECT_EQ(a.s.weaponstate, row.state);
        EXPECT_EQ(a.s.weapon_time, row.weapon_time);
        EXPECT_EQ(a.s.weapon_delay, row.weapon_delay);
        // The toggle depends on how many animations were started, so it is masked out and just the
        // number is compared.
        EXPECT_EQ(a.s.weap_anim & ~0x200u, row.anim);
        EXPECT_EQ(a.clip(), row.clip);
        EXPECT_EQ(a.reserve(), row.reserve);
        EXPECT_EQ((a.s.weaponrechamber & 2u) != 0, row.rechamber);
    }
}

}  // namespace
}  // namespace brov::game::cod1

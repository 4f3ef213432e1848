/*
 * Checks each weapon expiry handler built in weapon_expiry.cpp through run_weapon_expiry. A table
 * of cases starts from one base player state and one set of weapon records, lets each case change
 * them, runs a single expiry and compares the next state, the events and the fields the handler
 * writes. A second test covers states that must change nothing and counts the filled table slots.
 * No context here carries a move, so the firing, dropping, reload and offhand-ready handlers are
 * not exercised.
 */
#include "game/cod4/weapon_expiry.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "game/cod4/pmove_testing.h"

namespace brov::game::cod4 {
namespace {

// The numbers serve both as keys of the fake lookup and as the player's `weapon` or
// `offHandIndex`.
constexpr std::int32_t EXPIRY_RIFLE = 3;
constexpr std::int32_t EXPIRY_KNIFE = 4;
constexpr std::int32_t GRENADE = 9;

using FakeLookup = testing::FixedWeaponsCod4;

FakeLookup standard_lookup() {
    FakeLookup l;
    // The values follow the field order of WeaponRecordCod4: knifeModel, quickRaiseTime,
    // holdFireTime, fuseTime, ammo_index, clip_index. Reordering that struct would silently change
    // these records.
    l.records[EXPIRY_RIFLE] = {false, 450, 0, 0, 1, 1};
    l.records[EXPIRY_KNIFE] = {true, 300, 0, 0, 2, 2};
    l.records[GRENADE] = {false, 0, 250, 3500, 5, 6};
    return l;
}

using ExpiryEvent = testing::EventCod4;

// One expiry: `setup` may alter the player and the records before the run, `events` must match the
// whole list sent, and `check` looks at the remaining fields.
struct ExpiryCase {
    const char* name;
    std::int32_t state;
    bool with_lookup;
    std::function<void(PlayerStateCod4&, FakeLookup&)> setup;
    std::int32_t next_state;
    std::vector<ExpiryEvent> events;
    std::function<void(const PlayerStateCod4&)> check;
};

PlayerStateCod4 base_state() {
    PlayerStateCod4 ps;
    ps.weapon = EXPIRY_RIFLE;
    ps.offHandIndex = GRENADE;
    ps.weapAnim = 5;  // toggle clear
    // Both timers start at values no handler writes, so a handler that forgets to set one is
    // noticed.
    ps.weaponTime = 77;
    ps.weaponDelay = 33;
    return ps;
}

TEST(WeaponExpiryCod4, HandlersMoveTheWeaponToItsNextState) {
    const auto none = [](PlayerStateCod4&, FakeLookup&) {};
    const auto nothing = [](const PlayerStateCod4&) {};
    // Shared by all the cases that end in done, whichever state they came from.
    const auto is_done = [](const PlayerStateCod4& ps) {
        EXPECT_EQ(ps.weaponTime, 0);
        EXPECT_EQ(ps.weaponDelay, 0);
        EXPECT_EQ(ps.weapFlags & 2, 0);
        EXPECT_EQ(ps.pm_flags & 0x200, 0);
        EXPECT_EQ(ps.weapAnim, 0x200);  // back to idle from a clear toggle
    };
    const ExpiryCase cases[] = {
        {"12 without bit 1", 12, true, none, 13, {{31, 0}}, [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.pm_flags, 0); }},
        {"12 with bit 1", 12, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.pm_flags = 1; }, 13, {{31, 0}},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.pm_flags, 0x201); }},
        {"13 with a knife model", 13, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.weapon = EXPIRY_KNIFE; ps.pm_flags = 1; },
         14, {},
         [](const PlayerStateCod4& ps) {
             // The knife record's quickRaiseTime, not the rifle's 450.
             EXPECT_EQ(ps.weaponTime, 300);
             EXPECT_EQ(ps.weaponDelay, 0);
             EXPECT_EQ(ps.weapAnim, 0x200 | 20);
             // Bit 1 was set beforehand, so the lock bit 0x200 joins it.
             EXPECT_EQ(ps.pm_flags, 0x201);
         }},
        {"13 without a knife model", 13, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.pm_flags = 0x200; }, 0, {}, is_done},
        {"13 without a lookup", 13, false, [](PlayerStateCod4& ps, FakeLookup&) { ps.weapon = EXPIRY_KNIFE; }, 0, {}, is_done},
        {"14", 14, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.weapFlags = 2; }, 0, {}, is_done},
        {"20", 20, true, none, 0, {}, is_done},
        {"24", 24, true, none, 0, {}, is_done},
        {"15 with no grenade thrown back", 15, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.pm_flags = 1; }, 16,
         {{32, GRENADE}},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.weapFlags, 2);
             // The grenade record's holdFireTime, which shows that the offhand record is used and
             // not the rifle's, whose value is 0.
             EXPECT_EQ(ps.weaponTime, 250);
             EXPECT_EQ(ps.weaponDelay, 0);
             // The toggle was clear in the base state, so setting anim 26 also sets 0x200.
             EXPECT_EQ(ps.weapAnim, 0x200 | 26);
             EXPECT_EQ(ps.pm_flags, 0x201);
         }},
        {"15 throwing one back", 15, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.throwBackGrenadeOwner = 12; }, 16, {},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.weapAnim, 0x200 | 18); }},
        {"15 without a record", 15, false, none, 16, {{32, GRENADE}},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.weaponTime, 0); }},
        {"16 own grenade", 16, true, none, 18, {},
         [](const PlayerStateCod4& ps) {
             // The full fuse of the grenade record, as the base state has no throw-back owner.
             EXPECT_EQ(ps.grenadeTimeLeft, 3500);
             EXPECT_EQ(ps.weapFlags, 2);
             EXPECT_EQ(ps.weaponTime, 0);
             EXPECT_EQ(ps.weaponDelay, 0);
         }},
        {"16 thrown back", 16, true,
         [](PlayerStateCod4& ps, FakeLookup&) {
             ps.throwBackGrenadeOwner = 12;
             // A fuse already running; the handler must leave it alone instead of writing 3500.
             ps.grenadeTimeLeft = 900;
         },
         18, {}, [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.grenadeTimeLeft, 900); }},
        {"16 without a record", 16, false, [](PlayerStateCod4& ps, FakeLookup&) { ps.grenadeTimeLeft = 900; }, 18, {},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.grenadeTimeLeft, 0); }},
        {"17 takes one of the reserve", 17, true,
         [](PlayerStateCod4& ps, FakeLookup&) {
             ps.ammo[5] = 2;
             ps.ammoclip[6] = 1;
         },
         19, {{33, GRENADE}},
         [](const PlayerStateCod4& ps) {
             // Only the reserve drops, from 2 to 1; the clip is counted but not drawn from.
             EXPECT_EQ(ps.ammo[5], 1);
             EXPECT_EQ(ps.ammoclip[6], 1);
             EXPECT_EQ(ps.weapFlags, 2);
         }},
        {"17 with no reserve but a full clip", 17, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.ammoclip[6] = 1; }, 19,
         {{33, GRENADE}},
         [](const PlayerStateCod4& ps) {
             // The clip alone makes the total 1, so the throw counts as supplied and no event 13
             // follows, while the reserve stays at 0.
             EXPECT_EQ(ps.ammo[5], 0);
             EXPECT_EQ(ps.ammoclip[6], 1);
         }},
        {"17 with neither", 17, true, none, 19, {{33, GRENADE}, {13, 0}}, nothing},
        {"17 with a negative reserve and a loaded clip", 17, true,
         [](PlayerStateCod4& ps, FakeLookup&) {
             // The total is -1 + 2 = 1, so the grenade is taken, and the negative reserve ends at
             // 0.
             ps.ammo[5] = -1;
             ps.ammoclip[6] = 2;
         },
         19, {{33, GRENADE}}, [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.ammo[5], 0); }},
        {"17 with a reserve index above 63", 17, true,
         [](PlayerStateCod4& ps, FakeLookup& l) {
             // One past the last reserve slot: the reserve counts as 0 and the clip carries the
             // total. Slot 0 is loaded so that an index wrapped to 0 would show as a changed
             // count.
             l.records[GRENADE].ammo_index = 64;
             ps.ammo[0] = 4;
             ps.ammoclip[6] = 1;
         },
         19, {{33, GRENADE}},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.ammo[0], 4);
             EXPECT_EQ(ps.ammoclip[6], 1);
         }},
        {"17 at the last reserve and clip indexes", 17, true,
         [](PlayerStateCod4& ps, FakeLookup& l) {
             // The highest indexes that still pass the range checks, so the reserve must drop as
             // usual.
             l.records[GRENADE].ammo_index = 63;
             l.records[GRENADE].clip_index = 127;
             ps.ammo[63] = 2;
             ps.ammoclip[127] = 1;
         },
         19, {{33, GRENADE}},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.ammo[63], 1);
             EXPECT_EQ(ps.ammoclip[127], 1);
         }},
        {"17 with a clip index above 127 reads the reserve alone", 17, true,
         [](PlayerStateCod4& ps, FakeLookup& l) {
             // The clip is left out and the grenade's reserve in slot 5 is empty, so the total is
             // 0 and event 13 follows. The 3 rounds in clip slot 0 would hide that if the index
             // wrapped.
             l.records[GRENADE].clip_index = 128;
             ps.ammoclip[0] = 3;
         },
         19, {{33, GRENADE}, {13, 0}}, nothing},
        {"17 thrown back", 17, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.throwBackGrenadeOwner = 12; }, 19,
         {{33, GRENADE}}, nothing},
        {"17 without a lookup", 17, false, none, 19, {{33, GRENADE}, {13, 0}}, nothing},
        {"19 with a record", 19, true,
         [](PlayerStateCod4& ps, FakeLookup&) {
             ps.weapFlags = 2;
             ps.pm_flags = 0x201;
             ps.throwBackGrenadeOwner = 12;
             ps.throwBackGrenadeTimeLeft = 500;
         },
         20, {},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.weapFlags, 0);
             // The time comes from the rifle in `weapon`, not from the grenade.
             EXPECT_EQ(ps.weaponTime, 450);
             EXPECT_EQ(ps.weaponDelay, 0);
             EXPECT_EQ(ps.weapAnim, 0x200 | 20);
             EXPECT_EQ(ps.throwBackGrenadeOwner, world::ENTITY_NUM_NONE);
             EXPECT_EQ(ps.throwBackGrenadeTimeLeft, 0);
             // Only the lock bit goes; bit 1 stays.
             EXPECT_EQ(ps.pm_flags, 1);
         }},
        {"19 without a lookup", 19, false, none, 20, {},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.weaponTime, 0);
             // Without a record the handler sets a delay of 1 and leaves the animation alone.
             EXPECT_EQ(ps.weaponDelay, 1);
             EXPECT_EQ(ps.weapAnim, 5);
         }},
        {"22", 22, true, none, 23, {},
         [](const PlayerStateCod4& ps) {
             EXPECT_EQ(ps.weaponTime, 0);
             EXPECT_EQ(ps.weaponDelay, 0);
             EXPECT_EQ(ps.weapAnim, 0x200 | 24);
         }},
        {"set flips a set toggle back", 22, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.weapAnim = 0x200 | 7; }, 23, {},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.weapAnim, 24); }},
        {"no animation writes above pm_type 6", 22, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.pm_type = 7; }, 23, {},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.weapAnim, 5); }},
        {"done writes no idle above pm_type 6", 14, true, [](PlayerStateCod4& ps, FakeLookup&) { ps.pm_type = 7; }, 0, {},
         [](const PlayerStateCod4& ps) { EXPECT_EQ(ps.weapAnim, 5); }},
    };
    for (const ExpiryCase& k : cases) {
        SCOPED_TRACE(k.name);
        PlayerStateCod4 ps = base_state();
        ps.weaponstate = k.state;
        FakeLookup lookup = standard_lookup();
        // Runs after the base state and the records are built, so a case can override either.
        k.setup(ps, lookup);
        // The move stays null and delay_end false; the handlers tested here use neither.
        WeaponStepContextCod4 context{&ps, k.with_lookup ? &lookup : nullptr};
        EXPECT_TRUE(run_weapon_expiry(context));
        EXPECT_EQ(ps.weaponstate, k.next_state);
        EXPECT_EQ(testing::events_of_cod4(ps), k.events);
        k.check(ps);
    }
}

TEST(WeaponExpiryCod4, StatesWithoutATableHandlerChangeNothing) {
    // -1, 25 and 100 lie outside the table and 21 and 23 are empty slots. 7 and 10 are the ends of
    // the reload range, which returns false here because the context has no move.
    for (const std::int32_t state : {-1, 7, 10, 21, 23, 25, 100}) {
        SCOPED_TRACE(state);
        PlayerStateCod4 ps = base_state();
        ps.weaponstate = state;
        FakeLookup lookup = standard_lookup();
        WeaponStepContextCod4 context{&ps, &lookup};
        EXPECT_FALSE(run_weapon_expiry(context));
        EXPECT_EQ(ps.weaponstate, state);
        EXPECT_EQ(ps.weaponTime, 77);
        EXPECT_EQ(ps.weapAnim, 5);
        // No event may be sent either.
        EXPECT_EQ(ps.events.eventSequence, 0);
    }
    std::size_t filled = 0;
    for (const WeaponExpiryHandler h : weapon_expiry_table()) filled += h != nullptr ? 1 : 0;
    // Slots 0 to 6 make 7, slots 11 to 20 make 10, and 22 and 24 bring it to 19.
    EXPECT_EQ(filled, 19u);
}

}  // namespace
}  // namespace brov::game::cod4

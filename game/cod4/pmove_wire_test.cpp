/*
 * Exercises the conversions between a player's wire record, the `PlayerStateCod4` the move works
 * on, and the entity state built from the slots. Most tests start from a fresh record, overwrite
 * slots by netfield name or with generated words, run a conversion and compare the resulting words
 * bit for bit. The two row lists say which slots a write must leave alone, and the round-trip
 * tests derive their expectations from those lists and the netfield table. The random tests use
 * fixed seeds, so a failing round comes back on the next run. The last tests shorten the slot list
 * to pin where the bounds checks strike and what has already been written by then.
 */
#include "game/cod4/pmove_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/internal_error.h"
#include "engine/contain.h"
#include "game/cod4/pmove_testing.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateWireCod4;
using testing::set_slot_cod4;
using testing::set_slot_f_cod4;
using testing::slot_cod4;
using testing::slot_named_cod4;

// Floats are compared as words because `==` would let -0 pass for 0 and would never match a NaN.
std::uint32_t wire_bits(float f) { return std::bit_cast<std::uint32_t>(f); }
const float WIRE_NAN = std::numeric_limits<float>::quiet_NaN();
const float WIRE_INF = std::numeric_limits<float>::infinity();

// The entity-state word of a player-entity netfield.
std::size_t wire_es_word(std::string_view name) {
    // Takes the word from the eType 1 table by a linear search, so an expectation follows the
    // table if a field moves to another offset.
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::ENTITY_FIELDS_COD4_ET1) {
        if (row.name == name) return row.offset / 4u;
    }
    // `ADD_FAILURE` records the miss without leaving the function, so a misspelt field fails the
    // test and the caller goes on with word 0. The comparison that follows such a message says
    // nothing about the field that was meant.
    ADD_FAILURE() << "no entity field " << name;
    return 0;
}

// The rows the read keeps for the game but never writes back, and the rows
// no conversion touches.
const std::vector<std::string> WIRE_KEPT_ROWS = {
    "otherFlags", "damageDuration", "flinchYawAnim", "clientNum", "offhandSecondary", "spreadOverride",
    "viewAngleClampBase[0]", "viewAngleClampBase[1]", "viewAngleClampRange[0]", "viewAngleClampRange[1]",
    "cursorHintEntIndex", "moveSpeedScaleMultiplier", "perks", "shellshockIndex",
};
// Both lists take part in a count further down, where their sizes are subtracted from the number
// of table rows. A name repeated here, or present in both lists, would break that sum even if the
// conversions were right.
const std::vector<std::string> WIRE_UNTOUCHED_ROWS = {
    "viewmodelIndex", "damageEvent", "damageYaw", "damagePitch", "damageCount", "viewlocked",
    "viewlocked_entNum", "cursorHint", "cursorHintString", "iCompassPlayerInfo", "radarEnabled",
    "locationSelectionInfo", "actionSlotType[0]", "actionSlotType[1]", "actionSlotType[2]", "actionSlotType[3]",
    "actionSlotParam[0]", "actionSlotParam[1]", "actionSlotParam[2]", "actionSlotParam[3]", "shellshockTime",
    "shellshockDuration", "dofNearStart", "dofNearEnd", "dofFarStart", "dofFarEnd", "dofNearBlur", "dofFarBlur",
    "dofViewmodelStart", "dofViewmodelEnd", "deltaTime", "killCamEntity",
};

// Distinct words that are finite floats (subnormal) and no flag would change.
std::uint32_t wire_pattern_a(std::size_t slot) { return 0x00100000u + static_cast<std::uint32_t>(slot) * 3u; }
// With slots up to 552 this pattern runs from 0x00200000 to 0x00200AC8 and the other from
// 0x00100000 to 0x00100678. The ranges never meet, so a word found in a slot tells which record it
// came from.
std::uint32_t wire_pattern_b(std::size_t slot) { return 0x00200000u + static_cast<std::uint32_t>(slot) * 5u; }

// Pins the layout that the other tests rely on: a slot has a netfield row or is listed as a gap,
// never both and never neither.
TEST(PlayerStateSlotsCod4, SlotsWithoutANetfieldRowAreTheGapsOfTheLayout) {
    std::set<std::size_t> named;
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::PLAYER_STATE_FIELDS_COD4) named.insert(row.offset / 4u);
    // The six single gaps and the two runs of 261 and 145 slots make 412, which leaves 141 of the
    // 553 slots with a name.
    std::set<std::size_t> gaps{13, 14, 38, 39, 54, 392};
    for (std::size_t s = 82; s <= 342; ++s) gaps.insert(s);
    for (std::size_t s = 406; s <= 550; ++s) gaps.insert(s);
    for (std::size_t s = 0; s < brov::cod4::PLAYER_STATE_WORDS_COD4; ++s) {
        SCOPED_TRACE(s);
        // Both counts are 0 or 1 because the containers are sets, so "not equal" means the slot is
        // in exactly one of them.
        EXPECT_NE(named.count(s), gaps.count(s));
    }
}

// Follows one slot at a time through a read and a write: `in` goes into the slot, `field_bits` is
// what the move sees, and `out` is what the slot holds afterwards. Checking both sides shows that
// the correction is stored back and does not stay in the record alone.
TEST(PlayerStateSlotsCod4, ReadCorrectsWhatTheMoveCannotUseAndWritesTheCorrection) {
    struct Case {
        const char* slot;
        std::uint32_t in;
        std::function<std::uint32_t(const PlayerStateCod4&)> field;
        std::uint32_t field_bits;
        std::uint32_t out;
    };
    const auto origin_y = [](const PlayerStateCod4& p) { return wire_bits(p.origin[1]); };
    const auto pos_frac = [](const PlayerStateCod4& p) { return wire_bits(p.fWeaponPosFrac); };
    const auto yaw = [](const PlayerStateCod4& p) { return wire_bits(p.mantleState.yaw); };
    // The yaw rows sit on both sides of the limit. 131072 itself passes unchanged, while 131073
    // loses 364 turns (131040) and becomes 33. -200000.5 loses 555 turns (199800) and becomes
    // -200.5, so the remainder keeps its sign. The delta angle of 1e30 shows that other angles are
    // not reduced, and the lean of -0 that a finite value keeps its sign bit. A flag word of 5
    // reads as true and comes back as 1.
    const Case cases[] = {
        {"origin[1]", wire_bits(WIRE_NAN), origin_y, wire_bits(0.0f), 0},
        {"velocity[2]", wire_bits(-WIRE_INF), [](const PlayerStateCod4& p) { return wire_bits(p.velocity[2]); }, 0, 0},
        {"leanf", wire_bits(-0.0f), [](const PlayerStateCod4& p) { return wire_bits(p.leanf); }, wire_bits(-0.0f), wire_bits(-0.0f)},
        {"delta_angles[1]", wire_bits(1e30f), [](const PlayerStateCod4& p) { return wire_bits(p.delta_angles[1]); },
         wire_bits(1e30f), wire_bits(1e30f)},
        {"fWeaponPosFrac", wire_bits(2.0f), pos_frac, wire_bits(1.0f), wire_bits(1.0f)},
        {"fWeaponPosFrac", wire_bits(-1.0f), pos_frac, wire_bits(0.0f), wire_bits(0.0f)},
        {"fWeaponPosFrac", wire_bits(0.25f), pos_frac, wire_bits(0.25f), wire_bits(0.25f)},
        {"fWeaponPosFrac", wire_bits(WIRE_NAN), pos_frac, wire_bits(0.0f), wire_bits(0.0f)},
        {"mantleState.yaw", wire_bits(131072.0f), yaw, wire_bits(131072.0f), wire_bits(131072.0f)},
        {"mantleState.yaw", wire_bits(131073.0f), yaw, wire_bits(33.0f), wire_bits(33.0f)},
        {"mantleState.yaw", wire_bits(-200000.5f), yaw, wire_bits(-200.5f), wire_bits(-200.5f)},
        {"mantleState.yaw", wire_bits(WIRE_INF), yaw, wire_bits(0.0f), wire_bits(0.0f)},
        {"viewHeightLerpDown", 5, [](const PlayerStateCod4& p) { return p.viewHeightLerpDown ? 1u : 0u; }, 1, 1},
        {"sprintState.sprintButtonUpRequired", 5,
         [](const PlayerStateCod4& p) { return p.sprintState.sprintButtonUpRequired ? 1u : 0u; }, 1, 1},
        {"sprintState.sprintDelay", 0, [](const PlayerStateCod4& p) { return p.sprintState.sprintDelay ? 1u : 0u; },
         0, 0},
        {"weaponTime", 0xFFFFFFFFu, [](const PlayerStateCod4& p) { return static_cast<std::uint32_t>(p.weaponTime); },
         0xFFFFFFFFu, 0xFFFFFFFFu},
        {"groundEntityNum", 1022, [](const PlayerStateCod4& p) { return p.groundEntityNum; }, 1022, 1022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " " + std::to_string(c.in));
        // A new record for each row keeps one row's correction from reaching the next, which
        // matters because several rows use the same slot.
        PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
        set_slot_cod4(wire, c.slot, c.in);
        const PlayerStateCod4 ps = read_ps_slots_cod4(wire);
        EXPECT_EQ(c.field(ps), c.field_bits);
        write_ps_slots_cod4(ps, wire);
        EXPECT_EQ(slot_cod4(wire, c.slot), c.out);
    }
}

// Reads a record filled with one pattern and writes it over a record filled with another, so that
// every slot of the target shows whether the write reached it.
TEST(PlayerStateSlotsCod4, AnUnchangedStateGoesBackAsItCameAndTheGameKeepsItsOwnSlots) {
    PlayerStateWireCod4 source = brov::cod4::new_player_state_cod4();
    for (std::size_t s = 0; s < source.ps.size(); ++s) source.ps[s] = wire_pattern_a(s);
    // The pattern words are nonzero, so as flags they would read as true and be written back as 1.
    // Starting from 1 lets these slots be compared with the source like the rest.
    for (const char* flag : {"viewHeightLerpDown", "sprintState.sprintButtonUpRequired", "sprintState.sprintDelay"}) {
        set_slot_cod4(source, flag, 1);
    }
    // The two arrays get separate number ranges, 1000 to 1063 and 5000 to 5127, so swapped arrays
    // or a shifted index would show in the first and last entries checked below.
    for (std::size_t i = 0; i < source.ps_array_a.size(); ++i) source.ps_array_a[i] = 1000 + static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < source.ps_array_b.size(); ++i) source.ps_array_b[i] = 5000 + static_cast<std::uint32_t>(i);

    const PlayerStateCod4 ps = read_ps_slots_cod4(source);
    // `clientNum` and `perks` are on the kept list: the read must still deliver them to the game
    // although the write does not return them.
    EXPECT_EQ(ps.clientNum, static_cast<std::int32_t>(wire_pattern_a(slot_named_cod4("clientNum"))));
    EXPECT_EQ(ps.perks, static_cast<std::int32_t>(wire_pattern_a(slot_named_cod4("perks"))));
    EXPECT_EQ(ps.ammo[0], 1000);
    EXPECT_EQ(ps.ammo[63], 1063);
    EXPECT_EQ(ps.ammoclip[0], 5000);
    EXPECT_EQ(ps.ammoclip[127], 5127);
    // Every slot of the source holds a nonzero word, so zeros here mean that these three fields
    // are not filled from the slots.
    EXPECT_EQ(ps.inertia_dir, (std::array<float, 2>{}));
    EXPECT_EQ(ps.anim_class, 0);
    EXPECT_EQ(ps.move_dir_class, 0);

    PlayerStateWireCod4 target = brov::cod4::new_player_state_cod4();
    for (std::size_t s = 0; s < target.ps.size(); ++s) target.ps[s] = wire_pattern_b(s);
    write_ps_slots_cod4(ps, target);

    std::set<std::size_t> game_slots;
    for (const std::vector<std::string>* rows : {&WIRE_KEPT_ROWS, &WIRE_UNTOUCHED_ROWS}) {
        for (const std::string& name : *rows) game_slots.insert(slot_named_cod4(name));
    }
    std::set<std::size_t> named;
    for (const brov::cod4::NetFieldCod4& row : brov::cod4::PLAYER_STATE_FIELDS_COD4) named.insert(row.offset / 4u);
    std::size_t written = 0;
    for (std::size_t s = 0; s < target.ps.size(); ++s) {
        SCOPED_TRACE(s);
        // A slot is due back if it has a netfield row and is on neither list. Gaps of the layout
        // fail the first condition, so they too must still hold the target's own pattern.
        const bool back = named.count(s) != 0 && game_slots.count(s) == 0;
        EXPECT_EQ(target.ps[s], back ? source.ps[s] : wire_pattern_b(s));
        written += back ? 1 : 0;
    }
    // Guards the loop above against proving too little, for instance if names resolved to the same
    // slot. With the 141 named slots, 14 kept rows and 32 untouched rows it comes to 95 slots
    // written back.
    EXPECT_EQ(written, brov::cod4::PLAYER_STATE_FIELDS_COD4.size() - WIRE_KEPT_ROWS.size() - WIRE_UNTOUCHED_ROWS.size());
    EXPECT_EQ(target.ps_array_a, source.ps_array_a);
    EXPECT_EQ(target.ps_array_b, source.ps_array_b);
}

// Corrections must be idempotent: a record that has been read and written once must come out of a
// second round unchanged, or a player's state would drift from frame to frame without any move.
TEST(PlayerStateSlotsCod4, TheCorrectionsSettleAfterOneRoundOnAnyBits) {
    std::mt19937 random(133);
    std::set<std::size_t> game_slots;
    for (const std::vector<std::string>* rows : {&WIRE_KEPT_ROWS, &WIRE_UNTOUCHED_ROWS}) {
        for (const std::string& name : *rows) game_slots.insert(slot_named_cod4(name));
    }
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
        // Raw generator words cover odd floats without special care: an exponent of all ones,
        // which means infinity or NaN, turns up about once in 256 words, or some 430 times over
        // the 200 rounds.
        for (std::uint32_t& w : wire.ps) w = static_cast<std::uint32_t>(random());
        for (std::uint32_t& w : wire.ps_array_a) w = static_cast<std::uint32_t>(random());
        for (std::uint32_t& w : wire.ps_array_b) w = static_cast<std::uint32_t>(random());
        const PlayerStateWireCod4 original = wire;
        // The first round may change slots and the second may not. The ammunition arrays and the
        // game's own slots are compared with `original` instead, since not even the first round
        // may touch them.
        write_ps_slots_cod4(read_ps_slots_cod4(wire), wire);
        const PlayerStateWireCod4 once = wire;
        write_ps_slots_cod4(read_ps_slots_cod4(wire), wire);
        EXPECT_EQ(wire.ps, once.ps);
        EXPECT_EQ(wire.ps_array_a, original.ps_array_a);
        EXPECT_EQ(wire.ps_array_b, original.ps_array_b);
        for (const std::size_t s : game_slots) EXPECT_EQ(wire.ps[s], original.ps[s]);
        // Reads the settled record once more to check the ranges on the fields themselves.
        // Idempotence alone would also hold for a conversion that corrected nothing.
        const PlayerStateCod4 ps = read_ps_slots_cod4(wire);
        EXPECT_TRUE(std::isfinite(ps.origin[0]) && std::isfinite(ps.viewangles[1]) && std::isfinite(ps.leanf));
        EXPECT_TRUE(ps.fWeaponPosFrac >= 0.0f && ps.fWeaponPosFrac <= 1.0f);
        EXPECT_LE(std::fabs(ps.mantleState.yaw), 131072.0f);
    }
}

// `settle_ps_slots_cod4` is a shortcut for a read followed by a write, so the round trip serves as
// the reference here. A correction changed in one of the two paths must be changed in the other as
// well.
TEST(PlayerStateSlotsCod4, SettlingLeavesWhatAReadAndAWriteBackLeave) {
    std::mt19937 random(571);
    const std::array<float, 6> specials{WIRE_NAN, std::numeric_limits<float>::infinity(), -2.5f, 1.5f, 200000.5f,
                                        -0.0f};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
        for (std::uint32_t& w : wire.ps) w = static_cast<std::uint32_t>(random());
        // Floats the read corrects, in some slots of every round.
        for (int i = 0; i < 40; ++i) {
            // The slot is picked from the whole record, so special values also land in integer,
            // flag and unconverted slots, where both paths must again agree on the result.
            wire.ps[random() % wire.ps.size()] = wire_bits(specials[random() % specials.size()]);
        }
        // Set after the random scatter so that nothing overwrites them. Six values taken in turn
        // by round give each of the two slots every special, three steps apart: round 1 pairs an
        // infinite `fWeaponPosFrac` with a yaw of 200000.5, and round 3 pairs 1.5 with NaN.
        set_slot_f_cod4(wire, "fWeaponPosFrac", specials[static_cast<std::size_t>(round) % specials.size()]);
        set_slot_f_cod4(wire, "mantleState.yaw", specials[static_cast<std::size_t>(round + 3) % specials.size()]);
        for (std::uint32_t& w : wire.ps_array_a) w = static_cast<std::uint32_t>(random());
        for (std::uint32_t& w : wire.ps_array_b) w = static_cast<std::uint32_t>(random());
        // The copy has to be taken before settling, so that both paths start from the same
        // uncorrected words.
        PlayerStateWireCod4 round_trip = wire;
        write_ps_slots_cod4(read_ps_slots_cod4(round_trip), round_trip);
        settle_ps_slots_cod4(wire);
        EXPECT_EQ(wire.ps, round_trip.ps);
        EXPECT_EQ(wire.ps_array_a, round_trip.ps_array_a);
        EXPECT_EQ(wire.ps_array_b, round_trip.ps_array_b);
    }
}

// Covers the direction from record to wire with values a move might set, including the last entry
// of each ammunition array. The one pushed event fills entry 0 of both event arrays and raises the
// sequence to 1. The reserve count of -4 must arrive as the same 32 bits, 0xFFFFFFFC.
TEST(PlayerStateSlotsCod4, ChangesOfTheMoveReachTheirSlots) {
    PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
    PlayerStateCod4 ps = read_ps_slots_cod4(wire);
    ps.origin = {1.5f, -2.0f, 3.25f};
    ps.sprintState.lastSprintStart = 4000;
    ps.events.push(64, 7);
    ps.mantleState.flags = 0x21;
    ps.ammo[63] = -4;
    ps.ammoclip[127] = 30;
    write_ps_slots_cod4(ps, wire);
    EXPECT_EQ(slot_cod4(wire, "origin[0]"), wire_bits(1.5f));
    EXPECT_EQ(slot_cod4(wire, "origin[2]"), wire_bits(3.25f));
    EXPECT_EQ(slot_cod4(wire, "sprintState.lastSprintStart"), 4000u);
    EXPECT_EQ(slot_cod4(wire, "events[0]"), 64u);
    EXPECT_EQ(slot_cod4(wire, "eventParms[0]"), 7u);
    EXPECT_EQ(slot_cod4(wire, "eventSequence"), 1u);
    EXPECT_EQ(slot_cod4(wire, "mantleState.flags"), 0x21u);
    EXPECT_EQ(wire.ps_array_a[63], static_cast<std::uint32_t>(-4));
    EXPECT_EQ(wire.ps_array_b[127], 30u);
}

// Each row prepares a fresh record and names just the entity words it cares about; words that a
// row does not list are not checked.
TEST(PlayerStateSlotsCod4, PlayerEntityState) {
    struct Case {
        const char* name;
        std::function<void(PlayerStateWireCod4&)> setup;
        std::vector<std::pair<const char*, std::uint32_t>> words;
    };
    const auto origin = [](float x, float y, float z) {
        // The values are captured by copy because the returned function runs later, when the
        // parameters of this call are gone.
        return [=](PlayerStateWireCod4& w) {
            set_slot_f_cod4(w, "origin[0]", x);
            set_slot_f_cod4(w, "origin[1]", y);
            set_slot_f_cod4(w, "origin[2]", z);
        };
    };
    // Sets up a player at the prone view height, 11, with a view-height lerp that began at 10000
    // and has run for `since_lerp` ms. With `down` set, the expected blend grows with time: 0 at
    // the start, 150 of 200 ms gives 0.75, and 5000 ms stops at 1. With `down` clear, 0.75 after
    // 100 ms and 0.5 after 200 ms both fit one minus the elapsed share of 400 ms. A torso pitch of
    // 350 wraps to about -10, so 0.75 gives about -7.5, and the waist's -20 gives -15.
    const auto prone_at = [](float torso, std::int32_t since_lerp, std::uint32_t lerp_target, std::uint32_t down) {
        return [=](PlayerStateWireCod4& w) {
            set_slot_cod4(w, "viewHeightTarget", 11);
            set_slot_f_cod4(w, "fTorsoPitch", torso);
            set_slot_f_cod4(w, "fWaistPitch", -20.0f);
            set_slot_cod4(w, "commandTime", static_cast<std::uint32_t>(10000 + since_lerp));
            set_slot_cod4(w, "viewHeightLerpTime", 10000);
            set_slot_cod4(w, "viewHeightLerpTarget", lerp_target);
            set_slot_cod4(w, "viewHeightLerpDown", down);
        };
    };
    // The three stances differ in one byte of the solid word, 0x66, 0x52 and 0x3E, and prone wins
    // when the ducked bit is set too. Truncation goes toward zero, so -3.9 becomes -3 and not -4.
    // The upper bound reads 2147483648 because the largest i32 has no exact float and rounds up to
    // it. A `pm_type` of 7 sets 0x20000, and so does 0xFFFFFFFF, which as a signed number would be
    // -1 and below any such limit.
    const Case cases[] = {
        {"standing", [](PlayerStateWireCod4&) {},
         {{"eType", 1}, {"solid", 0x66010F}, {"lerp.pos.trType", 3}, {"lerp.apos.trType", 1}, {"clientNum", 7}}},
        {"ducked", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "pm_flags", 0x2); }, {{"solid", 0x52010F}}},
        {"prone and ducked", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "pm_flags", 0x3); },
         {{"solid", 0x3E010F}}},
        {"origin truncated", origin(10.7f, -3.9f, 100.2f),
         {{"lerp.pos.trBase[0]", wire_bits(10.0f)}, {"lerp.pos.trBase[1]", wire_bits(-3.0f)},
          {"lerp.pos.trBase[2]", wire_bits(100.0f)}}},
        {"origin out of range", origin(3e9f, WIRE_NAN, -3e9f),
         {{"lerp.pos.trBase[0]", wire_bits(2147483648.0f)},
          {"lerp.pos.trBase[1]", 0},
          {"lerp.pos.trBase[2]", wire_bits(-2147483648.0f)}}},
        {"view angles truncated",
         [](PlayerStateWireCod4& w) {
             // The yaw stays at 359 after truncation and is not wrapped into a signed range,
             // unlike the prone pitches further down.
             set_slot_f_cod4(w, "viewangles[0]", -45.9f);
             set_slot_f_cod4(w, "viewangles[1]", 359.99f);
             set_slot_f_cod4(w, "viewangles[2]", WIRE_INF);
         },
         {{"lerp.apos.trBase[0]", wire_bits(-45.0f)}, {"lerp.apos.trBase[1]", wire_bits(359.0f)},
          {"lerp.apos.trBase[2]", 0}}},
        {"dead", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "pm_type", 7); }, {{"lerp.eFlags", 0x20000}}},
        {"pm_type negative counts as large", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "pm_type", 0xFFFFFFFFu); },
         {{"lerp.eFlags", 0x20000}}},
        {"alive, both wire_bits cleared",
         [](PlayerStateWireCod4& w) {
             // 0x60001 carries both 0x20000 and 0x40000 from before. Neither may survive, since
             // the build decides them anew from `pm_type` and `pm_flags`; the unrelated bit 0x1
             // passes through.
             set_slot_cod4(w, "pm_type", 6);
             set_slot_cod4(w, "eFlags", 0x60001);
         },
         {{"lerp.eFlags", 0x1}}},
        {"aiming", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "pm_flags", 0x10); }, {{"lerp.eFlags", 0x40000}}},
        {"weapon beyond the model table", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "weapon", 200); },
         {{"weapon", 200}, {"weaponModel", 0}}},
        {"weapon model from the table",
         [](PlayerStateWireCod4& w) {
             // 127 is the last weapon with an entry in the model table. The row before uses 200,
             // which must keep its weapon number and get model 0 instead of a read past the table.
             set_slot_cod4(w, "weapon", 127);
             w.bytes[127] = 9;
         },
         {{"weapon", 127}, {"weaponModel", 9}}},
        {"view locked",
         [](PlayerStateWireCod4& w) {
             // `eFlags` 0x100 decides whether the locked entity is passed on. The next row sets
             // the entity number without the flag and expects 0.
             set_slot_cod4(w, "eFlags", 0x100);
             set_slot_cod4(w, "viewlocked_entNum", 33);
         },
         {{"otherEntityNum", 33}, {"lerp.eFlags", 0x100}}},
        {"not view locked", [](PlayerStateWireCod4& w) { set_slot_cod4(w, "viewlocked_entNum", 33); },
         {{"otherEntityNum", 0}}},
        {"the moving fields",
         [](PlayerStateWireCod4& w) {
             // These words are copied as they are, including the negative `movementDir`
             // (0xFFFFFFD0 is -48). The event and the sequence are set just to show that they do
             // not reach the entity state.
             set_slot_f_cod4(w, "leanf", -0.5f);
             set_slot_cod4(w, "movementDir", 0xFFFFFFD0u);
             set_slot_cod4(w, "groundEntityNum", 1022);
             set_slot_cod4(w, "legsAnim", 0x233);
             set_slot_cod4(w, "torsoAnim", 0x12);
             set_slot_cod4(w, "events[0]", 64);
             set_slot_cod4(w, "eventSequence", 3);
         },
         {{"lerp.u.player.leanf", wire_bits(-0.5f)}, {"lerp.u.player.movementDir", 0xFFFFFFD0u},
          {"groundEntityNum", 1022}, {"legsAnim", 0x233}, {"torsoAnim", 0x12}, {"events[0]", 0},
          {"eventSequence", 0}}},
        {"pitches only at the prone height",
         [](PlayerStateWireCod4& w) {
             // At a height of 40 the pitches stay 0 although the torso slot holds 30.
             set_slot_cod4(w, "viewHeightTarget", 40);
             set_slot_f_cod4(w, "fTorsoPitch", 30.0f);
         },
         {{"fTorsoPitch", 0}, {"fWaistPitch", 0}}},
        {"prone at the start of a lerp down", prone_at(90.0f, 0, 11, 1), {{"fTorsoPitch", 0}}},
        {"prone at 350 with blend 0.75", prone_at(350.0f, 100, 11, 0),
         {{"fTorsoPitch", wire_bits(-7.4999938f)}, {"fWaistPitch", wire_bits(-15.0f)}}},
        {"prone lerping down over 200 ms", prone_at(350.0f, 150, 40, 1),
         {{"fTorsoPitch", wire_bits(-7.4999938f)}}},
        {"a crouch lerp up lasts 400 ms", prone_at(90.0f, 200, 40, 0), {{"fTorsoPitch", wire_bits(45.0f)}}},
        {"the blend stops at 1", prone_at(90.0f, 5000, 11, 1), {{"fTorsoPitch", wire_bits(90.0f)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
        c.setup(wire);
        // The entity number is passed in separately from the record and must arrive in the number
        // word, here 7.
        const brov::cod4::EntityStateCod4 es = entity_state_from_ps_slots_cod4(7, wire);
        EXPECT_EQ(es[brov::cod4::ENTITY_NUMBER_WORD], 7u);
        for (const auto& [field, word] : c.words) {
            SCOPED_TRACE(field);
            EXPECT_EQ(es[wire_es_word(field)], word);
        }
    }
    // The single 1/360 keeps the wrap from being exact.
    EXPECT_NE(wire_bits(-7.4999938f), wire_bits(-7.5f));
}

// Sets the prone height but no lerp slots, so the pitch must appear unscaled. A blend computed
// from the 500 ms of command time alone would depend on how long the player had been in the game.
TEST(PlayerStateSlotsCod4, WithoutALerpTheProneBlendIsWhole) {
    PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
    set_slot_cod4(wire, "viewHeightTarget", 11);
    set_slot_f_cod4(wire, "fTorsoPitch", 350.0f);
    set_slot_cod4(wire, "commandTime", 500);
    const brov::cod4::EntityStateCod4 es = entity_state_from_ps_slots_cod4(2, wire);
    // The wrapped 350 at full weight. It falls just short of -10 from the same single-precision
    // wrap that puts the blended rows just short of -7.5.
    EXPECT_EQ(es[wire_es_word("fTorsoPitch")], wire_bits(-9.999991416931152f));
}

// Turns an `InternalError` into its message so that success and failure can be compared as
// strings, with "" standing for no error. Exceptions of other types pass through and fail the
// test.
std::string wire_internal_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const InternalError& e) {
        return e.message();
    }
    return "";
}

TEST(PlayerStateSlotsCod4, ASlotListTooShortIsAnInternalError) {
    const PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
    const std::span<const std::uint32_t> all(wire.ps);
    // The length is captured by copy, since `read` has returned by the time the function runs. The
    // record and the span are captured by reference and outlive every use in this test.
    const auto read = [&](std::size_t n) { return [&, n] { (void)read_ps_slots_cod4(all.first(n), wire); }; };
    // Pins the exact limit: 395 slots are refused and 396 are enough. Lowering the constant
    // without changing the read would make this fail.
    EXPECT_EQ(wire_internal_error_of(read(PS_SLOTS_READ_COD4 - 1)), "index out of bounds");
    EXPECT_EQ(wire_internal_error_of(read(PS_SLOTS_READ_COD4)), "");

    PlayerStateWireCod4 side = brov::cod4::new_player_state_cod4();
    side.ps_array_a[0] = 77;
    // One slot fewer than a write reaches, so the failure comes at the very last slot, after the
    // others have been written.
    std::vector<std::uint32_t> slots(PS_SLOTS_WRITTEN_COD4 - 1, 0xABCDu);
    PlayerStateCod4 ps;
    ps.commandTime = 5;
    // A failed write is not undone. A caller that catches this error holds a slot list that is
    // partly new and partly old, beside an unchanged side block.
    EXPECT_EQ(wire_internal_error_of([&] { write_ps_slots_cod4(ps, slots, side); }), "index out of bounds");
    // Slots are written in order up to the first one beyond the list; the
    // side block is never reached.
    EXPECT_EQ(slots[0], 5u);
    EXPECT_EQ(side.ps_array_a[0], 77u);
    slots.resize(PS_SLOTS_WRITTEN_COD4);
    EXPECT_EQ(wire_internal_error_of([&] { write_ps_slots_cod4(ps, slots, side); }), "");

    // With 70 zeroed slots the build succeeds, and with 69 it fails below, so slot 69 is the
    // highest it needs while the view is not locked.
    std::vector<std::uint32_t> es_slots(70, 0);
    const auto entity = [&] { (void)entity_state_from_ps_slots_cod4(1, es_slots, wire); };
    EXPECT_EQ(wire_internal_error_of(entity), "");
    es_slots[slot_named_cod4("eFlags")] = 0x100;  // now the view-lock slot is read
    EXPECT_EQ(wire_internal_error_of(entity), "index out of bounds");
    es_slots.resize(69);
    // The flag is cleared again so that the missing slot 69 is the sole cause of the error and not
    // the view-lock read.
    es_slots[slot_named_cod4("eFlags")] = 0;
    EXPECT_EQ(wire_internal_error_of(entity), "index out of bounds");
}

TEST(PlayerStateSlotsCod4, TheCallersContainmentPointCatchesAShortList) {
    // Containment is per thread: a thread of its own leaves the test
    // thread's untouched.
    std::optional<std::string> caught;
    // `caught` is written by the new thread through a reference, so it has to outlive the thread
    // and may not be read before the join.
    std::thread frame([&caught] {
        engine::enable_containment();
        const PlayerStateWireCod4 wire = brov::cod4::new_player_state_cod4();
        // A list of 100 slots is well under the 396 a read needs. The error must end at `contain`
        // and come back as its message; an exception that left the thread function would end the
        // whole process.
        caught = engine::contain(engine::CONTEXT_QUIET, [&wire] {
            (void)read_ps_slots_cod4(std::span<const std::uint32_t>(wire.ps).first(100), wire);
        });
    });
    // Joining makes the thread's write to `caught` visible here. It is also required because
    // destroying a thread that is still joinable terminates the program.
    frame.join();
    EXPECT_EQ(caught, std::optional<std::string>("index out of bounds"));
}

}  // namespace
}  // namespace brov::game::cod4

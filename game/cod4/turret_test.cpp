/*
 * Checks that the turret records of a level are written into the word arrays of CoD4 entity
 * states, and that the event rings behind them are kept per entity. The tests fill a record and a
 * state that a shared pass would have left, run the writer and read the words back by field name.
 * Which word a name means depends on the state's kind, so the helpers set the kind before any
 * named field. The records and rings belong to the level's host and are found by a full handle,
 * while the states are keyed by entity number alone.
 */
#include "game/cod4/turret.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "base/internal_error.h"
#include "game/builtins/builtins_testing.h"
#include "game/cod4/entity_state.h"
#include "game/host/game_host.h"
#include "game/rules_profile.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::EntityMapCod4;
using brov::cod4::EntityStateCod4;

// Number 70, generation 3. Other generations of the same number stand for later entities in that
// slot.
constexpr entity::EntityHandle TURRET{70, 3};

struct TurretStateFixture : builtins::testing::BuiltinFixture {
    TurretStateFixture() : BuiltinFixture(RULES_COD4) {
        // The order matters: a state's weapon word is the position in this list counted from 1, so
        // these are 1 and 2, and 0 is left for a name not listed.
        cod4().weapon_names = {"defaultweapon_mp", "saw_bipod_stand_mp"};
    }
    HostState& cod4() { return cod4_host_state(*level); }
    // Indexing the table creates a missing record, so merely calling this registers a turret.
    TurretRecord& turret(entity::EntityHandle h = TURRET) { return level->linking.turrets[h]; }
};

// Taking the value makes an unknown field name an error and not a silent 0.
std::uint32_t word(const EntityStateCod4& s, std::string_view name) { return entity_word_cod4(s, name).value(); }

void put(EntityStateCod4& s, std::string_view name, std::uint32_t value) {
    // A failed assertion ends only this helper, not the test that called it.
    ASSERT_TRUE(set_entity_word_cod4(s, name, value)) << name;
}

// A shared-pass state of the given kind with its kept fields set and noise
// in fields a turret state never carries.
EntityStateCod4 shared_state(std::uint32_t number, std::uint32_t kind) {
    EntityStateCod4 s{};
    s[brov::cod4::ENTITY_NUMBER_WORD] = number;
    // The kind has to be in place before the named writes below, because it decides where those
    // names point.
    s[brov::cod4::ENTITY_TYPE_WORD] = kind;
    put(s, "index", 17);
    put(s, "lerp.apos.trType", 2);
    // Every word is an unsigned integer, so floats are stored by their bit pattern and not
    // converted.
    put(s, "lerp.pos.trBase[0]", std::bit_cast<std::uint32_t>(10.0f));
    put(s, "lerp.pos.trBase[1]", std::bit_cast<std::uint32_t>(-20.0f));
    put(s, "lerp.pos.trBase[2]", std::bit_cast<std::uint32_t>(30.5f));
    put(s, "lerp.apos.trBase[0]", std::bit_cast<std::uint32_t>(1.0f));
    put(s, "lerp.apos.trBase[1]", std::bit_cast<std::uint32_t>(90.0f));
    put(s, "lerp.apos.trBase[2]", std::bit_cast<std::uint32_t>(-3.0f));
    put(s, "solid", 0xFFFFFF);
    put(s, "time2", 1234);
    put(s, "lerp.pos.trDelta[1]", 99);
    put(s, "groundEntityNum", 1022);
    put(s, "otherEntityNum", 9);
    put(s, "lerp.eFlags", 0x20);
    return s;
}

// The state a turret of that shared state must get, built field by field.
EntityStateCod4 expected_turret_state(const EntityStateCod4& old, const TurretRecord& r, std::uint32_t weapon) {
    // Starting from zeros makes the whole-state comparison catch any word that leaks over from the
    // old state.
    EntityStateCod4 s{};
    s[brov::cod4::ENTITY_NUMBER_WORD] = old[brov::cod4::ENTITY_NUMBER_WORD];
    // From here on, writes to `s` use the layout of kind 11, while reads from `old` still use the
    // layout of its own kind.
    s[brov::cod4::ENTITY_TYPE_WORD] = 11;
    for (const char* name : {"index", "lerp.apos.trType", "lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                             "lerp.pos.trBase[2]", "lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                             "lerp.apos.trBase[2]"}) {
        put(s, name, word(old, name));
    }
    put(s, "lerp.u.anonymous.data[0]", std::bit_cast<std::uint32_t>(r.aim_pitch));
    put(s, "lerp.u.anonymous.data[1]", std::bit_cast<std::uint32_t>(r.aim_yaw));
    put(s, "lerp.u.anonymous.data[2]", std::bit_cast<std::uint32_t>(r.aim_roll));
    put(s, "weapon", weapon);
    return s;
}

TEST(TurretEntityStatesCod4, AnyKindBecomesKind11WithOnlyTheTurretFields) {
    for (const std::uint32_t kind : {0u, 1u, 4u, 11u, 12u}) {
        SCOPED_TRACE(kind);
        TurretStateFixture f;
        TurretRecord& r = f.turret();
        // The mixed case must still match the registered lower-case name and give index 2.
        r.weapon_name = "SAW_Bipod_Stand_MP";
        r.aim_pitch = -12.5f;
        r.aim_yaw = 33.25f;
        r.aim_roll = 0.0f;
        // Kept as a copy because the writer replaces the state in the map, and the expected one is
        // built from the old words.
        const EntityStateCod4 old = shared_state(TURRET.number, kind);
        EntityMapCod4 states{{TURRET.number, old}};
        write_turret_entity_states_cod4(*f.level, states);
        // The kept fields are read from the old state through its own kind's
        // layout, so the words move for kinds other than 0.
        EXPECT_EQ(states.at(TURRET.number), expected_turret_state(old, r, 2));
    }
}

TEST(TurretEntityStatesCod4, UserWeaponFlagsAndEvents) {
    struct Case {
        const char* name;
        bool user;
        const char* weapon;
        std::uint8_t toggle_state;
        bool fired;
        bool ring;
        std::uint32_t other, weapon_index, eflags;
    };
    // The other-entity word is 5 with a user and 0 without, though the shared state held 9. The
    // toggle adds 2 to the flags and firing adds 64, so both together give 66.
    const Case cases[] = {
        {"idle, no user", false, "saw_bipod_stand_mp", 0, false, false, 0, 2, 0},
        {"user 5", true, "saw_bipod_stand_mp", 0, false, false, 5, 2, 0},
        {"unknown weapon", true, "no_such_mp", 0, false, false, 5, 0, 0},
        {"first registered weapon", false, "DEFAULTWEAPON_MP", 0, false, false, 0, 1, 0},
        {"toggled", true, "saw_bipod_stand_mp", 1, false, false, 5, 2, 2},
        {"fired without a ring", true, "saw_bipod_stand_mp", 0, true, false, 5, 2, 64},
        {"fired with a ring", true, "saw_bipod_stand_mp", 1, true, true, 5, 2, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurretStateFixture f;
        TurretRecord& r = f.turret();
        r.weapon_name = c.weapon;
        if (c.user) {
            r.in_use = TurretUse::InUse;
            r.user = 5;
        }
        r.toggle[1] = c.toggle_state;
        r.firing = c.fired;
        if (c.ring) {
            // The ring is filled only in the case that needs it; in the others the event words
            // must come out as 0.
            EntityEventRingCod4& ring = entity_event_ring_entry(f.cod4(), TURRET);
            ring.events = {38, 38, 0, 0};
            ring.parms = {5, 5, 0, 0};
            ring.head = 2;
        }
        EntityMapCod4 states{{TURRET.number, shared_state(TURRET.number, 0)}};
        write_turret_entity_states_cod4(*f.level, states);
        const EntityStateCod4& s = states.at(TURRET.number);
        EXPECT_EQ(word(s, "otherEntityNum"), c.other);
        EXPECT_EQ(word(s, "weapon"), c.weapon_index);
        EXPECT_EQ(word(s, "lerp.eFlags"), c.eflags);
        // The sequence word takes the ring's head, here 2, so it tells how far the ring has
        // advanced.
        EXPECT_EQ(word(s, "eventSequence"), c.ring ? 2u : 0u);
        EXPECT_EQ(word(s, "events[0]"), c.ring ? 38u : 0u);
        EXPECT_EQ(word(s, "events[1]"), c.ring ? 38u : 0u);
        EXPECT_EQ(word(s, "eventParms[1]"), c.ring ? 5u : 0u);
        EXPECT_EQ(word(s, "events[2]"), 0u);
    }
}

TEST(TurretEntityStatesCod4, TurretWithoutStateIsSkippedAndOtherStatesStay) {
    TurretStateFixture f;
    f.turret().weapon_name = "saw_bipod_stand_mp";
    // Turret 71 has a state and turret 70 has none, so one call covers both the written and the
    // skipped turret.
    f.turret({71, 0}).weapon_name = "saw_bipod_stand_mp";
    const EntityStateCod4 other = shared_state(72, 0);
    const EntityStateCod4 second = shared_state(71, 0);
    EntityMapCod4 states{{71, second}, {72, other}};
    write_turret_entity_states_cod4(*f.level, states);
    EXPECT_EQ(states.size(), 2u);
    // A turret without a state must not have one created for it.
    EXPECT_FALSE(states.contains(TURRET.number));
    EXPECT_EQ(states.at(72), other);
    EXPECT_EQ(states.at(71)[brov::cod4::ENTITY_TYPE_WORD], 11u);
}

TEST(TurretEntityStatesCod4, ListedTurretMissingFromTheTableIsAnInternalError) {
    // No record is made here, so the handle in the list has nothing behind it. Unlike a missing
    // state, that is an error and is not skipped.
    TurretStateFixture f;
    EntityMapCod4 states{{TURRET.number, shared_state(TURRET.number, 0)}};
    const entity::EntityHandle listed[] = {TURRET};
    // Catching by hand allows the message to be checked as well; the failure line covers the case
    // where nothing is thrown.
    try {
        write_turret_entity_states_cod4(*f.level, listed, states);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "no entry found for key");
    }
}

TEST(TurretEntityStatesCod4, NonCod4HostIsAnInternalError) {
    builtins::testing::BuiltinFixture cod2(RULES_COD2);
    EntityMapCod4 states;
    // The host is checked even when there is no state to write.
    EXPECT_THROW(write_turret_entity_states_cod4(*cod2.level, states), InternalError);
}

TEST(TurretEntityStatesCod4, ListFollowsTheTable) {
    TurretMap turrets;
    // Indexing inserts an empty record. Two of the handles share number 4, so the list must keep
    // generations apart.
    turrets[{4, 1}];
    turrets[{9, 2}];
    turrets[{4, 3}];
    const std::vector<entity::EntityHandle> list = turret_list_cod4(turrets);
    std::vector<entity::EntityHandle> walked;
    // The expected order is whatever the table's own iteration gives, not a sorted one.
    for (const auto& [handle, record] : turrets) walked.push_back(handle);
    EXPECT_EQ(list, walked);
    EXPECT_TRUE(turret_list_cod4(TurretMap{}).empty());
}

TEST(TurretEntityStatesCod4, StateComponentsReadByTheStateKind) {
    for (const std::uint32_t kind : {0u, 4u, 12u}) {
        SCOPED_TRACE(kind);
        const EntityStateCod4 s = shared_state(70, kind);
        // The same component must be found in every kind tried, although its word can move with
        // the layout.
        EXPECT_EQ(turret_state_origin_component(s, 1), std::bit_cast<std::uint32_t>(-20.0f));
        EXPECT_EQ(turret_state_angle_component(s, 1), std::bit_cast<std::uint32_t>(90.0f));
        EXPECT_EQ(turret_state_angle_component(s, 2), std::bit_cast<std::uint32_t>(-3.0f));
        // Components run from 0 to 2, and an index past them must throw and not read a
        // neighbouring word.
        EXPECT_THROW((void)turret_state_origin_component(s, 3), InternalError);
    }
}

TEST(TurretEntityStatesCod4, EventRingIsCreatedOnceEmpty) {
    TurretStateFixture f;
    // Looking up a ring does not create it; only the entry function does.
    EXPECT_EQ(find_entity_event_ring_cod4(f.cod4(), TURRET), nullptr);
    EntityEventRingCod4& ring = entity_event_ring_entry(f.cod4(), TURRET);
    EXPECT_EQ(ring.head, 0u);
    ring.head = 7;
    // A second request with the same handle returns the same ring with its contents, while another
    // generation of the number starts with head 0.
    EXPECT_EQ(entity_event_ring_entry(f.cod4(), TURRET).head, 7u);
    EXPECT_EQ(entity_event_ring_entry(f.cod4(), {70, 4}).head, 0u);
}

// The rings of freed entities do not pile up: a later entity of the same
// number takes the number's ring afresh, and the old handle finds none.
TEST(TurretEntityStatesCod4, ALaterEntityOfTheNumberTakesItsRingAfresh) {
    TurretStateFixture f;
    const std::size_t before = f.cod4().entity_event_rings.size();
    // Fifty successive entities of one number must leave a single ring, so the table does not grow
    // with the entities that come and go.
    for (std::uint32_t generation = 1; generation <= 50; ++generation) {
        entity_event_ring_entry(f.cod4(), {TURRET.number, TURRET.generation + generation}).head = generation;
    }
    EXPECT_EQ(f.cod4().entity_event_rings.size(), before + 1);
    EXPECT_EQ(find_entity_event_ring_cod4(f.cod4(), TURRET), nullptr);
    const EntityEventRingCod4* last = find_entity_event_ring_cod4(f.cod4(), {TURRET.number, TURRET.generation + 50});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->head, 50u);
    // A ring goes with the exact generation: asking for the older handle again also starts empty
    // and does not show the head of 50.
    EXPECT_EQ(entity_event_ring_entry(f.cod4(), TURRET).head, 0u);
}

}  // namespace
}  // namespace brov::game::cod4

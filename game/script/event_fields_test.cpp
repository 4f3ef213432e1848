/*
 * Checks the event fields on real level tables. Each state starts with every word 0xEE and the
 * rings hold known numbers, so a test can tell written words from untouched ones. The first two
 * tests call the writer directly, with the full table and with one row missing; the other two run
 * whole record lists through the frame functions.
 */
#include "game/script/event_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/host/world_record_hooks.h"
#include "net/cod1_netfields.h"

namespace brov::game::script {
namespace {

using entity::EntityHandle;
using level::testing::LevelFixture;
using wire::EntityStateRecord;

constexpr net::NetFieldTable TABLE = net::ENTITY_FIELDS_COD1;

// A name missing from the table throws here, so a misspelt field fails the test instead of reading
// some other word.
std::uint32_t word(const wire::NetfieldValues& v, net::NetFieldTable table, std::string_view name) {
    return v.at(net::find_row(table, name).value());
}

void give_ring(LevelFixture& f, EntityHandle h, std::uint8_t sequence) {
    entity::GameEntity* e = f.table().get(h.number, h.generation);
    ASSERT_NE(e, nullptr);
    // 172 is above the signed byte range and -6 is negative, so a wrong widening of either shows
    // in the 32-bit words: -6 must read back as 0xFFFFFFFA.
    e->events = {172, 2, 3, 4};
    e->event_parms = {5, -6, 7, 8};
    e->event_sequence = sequence;
}

// A state built with every word 0xEE, so the words left alone show.
EntityStateRecord built(std::uint32_t number, net::NetFieldTable table = TABLE) {
    return EntityStateRecord{wire::NetfieldValues(table.size(), 0xEEu), number};
}

TEST(WriteEventSequence, TheNineFieldsByNameAndTheSequenceZeroExtended) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle h = f.spawn();
    // 255 has its top bit set: a sign-extended byte would read 0xFFFFFFFF instead of 255.
    give_ring(f, h, 255);
    wire::NetfieldValues v = built(h.number).values;
    write_event_sequence(*f.table().get(h.number, h.generation), TABLE, v);
    EXPECT_EQ(word(v, TABLE, "eventSequence"), 255u);
    const std::int32_t events[] = {172, 2, 3, 4};
    const std::int32_t parms[] = {5, -6, 7, 8};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(word(v, TABLE, "events[" + std::to_string(i) + "]"), static_cast<std::uint32_t>(events[i]));
        EXPECT_EQ(word(v, TABLE, "eventParms[" + std::to_string(i) + "]"), static_cast<std::uint32_t>(parms[i]));
    }
    EXPECT_EQ(word(v, TABLE, "eType"), 0xEEu);
}

TEST(WriteEventSequence, ANameTheTableLacksIsSkipped) {
    std::vector<net::NetField> rows;
    for (const net::NetField& r : TABLE) {
        if (r.name != "eventParms[2]") rows.push_back(r);
    }
    ASSERT_EQ(rows.size() + 1, TABLE.size());
    const net::NetFieldTable table(rows);
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle h = f.spawn();
    give_ring(f, h, 9);
    wire::NetfieldValues v = built(h.number, table).values;
    write_event_sequence(*f.table().get(h.number, h.generation), table, v);
    EXPECT_EQ(word(v, table, "eventSequence"), 9u);
    EXPECT_EQ(word(v, table, "eventParms[1]"), static_cast<std::uint32_t>(-6));
    EXPECT_EQ(word(v, table, "eventParms[3]"), 8u);
    EXPECT_EQ(word(v, table, "events[2]"), 3u);
    std::size_t untouched = 0;
    for (const std::uint32_t w : v) untouched += w == 0xEEu ? 1 : 0;
    // Eight words are written: the sequence, four events and three parameters. None of the values
    // 9, 172, 2, 3, 4, 5, -6 and 8 equals 0xEE (238), so the count is exact.
    EXPECT_EQ(untouched, table.size() - 8);
}

TEST(EntityStatesWithEventsCod1, LiveEntitiesGetTheirRingAndTheRestKeepTheirFields) {
    LevelFixture f(RULES_COD1_1_1);
    const EntityHandle live = f.spawn();
    const EntityHandle freed = f.spawn();
    give_ring(f, live, 1);
    // This slot gets a ring before it is freed, so that copying events from a freed slot would
    // show.
    give_ring(f, freed, 1);
    host::WorldRecordHooks hooks(*f.level);
    entity::free_entity(f.table(), hooks, freed.number, freed.generation);
    f.table().spawn_worldspawn(f.ctx);
    entity::GameEntity* world = f.table().get(world::ENTITY_NUM_WORLD, 0);
    ASSERT_NE(world, nullptr);
    world->events[0] = 44;

    EntityStateRecord first = built(live.number);
    // Word 0 marks which of the two records for the same number this is; the later one must win.
    first.values.at(0) = 1;
    EntityStateRecord later = built(live.number);
    later.values.at(0) = 2;
    const std::vector<std::optional<EntityStateRecord>> records = {
        first, std::nullopt, built(freed.number), later, built(world::ENTITY_NUM_WORLD), built(entity::FIRST_HUD + 3),
    };
    wire::EntityStateMap out;
    out.emplace(900, built(900));
    entity_states_with_events_cod1(records, *f.level, TABLE, out);

    // Six records, less the empty one and the repeat, give four entries, and 900 was there before:
    // five.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out.at(live.number).values.at(0), 2u);
    EXPECT_EQ(out.at(live.number).number, live.number);
    EXPECT_EQ(word(out.at(live.number).values, TABLE, "events[0]"), 172u);
    EXPECT_EQ(word(out.at(live.number).values, TABLE, "eventSequence"), 1u);
    EXPECT_EQ(out.at(freed.number).values, built(freed.number).values);
    EXPECT_EQ(word(out.at(world::ENTITY_NUM_WORLD).values, TABLE, "events[0]"), 44u);
    EXPECT_EQ(out.at(entity::FIRST_HUD + 3).values, built(0).values);
    EXPECT_EQ(out.at(900).values, built(900).values);
    // The records handed in are copied, not changed.
    EXPECT_EQ(word(records[0]->values, TABLE, "events[0]"), 0xEEu);
}

TEST(EntityStatesWithEventsCod2, TheSameRuleForTheCod2Frame) {
    LevelFixture f(RULES_COD2);
    const EntityHandle h = f.spawn();
    give_ring(f, h, 255);
    const std::vector<std::optional<EntityStateRecord>> records = {built(h.number)};
    wire::EntityStateMap out;
    // The CoD1 table serves here too, because the fields are found by name in whichever table is
    // passed.
    entity_states_with_events_cod2(records, *f.level, TABLE, out);
    EXPECT_EQ(word(out.at(h.number).values, TABLE, "eventSequence"), 255u);
    EXPECT_EQ(word(out.at(h.number).values, TABLE, "eventParms[0]"), 5u);
}

}  // namespace
}  // namespace brov::game::script

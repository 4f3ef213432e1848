/*
 * Checks the state builders word by word and then the merge into the frame's map. The plain tests
 * call the temp event builder directly, since it needs no table. The fixture tests spawn and free
 * real table entities, because what they check turns on whether a handle is still live. Expected
 * values are mostly written as literals, so a change to a kind or to the index formula shows up
 * here.
 */
#include "game/cod4/snapshot_states.h"

#include <gtest/gtest.h>

#include <bit>
#include <string_view>
#include <vector>

#include "game/cod4/entity_state.h"
#include "game/entity/table_testing.h"

namespace brov::game::cod4 {
namespace {

std::uint32_t f32_word(float f) { return std::bit_cast<std::uint32_t>(f); }

// Reads a word by name. An unknown name records a failure without ending the test, and the filler
// value returned matches none of the expected words, so the comparison fails too.
std::uint32_t word_of(const EntityStateCod4& state, std::string_view name) {
    const std::optional<std::uint32_t> word = entity_word_cod4(state, name);
    EXPECT_TRUE(word) << name;
    return word.value_or(0xDEADBEEF);
}

// Each test gets its own table and host state, so entities and records do not carry over from one
// test to the next.
class Cod4SnapshotStates : public ::testing::Test, protected entity::testing::ScriptFixture {
  protected:
    entity::EntityHandle spawn() { return *table.spawn_entity(ctx); }
    void free(entity::EntityHandle h) { table.release_entity_number(h.number, h.generation); }
    // Spawns a fresh entity for every call, so each queued event starts out with a live handle
    // that a test can then free.
    temp_entity::QueuedTempEntity queued(const temp_entity::TempEntityEvent& event) {
        return {event, spawn(), 0};
    }

    entity::EntityTable table;
    entity::testing::EntityRecordHooksTesting no_records;
    std::unique_ptr<HostState> cod4 = new_cod4_host_state();
};

// The kind is 17 + 35 = 52.
TEST(Cod4TempEventState, APlainEventTakesItsNumberAsKindAndItsOriginTruncated) {
    temp_entity::TempEntityEvent event;
    event.event = 35;
    event.eventParm = 9;
    event.surfType = 4;
    event.weapon = 6;
    event.clientNum = 2;
    event.scale = 3;
    event.origin = {-10.7f, 3.9f, 0.2f};
    const EntityStateCod4 state = temp_event_state_cod4(event, 300);
    EXPECT_EQ(state[0], 300u);
    EXPECT_EQ(state[1], 52u);
    EXPECT_EQ(word_of(state, "eventParm"), 9u);
    EXPECT_EQ(word_of(state, "surfType"), 4u);
    EXPECT_EQ(word_of(state, "weapon"), 6u);
    EXPECT_EQ(word_of(state, "clientNum"), 2u);
    EXPECT_EQ(word_of(state, "un1"), 3u);
    // A negative coordinate tells truncation from rounding down, which would give -11.
    EXPECT_EQ(word_of(state, "lerp.pos.trBase[0]"), f32_word(-10.0f));
    EXPECT_EQ(word_of(state, "lerp.pos.trBase[1]"), f32_word(3.0f));
    EXPECT_EQ(word_of(state, "lerp.pos.trBase[2]"), f32_word(0.0f));
    EXPECT_EQ(word_of(state, "lerp.u.anonymous.data[0]"), 0u) << "no extra values";
}

// Three different extra values make the crossing visible: 1, 2, 3 go in and the data words read 1,
// 3, 2. The event number 41 must not show in the kind.
TEST(Cod4TempEventState, ExtraValuesGoCrossedAndTheSecondVectorByEvent) {
    temp_entity::TempEntityEvent event;
    event.event = 41;
    event.extra_present = 1;
    event.extra_a = 1;
    event.extra_b = 2;
    event.extra_c = 3;
    const EntityStateCod4 extra = temp_event_state_cod4(event, 5);
    EXPECT_EQ(extra[1], 17u + 61u);
    EXPECT_EQ(word_of(extra, "lerp.u.anonymous.data[0]"), 1u);
    EXPECT_EQ(word_of(extra, "lerp.u.anonymous.data[1]"), 3u);
    EXPECT_EQ(word_of(extra, "lerp.u.anonymous.data[2]"), 2u);

    // Each row names the words that take the vector's components in order. Event 55 stands for the
    // numbers without a branch of their own, whose vector goes to the angle base.
    const struct {
        std::int32_t event;
        std::vector<std::string_view> names;
    } cases[] = {{57, {"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]"}},
                 {58, {"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]"}},
                 {60, {"lerp.u.anonymous.data[0]", "lerp.u.anonymous.data[1]", "lerp.u.anonymous.data[2]"}},
                 {55, {"lerp.apos.trBase[0]", "lerp.apos.trBase[1]", "lerp.apos.trBase[2]"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        temp_entity::TempEntityEvent b;
        b.event = c.event;
        b.vector_present = true;
        b.vector = {1.5f, -2.5f, 8.0f};
        const EntityStateCod4 state = temp_event_state_cod4(b, 5);
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(word_of(state, c.names[i]), f32_word(b.vector[i]));
        }
        // Events 57 and 58 drop the third component, so 8.0 must not reach the last data word.
        if (c.names.size() == 2) {
            EXPECT_EQ(word_of(state, "lerp.u.anonymous.data[2]"), 0u);
        }
    }
}

// The middle of three entities is freed. The third is still live, yet just one state comes out,
// which tells stopping from skipping.
TEST_F(Cod4SnapshotStates, QueuedEventsStopAtTheFirstWithoutItsEntity) {
    temp_entity::TempEntityEvent event;
    event.event = 3;
    event.header = {4, 0x6};
    std::vector<temp_entity::QueuedTempEntity> list{queued(event), queued(event), queued(event)};
    free(list[1].handle);
    std::vector<TempEventStateCod4> out;
    event_entity_states_cod4(list, table, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].number, list[0].handle.number);
    // The header must come through unchanged, as it is carried beside the state and not in its
    // words.
    EXPECT_EQ(out[0].header, event.header);
    // Event 3 gives 17 + 3 = 20.
    EXPECT_EQ(out[0].state[1], 20u);
}

TEST_F(Cod4SnapshotStates, DroppedWeaponsOfLiveEntitiesGiveItemStates) {
    ItemRecordCod4 item;
    item.entity = spawn();
    item.weapon = 5;
    item.weapon_model = 2;
    item.dropper = 7;
    item.trType = 5;
    item.trTime = 1200;
    item.ground = 1022;
    item.first_position = {1, 2, 3};
    item.first_vector = {0, 0, -40};
    item.angles = {0, 90, 0};
    // Copies every field of the live record, so the handle alone can be the reason it is left out.
    ItemRecordCod4 gone = item;
    gone.entity = spawn();
    free(gone.entity);
    ItemRecordCod4 last = item;
    last.entity = spawn();
    last.weapon_model = 0;
    // The dead record stands first, so the first call has to step over it before it finds one to
    // return.
    const std::vector<ItemRecordCod4> items{gone, item, last};
    std::size_t at = 0;
    const auto first = next_item_entity_state_cod4(items, table, at);
    ASSERT_TRUE(first);
    // One dead record passed and one returned leave the cursor at index 2, on the last record.
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(first->first, item.entity.number);
    const EntityStateCod4& state = first->second;
    EXPECT_EQ(state[1], 3u);
    // 2 * 128 + 5 = 261; the last record has variant 0, so its index below is the bare weapon
    // number 5.
    EXPECT_EQ(word_of(state, "index"), 261u);
    EXPECT_EQ(word_of(state, "clientNum"), 7u);
    EXPECT_EQ(word_of(state, "groundEntityNum"), 1022u);
    EXPECT_EQ(word_of(state, "lerp.pos.trType"), 5u);
    EXPECT_EQ(word_of(state, "lerp.pos.trTime"), 1200u);
    EXPECT_EQ(word_of(state, "lerp.pos.trBase[2]"), f32_word(3.0f));
    EXPECT_EQ(word_of(state, "lerp.pos.trDelta[2]"), f32_word(-40.0f));
    EXPECT_EQ(word_of(state, "lerp.apos.trBase[1]"), f32_word(90.0f));
    const auto second = next_item_entity_state_cod4(items, table, at);
    ASSERT_TRUE(second);
    EXPECT_EQ(word_of(second->second, "index"), 5u);
    // The cursor now stands at the end of the list, so a further call finds nothing.
    EXPECT_FALSE(next_item_entity_state_cod4(items, table, at));
}

// Three sources share one number: the ordinary state of kind 2, the dropped weapon of kind 3 and
// the temp event of kind 17 + 35 = 52. A single entry may remain, and it must be the last one
// inserted.
TEST_F(Cod4SnapshotStates, LaterSourcesReplaceEarlierStatesOfTheirNumber) {
    const entity::EntityHandle shared = spawn();
    ItemRecordCod4 item;
    item.entity = shared;
    cod4->items.push_back(item);
    temp_entity::TempEntityEvent event;
    event.event = 35;
    std::vector<temp_entity::QueuedTempEntity> temps{{event, shared, 0}};
    brov::cod4::EntityMapCod4 map;
    EntityStateCod4 ordinary{};
    ordinary[0] = shared.number;
    ordinary[1] = 2;
    map[shared.number] = ordinary;
    const std::vector<TempEventStateCod4> entered = add_frame_entity_states_cod4(map, *cod4, temps, table);
    ASSERT_EQ(entered.size(), 1u);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(shared.number)[1], 52u) << "the temp event comes after the dropped weapon";
}

// The plane and the crate have states in the map. The third entity is live but has none, so its
// mark and its physics object must both be passed over without creating an entry.
TEST_F(Cod4SnapshotStates, MarksAndPhysicsChangeOnlyStatesAlreadyThere) {
    const entity::EntityHandle plane = spawn();
    const entity::EntityHandle bare = spawn();
    const entity::EntityHandle crate = spawn();
    brov::cod4::EntityMapCod4 map;
    for (const entity::EntityHandle& h : {plane, crate}) {
        EntityStateCod4 state{};
        state[0] = h.number;
        state[1] = 2;
        map[h.number] = state;
    }
    cod4->team_and_owner[plane.packed()] = 37;
    cod4->team_and_owner[bare.packed()] = 38;
    // The physics step matches numbers, not generations.
    const entity::EntityHandle older{crate.number, crate.generation + 5};
    // The values are launch time, contact and force: the contact's 2 is expected in the position
    // delta and the force's 6 in the angle delta.
    cod4->physics[older.packed()] = PhysicsObjectCod4{900, {1, 2, 3}, {4, 5, 6}};
    cod4->physics[bare.packed()] = PhysicsObjectCod4{900, {1, 2, 3}, {4, 5, 6}};
    add_frame_entity_states_cod4(map, *cod4, {}, table);
    ASSERT_EQ(map.size(), 2u) << "a mark or a physics object without a state gets none";
    // The state went in with kind 2, so 13 shows that the mark replaced it.
    EXPECT_EQ(map.at(plane.number)[1], 13u);
    EXPECT_EQ(word_of(map.at(plane.number), "lerp.u.vehicle.teamAndOwnerIndex"), 37u);
    const EntityStateCod4& physics = map.at(crate.number);
    EXPECT_EQ(word_of(physics, "lerp.pos.trType"), 8u);
    EXPECT_EQ(word_of(physics, "lerp.apos.trType"), 8u);
    EXPECT_EQ(word_of(physics, "lerp.pos.trTime"), 900u);
    EXPECT_EQ(word_of(physics, "lerp.pos.trDuration"), 2147483647u);
    EXPECT_EQ(word_of(physics, "lerp.pos.trDelta[1]"), f32_word(2.0f));
    EXPECT_EQ(word_of(physics, "lerp.apos.trDelta[2]"), f32_word(6.0f));
}

// Both entries go in while their entities are live, and one entity is freed before the merge. The
// keys are packed handles, so the final count checks that the right entry survived, not just that
// one did.
TEST_F(Cod4SnapshotStates, TheSideMapLosesItsDeadEntities) {
    const entity::EntityHandle kept = spawn();
    const entity::EntityHandle dead = spawn();
    cod4->entity_words[kept.packed()] = 1;
    cod4->entity_words[dead.packed()] = 2;
    free(dead);
    brov::cod4::EntityMapCod4 map;
    // The temp event list is empty, so the cleanup must run without any event to enter.
    add_frame_entity_states_cod4(map, *cod4, {}, table);
    ASSERT_EQ(cod4->entity_words.size(), 1u);
    EXPECT_EQ(cod4->entity_words.count(kept.packed()), 1u);
}

}  // namespace
}  // namespace brov::game::cod4

/*
 * Checks which slots the script-state walk yields, in what order, and that skipping agrees with
 * stepping. The fixture supplies atoms on both sides of a bound, and the tests mark entities by
 * registering a reference or by setting a field. Plain stepping through `step_all` gives the list
 * that is compared with hand-written expectations and then serves as the reference for
 * `advance_by` and `nth`.
 */
#include "game/host/script_slots.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/host/game_host_testing.h"

namespace brov::game::host {
namespace {

using entity::EntityHandle;
using gsc::Value;

// Takes the walk by value, so it runs a copy to the end and leaves a caller's walk where it was.
std::vector<ScriptBearingSlot> step_all(ScriptBearingSlots walk) {
    std::vector<ScriptBearingSlot> out;
    while (std::optional<ScriptBearingSlot> s = walk.next()) out.push_back(*s);
    return out;
}

// Relies on atoms being numbered in the order they are made: `low` falls below `bound`, `high`
// above it.
class ScriptBearingSlotsTest : public ::testing::Test {
protected:
    ScriptBearingSlotsTest() {
        // Atoms below the bound are the "script" ones; the rest come after.
        low = f.atom("low");
        bound = f.atom("bound").id;
        high = f.atom("high");
    }
    gsc::StructId struct_of(EntityHandle h) { return f.table().get(h.number, h.generation)->script_struct; }

    testing::HostFixture f{RULES_COD2};
    gsc::Atom low;
    gsc::Atom high;
    std::uint32_t bound = 0;
};

TEST_F(ScriptBearingSlotsTest, LiveSlotsWithReferencesOrLowFieldsAreYieldedInOrder) {
    // Sits in a lower slot than the spawned entities, so it must come first although its field is
    // set last.
    const EntityHandle client = *f.table().init_client_entity(f.ctx, 1, nullptr);
    std::vector<EntityHandle> e;
    for (int i = 0; i < 6; ++i) e.push_back(f.spawn());  // 72 to 77
    f.heap.register_entity_ref(e[0].number, e[0].generation);
    f.heap.struct_set(struct_of(e[1]), low, Value::integer(1));
    f.heap.struct_set(struct_of(e[2]), high, Value::integer(1));  // only a field at or above the bound
    f.heap.struct_set(struct_of(e[3]), low, Value::integer(1));
    f.heap.struct_set(struct_of(e[4]), low, Value::integer(1));
    f.heap.struct_set(struct_of(client), low, Value::integer(1));
    // A referenced handle of an older generation does not make the slot count.
    f.heap.register_entity_ref(e[5].number, e[5].generation + 1);
    // Freed after its field was set: a slot must be live, whatever was stored for it.
    f.table().release_entity_number(e[4].number, e[4].generation);

    EXPECT_EQ(step_all(script_bearing_slots(f.table(), f.heap, bound, entity::Slab::Entities)),
              (std::vector<ScriptBearingSlot>{{client.number, client.generation, struct_of(client)},
                                              {e[0].number, e[0].generation, struct_of(e[0])},
                                              {e[1].number, e[1].generation, struct_of(e[1])},
                                              {e[3].number, e[3].generation, struct_of(e[3])}}));
}

TEST_F(ScriptBearingSlotsTest, TheHudWalkNamesSlotsFrom1024) {
    const EntityHandle a = f.place_hud();
    const EntityHandle b = f.place_hud();
    const EntityHandle c = f.place_hud();
    f.heap.register_entity_ref(a.number, a.generation);
    f.heap.struct_set(f.table().hud_elem(c.number, c.generation)->script_struct, low, Value::integer(1));
    // Only a field above the bound, so the middle element is skipped and the numbers go from 1024
    // to 1026.
    f.heap.struct_set(f.table().hud_elem(b.number, b.generation)->script_struct, high, Value::integer(1));

    const std::vector<ScriptBearingSlot> slots = step_all(script_bearing_slots(f.table(), f.heap, bound, entity::Slab::Hud));
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].number, 1024u);
    EXPECT_EQ(slots[1].number, 1026u);
    // No atom number is below 0, and the only reference registered here belongs to a HUD element,
    // so the entity slab yields nothing.
    EXPECT_TRUE(step_all(script_bearing_slots(f.table(), f.heap, 0, entity::Slab::Entities)).empty());
}

TEST_F(ScriptBearingSlotsTest, AdvancingAndTakingTheNthMatchStepping) {
    std::vector<EntityHandle> e;
    for (int i = 0; i < 40; ++i) e.push_back(f.spawn());
    for (std::size_t i = 0; i < e.size(); ++i) {
        // Of the indices 0 to 39, 14 are multiples of 3 and 6 of 7; 0 and 21 are both, so 18
        // entities are marked, and those two must still be yielded once.
        if (i % 3 == 0) f.heap.struct_set(struct_of(e[i]), low, Value::integer(1));
        if (i % 7 == 0) f.heap.register_entity_ref(e[i].number, e[i].generation);
    }
    // Starts at 5 to keep entity 0. Of the marked ones 15, 30 and 35 are released, which leaves
    // 15.
    for (std::size_t i = 5; i < e.size(); i += 5) f.table().release_entity_number(e[i].number, e[i].generation);
    const std::vector<ScriptBearingSlot> stepped =
        step_all(script_bearing_slots(f.table(), f.heap, bound, entity::Slab::Entities));
    ASSERT_GT(stepped.size(), 10u);

    // Runs past the end on purpose: n equal to the size and one more must both give none.
    for (std::size_t n = 0; n <= stepped.size() + 1; ++n) {
        SCOPED_TRACE(n);
        ScriptBearingSlots taken = script_bearing_slots(f.table(), f.heap, bound, entity::Slab::Entities);
        const std::optional<ScriptBearingSlot> nth = taken.nth(n);
        // A second walk is needed because `nth` has already moved the first one past its result.
        ScriptBearingSlots advanced = script_bearing_slots(f.table(), f.heap, bound, entity::Slab::Entities);
        const std::size_t skipped = advanced.advance_by(n);
        EXPECT_EQ(skipped, std::min(n, stepped.size()));
        if (n < stepped.size()) {
            ASSERT_TRUE(nth);
            EXPECT_EQ(*nth, stepped[n]);
            EXPECT_EQ(advanced.next(), stepped[n]);
            // The walk goes on from there as stepping does.
            if (n + 1 < stepped.size()) {
                EXPECT_EQ(taken.next(), stepped[n + 1]);
            }
        } else {
            EXPECT_FALSE(nth);
            EXPECT_FALSE(advanced.next());
        }
    }
}

}  // namespace
}  // namespace brov::game::host

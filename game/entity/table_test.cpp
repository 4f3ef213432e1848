/*
 * Checks the entity table with hand-worked cases and with seeded random runs that are compared to
 * simple models. A slot is named by a number and a generation. The tests follow it from a spawn or
 * an in-place fill, through script cells, references and timed actions, to a free that calls the
 * host's record hooks and may queue the number for reuse. The ring that holds the freed numbers is
 * also run on its own beside a std::deque. Tests share no table, but within a test the order of
 * calls matters, since spawns, frees and the clock decide which number and generation come next.
 */
#include "game/entity/table.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/internal_error.h"
#include "game/entity/table_testing.h"
#include "game/rules_profile.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/vm/carry.h"
#include "gsc/vm/ctx.h"
#include "world/collision/world.h"

namespace brov::game::entity {
namespace {

using gsc::Value;

// GoogleTest builds a new fixture object for each test, so a test starts with an empty table whose
// first spawn is number 72 at generation 0. Expected numbers written out in the tests rest on
// that. The script context, heap and atoms come from the inherited fixture.
class EntityTableTest : public ::testing::Test, protected testing::ScriptFixture {
protected:
    // A fatal ASSERT cannot be used in a function that returns a value, so a refused spawn is
    // recorded as a failure and the none handle is returned. spawn_through relies on that handle
    // to end its loop.
    EntityHandle spawn() {
        Result<EntityHandle> r = table.spawn_entity(ctx);
        if (!r) {
            ADD_FAILURE() << r.error().message();
            return EntityHandle{world::ENTITY_NUM_NONE, 0};
        }
        return *r;
    }
    // Spawns until the handle of `number` comes out.
    EntityHandle spawn_through(std::uint32_t number) {
        // Works because fresh numbers ascend. In an empty table, spawn_through(100) leaves 72 to
        // 100 live, 29 entities, and tests use the lower ones as well as the returned one.
        EntityHandle h = spawn();
        while (h.number < number && h.number != world::ENTITY_NUM_NONE) h = spawn();
        return h;
    }
    // Takes the whole free path, hooks and pending operations included. Tests that want the
    // table's part alone call release_entity_number instead.
    void free(EntityHandle h) { free_entity(table, no_records, h.number, h.generation); }
    // A value of another kind gives "?", so a wrong kind shows up as a failed text comparison and
    // as_atom is not called on it.
    std::string text_of(const Value& v) { return v.kind() == gsc::ValueKind::String ? atoms.text(v.as_atom()) : "?"; }
    // Fills HUD slot `slot` as the HUD element code does.
    EntityHandle place_hud(std::uint32_t slot) {
        HudElem e;
        e.script_struct = heap.alloc_struct();
        // The slab's own handle is turned into a table handle, so a HUD element can go through the
        // same calls as an entity.
        return EntityHandle::of(table.hud_slab().place(slot, std::move(e)));
    }

    EntityTable table;
    testing::EntityRecordHooksTesting no_records;
};

TEST_F(EntityTableTest, SpawnsHandOutOrdinaryNumbersInOrderUntilTheTableIsFull) {
    for (std::uint32_t n = FIRST_ORDINARY; n <= LAST_ORDINARY; ++n) {
        ASSERT_EQ(spawn(), (EntityHandle{n, 0}));
    }
    // Taken while the table is full, so the comparisons below show that a refused spawn counts no
    // access and leaves no script object behind in the heap.
    const std::uint64_t accesses = table.access_count();
    const std::size_t structs = heap.structs.size();

    Result<EntityHandle> full = table.spawn_entity(ctx);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(), "entity table full");
    EXPECT_EQ(table.access_count(), accesses);
    // The world's number directly follows the last ordinary one. The fresh counter stops there, so
    // a spawn does not hand out the world's number.
    EXPECT_EQ(table.next_fresh(), world::ENTITY_NUM_WORLD);
    EXPECT_TRUE(table.free_numbers().empty());
    EXPECT_EQ(heap.structs.size(), structs);
}

TEST_F(EntityTableTest, ASpawnedEntityStartsWithUndefinedCellsAndZeroPlacement) {
    const EntityHandle h = spawn();
    const GameEntity* e = table.get(h.number, h.generation);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->cells.size(), ENTITY_CELL_COUNT);
    for (std::size_t cell = 0; cell < ENTITY_CELL_COUNT; ++cell) {
        SCOPED_TRACE(cell);
        // These two cells begin as zero vectors while the others begin undefined. A client's init
        // differs: it leaves the origin undefined.
        if (cell == CELL_ORIGIN || cell == CELL_ANGLES) {
            EXPECT_EQ(e->cells[cell], Value::vector(math::Vec3{0, 0, 0}));
        } else {
            EXPECT_TRUE(e->cells[cell].is_undefined());
        }
    }
    EXPECT_FALSE(e->is_client());
    EXPECT_EQ(e->think.kind, THINK_NONE);
    EXPECT_EQ(e->shape, EntityShape::None);
    // A fresh spawn holds 0 here, not ENTITY_NUM_NONE. The none number is what a reference gets
    // when the entity it names is freed.
    EXPECT_EQ(e->ground_entity, 0u);
    EXPECT_EQ(e->flag_bytes, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    EXPECT_FALSE(e->kind_state.has_value());
    // The id is an index into the heap's structs, so being below the size means that the object
    // exists.
    EXPECT_LT(e->script_struct.id, heap.structs.size());
}

// Entities come and go while the scripts write their cells: whatever an
// entity freed before held, each new one starts as a fresh spawn does.
TEST_F(EntityTableTest, EntitiesSpawnedAfterFreedOnesCarryNoneOfTheirCells) {
    // The generator's sequence for a given seed is fixed by the C++ standard, so a failing step
    // can be reproduced.
    std::mt19937 random(124);
    std::vector<EntityHandle> live;
    std::size_t reused_numbers = 0;
    std::vector<bool> seen(LAST_ORDINARY + 1, false);
    for (int step = 0; step < 600; ++step) {
        // About one step in three frees something, so the number of live entities tends to grow.
        // At most 600 spawns can happen, fewer than the 950 ordinary numbers, so the table cannot
        // fill up during the run.
        if (!live.empty() && random() % 3 == 0) {
            const std::size_t k = random() % live.size();
            free(live[k]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        const EntityHandle h = spawn();
        ASSERT_NE(h.number, world::ENTITY_NUM_NONE);
        // Counts spawns whose number was handed out before; those are the spawns that could
        // inherit old cells.
        if (seen[h.number]) ++reused_numbers;
        seen[h.number] = true;
        GameEntity* e = table.get(h.number, h.generation);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->cells.size(), ENTITY_CELL_COUNT);
        for (std::size_t cell = 0; cell < ENTITY_CELL_COUNT; ++cell) {
            SCOPED_TRACE(cell);
            if (cell == CELL_ORIGIN || cell == CELL_ANGLES) {
                ASSERT_EQ(e->cells[cell], Value::vector(math::Vec3{0, 0, 0}));
            } else {
                ASSERT_TRUE(e->cells[cell].is_undefined());
            }
        }
        // The scripts write some of its cells before it goes.
        for (std::size_t cell = 0; cell < ENTITY_CELL_COUNT; ++cell) {
            // Writes integers from 1 to 1000 into about half the cells. Their kind is neither
            // undefined nor vector, so one that survives into the next entity fails the checks
            // above.
            if (random() % 2 == 0)
                e->cells[cell] = Value::integer(static_cast<std::int32_t>(random() % 1000) + 1);
        }
        live.push_back(h);
    }
    // Without enough reuse the cell checks would pass on untouched slots and prove little.
    EXPECT_GT(reused_numbers, 50u);
}

TEST_F(EntityTableTest, WithoutADelayAFreedNumberIsTakenBeforeAFreshOne) {
    table.set_reuse_delay_ms(RULES_COD1_1_1.entity_reuse_delay_ms);
    std::vector<EntityHandle> spawned;
    for (int i = 0; i < 9; ++i) spawned.push_back(spawn());
    // Nine spawns starting at 72 end at 80, so spawned[3] is 75 and the next fresh number is 81.
    ASSERT_EQ(spawned.back().number, 80u);
    free(spawned[3]);
    // The freed number comes back at generation 1, because the free moved the slot on from
    // generation 0. The queue is then empty and the next spawn falls back to a fresh number.
    EXPECT_EQ(spawn(), (EntityHandle{75, 1}));
    EXPECT_EQ(spawn(), (EntityHandle{81, 0}));
}

TEST_F(EntityTableTest, FreedNumbersAreReusedOldestFirst) {
    std::vector<EntityHandle> spawned;
    for (int i = 0; i < 5; ++i) spawned.push_back(spawn());
    // Frees 75 and then 73. The spawns return 75 first, which tells a queue apart from a search
    // for the lowest free number.
    free(spawned[3]);
    free(spawned[1]);
    EXPECT_EQ(spawn().number, spawned[3].number);
    EXPECT_EQ(spawn().number, spawned[1].number);
}

TEST_F(EntityTableTest, WithTheDelayAYoungNumberWaitsWhileFreshOnesRemain) {
    struct Case {
        const RulesProfile* profile;
        std::int32_t spawn_at;
        bool reused;
    };
    // The number is freed at clock 1000. For the delayed profiles an age of 499 still waits and an
    // age of exactly 500 is enough, so the limit itself counts as old enough. The last row is
    // reused at age 0.
    const Case cases[] = {
        {&RULES_COD2, 1400, false}, {&RULES_COD2, 1499, false}, {&RULES_COD2, 1500, true},
        {&RULES_COD4, 1400, false}, {&RULES_COD4, 1500, true},  {&RULES_UO, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "profile " << static_cast<int>(c.profile->profile) << " at " << c.spawn_at);
        // Each case needs its own table, since the clock, the queue and the fresh counter would
        // carry over from one case to the next.
        EntityTable fresh_table;
        fresh_table.set_reuse_delay_ms(c.profile->entity_reuse_delay_ms);
        std::vector<EntityHandle> spawned;
        for (int i = 0; i < 5; ++i) spawned.push_back(*fresh_table.spawn_entity(ctx));
        fresh_table.set_clock(1000);
        free_entity(fresh_table, no_records, spawned[2].number, spawned[2].generation);
        fresh_table.set_clock(c.spawn_at);
        const EntityHandle next = *fresh_table.spawn_entity(ctx);
        // Five spawns took 72 to 76, so the fresh choice is 77 and the freed number is 74.
        EXPECT_EQ(next.number, c.reused ? spawned[2].number : 77u);
        // A number that is too young stays in the queue and is looked at again by later spawns.
        EXPECT_EQ(fresh_table.free_numbers().size(), c.reused ? 0u : 1u);
    }
}

TEST_F(EntityTableTest, WithTheDelayAFreedNumberIsReusedAtOnceWhenNoFreshOneIsLeft) {
    table.set_reuse_delay_ms(RULES_COD4.entity_reuse_delay_ms);
    const EntityHandle last = spawn_through(LAST_ORDINARY);
    // This is the condition that switches the delay off: no fresh number is left to hand out in
    // place of the waiting one.
    ASSERT_EQ(table.next_fresh(), world::ENTITY_NUM_WORLD);
    table.set_clock(1000);
    free(last);
    // The number's age is 0, since the clock has not moved since the free, yet it is handed out
    // because the alternative would be a full table.
    EXPECT_EQ(spawn(), (EntityHandle{LAST_ORDINARY, 1}));
}

TEST_F(EntityTableTest, AnOldHandleNamesNothingAfterAFreeNorAfterReuse) {
    const EntityHandle old = spawn();
    free(old);
    EXPECT_EQ(table.get(old.number, old.generation), nullptr);
    EXPECT_EQ(table.entity_by_handle(old.number, old.generation), nullptr);
    EXPECT_FALSE(table.entity_handle_at(old.number).has_value());

    const EntityHandle reused = spawn();
    // The same number must come back for the rest of the test to mean anything: the old and the
    // new handle then differ in their generation alone.
    ASSERT_EQ(reused.number, old.number);
    EXPECT_NE(reused.generation, old.generation);
    EXPECT_EQ(table.get(old.number, old.generation), nullptr);
    EXPECT_NE(table.get(reused.number, reused.generation), nullptr);
    EXPECT_EQ(table.entity_handle_at(old.number), reused);

    // Releasing through the old handle leaves the new entity alone.
    table.release_entity_number(old.number, old.generation);
    free(old);
    EXPECT_NE(table.get(reused.number, reused.generation), nullptr);
}

TEST_F(EntityTableTest, LookupsOfNumbersThatNameNoEntityAnswerNone) {
    spawn_through(100);
    // Covers an empty client slot, an empty body slot, a number not handed out yet, the none
    // number, an empty HUD slot and numbers beyond the slabs. Generation 0 is current for an
    // untouched slot, so it is the missing entity and not a stale generation that gives null.
    for (std::uint32_t number : {0u, 64u, 500u, world::ENTITY_NUM_NONE, FIRST_HUD, 2047u, 2048u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(table.get(number, 0), nullptr);
        EXPECT_EQ(table.entity_by_handle(number, 0), nullptr);
        table.release_entity_number(number, 0);
    }
    EXPECT_EQ(table.get(world::ENTITY_NUM_WORLD, 0), nullptr);  // not built yet
    EXPECT_EQ(table.entity_at_number(FIRST_HUD + 1), nullptr);
    // The releases in the loop must not have disturbed a live entity.
    EXPECT_NE(table.get(100, 0), nullptr);
}

TEST_F(EntityTableTest, AnEarlyReleaseQueuesOnceAndTheNumberWaitsForTheFree) {
    const EntityHandle h100 = spawn_through(100);
    table.release_entity_number_early(h100.number, h100.generation);
    table.release_entity_number_early(h100.number, h100.generation);
    // The second call finds the number already queued early and adds nothing. The entity itself
    // stays live and can still be looked up.
    EXPECT_EQ(table.free_numbers().size(), 1u);
    EXPECT_NE(table.get(100, 0), nullptr);

    // The live head blocks the queue: a number freed behind it waits too.
    const EntityHandle h80{80, 0};
    free(h80);
    // A spawn looks at the front of the queue alone. The front is 100, still live, so a fresh
    // number is taken and 80 is not considered, though it is free.
    EXPECT_EQ(spawn().number, 101u);

    free(h100);
    // The count stays at two: 100 was queued by the early release, so its real free does not queue
    // it again.
    EXPECT_EQ(table.free_numbers().size(), 2u);
    // 100 keeps the place it got from the early release and comes out before 80, although it was
    // freed later.
    EXPECT_EQ(spawn(), (EntityHandle{100, 1}));
    EXPECT_EQ(spawn(), (EntityHandle{80, 1}));
    EXPECT_TRUE(table.free_numbers().empty());
}

TEST_F(EntityTableTest, AnEarlyReleaseIgnoresNumbersThatAreNotLiveOrdinaryEntities) {
    const EntityHandle h = spawn();
    ASSERT_TRUE(table.init_client_entity(ctx, 3, nullptr));
    // Four calls that must queue nothing: a wrong generation, a client's number, an empty slot and
    // the world's number before the world is built.
    table.release_entity_number_early(h.number, h.generation + 1);
    table.release_entity_number_early(3, 0);
    table.release_entity_number_early(200, 0);
    table.release_entity_number_early(world::ENTITY_NUM_WORLD, 0);
    EXPECT_TRUE(table.free_numbers().empty());
}

TEST_F(EntityTableTest, FreeingResetsEveryGroundEntityAndKindStateThatNamesTheNumber) {
    const EntityHandle player = spawn();
    const EntityHandle floor = spawn();
    const EntityHandle crate = spawn();
    const EntityHandle other = spawn();
    table.entity_by_handle(player.number, player.generation)->ground_entity = floor.number;
    table.entity_by_handle(crate.number, crate.generation)->ground_entity = floor.number;
    table.entity_by_handle(crate.number, crate.generation)->kind_state = KindState{floor.number, 2};
    // An entity that names itself serves as the control: its number is not the one being freed, so
    // its reference must survive.
    table.entity_by_handle(other.number, other.generation)->ground_entity = other.number;

    const std::uint64_t before = table.access_count();
    free(floor);
    // Resetting references in other entities goes through counted accesses, so a free raises the
    // count.
    EXPECT_GT(table.access_count(), before);
    EXPECT_EQ(table.get(player.number, player.generation)->ground_entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(table.get(crate.number, crate.generation)->ground_entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(table.get(crate.number, crate.generation)->kind_state->entity, world::ENTITY_NUM_NONE);
    EXPECT_EQ(table.get(other.number, other.generation)->ground_entity, other.number);
}

// The records that name the freed number sit in every word of the used
// bits: first and last of a word, a client slot, the slab's last ordinary
// number; the world's number is used but has no record in the slab.
TEST_F(EntityTableTest, FreeingResetsTheReferencesOfRecordsThroughoutTheSlab) {
    table.spawn_worldspawn(ctx);
    ASSERT_TRUE(table.init_client_entity(ctx, 5, nullptr));
    const EntityHandle target = spawn();
    std::vector<EntityHandle> holders{EntityHandle{5, table.generation(5)}};
    // reset_entity_slot fills a chosen number in place, so 700 can hold a record without hundreds
    // of spawns before it. The pairs 63 and 64, 127 and 128 lie on the two sides of a 64-bit word
    // boundary.
    for (const std::uint32_t n : {63u, 64u, 127u, 128u, 700u, LAST_ORDINARY})
        holders.push_back(table.reset_entity_slot(ctx, n));
    for (const EntityHandle& h : holders) {
        GameEntity* e = table.entity_by_handle(h.number, h.generation);
        e->ground_entity = target.number;
        e->kind_state = KindState{target.number, 2};
        // This field is a third kind of reference that a free has to reset, beside the ground
        // entity and the kind state.
        e->shown_only_to = target.number;
    }
    free(target);
    for (const EntityHandle& h : holders) {
        SCOPED_TRACE(h.number);
        const GameEntity* e = table.get(h.number, h.generation);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->ground_entity, world::ENTITY_NUM_NONE);
        EXPECT_EQ(e->kind_state->entity, world::ENTITY_NUM_NONE);
        EXPECT_EQ(e->shown_only_to, world::ENTITY_NUM_NONE);
    }
}

// Spawns, frees, client slots filled and emptied and slots reset, in a
// seeded order: after each step a number's current generation finds a
// record exactly while the number holds one, and the world's number only
// once the world is built; the walk of the live handles agrees.
TEST_F(EntityTableTest, GetFindsARecordExactlyWhileTheNumberHoldsOne) {
    std::mt19937 random(239);
    // The model of the table: whether each number should hold a record, updated beside every
    // operation below.
    std::vector<bool> live(SLAB_SIZE, false);
    std::vector<std::uint32_t> ordinary;
    for (int step = 0; step < 600; ++step) {
        // Five equally likely operations. A free that finds no ordinary number to free falls
        // through to the last branch and resets a slot instead.
        const std::uint32_t pick = random() % 5;
        if (pick == 0) {
            const EntityHandle h = spawn();
            live[h.number] = true;
            ordinary.push_back(h.number);
        } else if (pick == 1 && !ordinary.empty()) {
            const std::size_t at = random() % ordinary.size();
            const std::uint32_t n = ordinary[at];
            ordinary.erase(ordinary.begin() + static_cast<std::ptrdiff_t>(at));
            if (live[n]) free(EntityHandle{n, table.generation(n)});
            live[n] = false;
        } else if (pick == 2) {
            const std::uint32_t client = random() % CLIENT_SLOT_COUNT;
            ASSERT_TRUE(table.init_client_entity(ctx, client, nullptr));
            live[client] = true;
        } else if (pick == 3) {
            const std::uint32_t client = random() % CLIENT_SLOT_COUNT;
            table.free_client_slot(client);
            live[client] = false;
        } else {
            // May pick a client, body or ordinary number, so slots become filled that no spawn
            // handed out.
            const std::uint32_t n = random() % world::ENTITY_NUM_WORLD;
            table.reset_entity_slot(ctx, n);
            live[n] = true;
        }
        // Building the world halfway lets the checks see its number empty in the earlier steps and
        // filled in the later ones.
        if (step == 300) {
            table.spawn_worldspawn(ctx);
            live[world::ENTITY_NUM_WORLD] = true;
        }
        for (std::uint32_t n = 0; n < SLAB_SIZE; ++n) {
            // Asks with the number's current generation, so a null answer can only mean an empty
            // slot and not a stale handle.
            const bool found = table.get(n, table.generation(n)) != nullptr;
            if (found != live[n]) {
                ADD_FAILURE() << "step " << step << ", number " << n << ": found " << found;
                // Ends the test at the first difference, since the numbers after it and the later
                // steps would only repeat the failure.
                return;
            }
            EXPECT_EQ(table.entity_handle_at(n).has_value(), live[n]);
        }
        // The walk of the live handles names the same numbers, the world's
        // aside, each at its current generation.
        std::vector<EntityHandle> handles;
        table.collect_live_entity_handles(Slab::Entities, handles);
        std::vector<EntityHandle> expected;
        for (std::uint32_t n = 0; n < SLAB_SIZE; ++n) {
            if (live[n] && n != world::ENTITY_NUM_WORLD) expected.push_back(EntityHandle{n, table.generation(n)});
        }
        ASSERT_EQ(handles, expected) << "step " << step;
    }
}

TEST_F(EntityTableTest, TheWorldIsBuiltOnceAndAlwaysNamedTheSame) {
    const EntityHandle first = table.spawn_worldspawn(ctx);
    const GameEntity* world = table.get(world::ENTITY_NUM_WORLD, 0);
    ASSERT_NE(world, nullptr);
    // The object's id is copied before the second build, so that the later lookup can be compared
    // with it.
    const gsc::StructId world_struct = world->script_struct;
    const std::size_t structs = heap.structs.size();
    EXPECT_EQ(text_of(world->cells.at(CELL_CLASSNAME)), "worldspawn");

    // A second build returns the existing handle and allocates no further script object. Scripts
    // that hold the world's object therefore keep a valid one.
    EXPECT_EQ(table.spawn_worldspawn(ctx), first);
    EXPECT_EQ(first, (EntityHandle{world::ENTITY_NUM_WORLD, 0}));
    EXPECT_EQ(table.get(world::ENTITY_NUM_WORLD, 0)->script_struct, world_struct);
    EXPECT_EQ(heap.structs.size(), structs);

    // Nothing frees the world.
    table.release_entity_number(world::ENTITY_NUM_WORLD, 0);
    free(first);
    EXPECT_NE(table.get(world::ENTITY_NUM_WORLD, 0), nullptr);
    EXPECT_EQ(table.entity_handle_at(world::ENTITY_NUM_WORLD), first);
}

TEST_F(EntityTableTest, AClientSlotBeyondTheClientsIsRefused) {
    const std::uint64_t before = table.access_count();
    // Client numbers run from 0 to CLIENT_SLOT_COUNT - 1, so this is the first one out of range.
    // The refusal must leave the access count and the slot as they were.
    Result<EntityHandle> r = table.init_client_entity(ctx, CLIENT_SLOT_COUNT, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "client slot out of range");
    EXPECT_EQ(table.access_count(), before);
    EXPECT_EQ(table.get(CLIENT_SLOT_COUNT, 0), nullptr);
}

TEST_F(EntityTableTest, ReinitialisingALiveClientKeepsItsObjectAndResetsItsCells) {
    const EntityHandle first = *table.init_client_entity(ctx, 5, nullptr);
    GameEntity* e = table.entity_by_handle(first.number, first.generation);
    ASSERT_NE(e, nullptr);
    // These two ids tell apart what must survive a second init, the script object, from what must
    // be replaced, the pers array.
    const gsc::StructId object = e->script_struct;
    const gsc::ArrayId old_pers = e->client_cells->at(CLIENT_PERS).as_array();
    // Fills cells with values that differ from their starting ones, so each check below can fail
    // if the init skips a cell.
    e->cells.at(CELL_CLASSNAME) = Value::string(atoms.intern_exact("player"));
    e->client_cells->at(CLIENT_SESSIONTEAM) = Value::string(atoms.intern_exact("axis"));
    e->client_cells->at(CLIENT_SPECTATORCLIENT) = Value::integer(3);
    e->client_cells->at(CLIENT_SCORE) = Value::integer(12);
    e->client_cells->at(CLIENT_ARCHIVETIME) = Value::number(4.5f);
    e->client_cells->at(CLIENT_NAME) = Value::string(atoms.intern_exact("Pvt. Ryan"));

    // The saved tree as a level change carries it: pers["kills"] = 4.
    const gsc::ArrayId saved = ctx.new_array();
    ctx.array_set(saved, gsc::ArrayKey::str_key(atoms.intern_exact("kills")), Value::integer(4));
    const gsc::vm::LiftedTree tree = gsc::vm::lift_array(heap, atoms, saved);

    const EntityHandle again = *table.init_client_entity(ctx, 5, &tree);
    // The whole handle is equal, generation included, so handles held from before the second init
    // still find this client. A reset of a live slot, by contrast, makes a new generation.
    EXPECT_EQ(again, first);
    const GameEntity* c = table.get(first.number, first.generation);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->script_struct, object);
    EXPECT_EQ(text_of(c->cells.at(CELL_CLASSNAME)), "noclass");
    // Unlike a spawned entity, whose origin is a zero vector, an initialised client has no origin
    // yet.
    EXPECT_TRUE(c->cells.at(CELL_ORIGIN).is_undefined());
    const std::vector<Value>& cells = *c->client_cells;
    ASSERT_EQ(cells.size(), CLIENT_CELL_COUNT);
    EXPECT_TRUE(cells[CLIENT_NAME].is_undefined());
    EXPECT_EQ(text_of(cells[CLIENT_SESSIONTEAM]), "spectator");
    EXPECT_EQ(text_of(cells[CLIENT_SESSIONSTATE]), "spectator");
    for (std::size_t i : {CLIENT_MAXHEALTH, CLIENT_HANDICAP, CLIENT_SCORE, CLIENT_DEATHS}) {
        EXPECT_EQ(cells[i], Value::integer(0)) << i;
    }
    for (std::size_t i : {CLIENT_STATUSICON, CLIENT_HEADICON, CLIENT_HEADICONTEAM}) {
        EXPECT_TRUE(cells[i].is_undefined()) << i;
    }
    // The starting value is -1 and not 0, because 0 is itself a client number.
    EXPECT_EQ(cells[CLIENT_SPECTATORCLIENT], Value::integer(-1));
    // The zero is a float here, while the score and health cells above hold integer zeros. The
    // comparison depends on the kind as well as the value.
    EXPECT_EQ(cells[CLIENT_ARCHIVETIME], Value::number(0.0f));
    ASSERT_EQ(cells[CLIENT_PERS].kind(), gsc::ValueKind::Array);
    const gsc::ArrayId pers = cells[CLIENT_PERS].as_array();
    // The init builds a new array from the lifted tree. It shares neither the array the client had
    // before nor the one the tree was lifted from, so later writes to pers leave both unchanged.
    EXPECT_NE(pers, old_pers);
    EXPECT_NE(pers, saved);
    EXPECT_EQ(heap.array_len(pers), 1u);
    EXPECT_EQ(heap.array_get(pers, gsc::ArrayKey::str_key(atoms.intern_exact("kills"))), Value::integer(4));
}

TEST_F(EntityTableTest, AClientSlotThatHeldNoClientGetsANewObject) {
    // The slot is filled with an entity that is not a client. An init keeps the script object of a
    // live client only, so here it must allocate a new one.
    const EntityHandle body = table.reset_entity_slot(ctx, 7);
    const gsc::StructId old_struct = table.get(body.number, body.generation)->script_struct;
    const EntityHandle client = *table.init_client_entity(ctx, 7, nullptr);
    EXPECT_NE(table.get(client.number, client.generation)->script_struct, old_struct);
    // With no saved tree, pers is still an array, just an empty one.
    EXPECT_TRUE(heap.array_len(table.get(7, client.generation)->client_cells->at(CLIENT_PERS).as_array()) == 0);
}

TEST_F(EntityTableTest, FreeingAClientSlotBumpsItsGenerationWithoutQueueing) {
    const EntityHandle c = *table.init_client_entity(ctx, 2, nullptr);
    table.free_client_slot(2);
    EXPECT_EQ(table.get(c.number, c.generation), nullptr);
    // The old handle goes stale through the generation. The number is not queued, because client
    // numbers are chosen by the caller and are not handed out by a spawn.
    EXPECT_EQ(table.generation(2), c.generation + 1);
    EXPECT_TRUE(table.free_numbers().empty());
    // A number past the clients is ignored: the generation of the slot it would hit stays at 0.
    table.free_client_slot(CLIENT_SLOT_COUNT);
    EXPECT_EQ(table.generation(CLIENT_SLOT_COUNT), 0u);
}

TEST_F(EntityTableTest, ResettingABodySlotMakesANewGenerationNamedNoclass) {
    const EntityHandle first = table.reset_entity_slot(ctx, 66);
    // Resetting an empty slot keeps its generation at 0. The second reset finds a live entity and
    // moves on to 1, which makes the first handle stale.
    EXPECT_EQ(first, (EntityHandle{66, 0}));
    const EntityHandle second = table.reset_entity_slot(ctx, 66);
    EXPECT_EQ(second, (EntityHandle{66, 1}));
    EXPECT_EQ(table.get(first.number, first.generation), nullptr);
    EXPECT_EQ(text_of(table.get(66, 1)->cells.at(CELL_CLASSNAME)), "noclass");
    EXPECT_TRUE(table.free_numbers().empty());
    // The world's slot must not be reset in place, and an attempt raises an error instead of
    // replacing the entity.
    EXPECT_THROW(table.reset_entity_slot(ctx, world::ENTITY_NUM_WORLD), InternalError);
}

// One row of the table below: the action and its time before the call, the time t of the call,
// what the call returns, and the action and time it leaves behind. An empty result means that the
// caller has nothing to do.
struct ThinkCase {
    const char* name;
    Think think;
    std::int32_t next_think;
    std::int32_t t;
    std::optional<Think> result;
    Think think_after;
    std::int32_t next_think_after;
};

TEST_F(EntityTableTest, TimedActionsRunByKind) {
    // A kind 6 action carries its end time as the bits of a float. With 1500.5 the call at 1500 is
    // still too early and rearms for 1600, which is t + 100, while the call at 1501 is past it and
    // returns a free.
    const std::uint32_t half = std::bit_cast<std::uint32_t>(1500.5f);
    // An action is due when its time is not 0 and not later than t. Kinds 2 and 3 are left
    // untouched even when due, since other code runs them. The remaining due kinds are cleared to
    // Think{} with time 0, except for a kind 6 that rearms. Of those cleared, kinds 0, 7 and 9
    // come back as they were, kind 6 comes back as a free, and kinds 1 and 5 return nothing.
    const ThinkCase cases[] = {
        {"none", Think{}, 500, 1000, std::nullopt, Think{}, 500},
        {"kind 2 is the respawn's", Think{2, 9}, 500, 1000, std::nullopt, Think{2, 9}, 500},
        {"kind 3 is the map spawn's", Think{3, 9}, 500, 1000, std::nullopt, Think{3, 9}, 500},
        {"not armed", Think{0, 9}, 0, 1000, std::nullopt, Think{0, 9}, 0},
        {"not due", Think{0, 9}, 1001, 1000, std::nullopt, Think{0, 9}, 1001},
        {"free", Think{0, 9}, 1000, 1000, Think{0, 9}, Think{}, 0},
        {"drop protection ends", Think{1, 0}, 1000, 1000, std::nullopt, Think{}, 0},
        {"kind 5 is consumed", Think{5, 3}, 900, 1000, std::nullopt, Think{}, 0},
        {"kind 6 before its time", Think{6, half}, 1000, 1500, std::nullopt, Think{6, half}, 1600},
        {"kind 6 after its time", Think{6, half}, 1000, 1501, Think{0, 0}, Think{}, 0},
        {"spawner drop", Think{7, 44}, 1000, 1000, Think{7, 44}, Think{}, 0},
        {"unknown kind", Think{9, 8}, 1000, 1000, Think{9, 8}, Think{}, 0},
    };
    for (const ThinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityHandle h = spawn();
        GameEntity* e = table.entity_by_handle(h.number, h.generation);
        e->think = c.think;
        e->next_think = c.next_think;
        // Gives every case a kind state with client 5, so that the last check can tell whether the
        // action cleared it.
        e->kind_state = KindState{world::ENTITY_NUM_NONE, 5};
        EXPECT_EQ(table.run_due_think(h.number, h.generation, c.t), c.result);
        EXPECT_EQ(e->think, c.think_after);
        EXPECT_EQ(e->next_think, c.next_think_after);
        // Ending the drop protection, kind 1, is the one action here that removes the client from
        // the kind state.
        EXPECT_EQ(e->kind_state->client.has_value(), c.think.kind != 1);
    }
}

TEST_F(EntityTableTest, AnExpiringActionRearmsUntilItsTimeHasPassedThenFrees) {
    const EntityHandle h = spawn();
    GameEntity* e = table.entity_by_handle(h.number, h.generation);
    // The second value is the time to outlast. Each run before that moves the next time 100 past
    // t: 1900 gives 2000, and 2000 gives 2100 because reaching the time is not yet passing it.
    e->think = Think{4, 2000};
    e->next_think = 1900;

    EXPECT_EQ(table.run_due_think(h.number, h.generation, 1900), std::nullopt);
    EXPECT_EQ(e->think, (Think{4, 2000}));
    EXPECT_EQ(e->next_think, 2000);
    EXPECT_EQ(table.run_due_think(h.number, h.generation, 2000), std::nullopt);
    EXPECT_EQ(e->think, (Think{4, 2000}));
    EXPECT_EQ(e->next_think, 2100);
    EXPECT_EQ(table.run_due_think(h.number, h.generation, 2100), std::nullopt);
    // At 2100 the time has passed, but the entity is not freed yet. The action turns into a free
    // that is armed for 2200, so the call at 2150 does nothing.
    EXPECT_EQ(e->think, (Think{0, 2000}));
    EXPECT_EQ(e->next_think, 2200);
    EXPECT_EQ(table.run_due_think(h.number, h.generation, 2150), std::nullopt);

    // The table only reports that the free is due. The caller has to carry it out, as the next
    // line does.
    const std::optional<Think> due = table.run_due_think(h.number, h.generation, 2200);
    EXPECT_EQ(due, (Think{0, 2000}));
    free(h);
    EXPECT_EQ(table.get(h.number, h.generation), nullptr);
    // A handle that went stale through the free runs no action.
    EXPECT_EQ(table.run_due_think(h.number, h.generation, 2300), std::nullopt);
}

// Eight body records, each held; a clear outside them raises.
class BodyRecords : public testing::EntityRecordHooksTesting {
public:
    void clear_body_record(std::uint32_t record) override { at(held, record) = false; }
    std::array<bool, BODY_RECORD_COUNT> held{true, true, true, true, true, true, true, true};
};

TEST_F(EntityTableTest, OnlyTheBodyQueueNumbersClearABodyRecord) {
    BodyRecords bodies;
    const EntityHandle h100 = spawn_through(100);
    const EntityHandle world = table.spawn_worldspawn(ctx);
    const EntityHandle hud = place_hud(3);
    const std::array<bool, BODY_RECORD_COUNT> all_held = bodies.held;

    // None of these three numbers has a body record. A hook call with a record worked out from one
    // of them would lie outside the eight and raise an error, which these lines would report.
    EXPECT_NO_THROW(free_entity(table, bodies, h100.number, h100.generation));
    // The world cannot be freed, so this call must neither touch a body record nor raise.
    EXPECT_NO_THROW(free_entity(table, bodies, world.number, world.generation));
    EXPECT_NO_THROW(free_entity(table, bodies, hud.number, hud.generation));
    EXPECT_EQ(bodies.held, all_held);
    // The same free call handles HUD handles: the element is gone and its slot has moved on by one
    // generation.
    EXPECT_EQ(table.hud_elem(hud.number, hud.generation), nullptr);
    EXPECT_EQ(table.hud_generation(3), hud.generation + 1);

    const EntityHandle body = table.reset_entity_slot(ctx, 70);
    free_entity(table, bodies, body.number, body.generation);
    std::array<bool, BODY_RECORD_COUNT> expected = all_held;
    // The record is the body's place among the body numbers, which start at 64: 70 - 64 = 6.
    expected[6] = false;
    EXPECT_EQ(bodies.held, expected);
    EXPECT_EQ(table.get(body.number, body.generation), nullptr);
    EXPECT_TRUE(table.free_numbers().size() == 1u);  // 100 only: bodies are not queued
}

// Records every hook call in order.
class StepLog : public testing::EntityRecordHooksTesting {
public:
    void remove_temp_entities(EntityHandle) override { steps.push_back("temp"); }
    void remove_spawner_and_turret(EntityHandle) override { steps.push_back("spawner+turret"); }
    void remove_vehicle_record(EntityHandle) override { steps.push_back("vehicle"); }
    void clear_client_references(EntityHandle) override { steps.push_back("clients"); }
    void remove_cod4_records(EntityHandle) override { steps.push_back("cod4"); }
    void remove_trigger_records(EntityHandle) override { steps.push_back("trigger"); }
    void unlink_from_area_tree(EntityHandle) override { steps.push_back("unlink"); }
    void remove_placed_model(EntityHandle) override { steps.push_back("placed"); }
    void remove_mover_and_link(EntityHandle) override { steps.push_back("mover+link"); }
    void reset_client_entity_numbers(std::uint32_t) override { steps.push_back("client numbers"); }
    void clear_body_record(std::uint32_t) override { steps.push_back("body"); }
    std::vector<std::string> steps;
};

TEST_F(EntityTableTest, FreeingWalksTheHostRecordsInOrder) {
    const std::vector<std::string> common_head{"temp", "spawner+turret", "vehicle", "clients", "cod4", "trigger"};
    const std::vector<std::string> common_tail{"placed", "mover+link", "client numbers"};
    // Builds the expected step list. The middle part is where the area tree unlink belongs, and
    // the end part is where the body step belongs, after all the others.
    const auto with = [&](std::vector<std::string> middle, std::vector<std::string> end) {
        std::vector<std::string> all = common_head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), common_tail.begin(), common_tail.end());
        all.insert(all.end(), end.begin(), end.end());
        return all;
    };

    StepLog entity_log;
    const EntityHandle e = spawn();
    free_entity(table, entity_log, e.number, e.generation);
    // An ordinary entity is unlinked from the area tree but has no body record.
    EXPECT_EQ(entity_log.steps, with({"unlink"}, {}));

    StepLog client_log;
    const EntityHandle c = *table.init_client_entity(ctx, 1, nullptr);
    free_entity(table, client_log, c.number, c.generation);
    // A client gets neither the unlink nor the body step.
    EXPECT_EQ(client_log.steps, with({}, {}));

    StepLog body_log;
    const EntityHandle b = table.reset_entity_slot(ctx, 64);
    free_entity(table, body_log, b.number, b.generation);
    EXPECT_EQ(body_log.steps, with({"unlink"}, {"body"}));

    // The freed number's current handle still walks the steps; the handle
    // it had while live is stale and walks none.
    StepLog free_log;
    // After the free, the slot's current generation names an empty slot. That handle is not stale,
    // so the steps run, but with no entity there the unlink is left out.
    free_entity(table, free_log, e.number, table.generation(e.number));
    EXPECT_EQ(free_log.steps, with({}, {}));
    StepLog stale_log;
    free_entity(table, stale_log, e.number, e.generation);
    EXPECT_TRUE(stale_log.steps.empty());
}

// The number of a stale handle belongs to whatever holds it now: freeing
// through the old handle releases nothing and resets no reference to it.
TEST_F(EntityTableTest, AStaleHandleFreesNothingAndTouchesNothing) {
    // Builds three pairs in which a stale and a live handle share a number, each pair through a
    // different path: a client slot freed and filled again, a body slot reset twice, and a HUD
    // slot released and placed again.
    const EntityHandle old_client = *table.init_client_entity(ctx, 1, nullptr);
    table.free_client_slot(1);
    const EntityHandle client = *table.init_client_entity(ctx, 1, nullptr);
    ASSERT_NE(client.generation, old_client.generation);
    const EntityHandle old_body = table.reset_entity_slot(ctx, 65);
    const EntityHandle body = table.reset_entity_slot(ctx, 65);
    const EntityHandle old_hud = place_hud(3);
    table.release_entity_number(old_hud.number, old_hud.generation);
    const EntityHandle hud = place_hud(3);
    const EntityHandle rider = spawn();
    GameEntity& r = *table.get(rider.number, rider.generation);

    struct Case {
        EntityHandle stale;
        EntityHandle live;
    };
    for (const Case& c : {Case{old_client, client}, Case{old_body, body}, Case{old_hud, hud}}) {
        SCOPED_TRACE(c.stale.number);
        // The rider refers to the number, which now means the live holder. Resetting this
        // reference through the stale handle would cut the rider off from an entity that still
        // exists.
        r.ground_entity = c.stale.number;
        r.kind_state = KindState{};
        r.kind_state->entity = c.stale.number;
        const std::uint64_t accesses = table.access_count();
        StepLog log;
        free_entity(table, log, c.stale.number, c.stale.generation);
        EXPECT_TRUE(log.steps.empty());
        EXPECT_TRUE(table.alive(c.live.number, c.live.generation));
        EXPECT_EQ(r.ground_entity, c.stale.number);
        EXPECT_EQ(r.kind_state->entity, c.stale.number);
        // Looking for references to reset would count accesses, so an equal count shows that the
        // free stopped before that walk.
        EXPECT_EQ(table.access_count(), accesses);
    }
    // A number past both slabs is no handle at all.
    StepLog past;
    EXPECT_NO_THROW(free_entity(table, past, 5000, 0));
    EXPECT_TRUE(past.steps.empty());
}

TEST_F(EntityTableTest, PendingOperationsRunLastAndMayFreeAgain) {
    const EntityHandle a = spawn();
    const EntityHandle b = spawn();
    const EntityHandle c = spawn();
    std::vector<std::string> ran;
    // Dropped with its entity: it must never see the freed handle.
    table.pending_entity_ops().push_back(
        PendingEntityOp{a, [&](EntityTable&, EntityRecordHooks&) { ran.push_back("a"); }});
    // Sees `a` already released, frees `b`, whose own run finds the queue
    // empty, and queues one more for the next run.
    table.pending_entity_ops().push_back(PendingEntityOp{c, [&](EntityTable& t, EntityRecordHooks& hooks) {
        ran.push_back(t.get(a.number, a.generation) == nullptr ? "c after a" : "c before a");
        free_entity(t, hooks, b.number, b.generation);
        t.pending_entity_ops().push_back(
            PendingEntityOp{c, [&](EntityTable&, EntityRecordHooks&) { ran.push_back("later"); }});
    }});

    // The free releases `a` first and then takes the pending operations. The one that belongs to
    // `a` is dropped, and the one for `c` runs, because `c` is still live.
    free(a);
    EXPECT_EQ(ran, (std::vector<std::string>{"c after a"}));
    EXPECT_EQ(table.get(b.number, b.generation), nullptr);
    // An operation queued while the others run is kept for the next run, so an operation that
    // queues itself again cannot loop forever.
    ASSERT_EQ(table.pending_entity_ops().size(), 1u);

    // Runs the remaining operation without another free. The operations refer to this test's local
    // variables, so they have to run before the test ends.
    take_pending_entity_ops(table, no_records);
    EXPECT_EQ(ran, (std::vector<std::string>{"c after a", "later"}));
    EXPECT_TRUE(table.pending_entity_ops().empty());
}

TEST_F(EntityTableTest, OnlyAccessesToCurrentFirstSlabEntitiesCount) {
    const EntityHandle e = spawn();
    table.spawn_worldspawn(ctx);
    const EntityHandle hud = place_hud(0);
    const std::uint64_t start = table.access_count();

    // Four lookups that must not count: a plain get, the world, a HUD element and a stale
    // generation.
    table.get(e.number, e.generation);
    table.entity_by_handle(world::ENTITY_NUM_WORLD, 0);
    table.entity_by_handle(hud.number, hud.generation);
    table.entity_by_handle(e.number, e.generation + 1);
    EXPECT_EQ(table.access_count(), start);

    table.entity_by_handle(e.number, e.generation);
    // Counts although it finds no entity: the count depends on the number and its current
    // generation, not on the result. With the line before it, that makes two.
    table.entity_by_handle(300, 0);  // current generation of a free slot
    EXPECT_EQ(table.access_count(), start + 2);

    // Field writes are counted per field, apart from the access count. The list grows to reach the
    // highest field written, so field 19 gives 20 entries and the unused ones hold 0.
    EXPECT_NE(table.entity_for_field_write(e.number, e.generation, 19), nullptr);
    table.entity_for_field_write(e.number, e.generation, 19);
    EXPECT_EQ(table.access_count(), start + 2);
    ASSERT_EQ(table.field_write_counts().size(), 20u);
    EXPECT_EQ(table.field_write_counts()[19], 2u);
    EXPECT_EQ(table.field_write_counts()[0], 0u);

    // A HUD handle gets no entity for a field write, even though the element itself is live.
    EXPECT_EQ(table.entity_for_field_write(hud.number, hud.generation, 3), nullptr);
    EXPECT_NE(table.hud_elem(hud.number, hud.generation), nullptr);
    EXPECT_EQ(table.field_write_counts().size(), 20u);
}

TEST_F(EntityTableTest, LiveHandlesAreCollectedInAscendingNumberPerSlab) {
    const EntityHandle a = spawn();
    const EntityHandle b = spawn();
    const EntityHandle c = *table.init_client_entity(ctx, 4, nullptr);
    free(a);
    table.spawn_worldspawn(ctx);
    const EntityHandle h9 = place_hud(9);
    const EntityHandle h2 = place_hud(2);

    // Starts with an unrelated handle to show that the call replaces the contents of the list and
    // does not append to them.
    std::vector<EntityHandle> out{EntityHandle{1, 1}};
    table.collect_live_entity_handles(Slab::Entities, out);
    // Client 4 comes before `b`, since the order follows the number and not the time of creation.
    // The freed `a` and the world are left out.
    EXPECT_EQ(out, (std::vector<EntityHandle>{c, b}));
    table.collect_live_entity_handles(Slab::Hud, out);
    EXPECT_EQ(out, (std::vector<EntityHandle>{h2, h9}));
}

// The live handles over seeded spawns, frees, early releases, client slots
// and a world: each number with a record, in ascending order, as the
// lookup of every number by itself finds them.
TEST_F(EntityTableTest, LiveHandlesAreTheNumbersThatNameAnEntity) {
    std::mt19937 random(9127);
    std::vector<EntityHandle> live;
    std::vector<EntityHandle> out;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t pick = random() % 100;
        // Out of 100, about 45 rounds spawn and 35 free. At 900 tracked entities a spawn round
        // falls through to a free, which keeps the run below the 950 ordinary numbers.
        if (pick < 45 && live.size() < 900) {
            live.push_back(spawn());
        } else if (pick < 80 && !live.empty()) {
            const std::size_t i = random() % live.size();
            free(live[i]);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (pick < 85 && !live.empty()) {
            // The entity stays in the list, because an early release does not end it; a later
            // round may still free it.
            const EntityHandle h = live[random() % live.size()];
            table.release_entity_number_early(h.number, h.generation);
        } else if (pick < 92) {
            ASSERT_TRUE(table.init_client_entity(ctx, random() % 64, nullptr));
        } else if (pick < 97) {
            table.free_client_slot(random() % 64);
        } else {
            table.spawn_worldspawn(ctx);
        }
        // Compares every seventh round only, as each comparison looks up every number of the slab.
        if (round % 7 != 0) continue;
        std::vector<EntityHandle> expected;
        for (std::uint32_t n = 0; n < SLAB_SIZE; ++n) {
            if (n == world::ENTITY_NUM_WORLD) continue;
            if (const std::optional<EntityHandle> h = table.entity_handle_at(n)) expected.push_back(*h);
        }
        table.collect_live_entity_handles(Slab::Entities, out);
        ASSERT_EQ(out, expected);
    }
}

TEST_F(EntityTableTest, HeadIconsComeFromTheClientCells) {
    const EntityHandle c = *table.init_client_entity(ctx, 6, nullptr);
    // The pair holds the icon and then the team. Cells that are still undefined read as 0.
    EXPECT_EQ(client_head_icon(table, 6), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    GameEntity* e = table.entity_by_handle(c.number, c.generation);
    e->client_cells->at(CLIENT_HEADICON) = Value::integer(7);
    e->client_cells->at(CLIENT_HEADICONTEAM) = Value::integer(6);
    // The icon comes through unchanged, but the team cell 6 comes back as 2, so the team value is
    // translated on its way.
    EXPECT_EQ(client_head_icon(table, 6), (std::pair<std::uint32_t, std::uint32_t>{7, 2}));
    // A float is not taken as an icon even when it is a whole number: the icon becomes 0 while the
    // team is still reported.
    e->client_cells->at(CLIENT_HEADICON) = Value::number(7.0f);
    EXPECT_EQ(client_head_icon(table, 6), (std::pair<std::uint32_t, std::uint32_t>{0, 2}));

    const EntityHandle plain = spawn();
    // An entity that is not a client, an empty client slot and a number outside the entity slab
    // all give zeros and no error.
    EXPECT_EQ(client_head_icon(table, plain.number), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(client_head_icon(table, 7), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(client_head_icon(table, FIRST_HUD), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
}

TEST_F(EntityTableTest, APlacedModelIsALiveBrushEntityWithoutAnInlineModel) {
    world::CollisionWorld world;
    struct Case {
        EntityShape shape;
        std::optional<std::uint32_t> model;
        bool placed;
    };
    // A brush entity counts without a model, and a brush model counts with model 0 but not with
    // model 3. The other shapes do not count.
    const Case cases[] = {
        {EntityShape::BrushEntity, std::nullopt, true}, {EntityShape::BrushModel, 0u, true},
        {EntityShape::BrushModel, 3u, false},           {EntityShape::Model, std::nullopt, false},
        {EntityShape::None, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shape));
        const EntityHandle h = spawn();
        GameEntity* e = table.entity_by_handle(h.number, h.generation);
        e->shape = c.shape;
        e->collision_model = c.model;
        EXPECT_EQ(has_placed_model(table, &world, h.number, h.generation), c.placed);
        // Without a collision world nothing is placed, whatever the shape.
        EXPECT_FALSE(has_placed_model(table, nullptr, h.number, h.generation));
        free(h);
        EXPECT_FALSE(has_placed_model(table, &world, h.number, h.generation));
    }
}

TEST_F(EntityTableTest, OnlyEntityValuesAreNotedInTheHeap) {
    // All three values carry 90, so it is the kind of the value and not its number that decides.
    // One entry in the heap is expected.
    note_entity_value(ctx, Value::entity(gsc::EntId{90, 3}));
    note_entity_value(ctx, Value::integer(90));
    note_entity_value(ctx, Value::structure(gsc::StructId{90}));
    EXPECT_TRUE(heap.entity_ref_registered(90, 3));
    EXPECT_EQ(heap.entity_refs.size(), 1u);
}

TEST(EntityHandleTest, PacksTheNumberLowAndTheGenerationHigh) {
    const EntityHandle h{1029, 7};
    // The number 1029 is 0x405 and fills the low 32 bits, and generation 7 sits in the high 32
    // bits.
    EXPECT_EQ(h.packed(), 0x0000000700000405ull);
    EXPECT_EQ(EntityHandle::unpack(h.packed()), h);
    EXPECT_EQ(EntityHandle::of(h.ent_id()), h);
}

// The number `next_used_number` answers, found one number at a time.
std::uint32_t next_used_by_scan(const EntityTable& table, std::uint32_t from) {
    // Starts at `from` itself and includes the world once it is built. When nothing is found, or
    // `from` is already past the slab, the answer is SLAB_SIZE.
    for (std::uint32_t n = from; n < SLAB_SIZE; ++n) {
        if (table.entity_handle_at(n)) return n;
    }
    return SLAB_SIZE;
}

TEST_F(EntityTableTest, NextUsedNumberFollowsEverySpawnFreeAndResetOfSeededRuns) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        EntityTable t;
        std::mt19937 rng(seed);
        const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        const auto check = [&] {
            for (std::uint32_t from :
                 {0u, 1u, 63u, 64u, 71u, 72u, 127u, 128u, 1021u, 1022u, 1023u, 1024u, 5000u}) {
                // The starting points are chosen at the edges: word boundaries at 63 and 64 and at
                // 127 and 128, the last body and first ordinary number at 71 and 72, the end of
                // the slab, and a number far beyond it.
                ASSERT_EQ(t.next_used_number(from), next_used_by_scan(t, from)) << from;
            }
            for (int k = 0; k < 8; ++k) {
                // The + 1 lets the draw reach SLAB_SIZE, the first number past the end.
                const std::uint32_t from = draw(SLAB_SIZE + 1);
                ASSERT_EQ(t.next_used_number(from), next_used_by_scan(t, from)) << from;
            }
        };
        // The empty table is checked too, before any step has filled a slot.
        check();
        for (int step = 0; step < 600; ++step) {
            const std::uint32_t what = draw(100);
            const std::uint32_t n = draw(SLAB_SIZE);
            if (what < 40) {
                (void)t.spawn_entity(ctx);
            } else if (what < 50) {
                if (n != world::ENTITY_NUM_WORLD) t.init_entity(ctx, n);
            } else if (what < 80) {
                if (const std::optional<EntityHandle> h = t.entity_handle_at(n)) {
                    t.release_entity_number(h->number, h->generation);
                }
            } else if (what < 86) {
                (void)t.init_client_entity(ctx, n % CLIENT_SLOT_COUNT, nullptr);
            } else if (what < 90) {
                t.free_client_slot(n % CLIENT_SLOT_COUNT);
            } else if (what < 95) {
                if (n < world::ENTITY_NUM_WORLD) t.reset_entity_slot(ctx, n);
            } else if (what < 97) {
                t.spawn_worldspawn(ctx);
            } else {
                if (const std::optional<EntityHandle> h = t.entity_handle_at(n)) {
                    // An early release leaves the entity live, so the answers must stay as they
                    // were before it.
                    t.release_entity_number_early(h->number, h->generation);
                }
            }
            check();
        }
    }
}

// The queue as it stood before it became a ring: a double-ended queue, which
// the ring must answer exactly as, in its size, ends and order.
void expect_same_queue(const FreedNumberQueue& ring, const std::deque<FreedNumber>& plain) {
    ASSERT_EQ(ring.size(), plain.size());
    ASSERT_EQ(ring.empty(), plain.empty());
    // front and back are asked only when there is something to read: the ring raises an error on
    // an empty read, and for std::deque it is undefined.
    if (!plain.empty()) {
        ASSERT_EQ(ring.front().number, plain.front().number);
        ASSERT_EQ(ring.back().number, plain.back().number);
        ASSERT_EQ(ring.back().freed_at, plain.back().freed_at);
    }
    std::size_t i = 0;
    // Walks the ring by iterator and by index at once, so both ways of reading must agree on where
    // the front lies. The check after the loop catches a walk that ends too soon.
    for (const FreedNumber& f : ring) {
        ASSERT_LT(i, plain.size());
        ASSERT_EQ(f.number, plain[i].number) << i;
        ASSERT_EQ(f.freed_at, plain[i].freed_at) << i;
        ASSERT_EQ(ring[i].number, plain[i].number) << i;
        ++i;
    }
    ASSERT_EQ(i, plain.size());
}

TEST(FreedNumberQueueTest, SeededPushesAndPopsAnswerAsADoubleEndedQueueAcrossWrapsAndGrowth) {
    std::size_t grown = 0;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        FreedNumberQueue ring;
        std::deque<FreedNumber> plain;
        const std::size_t room = ring.capacity();
        // The first room is one place for each ordinary number, 950 in all.
        ASSERT_EQ(room, std::size_t{LAST_ORDINARY - FIRST_ORDINARY + 1});
        // Long runs of pushes then of pops, so the front goes round the
        // ring many times; later seeds push past the room.
        const std::uint32_t push_weight = 40 + seed % 3 * 10;
        for (int step = 0; step < 6000; ++step) {
            if (rng() % 100 < push_weight) {
                // The times are arbitrary and numbers may repeat, since the ring only stores them.
                // Values in braces are evaluated from left to right, so the number is drawn before
                // the time.
                const FreedNumber f{FIRST_ORDINARY + static_cast<std::uint32_t>(rng() % 950),
                                    static_cast<std::int32_t>(rng())};
                ring.push_back(f);
                plain.push_back(f);
            } else {
                ring.pop_front();
                // Popping an empty ring does nothing, but popping an empty std::deque is
                // undefined, hence the test on this side only.
                if (!plain.empty()) plain.pop_front();
            }
            if (step % 7 == 0) expect_same_queue(ring, plain);
            // A failed ASSERT inside the helper returns from the helper alone, so the loop has to
            // ask whether one failed.
            if (::testing::Test::HasFatalFailure()) return;
        }
        expect_same_queue(ring, plain);
        if (ring.capacity() > room) ++grown;
    }
    // Some runs outgrew the first room, so the doubling is held to the
    // plain queue too.
    EXPECT_GT(grown, 3u);
}

TEST(FreedNumberQueueTest, AReadPastTheQueueIsAnInternalError) {
    FreedNumberQueue ring;
    EXPECT_THROW((void)ring.front(), InternalError);
    ring.push_back(FreedNumber{80, 5});
    EXPECT_EQ(ring.back().number, 80u);
    // One entry is queued, so index 1 is the first position past the end.
    EXPECT_THROW((void)ring[1], InternalError);
    ring.pop_front();
    // The second pop meets an empty ring and must change nothing.
    ring.pop_front();
    EXPECT_TRUE(ring.empty());
    EXPECT_THROW((void)ring.back(), InternalError);
}

// The numbers a table hands out and queues, kept the plain way: a
// double-ended queue and a set of the numbers queued early.
struct PlainNumbers {
    std::deque<FreedNumber> queue;
    // Numbers queued by an early release whose entity is still live. Their later release must not
    // queue them again.
    std::unordered_set<std::uint32_t> early;
    std::array<bool, SLAB_SIZE> live{};
    // No value means no delay. A delay of 0 gives the same result as long as the clock does not
    // run backwards.
    std::optional<std::uint32_t> delay;
    std::uint32_t next_fresh = FIRST_ORDINARY;
    std::int32_t clock = 0;

    // Picks the number for the next spawn. Only the front of the queue is considered: if it is too
    // young or still live, a fresh number is taken and the front stays where it is. When no fresh
    // number is left the result is empty, even if free numbers wait behind a live front.
    std::optional<std::uint32_t> take() {
        const auto fresh = [this]() -> std::optional<std::uint32_t> {
            if (next_fresh > LAST_ORDINARY) return std::nullopt;
            // Returns the counter's old value and then advances it. After the last ordinary number
            // it stands at the world's number.
            return next_fresh++;
        };
        if (queue.empty()) return fresh();
        const FreedNumber front = queue.front();
        // While fresh numbers remain the delay counts; once they run out, the front's age is
        // ignored.
        if (delay && next_fresh < world::ENTITY_NUM_WORLD) {
            // Subtracting as unsigned lets the clock wrap without signed overflow. A number freed
            // at 2147483647 and looked at when the clock reads -2147483647 has an age of 2.
            const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(clock) -
                                                       static_cast<std::uint32_t>(front.freed_at));
            // Both sides are widened first. Compared directly, a negative age would be converted
            // to unsigned and look like a very old number.
            if (static_cast<std::int64_t>(age) < static_cast<std::int64_t>(*delay)) return fresh();
        }
        // The front can be live after an early release, or because its slot was filled in place
        // while the number waited.
        if (live[front.number]) return fresh();
        queue.pop_front();
        return front.number;
    }
    void release(std::uint32_t n) {
        // A second release of the same number stops here, so it cannot queue the number twice.
        if (!live[n]) return;
        live[n] = false;
        if (n < FIRST_ORDINARY) return;
        // erase answers 1 if the number was queued early. It already has its place in the queue
        // then, along with the time of the early release.
        if (early.erase(n) != 0) return;
        queue.push_back(FreedNumber{n, clock});
    }
    void release_early(std::uint32_t n) {
        if (n < FIRST_ORDINARY || n > LAST_ORDINARY || !live[n]) return;
        // insert reports false for a number that is already in the set, so a repeated early
        // release queues nothing.
        if (early.insert(n).second) queue.push_back(FreedNumber{n, clock});
    }
};

// Seeded runs of spawns, frees, early releases, slots filled and reset in
// place (which let a number stand in the queue twice), with and without a
// reuse delay and a clock that moves by uneven steps: the table hands out and
// queues the numbers the plain queue does. A run fills the table first, then
// churns it; every third run ends filling and freeing slots in place
// without spawns, so the queue outgrows its first room.
TEST_F(EntityTableTest, SeededSpawnsAndFreesQueueNumbersAsThePlainQueueDoes) {
    std::size_t reused = 0;
    std::size_t grown = 0;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const auto draw = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
        auto t = std::make_unique<EntityTable>();
        PlainNumbers plain;
        const std::array<std::optional<std::uint32_t>, 4> delays = {std::nullopt, 0u, 500u, 3000u};
        // The 24 seeds go through the four delays in turn, six seeds for each.
        plain.delay = delays[seed % 4];
        t->set_reuse_delay_ms(plain.delay);
        const std::size_t room = t->free_numbers().capacity();
        // Every third seed gets 4000 further steps, which run with the last set of shares below.
        const int steps = seed % 3 == 0 ? 7000 : 3000;
        for (int step = 0; step < steps; ++step) {
            // Shares out of 100 of spawn, free, early release, fill in
            // place, reset in place and free of the live number that blocks
            // the queue's front; the rest moves the clock.
            struct Shares {
                std::uint32_t spawn, free, early, fill, reset, unblock;
            };
            // The first set spawns more than it frees, the second frees more than it spawns, and
            // the third only frees, releases early and fills in place. The shares add up to 88, 78
            // and 90, and the rest of each 100 moves the clock.
            const Shares shares = step < 1500   ? Shares{55, 20, 2, 4, 2, 5}
                                  : step < 3000 ? Shares{25, 35, 2, 6, 2, 8}
                                                : Shares{0, 45, 5, 40, 0, 0};
            // Each branch below subtracts the share before it, so `what` is always measured from
            // the start of the next share. In the first phase 76 becomes 21 after the spawns and 1
            // after the frees, which is an early release. The subtraction cannot go below zero,
            // because the test before it failed.
            std::uint32_t what = draw(100);
            const std::uint32_t n = draw(world::ENTITY_NUM_WORLD);
            if (what < shares.spawn) {
                const std::size_t queued = plain.queue.size();
                const std::optional<std::uint32_t> expected = plain.take();
                Result<EntityHandle> got = t->spawn_entity(ctx);
                // A full table must be refused by both sides, so a missing number is compared as
                // well.
                ASSERT_EQ(got.has_value(), expected.has_value()) << step;
                if (got) {
                    ASSERT_EQ(got->number, *expected) << step;
                    plain.live[*expected] = true;
                    // A shorter queue means that the number came from its front and not from the
                    // fresh counter.
                    if (plain.queue.size() < queued) ++reused;
                }
            } else if ((what -= shares.spawn) < shares.free) {
                if (const std::optional<EntityHandle> h = t->entity_handle_at(n)) {
                    t->release_entity_number(h->number, h->generation);
                    plain.release(n);
                }
            } else if ((what -= shares.free) < shares.early) {
                if (const std::optional<EntityHandle> h = t->entity_handle_at(n)) {
                    t->release_entity_number_early(h->number, h->generation);
                    plain.release_early(n);
                }
            } else if ((what -= shares.early) < shares.fill) {
                // A slot filled in place, queued or not.
                if (!plain.live[n]) {
                    t->init_entity(ctx, n);
                    plain.live[n] = true;
                }
            } else if ((what -= shares.fill) < shares.reset) {
                // Works on a live slot as well as on an empty one. The slot ends up live either
                // way, and the queue is not touched.
                t->reset_entity_slot(ctx, n);
                plain.live[n] = true;
            } else if ((what -= shares.reset) < shares.unblock) {
                if (!plain.queue.empty()) {
                    // Frees the entity that holds the queue's front number, if there is one.
                    // Without this, a live front would keep the numbers behind it waiting and
                    // reuse would become rare.
                    const std::uint32_t front = plain.queue.front().number;
                    if (const std::optional<EntityHandle> h = t->entity_handle_at(front)) {
                        t->release_entity_number(h->number, h->generation);
                        plain.release(front);
                    }
                }
            } else {
                // Advances by 0 to 399, so with delays of 500 and 3000 it takes several moves
                // before a freed number is old enough.
                plain.clock += static_cast<std::int32_t>(draw(400));
                t->set_clock(plain.clock);
            }
            // The counter, the size and the two ends are compared after every step, and the whole
            // queue on every fifth, because that walk grows with the queue.
            ASSERT_EQ(t->next_fresh(), plain.next_fresh) << step;
            const FreedNumberQueue& queue = t->free_numbers();
            ASSERT_EQ(queue.size(), plain.queue.size()) << step;
            if (!plain.queue.empty()) {
                ASSERT_EQ(queue.front().number, plain.queue.front().number) << step;
                ASSERT_EQ(queue.back().number, plain.queue.back().number) << step;
            }
            if (step % 5 == 0) expect_same_queue(queue, plain.queue);
            if (::testing::Test::HasFatalFailure()) return;
        }
        expect_same_queue(t->free_numbers(), plain.queue);
        if (t->free_numbers().capacity() > room) ++grown;
    }
    // These two totals show that the runs did reuse numbers and did outgrow the first room;
    // without that, the comparisons would not have covered those paths.
    EXPECT_GT(reused, 1000u);
    EXPECT_GT(grown, 0u);
}

}  // namespace
}  // namespace brov::game::entity

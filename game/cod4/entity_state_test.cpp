/*
 * Checks how rows of named columns become the flat word arrays of EntityStateCod4, and how the
 * list functions filter and amend those arrays. The plain TEST cases build a row with shared_row
 * or a state directly, then read words back by index or by name. The Cod4EntityStateLists fixture
 * adds a script context, an entity table and a hidden-parts table, because its subjects compare a
 * stored number or handle with the entity that is live now. Throughout, word 0 is the entity
 * number and word 1 the kind, which is why written_words starts at 2.
 */
#include "game/cod4/entity_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/state_words.h"
#include "game/entity/table_testing.h"

namespace brov::game::cod4 {
namespace {

using ColumnValue = std::pair<std::string_view, std::uint32_t>;

// A shared row of the entity pass, its columns named.
wire::EntityStateRecord shared_row(std::uint32_t number, std::initializer_list<ColumnValue> columns) {
    wire::EntityStateRecord row;
    row.number = number;
    // One zero for each column of the shared table, so a value's position matches the position of
    // its name and a test lists just the columns it is about.
    row.values.assign(brov::cod4::COMMON_STATE_FIELDS_COD4.size(), 0);
    for (const auto& [name, value] : columns) {
        bool found = false;
        for (std::size_t i = 0; i < brov::cod4::COMMON_STATE_FIELDS_COD4.size(); ++i) {
            if (brov::cod4::COMMON_STATE_FIELDS_COD4[i] == name) {
                row.values[i] = value;
                found = true;
            }
        }
        // A misspelled column would otherwise leave the row at zero, and a test that expects no
        // words would pass for the wrong reason. It is EXPECT and not ASSERT because gtest's fatal
        // checks need a function that returns void.
        EXPECT_TRUE(found) << name;
    }
    return row;
}

// The words other than the entity number and the kind that are not zero.
std::vector<std::size_t> written_words(const EntityStateCod4& state) {
    std::vector<std::size_t> out;
    for (std::size_t i = 2; i < state.size(); ++i) {
        if (state[i] != 0) out.push_back(i);
    }
    return out;
}

TEST(Cod4EntityStateTranslation, TheSharedKindBecomesTheCod4Kind) {
    const struct {
        std::uint32_t etype;
        // An empty kind means that the row yields no state at all, not a state of kind 0.
        std::optional<std::uint32_t> kind;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {8, 8}, {9, 11}, {10, std::nullopt}, {11, std::nullopt},
                 {200, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etype);
        const std::optional<EntityStateCod4> state = translate_entity_state_cod4(shared_row(77, {{"eType", c.etype}}));
        ASSERT_EQ(state.has_value(), c.kind.has_value());
        // The ASSERT above has shown that both optionals are set or both empty, so *c.kind below
        // is read only when it holds a value.
        if (!state) continue;
        EXPECT_EQ((*state)[0], 77u);
        EXPECT_EQ((*state)[1], *c.kind);
        // The kind alone: the eType column is not copied over it, nothing else is set.
        EXPECT_EQ(written_words(*state), std::vector<std::size_t>{});
    }
}

TEST(Cod4EntityStateTranslation, TrajectoryTypesSevenAndEightMoveDownOne) {
    // Inputs 6 and 7 both end as 6, so the original type cannot be recovered from the word. The 6,
    // 2 and 9 rows guard against a shift that reaches beyond 7 and 8.
    const struct {
        std::uint32_t in;
        std::uint32_t out;
    } cases[] = {{7, 6}, {8, 7}, {6, 6}, {2, 2}, {9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::optional<EntityStateCod4> state =
            translate_entity_state_cod4(shared_row(5, {{"eType", 4}, {"pos.trType", c.in}, {"apos.trType", c.in}}));
        ASSERT_TRUE(state);
        EXPECT_EQ(entity_word_cod4(*state, "lerp.pos.trType"), c.out);
        EXPECT_EQ(entity_word_cod4(*state, "lerp.apos.trType"), c.out);
        // Reading by raw index checks the word without the name lookup, so a mistake shared by the
        // named writer and the named reader would still show.
        EXPECT_EQ((*state)[3], c.out);
    }
}

TEST(Cod4EntityStateTranslation, NamedColumnsLandInTheirWordsAndTheTwelveOthersNowhere) {
    constexpr std::string_view UNMAPPED[] = {"angles2[0]", "angles2[1]", "angles2[2]",   "origin2[0]",
                                             "origin2[1]", "origin2[2]", "scale",        "animMovetype",
                                             "fTorsoHeight", "time",     "constantLight", "dmgFlags"};
    // The layout of a state can depend on its kind, so the same columns are tried with each type
    // from 0 to 9; the ASSERTs show that each of these yields a state.
    for (std::uint32_t etype = 0; etype <= 9; ++etype) {
        SCOPED_TRACE(etype);
        wire::EntityStateRecord all = shared_row(9, {{"eType", etype}});
        for (std::size_t i = 0; i < brov::cod4::COMMON_STATE_FIELDS_COD4.size(); ++i) {
            for (std::string_view name : UNMAPPED) {
                // The value just has to be non-zero: if one of these columns were mapped, its word
                // would turn up in written_words.
                if (brov::cod4::COMMON_STATE_FIELDS_COD4[i] == name) all.values[i] = 0xABCD;
            }
        }
        const std::optional<EntityStateCod4> state = translate_entity_state_cod4(all);
        ASSERT_TRUE(state);
        EXPECT_EQ(written_words(*state), std::vector<std::size_t>{});

        // Words carry floats as their bit pattern, so 0x41200000 is 10.0f and must arrive in word
        // 6 with no conversion.
        const std::optional<EntityStateCod4> placed = translate_entity_state_cod4(shared_row(
            9, {{"eType", etype}, {"pos.trBase[0]", 0x41200000}, {"eFlags", 0x20}, {"events[2]", 3}, {"solid", 0}}));
        ASSERT_TRUE(placed);
        EXPECT_EQ((*placed)[6], 0x41200000u);
        EXPECT_EQ((*placed)[2], 0x20u);
        EXPECT_EQ((*placed)[43], 3u);
        // A zero column writes nothing.
        EXPECT_EQ(written_words(*placed), (std::vector<std::size_t>{2, 6, 43}));
    }
}

TEST(Cod4EntityStateTranslation, LeanReachesThePlayerUnionOnlyInPlayerKinds) {
    const struct {
        std::uint32_t etype;
        bool lands;
    } cases[] = {{1, true}, {2, true}, {0, false}, {4, false}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.etype);
        const std::optional<EntityStateCod4> state =
            translate_entity_state_cod4(shared_row(3, {{"eType", c.etype}, {"leanf", 0x3F000000}}));
        ASSERT_TRUE(state);
        // The named reader gives an empty optional for a field that the kind's layout lacks. That
        // tells a missing field from one that is present and zero, which the raw word could not.
        EXPECT_EQ(entity_word_cod4(*state, "lerp.u.player.leanf").has_value(), c.lands);
        if (c.lands) {
            // Word 21 is part of a union: here it is the lean (0x3F000000 is 0.5f), while the
            // looping effect test below finds the cull distance in it. A lean written to the wrong
            // kind would be read as some other field.
            EXPECT_EQ((*state)[21], 0x3F000000u);
        } else {
            EXPECT_EQ(written_words(*state), std::vector<std::size_t>{});
        }
    }
    // A helicopter's table has no lean: a writer cannot put one there.
    EntityStateCod4 helicopter{};
    // The kind has to be in place before a named word is set, since it decides which names exist.
    // The refused write must also leave the state untouched.
    helicopter[1] = 12;
    EXPECT_FALSE(set_entity_word_cod4(helicopter, "lerp.u.player.leanf", 1));
    EXPECT_EQ(written_words(helicopter), std::vector<std::size_t>{});
}

// Holds the table and the hidden parts that the list functions consult. world() is called anew for
// each use, so a test can change either one between two calls and have the next call see it.
class Cod4EntityStateLists : public ::testing::Test, protected entity::testing::ScriptFixture {
  protected:
    entity::EntityHandle spawn() { return *table.spawn_entity(ctx); }
    EntityStateWorldCod4 world() const { return EntityStateWorldCod4{table, parts}; }

    entity::EntityTable table;
    entity::testing::EntityRecordHooksTesting no_records;
    HiddenPartsTable parts;
};

TEST_F(Cod4EntityStateLists, PartBitsReachOnlyTheLiveOwner) {
    const entity::EntityHandle owner = spawn();
    const std::optional<EntityStateCod4> state =
        translate_entity_state_cod4(shared_row(owner.number, {{"eType", 3}}));
    ASSERT_TRUE(state);
    // The slot is chosen by entity number, but the entry also stores the owner's full handle. Only
    // the generation in it can tell this entity from another that had the same number.
    parts[owner.number] = HiddenPartsEntry{owner, {1, 2, 0x80000000u, 4}};
    const EntityStateCod4 live = apply_part_bits_cod4(world(), *state);
    // The four part words go to words 57 to 60 in order; 0x80000000 checks that the top bit
    // survives.
    EXPECT_EQ((std::array<std::uint32_t, 4>{live[57], live[58], live[59], live[60]}),
              (std::array<std::uint32_t, 4>{1, 2, 0x80000000u, 4}));

    // The entry belongs to an earlier entity of the same number.
    parts[owner.number].owner.generation = owner.generation + 1;
    // With a generation that does not match, or with no entry, the state must come back equal in
    // each word.
    EXPECT_EQ(apply_part_bits_cod4(world(), *state), *state);
    parts.clear();
    EXPECT_EQ(apply_part_bits_cod4(world(), *state), *state);
}

TEST_F(Cod4EntityStateLists, TheSnapshotListLeavesAHiddenEntityOutTheBaselinesKeepIt) {
    const entity::EntityHandle shown = spawn();
    const entity::EntityHandle hidden = spawn();
    table.get(hidden.number, hidden.generation)->hidden = 1;
    // The type 5 row is what separates the two lists. Type 12 has no state, so row 400 may appear
    // in neither.
    const std::vector<wire::EntityStateRecord> rows = {
        shared_row(hidden.number, {{"eType", 5}}),
        shared_row(shown.number, {{"eType", 2}}),
        shared_row(400, {{"eType", 12}}),
    };
    auto numbers = [](const std::vector<std::pair<std::uint32_t, EntityStateCod4>>& list) {
        std::vector<std::uint32_t> out;
        for (const auto& [number, state] : list) out.push_back(number);
        return out;
    };
    EXPECT_EQ(numbers(collect_snapshot_entity_states_cod4(rows, world())), std::vector<std::uint32_t>{shown.number});
    // The result follows the order of the rows: the hidden entity comes first although it was
    // spawned second.
    EXPECT_EQ(numbers(collect_baseline_entity_states_cod4(rows, world())),
              (std::vector<std::uint32_t>{hidden.number, shown.number}));
}

TEST_F(Cod4EntityStateLists, EventRowsCarryTheLiveEntitysRingAndSkipRowsWithoutAState) {
    const entity::EntityHandle kindless = spawn();
    const entity::EntityHandle live = spawn();
    entity::GameEntity& e = *table.get(live.number, live.generation);
    e.event_sequence = 7;
    // The -4 checks the conversion of a signed event, which must arrive as the 32-bit pattern
    // 0xFFFFFFFC.
    e.events = {1, 2, 3, -4};
    e.event_parms = {11, 12, 13, 14};
    // Four rows with four outcomes: no record; a type without a state; a live entity whose own
    // ring replaces the 99 and the 1 in its row; and a number with no entity, which keeps its 9.
    const std::vector<std::optional<wire::EntityStateRecord>> rows = {
        std::nullopt,
        shared_row(kindless.number, {{"eType", 12}}),
        shared_row(live.number, {{"eType", 3}, {"events[0]", 99}, {"eventSequence", 1}}),
        shared_row(900, {{"eType", 2}, {"events[1]", 9}}),
    };
    // The caller owns this cursor. A call starts at it and leaves it one past the row it returned:
    // rows 0 and 1 are skipped, row 2 is returned, and it reads 3.
    std::size_t at = 0;
    const auto first = next_event_entity_state_cod4(rows, world(), at);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, live.number);
    EXPECT_EQ(at, 3u);
    const EntityStateCod4& s = first->second;
    EXPECT_EQ(entity_word_cod4(s, "eventSequence"), 7u);
    EXPECT_EQ((std::array{entity_word_cod4(s, "events[0]"), entity_word_cod4(s, "events[1]"),
                          entity_word_cod4(s, "events[2]"), entity_word_cod4(s, "events[3]")}),
              (std::array<std::optional<std::uint32_t>, 4>{1u, 2u, 3u, 0xFFFFFFFCu}));
    EXPECT_EQ(entity_word_cod4(s, "eventParms[3]"), 14u);
    // The row itself is left as the entity pass built it.
    EXPECT_EQ(translate_entity_state_cod4(*rows[2]).value()[0], live.number);

    // No live entity has number 900: its row keeps the events it was built with.
    const auto second = next_event_entity_state_cod4(rows, world(), at);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, 900u);
    EXPECT_EQ(entity_word_cod4(second->second, "events[1]"), 9u);
    EXPECT_EQ(entity_word_cod4(second->second, "eventSequence"), 0u);
    // The second call returned the last row and left the cursor at 4, so this one finds nothing
    // and the cursor stays at the end.
    EXPECT_FALSE(next_event_entity_state_cod4(rows, world(), at));
    EXPECT_EQ(at, rows.size());
}

TEST(Cod4EntityStateLoopFx, OnlyALoopingEffectKindGetsCullDistanceAndPeriod) {
    for (std::uint32_t kind : {9u, 5u}) {
        SCOPED_TRACE(kind);
        // The order is kind, effect, three origin words, three angle words, time, cull distance
        // and period. The origin is 1, 2, 3 as float bits and 0x44FA0000 is 2000.0f, while the
        // angles are plain small integers, which works because the words are copied as they are.
        const LoopFxDescription d{kind, 7, 0x3F800000, 0x40000000, 0x40400000, 10, 20, 30, 500, 0x44FA0000, 250};
        const EntityStateCod4 state = write_loopfx_state_cod4(88, d);
        EXPECT_EQ(state[0], 88u);
        EXPECT_EQ(state[1], kind);
        EXPECT_EQ(entity_word_cod4(state, "un1"), 7u);
        EXPECT_EQ(entity_word_cod4(state, "time2"), 500u);
        EXPECT_EQ((std::array<std::uint32_t, 3>{state[6], state[7], state[8]}),
                  (std::array<std::uint32_t, 3>{0x3F800000, 0x40000000, 0x40400000}));
        EXPECT_EQ((std::array<std::uint32_t, 3>{state[15], state[16], state[17]}),
                  (std::array<std::uint32_t, 3>{10, 20, 30}));
        if (kind == 9) {
            EXPECT_EQ(state[21], 0x44FA0000u);
            EXPECT_EQ(state[22], 250u);
        } else {
            // The description has both values set for this kind too, so the zeros show that the
            // writer left them out.
            EXPECT_EQ(state[21], 0u);
            EXPECT_EQ(state[22], 0u);
        }
    }
}

// Type 6 is among the types shown above to yield a state, so the optional can be dereferenced
// unchecked. The position has z = 100.0f (0x42C80000) and the angles have 90.0f (0x42B40000) in
// the middle.
EntityStateCod4 brush_state(std::uint32_t number, std::uint32_t solid, std::uint32_t eflags, std::uint32_t index) {
    return *translate_entity_state_cod4(shared_row(number, {{"eType", 6},
                                                            {"solid", solid},
                                                            {"eFlags", eflags},
                                                            {"index", index},
                                                            {"pos.trBase[2]", 0x42C80000},
                                                            {"apos.trBase[1]", 0x42B40000}}));
}

TEST(Cod4EntityStateBrushModels, ListedOnlyWhenSolidShownAndModelled) {
    // The refused cases each break one condition. The listed one carries eFlags 0x2, which shows
    // that a flag other than bit 0 does not keep a state out.
    const struct {
        const char* what;
        EntityStateCod4 state;
        bool listed;
    } cases[] = {
        {"a solid brush model", brush_state(100, 0xFFFFFF, 0x2, 5), true},
        {"another solid", brush_state(101, 0x3FFF, 0, 5), false},
        {"eFlags bit 0", brush_state(102, 0xFFFFFF, 0x1, 5), false},
        {"index 0", brush_state(103, 0xFFFFFF, 0, 0), false},
    };
    std::vector<EntityStateCod4> states;
    for (const auto& c : cases) {
        EXPECT_EQ(is_brush_model_state_cod4(c.state), c.listed) << c.what;
        states.push_back(c.state);
    }
    std::size_t at = 0;
    const std::optional<BrushModelEntityState> first = next_brush_model_entity_cod4(states, at);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (BrushModelEntityState{5, 100, {0, 0, 0x42C80000}, {0, 0x42B40000, 0}}));
    // The first call stopped just after state 100; this one passes the three refused states and
    // runs to the end.
    EXPECT_EQ(next_brush_model_entity_cod4(states, at), std::nullopt);
    EXPECT_EQ(at, states.size());
}

struct ModelEntityRecordForTest {
    entity::EntityHandle entity;
};

TEST_F(Cod4EntityStateLists, TheStaleKeyOfThreeIsFound) {
    const entity::EntityHandle a = spawn();
    const entity::EntityHandle b = spawn();
    const entity::EntityHandle c = spawn();
    // Freeing b leaves the handle value in the test unchanged, but the table no longer has a live
    // entity for that number and generation.
    free_entity(table, no_records, b.number, b.generation);
    const std::map<std::uint64_t, std::uint32_t> words = {{a.packed(), 1}, {b.packed(), 2}, {c.packed(), 3}};
    EXPECT_EQ(first_stale_handle_in_table(words, table), b);
    // The stale handle is last here, so the search has to pass two live records to reach it.
    const std::vector<ModelEntityRecordForTest> records = {{a}, {c}, {b}};
    EXPECT_EQ(first_stale_record_handle(std::span<const ModelEntityRecordForTest>(records), table), b);
    const std::map<std::uint64_t, std::uint32_t> live = {{a.packed(), 1}, {c.packed(), 3}};
    EXPECT_EQ(first_stale_handle_in_table(live, table), std::nullopt);
}

}  // namespace
}  // namespace brov::game::cod4

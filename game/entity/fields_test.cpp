/*
 * Checks how script field names resolve to a kind and an index, how FieldCache remembers those
 * answers per atom, and how raw client values and color channels are converted. The name tests
 * send lists of cases through one lookup function, using maps built from the fixture tables, so
 * the expected numbers follow from row order and shared offsets there. The cache tests plug in a
 * lookup that counts its calls in a global, which must be zeroed before a count is compared. The
 * reader and color tests need no maps and set ordinary, malformed and extreme inputs side by side.
 */
#include "game/entity/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "base/internal_error.h"
#include "game/entity/fields_testing.h"
#include "gsc/atom.h"
#include "gsc/value.h"

namespace brov::game::entity {
namespace {

using testing::fixture_field_name_maps;

// One name and the answer expected for it. The index is ignored when the kind is FIELD_KIND_NONE,
// so the 0 written in those rows is only a filler.
struct CellCase {
    std::string_view name;
    std::uint32_t kind;
    std::uint32_t index;
};

// Takes the lookup as a parameter so that the entity and HUD views of the different games can
// share one loop. It uses EXPECT rather than ASSERT, so a wrong row doesn't hide the rows after
// it, and the trace names the row that failed.
void expect_cases(FieldLookup lookup, const std::vector<CellCase>& cases) {
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        FieldInfo info = lookup(fixture_field_name_maps(), c.name);
        EXPECT_EQ(info.kind, c.kind);
        // A name that isn't found has no meaningful index, so only its kind is compared.
        if (c.kind != FIELD_KIND_NONE) {
            EXPECT_EQ(info.index, c.index);
        }
    }
}

// A cell number is the count of distinct offsets seen before the row's own. speed and time share
// offset 16, the fifth distinct one, so both give cell 4 and closespeed follows with 5. The
// fixture's 33 rows hold three such pairs, which leaves 30 cells, and track, the last row, gets
// 29.
TEST(FieldNameMaps, EntityCellsFollowFirstUseOfEachOffset) {
    EXPECT_EQ(fixture_field_name_maps().entity_cell_count(), 30u);
    expect_cases(entity_field_index, {
                                         {"classname", FIELD_KIND_NAME_TEXT, 0},
                                         {"origin", FIELD_KIND_VECTOR, 1},
                                         {"model", FIELD_KIND_MODEL, 2},
                                         {"speed", FIELD_KIND_FLOAT, 4},
                                         {"time", FIELD_KIND_FLOAT, 4},
                                         {"closespeed", FIELD_KIND_FLOAT, 5},
                                         {"count", FIELD_KIND_INT, 12},
                                         {"shard", FIELD_KIND_INT, 12},
                                         {"health", FIELD_KIND_INT, 13},
                                         {"angles", FIELD_KIND_VECTOR, 15},
                                         {"_color", FIELD_KIND_VECTOR, 19},
                                         {"color", FIELD_KIND_VECTOR, 19},
                                         {"key", FIELD_KIND_STRING, 20},
                                         {"track", FIELD_KIND_INT, 29},
                                     });
}

// Client fields are reached through the same entity lookup but report FIELD_KIND_CLIENT whatever
// kind their own row has: name is a string row and handicap an integer row. The index is the row's
// position in the client table, not an entity cell, so handicap, the fifth row, gives 4.
TEST(FieldNameMaps, ClientNamesAreKindTenWithTheirRow) {
    expect_cases(entity_field_index, {
                                         {"name", FIELD_KIND_CLIENT, 0},
                                         {"sessionteam", FIELD_KIND_CLIENT, 1},
                                         {"handicap", FIELD_KIND_CLIENT, 4},
                                         {"spectatorclient", FIELD_KIND_CLIENT, 10},
                                         {"pers", FIELD_KIND_CLIENT, 12},
                                     });
}

// Neither case folding nor trimming takes place: a capital letter or a trailing space is enough to
// miss. psoffsettime is absent from this view, while the CoD2 view does know it.
TEST(FieldNameMaps, NamesCompareAsExactBytes) {
    expect_cases(entity_field_index, {
                                         {"Health", FIELD_KIND_NONE, 0},
                                         {"ORIGIN", FIELD_KIND_NONE, 0},
                                         {"health ", FIELD_KIND_NONE, 0},
                                         {"", FIELD_KIND_NONE, 0},
                                         {"psoffsettime", FIELD_KIND_NONE, 0},
                                     });
}

// This view reads the same maps but filters the entity names: speed and shard have cells yet come
// back as not found, while count, which shares shard's cell, is still visible. Cell numbers don't
// shift when names are hidden, so health stays 13. Client row 4 answers to psoffsettime here, and
// handicap, the name of that row in the table, is not found.
TEST(FieldNameMaps, TheCod2ViewKeepsOnlyTheSpawnKeysAndClientFields) {
    expect_cases(entity_field_index_cod2, {
                                              {"handicap", FIELD_KIND_NONE, 0},
                                              {"speed", FIELD_KIND_NONE, 0},
                                              {"psoffsettime", FIELD_KIND_CLIENT, 4},
                                              {"health", FIELD_KIND_INT, 13},
                                              {"classname", FIELD_KIND_NAME_TEXT, 0},
                                              {"spawnflags", FIELD_KIND_INT, 3},
                                              {"count", FIELD_KIND_INT, 12},
                                              {"dmg", FIELD_KIND_INT, 14},
                                              {"angles", FIELD_KIND_VECTOR, 15},
                                              {"shard", FIELD_KIND_NONE, 0},
                                              {"message", FIELD_KIND_NONE, 0},
                                              {"color", FIELD_KIND_NONE, 0},
                                              {"sessionteam", FIELD_KIND_CLIENT, 1},
                                              {"pers", FIELD_KIND_CLIENT, 12},
                                              {"nosuchfield", FIELD_KIND_NONE, 0},
                                          });
}

// The three games number their cells separately, so a cell index means something only together
// with the lookup that gave it: alpha is 6 in two of them and 9 in the third. The shared count is
// 17, the size of the largest layout: the CoD4 table has 19 rows, less one for color with alpha
// and one for glowcolor with glowalpha.
TEST(FieldNameMaps, HudCellsOfTheThreeGames) {
    EXPECT_EQ(fixture_field_name_maps().hud_cell_count(), 17u);
    expect_cases(hud_field_index_cod1, {
                                           {"x", FIELD_KIND_INT, 0},
                                           {"fontscale", FIELD_KIND_FLOAT, 2},
                                           {"color", FIELD_KIND_INT, 6},
                                           {"alpha", FIELD_KIND_INT, 6},
                                           {"archived", FIELD_KIND_INT, 9},
                                           {"z", FIELD_KIND_NONE, 0},
                                       });
    // The first ten cells line up with the CoD1 layout, but x changes from integer to float, so
    // the kind can't be carried over from one game to another.
    expect_cases(hud_field_index_cod2, {
                                           {"x", FIELD_KIND_FLOAT, 0},
                                           {"fontscale", FIELD_KIND_FLOAT, 2},
                                           {"alpha", FIELD_KIND_INT, 6},
                                           {"archived", FIELD_KIND_INT, 9},
                                           {"z", FIELD_KIND_FLOAT, 10},
                                           {"foreground", FIELD_KIND_INT, 13},
                                           {"glowcolor", FIELD_KIND_NONE, 0},
                                       });
    // z sits third in this table, which pushes fontscale from cell 2 to 3 and the later fields
    // further along.
    expect_cases(hud_field_index_cod4, {
                                           {"z", FIELD_KIND_FLOAT, 2},
                                           {"fontscale", FIELD_KIND_FLOAT, 3},
                                           {"color", FIELD_KIND_INT, 9},
                                           {"alpha", FIELD_KIND_INT, 9},
                                           {"glowcolor", FIELD_KIND_INT, 15},
                                           {"glowalpha", FIELD_KIND_INT, 15},
                                           {"archived", FIELD_KIND_INT, 16},
                                       });
}

// The accepted names travel with the lookup result, so the same field can allow different names
// per game: font has six here and three in the CoD2 table. A field of another kind, such as x, has
// an empty list.
TEST(FieldNameMaps, NameListFieldsCarryTheirNames) {
    FieldInfo font = hud_field_index_cod4(fixture_field_name_maps(), "font");
    ASSERT_EQ(font.kind, FIELD_KIND_NAME_LIST);
    // ASSERT ends the test here if the list is too short, since the next check indexes into it.
    ASSERT_EQ(font.names.size(), 6u);
    EXPECT_EQ(font.names[3], "objective");
    EXPECT_EQ(hud_field_index_cod2(fixture_field_name_maps(), "font").names.size(), 3u);
    EXPECT_EQ(hud_field_index_cod2(fixture_field_name_maps(), "vertalign").names[6], "alignto480");
    EXPECT_TRUE(hud_field_index_cod2(fixture_field_name_maps(), "x").names.empty());
}

// Only the first call's tables count. The second call passes empty tables and still gets the same
// object, and finding health at 13 shows that the first tables are in use. The test therefore
// relies on no earlier call in the process having supplied other tables.
TEST(FieldNameMaps, AProcessBuildsItsMapsOnce) {
    const FieldNameMaps& first = build_field_name_maps(testing::FIXTURE_FIELD_TABLES);
    const FieldNameMaps& again = build_field_name_maps(FieldTables{});
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(entity_field_index(again, "health").index, 13u);
}

// A HUD lookup that counts its calls, to see what the cache answers itself.
int counted_lookups = 0;
// Has the signature of a FieldLookup so that it can stand in for hud_field_index_cod4 with the
// same answers. Lookups through the entity function are not counted.
FieldInfo counting_hud_lookup(const FieldNameMaps& maps, std::string_view name) {
    ++counted_lookups;
    return hud_field_index_cod4(maps, name);
}

// Pairs the CoD2 entity view with the counting CoD4 HUD lookup. Each call returns a new object
// holding the same three values, and the tests expect the cache to keep its answers across such
// calls.
FieldLookups cod4_lookups() { return FieldLookups{&fixture_field_name_maps(), entity_field_index_cod2, counting_hud_lookup}; }

// The set of excluded names is independent of the lookups: maxspeed and sessionsquad are in none
// of the fixture tables and are still not plain. The match is by exact bytes, so Color is plain
// although color is not, and the empty name is plain too.
TEST(FieldCache, EngineHandledNamesAreNotPlain) {
    gsc::AtomTable atoms;
    FieldCache cache;
    for (std::string_view name : {"color", "alpha", "origin", "angles", "health", "maxspeed", "headicon", "maxhealth",
                                  "glowcolor", "glowalpha", "statusicon", "headiconteam", "sessionsquad"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(cache.is_plain_field_atom(cod4_lookups(), atoms, atoms.intern_exact(name)));
    }
    for (std::string_view name : {"classname", "model", "sessionteam", "Color", "x", ""}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(cache.is_plain_field_atom(cod4_lookups(), atoms, atoms.intern_exact(name)));
    }
}

// The cache keeps separate answers for the HUD and entity lookups, keyed by atom.
TEST(FieldCache, ResolvesEachAtomOnceThroughTheChosenLookup) {
    gsc::AtomTable atoms;
    gsc::Atom unrelated = atoms.intern_exact("unrelated");
    gsc::Atom alpha = atoms.intern_exact("alpha");
    gsc::Atom health = atoms.intern_exact("health");
    FieldCache cache;
    // The counter is shared by the tests in this binary, so it starts from zero here whatever ran
    // before.
    counted_lookups = 0;

    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, alpha, FieldLookupKind::Hud),
              (FieldInfo{FIELD_KIND_INT, {}, 9}));
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, alpha, FieldLookupKind::Hud).index, 9u);
    EXPECT_EQ(counted_lookups, 1);

    // The entity list is its own: the same atom through the entity lookup.
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, alpha, FieldLookupKind::Entity).kind, FIELD_KIND_NONE);
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, health, FieldLookupKind::Entity),
              (FieldInfo{FIELD_KIND_INT, {}, 13}));
    // A name that isn't found still costs one HUD call, which brings the count to 2: one for alpha
    // and one for this.
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, unrelated, FieldLookupKind::Hud).kind, FIELD_KIND_NONE);
    EXPECT_EQ(counted_lookups, 2);
}

// Answers are valid only for one atom table together with one set of lookups, and a change in
// either discards them.
TEST(FieldCache, AnotherAtomTableOrOtherLookupsEmptyTheCache) {
    gsc::AtomTable atoms;
    gsc::Atom alpha = atoms.intern_exact("alpha");
    FieldCache cache;
    counted_lookups = 0;
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), atoms, alpha, FieldLookupKind::Hud).index, 9u);

    // A copy of the table is a new table: the same atom number may name
    // another text there.
    gsc::AtomTable copy = atoms.clone_table();
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), copy, alpha, FieldLookupKind::Hud).index, 9u);
    EXPECT_EQ(counted_lookups, 2);

    FieldLookups cod2{&fixture_field_name_maps(), entity_field_index_cod2, hud_field_index_cod2};
    // Cell 6 is the CoD2 answer. A stale CoD4 entry would give 9.
    EXPECT_EQ(cache.plain_field_slot(cod2, copy, alpha, FieldLookupKind::Hud).index, 6u);
    EXPECT_EQ(cache.plain_field_slot(cod4_lookups(), copy, alpha, FieldLookupKind::Hud).index, 9u);
    // The CoD2 step calls hud_field_index_cod2 directly and isn't counted. The third call comes
    // from switching back, which shows that the earlier CoD4 answer was not kept.
    EXPECT_EQ(counted_lookups, 3);
}

TEST(FieldCache, AnAtomOfNoTableIsAnInternalError) {
    gsc::AtomTable atoms;
    FieldCache cache;
    // An atom number beyond the table's slots, so there is no text to look up.
    gsc::Atom missing{atoms.slot_count() + 5};
    EXPECT_THROW(cache.is_plain_field_atom(cod4_lookups(), atoms, missing), InternalError);
    EXPECT_THROW(cache.plain_field_slot(cod4_lookups(), atoms, missing, FieldLookupKind::Hud), InternalError);
}

// Team 3 is the fallback for text that is unknown, empty, differently cased, padded or absent.
TEST(ClientFieldReaders, SessionTeamComparesExactly) {
    struct Case {
        std::optional<std::string_view> text;
        std::uint8_t team;
    };
    for (const Case& c : std::vector<Case>{{"none", 0}, {"axis", 1}, {"allies", 2}, {"Axis", 3}, {"spectator", 3},
                                           {"", 3}, {"axis ", 3}, {std::nullopt, 3}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(read_session_team(c.text), c.team);
    }
}

// Absent text and unknown text part here: no text gives None, while an unrecognized or empty one
// gives Playing.
TEST(ClientFieldReaders, SessionStateByte) {
    struct Case {
        std::optional<std::string_view> text;
        SessionState state;
    };
    for (const Case& c : std::vector<Case>{{"dead", SessionState::Dead},
                                           {"spectator", SessionState::Spectator},
                                           {"intermission", SessionState::Intermission},
                                           {"playing", SessionState::Playing},
                                           {"Dead", SessionState::Playing},
                                           {"", SessionState::Playing},
                                           {std::nullopt, SessionState::None}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(read_session_state(c.text), c.state);
    }
}

// The whole text must be a decimal number that fits in 32 signed bits, with a minus as the only
// sign allowed. Trailing characters, a leading space or plus, and a value one past the maximum all
// give -1, so the result can't tell a failure from a real "-1".
TEST(ClientFieldReaders, SpectatorClientIsADecimalIntegerOrMinusOne) {
    struct Case {
        std::optional<std::string_view> text;
        std::int32_t client;
    };
    for (const Case& c : std::vector<Case>{{"-7", -7},
                                           {"12", 12},
                                           {"0", 0},
                                           {"-1", -1},
                                           {"2147483647", 2147483647},
                                           {"-2147483648", std::numeric_limits<std::int32_t>::min()},
                                           {"x", -1},
                                           {"", -1},
                                           {"-", -1},
                                           {"7x", -1},
                                           {" 7", -1},
                                           {"+7", -1},
                                           {"2147483648", -1},
                                           {"1.5", -1},
                                           {std::nullopt, -1}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(read_spectator_client(c.text), c.client);
    }
}

// The integer is reinterpreted as unsigned, so -1 becomes 4294967295. A float cell is not
// truncated: 2.5 gives 0, as an empty value does.
TEST(ClientFieldReaders, ArchiveTimeReadsOnlyAnIntegerCell) {
    EXPECT_EQ(read_archive_time(gsc::Value::integer(1500)), 1500u);
    EXPECT_EQ(read_archive_time(gsc::Value::integer(-1)), 4294967295u);
    EXPECT_EQ(read_archive_time(gsc::Value::number(2.5f)), 0u);
    EXPECT_EQ(read_archive_time(gsc::Value()), 0u);
}

// The prefix is removed only when it matches in lower case with a forward slash; other text passes
// through unchanged. If nothing remains, as with "xmodel/" alone, there is no name.
TEST(ClientFieldReaders, ModelNameLosesTheXmodelPrefix) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::string_view> name;
    };
    for (const Case& c : std::vector<Case>{{"xmodel/playerbody_axis", "playerbody_axis"},
                                           {"playerbody_axis", "playerbody_axis"},
                                           {"xmodel\\body", "xmodel\\body"},
                                           {"XMODEL/body", "XMODEL/body"},
                                           {"xmodel/x", "x"},
                                           {"xmodel/", std::nullopt},
                                           {"", std::nullopt},
                                           {std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(client_model_name(c.text), c.name);
    }
}

// Channels are limited to 0 through 255, infinities included, and NaN counts as 0. The 0.3f row
// also pins precision: 255 times it is slightly above 76.5 in f64 but exactly 76.5 in f32, where a
// tie to even would give 76 instead of the expected 77.
TEST(ColorChannels, BothRulesOverTheChannelRange) {
    struct Case {
        float channel;
        std::uint32_t half_up;
        std::uint32_t ties_even;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : std::vector<Case>{
             {0.5f, 128, 128},
             {0.3f, 77, 77},
             {0.0f, 0, 0},
             {-0.0f, 0, 0},
             {1.0f, 255, 255},
             {-0.5f, 0, 0},
             {2.0f, 255, 255},
             {inf, 255, 255},
             {-inf, 0, 0},
             {std::nanf(""), 0, 0},
             // 255 times this is just below 128.5 in f64 but rounds to 128.5
             // in f32, so the two rules part.
             {0x1.020202p-1f, 129, 128},
         }) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(color_channel_half_up(c.channel), c.half_up);
        EXPECT_EQ(color_channel_ties_even(c.channel), c.ties_even);
    }
}

}  // namespace
}  // namespace brov::game::entity

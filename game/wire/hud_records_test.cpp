/*
 * Makes HUD elements in a level fixture, writes their records for chosen clients and teams, and
 * checks which records come out, in which of the two arrays and with which words. A test starts
 * from an element that is visible to everyone, then changes its engine fields directly or its
 * script cells by name. The writer is run in three forms: one that returns new lists, one that
 * refills lists the caller keeps, and one that also takes cells looked up beforehand. The tests
 * hold these forms to the same output. The last tests check how a single cell reads as an integer
 * or a float, which the record words depend on.
 */
#include "game/wire/hud_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"

namespace brov::game::wire {
namespace {

using gsc::Value;
using level::testing::LevelFixture;

struct HudRecordsTest : ::testing::Test {
    // The weapon list is set because it carries the protocol record, with its count of HUD words:
    // 28 for protocol 1, 30 for protocol 22. The lookup's result is dereferenced at once, so
    // `protocol` must be 1, 6, 22 or 118.
    explicit HudRecordsTest(const RulesProfile& profile = RULES_COD1_1_1,
                            std::uint32_t protocol = 1)
        : f(profile) {
        f.level->weapon_list = weapon_list_for(*wire_protocol_for(protocol));
    }

    // Looks the element up afresh by number and generation on each call and dereferences the
    // result, so the handle must name a live element.
    entity::HudElem& elem(entity::EntityHandle h) { return *f.table().hud_elem(h.number, h.generation); }
    // Resolves the name to a cell index through the level's lookups. A failed assertion leaves
    // only this helper, not the test that called it, and the cell then stays unset. Names that are
    // engine fields fail here; those are set through `elem(h).fields`.
    void set_cell(entity::EntityHandle h, std::string_view name, Value v) {
        const entity::FieldLookups lookups = f.level->field_lookups();
        const entity::FieldInfo info = lookups.hud(*lookups.maps, name);
        ASSERT_TRUE(entity::is_cell_kind(info.kind)) << name;
        elem(h).cells.at(info.index) = v;
    }
    // With the defaults the element passes both owner checks for any client and is filed as
    // archived, so a test names only the property it narrows.
    entity::EntityHandle make(std::uint32_t client_owner = entity::HUD_EVERY_CLIENT, std::uint32_t team = 0,
                              bool archived = true) {
        const entity::EntityHandle h = f.hud();
        elem(h).fields.clientOwner = client_owner;
        elem(h).fields.teamOwner = team;
        set_cell(h, "archived", Value::integer(archived ? 1 : 0));
        return h;
    }

    LevelFixture f;
};

TEST_F(HudRecordsTest, OwnersChooseWhichClientsSeeAnElement) {
    make();                          // every client, every team
    make(3, 0);                      // client 3 only
    make(entity::HUD_EVERY_CLIENT, 2);  // allies only
    make(4, 1);                      // client 4 on axis only
    struct Case {
        std::uint32_t client, team;
        std::size_t seen;
    };
    // Client 3 on team 1 sees the first two elements; on team 2 the allies' element joins them,
    // giving 3. Client 4 on team 2 sees the first and third, since the fourth also demands team 1.
    // Client 5 on team 0 is left with the first alone.
    const Case cases[] = {{3, 1, 2}, {3, 2, 3}, {4, 2, 2}, {4, 1, 2}, {5, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client * 10 + c.team);
        const auto [archived, current] = cod1_write_hud_elems(*f.level, c.client, c.team);
        EXPECT_EQ(archived.size(), c.seen);
        // All four elements were made archived, so nothing may reach the other array.
        EXPECT_TRUE(current.empty());
    }
}

TEST_F(HudRecordsTest, EachArrayKeepsTheFirst31InSlotOrder) {
    // Forty elements exceed the limit of 31. Each one's number goes into `time`, which comes out
    // as word 7 and tells later which elements were kept.
    for (int i = 0; i < 40; ++i) {
        const entity::EntityHandle h = make();
        elem(h).fields.time = i;
    }
    // These three go to the current array, which has its own count, so the full archived array
    // must not crowd them out.
    for (int i = 0; i < 3; ++i) make(entity::HUD_EVERY_CLIENT, 0, false);
    const entity::EntityHandle fractional = make();
    set_cell(fractional, "archived", Value::number(0.4f));
    const auto [archived, current] = cod1_write_hud_elems(*f.level, 0, 0);
    ASSERT_EQ(archived.size(), 31u);
    // Times 0 and 30 at the two ends show that the earliest elements stay and the later nine are
    // dropped.
    EXPECT_EQ(archived.front()[7], 0u);
    EXPECT_EQ(archived.back()[7], 30u);
    // 0.4 truncates to 0: the element is current, found after the full array.
    EXPECT_EQ(current.size(), 4u);
}

TEST_F(HudRecordsTest, WrittenIntoListsOfAnotherClientTheyHoldOnlyThisClientsElements) {
    // Times 0 and 2 are archived and time 1 is current, all for client 3. Client 4 gets a single
    // current element.
    for (int i = 0; i < 3; ++i) elem(make(3, 0, i != 1)).fields.time = i;
    elem(make(4, 0, false)).fields.time = 9;
    std::vector<HudWireRecord> archived;
    std::vector<HudWireRecord> current;
    // The same two vectors serve each client in turn. Going from client 3 to 4 and then to 5, who
    // sees nothing, would expose records left from the walk before; the second 3 checks that
    // emptied lists fill again.
    for (const std::uint32_t client : {3u, 4u, 5u, 3u}) {
        SCOPED_TRACE(client);
        cod1_write_hud_elems_into(*f.level, client, 0, archived, current);
        const auto [new_archived, new_current] = cod1_write_hud_elems(*f.level, client, 0);
        EXPECT_EQ(archived, new_archived);
        EXPECT_EQ(current, new_current);
    }
    // The loop only shows that two writers agree, so the contents are checked here against the
    // known times.
    cod1_write_hud_elems_into(*f.level, 3, 0, archived, current);
    ASSERT_EQ(archived.size(), 2u);
    EXPECT_EQ(archived[1][7], 2u);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0][7], 1u);
}

TEST_F(HudRecordsTest, CellsAndEngineFieldsFillTheThirtyWords) {
    const entity::EntityHandle h = make();
    set_cell(h, "x", Value::number(10.75f));
    set_cell(h, "y", Value::number(-0.5f));
    set_cell(h, "fontscale", Value::integer(2));
    set_cell(h, "sort", Value::number(1.5f));
    set_cell(h, "color", Value::integer(-1));
    set_cell(h, "alignx", Value::integer(2));
    entity::HudFields& fl = elem(h).fields;
    fl.type = 3;
    fl.materialIndex = 9;
    fl.value = 0.5f;
    fl.fromColor = 0x11223344u;
    fl.duration = 77;
    // Both coordinates are nonzero so that the zeros expected in words 28 and 29 prove they were
    // withheld, not merely unset.
    fl.texcoordS = 0.25f;
    fl.texcoordT = 0.75f;
    // The element is archived, so it is read from the first list. `at` throws on an empty list
    // instead of reading past its end.
    const HudWireRecord r = cod1_write_hud_elems(*f.level, 0, 0).first.at(0);
    EXPECT_EQ(r[0], 0xFFFFFFFFu);
    EXPECT_EQ(r[1], 3u);
    // Words are raw 32 bits: the integer cell 2 is sent as the float 2.0 here, while `x` at 10.75
    // is cut to the integer 10 in word 4.
    EXPECT_EQ(std::bit_cast<float>(r[2]), 2.0f);
    EXPECT_EQ(r[3], 0u);
    EXPECT_EQ(r[4], 10u);
    EXPECT_EQ(r[6], 2u);
    EXPECT_EQ(r[10], 9u);
    EXPECT_EQ(std::bit_cast<float>(r[13]), 1.5f);
    EXPECT_EQ(r[14], 0x11223344u);
    EXPECT_EQ(std::bit_cast<float>(r[20]), 0.5f);
    EXPECT_EQ(r[27], 77u);
    // Protocol 1 sends 28 HUD fields.
    EXPECT_EQ(r[28], 0u);
    EXPECT_EQ(r[29], 0u);
}

// Seeded elements with cells of every kind: each cell read through cells
// found once for the level is the one its name gives, and for each client
// and team the records written through them equal those written through
// cells found again for the walk.
TEST_F(HudRecordsTest, CellsFoundOnceForTheLevelWriteWhatEachWalkFindsItself) {
    // The fixed seed lets a failing run be repeated.
    std::mt19937 rng(7719);
    const char* const names[] = {"color", "fontscale", "y", "x", "aligny", "alignx", "font", "sort", "label"};
    std::vector<entity::EntityHandle> made;
    for (int n = 0; n < 40; ++n) {
        // About a third of the elements belong to one of clients 0 to 3. Client 4, also asked for
        // below, owns none and sees only those open to every client.
        const entity::EntityHandle h = make(rng() % 3 == 0 ? rng() % 4 : entity::HUD_EVERY_CLIENT, rng() % 3,
                                            rng() % 2 == 0);
        made.push_back(h);
        for (const char* name : names) {
            // Integers run from -1000 to 1000 and floats from -250 to 250 in steps of an eighth.
            // Case 2 stores an empty value, while the default leaves the cell as `make` left it.
            switch (rng() % 4) {
                case 0: set_cell(h, name, Value::integer(static_cast<std::int32_t>(rng() % 2001) - 1000)); break;
                case 1: set_cell(h, name, Value::number(static_cast<float>(rng() % 4001) / 8.0f - 250.0f)); break;
                case 2: set_cell(h, name, Value{}); break;
                default: break;
            }
        }
        elem(h).fields.type = rng() % 8;
        elem(h).fields.value = static_cast<float>(rng() % 100) / 4.0f;
    }
    const HudWireCells cells(f.level->field_lookups());
    // Each cell read by index is the one its name gives.
    const std::pair<HudCell, const char*> by_name[] = {
        {HudCell::Color, "color"}, {HudCell::Fontscale, "fontscale"}, {HudCell::Y, "y"},
        {HudCell::X, "x"},         {HudCell::Aligny, "aligny"},       {HudCell::Alignx, "alignx"},
        {HudCell::Font, "font"},   {HudCell::Sort, "sort"},           {HudCell::Label, "label"},
        {HudCell::Archived, "archived"},
    };
    for (const entity::EntityHandle h : made) {
        for (const auto& [cell, name] : by_name) {
            SCOPED_TRACE(name);
            // Addresses are compared, not values, so two different cells that happen to hold the
            // same value do not pass.
            EXPECT_EQ(&cells.get(elem(h).cells, cell), &hud_elem_cell(*f.level, elem(h), name));
        }
    }
    std::vector<HudWireRecord> archived;
    std::vector<HudWireRecord> current;
    for (std::uint32_t client = 0; client < 5; ++client) {
        for (std::uint32_t team = 0; team < 3; ++team) {
            SCOPED_TRACE(::testing::Message() << "client " << client << " team " << team);
            cod1_write_hud_elems_into(*f.level, cells, client, team, archived, current);
            const auto [want_archived, want_current] = cod1_write_hud_elems(*f.level, client, team);
            EXPECT_EQ(archived, want_archived);
            EXPECT_EQ(current, want_current);
            // Two empty results would compare equal and prove nothing, so each pair must have
            // produced at least one record.
            EXPECT_FALSE(archived.empty() && current.empty());
        }
    }
}

struct UoHudRecordsTest : HudRecordsTest {
    UoHudRecordsTest() : HudRecordsTest(RULES_UO, 22) {}
};

TEST_F(UoHudRecordsTest, TextureCoordinatesGoWhereThirtyFieldsAreSent) {
    const entity::EntityHandle h = make();
    elem(h).fields.texcoordS = 0.25f;
    elem(h).fields.texcoordT = 0.75f;
    const HudWireRecord r = cod1_write_hud_elems(*f.level, 0, 0).first.at(0);
    EXPECT_EQ(std::bit_cast<float>(r[28]), 0.25f);
    EXPECT_EQ(std::bit_cast<float>(r[29]), 0.75f);
}

TEST(HudCells, IntegerAndFloatReadings) {
    struct Case {
        Value cell;
        std::int32_t as_int;
        float as_f32;
    };
    // A float is cut toward zero, held to the 32-bit range when too large either way, and read as
    // 0 when it is NaN. An empty cell reads as zero in both forms.
    const Case cases[] = {
        {Value::integer(7), 7, 7.0f},
        {Value::number(10.75f), 10, 10.75f},
        {Value::number(-0.5f), 0, -0.5f},
        {Value::number(3.0e9f), 2147483647, 3.0e9f},
        {Value::number(-3.0e9f), -2147483647 - 1, -3.0e9f},
        {Value::number(std::numeric_limits<float>::quiet_NaN()), 0, std::numeric_limits<float>::quiet_NaN()},
        {Value{}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hud_cell_as_int(c.cell), c.as_int);
        const float f = hud_cell_as_f32(c.cell);
        // The bits are compared because NaN never equals itself; this also tells -0.0 from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(c.as_f32));
    }
}

TEST_F(HudRecordsTest, FieldAsIntReadsLiveElementsAndEntities) {
    const entity::EntityHandle h = make();
    set_cell(h, "x", Value::number(-12.9f));
    // Cut toward zero, -12.9 gives -12; rounding down would give -13.
    EXPECT_EQ(hud_field_as_int(*f.level, h.number, h.generation, "x"), -12);
    // A handle whose generation does not match, like an unknown field name, reads as 0 and raises
    // no error.
    EXPECT_EQ(hud_field_as_int(*f.level, h.number, h.generation + 1, "x"), 0);
    EXPECT_EQ(hud_field_as_int(*f.level, h.number, h.generation, "nosuchfield"), 0);
    // The same call also serves ordinary entities, whose cell indexes come from the entity lookup
    // instead of the HUD one.
    const entity::EntityHandle e = f.spawn();
    const entity::FieldLookups lookups = f.level->field_lookups();
    const entity::FieldInfo health = lookups.entity(*lookups.maps, "health");
    f.table().get(e.number, e.generation)->cells.at(health.index) = Value::integer(55);
    EXPECT_EQ(hud_field_as_int(*f.level, e.number, e.generation, "health"), 55);
}

}  // namespace
}  // namespace brov::game::wire

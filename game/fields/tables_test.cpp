/*
 * Pins the cell and row numbers that the field tables produce once the name maps have been built
 * from them. The first test looks names up through the shared maps, once per game's lookup
 * function, and checks aliases, cell counts and names that differ between games. The second checks
 * the client row lookup and the cached HUD cell indexes. Both read process-wide tables and change
 * nothing, so their order doesn't matter.
 */
#include "game/fields/tables.h"

#include <gtest/gtest.h>

#include "base/internal_error.h"

namespace brov::game::fields {
namespace {

using entity::FieldInfo;

TEST(FieldTables, AliasesShareCellsAndEachGameHasItsLookups) {
    const entity::FieldNameMaps& m = game_field_name_maps();
    // 33 rows give 30 cells because three rows reuse another row's cell, as "time" and "speed" do.
    EXPECT_EQ(m.entity_cell_count(), 30u);
    EXPECT_EQ(m.entity("time").index, 4u);
    EXPECT_EQ(m.entity("speed").index, 4u);
    EXPECT_EQ(m.entity("_color").index, 19u);
    EXPECT_EQ(m.entity("color").index, 19u);
    EXPECT_EQ(m.entity("count").index, 12u);
    EXPECT_EQ(m.entity("shard").index, 12u);
    EXPECT_EQ(m.entity("track").index, 29u);

    struct Hud {
        FieldInfo (*lookup)(const entity::FieldNameMaps&, std::string_view);
        std::span<const entity::FieldRow> rows;
        std::uint32_t cells;
    };
    for (const Hud& h : {Hud{entity::hud_field_index_cod1, HUD_FIELDS_COD1, 10},
                         Hud{entity::hud_field_index_cod2, HUD_FIELDS_COD2, 14},
                         Hud{entity::hud_field_index_cod4, HUD_FIELDS_COD4, 17}}) {
        SCOPED_TRACE(h.cells);
        std::uint32_t top = 0;
        // An alias adds a row but not a new highest index, so the top index plus one is the cell
        // count: CoD4's 19 rows end at cell 16, giving 17.
        for (const entity::FieldRow& r : h.rows) top = std::max(top, h.lookup(m, r.name).index + 1);
        EXPECT_EQ(top, h.cells);
        // Both names must reach one cell because the HUD write packs alpha into the top byte and
        // the colour into the lower three.
        EXPECT_EQ(h.lookup(m, "alpha").index, h.lookup(m, "color").index);
    }

    struct Case {
        const char* game;
        FieldInfo (*lookup)(const entity::FieldNameMaps&, std::string_view);
        const char* name;
        std::uint32_t kind;
        std::uint32_t index;
    };
    // The same index can belong to different names: 4 is "handicap" through the cod1 lookup but
    // "psoffsettime" through the cod2 one.
    const Case cases[] = {
        {"cod1", entity::entity_field_index, "score", 10, 5},
        {"cod2", entity::entity_field_index_cod2, "score", 10, 5},
        {"cod1", entity::entity_field_index, "handicap", 10, 4},
        {"cod1", entity::entity_field_index, "psoffsettime", 11, 0},
        {"cod2", entity::entity_field_index_cod2, "handicap", 11, 0},
        {"cod2", entity::entity_field_index_cod2, "psoffsettime", 10, 4},
        {"cod2", entity::entity_field_index_cod2, "speed", 11, 0},
        {"cod2", entity::entity_field_index_cod2, "wait", 11, 0},
        {"cod2", entity::entity_field_index_cod2, "message", 11, 0},
        {"cod2", entity::entity_field_index_cod2, "health", 0, 13},
        {"cod2", entity::entity_field_index_cod2, "targetname", 4, 7},
        {"cod1", entity::entity_field_index, "wait", 2, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + " " + c.name);
        const FieldInfo info = c.lookup(m, c.name);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.index, c.index);
    }
}

TEST(FieldTables, ClientRowsAndHudCellIndexes) {
    EXPECT_EQ(client_field_row("pers"), 12u);
    EXPECT_EQ(client_field_row("name"), 0u);
    // A name outside the client table throws instead of returning a row that could be mistaken for
    // a real one.
    EXPECT_THROW(client_field_row("origin"), InternalError);

    const HudCellIndexesCod4& c4 = hud_cell_indexes_cod4();
    // Comparing an optional with a number also fails when it is empty, so these lines check
    // presence too.
    EXPECT_EQ(c4.glowcolor, 15u);
    EXPECT_EQ(c4.archived, 16u);
    EXPECT_EQ(c4.x, 0u);
    const HudCellIndexesCod2& c2 = hud_cell_indexes_cod2();
    // Presence is tested apart from the value, since 0 is a valid cell index.
    for (const std::optional<std::uint32_t>& cell :
         {c2.archived, c2.x, c2.y, c2.z, c2.fontscale, c2.font, c2.alignx, c2.aligny, c2.horzalign, c2.vertalign,
          c2.color, c2.label, c2.sort, c2.foreground}) {
        EXPECT_TRUE(cell.has_value());
    }
    EXPECT_EQ(c2.z, 10u);
    EXPECT_EQ(c2.foreground, 13u);
}

}  // namespace
}  // namespace brov::game::fields

/*
 * Supplies the fixed rows from which the tests build their field maps. The five tables are
 * gathered into FIXTURE_FIELD_TABLES, and fixture_field_name_maps turns that into one shared
 * FieldNameMaps on first use. Entity and HUD cells are numbered by the first use of each offset
 * and client fields by row position, so moving a row or changing an offset changes the numbers the
 * tests expect.
 */
#pragma once
// Field tables for tests: the names, kinds and cell layout of the script
// host's tables, with made-up record offsets (rows meant to share a cell
// share an offset). Not the game's tables; those come with the script host.

#include <array>

#include "game/entity/fields.h"
#include "game/entity/hud_slab.h"

namespace brov::game::entity::testing {

// Distinct offsets rise by 4 without gaps, so a row's cell is its offset divided by 4: health at
// 52 is cell 13. The pairs speed and time, count and shard, and _color and color share one cell
// each, giving 30 cells for 33 rows. A row added in the middle renumbers the cells after it if its
// offset is new.
inline constexpr std::array<FieldRow, 33> FIXTURE_ENTITY_FIELDS = {{
    {FIELD_KIND_NAME_TEXT, {}, "classname", 0},
    {FIELD_KIND_VECTOR, {}, "origin", 4},
    {FIELD_KIND_MODEL, {}, "model", 8},
    {FIELD_KIND_INT, {}, "spawnflags", 12},
    {FIELD_KIND_FLOAT, {}, "speed", 16},
    {FIELD_KIND_FLOAT, {}, "time", 16},
    {FIELD_KIND_FLOAT, {}, "closespeed", 20},
    {FIELD_KIND_NAME_TEXT, {}, "target", 24},
    {FIELD_KIND_NAME_TEXT, {}, "targetname", 28},
    {FIELD_KIND_STRING, {}, "message", 32},
    {FIELD_KIND_STRING, {}, "teamname", 36},
    {FIELD_KIND_FLOAT, {}, "wait", 40},
    {FIELD_KIND_FLOAT, {}, "random", 44},
    {FIELD_KIND_INT, {}, "count", 48},
    {FIELD_KIND_INT, {}, "shard", 48},
    {FIELD_KIND_INT, {}, "health", 52},
    {FIELD_KIND_INT, {}, "dmg", 56},
    {FIELD_KIND_VECTOR, {}, "angles", 60},
    {FIELD_KIND_FLOAT, {}, "duration", 64},
    {FIELD_KIND_VECTOR, {}, "rotate", 68},
    {FIELD_KIND_FLOAT, {}, "degrees", 72},
    {FIELD_KIND_VECTOR, {}, "_color", 76},
    {FIELD_KIND_VECTOR, {}, "color", 76},
    {FIELD_KIND_STRING, {}, "key", 80},
    {FIELD_KIND_FLOAT, {}, "harc", 84},
    {FIELD_KIND_FLOAT, {}, "varc", 88},
    {FIELD_KIND_FLOAT, {}, "delay", 92},
    {FIELD_KIND_FLOAT, {}, "radius", 96},
    {FIELD_KIND_INT, {}, "missionlevel", 100},
    {FIELD_KIND_FLOAT, {}, "start_size", 104},
    {FIELD_KIND_FLOAT, {}, "end_size", 108},
    {FIELD_KIND_STRING, {}, "spawnitem", 112},
    {FIELD_KIND_INT, {}, "track", 116},
}};

// Row order is what counts here, since the lookups return the position and not the offset. Row 4
// is also the one the CoD2 view gives for psoffsettime, so handicap must stay fifth.
inline constexpr std::array<FieldRow, 13> FIXTURE_CLIENT_FIELDS = {{
    {FIELD_KIND_STRING, {}, "name", 0},
    {FIELD_KIND_NAME_TEXT, {}, "sessionteam", 4},
    {FIELD_KIND_NAME_TEXT, {}, "sessionstate", 8},
    {FIELD_KIND_INT, {}, "maxhealth", 12},
    {FIELD_KIND_INT, {}, "handicap", 16},
    {FIELD_KIND_INT, {}, "score", 20},
    {FIELD_KIND_INT, {}, "deaths", 24},
    {FIELD_KIND_INT, {}, "statusicon", 28},
    {FIELD_KIND_INT, {}, "headicon", 32},
    {FIELD_KIND_INT, {}, "headiconteam", 36},
    {FIELD_KIND_INT, {}, "spectatorclient", 40},
    {FIELD_KIND_FLOAT, {}, "archivetime", 44},
    {FIELD_KIND_PERSISTENT_ARRAY, {}, "pers", 48},
}};

// Eleven rows make ten cells, because color and alpha share offset 24. x and y are integers in
// this table and floats in the other two.
inline constexpr std::array<FieldRow, 11> FIXTURE_HUD_FIELDS_COD1 = {{
    {FIELD_KIND_INT, {}, "x", 0},
    {FIELD_KIND_INT, {}, "y", 4},
    {FIELD_KIND_FLOAT, {}, "fontscale", 8},
    {FIELD_KIND_NAME_LIST, HUD_FONT_NAMES, "font", 12},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNX_NAMES, "alignx", 16},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNY_NAMES, "aligny", 20},
    {FIELD_KIND_INT, {}, "color", 24},
    {FIELD_KIND_INT, {}, "alpha", 24},
    {FIELD_KIND_INT, {}, "label", 28},
    {FIELD_KIND_FLOAT, {}, "sort", 32},
    {FIELD_KIND_INT, {}, "archived", 36},
}};

// The first eleven rows repeat the CoD1 names and offsets, which keeps cells 0 to 9 aligned. The
// four new fields come after them as cells 10 to 13.
inline constexpr std::array<FieldRow, 15> FIXTURE_HUD_FIELDS_COD2 = {{
    {FIELD_KIND_FLOAT, {}, "x", 0},
    {FIELD_KIND_FLOAT, {}, "y", 4},
    {FIELD_KIND_FLOAT, {}, "fontscale", 8},
    {FIELD_KIND_NAME_LIST, HUD_FONT_NAMES, "font", 12},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNX_NAMES, "alignx", 16},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNY_NAMES, "aligny", 20},
    {FIELD_KIND_INT, {}, "color", 24},
    {FIELD_KIND_INT, {}, "alpha", 24},
    {FIELD_KIND_INT, {}, "label", 28},
    {FIELD_KIND_FLOAT, {}, "sort", 32},
    {FIELD_KIND_INT, {}, "archived", 36},
    {FIELD_KIND_FLOAT, {}, "z", 40},
    {FIELD_KIND_NAME_LIST, HUD_HORZALIGN_NAMES, "horzalign", 44},
    {FIELD_KIND_NAME_LIST, HUD_VERTALIGN_NAMES, "vertalign", 48},
    {FIELD_KIND_INT, {}, "foreground", 52},
}};

// This is the largest HUD layout, with 17 cells, and so the one that the tested hud_cell_count
// matches. font uses its own, longer name list.
inline constexpr std::array<FieldRow, 19> FIXTURE_HUD_FIELDS_COD4 = {{
    {FIELD_KIND_FLOAT, {}, "x", 0},
    {FIELD_KIND_FLOAT, {}, "y", 4},
    {FIELD_KIND_FLOAT, {}, "z", 8},
    {FIELD_KIND_FLOAT, {}, "fontscale", 12},
    {FIELD_KIND_NAME_LIST, HUD_FONT_NAMES_COD4, "font", 16},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNX_NAMES, "alignx", 20},
    {FIELD_KIND_NAME_LIST, HUD_ALIGNY_NAMES, "aligny", 24},
    {FIELD_KIND_NAME_LIST, HUD_HORZALIGN_NAMES, "horzalign", 28},
    {FIELD_KIND_NAME_LIST, HUD_VERTALIGN_NAMES, "vertalign", 32},
    {FIELD_KIND_INT, {}, "color", 36},
    {FIELD_KIND_INT, {}, "alpha", 36},
    {FIELD_KIND_INT, {}, "label", 40},
    {FIELD_KIND_FLOAT, {}, "sort", 44},
    {FIELD_KIND_INT, {}, "foreground", 48},
    {FIELD_KIND_INT, {}, "hidewhendead", 52},
    {FIELD_KIND_INT, {}, "hidewheninmenu", 56},
    {FIELD_KIND_INT, {}, "glowcolor", 60},
    {FIELD_KIND_INT, {}, "glowalpha", 60},
    {FIELD_KIND_INT, {}, "archived", 64},
}};

// Initialized by position, so the order has to follow the members of FieldTables.
inline constexpr FieldTables FIXTURE_FIELD_TABLES = {
    FIXTURE_ENTITY_FIELDS,   FIXTURE_CLIENT_FIELDS,   FIXTURE_HUD_FIELDS_COD1,
    FIXTURE_HUD_FIELDS_COD2, FIXTURE_HUD_FIELDS_COD4,
};

// Maps built from the fixture tables, once per test binary; independent of the
// process's maps.
inline const FieldNameMaps& fixture_field_name_maps() {
    // The function is inline, so test sources that include this header share this one object.
    // Constructing it directly also leaves the first call of build_field_name_maps to the test
    // that checks it.
    static const FieldNameMaps maps(FIXTURE_FIELD_TABLES);
    return maps;
}

}  // namespace brov::game::entity::testing

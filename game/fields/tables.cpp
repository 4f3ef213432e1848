/*
 * Holds the constant field tables for entities, clients and HUD elements, and turns field names
 * into row positions and cell indexes. game_field_tables bundles the five arrays and
 * game_field_name_maps hands them to the entity code's map builder. The two HUD index structs are
 * filled from those maps once, on first use, so that later callers need no lookup by name.
 * client_field_row searches its array directly and answers with a row position, not a cell index.
 */
#include "game/fields/tables.h"

#include "base/internal_error.h"
#include "game/entity/hud_slab.h"

namespace brov::game::fields {

using entity::FieldRow;
using entity::FIELD_KIND_FLOAT;
using entity::FIELD_KIND_INT;
using entity::FIELD_KIND_MODEL;
using entity::FIELD_KIND_NAME_LIST;
using entity::FIELD_KIND_NAME_TEXT;
using entity::FIELD_KIND_PERSISTENT_ARRAY;
using entity::FIELD_KIND_STRING;
using entity::FIELD_KIND_VECTOR;

// Three pairs of names carry the same last number: "speed" and "time" 480, "count" and "shard"
// 592, "_color" and "color" 668. The numbers are neither unique nor in order, so neither can be
// relied on. The declared size matters as well: too many rows do not compile, but too few leave
// empty rows at the end without an error.
const std::array<FieldRow, 33> ENTITY_FIELDS = {{
    {FIELD_KIND_STRING, {}, "classname", 374},
    {FIELD_KIND_VECTOR, {}, "origin", 308},
    {FIELD_KIND_MODEL, {}, "model", 373},
    {FIELD_KIND_INT, {}, "spawnflags", 376},
    {FIELD_KIND_FLOAT, {}, "speed", 480},
    {FIELD_KIND_FLOAT, {}, "closespeed", 484},
    {FIELD_KIND_STRING, {}, "target", 468},
    {FIELD_KIND_STRING, {}, "targetname", 470},
    {FIELD_KIND_STRING, {}, "message", 456},
    {FIELD_KIND_STRING, {}, "teamname", 472},
    {FIELD_KIND_FLOAT, {}, "wait", 616},
    {FIELD_KIND_FLOAT, {}, "random", 620},
    {FIELD_KIND_INT, {}, "count", 592},
    {FIELD_KIND_INT, {}, "health", 560},
    {FIELD_KIND_INT, {}, "dmg", 568},
    {FIELD_KIND_VECTOR, {}, "angles", 320},
    {FIELD_KIND_FLOAT, {}, "duration", 636},
    {FIELD_KIND_VECTOR, {}, "rotate", 640},
    {FIELD_KIND_FLOAT, {}, "degrees", 464},
    {FIELD_KIND_FLOAT, {}, "time", 480},
    {FIELD_KIND_VECTOR, {}, "_color", 668},
    {FIELD_KIND_VECTOR, {}, "color", 668},
    {FIELD_KIND_INT, {}, "key", 680},
    {FIELD_KIND_FLOAT, {}, "harc", 684},
    {FIELD_KIND_FLOAT, {}, "varc", 688},
    {FIELD_KIND_FLOAT, {}, "delay", 628},
    {FIELD_KIND_INT, {}, "radius", 624},
    {FIELD_KIND_INT, {}, "missionlevel", 692},
    {FIELD_KIND_INT, {}, "start_size", 700},
    {FIELD_KIND_INT, {}, "end_size", 704},
    {FIELD_KIND_INT, {}, "shard", 592},
    {FIELD_KIND_STRING, {}, "spawnitem", 712},
    {FIELD_KIND_STRING, {}, "track", 732},
}};

// Five rows have 0 as their last number, so it cannot tell the client fields apart. The position
// can, and client_field_row gives it out, so moving a row changes its answers.
const std::array<FieldRow, 13> CLIENT_FIELDS = {{
    {FIELD_KIND_NAME_TEXT, {}, "name", 8628},
    {FIELD_KIND_STRING, {}, "sessionteam", 0},
    {FIELD_KIND_STRING, {}, "sessionstate", 0},
    {FIELD_KIND_INT, {}, "maxhealth", 8528},
    {FIELD_KIND_INT, {}, "handicap", 8524},
    {FIELD_KIND_INT, {}, "score", 8416},
    {FIELD_KIND_INT, {}, "deaths", 8420},
    {FIELD_KIND_STRING, {}, "statusicon", 0},
    {FIELD_KIND_STRING, {}, "headicon", 0},
    {FIELD_KIND_STRING, {}, "headiconteam", 0},
    {FIELD_KIND_INT, {}, "spectatorclient", 8404},
    {FIELD_KIND_FLOAT, {}, "archivetime", 8412},
    {FIELD_KIND_PERSISTENT_ARRAY, {}, "pers", 8424},
}};

// The first eleven rows of the CoD2 table are the CoD1 rows with float x and
// y; the macro keeps the two lists from drifting apart.
#define BROV_HUD_COD1_ROWS(XY_KIND)                                                        \
    {XY_KIND, {}, "x", 4}, {XY_KIND, {}, "y", 8}, {FIELD_KIND_FLOAT, {}, "fontscale", 12}, \
        {FIELD_KIND_NAME_LIST, entity::HUD_FONT_NAMES, "font", 16},                        \
        {FIELD_KIND_NAME_LIST, entity::HUD_ALIGNX_NAMES, "alignx", 20},                    \
        {FIELD_KIND_NAME_LIST, entity::HUD_ALIGNY_NAMES, "aligny", 24},                    \
        {FIELD_KIND_INT, {}, "color", 28}, {FIELD_KIND_INT, {}, "alpha", 28},              \
        {FIELD_KIND_INT, {}, "label", 44}, {FIELD_KIND_FLOAT, {}, "sort", 108},            \
        {FIELD_KIND_INT, {}, "archived", 120}

// Here "x" and "y" are Ints, so a written 1.9 is stored as 1; the CoD2 table below makes them
// floats and keeps the fraction.
const std::array<FieldRow, 11> HUD_FIELDS_COD1 = {{BROV_HUD_COD1_ROWS(FIELD_KIND_INT)}};

const std::array<FieldRow, 15> HUD_FIELDS_COD2 = {{
    BROV_HUD_COD1_ROWS(FIELD_KIND_FLOAT),
    {FIELD_KIND_FLOAT, {}, "z", 1012},
    {FIELD_KIND_NAME_LIST, entity::HUD_HORZALIGN_NAMES, "horzalign", 1028},
    {FIELD_KIND_NAME_LIST, entity::HUD_VERTALIGN_NAMES, "vertalign", 1029},
    {FIELD_KIND_INT, {}, "foreground", 1124},
}};

#undef BROV_HUD_COD1_ROWS

// Written out in full because order, numbers and font names all differ from the macro's rows.
// "color" and "alpha" share 36 as "glowcolor" and "glowalpha" share 132, each pair being one
// packed value.
const std::array<FieldRow, 19> HUD_FIELDS_COD4 = {{
    {FIELD_KIND_FLOAT, {}, "x", 4},
    {FIELD_KIND_FLOAT, {}, "y", 8},
    {FIELD_KIND_FLOAT, {}, "z", 12},
    {FIELD_KIND_FLOAT, {}, "fontscale", 20},
    {FIELD_KIND_NAME_LIST, entity::HUD_FONT_NAMES_COD4, "font", 24},
    {FIELD_KIND_NAME_LIST, entity::HUD_ALIGNX_NAMES, "alignx", 28},
    {FIELD_KIND_NAME_LIST, entity::HUD_ALIGNY_NAMES, "aligny", 29},
    {FIELD_KIND_NAME_LIST, entity::HUD_HORZALIGN_NAMES, "horzalign", 32},
    {FIELD_KIND_NAME_LIST, entity::HUD_VERTALIGN_NAMES, "vertalign", 33},
    {FIELD_KIND_INT, {}, "color", 36},
    {FIELD_KIND_INT, {}, "alpha", 36},
    {FIELD_KIND_INT, {}, "label", 52},
    {FIELD_KIND_FLOAT, {}, "sort", 128},
    {FIELD_KIND_INT, {}, "foreground", 156},
    {FIELD_KIND_INT, {}, "hidewhendead", 157},
    {FIELD_KIND_INT, {}, "hidewheninmenu", 158},
    {FIELD_KIND_INT, {}, "glowcolor", 132},
    {FIELD_KIND_INT, {}, "glowalpha", 132},
    {FIELD_KIND_INT, {}, "archived", 168},
}};

// The arrays are matched to the members by position, and the three HUD tables must stay in this
// order.
entity::FieldTables game_field_tables() {
    return entity::FieldTables{ENTITY_FIELDS, CLIENT_FIELDS, HUD_FIELDS_COD1, HUD_FIELDS_COD2, HUD_FIELDS_COD4};
}

const entity::FieldNameMaps& game_field_name_maps() { return entity::build_field_name_maps(game_field_tables()); }

// Compares names exactly and returns the first match, so "name" gives 0 and "maxhealth" 3. An
// unknown name is a programming error and not a result: nothing is returned after internal_error.
std::uint32_t client_field_row(std::string_view name) {
    for (std::uint32_t row = 0; row < CLIENT_FIELDS.size(); ++row) {
        if (CLIENT_FIELDS[row].name == name) return row;
    }
    internal_error("a CLIENT_FIELDS name");
}

namespace {

// The lookup function selects the game whose HUD map is searched. A name that does not lead to a
// cell gives none, so callers can tell a missing field from cell 0.
std::optional<std::uint32_t> hud_cell(entity::FieldInfo (*lookup)(const entity::FieldNameMaps&, std::string_view),
                                      std::string_view name) {
    const entity::FieldInfo info = lookup(game_field_name_maps(), name);
    if (!entity::is_cell_kind(info.kind)) return std::nullopt;
    return info.index;
}

}  // namespace

const HudCellIndexesCod2& hud_cell_indexes_cod2() {
    // A static inside the function is built on the first call, and exactly once even with several
    // threads, so it does not depend on the order in which other globals are set up.
    static const HudCellIndexesCod2 cells = [] {
        const auto c = [](std::string_view n) { return hud_cell(entity::hud_field_index_cod2, n); };
        // The values fill the struct by position and all have the same type, so a swapped pair
        // would compile and silently exchange two fields. "alpha" is left out because it lies in
        // the colour's cell.
        return HudCellIndexesCod2{c("archived"),  c("x"),         c("y"),     c("z"),     c("fontscale"),
                                  c("font"),      c("alignx"),    c("aligny"), c("horzalign"), c("vertalign"),
                                  c("color"),     c("label"),     c("sort"),  c("foreground")};
    }();
    return cells;
}

const HudCellIndexesCod4& hud_cell_indexes_cod4() {
    static const HudCellIndexesCod4 cells = [] {
        const auto c = [](std::string_view n) { return hud_cell(entity::hud_field_index_cod4, n); };
        // The order differs from the CoD2 struct, so the lists cannot be copied across. "alpha"
        // and "glowalpha" are reached through "color" and "glowcolor".
        return HudCellIndexesCod4{c("archived"),     c("alignx"),       c("aligny"),   c("horzalign"), c("vertalign"),
                                  c("x"),            c("y"),            c("z"),        c("fontscale"), c("font"),
                                  c("color"),        c("label"),        c("sort"),     c("glowcolor"), c("foreground"),
                                  c("hidewhendead"), c("hidewheninmenu")};
    }();
    return cells;
}

}  // namespace brov::game::fields

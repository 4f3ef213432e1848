#pragma once
// The script-visible field tables of the five games: the entity table (the
// same 33 rows everywhere), the 13 client fields, and the HUD element tables
// of the CoD1 family, CoD2 and CoD4. Each row carries the retail record
// offset only so that aliases ("speed"/"time", "color"/"alpha") land in one
// cell; the cells are numbered by `FieldNameMaps` from these rows.
//
// Everything here is static and read-only; the name maps are built from it
// once per process on first use, from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/entity/fields.h"

namespace brov::game::fields {

extern const std::array<entity::FieldRow, 33> ENTITY_FIELDS;
extern const std::array<entity::FieldRow, 13> CLIENT_FIELDS;
extern const std::array<entity::FieldRow, 11> HUD_FIELDS_COD1;
extern const std::array<entity::FieldRow, 15> HUD_FIELDS_COD2;
extern const std::array<entity::FieldRow, 19> HUD_FIELDS_COD4;

// The five tables together, as `build_field_name_maps` takes them.
entity::FieldTables game_field_tables();

// The process's field-name maps over the games' tables.
const entity::FieldNameMaps& game_field_name_maps();

// The `CLIENT_FIELDS` row of one of its 13 names; any other name is an
// internal error (the host only asks for names of the table).
std::uint32_t client_field_row(std::string_view name);

// The cells the snapshot HUD encoders read, by name; none where the game's
// HUD map has no such field.
struct HudCellIndexesCod2 {
    std::optional<std::uint32_t> archived, x, y, z, fontscale, font, alignx, aligny, horzalign, vertalign, color,
        label, sort, foreground;
};
struct HudCellIndexesCod4 {
    std::optional<std::uint32_t> archived, alignx, aligny, horzalign, vertalign, x, y, z, fontscale, font, color,
        label, sort, glowcolor, foreground, hidewhendead, hidewheninmenu;
};
// Built once per process from the process's maps.
const HudCellIndexesCod2& hud_cell_indexes_cod2();
const HudCellIndexesCod4& hud_cell_indexes_cod4();

}  // namespace brov::game::fields

#pragma once
// The level's damage multiplier per hit location, read from the game data
// file "info/mp_lochit_dmgtable" at every CoD1 and UO level start.
//
// The file is "LOCDMGTABLE" followed by backslash-separated key and value
// pairs ("LOCDMGTABLE\head\2.5\gun\1"). The loader never fails: a missing or
// malformed file leaves every multiplier at its default and says so on the
// log, since a level that cannot read the table still plays.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fs/asset_source.h"
#include "game/combat/combat_tables.h"

namespace brov::game::combat {

inline constexpr std::string_view LOCHIT_TABLE_PATH = "info/mp_lochit_dmgtable";

// 1.0 for the 18 body locations; 0.0 for "gun", so a shot that only hits the
// weapon does nothing unless the table says otherwise.
LocationDamageTable default_location_damage_table();

// The table of the file's bytes (UTF-8, ill-formed sequences replaced), or
// the first fault's message: "does not appear to be a hitloc damage table",
// "{key} has no value", "{key} is not a hit location" or
// "{key}: {value} is not a number". Keys are matched exactly (no trimming,
// case kept); values are trimmed before they are read. A key given twice
// keeps its last value.
Result<LocationDamageTable> parse_lochit_damage_table(std::span<const std::uint8_t> bytes);

// The table of `source`'s "info/mp_lochit_dmgtable", or the defaults after
// logging the error "{path} not in the mounted paks; every hit location does
// full damage" or "{path}: {message}; every hit location does full damage"
// (target brov_server::game::combat).
LocationDamageTable load_lochit_damage_table(const fs::AssetSource& source);

}  // namespace brov::game::combat

#pragma once
// A CoD1 or UO level's weapons: every weapon of the game version's built-in
// list loaded from its weapon file before the level's scripts run, so that
// the move, the weapon steps, combat, items and snapshots can address a
// weapon by its small index. CoD2's weapon registration builds the same
// record from the weapons its scripts register.
//
// Index space of a level: 0 is no weapon; 1 to n are the list's names in
// order; up to the version's limit L are weapon indexes; L + 1 to L + 5 are
// the item indexes. So a level has L + 6 slots.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/asset_source.h"
#include "game/weapon/weapon_table.h"

namespace brov::game::weapon {

// The per-version record the weapon table is built for.
struct VersionTablesCod1 {
    std::string_view name;
    // Weapon names separated by single spaces; empty for the registration
    // record.
    std::string_view weapon_list;
    std::uint32_t weapon_limit = 0;
    // United Offensive's record: its means-of-death numbers in the 1.1/1.5
    // numbering (-1 for one they lack); none in the other records.
    std::int32_t (*mod_to_cod1_mod)(std::int32_t) = nullptr;
};

// UO 1.51 (63 weapons, limit 128), 1.5 and 1.1 (the same 32, limit 64), and
// the registration record (no list, limit 128).
const VersionTablesCod1& version_tables_uo();
const VersionTablesCod1& version_tables_1_5();
const VersionTablesCod1& version_tables_1_1();
const VersionTablesCod1& version_tables_registration();

// The record of a protocol: 22 UO, 6 1.5, any other 1.1; the registration
// record whenever `registration` is set.
const VersionTablesCod1& version_tables_for_protocol(std::int32_t protocol, bool registration = false);

// Item indexes after the weapon indexes.
inline constexpr std::size_t ITEM_INDEX_COUNT = 5;

struct LevelWeapons {
    // L + 6 slots, indexed as above.
    WeaponTable slots;
    const VersionTablesCod1* tables = nullptr;
};

// Loads the version's list: each name's "weapons/mp/{name}" file through
// `source` into its slot, in list order. A file that is missing or does not
// build leaves its slot empty after the warning "weapon table: {name}:
// {error chain}" (target brov_server::weapons); the level still starts.
// Then the alternate weapons resolve against the lower-cased names and the
// ammo and clip indexes are numbered (`build_weapon_table`).
LevelWeapons load_weapon_defs_cod1(const fs::AssetSource& source, const VersionTablesCod1& tables);

// Sets each present definition's `alt_weapon_index` to the 1-based position
// of the first name equal to its lower-cased `altWeapon`, or 0 when none is.
void resolve_alt_weapons(WeaponTable& slots, std::span<const std::string> names);

// The registration profile's table: slot 0 empty, then the definitions in
// registration order. Alternate weapons resolve against the names as given;
// the ammo and clip indexes are then numbered by exact text, the empty text
// taking index 0, in place of the folded numbering of `build_weapon_table`.
LevelWeapons rebuild_weapon_slots(std::span<const std::string> names, std::span<const WeaponDef> defs);

}  // namespace brov::game::weapon

#pragma once
// A game's weapon definitions by weapon number, and the build that gives each
// definition its ammo, clip and shared-ammo-cap indexes.
//
// The ammo and clip indexes select entries of a player's 64-entry ammo and
// clip arrays; the build hands out 1 to 63 only, dropping a definition whose
// ammo or clip name would be the 64th distinct one. Indexes depend on the
// order of the slots alone, so building the same slots twice gives the same
// indexes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/weapon/weapon_def.h"

namespace brov::game::weapon {

// Slot n holds weapon n's definition, or nothing: slot 0 (no weapon), a
// weapon whose file failed to load, and one the build dropped.
using WeaponTable = std::vector<std::optional<WeaponDef>>;

// The most distinct ammo names, and clip names, a table hands indexes to.
inline constexpr std::uint32_t MAX_AMMO_NAMES = 63;

// Fills `ammo_index`, `clip_index` and `shared_ammo_cap_index` of every kept
// definition from the folded (untrimmed) ammoName, clipName and
// sharedAmmoCapName; an empty ammo or clip name is a name like any other, an
// empty shared-ammo-cap name gives none. A definition whose ammo or clip name
// would be past the 63rd is dropped with the warning "weapon table: NAME: past
// 63 ammo or clip names" (its displayName; target brov_common::weapon_table)
// and adds nothing to any list.
void build_weapon_table(WeaponTable& table);

// The 1-based index of `name` in `names` by exact bytes, appending it when
// absent.
std::uint32_t intern_weapon_name(std::vector<std::string>& names, std::string name);

}  // namespace brov::game::weapon

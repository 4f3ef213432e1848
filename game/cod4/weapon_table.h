#pragma once
// The CoD4 weapon table of a level: every weapon of the loaded zones and,
// with a mod folder, of the weapon files on the search path, by lower-cased
// name. Both sources are first put in the one form the table reads
// (`WeaponAssetCod4`); a weapon file replaces the zone weapon of its name.
// Zone and file data are outside input: an unresolvable model reference
// names nothing and a short definition reads as zeros. Nothing here fails.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod4/walk.h"
#include "cod4/weapon_file.h"
#include "game/cod4/host_state.h"
#include "game/cod4/weapon_asset.h"

namespace brov::game::cod4 {

// A zone weapon in the table's form: its model references resolved against
// the zone's kept models (leading commas dropped), kind 1 for each present
// one.
WeaponAssetCod4 weapon_asset_from_zone_cod4(const brov::cod4::assets::weapon::Weapon& weapon,
                                            std::span<const brov::cod4::assets::model::XModel> zone_models);
// A parsed weapon file in the table's form: kind 1 for each named model.
WeaponAssetCod4 weapon_asset_from_file_cod4(std::string_view name, const brov::cod4::WeaponFileCod4& file);

// The names of a weapon's "worldModel" list, none where an entry names
// nothing; empty without such a list.
std::vector<std::optional<std::string>> weapon_world_models_cod4(const WeaponAssetCod4& asset);
// The "projectileModel" reference's name, if any.
std::optional<std::string> weapon_projectile_model_cod4(const WeaponAssetCod4& asset);

// The turret definition of a weapon whose "weaponClass" is "turret": its
// arcs, damage, fire time, gunner yaw step, rifle flag, stance and use hint
// as the definition stores them (a word past the data reads as 0); none for
// any other class.
std::optional<TurretInfo> weapon_turret_info_cod4(const WeaponAssetCod4& asset);

// The table entry of one weapon.
Cod4WeaponDef build_weapon_record_cod4(const WeaponAssetCod4& asset,
                                       std::vector<std::optional<std::string>> world_models,
                                       std::optional<std::string> projectile_model);

// The zone weapons in the order the table visits the zones (the mod zone
// first), the first met of a name winning; then, when `mod_files` is given
// (the install names a mod folder), each file weapon replaces the zone
// weapon of its name and "cod4: {} weapon files read off the search path"
// is logged with the number of file weapons.
Cod4WeaponDefs build_weapon_table_cod4(std::span<const brov::cod4::ZoneAssets* const> zones,
                                       const std::vector<brov::cod4::NamedWeaponFileCod4>* mod_files);

// The lower-cased names of the zone weapons, once each, for the weapon file
// loader.
std::vector<std::string> zone_weapon_names_cod4(std::span<const brov::cod4::ZoneAssets* const> zones);

}  // namespace brov::game::cod4

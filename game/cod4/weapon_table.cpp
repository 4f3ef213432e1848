/*
 * Turns zone weapons and parsed weapon files into one common asset form and builds the level's
 * weapon records from it. A converter copies the definition bytes, texts, model references and
 * animation names; the record builder then reads numbers from the bytes by key offset and the rest
 * by field name, so it need not know the source. The table builder enters the zones in the order
 * given and, if a file list is passed, lets the files take the place of zone weapons with the same
 * folded name.
 */
#include "game/cod4/weapon_table.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/level_setup.h"

namespace brov::game::cod4 {
namespace {

constexpr std::string_view WEAPON_TABLE_TARGET = "brov_server::game::cod4";
// One past the last byte of the playerSpread float; a definition must be at least this long for
// the value to be read.
constexpr std::size_t PLAYER_SPREAD_END = brov::cod4::weapon_move_param_cod4("playerSpread") + 4;

// An absent field gives none, while a field stored as empty text gives an empty string; callers
// treat the two differently.
std::optional<std::string> table_text_field(const WeaponAssetCod4& asset, std::string_view key) {
    const auto it = asset.text_fields.find(key);
    if (it == asset.text_fields.end()) return std::nullopt;
    return it->second;
}

// ",,w_m16" becomes "w_m16". A name of commas alone, or an empty one, gives an empty string; that
// case needs its own branch because substr throws when the start lies past the end.
std::string without_leading_commas(std::string_view name) {
    const std::size_t first = name.find_first_not_of(',');
    return first == std::string_view::npos ? std::string() : std::string(name.substr(first));
}

// An index past the zone's models still counts as a present model, kind 1, but has no name: index
// 9 among three models gives {1, none}.
WeaponModelRefCod4 zone_model_ref(std::uint32_t index, std::span<const brov::cod4::assets::model::XModel> models) {
    WeaponModelRefCod4 ref{1, std::nullopt};
    if (index < models.size()) ref.name = without_leading_commas(models[index].name);
    return ref;
}

// Names from a file are taken as written, without the comma stripping that zone names get.
WeaponModelRefCod4 file_model_ref(const std::optional<std::string>& name) {
    if (!name) return {};
    return {1, *name};
}

}  // namespace

WeaponAssetCod4 weapon_asset_from_zone_cod4(const brov::cod4::assets::weapon::Weapon& weapon,
                                            std::span<const brov::cod4::assets::model::XModel> zone_models) {
    WeaponAssetCod4 asset;
    asset.name = weapon.name;
    // Kept as raw bytes; numbers are decoded later, at the key offsets, by the functions that need
    // them.
    asset.raw = weapon.header;
    asset.text_fields = weapon.strings;
    for (const auto& [field, index] : weapon.models) asset.model_fields[field] = zone_model_ref(index, zone_models);
    // Without any list the optional stays unset, which weapon_world_models_cod4 answers with an
    // empty vector.
    if (!weapon.model_lists.empty()) {
        auto& lists = asset.list_fields.emplace();
        for (const auto& [field, entries] : weapon.model_lists) {
            WeaponModelListCod4& list = lists[field];
            for (const std::optional<std::uint32_t>& index : entries) {
                // An absent entry still takes its place in the list, so the position in the list
                // remains the slot number.
                list.push_back(index ? zone_model_ref(*index, zone_models) : WeaponModelRefCod4{});
            }
        }
    }
    asset.anim_names = weapon.anim_names;
    return asset;
}

WeaponAssetCod4 weapon_asset_from_file_cod4(std::string_view name, const brov::cod4::WeaponFileCod4& file) {
    WeaponAssetCod4 asset;
    asset.name = std::string(name);
    // The bytes a file was parsed into are read at the same key offsets as a zone header.
    asset.raw.assign(file.def_bytes.begin(), file.def_bytes.end());
    asset.text_fields = file.strings;
    for (const auto& [field, model] : file.models) asset.model_fields[field] = file_model_ref(model);
    if (!file.model_lists.empty()) {
        auto& lists = asset.list_fields.emplace();
        for (const auto& [field, entries] : file.model_lists) {
            WeaponModelListCod4& list = lists[field];
            for (const std::optional<std::string>& model : entries) list.push_back(file_model_ref(model));
        }
    }
    asset.anim_names.assign(file.xanims.begin(), file.xanims.end());
    return asset;
}

std::vector<std::optional<std::string>> weapon_world_models_cod4(const WeaponAssetCod4& asset) {
    std::vector<std::optional<std::string>> names;
    if (!asset.list_fields) return names;
    const auto it = asset.list_fields->find("worldModel");
    if (it == asset.list_fields->end()) return names;
    for (const WeaponModelRefCod4& ref : it->second) {
        // One element per entry, so slots keep their numbers. None stands both for an absent model
        // and for a present one whose name could not be resolved.
        names.push_back(ref.kind == 1 ? ref.name : std::nullopt);
    }
    return names;
}

std::optional<std::string> weapon_projectile_model_cod4(const WeaponAssetCod4& asset) {
    const auto it = asset.model_fields.find("projectileModel");
    if (it == asset.model_fields.end() || it->second.kind != 1) return std::nullopt;
    return it->second.name;
}

namespace {

constexpr std::uint32_t TURRET_WEAPON_CLASS = 7;

// The keys are found when the code is compiled: searching the key table by
// name for every weapon built was most of the time a weapon took to build.
std::uint32_t asset_word(const WeaponAssetCod4& asset, std::size_t offset) {
    return weapon_raw_word(asset.raw, offset);
}

// Reinterprets the stored bits instead of converting the number: 0x42340000 reads as 45.0.
float asset_float(const WeaponAssetCod4& asset, std::size_t offset) {
    return std::bit_cast<float>(asset_word(asset, offset));
}

}  // namespace

std::optional<TurretInfo> weapon_turret_info_cod4(const WeaponAssetCod4& asset) {
    // The class is tested before anything else is read. A definition too short to hold it reads as
    // 0 and so is no turret.
    if (asset_word(asset, weapon_def_key_offset_cod4("weaponClass")) != TURRET_WEAPON_CLASS) {
        return std::nullopt;
    }
    TurretInfo info;
    info.use_hint_string = table_text_field(asset, "useHintString");
    // An empty hint counts as no hint here, whereas the use_hint of the weapon record keeps the
    // empty text.
    if (info.use_hint_string && info.use_hint_string->empty()) info.use_hint_string.reset();
    info.left_arc = asset_float(asset, weapon_def_key_offset_cod4("leftArc"));
    info.right_arc = asset_float(asset, weapon_def_key_offset_cod4("rightArc"));
    info.top_arc = asset_float(asset, weapon_def_key_offset_cod4("topArc"));
    info.bottom_arc = asset_float(asset, weapon_def_key_offset_cod4("bottomArc"));
    // The cast keeps the bit pattern, so 0xFFFFFFFF comes out as -1.
    info.damage = static_cast<std::int32_t>(asset_word(asset, weapon_def_key_offset_cod4("damage")));
    info.fire_time = static_cast<std::int32_t>(asset_word(asset, weapon_def_key_offset_cod4("fireTime")));
    info.anim_hor_rotate_inc = asset_float(asset, weapon_def_key_offset_cod4("animHorRotateInc"));
    info.rifle_bullet = asset_word(asset, weapon_def_key_offset_cod4("rifleBullet")) != 0;
    // Stored values other than 1 and 2 mean standing, including the 0 read from a definition cut
    // before this word.
    switch (asset_word(asset, weapon_def_key_offset_cod4("stance"))) {
        case 1: info.stance = world::Stance::Crouch; break;
        case 2: info.stance = world::Stance::Prone; break;
        default: info.stance = world::Stance::Stand; break;
    }
    return info;
}

// Joins the parts of one weapon. The model names are passed in rather than looked up here, because
// the table builder pads the world models of a weapon file first.
Cod4WeaponDef build_weapon_record_cod4(const WeaponAssetCod4& asset,
                                       std::vector<std::optional<std::string>> world_models,
                                       std::optional<std::string> projectile_model) {
    Cod4WeaponDef entry;
    entry.def = weapon_def_name_fields(asset);
    entry.def.projectile_model_name = projectile_model;
    // The flat list takes just the named models, world models first and the projectile last;
    // repeated names are not removed.
    for (const std::optional<std::string>& model : world_models) {
        if (model) entry.models.push_back(*model);
    }
    if (projectile_model) entry.models.push_back(*projectile_model);
    // Moved only after the loop above has read the names. This copy keeps the empty slots that the
    // flat list leaves out.
    entry.world_models = std::move(world_models);
    entry.alt_weapon = table_text_field(asset, "altWeapon");
    entry.use_hint = table_text_field(asset, "useHintString");
    entry.drop_hint = table_text_field(asset, "dropHintString");
    // No parameters come back for a definition that is too short, and move_params then stays null,
    // so users must test it.
    if (std::optional<brov::cod4::WeaponMoveParamsCod4> params =
            brov::cod4::build_weapon_move_params_cod4(asset.name, asset.raw, asset.anim_names)) {
        entry.move_params = std::make_shared<const brov::cod4::WeaponMoveParamsCod4>(std::move(*params));
    }
    // All four bytes must be there; otherwise the entry keeps its default spread.
    if (asset.raw.size() >= PLAYER_SPREAD_END) {
        entry.player_spread = std::bit_cast<float>(
            weapon_raw_word(asset.raw, brov::cod4::weapon_move_param_cod4("playerSpread")));
    }
    entry.turret = weapon_turret_info_cod4(asset);
    return entry;
}

Cod4WeaponDefs build_weapon_table_cod4(std::span<const brov::cod4::ZoneAssets* const> zones,
                                       const std::vector<brov::cod4::NamedWeaponFileCod4>* mod_files) {
    Cod4WeaponDefs zone_table;
    // The order of the zones decides which weapon of a shared name is kept, so callers must pass
    // the preferred zone first.
    for (const brov::cod4::ZoneAssets* zone : zones) {
        for (const brov::cod4::assets::weapon::Weapon& weapon : zone->kept.weapons) {
            (void)enter_level_asset_cod4(zone_table, weapon.name, [&] {
                // Model indices count within their own zone, so they are resolved against the
                // models of the zone the weapon came from. Building inside the callback leaves it
                // to the helper whether a record is made at all.
                const WeaponAssetCod4 asset = weapon_asset_from_zone_cod4(weapon, zone->kept.xmodels);
                return std::make_shared<const Cod4WeaponDef>(build_weapon_record_cod4(
                    asset, weapon_world_models_cod4(asset), weapon_projectile_model_cod4(asset)));
            });
        }
    }
    // A null list means no mod folder and returns without logging; an empty list goes on and logs
    // a count of 0.
    if (!mod_files) return zone_table;

    Cod4WeaponDefs table;
    for (const auto& [name, file] : *mod_files) {
        const WeaponAssetCod4 asset = weapon_asset_from_file_cod4(name, file);
        std::vector<std::optional<std::string>> world_models = weapon_world_models_cod4(asset);
        // A file without world models gets a full set of empty slots, unlike a zone weapon, whose
        // list then stays empty.
        if (!file.model_lists.contains("worldModel")) world_models.assign(brov::cod4::MODEL_LIST_SLOTS_COD4, {});
        std::string key = fold_name(name);
        // Removes the zone weapon this file replaces. For a second file of the same name there is
        // nothing left to erase, and insert_or_assign below makes the later file win.
        zone_table.erase(key);
        table.insert_or_assign(std::move(key), std::make_shared<const Cod4WeaponDef>(build_weapon_record_cod4(
                                                   asset, std::move(world_models), weapon_projectile_model_cod4(asset))));
    }
    // Logged before the merge, while the table still holds file weapons alone; a name given by two
    // files counts once.
    log::info(WEAPON_TABLE_TARGET, "cod4: {} weapon files read off the search path", table.size());
    // Moves the remaining zone weapons over; merge never overwrites a key the target already has.
    table.merge(zone_table);
    return table;
}

std::vector<std::string> zone_weapon_names_cod4(std::span<const brov::cod4::ZoneAssets* const> zones) {
    std::vector<std::string> names;
    for (const brov::cod4::ZoneAssets* zone : zones) {
        for (const brov::cod4::assets::weapon::Weapon& weapon : zone->kept.weapons) {
            std::string name = fold_name(weapon.name);
            // Keeps the order in which names are first met. Names with a leading comma stay in
            // this list as they are, so ",ak47_mp" and "ak47_mp" both appear.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

}  // namespace brov::game::cod4

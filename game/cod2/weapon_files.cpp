/*
 * Answers which parsed weapon file stands behind a name or a registered index, and what its fields
 * hold. An index goes through `traits_by_index`, which asks `load` only when the name at that
 * index is new or has changed. `load` keeps its answers by folded name, misses included. `insert`
 * puts a ready definition in the same map and drops the answers kept by index.
 */
#include "game/cod2/weapon_files.h"

#include <string>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "fs/read.h"
#include "game/cod2/host_state.h"
#include "game/level/level_records.h"

namespace brov::game::cod2 {

namespace {
constexpr std::string_view TURRET_FILE_TARGET = "brov_server::game::cod2_turret";
}

const brov::cod2::Cod2WeaponDef* Cod2WeaponFiles::load(const std::shared_ptr<fs::FileSet>& files,
                                                       std::string_view name) {
    const std::string key = fold_name(name);
    // A hit may hold null: a name that failed before is answered from here and never read again.
    if (auto it = files_.find(key); it != files_.end()) return it->second.get();
    std::shared_ptr<const brov::cod2::Cod2WeaponDef> parsed;
    if (files) {
        if (std::optional<std::vector<std::uint8_t>> bytes =
                fs::read_game_file_capped(*files, "weapons/mp/" + std::string(name))) {
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            Result<brov::cod2::Cod2WeaponDef> def = brov::cod2::parse_weapon_file_cod2(name, text, anim_types_);
            if (def) {
                parsed = std::make_shared<const brov::cod2::Cod2WeaponDef>(std::move(*def));
            } else {
                log::warn(TURRET_FILE_TARGET, "{}", def.error().message());
            }
        }
    }
    // Misses are stored too, also when no file set was given; only `insert` replaces such an
    // entry.
    files_.emplace(key, parsed);
    return parsed.get();
}

const brov::cod2::Cod2WeaponDef* Cod2WeaponFiles::by_index(const cod2::Cod2HostState& state, std::uint32_t index) {
    return traits_by_index(state, index).def;
}

const Cod2WeaponTraits& Cod2WeaponFiles::traits_by_index(const cod2::Cod2HostState& state,
                                                         std::uint32_t index) {
    static const Cod2WeaponTraits none;
    if (index == 0 || index > state.weapon_names.size()) return none;
    const std::string& name = state.weapon_names[index - 1];
    // Growing may move the entries, which ends any reference returned earlier.
    if (by_index_.size() < index) by_index_.resize(index);
    IndexEntry& entry = by_index_[index - 1];
    // The comparison is exact while `load` folds, so a name that changes only in case renews the
    // entry but finds the same definition.
    if (!entry.found || entry.name != name) {
        Cod2WeaponTraits traits;
        traits.def = load(state.files, name);
        if (traits.def != nullptr) {
            traits.grenade = brov::cod2::weapon_enum(*traits.def, "weaponType") == 1;
            traits.rifle_bullet = weapon_file_int(*traits.def, "rifleBullet") != 0;
            traits.enemy_crosshair_range = weapon_file_float(*traits.def, "enemyCrosshairRange");
        }
        entry.traits = traits;
        entry.name = name;
        entry.found = true;
    }
    return entry.traits;
}

void Cod2WeaponFiles::insert(brov::cod2::Cod2WeaponDef def) {
    std::string key = fold_name(def.name);
    // The entries hold plain pointers to definitions that the next line may free, so all of them
    // go.
    by_index_.clear();
    files_[key] = std::make_shared<const brov::cod2::Cod2WeaponDef>(std::move(def));
}

std::int32_t weapon_file_int(const brov::cod2::Cod2WeaponDef& def, std::string_view field) {
    // The integer reading comes first; a flag is tried only when it gives nothing.
    if (std::optional<std::int32_t> v = brov::cod2::weapon_int(def, field)) return *v;
    if (std::optional<bool> v = brov::cod2::weapon_bool(def, field)) return *v ? 1 : 0;
    return 0;
}

std::string weapon_file_string(const brov::cod2::Cod2WeaponDef& def, std::string_view field) {
    const std::optional<std::string_view> v = brov::cod2::weapon_string(def, field);
    return v ? std::string(*v) : std::string();
}

float weapon_file_float(const brov::cod2::Cod2WeaponDef& def, std::string_view field) {
    return brov::cod2::weapon_float(def, field).value_or(0.0f);
}

}  // namespace brov::game::cod2

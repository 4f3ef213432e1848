/*
 * Numbers the ammo, clip and shared-cap names of a table in one pass over its slots. Three name
 * lists live for the length of one build and grow in slot order, so a name's index is fixed by its
 * first kept use. Dropping a definition empties its slot without moving the others.
 */
#include "game/weapon/weapon_table.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace brov::game::weapon {

namespace {

constexpr std::string_view WEAPON_TABLE_TARGET = "brov_common::weapon_table";

// The position of `name`, or the list's length when it is absent: the index
// it would take, less one.
std::size_t position_of(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

}  // namespace

std::uint32_t intern_weapon_name(std::vector<std::string>& names, std::string name) {
    const std::size_t pos = position_of(names, name);
    if (pos == names.size()) names.push_back(std::move(name));
    return static_cast<std::uint32_t>(pos + 1);
}

void build_weapon_table(WeaponTable& table) {
    std::vector<std::string> ammo_names;
    std::vector<std::string> clip_names;
    std::vector<std::string> shared_cap_names;
    for (std::optional<WeaponDef>& slot : table) {
        if (!slot) continue;
        WeaponDef& def = *slot;
        std::string ammo = fold_name(def.ammoName);
        std::string clip = fold_name(def.clipName);
        // Both names are checked before either is interned, so a drop leaves both lists as they
        // were. A known name passes even when its list is full: its position is at most 62, while
        // a new one gets 63 and fails.
        if (position_of(ammo_names, ammo) >= MAX_AMMO_NAMES || position_of(clip_names, clip) >= MAX_AMMO_NAMES) {
            log::warn(WEAPON_TABLE_TARGET, "weapon table: {}: past {} ammo or clip names", def.displayName,
                      MAX_AMMO_NAMES);
            slot.reset();
            continue;
        }
        def.ammo_index = intern_weapon_name(ammo_names, std::move(ammo));
        def.clip_index = intern_weapon_name(clip_names, std::move(clip));
        def.shared_ammo_cap_index = std::nullopt;
        if (!def.sharedAmmoCapName.empty()) {
            def.shared_ammo_cap_index = intern_weapon_name(shared_cap_names, fold_name(def.sharedAmmoCapName));
        }
    }
}

}  // namespace brov::game::weapon

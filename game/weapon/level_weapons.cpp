/*
 * Builds a level's weapon table, either by loading the files named in a version's built-in list or
 * from definitions handed in. A weapon's number is its place in the list plus one, and slot 0
 * stays empty. Both ways link alternate weapons by name before building the table, and the result
 * points to tables that live as long as the program.
 */
#include "game/weapon/level_weapons.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "game/combat/model_shapes.h"
#include "game/weapon/weapon_def.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::weapon {
namespace {

constexpr std::string_view LOG_TARGET = "brov_server::weapons";

// The lists are the ones the wire names weapons by.
VersionTablesCod1 tables_of(std::string_view name, std::uint32_t protocol) {
    const wire::WeaponList list = wire::weapon_list_for(wire::cod1_wire_protocol(protocol));
    return VersionTablesCod1{name, list.names, list.weapon_count()};
}

const VersionTablesCod1 TABLES_REGISTRATION{"registration", "", 128};

// Every single space cuts, so two spaces in a row give an empty name.
std::vector<std::string> split_at_spaces(std::string_view list) {
    std::vector<std::string> names;
    // Without this an empty list would yield one empty name.
    if (list.empty()) return names;
    for (;;) {
        const std::size_t cut = list.find(' ');
        // When no space is left, cut is npos and substr takes the whole rest, so the last name is
        // added before the loop ends.
        names.emplace_back(list.substr(0, cut));
        if (cut == std::string_view::npos) break;
        list.remove_prefix(cut + 1);
    }
    return names;
}

// The 0-based index of `text` in `seen` (which starts with the empty text),
// appending it when absent.
std::uint32_t number_exact(std::vector<std::string>& seen, const std::string& text) {
    // Letter case counts here, unlike in the folded weapon names.
    const auto it = std::find(seen.begin(), seen.end(), text);
    if (it != seen.end()) return static_cast<std::uint32_t>(it - seen.begin());
    seen.push_back(text);
    return static_cast<std::uint32_t>(seen.size() - 1);
}

}  // namespace

const VersionTablesCod1& version_tables_uo() {
    static const VersionTablesCod1 tables = [] {
        VersionTablesCod1 t = tables_of("UO 1.51", 22);
        t.mod_to_cod1_mod = &combat::uo_mod_to_cod1_mod;
        return t;
    }();
    return tables;
}
const VersionTablesCod1& version_tables_1_5() {
    static const VersionTablesCod1 tables = tables_of("1.5", 6);
    return tables;
}
const VersionTablesCod1& version_tables_1_1() {
    static const VersionTablesCod1 tables = tables_of("1.1", 1);
    return tables;
}
const VersionTablesCod1& version_tables_registration() { return TABLES_REGISTRATION; }

const VersionTablesCod1& version_tables_for_protocol(std::int32_t protocol, bool registration) {
    // Registration wins over the protocol number; below, any number other than 22 and 6 gets the
    // 1.1 tables.
    if (registration) return TABLES_REGISTRATION;
    if (protocol == 22) return version_tables_uo();
    if (protocol == 6) return version_tables_1_5();
    return version_tables_1_1();
}

LevelWeapons load_weapon_defs_cod1(const fs::AssetSource& source, const VersionTablesCod1& tables) {
    LevelWeapons out;
    out.tables = &tables;
    // Slot 0, then the weapons, then the item indexes. Name k goes to slot k + 1, so the cap below
    // keeps the last name inside the table.
    out.slots.resize(tables.weapon_limit + 1 + ITEM_INDEX_COUNT);
    std::vector<std::string> names = split_at_spaces(tables.weapon_list);
    // The built-in lists fit; a longer one would run into the item indexes.
    if (names.size() > tables.weapon_limit + ITEM_INDEX_COUNT) names.resize(tables.weapon_limit + ITEM_INDEX_COUNT);
    for (std::size_t k = 0; k < names.size(); ++k) {
        Result<WeaponDef> def = load_weapon_file(source, names[k]);
        if (!def) {
            // The slot stays empty rather than being closed up, so the weapons after it keep their
            // numbers.
            log::warn(LOG_TARGET, "weapon table: {}: {:#}", names[k], def.error());
            continue;
        }
        out.slots[k + 1] = std::move(def).value();
    }
    // Folded only after loading, which uses the names as listed. The alternate lookup folds its
    // own side, so the names must be folded by then.
    for (std::string& name : names) name = fold_name(name);
    resolve_alt_weapons(out.slots, names);
    build_weapon_table(out.slots);
    return out;
}

void resolve_alt_weapons(WeaponTable& slots, std::span<const std::string> names) {
    for (std::optional<WeaponDef>& slot : slots) {
        if (!slot) continue;
        const std::string alt = fold_name(slot->altWeapon);
        const auto it = std::find(names.begin(), names.end(), alt);
        // A name found at index 4 means slot 5; 0, the empty slot, stands for no alternate.
        slot->alt_weapon_index = it == names.end() ? 0 : static_cast<std::uint32_t>(it - names.begin() + 1);
    }
}

LevelWeapons rebuild_weapon_slots(std::span<const std::string> names, std::span<const WeaponDef> defs) {
    LevelWeapons out;
    out.tables = &TABLES_REGISTRATION;
    out.slots.reserve(defs.size() + 1);
    out.slots.emplace_back(std::nullopt);
    // defs must be in the order of names, because the alternate indexes are computed from names
    // and used as slots.
    for (const WeaponDef& def : defs) out.slots.emplace_back(def);
    resolve_alt_weapons(out.slots, names);
    build_weapon_table(out.slots);
    // Starting with the empty text gives 0 to weapons without an ammo name. Equal names share a
    // number: a, b, a become 1, 2, 1. Clips are counted separately.
    std::vector<std::string> ammo{""};
    std::vector<std::string> clip{""};
    for (std::optional<WeaponDef>& slot : out.slots) {
        if (!slot) continue;
        slot->ammo_index = number_exact(ammo, slot->ammoName);
        slot->clip_index = number_exact(clip, slot->clipName);
    }
    return out;
}

}  // namespace brov::game::weapon

#include "game/weapon/level_weapons.h"

#include <algorithm>

#include "base/log.h"
#include "base/text.h"
#include "game/weapon/weapon_def.h"

namespace brov::game::weapon {
namespace {

constexpr std::string_view LOG_TARGET = "brov_server::weapons";

constexpr std::string_view WEAPONS_COD1 =
    "bar_mp bar_slow_mp bren_mp colt_mp enfield_mp fg42_mp fg42_semi_mp fraggrenade_mp kar98k_mp kar98k_sniper_mp "
    "luger_mp m1carbine_mp m1garand_mp mg42_bipod_duck_mp mg42_bipod_prone_mp mg42_bipod_stand_mp mk1britishfrag_mp "
    "mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp mp44_mp mp44_semi_mp panzerfaust_mp ppsh_mp ppsh_semi_mp "
    "ptrs41_antitank_rifle_mp rgd-33russianfrag_mp springfield_mp sten_mp stielhandgranate_mp thompson_mp "
    "thompson_semi_mp";

constexpr std::string_view WEAPONS_UO =
    "30cal_tank_mp 50cal_tank_mp bar_mp bar_slow_mp bazooka_mp binoculars_artillery_mp binoculars_mp bren_mp colt_mp "
    "dp28_mp elefant_turret_mp enfield_mp fg42_mp fg42_semi_mp flak88_turret_mp flamethrower_mp flashgrenade_mp "
    "fraggrenade_mp gewehr43_mp kar98k_mp kar98k_sniper_mp luger_mp m1carbine_mp m1garand_mp mg30cal_mp mg34_mp "
    "mg34_tank_mp mg42_bipod_duck_mp mg42_bipod_prone_mp mg42_bipod_stand_mp mg42_tank_mp mg42_turret_mp "
    "mg50cal_tripod_stand_mp mg_sg43_stand_mp mk1britishfrag_mp mosin_nagant_mp mosin_nagant_sniper_mp mp40_mp "
    "mp44_mp mp44_semi_mp panzerfaust_mp panzeriv_turret_mp panzerschreck_mp ppsh_mp ppsh_semi_mp "
    "ptrs41_antitank_rifle_mp rgd-33russianfrag_mp satchelcharge_mp sg43_tank_mp sg43_turret_mp sherman_turret_mp "
    "smokegrenade_mp springfield_mp sten_mp sten_silenced_mp stielhandgranate_mp su152_turret_mp svt40_mp "
    "t34_turret_mp thompson_mp thompson_semi_mp tt33_mp webley_mp";

const VersionTablesCod1 TABLES_UO{"UO 1.51", WEAPONS_UO, 128};
const VersionTablesCod1 TABLES_1_5{"1.5", WEAPONS_COD1, 64};
const VersionTablesCod1 TABLES_1_1{"1.1", WEAPONS_COD1, 64};
const VersionTablesCod1 TABLES_REGISTRATION{"registration", "", 128};

// Every single space cuts, so two spaces in a row give an empty name.
std::vector<std::string> split_at_spaces(std::string_view list) {
    std::vector<std::string> names;
    if (list.empty()) return names;
    for (;;) {
        const std::size_t cut = list.find(' ');
        names.emplace_back(list.substr(0, cut));
        if (cut == std::string_view::npos) break;
        list.remove_prefix(cut + 1);
    }
    return names;
}

// The 0-based index of `text` in `seen` (which starts with the empty text),
// appending it when absent.
std::uint32_t number_exact(std::vector<std::string>& seen, const std::string& text) {
    const auto it = std::find(seen.begin(), seen.end(), text);
    if (it != seen.end()) return static_cast<std::uint32_t>(it - seen.begin());
    seen.push_back(text);
    return static_cast<std::uint32_t>(seen.size() - 1);
}

}  // namespace

const VersionTablesCod1& version_tables_uo() { return TABLES_UO; }
const VersionTablesCod1& version_tables_1_5() { return TABLES_1_5; }
const VersionTablesCod1& version_tables_1_1() { return TABLES_1_1; }
const VersionTablesCod1& version_tables_registration() { return TABLES_REGISTRATION; }

const VersionTablesCod1& version_tables_for_protocol(std::int32_t protocol, bool registration) {
    if (registration) return TABLES_REGISTRATION;
    if (protocol == 22) return TABLES_UO;
    if (protocol == 6) return TABLES_1_5;
    return TABLES_1_1;
}

LevelWeapons load_weapon_defs_cod1(const fs::AssetSource& source, const VersionTablesCod1& tables) {
    LevelWeapons out;
    out.tables = &tables;
    out.slots.resize(tables.weapon_limit + 1 + ITEM_INDEX_COUNT);
    std::vector<std::string> names = split_at_spaces(tables.weapon_list);
    // The built-in lists fit; a longer one would run into the item indexes.
    if (names.size() > tables.weapon_limit + ITEM_INDEX_COUNT) names.resize(tables.weapon_limit + ITEM_INDEX_COUNT);
    for (std::size_t k = 0; k < names.size(); ++k) {
        Result<WeaponDef> def = load_weapon_file(source, names[k]);
        if (!def) {
            log::warn(LOG_TARGET, "weapon table: {}: {:#}", names[k], def.error());
            continue;
        }
        out.slots[k + 1] = std::move(def).value();
    }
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
        slot->alt_weapon_index = it == names.end() ? 0 : static_cast<std::uint32_t>(it - names.begin() + 1);
    }
}

LevelWeapons rebuild_weapon_slots(std::span<const std::string> names, std::span<const WeaponDef> defs) {
    LevelWeapons out;
    out.tables = &TABLES_REGISTRATION;
    out.slots.reserve(defs.size() + 1);
    out.slots.emplace_back(std::nullopt);
    for (const WeaponDef& def : defs) out.slots.emplace_back(def);
    resolve_alt_weapons(out.slots, names);
    build_weapon_table(out.slots);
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

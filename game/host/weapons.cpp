#include "game/host/weapons.h"

#include <fmt/format.h>

#include <utility>

#include "base/text.h"
#include "engine/configstrings.h"
#include "fs/read.h"
#include "game/cod4/host_state.h"
#include "game/wire/flag_text.h"

namespace brov::game::host {

namespace {

constexpr std::size_t WEAPON_MASK_DIGITS = 32;

std::string weapon_file_path(std::string_view name) { return fmt::format("weapons/mp/{}", name); }

std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

std::uint32_t intern_name(std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<std::uint32_t>(i);
    }
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size() - 1);
}

}  // namespace

gsc::VmResult<std::uint32_t> register_weapon(GameHost& host, std::string_view name) {
    cod4::HostState& cod4 = cod4::cod4_host_state(host);
    for (std::size_t i = 0; i < cod4.weapon_names.size(); ++i) {
        if (cod4.weapon_names[i] == name) return static_cast<std::uint32_t>(i + 1);
    }
    const std::size_t count = cod4.weapon_names.size();
    if (count >= cod4::WEAPON_LIMIT_COD4) {
        return gsc::VmError::custom(fmt::format("too many weapons registered: {} would be weapon {}, the limit is {}",
                                                name, count + 1, cod4::WEAPON_LIMIT_COD4));
    }
    cod4.weapon_names.emplace_back(name);
    const auto index = static_cast<std::uint32_t>(cod4.weapon_names.size());

    // A reference of its own, so the definition stays put while the
    // alternate registers through the same map.
    std::shared_ptr<const cod4::Cod4WeaponDef> def;
    if (auto it = cod4.weapon_defs.find(name); it != cod4.weapon_defs.end()) def = it->second;
    cod4::Cod4WeaponRecord record;
    if (def) {
        record = def->record;
    } else {
        record.name = std::string(name);
    }
    (void)append_weapon_record_cod4(cod4.weapon_table, std::move(record));

    engine::ConfigStrings& cs = host.level_configstrings;
    const engine::ConfigStringLayout& layout = *host.configstring_cursors.layout;
    if (def) {
        for (const std::optional<std::string>* hint : {&def->use_hint, &def->drop_hint}) {
            if (!*hint) continue;
            if (!engine::place_hint_string(cs, layout, **hint)) {
                return gsc::VmError::custom(
                    "Too many different hintstring values on weapons. Max allowed is 32 different strings");
            }
        }
        for (const std::string& model : def->models) {
            auto placed = engine::configstring_index_for(host.configstring_cursors, cs, engine::ConfigStringKind::Model,
                                                         model);
            if (!placed) return std::move(placed).error();
        }
    }
    engine::set_configstring(cs, WEAPON_NAMES_CONFIGSTRING_COD4, joined_names(cod4.weapon_names));
    engine::set_configstring(cs, WEAPON_MASK_CONFIGSTRING_COD4, wire::flags_to_hex_text(index, 0, WEAPON_MASK_DIGITS));
    if (def && def->alt_weapon) {
        auto alternate = register_weapon(host, *def->alt_weapon);
        if (!alternate) return std::move(alternate).error();
    }
    return index;
}

std::uint32_t append_weapon_record_cod4(cod4::Cod4WeaponTable& table, cod4::Cod4WeaponRecord record) {
    record.ammo_index = intern_name(table.ammo_names, record.ammo_name);
    record.clip_index = intern_name(table.clip_names, record.clip_name);
    const auto index = static_cast<std::uint32_t>(table.records.size());
    for (std::size_t i = 1; i < table.records.size(); ++i) {
        cod4::Cod4WeaponRecord& earlier = table.records[i];
        if (earlier.alt_weapon_name && *earlier.alt_weapon_name == record.name) earlier.alt_weapon_index = index;
    }
    if (record.alt_weapon_name) {
        for (std::size_t i = 0; i < table.records.size(); ++i) {
            if (equal_folded(table.records[i].name, *record.alt_weapon_name)) {
                record.alt_weapon_index = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    table.records.push_back(std::move(record));
    return index;
}

std::shared_ptr<const WeaponFileEntry> weapon_def_cached(WeaponDefCache& cache,
                                                         const std::shared_ptr<fs::FileSet>& files,
                                                         std::string_view name) {
    const bool same_files = !cache.files.owner_before(files) && !files.owner_before(cache.files) &&
                            !cache.files.expired();
    if (!same_files) {
        cache.files = files;
        cache.entries.clear();
    } else if (auto it = cache.entries.find(name); it != cache.entries.end()) {
        fs::mark_file_referenced(*files, weapon_file_path(name));
        return it->second;
    }
    if (!files) return nullptr;
    const fs::FileSetSource source(files);
    Result<weapon::WeaponDef> definition = weapon::load_weapon_file(source, name);
    if (!definition) return nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = fs::read_game_file_capped(*files, weapon_file_path(name));
    std::string_view text;
    if (bytes) text = std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto entry = std::make_shared<const WeaponFileEntry>(
        WeaponFileEntry{std::move(*definition), weapon::parse_keyvalue_file(file_text(text))});
    cache.entries.emplace(std::string(name), entry);
    return entry;
}

std::uint32_t offhand_class_from_name(std::optional<std::string_view> value) {
    if (!value) return 0;
    const std::string_view word = trim_white_space(*value);
    if (equal_folded(word, "frag grenade")) return 1;
    if (equal_folded(word, "smoke grenade")) return 2;
    return 0;
}

gsc::VmError set_action_slot_weapon_arg() { return gsc::VmError::custom("Unknown weapon name given to setActionSlot.\n"); }

}  // namespace brov::game::host

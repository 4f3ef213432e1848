/*
 * Gives a weapon name a 1-based index and keeps the level's name list, weapon table and
 * configstrings in step with it. register_weapon looks the name up, then appends name and record,
 * places hints and models, republishes the list and mask, and calls itself for the alternate. This
 * code only appends names, so an index it has handed out keeps its meaning.
 * append_weapon_record_cod4 fills in the table's cross-references, and the LinkServices method
 * turns the result into a Status.
 */
#include "game/cod4/weapon_registration.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/configstrings.h"
#include "game/cod4/model_bodies.h"
#include "game/host/game_host.h"
#include "game/link_services.h"
#include "game/wire/flag_text.h"

namespace brov::game::cod4 {

namespace {

// Four flags per hex digit make 128 flags, bits 0 to 127, which just covers the highest index the
// limit allows.
constexpr std::size_t REGISTRATION_MASK_DIGITS = 32;

std::string registration_joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ' ';
        out += n;
    }
    return out;
}

std::uint32_t registration_intern_name(std::vector<std::string>& names, const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<std::uint32_t>(i);
    }
    names.push_back(name);
    return static_cast<std::uint32_t>(names.size() - 1);
}

}  // namespace

gsc::VmResult<std::uint32_t> register_weapon(host::GameHost& host, std::string_view name) {
    HostState& cod4 = cod4_host_state(host);
    for (std::size_t i = 0; i < cod4.weapon_names.size(); ++i) {
        if (cod4.weapon_names[i] == name) return static_cast<std::uint32_t>(i + 1);
    }
    const std::size_t count = cod4.weapon_names.size();
    if (count >= WEAPON_LIMIT_COD4) {
        return gsc::VmError::custom(
            fmt::format("too many weapons registered: {} would be weapon {}, the limit is {}", name,
                        count + 1, WEAPON_LIMIT_COD4));
    }
    // The name goes in before the steps that can fail. A later call for it therefore returns at
    // the lookup above and doesn't run those steps again.
    cod4.weapon_names.emplace_back(name);
    const auto index = static_cast<std::uint32_t>(cod4.weapon_names.size());

    // A reference of its own, so the definition stays put while the
    // alternate registers through the same map.
    std::shared_ptr<const Cod4WeaponDef> def;
    if (auto it = cod4.weapon_defs.find(name); it != cod4.weapon_defs.end()) def = it->second;
    WeaponDefCod4 record;
    if (def) {
        record = def->def;
    } else {
        record.name = std::string(name);
    }
    (void)append_weapon_record_cod4(cod4.weapon_table, std::move(record));

    engine::ConfigStrings& cs = host.own.configstrings;
    const engine::ConfigStringLayout& layout = *host.own.configstring_cursors.layout;
    if (def) {
        for (const std::optional<std::string>* hint : {&def->use_hint, &def->drop_hint}) {
            if (!*hint) continue;
            if (!engine::place_hint_string(cs, layout, **hint)) {
                return gsc::VmError::custom(
                    "Too many different hintstring values on weapons. Max allowed is 32 different strings");
            }
        }
        for (const std::string& model : def->models) {
            auto placed = engine::configstring_index_for(host.own.configstring_cursors, cs,
                                                         engine::ConfigStringKind::Model, model);
            if (!placed) return std::move(placed).error();
        }
    }
    engine::set_configstring(cs, WEAPON_NAMES_CONFIGSTRING_COD4,
                             registration_joined_names(cod4.weapon_names));
    // Indexes have no gaps, so the newest one describes the whole set: index 5 sets bits 0 to 5,
    // written lowest digit first as f3 and then zeros.
    engine::set_configstring(cs, WEAPON_MASK_CONFIGSTRING_COD4,
                             wire::flags_to_hex_text(index, 0, REGISTRATION_MASK_DIGITS));
    // The recursion ends even when two weapons name each other, since a name is listed before its
    // alternate is registered.
    if (def && def->alt_weapon) {
        // The definitions are keyed by lower-cased name; a weapon file may
        // name its alternate with capitals.
        auto alternate = register_weapon(host, fold_name(*def->alt_weapon));
        if (!alternate) return std::move(alternate).error();
    }
    return index;
}

std::uint32_t append_weapon_record_cod4(Cod4WeaponTable& table, WeaponDefCod4 record) {
    record.ammo_index = registration_intern_name(table.ammo_names, record.ammo_name);
    record.clip_index = registration_intern_name(table.clip_names, record.clip_name);
    const auto index = static_cast<std::uint32_t>(table.records.size());
    for (std::size_t i = 1; i < table.records.size(); ++i) {
        WeaponDefCod4& earlier = table.records[i];
        // An exact match takes the newest record's index, overwriting an older link, while the
        // search below stops at its first match.
        if (earlier.alt_weapon && *earlier.alt_weapon == record.name) earlier.alt_weapon_index = index;
    }
    if (record.alt_weapon) {
        // Row 0 is searched too. Where that row has an empty name, an empty alternate name matches
        // it and gives 0, the same value as no link.
        for (std::size_t i = 0; i < table.records.size(); ++i) {
            if (equal_folded(table.records[i].name, *record.alt_weapon)) {
                record.alt_weapon_index = i;
                break;
            }
        }
    }
    // Added last, so neither loop can link the record to itself.
    table.records.push_back(std::move(record));
    return index;
}

}  // namespace brov::game::cod4

namespace brov::game::cod4 {

Status LinkServicesCod4::cod4_register_weapon(host::GameHost& host, std::string_view name) {
    gsc::VmResult<std::uint32_t> registered = register_weapon(host, name);
    if (!registered) return Error(std::string(registered.error().text()));
    return ok();
}

}  // namespace brov::game::cod4

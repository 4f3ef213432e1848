/*
 * Turns an item name into registered flags, model configstrings and the published flag text. The
 * registration step updates the level's flags in place and answers with the new classnames; each
 * classname is looked up in the built-in table or its weapon file, and the models found are
 * indexed one by one. The flag text is written last, from the flags as that step left them.
 */
#include "game/host/items.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "fs/read.h"
#include "game/host/game_host.h"
#include "game/item_registry.h"
#include "game/weapon/weapon_file.h"

namespace brov::game::host {
namespace {

constexpr std::string_view ITEMS_TARGET = "brov_server::game::host";

struct BuiltInItem {
    std::string_view classname;
    std::string_view model;
};
// The items past the weapons, in item number order.
constexpr std::array<BuiltInItem, 5> BUILT_IN_ITEMS = {{
    {"item_ammo_stielhandgranate_open", "xmodel/ammo_stielhandgranate1"},
    {"item_ammo_stielhandgranate_closed", "xmodel/ammo_stielhandgranate2"},
    {"item_health_small", "xmodel/health_small"},
    {"item_health", "xmodel/health_medium"},
    {"item_health_large", "xmodel/health_large"},
}};

// This order decides the order in which a weapon's models are indexed, and so which go without a
// slot when the range runs out.
constexpr std::array<std::string_view, 4> MODEL_KEYS = {"worldModel", "attachModel", "pickupModel", "projectileModel"};

}  // namespace

Outcome<std::vector<std::string>, std::string> Cod1ItemRegistration::find_item_def_cod1(
    std::vector<bool>& item_flags, const wire::WeaponList& items, std::string_view name, ItemWeaponSlots weapons,
    bool precache_open) {
    return register_item_cod1(item_flags, items, name, weapons, precache_open);
}

std::optional<std::uint32_t> Cod1ItemRegistration::cod2_register_weapon(GameHost&, std::string_view) {
    return std::nullopt;
}

// One shared object is enough, as the class holds no state; it is built on the first call.
ItemRegistration& cod1_item_registration() {
    static Cod1ItemRegistration registration;
    return registration;
}

gsc::VmResult<void> resolve_item_by_name(GameHost& host, std::string_view name, ItemWeaponSlots weapons,
                                         ItemRegistration& registration) {
    // Decided before anything else, so on this path neither the item flags nor the configstrings
    // are touched here.
    if (host.rules().items_as_cod2_weapons) {
        (void)registration.cod2_register_weapon(host, name);
        return {};
    }
    Outcome<std::vector<std::string>, std::string> registered = registration.find_item_def_cod1(
        host.items.flags, host.weapon_list, name, weapons, host.level_start.precache_window_open);
    // Leaves before any configstring is written, so a refusal keeps the old flag text too.
    if (!registered) return gsc::VmError::custom(std::move(registered).error());

    engine::ConfigStrings& configstrings = host.configstrings();
    for (const std::string& classname : *registered) {
        for (const std::string& model : item_model_names(host.assets.file_set, classname)) {
            const gsc::VmResult<std::uint64_t> index = engine::configstring_index_for(
                host.own.configstring_cursors, configstrings, engine::ConfigStringKind::Model, model);
            if (!index)
                log::warn(ITEMS_TARGET, "gsc: item model {} not indexed: {}", model, index.error().text());
        }
    }
    engine::set_configstring(configstrings, ITEM_FLAGS_CONFIGSTRING, item_flags_text(host.items.flags));
    return {};
}

std::vector<std::string> item_model_values(const weapon::KeyValueFile& file) {
    return values_of_keys(MODEL_KEYS, file);
}

std::vector<std::string> item_model_names(fs::FileSet* files, std::string_view classname) {
    // Built-in items come before the file set check, so they have their model even when files is
    // null.
    for (const BuiltInItem& item : BUILT_IN_ITEMS) {
        if (item.classname == classname) return {std::string(item.model)};
    }
    if (files == nullptr) return {};
    const std::optional<std::vector<std::uint8_t>> bytes =
        fs::read_game_file_capped(*files, fmt::format("weapons/mp/{}", classname));
    if (!bytes) return {};
    const std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return item_model_values(weapon::parse_keyvalue_file(text));
}

// Worked example: 70 flags with 0 to 3 and 69 set give 18 digits. The first group is 1+2+4+8, so
// "f"; flag 69 is bit 1 of group 17, so the last digit is "2".
std::string item_flags_text(const std::vector<bool>& flags) {
    std::string out;
    out.reserve((flags.size() + 3) / 4);
    for (std::size_t start = 0; start < flags.size(); start += 4) {
        unsigned digit = 0;
        // The second condition ends a short last group early; its absent flags count as zero bits.
        for (std::size_t j = 0; j < 4 && start + j < flags.size(); ++j) {
            if (flags[start + j]) digit |= 1u << j;
        }
        out.push_back("0123456789abcdef"[digit]);
    }
    return out;
}

}  // namespace brov::game::host

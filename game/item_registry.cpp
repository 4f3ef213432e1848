/*
 * Maps between item classnames and indexes and keeps the registered flags up to date. Weapon
 * indexes come from the built-in list, and the five other items follow directly after its weapon
 * limit. Registration resolves the classname to an index first, then widens a weapon to its chain
 * of alternates and flags each index that fits in `flags`.
 */
#include "game/item_registry.h"

#include <array>
#include <fmt/format.h>

#include "game/item.h"

namespace brov::game {

namespace {

// The display names of indexes L + 1 to L + 5.
constexpr std::array<std::string_view, 5> OTHER_ITEM_NAMES = {
    "Stielhandgranate_mp Ammo Open", "Stielhandgranate_mp Ammo Closed", "Small Health", "Med Health", "Large Health",
};

}  // namespace

std::optional<std::uint32_t> item_classname_known(const wire::WeaponList& list, std::string_view classname) {
    // Index 0 is the lookup's answer for an unknown name, so it can never stand for an item.
    if (const std::uint32_t w = wire::weapon_index_by_name(list, classname); w != 0) return w;
    for (std::uint32_t i = 1; i <= OTHER_ITEM_NAMES.size(); ++i) {
        const std::uint32_t index = list.weapon_count() + i;
        if (non_weapon_item_classname(list, index) == classname) return index;
    }
    return std::nullopt;
}

std::optional<std::string_view> item_classname_of_index(const wire::WeaponList& list, std::uint32_t index) {
    if (index >= 1 && index <= list.weapon_count()) return wire::weapon_name_by_index(list, index);
    return non_weapon_item_classname(list, index);
}

std::string_view item_display_name(const wire::WeaponList& list, std::uint32_t index) {
    const std::uint32_t limit = list.weapon_count();
    // The limit is compared first because the unsigned subtraction would wrap for a weapon index.
    // With a limit of 128, index 132 reads entry 3, "Med Health".
    if (index > limit && index - limit <= OTHER_ITEM_NAMES.size()) return OTHER_ITEM_NAMES[index - limit - 1];
    return item_classname_of_index(list, index).value_or(std::string_view{});
}

Outcome<std::vector<std::string>, std::string> register_item_cod1(std::vector<bool>& flags,
                                                                  const wire::WeaponList& list,
                                                                  std::string_view classname, WeaponDefs slots,
                                                                  bool allowed) {
    const std::optional<std::uint32_t> index = item_classname_known(list, classname);
    if (!index) return std::vector<std::string>{};
    // Tested before `allowed`, so that asking again for a registered item stays harmless after
    // initialisation. An index beyond `flags` never counts as registered.
    if (*index < flags.size() && flags[*index]) return std::vector<std::string>{};
    if (!allowed) {
        return fmt::format("game tried to register the item '{}' after initialization finished",
                           item_display_name(list, *index));
    }
    // Only weapons have alternates; any other item is registered alone and `slots` is not
    // consulted.
    const std::vector<std::uint32_t> indexes =
        *index > list.weapon_count() ? std::vector<std::uint32_t>{*index} : alt_weapon_chain(slots, *index);
    std::vector<std::string> registered;
    for (const std::uint32_t i : indexes) {
        // The caller fixes the size of `flags`; it is not grown here, and an index beyond it is
        // neither flagged nor listed.
        if (i >= flags.size()) continue;
        flags[i] = true;
        if (const std::optional<std::string_view> name = item_classname_of_index(list, i)) {
            registered.emplace_back(*name);
        }
    }
    return registered;
}

}  // namespace brov::game

#include "game/item_registry.h"

namespace brov::game {

std::optional<std::uint32_t> item_classname_known(const wire::WeaponList&, std::string_view) { return std::nullopt; }

std::optional<std::string_view> item_classname_of_index(const wire::WeaponList&, std::uint32_t) {
    return std::nullopt;
}

std::string_view item_display_name(const wire::WeaponList&, std::uint32_t) { return {}; }

Outcome<std::vector<std::string>, std::string> register_item_cod1(std::vector<bool>&, const wire::WeaponList&,
                                                                  std::string_view, WeaponDefs, bool) {
    return std::vector<std::string>{};
}

}  // namespace brov::game

/*
 * Translates between map classnames, weapon names and item indexes, and answers what an index is
 * and what box it has. Weapon indexes come from the caller's weapon list and the five other items
 * are numbered after that list's count, so an index has meaning only together with its list. The
 * order of the second table fixes those five numbers, and item_kind and item_default_health repeat
 * them as offsets from the count, so all three have to change together. HostDraws exposes the
 * host's own random state, so a draw taken here moves it on for whoever draws next.
 */
#include "game/item.h"

#include <array>
#include <utility>

#include "game/host/game_host.h"
#include "net/codec.h"

namespace brov::game {

namespace {

// Map classnames and their weapons, in search order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> WEAPON_ITEMS = {{
    {"mpweapon_bar", "bar_mp"},
    {"mpweapon_bren", "bren_mp"},
    {"mpweapon_colt", "colt_mp"},
    {"mpweapon_enfield", "enfield_mp"},
    {"mpweapon_fg42", "fg42_mp"},
    {"mpweapon_fraggrenade", "fraggrenade_mp"},
    {"mpweapon_kar98k", "kar98k_mp"},
    {"mpweapon_kar98k_scoped", "kar98k_sniper_mp"},
    {"mpweapon_luger", "luger_mp"},
    {"mpweapon_m1carbine", "m1carbine_mp"},
    {"mpweapon_m1garand", "m1garand_mp"},
    {"mpweapon_mk1britishfrag", "mk1britishfrag_mp"},
    {"mpweapon_mosinnagant", "mosin_nagant_mp"},
    {"mpweapon_mosinnagantsniper", "mosin_nagant_sniper_mp"},
    {"mpweapon_mp40", "mp40_mp"},
    {"mpweapon_mp44", "mp44_mp"},
    {"mpweapon_panzerfaust", "panzerfaust_mp"},
    {"mpweapon_ppsh", "ppsh_mp"},
    {"mpweapon_russiangrenade", "rgd-33russianfrag_mp"},
    {"mpweapon_springfield", "springfield_mp"},
    {"mpweapon_sten", "sten_mp"},
    {"mpweapon_stielhandgranate", "stielhandgranate_mp"},
    {"mpweapon_thompson", "thompson_mp"},
    {"mpweapon_bazooka", "bazooka_mp"},
    {"mpweapon_binoculars_artillery", "binoculars_artillery_mp"},
    {"mpweapon_binoculars", "binoculars_mp"},
    {"mpweapon_dp28", "dp28_mp"},
    {"mpweapon_flamethrower", "flamethrower_mp"},
    {"mpweapon_flashgrenade", "flashgrenade_mp"},
    {"mpweapon_gewehr43", "gewehr43_mp"},
    {"mpweapon_mg34", "mg34_mp"},
    {"mpweapon_panzerschreck", "panzerschreck_mp"},
    {"mpweapon_satchelcharge", "satchelcharge_mp"},
    {"mpweapon_smokegrenade", "smokegrenade_mp"},
    {"mpweapon_sten_silenced", "sten_silenced_mp"},
    {"mpweapon_svt40", "svt40_mp"},
    {"mpweapon_tt33", "tt33_mp"},
    {"mpweapon_webley", "webley_mp"},
}};

// Indexes N + 1 to N + 5.
constexpr std::array<std::string_view, 5> OTHER_ITEMS = {
    "item_ammo_stielhandgranate_open",
    "item_ammo_stielhandgranate_closed",
    "item_health_small",
    "item_health",
    "item_health_large",
};

}  // namespace

std::optional<std::uint32_t> item_index_by_classname(const wire::WeaponList& list,
                                                     std::string_view classname) {
    for (const auto& [map_class, weapon] : WEAPON_ITEMS) {
        if (map_class != classname) continue;
        // Index 0 stands for a weapon the list lacks, so it is not passed on as a result. The
        // break ends the search at the matching row, and as no weapon classname is in the second
        // table, the function then returns none.
        const std::uint32_t index = wire::weapon_index_by_name(list, weapon);
        if (index != 0) return index;
        break;
    }
    for (std::uint32_t i = 0; i < OTHER_ITEMS.size(); ++i) {
        // With 30 weapons, item_health sits at position 3 and gets 30 + 1 + 3 = 34, which
        // item_default_health sees as n + 4 and answers with 25.
        if (OTHER_ITEMS[i] == classname) return list.weapon_count() + 1 + i;
    }
    return std::nullopt;
}

std::string_view item_classname_for_weapon(std::string_view name) {
    for (const auto& [map_class, weapon] : WEAPON_ITEMS) {
        if (weapon == name) return map_class;
    }
    // The fallback is the caller's own view, so the text behind name has to outlive the result; a
    // matched row points at static text instead.
    return name;
}

std::optional<std::string_view> non_weapon_item_classname(const wire::WeaponList& list, std::uint32_t index) {
    const std::uint32_t n = list.weapon_count();
    // Turning away indexes up to n first keeps the unsigned subtraction below from wrapping.
    if (index <= n || index > n + OTHER_ITEMS.size()) return std::nullopt;
    return OTHER_ITEMS[index - n - 1];
}

ItemKind item_kind(const wire::WeaponList& list, std::uint32_t index) {
    const std::uint32_t n = list.weapon_count();
    if (index >= 1 && index <= n) {
        const bool named = (list.protocol && list.protocol->cod2) || wire::weapon_name_by_index(list, index);
        return named ? ItemKind::Weapon : ItemKind::None;
    }
    if (index == n + 1 || index == n + 2) return ItemKind::GrenadeAmmo;
    if (index >= n + 3 && index <= n + 5) return ItemKind::Health;
    return ItemKind::None;
}

std::int32_t item_default_health(const wire::WeaponList& list, std::uint32_t index) {
    const std::uint32_t n = list.weapon_count();
    if (index == n + 3) return 10;
    if (index == n + 4) return 25;
    if (index == n + 5) return 50;
    return 0;
}

ItemBounds item_bounds(bool weapon) {
    // Both boxes measure 2 units a side; the second stands on the origin instead of being centred
    // on it.
    return weapon ? ItemBounds{{-1, -1, -1}, {1, 1, 1}} : ItemBounds{{-1, -1, 0}, {1, 1, 2}};
}

std::int32_t entity_health(const std::optional<gsc::Value>& health) {
    if (!health) return 0;
    if (health->is_int()) return health->as_int();
    if (health->is_float()) return net::trunc_to_i32(health->as_float());
    return 0;
}

math::GameRandom& HostDraws::random() { return *host_.randoms.game; }

bool HostDraws::inverted_draws() const { return host_.rules().inverted_random_draws; }

std::optional<std::int32_t> HostDraws::take_forced_value() {
    // Taken by reference, so the pop removes the value from the host's queue and a forced integer
    // is used once, oldest first.
    std::deque<std::int32_t>& queue = host_.randoms.forced.integers;
    if (queue.empty()) return std::nullopt;
    const std::int32_t v = queue.front();
    queue.pop_front();
    return v;
}

}  // namespace brov::game

#include "game/cod4/spawn_services.h"

#include <algorithm>
#include <optional>

#include "game/cod4/weapon_registration.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

namespace {

// One weapon's drop range as the ammunition choice reads it. The range is
// the weapon file's two signed words, in either order; its span is taken in
// wrapping 32-bit arithmetic, which never gives 0 (a difference of 2^31
// gives a negative span, and the remainder of a draw by it stays in range).
struct ItemAmmoRangeCod4 {
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    std::int32_t span = 1;
    std::uint32_t clip_size = 0;
};

ItemAmmoRangeCod4 item_ammo_range_cod4(const WeaponDefCod4& def) {
    const auto low_word = static_cast<std::int32_t>(def.drop_ammo_min);
    const auto high_word = static_cast<std::int32_t>(def.drop_ammo_max);
    const std::uint32_t difference = def.drop_ammo_max - def.drop_ammo_min;
    const std::uint32_t magnitude = static_cast<std::int32_t>(difference) < 0 ? 0u - difference : difference;
    ItemAmmoRangeCod4 range;
    range.lo = std::min(low_word, high_word);
    range.hi = std::max(low_word, high_word);
    range.span = static_cast<std::int32_t>(magnitude + 1u);
    range.clip_size = def.clip_size;
    return range;
}

// One draw for the clip, and a second for the stock when the clip is not a
// single round and the clip drawn holds any.
std::uint32_t draw_item_clip_cod4(const ItemAmmoRangeCod4& range, math::LaggedState& random) {
    const auto r = static_cast<std::int32_t>(math::random_next_lagged(random));
    const std::int64_t clip = static_cast<std::int64_t>(r % range.span) + range.lo;
    if (range.clip_size == 1 || clip <= 0) return 1;
    (void)math::random_next_lagged(random);
    return 2;
}

}  // namespace

std::uint32_t draw_item_ammo_cod4(const Cod4WeaponTable& table, std::uint32_t weapon, math::LaggedState& random) {
    if (weapon == 0 || weapon >= table.records.size()) return 0;
    const WeaponDefCod4& def = table.records[weapon];
    std::optional<ItemAmmoRangeCod4> alternate;
    if (def.alt_weapon_index != 0 && def.alt_weapon_index < table.records.size()) {
        const WeaponDefCod4& alt = table.records[def.alt_weapon_index];
        const ItemAmmoRangeCod4 range = item_ammo_range_cod4(alt);
        if (!alt.has_shared_ammo_cap && range.hi >= 0) alternate = range;
    }
    ItemAmmoRangeCod4 own = item_ammo_range_cod4(def);
    const bool own_empty = own.hi < 0;
    if (own_empty) {
        if (!alternate) return 0;
        own = *alternate;
    }
    std::uint32_t draws = draw_item_clip_cod4(own, random);
    if (alternate && !own_empty) draws += draw_item_clip_cod4(*alternate, random);
    return draws;
}

gsc::VmResult<void> SpawnServicesCod4::weapon_hook(host::GameHost& host, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                                   std::string_view weapon) {
    HostState& cod4 = cod4_host_state(host);
    if (!cod4.weapon_defs.contains(weapon)) return {};
    const gsc::VmResult<std::uint32_t> registered = register_weapon(host, weapon);
    if (!registered) return registered.error();
    (void)draw_item_ammo_cod4(cod4.weapon_table, *registered, cod4.random_ring);
    return {};
}

SpawnServicesCod4& spawn_services_cod4() {
    static SpawnServicesCod4 services;
    return services;
}

}  // namespace brov::game::cod4

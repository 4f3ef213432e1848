#include "game/cod4/weapon_cache.h"

#include "game/cod4/host_state.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

std::int32_t cache_index_i32(std::uint64_t index) {
    return index > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(index);
}

WeaponRecordCod4 cache_record(const WeaponDefCod4& row, const Cod4WeaponDefs& table) {
    WeaponRecordCod4 record;
    record.ammo_index = static_cast<std::uint32_t>(row.ammo_index);
    record.clip_index = static_cast<std::uint32_t>(row.clip_index);
    record.alt_weapon = cache_index_i32(row.alt_weapon_index);
    const auto it = table.find(row.name);
    if (it == table.end() || !it->second->move_params) return record;
    record.params = it->second->move_params;
    const brov::cod4::WeaponMoveParamsCod4& params = *record.params;
    record.knifeModel = params.flag(weapon_move_param_cod4("knifeModel"));
    record.quickRaiseTime = params.i32(weapon_move_param_cod4("quickRaiseTime"));
    record.holdFireTime = params.i32(weapon_move_param_cod4("holdFireTime"));
    record.fuseTime = params.i32(weapon_move_param_cod4("fuseTime"));
    record.aim_flag = params.flag(weapon_move_param_cod4("aimDownSight")) ? 1 : 0;
    record.ammo_check = params.flag(weapon_move_param_cod4("noAdsWhenMagEmpty"));
    // The values the movement names by role: a sniper scope's reticle holds
    // breath (and aims while prone, and strikes no melee while aimed); a
    // weapon without melee damage has no melee; the hip spread grows by its
    // fire add per shot; a weapon with a detonator (its attack button
    // detonates) is thrown with the second throw button; one that freezes
    // the player's movement when firing cannot fire in the air.
    record.ads_in_rate = brov::cod4::ads_trans_rate_cod4(params.i32(weapon_move_param_cod4("adsTransInTime")),
                                                         brov::cod4::ADS_TRANS_IN_FALLBACK_MS_COD4);
    record.ads_out_rate = brov::cod4::ads_trans_rate_cod4(params.i32(weapon_move_param_cod4("adsTransOutTime")),
                                                          brov::cod4::ADS_TRANS_OUT_FALLBACK_MS_COD4);
    record.hold_breath = params.i32(weapon_move_param_cod4("adsOverlayReticle"));
    record.melee = params.i32(weapon_move_param_cod4("meleeDamage"));
    record.fire_spread = params.f32(weapon_move_param_cod4("hipSpreadFireAdd"));
    record.second_throw = params.flag(weapon_move_param_cod4("hasDetonator"));
    record.no_fire_in_air = params.flag(weapon_move_param_cod4("freezeMovementWhenFiring"));
    return record;
}

}  // namespace

const WeaponRecordCod4* WeaponCacheCod4::weapon(std::int32_t number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= entries.size()) return nullptr;
    return &entries[static_cast<std::size_t>(number)];
}

std::int32_t WeaponCacheCod4::count() const {
    return entries.size() > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(entries.size());
}

void sync_weapon_cache_cod4(HostState& state) {
    const std::vector<WeaponDefCod4>& rows = state.weapon_table.records;
    if (state.weapon_cache.entries.size() == rows.size()) return;
    std::vector<WeaponRecordCod4> entries;
    entries.reserve(rows.size());
    for (const WeaponDefCod4& row : rows) entries.push_back(cache_record(row, state.weapon_defs));
    state.weapon_cache.entries = std::move(entries);
}

}  // namespace brov::game::cod4

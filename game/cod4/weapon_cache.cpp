#include "game/cod4/weapon_cache.h"

#include "game/cod4/host_state.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

WeaponRecordCod4 cache_record(const WeaponDefCod4& row, const Cod4WeaponDefs& table) {
    WeaponRecordCod4 record;
    record.ammo_index = static_cast<std::uint32_t>(row.ammo_index);
    record.clip_index = static_cast<std::uint32_t>(row.clip_index);
    const auto it = table.find(row.name);
    if (it == table.end() || !it->second->move_params) return record;
    record.params = it->second->move_params;
    const brov::cod4::WeaponMoveParamsCod4& params = *record.params;
    record.knifeModel = params.flag(weapon_move_param_cod4("knifeModel"));
    record.quickRaiseTime = params.i32(weapon_move_param_cod4("quickRaiseTime"));
    record.holdFireTime = params.i32(weapon_move_param_cod4("holdFireTime"));
    record.fuseTime = params.i32(weapon_move_param_cod4("fuseTime"));
    record.aim_flag = params.flag(weapon_move_param_cod4("aimDownSight")) ? 1 : 0;
    record.ammo_check = params.flag(weapon_move_param_cod4("noAdsWhenMagEmpty")) ? 1 : 0;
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

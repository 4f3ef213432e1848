#include "game/host/weapons.h"

#include <utility>

namespace brov::game::host {

gsc::VmResult<std::uint32_t> register_weapon(GameHost& host, std::string_view) {
    (void)cod4::cod4_host_state(host);
    return std::uint32_t{0};
}


std::uint32_t append_weapon_record_cod4(cod4::Cod4WeaponTable& table, cod4::Cod4WeaponRecord record) {
    table.records.push_back(std::move(record));
    return static_cast<std::uint32_t>(table.records.size() - 1);
}

std::shared_ptr<const WeaponFileEntry> weapon_def_cached(WeaponDefCache&, const std::shared_ptr<fs::FileSet>&,
                                                         std::string_view) {
    return nullptr;
}

std::uint32_t offhand_class_from_name(std::optional<std::string_view>) { return 0; }

gsc::VmError set_action_slot_weapon_arg() { return gsc::VmError::custom("Unknown weapon name given to setActionSlot.\n"); }

}  // namespace brov::game::host

#include "game/link_services.h"

#include <string>

#include "game/host/weapons.h"

namespace brov::game {

Status LinkServices::register_weapon(host::GameHost& host, std::string_view name) {
    gsc::VmResult<std::uint32_t> registered = host::register_weapon(host, name);
    if (!registered) return Error(std::string(registered.error().text()));
    return ok();
}

std::optional<TurretInfo> LinkServices::parse_turret_info(std::string_view text) {
    return game::parse_turret_info(text);
}

LinkServices& default_link_services() {
    static LinkServices services;
    return services;
}

}  // namespace brov::game

#include "game/link_services.h"

#include <string>

namespace brov::game {

std::optional<TurretInfo> LinkServices::parse_turret_info(std::string_view text) {
    return game::parse_turret_info(text);
}

LinkServices& default_link_services() {
    static LinkServices services;
    return services;
}

}  // namespace brov::game

#include "game/turret_info.h"

namespace brov::game {

std::optional<TurretInfo> parse_turret_info(std::string_view) { return std::nullopt; }

}  // namespace brov::game

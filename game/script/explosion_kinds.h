#pragma once
// The explosion kind of a projectile: the CoD1-family weapon file names it
// as text ("projExplosionType"), and the code that fires and explodes
// projectiles branches on a small code instead, taken once per shot.

#include <cstdint>
#include <string_view>

namespace brov::game::script {

// The code of an explosion text, matched byte for byte (case counts):
// "grenade" 0, "smoke" 1, "rocket" 2, "molotov" 3, "artillery" 4, "mortar" 5,
// "tank" 6, "b17" 7, "none" 8. Any other text, the empty one included, is 0
// like "grenade".
std::uint8_t kind_code_for_name(std::string_view text);

}  // namespace brov::game::script

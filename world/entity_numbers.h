#pragma once
// The two entity numbers at the top of the first 1,024 that name no slot of
// their own: the world, which a trace or a ground entity names when level
// geometry stopped it, and "no entity". CoD1, UO, CoD2 and CoD4 number them
// alike (the games' entity fields are 10 bits wide on the wire), so one pair
// serves every game.

#include <cstdint>

namespace brov::world {

inline constexpr std::uint32_t ENTITY_NUM_WORLD = 1022;
inline constexpr std::uint32_t ENTITY_NUM_NONE = 1023;

}  // namespace brov::world

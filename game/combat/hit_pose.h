#pragma once
// The turn of a posed player's aim toward where he now aims, at most 0.36
// degrees a millisecond for each of its 21 angles and 0.1 units a
// millisecond for its position, in the single-precision arithmetic of the
// older games and the extended one of CoD4's overridden aims. Pure
// arithmetic; nothing fails.

#include <cstdint>

#include "world/skeleton.h"

namespace brov::game::combat {

// Each of the 21 angles moves at most 0.36 × `elapsed_ms` degrees towards
// its target (compared as plain numbers); the position moves 0.1 units per
// millisecond through the fast inverse square root, and reaches the target
// when the step factor is at least 1 (or not a number). Single precision.
world::SpineAim clamp_turn_towards(const world::SpineAim& current, const world::SpineAim& target,
                                   std::int32_t elapsed_ms);
// The same turn with every step in extended precision, each result rounded
// to single once; the squared distance is rounded to single for the inverse
// square root's bit step and read back from it.
world::SpineAim clamp_turn_towards_x87(const world::SpineAim& current, const world::SpineAim& target,
                                       std::int32_t elapsed_ms);

}  // namespace brov::game::combat

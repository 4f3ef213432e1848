#pragma once
// The small random functions the CoD2 game hands to the code that needs
// chance: a fraction for the weapon view motion, an index for the player
// anim script, and the scatter of a dropped item. Each draw borrows the
// level's shared source for one lagged-generator step and counts it; a draw
// while the source is lent is the internal error "already borrowed". Main
// thread only.

#include <array>
#include <cstdint>
#include <deque>

#include "game/level/shared_random.h"

namespace brov::game::cod2 {

using level::SharedRandomCod2;

// One 31-bit step of the shared source.
std::uint32_t next_game_random(SharedRandomCod2& random);

// d x 2^-31, in [0, 1).
double random_fraction_cod2(SharedRandomCod2& random);

// d mod n; `n` is at least 1.
std::uint32_t random_below_cod2(SharedRandomCod2& random, std::uint32_t n);

// The scatter vector (50 c3, 40 c2, 60 c1): each c draws a step, then takes
// the front of `presets` while it holds values, else 2 d 2^-31 - 1.
std::array<float, 3> cod2_crandom(SharedRandomCod2& random, std::deque<double>& presets);

}  // namespace brov::game::cod2

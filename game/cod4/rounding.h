#pragma once
// The two conversions the CoD4 moves, the weapon sway and the frame routines
// write at nearly every line: a double rounded to single precision where the
// client rounds, and a single widened to double. Named here once, so that
// the files sharing a unity batch share one definition.

#include "game/movement/move_arith.h"

namespace brov::game::cod4 {

using movement::detail::f32;
using movement::detail::f64;

}  // namespace brov::game::cod4

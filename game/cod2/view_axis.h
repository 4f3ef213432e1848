#pragma once
// The axis of a player's view angles, as `math::angles_to_axis` gives it.
// Worked out in the x87 steps the axis is dear, and one think and the end of
// its frame ask for the same angles' axis several times (the move, the
// crosshair test, the identify pass, the bobbed eye), and again while the
// view does not turn. Each thread keeps the axes of the angles it asked for
// last, found by the angles' bits: the same bits give the same axis, so the
// kept one is exactly the one worked out again. Nothing allocates.

#include "math/x87.h"

namespace brov::game::cod2 {

// `math::angles_to_axis(pitch, yaw, roll)`, bit for bit, for any inputs
// (NaN and signed zeros included).
math::Axis view_axis_cod2(float pitch, float yaw, float roll);

}  // namespace brov::game::cod2

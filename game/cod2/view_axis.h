#pragma once
// The axis of a player's view angles, as `math::angles_to_axis` gives it.
// Worked out in the x87 steps the axis is dear, and one think and the end of
// its frame ask for the same angles' axis several times (the move, the
// crosshair test, the identify pass, the bobbed eye), and again while the
// view does not turn. Each thread keeps the axes of the angles it asked for
// last, found by the angles' bits: the same bits give the same axis, so the
// kept one is exactly the one worked out again. Nothing allocates.
//
// A view angle comes from the 16-bit units a command sends, so it is nearly
// always one of the 65536 angles n * 360 / 65536 degrees, n from -32768 to
// 32767. The sines and cosines of those are kept in tables shared by every
// thread, each entry filled the first time it is asked for; any other angle
// has its sine and cosine worked out each time.

#include "math/x87.h"

namespace brov::game::cod2 {

// `math::angles_to_axis(pitch, yaw, roll)`, bit for bit, for any inputs
// (NaN and signed zeros included).
math::Axis view_axis_cod2(float pitch, float yaw, float roll);

// The singles `math::angles_to_axis` takes of one angle in degrees:
// the double sine and cosine of `math::deg_to_rad_x87(degrees)` narrowed to
// single, bit for bit, for any input.
struct ViewSinesX87 {
    float sin = 0.0f;
    float cos = 1.0f;
};
ViewSinesX87 view_sines_x87(float degrees);

// `math::sin` and `math::cos` of `degrees` widened to double and times the
// double nearest pi / 180, bit for bit, for any input.
struct ViewSinesDouble {
    double sin = 0.0;
    double cos = 1.0;
};
ViewSinesDouble view_sines_double(float degrees);

}  // namespace brov::game::cod2

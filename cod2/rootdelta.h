#pragma once
// The root motion of a CoD2 animation: its delta track (the yaw rotation as
// the quantised pair (z, w) and the root translation) sampled at a fraction
// of the animation, and the change between two fractions, which moves a body
// the way its animation walks it.

#include <array>

#include "math/vec3.h"
#include "world/xanim.h"

namespace brov::cod2 {

struct RootMotionCod2 {
    // The yaw quaternion's (z, w) in the file's 16-bit units.
    std::array<float, 2> rotation{0.0f, 32767.0f};
    math::Vec3 translation{};
};

// The delta track at `fraction` (0 the first frame, 1 the last) of the
// animation's frames: each key list gives its first key at fraction 0 or
// below, its last at 1, at or after its last key and for a single key, its
// first before its first key and at a NaN fraction, and otherwise the linear
// blend (double precision) of the keys around the frame time. No rotation keys give (0, 32767), no translation keys the zero
// vector; so does an animation without a delta track.
RootMotionCod2 anim_root_delta_cod2(const world::XAnimV14& anim, float fraction);

// The motion from `start` to `end`: the translation at `end` less the one at
// `start`, with the rotation at `end`. A looping animation whose start lies
// after its end has wrapped, so its last translation key is added.
RootMotionCod2 anim_root_delta_cod2(const world::XAnimV14& anim, float start, float end);

}  // namespace brov::cod2

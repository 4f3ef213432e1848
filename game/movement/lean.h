#pragma once
// The lean of a CoD-family player's eye: the point a lean moves the eye to,
// rolled about the view's forward axis and pushed sideways. CoD1, UO and
// CoD2 lean the same way; `flavour` picks the arithmetic of the client the
// result must match (0 and 1 the CoD1 paths, 2 UO's rounded yaw). A lean of
// 0 leaves the point as it is.

#include <cstdint>

#include "math/vec3.h"

namespace brov::game::movement {

math::Vec3 apply_lean_offset(const math::Vec3& point, float yaw_radians, float lean, std::uint8_t flavour);

}  // namespace brov::game::movement

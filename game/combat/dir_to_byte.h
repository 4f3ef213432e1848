#pragma once
// The direction byte of event parameters: the index of the nearest of 162
// fixed unit vectors, the form in which a surface normal or an impact
// direction travels in one byte.

#include <array>
#include <cstdint>

#include "math/vec3.h"

namespace brov::game::combat {

inline constexpr std::uint32_t DIRECTION_COUNT = 162;

// The 162 unit vectors, in the order the clients index them.
extern const std::array<math::Vec3, DIRECTION_COUNT> DIRECTION_NORMALS;

// The row with the largest single-precision dot product (x and y products
// summed first, then z), the lowest row among equals. A zero vector, or one
// with a NaN component, gives 0.
std::uint32_t dir_to_byte(const math::Vec3& v);

}  // namespace brov::game::combat

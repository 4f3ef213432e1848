#pragma once
// Two steps that the clip map traces and the bone transforms write at nearly
// every line, kept here once so that the files sharing a unity batch share
// one definition: a double rounded to single precision, and a dot product
// summed in double as (x + y) + z.

#include "math/vec3.h"

namespace brov::world {

inline float f32(double x) { return static_cast<float>(x); }

inline double dot_d(const math::Vec3& a, const math::Vec3& b) { return math::dot_xy_then_z_in_double(a, b); }

}  // namespace brov::world

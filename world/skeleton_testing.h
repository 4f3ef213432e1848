#pragma once
// Bone lists for the skeleton, pose and trace tests.

#include <cmath>
#include <string>

#include "math/quat.h"
#include "world/xmodel.h"

namespace brov::world::testing {

inline ModelBone model_bone(std::string name, std::int32_t parent, math::Vec3 t = {},
                            math::Quat q = math::IDENTITY_QUAT) {
    ModelBone b;
    b.name = std::move(name);
    b.parent = parent;
    b.local_translation = t;
    b.local_rotation = q;
    return b;
}

inline ModelBone boxed(ModelBone b, math::Vec3 mins, math::Vec3 maxs, std::uint8_t location) {
    b.mins = mins;
    b.maxs = maxs;
    b.hit_location = location;
    return b;
}

// A quarter turn about one axis (0 x, 1 y, 2 z).
inline math::Quat quarter_turn(int axis) {
    const float s = static_cast<float>(std::sqrt(0.5));
    math::Quat q{0.0f, 0.0f, 0.0f, s};
    q[static_cast<std::size_t>(axis)] = s;
    return q;
}

}  // namespace brov::world::testing

#pragma once
// A CoD1 xmodel after loading: what the collision of static props reads of
// it (the bones' base pose and the collision surfaces). The model loaders
// fill it; the rest of the model lives with them.

#include <array>
#include <cstdint>
#include <vector>

#include "world/collision/trace.h"

namespace brov::world {

struct XModelBone {
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w: bone space to model space
    math::Vec3 translation{};
};

struct XModelCollisionSurface {
    std::vector<std::array<math::Vec3, 3>> triangles;  // model space
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t bone = 0;  // past the bone count: no bone
    std::uint32_t contents = 0;
    std::uint32_t surface_flags = 0;
};

struct XModelV14 {
    std::vector<XModelBone> bones;
    std::vector<XModelCollisionSurface> collision_surfaces;
};

}  // namespace brov::world

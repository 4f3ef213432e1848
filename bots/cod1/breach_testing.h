#pragma once
// Breach models for tests and benchmarks: solid axis-aligned cubes posed as
// models, each shape pointing into brushes kept where later cubes do not
// move them.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "bots/cod1/breach.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::bots::cod1::testing {

struct BreachCubes {
    std::deque<std::vector<world::CollisionBrush>> brushes;
    std::vector<BreachModel> models;

    // A solid cube of half size `half` centred on `origin`, owned by `owner`.
    void cube(const math::Vec3& origin, float half, std::array<std::uint32_t, 2> owner = {0, 0}) {
        world::CollisionBrush b;
        for (int axis = 0; axis < 3; ++axis) {
            for (float sign : {-1.0f, 1.0f}) {
                world::CollisionPlane p;
                p.normal[axis] = sign;
                p.dist = half;
                b.planes.push_back(p);
                b.side_surface_flags.push_back(0);
            }
        }
        b.contents = 1;
        brushes.push_back({b});
        BreachModel m;
        m.origin = origin;
        m.owner = owner;
        m.shape.origin = origin;
        m.shape.brushes = brushes.back();
        models.push_back(m);
    }
};

}  // namespace brov::bots::cod1::testing

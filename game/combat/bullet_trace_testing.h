#pragma once
// A hand-built model shape brush for the bullet trace tests and benchmark.

#include <span>

#include "world/collision/world.h"

namespace brov::game::combat::testing {

// One 16-unit cube brush of contents 1 around its shape's origin, its sides
// of surface flags 1 to 6.
inline std::span<const world::CollisionBrush> cube_brush() {
    static const world::CollisionBrush brush = [] {
        world::CollisionBrush b;
        b.planes = {{{-1, 0, 0}, 8}, {{1, 0, 0}, 8}, {{0, -1, 0}, 8}, {{0, 1, 0}, 8}, {{0, 0, -1}, 8}, {{0, 0, 1}, 8}};
        b.side_surface_flags = {1, 2, 3, 4, 5, 6};
        b.contents = 1;
        return b;
    }();
    return {&brush, 1};
}

}  // namespace brov::game::combat::testing

#pragma once
// Collision worlds made from a triangle soup: the CoD2 map's collision
// triangles, the CoD1 navigation job's props, or nothing at all for CoD4,
// whose clip map is attached afterwards. Every kept triangle becomes one
// static model of its own.

#include <span>

#include "world/bsp.h"
#include "world/collision/world.h"

namespace brov::world {

// Drops triangles whose doubled area squared is below 1e-6 (a NaN one stays)
// and builds the world of `map` and one static model per kept triangle.
CollisionWorld build_collision_world_from_triangles(const BspFileV59& map,
                                                    std::span<const StaticTriangle> triangles);

// Whether the soup keeps the triangle.
bool soup_keeps_triangle(const StaticTriangle& triangle);

}  // namespace brov::world

/*
 * Folds the surface flags stored on a collision world's pieces into one word by bitwise or.
 */
#include "world/collision/surface_flags.h"

#include <limits>
#include <span>

namespace brov::world {

namespace {

// An empty span gives 0, so pieces without sides add nothing.
std::uint32_t or_of(std::span<const std::uint32_t> flags) {
    std::uint32_t all = 0;
    for (const std::uint32_t f : flags) all |= f;
    return all;
}

}  // namespace

std::uint32_t world_surface_flags(const CollisionWorld& world) {
    // The attached world's flags are not read here; all 32 bits set keeps a caller from ruling out
    // a flag it may report.
    if (world.clip_world) return std::numeric_limits<std::uint32_t>::max();
    std::uint32_t all = or_of(world.terrain_triangle_surface_flags);
    for (const CollisionBrush& brush : world.brushes)
        all |= brush.surface_flags | or_of(brush.side_surface_flags);
    for (const ConvexVolume& volume : world.bit5_volumes) all |= or_of(volume.side_surface_flags);
    for (const ConvexVolume& volume : world.bit31_volumes) all |= or_of(volume.side_surface_flags);
    for (const PatchCollision& patch : world.patches) all |= patch.surface_flags;
    for (const StaticTriangle& triangle : world.static_triangles) all |= triangle.surface_flags;
    return all;
}

}  // namespace brov::world

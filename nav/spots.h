#pragma once
// The bots' spot test: around a base point, the first offset from which an
// eye point is in plain sight. A candidate whose sight line passes within
// 8 units of one of the graph's boxes fails even when the world trace is
// clear, so a spot is never chosen through the edge of a box the world
// traces do not see.

#include <optional>
#include <span>

#include "math/vec3.h"
#include "nav/probe.h"
#include "world/collision/world.h"

namespace brov::nav {

// Tries the offsets from the front of `offsets` in order, dropping each one
// tried from the span, and gives the first whose candidate (base + offset)
// sees `eye`; the offset, not the candidate. None passes: none.
std::optional<math::Vec3> first_visible_offset(std::span<const math::Vec3>& offsets, const math::Vec3& base,
                                               const math::Vec3& eye, std::span<const WalkBox> boxes,
                                               const world::CollisionWorld& world);

}  // namespace brov::nav

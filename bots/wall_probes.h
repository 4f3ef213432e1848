#pragma once
// Short player-shaped box traces around a bot, so that strafing, dodging and
// hunting moves neither run into walls nor off ledges: which of eight
// directions a step is blocked in, and how far along one direction the
// floor holds.

#include <array>
#include <cstdint>

#include "bots/record.h"
#include "math/vec3.h"
#include "nav/probe.h"
#include "world/collision/world.h"

namespace brov::bots {

// Direction k at yaw 45 × k degrees, z 0.
extern const std::array<math::Vec3, 8> PROBE_DIRECTIONS;

// Byte k is 1 when a 4-unit step along direction k from 18 units above
// `spot` starts in solid or meets a face within 45 degrees of head-on.
std::array<std::uint8_t, 8> blocked_directions_8(const world::CollisionWorld& world, const math::Vec3& spot);

// Sends a player box `length` along `direction` from 18 units above `point`
// (sliding along a glancing wall met within 16 units) and walks the floor
// under its free length in 8-unit steps: found with the depth of a drop of
// more than 39 units, of the floor found lower down, or +infinity for no
// floor within 256 or a steep face a player settles on.
// The step checks go through `cache`: the frame thread's own map, or, on a
// plans worker, the driver's map read beside the worker's own list.
ProbeHit probe_direction(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& direction,
                         float length, nav::StepCache& cache);
ProbeHit probe_direction(const world::CollisionWorld& world, const math::Vec3& point, const math::Vec3& direction,
                         float length, nav::SharedStepCache& cache);

// `probe_direction` at 64 units along the eight directions in order.
std::array<ProbeHit, 8> probe_walls_around(const world::CollisionWorld& world, const math::Vec3& point,
                                           nav::StepCache& cache);
std::array<ProbeHit, 8> probe_walls_around(const world::CollisionWorld& world, const math::Vec3& point,
                                           nav::SharedStepCache& cache);

}  // namespace brov::bots

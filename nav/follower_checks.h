#pragma once
// The route follower's small walkability checks: a straight line with floor
// under it all the way, the ladder face a bot near a ladder should climb
// from, a walk that starts sideways both ways, the plain memoised walk that
// re-proves an edge, and the point a bot steers to at its goal. They keep no
// state; their walks go through the probe memo (memo_backends.h), which on
// the bots' threads simply simulates each one. A walk that fails is an
// answer, never an error.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "math/vec3.h"
#include "nav/graph.h"
#include "nav/walk.h"
#include "world/collision/world.h"

namespace brov::nav {

// The 2D direction of (x, y): divided by its length when 1 / length is a
// finite number above 0, else (0, 0).
std::array<float, 2> unit_direction_2d(float x, float y);

// True when a standing player box slides straight from `from` to `to` and
// every floor sample, one per 16 units of the line's 2D length, finds a
// surface it may stand on (normal z 0.7 or more) within 18 units above or
// below the line.
bool walk_floor_check(const world::CollisionWorld& world, const math::Vec3& from, const math::Vec3& to);

// The point on the face of a ladder box nearest to `point` across the box's
// short axis, for a point in front of the face (less than 48 units off), not
// above the box and not more than 48 below it; the nearest face wins, the
// earlier box on ties. None when no box qualifies.
std::optional<std::array<float, 2>> ladder_face_point(std::span<const LadderBox> boxes, const math::Vec3& point);

// Whether the walk toward the target reaches it when it starts moving 150
// units/s to the left of the line and again when it starts moving to the
// right (walk style `BackpedalCreep`, arriving at `tz`); a failed left walk
// ends the check.
bool sidestep_walk_check(const world::CollisionWorld& world, const math::Vec3& from, float tx, float ty, float tz);

// The memoised walk with its inputs unchanged; a target z makes the walk
// arrive within 8 units of it.
WalkResult reprove_edge_walk(const world::CollisionWorld& world, const math::Vec3& from,
                             const std::optional<math::Vec3>& start_velocity, float tx, float ty,
                             std::optional<float> tz, WalkStyle style);

// The goal node's position when the goal point's nearest node is another,
// floorless, node; else the goal point.
math::Vec3 goal_steer_point(std::optional<std::uint32_t> goal_node, const NavGraph& graph,
                            const math::Vec3& goal_point);

}  // namespace brov::nav

#pragma once
// Segment tests against entity shapes: the upright capsule inside an
// entity's box, the entry into a brush model's convex brushes, and the pick
// of the look-at trigger a player's view ray meets first within 8192 units,
// unless the world or a player's body is nearer. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cod4/skel.h"
#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/traces/shapes.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::host {

// Whether a point moving from `start` by `delta` enters the sphere before
// the end of the move; a start inside or on it is a hit at once. The capsule
// test's caps take the skeleton code's sphere test, so both round alike.
using brov::cod4::ray_sphere_hit;

// Whether the segment touches the upright capsule inscribed in the box
// (relative to `origin`).
bool segment_hits_capsule(const math::Vec3& start, const math::Vec3& end, const math::Vec3& origin,
                          const math::Vec3& mins, const math::Vec3& maxs);
// The same with the zero box: only a segment through `origin` hits.
bool segment_hits_capsule_default(const math::Vec3& start, const math::Vec3& end, const math::Vec3& origin);

// The smallest entry fraction of the segment into any brush placed at
// `origin` (not rotated), or none.
std::optional<float> segment_brush_list_entry_fraction(const math::Vec3& start, const math::Vec3& end,
                                                       const math::Vec3& origin,
                                                       std::span<const std::vector<world::CollisionPlane>> brushes);

// The view inputs of a look-at pick.
struct ViewRay {
    math::Vec3 eye{};
    float pitch = 0.0f;
    float yaw = 0.0f;
    // Picks the graded hit-location table for the body test.
    bool graded_table = false;
};

// The look-at trigger the viewer's ray picks, or none; the bodies (the
// viewer's own skipped) block a pick behind them.
std::optional<entity::EntityHandle> view_ray_entity_pick(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         std::uint32_t viewer, const ViewRay& ray, std::int32_t time,
                                                         std::span<const HitBody> bodies, const PoseContext* pose);

}  // namespace brov::game::host

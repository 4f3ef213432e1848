#pragma once
// The one entry of every box, capsule and line trace against a collision
// world, its wrappers for the game code, navigation and bots, the position
// tests, and what lies at a point.
//
// A trace combines, in a fixed order: the attached clip map, the world walk,
// the static models, the moved submodels, the placed world copies and the
// entity models, then recomputes the end position. It takes the read locks
// of the three lists one after another and never two at once.

#include <cstdint>

#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

inline constexpr std::uint32_t DEFAULT_POINT_MASK = 0x2802031u;
inline constexpr std::uint32_t PLAYER_SOLID_MASK = 0x2810011u;

TraceResult trace_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::uint32_t mask, std::uint8_t static_models, const TracePass& pass,
                        std::uint8_t box);
TraceResult trace_world(const CollisionWorld& world, const TraceRequest& request);

TraceResult trace_box_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t mask);
TraceResult trace_box(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                      const math::Vec3& maxs, std::uint32_t mask);
TraceResult trace_point_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end);
TraceResult trace_line_world(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                             std::uint32_t mask, std::uint8_t static_models);
TraceResult trace_point_mask_2802091(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end);
TraceResult forward_walk_trace(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                               const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask, const TracePass& pass);
TraceResult trace_line_world_with(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                                  std::uint32_t mask, std::uint8_t static_models, const TracePass& pass);
TraceResult trace_axial_box(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                            const math::Vec3& maxs, std::uint32_t mask, const TracePass& pass);
TraceResult trace_box_player_solid(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                                   const math::Vec3& mins, const math::Vec3& maxs);

// A position test of the box at a point against the clip map and the world
// walk only; the end position is left as it starts.
TraceResult trace_world_only(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins,
                             const math::Vec3& maxs, std::uint32_t mask, std::uint8_t world_only);
bool trace_world_only_result(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins,
                             const math::Vec3& maxs, std::uint32_t mask);
// Whether the box at the point overlaps anything of the world, a moved
// submodel, a placed copy or an entity model.
bool box_in_solid(const CollisionWorld& world, const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs,
                  std::uint32_t mask);

// The OR of the contents at a point.
std::uint32_t point_contents(const CollisionWorld& world, const math::Vec3& point);
// The OR of the contents of the brushes under `node` holding the point.
std::uint32_t contents_in_tree(const CollisionWorld& world, std::uint32_t node, const math::Vec3& point,
                               std::uint8_t world_only);

}  // namespace brov::world

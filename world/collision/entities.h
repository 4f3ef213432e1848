#pragma once
// What moves at run time: the placements of submodels displaced from their
// home position, the entity models that carry a submodel's brushes as their
// own collision, the clips of one submodel's brushes against a trace, and the
// two questions asked of a finished trace (which entity, which contents).
//
// Links and unlinks take the write lock of their list; traces take the read
// lock of one list at a time and never two at once.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::world {

struct EntityModelPlacement {
    math::Vec3 origin{};
    math::Vec3 angles{};  // degrees
    std::uint32_t contents = 0;
};

ModelPlacement compute_model_placement(const SubmodelCollision& submodel, const math::Vec3& origin,
                                       const math::Vec3& angles);

// Places submodel `n`; at its home origin with zero angles it is home again.
void link_entity(CollisionWorld& world, std::uint64_t n, const math::Vec3& origin, const math::Vec3& angles);

// Replaces every entity model of entity `e` by `placement` of submodel `n`
// (or by nothing without it).
void link_entity_model(CollisionWorld& world, std::uint32_t e, std::uint64_t n,
                       const std::optional<EntityModelPlacement>& placement);

std::optional<EntityModel> unlink_entity_model(CollisionWorld& world, std::uint32_t e);

// A box trace against one submodel where it is now.
TraceResult trace_submodel(const CollisionWorld& world, std::uint64_t n, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

// Clips the shape against submodel n's brushes, at `placement` when given.
void clip_submodel_brushes(const CollisionWorld& world, std::uint64_t n, const ModelPlacement* placement,
                           const math::Vec3& start, const math::Vec3& end, const TraceShape& shape, std::uint32_t mask,
                           TraceResult& result);

// The brush's planes moved from the home position to the placement.
void translate_brush_planes(std::span<const CollisionPlane> planes, const ModelPlacement& placement,
                            const math::Vec3& home_origin, std::vector<CollisionPlane>& out);

// Clips the trace against every entity model, skipping `pass_entity` when
// `skip` is set.
void trace_entity_models(const CollisionWorld& world, const math::Vec3& start, const math::Vec3& end,
                         const TraceShape& shape, std::uint32_t mask, bool skip, std::uint32_t pass_entity,
                         TraceResult& result);

std::uint32_t trace_hit_entity_num(const CollisionWorld& world, const TraceResult& result);
// The surface word of the hit: a placed entity model's override when the hit
// entity carries one (no placement carries one yet), else the word of the
// brush side or patch the trace recorded. Bullets pass world surfaces whose
// word has bit 0x10.
std::uint32_t entity_model_handle(const CollisionWorld& world, const TraceResult& result);
std::uint32_t trace_hit_contents(const CollisionWorld& world, const TraceResult& result);

}  // namespace brov::world

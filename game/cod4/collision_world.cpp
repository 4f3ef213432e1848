/*
 * Traces boxes and tests points against the CoD4 collision world together with brush models placed
 * in it. The trace helpers each merge one more object into a running result: a nearer hit replaces
 * it, while having started inside something is kept from every object met. `TraceWorldCod4` offers
 * these steps to the host's trace, and `CollisionQueryCod4` owns such a trace world plus a fixed
 * list of placements. A query first picks the placements whose bounds it meets and then hands only
 * those on.
 */
#include "game/cod4/collision_world.h"

#include <algorithm>
#include <utility>

#include "base/internal_error.h"
#include "world/clipmap/trace.h"
#include "world/collision/clip.h"
#include "world/collision/trace.h"

namespace brov::game::cod4 {

// The hit entity is not set here, since the clip result gives none; a caller that knows it fills
// it in.
host::Cod4TraceResult cod4_trace_result_from_clip(const world::ClipTraceResult& r) {
    host::Cod4TraceResult out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.surface_flags = r.surface_flags;
    out.contents = r.contents;
    out.start_solid = r.startsolid != 0;
    out.all_solid = r.allsolid != 0;
    out.walkable = r.walkable != 0;
    return out;
}

namespace {


// The faces count as inside. The test is written as a negated "within", so a coordinate that is
// not a number fails it and the point is not held.
bool box_holds(const math::Vec3& mins, const math::Vec3& maxs, const math::Vec3& p) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (!(mins[i] <= p[i] && p[i] <= maxs[i])) return false;
    }
    return true;
}

}  // namespace

EntityPlacementCod4 brush_model_placement(const host::Cod4BrushModelRef& model) {
    return {model.model, model.number, model.origin, model.angles};
}

// The model is traced by itself and then compared with the result so far. The hit must be strictly
// nearer: against 0.5, a hit at 0.5 changes nothing and one at 0.4 takes over all the hit fields.
// Returns whether the trace started inside this model, whichever hit won.
bool trace_world_brushes_cod4(host::Cod4TraceResult& result, const CollisionWorldCod4& world,
                              const EntityPlacementCod4& placement, const math::Vec3& start, const math::Vec3& end,
                              const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const world::ClipTraceResult r =
        brov::cod4::collision::trace_placed_model_cod4(world, placement, start, end, mins, maxs, mask);
    const bool start_solid = r.startsolid != 0;
    if (r.fraction < result.fraction) {
        result.fraction = r.fraction;
        result.normal = r.normal;
        result.surface_flags = r.surface_flags;
        result.contents = r.contents;
        result.entity = placement.entity;
        result.all_solid = r.allsolid != 0;
        result.walkable = r.walkable != 0;
        result.start_solid = result.start_solid || start_solid;
    } else if (start_solid) {
        // A start inside the model is kept even when something else was hit earlier on the way.
        result.start_solid = true;
    }
    return start_solid;
}

void trace_clip_filter_hit_cod4(const host::Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                                const math::Vec3& mins, const math::Vec3& maxs, host::Cod4TraceResult& result) {
    world::TraceResult box = world::fresh_trace_result(end);
    // The clip begins from the fraction already reached, so an entity behind the nearest hit does
    // not count as a new one.
    box.fraction = result.fraction;
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The bounds are only moved to the origin, never turned: the shape is clipped as an
        // upright box.
        lo[i] = shape.origin[i] + shape.mins[i];
        hi[i] = shape.origin[i] + shape.maxs[i];
    }
    world::clip_to_entities_host(box, start, end, mins, maxs, lo, hi, 0, shape.number);
    if (box.fraction < result.fraction) {
        result.fraction = box.fraction;
        result.normal = box.normal;
        result.surface_flags = 0;
        result.contents = shape.contents;
        result.entity = shape.number;
        result.all_solid = box.allsolid != 0;
        // 0.7 is the least upward part of the normal for ground to walk on, a slope of about 45
        // degrees.
        result.walkable = box.normal[2] >= 0.7f;
    }
    result.start_solid = result.start_solid || box.startsolid != 0;
}

// A world is required at once. The candidate test may be left empty, and is asked for only when a
// client shape is traced.
TraceWorldCod4::TraceWorldCod4(std::shared_ptr<const CollisionWorldCod4> world, CandidateTestCod4 candidate)
    : world_(std::move(world)), candidate_(std::move(candidate)) {
    if (!world_) internal_error("CoD4 trace world without a collision world");
}

host::Cod4TraceResult TraceWorldCod4::walkable_trace(const math::Vec3& start, const math::Vec3& end,
                                                     const math::Vec3& mins, const math::Vec3& maxs,
                                                     std::uint32_t mask) const {
    return cod4_trace_result_from_clip(world::trace_set_walkable(*world_, start, end, mins, maxs, mask));
}

void TraceWorldCod4::candidate_test(const host::Cod4EntityShape& shape, const math::Vec3& start,
                                    const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                    host::Cod4TraceResult& result) const {
    if (!candidate_) internal_error("CoD4 client shape traced without a candidate test");
    candidate_(shape, start, end, mins, maxs, result);
}

std::uint64_t TraceWorldCod4::model_count() const { return world_->submodels.size(); }

// The returned start flag can be dropped, as the result already holds it.
void TraceWorldCod4::trace_brush_model(const host::Cod4BrushModelRef& model, const math::Vec3& start,
                                       const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                       std::uint32_t mask, host::Cod4TraceResult& result) const {
    (void)trace_world_brushes_cod4(result, *world_, brush_model_placement(model), start, end, mins, maxs, mask);
}

CollisionQueryCod4::CollisionQueryCod4(std::shared_ptr<const CollisionWorldCod4> world,
                                       std::vector<BrushModelPlacement> placements)
    : trace_world_(std::move(world)), placements_(std::move(placements)) {
    // The trace world has refused a null world by now, so its model count can be read. Model
    // numbers run from 0 to the count less one: with 3 models, 3 is refused. Checking here spares
    // each later query the test.
    for (const BrushModelPlacement& p : placements_) {
        if (p.model >= trace_world_.model_count()) internal_error("brush-model placement past the inline models");
    }
}

world::ClipTraceResult CollisionQueryCod4::clipmap_trace_box(const math::Vec3& start, const math::Vec3& end,
                                                             const math::Vec3& mins, const math::Vec3& maxs,
                                                             std::uint32_t mask) const {
    return collision_query_trace(*this, start, end, mins, maxs, mask);
}

std::uint32_t CollisionQueryCod4::clipmap_point_contents(const math::Vec3& point) const {
    return collision_query_point_contents(*this, point);
}

std::uint32_t CollisionQueryCod4::clip_world_default_mask() const { return world().clip_world_default_mask(); }

// The answer is the world's own; the placements are not consulted.
std::vector<world::ClipBounds> CollisionQueryCod4::flagged_brush_bounds() const {
    return world().flagged_brush_bounds();
}

world::ClipTraceResult collision_query_trace(const CollisionQueryCod4& query, const math::Vec3& start,
                                             const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                             std::uint32_t mask) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Bounds of the whole sweep. From x = 0 to 100 with a box of -15 to 15 they run from -15
        // to 115, and the smaller and larger ends are picked so that a backward trace gives the
        // same.
        lo[i] = std::min(start[i], end[i]) + mins[i];
        hi[i] = std::max(start[i], end[i]) + maxs[i];
    }
    std::vector<host::Cod4BrushModelRef> met;
    for (const BrushModelPlacement& p : query.placements()) {
        bool meets = true;
        // Bounds that only touch count as met, so contact at a face still reaches the exact trace.
        for (std::size_t i = 0; i < 3; ++i) meets = meets && p.abs_mins[i] <= hi[i] && p.abs_maxs[i] >= lo[i];
        if (meets) met.push_back({p.model, p.entity, p.origin, p.angles});
    }
    // The middle member stays empty: the query gives its trace world no candidate test, so a
    // client shape traced through it would be an internal error.
    const host::Cod4TraceContext context{query.trace_world(), {}, met};
    const host::Cod4TraceResult r = host::cod4_trace(context, start, end, mins, maxs, world::ENTITY_NUM_NONE, mask);
    world::ClipTraceResult out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.surface_flags = r.surface_flags;
    out.contents = r.contents;
    out.allsolid = r.all_solid ? 1 : 0;
    out.startsolid = r.start_solid ? 1 : 0;
    out.walkable = r.walkable ? 1 : 0;
    return out;
}

// Joins the contents of the world and of each placed model that holds the point, so overlapping
// volumes all show in the result.
std::uint32_t collision_query_point_contents(const CollisionQueryCod4& query, const math::Vec3& point) {
    const CollisionWorldCod4& world = query.world();
    std::uint32_t contents = world.clipmap_point_contents(point);
    for (const BrushModelPlacement& p : query.placements()) {
        // A cheap test on the placed bounds first; only a point within them is worth taking into
        // the model's own space, where its brushes are tested.
        if (!box_holds(p.abs_mins, p.abs_maxs, point)) continue;
        const EntityPlacementCod4 placement{p.model, p.entity, p.origin, p.angles};
        contents |= brov::cod4::collision::submodel_point_contents_cod4(
            world, p.model, brov::cod4::collision::placement_local_point(placement, point));
    }
    return contents;
}

}  // namespace brov::game::cod4

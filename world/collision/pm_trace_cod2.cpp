#include "world/collision/pm_trace_cod2.h"

namespace brov::world {

namespace {

// The contents of what stopped the trace: a world brush's, or those a
// clip-world hit carries (the clip map, its volumes, entity boxes); the other
// pieces report none.
std::uint32_t pm_trace_cod2_hit_contents(const TraceContext& context, const TraceResult& r) {
    if (r.fraction >= 1.0f && r.startsolid == 0) return 0;
    if (r.hit_kind == TraceHit::Brush && context.world != nullptr && r.hit_index < context.world->brushes.size()) {
        return context.world->brushes[r.hit_index].contents;
    }
    if (r.hit_kind == TraceHit::ClipWorld) return r.hit_index;
    return 0;
}

}  // namespace

MoveTraceCod2 pm_trace_cod2(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const TraceResult r = trace_box_with_entities(context, start, end, mins, maxs, mask);
    MoveTraceCod2 out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.contents = pm_trace_cod2_hit_contents(context, r);
    out.entity_num = (r.fraction < 1.0f || r.startsolid != 0) ? pmove_hit_entity_num(context, r) : ENTITY_NUM_NONE;
    out.startsolid = r.startsolid != 0;
    out.allsolid = r.allsolid != 0;
    out.hit_entity = r.hit_kind == TraceHit::Entity;
    out.surface_flags = r.surface_flags;
    return out;
}

}  // namespace brov::world

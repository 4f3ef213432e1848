#include "world/collision/pm_trace_cod2.h"

namespace brov::world {

MoveTraceCod2 pm_trace_cod2(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask) {
    const TraceResult r = trace_box_with_entities(context, start, end, mins, maxs, mask);
    MoveTraceCod2 out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.entity_num = (r.fraction < 1.0f || r.startsolid != 0) ? pmove_hit_entity_num(context, r) : ENTITY_NUM_NONE;
    out.startsolid = r.startsolid;
    out.allsolid = r.allsolid;
    out.hit_entity = r.hit_kind == TraceHit::Entity;
    out.surface_flags = r.surface_flags;
    return out;
}

}  // namespace brov::world

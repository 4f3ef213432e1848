#include "game/cod4/pmove_trace.h"

namespace brov::game::cod4 {

MoveTraceCod4 PmoveWorldTraceCod4::trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                         const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) {
    const host::Cod4TraceResult r =
        host::cod4_trace(context_, start, end, mins, maxs, static_cast<std::uint32_t>(skip_entity), mask);
    MoveTraceCod4 t;
    t.fraction = r.fraction;
    t.normal = r.normal;
    t.contents = r.contents;
    t.startsolid = r.start_solid;
    t.allsolid = r.all_solid;
    t.walkable = r.walkable;
    t.surface_flags = r.surface_flags;
    t.entity = r.entity;
    return t;
}

}  // namespace brov::game::cod4

#include "game/host/adapters.h"

#include <algorithm>
#include <vector>

namespace brov::game::host {

CollisionQueryTraceCod4 collision_query_trace_cod4(const CollisionQueryCod4& query, const math::Vec3& start,
                                                   const math::Vec3& end, const math::Vec3& mins,
                                                   const math::Vec3& maxs, std::uint32_t mask) {
    math::Vec3 lo{};
    math::Vec3 hi{};
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(start[i], end[i]) + mins[i];
        hi[i] = std::max(start[i], end[i]) + maxs[i];
    }
    std::vector<Cod4EntityShape> candidates;
    for (const Cod4EntityShape& e : query.entities) {
        bool touches = true;
        for (int i = 0; i < 3; ++i) {
            touches = touches && lo[i] <= e.origin[i] + e.maxs[i] && hi[i] >= e.origin[i] + e.mins[i];
        }
        if (touches) candidates.push_back(e);
    }
    const Cod4TraceContext context{query.world, candidates, {}};
    const Cod4TraceResult r = cod4_trace(context, start, end, mins, maxs, world::ENTITY_NUM_NONE, mask);
    CollisionQueryTraceCod4 out;
    out.fraction = r.fraction;
    out.normal = r.normal;
    out.surface_flags = r.surface_flags;
    out.contents = r.contents;
    out.flags = {static_cast<std::uint8_t>(r.all_solid), static_cast<std::uint8_t>(r.start_solid),
                 static_cast<std::uint8_t>(r.walkable)};
    return out;
}

std::uint32_t collision_query_mask_cod4(const CollisionQueryCod4&) { return COLLISION_QUERY_MASK_COD4; }

std::optional<std::uint32_t> event_number_cod1(std::uint32_t n) { return n; }

}  // namespace brov::game::host

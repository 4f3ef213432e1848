#pragma once
// The CoD2 move's box trace: the world and entity trace of the move's
// context, through its trace tape when it has one, answered together with the
// number of the entity it hit, so the move can add that number to its touch
// list without asking again.

#include <cstdint>

#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::world {

struct MoveTraceCod2 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    // The contents of what stopped the trace: a world brush's or a clip-world
    // hit's (the clip map, its volumes, entity boxes); 0 for a miss and for
    // the other pieces (terrain, patches, models, entity shapes).
    std::uint32_t contents = 0;
    // 1023 when the trace went its whole way outside solid, else the entity
    // it hit (1022 the world).
    std::uint32_t entity_num = ENTITY_NUM_NONE;
    bool startsolid = false;
    bool allsolid = false;
    // The collision world reported an entity hit (kind 6); only passed on.
    bool hit_entity = false;
    // The surface flags of what was hit, as the collision world reports them.
    std::uint32_t surface_flags = 0;
};

// The trace adds nothing to the touch list; the caller adds `entity_num`.
MoveTraceCod2 pm_trace_cod2(const TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                            const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask);

}  // namespace brov::world

#pragma once
// The trace interface of the CoD4 move over the level's combined trace: the
// world, the entity shapes and the brush models of `cod4_trace`, whose
// merge of each entity into the running result is the host's.

#include <cstdint>

#include "game/cod4/mantle.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

class PmoveWorldTraceCod4 final : public MoveTraceSourceCod4 {
public:
    explicit PmoveWorldTraceCod4(const host::Cod4TraceContext& context) : context_(context) {}
    // A negative entity to skip is passed on as its 32-bit pattern, which
    // names no entity.
    MoveTraceCod4 trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                        const math::Vec3& maxs, std::int32_t skip_entity, std::uint32_t mask) override;

private:
    host::Cod4TraceContext context_;
};

}  // namespace brov::game::cod4

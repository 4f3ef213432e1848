/*
 * Thin adapters over other modules. Two hand their arguments straight to the clip map; the other
 * two build a script context on the stack, use it for one call and drop it on return. The atom
 * table and heap belong to the caller and outlive that context.
 */
#include "game/trace_ops.h"

#include <algorithm>

#include "gsc/vm/throwaway_ctx.h"
#include "math/math.h"
#include "world/clipmap/trace.h"

namespace brov::game {
world::ClipTraceResult trace_set_walkable(const world::ClipWorld& clip, const math::Vec3& start,
                                          const math::Vec3& end, const math::Vec3& mins, const math::Vec3& maxs,
                                          std::uint32_t content_mask) {
    return world::trace_set_walkable(clip, start, end, mins, maxs, content_mask);
}

std::uint32_t trace_filter_delegate(const world::ClipWorld& clip, const math::Vec3& point) {
    return clip.clipmap_point_contents(point);
}

gsc::Atom intern_artillery_atom(gsc::AtomTable& atoms, gsc::Heap& heap) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    // The atom is interned in the caller's table, so it can still be used after `scratch` is gone.
    return scratch.ctx.intern_exact("artillery");
}

bool run_vehicle_step_in_context(host::GameHost& host, gsc::AtomTable& atoms, gsc::Heap& heap,
                                 entity::EntityHandle handle,
                                 const vehicle::DriveInputs& inputs, vehicle::VehicleThinkServices& services) {
    gsc::vm::ThrowawayCtx scratch(atoms, heap);
    return vehicle::think_vehicle_if_due(host, scratch.ctx, handle, inputs, services);
}

}  // namespace brov::game

/*
 * Answers two traces through a level: a zero-size box through the clip map, given as a fraction,
 * and a point through the collision world, given as clear or blocked. The loading level's bullet
 * builtin goes through the second one.
 */
#include "hosts/cod2/link_services.h"

#include "world/collision/query.h"

namespace brov::hosts::cod2 {

std::optional<float> LinkServicesCod2::cod2_clip_trace(const math::Vec3& start, const math::Vec3& end,
                                                       std::uint32_t mask) {
    if (!clip_map_) return std::nullopt;
    constexpr math::Vec3 point{0.0f, 0.0f, 0.0f};
    return clip_map_->clipmap_trace_box(start, end, point, point, mask).fraction;
}

std::optional<game::EntityHit> LinkServicesCod2::bullet_trace_models_bodies(game::host::GameHost&, gsc::vm::ScriptCtx&,
                                                                           const math::Vec3&, const math::Vec3&,
                                                                           const game::PassRecord&) {
    return std::nullopt;
}

bool bullet_path_clear_cod2(const world::CollisionWorld* collision, const math::Vec3& start, const math::Vec3& end) {
    if (collision == nullptr) return true;
    // A fraction of 1 means the trace ran its full length; a stop halfway gives 0.5 and counts as
    // blocked.
    return world::trace_point_world(*collision, start, end).fraction >= 1.0f;
}

bool LoadBuiltinServicesCod2::bullet_trace_cod1(game::host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3& start,
                                                const math::Vec3& end, bool,
                                                std::optional<game::entity::EntityHandle>) {
    // The body flag and the pass entity play no part: the world alone decides.
    return bullet_path_clear_cod2(collision_, start, end);
}

}  // namespace brov::hosts::cod2

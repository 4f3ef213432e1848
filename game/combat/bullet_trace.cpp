/*
 * Finds the first thing a bullet's line meets by carrying one best result through the world, the
 * posed models and, when asked, the players' bodies. Each later step gets the best fraction so far
 * as its limit, so it can replace the result only with a nearer hit. The yes-or-no form stops at a
 * world hit when bodies are not wanted, and then runs a callback that the host overload uses to
 * load the shapes and bounds of the live models.
 */
#include "game/combat/bullet_trace.h"

#include <cmath>

#include "game/entity/live_handle.h"
#include "game/host/game_host.h"
#include "game/traces/entity_traces.h"
#include "game/vehicle/model_bounds.h"
#include "platform/tick_profile.h"
#include "world/collision/entities.h"
#include "world/collision/query.h"
#include "world/collision/trace.h"

namespace brov::game::combat {

namespace {

math::Vec3 point_at(const math::Vec3& start, const math::Vec3& end, float fraction) {
    return world::interpolated_endpos(start, end, fraction);
}

// The unit vector from `end` back to `start`; zero when they coincide or the
// length is not finite.
math::Vec3 back_along(const math::Vec3& start, const math::Vec3& end) {
    // Points from the end to the start: a shot from the origin to (0, 0, 10) gives (0, 0, -1).
    const math::Vec3 d{start[0] - end[0], start[1] - end[1], start[2] - end[2]};
    const float length = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
    // Written as a negated comparison so that a NaN length is caught together with zero, before
    // the division.
    if (!(length > 0.0f) || !std::isfinite(length)) return {};
    return {d[0] / length, d[1] / length, d[2] / length};
}

std::optional<entity::EntityHandle> live_handle(const entity::EntityTable* table, std::uint32_t number) {
    if (table == nullptr) return std::nullopt;
    return entity::live_handle_at(*table, number);
}

bool skips_model(const BulletModelShape& model, const std::optional<entity::EntityHandle>& pass) {
    if (!pass) return false;
    if (model.handle == *pass) return true;
    // The driver is matched by number alone. When client 3 fires from the vehicle it drives, the
    // vehicle's handle differs from the pass entity's, but its driver number 3 matches, so the
    // shot does not hit its own vehicle.
    return model.driver && *model.driver == pass->number;
}

}  // namespace

std::optional<host::ShapeHit> trace_model_shape(const BulletModelShape& model, const math::Vec3& start,
                                                const math::Vec3& end, std::uint32_t mask, float limit) {
    // Posed triangles take precedence; the brush shape is used only by a model without them.
    if (model.posed) return vehicle::trace_vehicle_shape(*model.posed, start, end, mask, limit);
    return host::trace_against_entity(model.shape, start, end, mask, limit);
}

BulletTraceResult bullet_trace_world(const world::CollisionWorld* world, const entity::EntityTable* table,
                                     const math::Vec3& start, const math::Vec3& end) {
    const platform::ProfileScope span("bullet/world");
    BulletTraceResult out;
    // Set first, so that a return without a hit still reports the requested end.
    out.end = end;
    if (world == nullptr) return out;
    const world::TraceResult trace = world::trace_point_world(*world, start, end);
    if (trace.hit_kind == world::TraceHit::Nothing && !(trace.fraction < 1.0f)) return out;
    // The trace reports a hit kind but ran its full length. That still counts as nothing hit, and
    // only the end point is taken from the trace.
    if (!(trace.fraction < 1.0f)) {
        out.end = trace.endpos;
        return out;
    }
    out.fraction = trace.fraction;
    out.normal = trace.normal;
    out.surface = trace.surface_flags;
    out.end = trace.endpos;
    const std::uint32_t number = world::trace_hit_entity_num(*world, trace);
    out.kind = BULLET_HIT_WORLD;
    // Numbers below ENTITY_NUM_WORLD name entity slots. If the slot has no live entity, or there
    // is no table, the kind stays world, but the fraction and normal are kept: the bullet stops
    // there all the same.
    if (number < world::ENTITY_NUM_WORLD) {
        if (const std::optional<entity::EntityHandle> handle = live_handle(table, number)) {
            out.kind = BULLET_HIT_ENTITY;
            out.entity = *handle;
        }
    }
    return out;
}

BulletTraceResult bullet_trace_models_bodies(const BulletTraceScene& scene, const math::Vec3& start,
                                             const math::Vec3& end, bool with_bodies,
                                             std::optional<entity::EntityHandle> pass,
                                             const BulletTraceResult& world_result) {
    BulletTraceResult best = world_result;
    {
        const platform::ProfileScope span("bullet/models");
        // Tightened after each hit, so the order of the models does not decide which one wins.
        // With the world at 0.8, a model met at 0.5 takes over, and one at 0.6 is then beyond the
        // limit.
        float limit = best.kind == BULLET_HIT_NOTHING ? 1.0f : best.fraction;
        bool model_hit = false;
        for (const BulletModelShape& model : scene.models) {
            if (skips_model(model, pass)) continue;
            const std::optional<host::ShapeHit> hit = trace_model_shape(model, start, end, BULLET_MODEL_MASK, limit);
            if (!hit) continue;
            limit = hit->fraction;
            model_hit = true;
            best.kind = BULLET_HIT_ENTITY;
            best.entity = model.handle;
            best.fraction = hit->fraction;
            best.normal = hit->normal;
            best.surface = hit->surface_flags;
        }
        // Worked out once, for the winning fraction. Without a model hit the world step's own end
        // point stays.
        if (model_hit) best.end = point_at(start, end, best.fraction);
    }
    // The block above has closed by now, so the models span does not include the time spent on
    // bodies.
    if (!with_bodies) return best;
    const platform::ProfileScope span("bullet/bodies");
    const float limit = best.kind == BULLET_HIT_NOTHING ? 1.0f : best.fraction;
    const std::optional<host::BodyHit> hit = host::trace_hit_bodies_posed(
        start, end, pass, scene.bodies, limit, host::HIT_LOCATION_CLASSES, scene.pose);
    // Without a pose context the box test ignores the limit, so it is
    // applied here.
    if (!hit || !(hit->fraction < limit)) return best;
    // A body whose owner is no longer live still stops the bullet, but is reported as a world hit
    // with an empty handle.
    const std::optional<entity::EntityHandle> handle = live_handle(scene.table, hit->owner.number);
    best.kind = handle ? BULLET_HIT_ENTITY : BULLET_HIT_WORLD;
    best.entity = handle.value_or(entity::EntityHandle{});
    best.fraction = hit->fraction;
    // The normal reported for a body is simply the direction back towards the shooter, and its
    // surface flags are zero.
    best.normal = back_along(start, end);
    best.surface = 0;
    best.end = point_at(start, end, hit->fraction);
    return best;
}

bool bullet_trace_cod1(const world::CollisionWorld* world, const BulletTraceScene& scene, const math::Vec3& start,
                       const math::Vec3& end, bool with_bodies, std::optional<entity::EntityHandle> pass,
                       const std::function<void()>& warm_up) {
    const BulletTraceResult world_result = bullet_trace_world(world, scene.table, start, end);
    // A world hit already settles the answer, and no model could turn it back into a clear line.
    // The models are therefore not traced, and only the warm-up runs. With bodies asked for, the
    // full trace runs even after a world hit.
    if (!with_bodies && world_result.kind != BULLET_HIT_NOTHING) {
        const platform::ProfileScope span("bullet/models");
        if (warm_up) warm_up();
        return false;
    }
    return bullet_trace_models_bodies(scene, start, end, with_bodies, pass, world_result).kind ==
           BULLET_HIT_NOTHING;
}

void warm_bullet_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    // The list is shared with the host's cache; this reference holds it for
    // the walk.
    const std::shared_ptr<const host::LiveModelList> live = host.live_entity_list(ctx);
    if (live) warm_bullet_trace_shapes(host, *live);
}

void warm_bullet_trace_shapes(host::GameHost& host, const host::LiveModelList& live) {
    for (const host::LiveModel& entry : live) {
        const std::optional<entity::EntityHandle> now = entity::live_handle_at(host.table(), entry.handle.number);
        // The slot may have been freed or given to another entity since the list was made;
        // comparing the whole handle catches both.
        if (!now || *now != entry.handle) continue;
        // Called for its effect on the shape cache; a model without collision needs no bounds
        // either.
        if (!host::entity_model_collision(host, entry.model)) continue;
        (void)vehicle::model_bounds(host, entry.model);
    }
}

bool bullet_trace_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const BulletTraceScene& scene,
                       const math::Vec3& start, const math::Vec3& end, bool with_bodies,
                       std::optional<entity::EntityHandle> pass) {
    // The lambda captures by reference, which holds because it is called, if at all, before this
    // call returns.
    return bullet_trace_cod1(host.geometry.collision_world, scene, start, end, with_bodies, pass,
                             [&] { warm_bullet_trace_shapes(host, ctx); });
}

}  // namespace brov::game::combat

/*
 * Reads an entity's fields through the host, works out a placement, and writes it back through the
 * host or into the missile list. A helper turns a missing or non-vector field into none, so the
 * item drop and the origin match stop early instead of working on a made-up zero. The missile
 * reset touches just the records it is handed and needs neither host nor script context.
 */
#include "game/entity_placement.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/host/game_host.h"
#include "game/spawn.h"
#include "world/collision/query.h"

namespace brov::game {

namespace {

std::optional<math::Vec3> vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                       std::string_view name) {
    const std::optional<gsc::Value> v = host.read_field(ctx, entity.number, entity.generation, ctx.intern_exact(name));
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

}  // namespace

void drop_item_to_floor(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity, bool tilt) {
    if (host.geometry.collision_world == nullptr) return;
    const std::optional<math::Vec3> origin = vector_field(host, ctx, entity, "origin");
    if (!origin) return;
    const math::Vec3 below{(*origin)[0], (*origin)[1], (*origin)[2] - 4096.0f};
    const world::TraceResult tr =
        world::trace_box_player_solid(*host.geometry.collision_world, *origin, below, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    // A box that starts in solid has no usable end point, so the item keeps its origin and angles.
    if (tr.startsolid != 0 || tr.allsolid != 0) return;
    (void)host.set_field(ctx, entity.number, entity.generation, ctx.intern_exact("origin"), gsc::Value::vector(tr.endpos));
    // The origin is already written here: a trace that hits nothing still moves the item to its
    // end point, but has no surface to turn the angles to.
    if (!(tr.fraction < 1.0f)) return;
    const std::optional<math::Vec3> angles = vector_field(host, ctx, entity, "angles");
    if (!angles) return;
    const math::Vec3 turned = spawn_services(host).rotate_by_yaw_pitch(*angles, tr.normal, tilt);
    (void)host.set_field(ctx, entity.number, entity.generation, ctx.intern_exact("angles"), gsc::Value::vector(turned));
}

float origin_match_tolerance(float p) {
    // The largest power of ten not above the magnitude, found by stepping
    // through the powers (no library logarithm, whose last bits vary).
    const double magnitude = std::max(std::fabs(static_cast<double>(p)), 0.001);
    // `std::max` returns its first argument when the comparison fails, so a NaN gets this far. In
    // the loop below no power compares greater than NaN, and the result would be 1e38.
    if (std::isnan(magnitude)) return 0.001f;
    constexpr std::array<double, 42> POWERS = {
        1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
        1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24,
        1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38,
    };
    double tolerance = POWERS[0];
    for (const double power : POWERS) {
        if (power > magnitude) break;
        tolerance = power;
    }
    return static_cast<float>(tolerance);
}

std::optional<OriginMatch> entity_origin_matches(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                 entity::EntityHandle entity, const math::Vec3& point) {
    const std::optional<math::Vec3> origin = vector_field(host, ctx, entity, "origin");
    if (!origin) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        // The tolerance comes from the requested point, not from the entity: a requested 20
        // accepts 10 to 30. The negated test also rejects a NaN on either side.
        if (!(std::fabs((*origin)[i] - point[i]) <= origin_match_tolerance(point[i]))) return std::nullopt;
    }
    return OriginMatch{entity, *origin};
}

bool set_missile_origin(std::span<damage::MissileRecord> missiles, entity::EntityHandle entity,
                        const math::Vec3& origin) {
    for (damage::MissileRecord& m : missiles) {
        if (m.entity.number != entity.number || m.entity.generation != entity.generation) continue;
        m.position = origin;
        if (m.trajectory) {
            m.trajectory->base = origin;
            m.trajectory->velocity = {0.0f, 0.0f, 0.0f};
        }
        // The wire trajectories are reset along with the optional one above, so both describe a
        // missile at rest. The angular base stays, and the missile keeps its facing.
        m.pos.trBase = origin;
        m.pos.trDelta = {0.0f, 0.0f, 0.0f};
        m.apos.trDelta = {0.0f, 0.0f, 0.0f};
        return true;
    }
    return false;
}

}  // namespace brov::game

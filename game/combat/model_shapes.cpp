/*
 * Collects the posed models that a frame's traces test into one list of BulletModelShape values.
 * Script models and vehicles both arrive as the same vehicle trace shape, so a consumer can treat
 * either kind alike. The script-model pass checks each listed handle against the entity table
 * before it reads that entity's fields. The other two public functions do not touch this list: one
 * derives angles from a heading and a surface normal, the other translates means-of-death numbers.
 */
#include "game/combat/model_shapes.h"

#include <utility>

#include "game/entity/live_handle.h"
#include "game/host/game_host.h"
#include "game/link_tag.h"
#include "game/traces/entity_traces.h"
#include "game/vehicle/model_bounds.h"
#include "game/vehicle/posed_collision.h"
#include "math/math.h"
#include "math/x87.h"
#include "platform/tick_profile.h"

namespace brov::game::combat {

namespace {

// a × b per component in double from the single-precision inputs.
math::Vec3 cross_rounded(const math::Vec3& a, const math::Vec3& b) {
    const auto d = [](float x) { return static_cast<double>(x); };
    return {static_cast<float>(d(a[1]) * d(b[2]) - d(a[2]) * d(b[1])),
            static_cast<float>(d(a[2]) * d(b[0]) - d(a[0]) * d(b[2])),
            static_cast<float>(d(a[0]) * d(b[1]) - d(a[1]) * d(b[0]))};
}

// The conversion to radians is multiplied in double and rounded to single before the sine and
// cosine, whose results are rounded once more. Moving a rounding can change the last bits of the
// resulting angles.
std::pair<float, float> sin_cos_deg(float degrees) {
    const auto radians = static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
    return {static_cast<float>(math::sin(radians)), static_cast<float>(math::cos(radians))};
}

constexpr std::uint32_t SCRIPT_MODEL_CONTENT_BIT = 0x2000000;

}  // namespace

std::vector<BulletModelShape> gather_entity_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<BulletModelShape> out;
    const std::shared_ptr<const host::LiveModelList> live = host.live_entity_list(ctx);
    if (!live) return out;
    for (const host::LiveModel& entry : *live) {
        // The slot number may by now hold another entity, so the whole handle found there must
        // equal the listed one.
        const std::optional<entity::EntityHandle> now = entity::live_handle_at(host.table(), entry.handle.number);
        if (!now || *now != entry.handle) continue;
        const std::optional<EntityModelCollision> collision = host::entity_model_collision(host, entry.model);
        if (!collision || !collision->triangles || collision->triangle_count == 0 || !collision->partitions) continue;
        vehicle::VehicleTraceShape shape;
        shape.triangles = collision->triangles;
        shape.triangle_count = collision->triangle_count;
        shape.pieces = collision->partitions;
        shape.piece_count = collision->partition_count;
        shape.vehicle = entry.handle;
        if (const std::optional<world::ModelBounds> box = vehicle::model_bounds(host, entry.model)) {
            shape.box_found = 1;
            shape.box_mins = box->mins;
            shape.box_maxs = box->maxs;
        }
        shape.origin = entity_vector_field(host, ctx, entry.handle, "origin");
        const math::Vec3 angles = entity_vector_field(host, ctx, entry.handle, "angles");
        shape.axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
        const entity::GameEntity* e = host.table().get(entry.handle.number, entry.handle.generation);
        // The record can be null, in which case the shape is still added but keeps its default
        // content flag.
        if (e != nullptr && e->shape != entity::EntityShape::None && (e->contents & SCRIPT_MODEL_CONTENT_BIT) != 0) {
            shape.content_flag = true;
        }
        BulletModelShape model;
        model.handle = entry.handle;
        model.posed = std::move(shape);
        out.push_back(std::move(model));
    }
    return out;
}

std::vector<BulletModelShape> gather_model_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    std::vector<BulletModelShape> out;
    {
        // The inner block closes this span before the vehicle span opens, so the two are timed
        // side by side and not nested.
        const platform::ProfileScope span("models/script");
        out = gather_entity_trace_shapes(host, ctx);
    }
    const platform::ProfileScope span("models/vehicles");
    for (vehicle::VehicleTraceShape& shape : vehicle::gather_vehicle_trace_shapes(host, ctx)) {
        BulletModelShape model;
        model.handle = shape.vehicle;
        // The driver has to be read before the shape is moved into the model below.
        if (shape.driver_present != 0) model.driver = shape.driver;
        model.posed = std::move(shape);
        out.push_back(std::move(model));
    }
    return out;
}

math::Vec3 rotate_by_yaw_pitch(const math::Vec3& angles, const math::Vec3& normal, bool add_roll) {
    const auto [sp, cp] = sin_cos_deg(angles[0]);
    const auto [sy, cy] = sin_cos_deg(angles[1]);
    const math::Vec3 forward{cp * cy, cp * sy, -sp};
    // Normal cross forward gives the left axis, and left cross normal gives forward with its part
    // along the normal removed. Neither is normalised: angles of zero on the normal (-0.707, 0,
    // 0.707) give c = (0, 0.707, 0) and d = (0.5, 0, 0.5), which reads back as pitch -45.
    const math::Vec3 c = cross_rounded(normal, forward);
    const math::Vec3 d = cross_rounded(c, normal);
    math::Vec3 out = math::axis_to_angles_with_roll(math::Axis{{d, c, normal}});
    if (add_roll) out[2] += 90.0f;
    return out;
}

// The numbering drifts apart after 10 because of gaps on both sides: 13, 14, 17 and 18 have no
// counterpart, while 19 to 23 shift up by one.
std::int32_t uo_mod_to_cod1_mod(std::int32_t index) {
    if (index >= 0 && index <= 10) return index;
    switch (index) {
        case 11: return 13;
        case 12: return 14;
        case 15: return 16;
        case 16: return 19;
        case 19:
        case 20:
        case 21:
        case 22:
        case 23: return index + 1;
        default: return -1;
    }
}

}  // namespace brov::game::combat

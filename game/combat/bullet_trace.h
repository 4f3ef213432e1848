#pragma once
// The CoD1/UO bullet trace behind `bullettrace` and `bullettracepassed`: a
// line from a start to an end point through the world, then the frame's
// posed model shapes (script models, then vehicles), then, when asked, the
// players' posed hit rigs; the first thing met is reported. Each step is a
// tick-profile span ("bullet/world", "bullet/models", "bullet/bodies").
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/host_types/host_records.h"
#include "game/traces/shapes.h"
#include "game/vehicle/posed_collision.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::combat {

inline constexpr std::uint32_t BULLET_HIT_WORLD = 0;
inline constexpr std::uint32_t BULLET_HIT_ENTITY = 1;
inline constexpr std::uint32_t BULLET_HIT_NOTHING = 2;
// The mask the model step traces model shapes with.
inline constexpr std::uint32_t BULLET_MODEL_MASK = 0x2802031;

struct BulletTraceResult {
    // 0 the world (or a free entity slot), 1 an entity, 2 nothing.
    std::uint32_t kind = BULLET_HIT_NOTHING;
    // Kind 1 only.
    entity::EntityHandle entity{};
    // Kinds 0 and 1.
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface = 0;
    // The hit point, or the requested end when nothing was hit.
    math::Vec3 end{};
};

// One posed model of the frame's trace shapes: its entity, its shape and,
// for a vehicle with a driver, the driver's client number. A model with
// posed triangles is traced on them; one without, on its brush shape.
struct BulletModelShape {
    entity::EntityHandle handle{};
    host::EntityTraceShape shape;
    std::optional<std::uint32_t> driver;
    std::optional<vehicle::VehicleTraceShape> posed;
};

// The segment against one model of the frame's shapes (its posed triangles,
// else its brush shape) whose contents share a bit with `mask`, nearer than
// `limit`; none when it is not met.
std::optional<host::ShapeHit> trace_model_shape(const BulletModelShape& model, const math::Vec3& start,
                                                const math::Vec3& end, std::uint32_t mask, float limit);

// What the models and bodies step traces against.
struct BulletTraceScene {
    // Null without a level table: every body hit is then kind 0.
    const entity::EntityTable* table = nullptr;
    std::span<const BulletModelShape> models;
    std::span<const host::HitBody> bodies;
    // Null tests the bodies' boxes only.
    const host::PoseContext* pose = nullptr;
};

// What a host's link services may also lend the script bullet trace: the
// frame's posed model shapes and the players' bodies, handed to `trace` for
// the one trace it runs. A host whose link services lend none leaves the
// `bullettrace` builtin absent.
class BulletSceneSource {
public:
    virtual ~BulletSceneSource() = default;
    virtual void with_bullet_scene(host::GameHost& host, const std::function<void(const BulletTraceScene&)>& trace) = 0;
};

// The world step alone; without a collision world it hits nothing. A hit
// entity is looked up in `table` (none: every hit is kind 0).
BulletTraceResult bullet_trace_world(const world::CollisionWorld* world, const entity::EntityTable* table,
                                     const math::Vec3& start, const math::Vec3& end);

// The whole trace given the world step's result: a model hit nearer than
// the best so far replaces it, then (with `with_bodies`) a body hit nearer
// still. The pass entity's model, its vehicle (by driver client number) and
// its body are never reported.
BulletTraceResult bullet_trace_models_bodies(const BulletTraceScene& scene, const math::Vec3& start,
                                             const math::Vec3& end, bool with_bodies,
                                             std::optional<entity::EntityHandle> pass,
                                             const BulletTraceResult& world_result);

// Whether nothing at all is hit. Without bodies a world hit answers false
// at once, after `warm_up` (the shape caches' fill; empty: none) has run.
bool bullet_trace_cod1(const world::CollisionWorld* world, const BulletTraceScene& scene,
                         const math::Vec3& start, const math::Vec3& end, bool with_bodies,
                         std::optional<entity::EntityHandle> pass, const std::function<void()>& warm_up);

// The shape caches' fill of a trace that met the world: for every live entry
// of the host's live entity list (a stale handle is skipped), its model's
// trace shape, and for a model that has one its bounds. Every answer is
// dropped; only the caches keep them, so a second call loads nothing.
void warm_bullet_trace_shapes(host::GameHost& host, gsc::vm::ScriptCtx& ctx);
// The same over a given list.
void warm_bullet_trace_shapes(host::GameHost& host, const host::LiveModelList& live);

// `bullet_trace_cod1` on the host's collision world, warming the host's
// shape caches when the world is hit without bodies.
bool bullet_trace_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const BulletTraceScene& scene,
                       const math::Vec3& start, const math::Vec3& end, bool with_bodies,
                       std::optional<entity::EntityHandle> pass);

}  // namespace brov::game::combat

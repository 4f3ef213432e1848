#pragma once
// Traces against entities: the collision of entity models (CoD1 family and
// CoD2), the trace bodies of CoD4 entities, which live entity a line first
// hits, whether a CoD2 segment passes clear, and the CoD4 box trace over the
// world, entity boxes and brush models.
//
// Entity numbers follow the system's convention: 0 to 1021 an entity, 1022
// the world, 1023 nothing. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link_services.h"
#include "game/model_collision.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "math/x87.h"
#include "world/collision/trace.h"
#include "world/entity_numbers.h"

namespace brov::game::host {


// The model's collision, loaded once per name through the host's file set
// (names starting "xmodel/" only; any other name, and a failed load, give
// none, which is kept too). A hit replays the file list an earlier level
// left for the name, so its archives count as referenced in this level.
std::optional<EntityModelCollision> entity_model_collision(GameHost& host, std::string_view name);

struct TraceBody {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    math::Vec3 origin{};
    // Forward, left, up.
    math::Axis axis{};
    std::shared_ptr<const void> geometry;
    // The geometry's box, relative to `origin`.
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// CoD4: the trace bodies of the entities, in the handles' order; stale, free
// and linked entities give none. On another game: the internal error "CoD4
// host state on a non-CoD4 host".
std::vector<TraceBody> collect_trace_bodies(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            std::span<const entity::EntityHandle> handles);

// The line hit a trace of the common collision world gives, `number` being
// its hit entity: none unless the number is an entity below the world, the
// fraction is below 1, the result carries a hit record and the slot is live.
std::optional<EntityHit> line_hit_of(const entity::EntityTable& table, const world::TraceResult& result,
                                     std::uint32_t number);

// The live entity a line from `start` to `end` first hits: the common
// collision world's line step, then the common bullet trace's model and
// body part; on an equal fraction the line step's entity wins.
std::optional<EntityHit> trace_line_to_entity(GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                                              const math::Vec3& end, const PassRecord& pass);

// CoD2: whether the segment passes; with `world_only` the clip map alone
// decides. On another game: the internal error "CoD2 host state on a
// non-CoD2 host".
bool cod2_trace_world_and_entities(GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                                   const math::Vec3& end, bool world_only, const PassRecord& pass);

struct Cod4TraceResult {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
    bool start_solid = false;
    bool all_solid = false;
    bool walkable = false;
    friend bool operator==(const Cod4TraceResult&, const Cod4TraceResult&) = default;
};

struct Cod4EntityShape {
    std::optional<std::uint32_t> owner;
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = 0;
};

// An entity carrying an inline model, as it stands in the level: the model
// is traced in the entity's own frame, moved to `origin` and turned by
// `angles` (pitch, yaw, roll in degrees).
struct Cod4BrushModelRef {
    std::uint64_t model = 0;
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// The CoD4 world's own traces, which its subsystem answers.
class Cod4TraceWorld {
public:
    virtual ~Cod4TraceWorld() = default;
    // The walkable world trace of the box (entity field unused).
    virtual Cod4TraceResult walkable_trace(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                           const math::Vec3& maxs, std::uint32_t mask) const = 0;
    // The shared candidate test of a client shape: replaces `result` when
    // nearer.
    virtual void candidate_test(const Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                                const math::Vec3& mins, const math::Vec3& maxs, Cod4TraceResult& result) const = 0;
    virtual std::uint64_t model_count() const = 0;
    // The box against one placed brush model: replaces `result` when
    // nearer, and sets its startsolid when the trace starts inside it.
    virtual void trace_brush_model(const Cod4BrushModelRef& model, const math::Vec3& start, const math::Vec3& end,
                                   const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t mask,
                                   Cod4TraceResult& result) const = 0;
};

struct Cod4TraceContext {
    const Cod4TraceWorld& world;
    std::span<const Cod4EntityShape> shapes;
    std::span<const Cod4BrushModelRef> brush_models;
};

// The box from `start` to `end` against the world, then the entity shapes
// that the mask meets, then the brush models; nearer hits replace farther
// ones, and a fraction of 0 stops the walk.
Cod4TraceResult cod4_trace(const Cod4TraceContext& context, const math::Vec3& start, const math::Vec3& end,
                           const math::Vec3& mins, const math::Vec3& maxs, std::uint32_t pass_entity,
                           std::uint32_t mask);

// A candidate of the CoD4 bullet trace: an entity's trace body, or a model
// bounds record of the CoD4 host (no body).
struct BulletCandidate {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> owner;
    std::uint32_t contents = 0;
    std::optional<TraceBody> body;
};

// An entity that shows a weapon model, with its box.
struct WeaponModelEntity {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// A hit of the CoD4 entity or player hit test.
struct BulletHit {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t entity = world::ENTITY_NUM_NONE;
};

// The pass entity as the player hit test takes it.
struct PassEntity {
    entity::EntityHandle handle;
    bool live = false;
};

// The CoD4 host state and tests the bullet traces combine, which the CoD4
// subsystems answer.
class Cod4BulletWorld {
public:
    virtual ~Cod4BulletWorld() = default;
    // The world trace of a zero box (`cod4_trace` over the CoD4 world and its
    // brush models, and the static models), given the entity shapes to test;
    // none without a CoD4 world.
    virtual std::optional<Cod4TraceResult> trace_world(const math::Vec3& start, const math::Vec3& end,
                                                       std::uint32_t pass_entity, std::uint32_t mask,
                                                       std::span<const Cod4EntityShape> shapes) const = 0;
    virtual std::span<const Cod4EntityShape> entity_shapes() const = 0;
    // The entity that blocks the segment at all, if one does.
    virtual std::optional<std::uint32_t> entity_blocking(const math::Vec3& start, const math::Vec3& end,
                                                         std::uint32_t pass_entity, std::uint32_t mask) const = 0;
    virtual std::vector<BulletCandidate> model_bounds(std::uint32_t mask) const = 0;
    virtual std::optional<BulletHit> entity_test(const BulletCandidate& candidate, const math::Vec3& start,
                                                 const math::Vec3& end) const = 0;
    virtual std::span<const Cod4EntityShape> client_shapes() const = 0;
    // The shared candidate test of a shape: replaces `result` when nearer.
    virtual void candidate_test(const Cod4EntityShape& shape, const math::Vec3& start, const math::Vec3& end,
                                Cod4TraceResult& result) const = 0;
    virtual std::vector<WeaponModelEntity> weapon_model_entities() const = 0;
    virtual bool segment_overlaps(const WeaponModelEntity& e, const math::Vec3& start, const math::Vec3& end) const = 0;
    // The player hit test up to `fraction`; the pass entity is none for
    // the world and nothing.
    virtual std::optional<BulletHit> player_hit_test(const math::Vec3& start, const math::Vec3& end, float fraction,
                                                     std::uint32_t mask, const std::optional<PassEntity>& pass) const = 0;
};

// The CoD4 bullet trace of `bullettrace` and, with `passed`, of
// `bullettracepassed`: the world, then the trace bodies of the live model
// entities the mask meets and the model bounds records, the client shapes
// (bullets with mask bit 0x4000), the weapon model entities and the hit
// parts; none without a CoD4 world. The bullet variant on another game: the
// internal error "CoD4 host state on a non-CoD4 host".
std::optional<Cod4TraceResult> cod4_bullet_trace_impl(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                      const Cod4BulletWorld& world, const math::Vec3& start,
                                                      const math::Vec3& end, const PassRecord& pass,
                                                      std::uint32_t mask, bool passed);

}  // namespace brov::game::host

#pragma once
// Entities as shapes for traces that must hit more than the world: the
// absolute box of an entity from its script fields, the box lists of the
// combat code, the slab test of a segment against a box, the trace against
// one brush-model trace shape, the trace against players' hit bodies with
// their poses, and the two composite traces of the CoD1 family (a missile's
// step and the visibility of a target).
//
// Pure computation over the level on the main thread; the world trace, the
// bone traces and the poses are services of the world and the frame.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/asset_source.h"
#include "game/entity/table.h"
#include "game/hitrig.h"
#include "game/host_types/game_host_fwd.h"
#include "game/traces/entity_traces.h"
#include "gsc/atom.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "math/x87.h"
#include "world/bone_trace.h"
#include "world/ray_box.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"
#include "world/skeleton.h"

namespace brov::game::host {

// The contents a missile's step and its blast's sight lines meet.
inline constexpr std::uint32_t MISSILE_MASK = 0x2802091u;

// A brush-model entity as the frame's traces test it. `planes` empty selects
// the brush-only clip.
struct EntityTraceShape {
    std::uint32_t kind = 0;
    // Kind 1: the entity that owns the shape.
    std::uint32_t owner = 0;
    std::span<const world::CollisionBrush> brushes;
    std::span<const world::CollisionPlane> planes;
    std::uint32_t number = 0;
    bool has_bounds = false;
    // Relative to the origin.
    math::Vec3 mins{};
    math::Vec3 maxs{};
    math::Vec3 origin{};
    // Forward, left, up.
    math::Axis axis{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<std::uint8_t, 2> surface{};
};

// A player body that traces may hit.
struct HitBody {
    entity::EntityHandle owner{};
    // The key of the body's hit rig.
    HitRigKey model;
    math::Vec3 origin{};
    // Relative to the origin.
    math::Vec3 mins{};
    math::Vec3 maxs{};
    // The body's angles in degrees: the frame a posed segment is taken into.
    math::Vec3 angles{};
};

// The pose of one body for the hit test, which the frame's pose code gives.
// `bones` lists the rig's bones to pose with `view_angles`; empty asks for
// the full pose.
class HitBodyPoser {
public:
    virtual ~HitBodyPoser() = default;
    virtual world::BonePose pose_hit_body(const HitRig& rig, const HitBody& body,
                                          std::span<const std::size_t> bones,
                                          const std::optional<math::Vec3>& view_angles) = 0;
};

// How a posed body's frame is taken: the exact axis with the differences
// to its origin in double or in single precision, or the single-precision
// quaternion. The values are the bone routines' mode bytes.
enum class PoseMode : std::uint8_t { AxisDouble = 0, AxisSingle = 1, Quaternion = 2 };

// What a posed hit-body trace needs; without it only boxes are tested.
struct PoseContext {
    HitRigCache* rigs = nullptr;
    const fs::AssetSource* source = nullptr;
    HitBodyPoser* poser = nullptr;
    // The CoD1-family players' view angles by client number; empty where
    // the game keeps no player records.
    std::span<const math::Vec3> player_view_angles;
    PoseMode mode = PoseMode::AxisDouble;
};

struct BodyHit {
    std::string_view location = "none";
    entity::EntityHandle owner{};
    float fraction = 1.0f;
    // World space.
    math::Vec3 normal{};
};

// One record of `entity_boxes_of_handles`: kind 0 a model box of a non-zero
// model index, 1 the box of index 0, 2 the caller's fixed box.
struct EntityBox {
    std::uint32_t kind = 0;
    std::uint32_t number = 0;
    std::uint32_t model = 0;
    entity::EntityHandle handle{};
    math::Vec3 origin{};
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// The hit location classes the bone traces take, one per `HitLocation`.
inline constexpr world::HitPriorities HIT_LOCATION_CLASSES = world::FLAT_HIT_PRIORITIES;

using world::intersect_ray_box;

// The face normal of a box hit at `fraction`: the nearest face, an earlier
// face winning ties; (0, 0, 1) when no distance is below the largest float.
math::Vec3 box_hit_normal(const math::Vec3& start, const math::Vec3& end, float fraction, const math::Vec3& mins,
                          const math::Vec3& maxs);

// The entity's absolute corners: a trigger's record box (its shape's mins
// and maxs) around "origin" (read through `origin_atom`); a live client's
// (-15, -15, 0) to (15, 15, player height); anything else a box of zero size
// at its origin.
std::pair<math::Vec3, math::Vec3> entity_absolute_bounds(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                         std::uint32_t number, std::uint32_t generation,
                                                         gsc::Atom origin_atom);

std::vector<std::pair<math::Vec3, math::Vec3>> entity_bounds_list(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                  std::span<const entity::EntityHandle> handles);

// Scripts hide an entity (a switched-off objective, an unused bomb zone) by
// moving it this far below the map; a top at or below it counts as hidden.
inline constexpr float HIDDEN_BELOW_Z = -5000.0f;

// The absolute bounds of the listed entities in list order, leaving out every
// entity whose top is at or below `HIDDEN_BELOW_Z`.
std::vector<std::pair<math::Vec3, math::Vec3>> entity_bounds_above_floor(
    GameHost& host, gsc::vm::ScriptCtx& ctx, std::span<const entity::EntityHandle> handles);

// Of the named handles, the absolute box of the first whose top lies above
// `HIDDEN_BELOW_Z`; none when none does.
std::optional<std::pair<math::Vec3, math::Vec3>> first_entity_above(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                    std::span<const entity::EntityHandle> handles);

// One handle of `entity_boxes_of_handles` with its use-model-bounds flag.
struct BoxRequest {
    entity::EntityHandle handle{};
    bool model_bounds = false;
};
// Entities whose "origin" is no vector are skipped; an item with the flag
// takes its model's row of `model_bounds` (none past the table drops it),
// anything else the fixed box.
std::vector<EntityBox> entity_boxes_of_handles(GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               std::span<const BoxRequest> requests,
                                               std::span<const std::pair<math::Vec3, math::Vec3>> model_bounds,
                                               const math::Vec3& fixed_mins, const math::Vec3& fixed_maxs);

// A hit of one entity trace shape: its fraction, the world normal and the
// brush's surface flags.
struct ShapeHit {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
};
std::optional<ShapeHit> trace_against_entity(const EntityTraceShape& shape, const math::Vec3& start,
                                             const math::Vec3& end, std::uint32_t mask, float limit);

// The point in an entity's frame (origin, forward/left/up rows), in double
// precision rounded once per component.
math::Vec3 world_to_local(const math::Vec3& point, const math::Axis& axis, const math::Vec3& origin);

// The nearest body the segment hits; bodies of `pass` are never hit.
// Without a pose context only the bodies' boxes count and `limit` plays no
// part.
std::optional<BodyHit> trace_hit_bodies_posed(const math::Vec3& start, const math::Vec3& end,
                                              std::optional<entity::EntityHandle> pass, std::span<const HitBody> bodies,
                                              float limit, const world::HitPriorities& classes,
                                              const PoseContext* pose);

// What a CoD1-family missile's step skips and how its start is judged.
struct MissileTraceOptions {
    // The shapes of this entity (or owned by it) are skipped when `skip_shapes`.
    std::uint32_t pass_number = world::ENTITY_NUM_NONE;
    bool skip_shapes = false;
    std::optional<entity::EntityHandle> body_pass;
    // A start in solid with content bit 0x800 there counts as clear.
    bool ignore_start_in_0x800 = false;
    // A result that starts in solid gets fraction 0 and the normal back.
    bool zero_start_solid = false;
};

// The combined result of a missile step: the world result, replaced by a
// nearer shape or body hit.
struct MissileStepResult {
    world::TraceResult trace;
    bool shape_hit = false;
    std::array<std::uint8_t, 2> surface{};
    // Kind 1: a body was hit, at `location`.
    std::uint32_t kind = 0;
    std::string_view location;
};
MissileStepResult trace_missile_step(const MissileTraceOptions& options, const world::CollisionWorld& world,
                                     std::span<const HitBody> bodies, std::span<const EntityTraceShape> shapes,
                                     const math::Vec3& start, const math::Vec3& end, const PoseContext* pose);

// The share of five sample points of the target box (lower corner p1, upper
// p2) that see the eye past the world, the shapes and the bodies other than
// the target's own.
float target_visibility(const world::CollisionWorld* world, const math::Vec3& eye, const math::Vec3& p1,
                        const math::Vec3& p2, std::optional<entity::EntityHandle> target,
                        std::span<const EntityTraceShape> shapes, std::span<const HitBody> bodies,
                        const PoseContext* pose);

}  // namespace brov::game::host

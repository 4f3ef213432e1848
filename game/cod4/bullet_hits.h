#pragma once
// The CoD4 bullet hit search: one bullet segment resolved into the single
// nearest thing it hits. The stages run in a fixed order (the world and its
// static models, the players, the corpses, the damageable and solid
// entities' trace bodies, the modelless entities, the missiles' entity
// bounds, the brush models) and a later candidate wins only when it is
// strictly nearer, so on an equal fraction the earlier stage keeps the hit.
//
// The search reads its candidates from `BulletWorldCod4`, which
// `bullet_world_cod4` gathers from a level; the player hit test and the
// entity trace belong to CoD4 combat and come in through
// `BulletHitTestsCod4`, whose defaults hit nothing. Beside the search live
// the helpers that build candidate bodies for it and for weapon fire and
// radius damage: the world box of a posed body, the per-model body cache,
// the bone-box trace of a posed hit-box model, and the brush-model list of
// the traces. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cod4/collision/collision_world.h"
#include "game/cod4/antilag.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/host_state.h"
#include "game/entity/table.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"
#include "world/bone_trace.h"
#include "world/skeleton.h"

namespace brov::game::script {
struct Level;
}

namespace brov::game::cod4 {

// The search's masks: the world trace's, and every other stage's.
inline constexpr std::uint32_t BULLET_WORLD_MASK_COD4 = 0x806831u;
inline constexpr std::uint32_t BULLET_MASK_COD4 = 0x2806831u;
// The contents the hit bodies of damageable and solid entities meet.
inline constexpr std::uint32_t HIT_BODY_CONTENTS_COD4 = 0x2806831u;
// What a player hit and a posed corpse hit report.
inline constexpr std::uint32_t PLAYER_HIT_SURFACE_FLAGS_COD4 = 0x700000u;
inline constexpr std::uint32_t PLAYER_HIT_CONTENTS_COD4 = 0x2000000u;
inline constexpr std::uint32_t CORPSE_HIT_CONTENTS_COD4 = 0x4004000u;
inline constexpr std::uint32_t ENTITY_HIT_CONTENTS_COD4 = 0x2000u;
// A surface that carries this flag reports surface type 0.
inline constexpr std::uint32_t NO_SURFACE_TYPE_FLAG_COD4 = 0x100u;

// One byte per hit location, in the order of the 19 hit location names;
// the higher value wins when several boxes are crossed.
using LocationPriorities = world::HitPriorities;
inline constexpr LocationPriorities RANKED_LOCATION_PRIORITIES = world::GRADED_HIT_PRIORITIES;
inline constexpr LocationPriorities FLAT_LOCATION_PRIORITIES = world::FLAT_HIT_PRIORITIES;

// What the weapon fire passes for one segment.
struct BulletTrace {
    // Never hit; its owner, when it is a missile, and the owner's other
    // missiles neither.
    std::optional<std::uint32_t> shooter;
    math::Vec3 start{};
    math::Vec3 end{};
    // Set for the ranked location priorities, clear for the flat ones.
    bool ranked_priorities = false;
    // Used when the struck surface carries no surface type.
    std::uint32_t default_surface_type = 0;
    // Client number to the position it is tested at for this shot (the
    // weapon fire's antilag positions); others are tested where they stand.
    AntilagTableCod4 position_overrides;
    // The player hit test's pose-advance flag: set on the first segment of
    // a ray only, so that the later segments see the pose the first one
    // left.
    bool advance = true;
};

// The nearest hit of a segment.
struct BulletHit {
    // 1 when a client's player was hit (`client` names it), else 0.
    std::uint32_t kind = 0;
    std::uint32_t client = 0;
    // The two names of the struck trace body and its struck part; empty
    // unless a trace body or entity bounds won.
    std::string model_name;
    std::string body_name;
    std::string part_name;
    // None for the world.
    std::optional<std::uint32_t> entity;
    // Bits 20 to 24 of the surface flags, the caller's default when those
    // are 0, and 0 when the flags carry 0x100.
    std::uint32_t surface_type = 0;
    // The hit entity's handle when it takes damage.
    std::optional<entity::EntityHandle> damageable;
    // start + (end − start) × fraction, in double precision.
    math::Vec3 end_position{};
    // In world space.
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t contents = 0;
    float fraction = 1.0f;
    bool start_solid = false;
    bool all_solid = false;
    // Index of the hit location name; 0 when the candidate has none.
    std::uint32_t hit_location = 0;
};

// The player hit test's hit: its fraction, the hit location, the struck
// box's normal in the player model's space and the start-solid flag.
struct BulletPlayerHitCod4 {
    float fraction = 1.0f;
    std::uint32_t hit_location = 0;
    math::Vec3 normal{};
    bool start_solid = false;
};
// `player_hit_test_cod4`: the host, the client, its origin, start, end, the
// location priorities, the best fraction so far and the advance flag; none
// when the client's hit boxes are not hit.
using PlayerHitTestCod4 =
    std::function<std::optional<BulletPlayerHitCod4>(host::GameHost&, std::uint32_t client, const math::Vec3& origin,
                                               const math::Vec3& start, const math::Vec3& end,
                                               const LocationPriorities& priorities, float max_fraction,
                                               bool advance)>;

// `trace_entities_cod4`: the trace body, start, end, the best fraction so
// far and the mask; none when nothing nearer was hit.
using EntityTraceCod4 = std::function<std::optional<EntityHitCod4>(
    const host::TraceBody& body, const math::Vec3& start, const math::Vec3& end, float max_fraction,
    std::uint32_t mask)>;

// The two tests of CoD4 combat the search calls; the defaults hit nothing.
struct BulletHitTestsCod4 {
    PlayerHitTestCod4 player_hit_test = [](host::GameHost&, std::uint32_t, const math::Vec3&, const math::Vec3&,
                                           const math::Vec3&, const LocationPriorities&, float,
                                           bool) -> std::optional<BulletPlayerHitCod4> { return std::nullopt; };
    EntityTraceCod4 trace_entities = [](const host::TraceBody&, const math::Vec3&, const math::Vec3&, float,
                                        std::uint32_t) -> std::optional<EntityHitCod4> { return std::nullopt; };
};

// A client slot as the player stage sees it.
struct BulletPlayerCod4 {
    std::uint32_t client = 0;
    // The slot is live (a client record with a player state and a live
    // entity).
    bool live = false;
    std::int32_t pm_type = 0;
    std::int32_t other_flags = 0;
    // Its session state is playing.
    bool playing = false;
    math::Vec3 origin{};
    float view_yaw = 0.0f;
};

// A posed corpse's hit-box model: the bones with their boxes and hit
// locations, and each bone's pose in model space.
struct CorpseBoneBoxesCod4 {
    std::vector<world::SkeletonBone> bones;
    std::vector<world::BoneWorld> posed;
};

// A corpse of the body list.
struct BulletCorpseCod4 {
    std::uint32_t number = 0;
    // The corpse pass keeps its pose; else it is a plain box.
    bool posed = false;
    math::Vec3 origin{};
    math::Vec3 pose_angles{};
    float yaw = 0.0f;
    // The plain box's upper corner; the lower one is (−15, −15, 0).
    math::Vec3 maxs{15.0f, 15.0f, 30.0f};
};

// An entity without a model, traced as a point at its origin.
struct ModellessEntityCod4 {
    std::uint32_t number = 0;
    math::Vec3 origin{};
    // 0 when the entity is not linked.
    std::uint32_t contents = 0;
};

// One listed missile with its body (`collect_entity_bounds_cod4`).
struct EntityBoundsRecord {
    entity::EntityHandle handle{};
    // Its model's hit-box body at its place: number, origin, axis, the
    // shared body and the world bounds relative to the origin.
    host::TraceBody body;
    bool has_owner = false;
    std::uint32_t owner = 0;
    std::uint32_t contents = 0;
};

// Everything the search reads.
struct BulletWorldCod4 {
    // Handed to the player hit test; may be null when no player is listed.
    host::GameHost* host = nullptr;
    // None skips the world and brush-model stages.
    const brov::cod4::collision::CollisionWorldCod4* collision = nullptr;
    // The owner of a missile entity (the missile lists).
    std::function<std::optional<std::uint32_t>(std::uint32_t entity)> missile_owner;
    std::vector<BulletPlayerCod4> players;
    std::vector<BulletCorpseCod4> corpses;
    // The posed hit boxes of a posed corpse at the level time; none when
    // its animations, pose record or hit-box model are missing.
    std::function<std::optional<CorpseBoneBoxesCod4>(std::uint32_t number)> pose_corpse;
    std::vector<host::TraceBody> hit_bodies;
    std::vector<ModellessEntityCod4> modelless;
    std::vector<EntityBoundsRecord> entity_bounds;
    std::vector<host::Cod4BrushModelRef> brush_models;
    // Entity number to handle of the entities that take damage.
    std::map<std::uint32_t, entity::EntityHandle> damageable;
};

// The search; none when nothing is hit and the segment did not start solid.
std::optional<BulletHit> bullet_hit_cod4(const BulletWorldCod4& world, const BulletTrace& trace,
                                         const BulletHitTestsCod4& tests = {});

// The search's world of a running level: its collision world, the client
// slots, the corpses (on their hit boxes once the corpse pass keeps their
// pose, as plain boxes before), the trace bodies of the damageable and
// solid entities, the modelless entities, the missiles' entity bounds, the
// brush-model list and the damageable set.
BulletWorldCod4 bullet_world_cod4(script::Level& level);

// The trace bodies of every damageable entity and every entity whose
// contents meet `mask`, in number order.
std::vector<host::TraceBody> collect_hit_bodies_cod4(script::Level& level,
                                                     std::uint32_t mask = HIT_BODY_CONTENTS_COD4);

// The missile records, in order, that can be hit: collidable, not removed,
// their contents meeting `mask`, their entity live and their model one with
// collision; each with its model's body from the level's body cache at the
// record's origin and angles, and its owner as the missile lists name it.
std::vector<EntityBoundsRecord> collect_entity_bounds_cod4(host::GameHost& host, std::uint32_t mask);

// The axis-aligned box of every corner of every box of the parts, each
// corner rotated by its part's rotation and moved by its position; parts
// marked skipped are left out unless the first part is one. None when no
// part counted holds a box.
std::optional<world::ClipBounds> body_world_bounds_cod4(std::span<const PosedPartCod4> parts);

// The body under `key`, `body` inserted when there is none.
std::shared_ptr<const HitBodyCod4> merge_body_table_cod4(BodyTableCod4& cache, const std::vector<std::string>& key,
                                                         std::shared_ptr<const HitBodyCod4> body);
// The box of a body relative to its origin; an empty box when it has none.
world::ModelBounds hit_body_bounds_cod4(const HitBodyCod4& body);

// A hit of the bone-box trace: the bone, its fraction, the model-space
// normal snapped to the struck bone's axis, and its hit location.
struct BoneBoxHitCod4 {
    std::uint64_t bone = 0;
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t hit_location = 0;
};
// The segment, moved into the body's model space by the inverse of its
// transform (origin, axis), against the posed bone boxes up to `best`. The
// normal becomes the struck bone's axis on which the hit normal is largest
// (the higher axis on a tie), with that component's sign.
std::optional<BoneBoxHitCod4> trace_bone_boxes_cod4(const CorpseBoneBoxesCod4& model, const math::Vec3& origin,
                                                    const math::Axis& axis, const math::Vec3& start,
                                                    const math::Vec3& end, const LocationPriorities& priorities,
                                                    float best);

}  // namespace brov::game::cod4

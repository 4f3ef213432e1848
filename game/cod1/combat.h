#pragma once
// The server-side bullet of the CoD1 family (1.1, 1.5, United Offensive):
// aim, the body trace, up to 13 segments, range falloff, rifle pass-through,
// and the melee bash.
//
// Shots and bashes change nothing themselves: each returns a list of effects
// (trace lines, temp-entity events, damage to entities, damage to clients by
// hit location) that the game frame applies in order, so the arithmetic can
// be tested without a level. What the level supplies (eye positions, posed
// hit rigs, entity traces, the bone narrow phase) comes in through the
// records and the `CombatTraces` interface below. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/combat/combat_tables.h"
#include "math/game_random.h"
#include "math/vec3.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

// What the bullet aim reads of the shooter: the game frame fills it from
// the client (its eye position and stance-blended hip minimum).
struct ShooterAim {
    math::Vec3 eye{};
    float spread_fraction = 0.0f;
    float hip_spread_max = 0.0f;
    float hip_spread_min = 0.0f;  // already blended by stance
    float aimed_spread = 0.0f;
    bool single_precision = false;
};

struct BulletAim {
    math::Vec3 start{};
    math::Vec3 end{};
    math::Vec3 forward{};
};

// The eye, the spread end point `range` away and the forward axis; two float
// draws for the disc offset. The spread in degrees is min + f·(max - min)
// with min the aimed spread when aiming, else the hip minimum.
BulletAim bullet_aim_cod1(const ShooterAim& shooter, const math::Vec3& view_angles, bool aiming, float range,
                          math::GameRandom& source);

// ---------------------------------------------------------------------------
// The body trace.

// A client as the combat code sees it.
struct CombatClient {
    std::int32_t key = 0;          // the client number
    std::uint32_t entity_num = 0;  // its entity
    bool in_play = true;           // not a free slot
    bool entity_in_play = true;
    math::Vec3 eye{};
    // The bounding box of the posed hit rig, when the client carries one.
    std::optional<std::array<math::Vec3, 2>> hit_rig_box;
};

// A trace candidate the caller prepared among the level's entities.
struct EntityCandidate {
    std::uint32_t entity_num = 0;
    bool takes_damage = false;
    math::Vec3 absmin{};
    math::Vec3 absmax{};
};

// A body left after the broad phase, for the narrow phase.
struct CandidateBody {
    std::int32_t client_key = 0;
    std::uint32_t entity_num = 0;
    math::Vec3 mins{};
    math::Vec3 maxs{};
    float entry_fraction = 0.0f;
};

struct EntitySurfaceHit {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
};

struct BodyPartHit {
    std::int32_t client_key = 0;
    float fraction = 1.0f;
    std::string part_name;
    combat::HitLocation location = combat::HitLocation::None;
};

// What the script host supplies to the body trace.
class CombatTraces {
  public:
    virtual ~CombatTraces() = default;
    // Whether the segment hits the entity before `best_fraction`, and where.
    virtual std::optional<EntitySurfaceHit> trace_against_entity(const EntityCandidate& candidate,
                                                                 const math::Vec3& start,
                                                                 const math::Vec3& end, std::uint32_t mask,
                                                                 float best_fraction) = 0;
    // The body part the segment hits among the bodies, chosen by `priority`.
    virtual std::optional<BodyPartHit> entity_field_value(const math::Vec3& start, const math::Vec3& end,
                                                          std::span<const CandidateBody> bodies,
                                                          const combat::LocationPriority& priority) = 0;
};

// Who the body trace skips: a client (and so its entity) and an entity.
struct TraceIgnore {
    std::optional<std::int32_t> client;
    std::optional<std::uint32_t> entity;
};

struct BodyTraceOptions {
    // The world the segment is traced against; none traces no world.
    const world::CollisionWorld* trace_world = nullptr;
    // The collision world asked for surface words and struck entities.
    const world::CollisionWorld* collision_world = nullptr;
    // Body hit points are computed in single precision rather than double.
    bool single_precision = false;
};

enum class BodyHitKind : std::uint8_t { Nothing, World, Entity, Box, BodyPart };

struct BodyTraceHit {
    BodyHitKind kind = BodyHitKind::Nothing;
    float fraction = 1.0f;
    math::Vec3 point{};
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t entity_num = world::ENTITY_NUM_NONE;
    std::int32_t client_key = -1;  // box and body part hits
    combat::HitLocation location = combat::HitLocation::None;
    std::string part_name;
    bool takes_damage = false;  // entity hits
    world::TraceResult world_trace{};
};

// The slab test of a segment against a box: the entry fraction (0 for a
// start inside), or none when the segment misses it. An axis whose direction
// component is below 1e-6 in magnitude counts as parallel, and a start
// outside that slab misses.
std::optional<float> segment_box_entry(const math::Vec3& start, const math::Vec3& end, const math::Vec3& mins,
                                       const math::Vec3& maxs);

// The axis normal of the box face nearest to a point, faces tried -x, +x,
// -y, +y, -z, +z, a later one winning only when strictly nearer.
math::Vec3 nearest_box_face_normal(const math::Vec3& point, const math::Vec3& mins, const math::Vec3& maxs);

// One hit of the segment: the world, then the entities, then the clients'
// bodies (neither `shooter` nor the ignored); a body part wins, then the
// nearest box entered without a part hit, then an entity, then the world.
BodyTraceHit trace_hit_bodies(const math::Vec3& start, const math::Vec3& end, std::int32_t shooter,
                              const TraceIgnore& ignore, std::span<const EntityCandidate> entities,
                              std::span<const CombatClient> clients, const combat::LocationPriority& priority,
                              const BodyTraceOptions& options, CombatTraces& traces);

// ---------------------------------------------------------------------------
// Effects.

struct TraceLineEffect {
    std::int32_t shooter = 0;
    std::string_view means_of_death;
    math::Vec3 start{};
    math::Vec3 end{};
    std::int32_t damage = 0;
};

struct EventEffect {
    std::int32_t event = 0;
    std::int32_t parameter = 0;
    math::Vec3 origin{};  // the hit, or the tracer's end
    math::Vec3 other{};   // the tracer's start
    std::uint32_t surface_type = 0;
    // The direction byte of the bullet reflected about the surface, with the
    // tracer switch on.
    std::optional<std::uint32_t> reflected_dir;
    std::int32_t weapon = 0;
    std::int32_t means_of_death = 0;  // the melee hit
    std::uint32_t entity_num = world::ENTITY_NUM_NONE;
};

struct EntityDamageEffect {
    std::uint32_t target = 0;
    std::int32_t attacker = 0;
    std::int32_t damage = 0;
    std::string_view means_of_death;
    std::int32_t damage_flags = 0;
    math::Vec3 point{};
    math::Vec3 direction{};
};

struct ClientDamageEffect {
    std::string weapon;
    std::string_view location;
    std::int32_t damage = 0;
    std::int32_t target = 0;
    std::int32_t attacker = 0;
    std::string_view means_of_death;
    math::Vec3 point{};
    math::Vec3 direction{};
};

using CombatEffect = std::variant<TraceLineEffect, EventEffect, EntityDamageEffect, ClientDamageEffect>;

// ---------------------------------------------------------------------------
// Bullets and melee.

struct ShotParams {
    bool rifle = false;
    std::int32_t damage = 0;
    bool range_falloff = false;
    std::int32_t min_range = 0;
    std::int32_t max_range = 0;
    std::int32_t min_damage_percent = 0;
    bool tracer = false;
    float tracer_chance = 0.0f;
    std::int32_t weapon_number = 0;
    std::string weapon_name;
};

struct ShotResult {
    std::vector<CombatEffect> effects;
    std::vector<std::int32_t> hit_clients;
    // The entities a segment ended on (not bodies, not the world), in order.
    std::vector<std::uint32_t> entities_reached;
};

// One bullet from `start` toward `end`, at most 13 segments. The owner key
// starts as the shooter's and becomes each client's the bullet passes
// through. `source` is drawn from only for tracer decisions; none makes no
// tracer.
ShotResult fire_bullet_cod1(std::int32_t shooter, const TraceIgnore& ignore, const math::Vec3& start,
                            const math::Vec3& end, const ShotParams& shot,
                            const combat::LocationDamageTable& locations,
                            std::span<const CombatClient> clients, std::span<const EntityCandidate> entities,
                            math::GameRandom* source, const BodyTraceOptions& options, CombatTraces& traces);

// What the bash reads of the weapon.
struct MeleeWeapon {
    std::int32_t melee_damage = 0;
};

// An entity the bash struck as a bounding box.
struct StruckBox {
    std::int32_t client_key = 0;
    std::uint32_t entity_num = 0;
};

struct MeleeResult {
    std::vector<CombatEffect> effects;
    std::vector<StruckBox> struck;
    // The entity the bash ended on (not a body, not the world).
    std::vector<std::uint32_t> entities_reached;
};

// The bash of `attacker`: a 64-unit trace from the eye along the view; the
// trace line comes first. An attacker not in `clients` gives two empty lists
// and draws nothing.
MeleeResult melee_attack_cod1(std::int32_t attacker, const MeleeWeapon& weapon, std::string_view weapon_name,
                              bool aiming, const math::Vec3& view_angles,
                              const combat::LocationDamageTable& locations,
                              std::span<const CombatClient> clients,
                              std::span<const EntityCandidate> entities, const BodyTraceOptions& options,
                              CombatTraces& traces, math::GameRandom& source);

}  // namespace brov::game::cod1

#pragma once
// A CoD1/UO missile's flight, once per frame from the entity pass: it moves
// along its trajectory, is traced against the world, the posed models and
// the bodies, splashes into water, bounces and settles (grenades), and ends
// by an impact, a fuse explosion, a smoke linger or a removal. An impact or
// an explosion hands back where, with which names and on whose account it
// happened; the entity pass turns that into damage. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/combat/bullet_trace.h"
#include "game/combat/missile.h"
#include "game/combat/missile_bounce.h"
#include "game/traces/shapes.h"
#include "world/collision/trace.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

// The events a flight adds.
inline constexpr std::uint32_t EVENT_WATER_ENTRY = 173;
inline constexpr std::uint32_t EVENT_GRENADE_BOUNCE = 177;
inline constexpr std::uint32_t EVENT_MISSILE_EXPLODE = 178;
inline constexpr std::uint32_t EVENT_MISSILE_IMPACT = 179;
inline constexpr std::uint32_t EVENT_MISSILE_HIT_ENTITY = 180;
inline constexpr std::uint32_t SURFACE_WATER = 20;
// An exploded missile stays this long (ms) before its removal.
inline constexpr std::int32_t EXPLODED_STAY = 301;
inline constexpr std::int32_t LINGER_TIME = 15000;
inline constexpr std::int32_t FUSE_HOLD_STEP = 100;
// The smoke kind of `explosion_kind`.
inline constexpr std::uint32_t EXPLOSION_SMOKE = 1;

// A client as the flight sees it: the fuse hold tests its box, and with
// variant A a bounce off a client whose flag is set is silent.
struct MissileClient {
    std::uint32_t entity_number = 0;
    math::Vec3 origin{};
    // The stance's maxs.
    math::Vec3 maxs{};
    // Either skip flag leaves the client out of the fuse hold.
    bool skip = false;
    // The box's lower corner is (-8, -8, -8) instead of (-15, -15, 0).
    bool small_box = false;
    bool silent_bounce = false;
};

// What a flight traces against and draws from.
struct MissileFlightInputs {
    const world::CollisionWorld* world = nullptr;
    std::span<const MissileClient> clients;
    std::span<const host::HitBody> bodies;
    std::span<const host::EntityTraceShape> shapes;
    // The frame's posed models (script models, then vehicles), met after
    // the shapes and before the bodies; the missile's own model is never met.
    std::span<const combat::BulletModelShape> models;
    const host::PoseContext* pose = nullptr;
    // The bounce's random draws; none: a settling grenade draws zeros.
    combat::BounceDraws* draws = nullptr;
};

// Who an explosion names as its attacker.
struct MissileAttacker {
    enum class Kind : std::uint8_t { None, Ownerless, Entity };
    Kind kind = Kind::None;
    entity::EntityHandle entity{};
    friend bool operator==(const MissileAttacker&, const MissileAttacker&) = default;
};

struct MissileOutcome {
    bool is_impact = false;
    // Impacts: 0 the world, 1 an entity, and its number; the handle is the
    // entity pass's to resolve.
    std::uint32_t hit_kind = 0;
    std::optional<entity::EntityHandle> hit_entity;
    std::uint32_t hit_number = world::ENTITY_NUM_NONE;
    std::int32_t damage = 0;
    MissileAttacker attacker;
    entity::EntityHandle inflictor{};
    std::string_view splash_means_of_death;
    std::string_view direct_means_of_death;
    math::Vec3 explosion_point{};
    math::Vec3 impact_point{};
    math::Vec3 velocity{};
    bool no_variant = false;
    std::uint8_t weapon = 0;
};

struct ThinkResult {
    enum class Kind : std::uint8_t { NotMissile, Keep, Removed, Outcome };
    Kind kind = Kind::NotMissile;
    std::optional<MissileOutcome> outcome;
};

struct FlyResult {
    enum class Kind : std::uint8_t { Keep, Impact, Bounced, BouncedQuiet, Remove };
    Kind kind = Kind::Keep;
    host::MissileStepResult trace;
};

// The think of one entity: none when it has no missile record.
ThinkResult missile_think(std::vector<combat::MissileRecord>& records, combat::MissileListState& list,
                          entity::EntityHandle entity, const MissileFlightInputs& inputs, std::int32_t now);

FlyResult missile_fly(combat::MissileRecord& record, const MissileFlightInputs& inputs, std::int32_t now);
MissileOutcome missile_impact(combat::MissileRecord& record, const world::CollisionWorld* world,
                              const host::MissileStepResult& trace, std::int32_t now);
MissileOutcome missile_explode(combat::MissileRecord& record, const world::CollisionWorld* world,
                               std::int32_t now);
void missile_linger(combat::MissileRecord& record, const world::CollisionWorld* world, std::int32_t now);
void missile_fuse_hold(combat::MissileRecord& record, std::span<const MissileClient> clients,
                       std::int32_t now);

// The segment against the world's water volumes: kind 2 (nothing) at
// fraction 1, else the hit; a start inside a volume ends at the start.
world::TraceResult trace_water_volumes(const world::CollisionWorld& world, const math::Vec3& start,
                                       const math::Vec3& end);
struct WaterSurface {
    bool hit = false;
    float fraction = 1.0f;
};
WaterSurface water_surface_fraction(const world::CollisionWorld& world, const math::Vec3& start,
                                    const math::Vec3& end);

// Each coordinate named by `axes` rounded to an integer towards the
// reference's: up when below it, else down. An axis outside 0..2 is an
// internal error.
math::Vec3 snap_towards(const math::Vec3& point, const math::Vec3& reference,
                        std::span<const std::uint32_t> axes);

}  // namespace brov::game::cod1

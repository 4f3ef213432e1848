#pragma once
// The CoD4 radius damage, worked off as a stack of jobs in the CoD4 host
// state: players are hurt through the gametype's player damage callback, a
// script thread of its own, so each player hit queues that callback with
// host operation -3 after it and returns; the script host then calls the
// routine again to go on with the next target. A radius damage started from
// inside a callback pushes a newer job, which is finished first. What a
// blast does to each target is CoD4 combat's (`Cod4Services`). Main thread
// only.

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod4/host_state.h"
#include "game/damage/combat_records.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {

// The host operation that resumes the routine after a player callback.
inline constexpr std::uint32_t HOST_OP_COD4_RADIUS_DAMAGE = static_cast<std::uint32_t>(-3);
// The damage flags of a radius damage.
inline constexpr std::uint32_t RADIUS_DAMAGE_FLAGS = 5;

// Works on the newest job until it ends (the job is removed and the players'
// ignore flag cleared) or a player callback was queued. A skipped target
// (gone, not playing, ignored) is no error. A non-CoD4 host is an internal
// error.
void cod4_radius_damage_impl(host::GameHost& host, gsc::vm::ScriptCtx& ctx);

// The vehicle's "damage" notification (the damage, at least 1; the
// attacker; the unit direction, zero when it has no length; the point; the
// means of death; three empty strings; the flags) and, when the health falls
// to 0 or below, "death" with the attacker. The health does not go below
// -999. Empty when the handle names no vehicle or its definition leaves it
// unharmed.
std::vector<EntityNotification> cod4_vehicle_radius_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                           entity::EntityHandle vehicle, const gsc::Value& attacker,
                                                           float amount, std::uint32_t flags,
                                                           std::string_view means_of_death, bool weapon_class_6,
                                                           const math::Vec3& direction, const math::Vec3& point);

// One explosion: its inflictor, centre, damage at the centre and the edge,
// range (at least 1) and cone (cosine −1 for a full sphere).
struct RadiusDamageParams {
    bool has_inflictor = false;
    entity::EntityHandle inflictor{};
    math::Vec3 origin{};
    float max_damage = 0.0f;
    float min_damage = 0.0f;
    float range = 1.0f;
    float cone_cos = -1.0f;
    math::Vec3 cone_axis{};
};

// What a splash does to one target.
struct SplashHitCod4 {
    bool hit = false;
    std::int32_t damage = 0;
    math::Vec3 direction{};
};

// The content mask of the explosions' line of sight.
inline constexpr std::uint32_t EXPLOSION_SIGHT_MASK_COD4 = 0x802011;
// What the sight's world line leaves out of the mask.
inline constexpr std::uint32_t SIGHT_DROPPED_CONTENTS_COD4 = 0x2000000;
inline constexpr std::uint32_t CORPSE_CONTENTS_COD4 = 0x4000;
inline constexpr std::uint32_t STATIC_MODEL_ENTITY_COD4 = world::ENTITY_NUM_WORLD;

// The box from `start` to `end` against the clip map (pass entity none) and
// the static models, a nearer static model hit naming entity 1022; none
// when the level has no clip map.
std::optional<host::Cod4TraceResult> trace_world_cod4(const HostState& state, const math::Vec3& start,
                                                      const math::Vec3& mins, const math::Vec3& maxs,
                                                      const math::Vec3& end, std::uint32_t mask);

// Whether neither the world (traced without bit 0x2000000 of the mask) nor a
// static model blocks the segment; true without a clip map.
bool world_line_clear_cod4(const HostState& state, const math::Vec3& start, const math::Vec3& end,
                           std::uint32_t mask);

// One entity shape on a segment: its number, its owner and whether it is a
// corpse's.
struct SegmentShapeCod4 {
    std::uint32_t number = 0;
    std::optional<std::uint32_t> owner;
    std::uint32_t contents = 0;
    bool corpse = false;
    math::Vec3 absmin{};
    math::Vec3 absmax{};
};
// The first shape the segment meets among those whose contents meet the mask
// and which are neither the pass entity nor owned by it: solid entities in
// list order, then the corpses when the mask has bit 0x4000. `touches` is the
// segment test of one shape.
std::optional<std::uint32_t> first_entity_on_segment_cod4(std::span<const SegmentShapeCod4> shapes,
                                                          std::uint32_t pass, std::uint32_t mask,
                                                          const std::function<bool(const SegmentShapeCod4&)>& touches);

// The level's solid-entity list: every live entity linked into the area
// tree with contents, by entity number, with its owner from the host's owner
// map and its absolute bounds; one whose contents hold 0x4000 is a corpse's.
std::vector<SegmentShapeCod4> level_solid_entities_cod4(const host::GameHost& host);
// `first_entity_on_segment_cod4` over the level's list, a shape touched when
// the segment meets its box.
std::optional<std::uint32_t> level_first_entity_on_segment_cod4(const host::GameHost& host, const math::Vec3& start,
                                                                const math::Vec3& end, std::uint32_t pass,
                                                                std::uint32_t mask);

// The line of sight from an explosion's centre to one sample point.
class ExplosionSightCod4 {
public:
    virtual ~ExplosionSightCod4() = default;
    virtual bool point_visible(const math::Vec3& origin, const math::Vec3& point) = 0;
};

// The sight on a level: the world and static models, then the placed brush
// models but the two ignored entities; given the entity table, then the
// parts of the vehicles (models as built so far) but the two ignored ones.
class LevelExplosionSightCod4 final : public ExplosionSightCod4 {
public:
    LevelExplosionSightCod4(const HostState& state, std::uint32_t target, std::uint32_t inflictor, std::uint32_t mask,
                            const entity::EntityTable* vehicles_table = nullptr)
        : state_(state), target_(target), inflictor_(inflictor), mask_(mask), vehicles_table_(vehicles_table) {}
    bool point_visible(const math::Vec3& origin, const math::Vec3& point) override;

private:
    const HostState& state_;
    std::uint32_t target_;
    std::uint32_t inflictor_;
    std::uint32_t mask_;
    const entity::EntityTable* vehicles_table_;
};

// Whether a sample point counts for the explosion's cone: always for a full
// sphere, else when the unit vector from the centre to it dots the axis at
// least the cosine (a zero-length vector dots 0).
bool explosion_point_counts_cod4(const RadiusDamageParams& explosion, const math::Vec3& point);
// The visible points among the counted ones; with `first_only`, 1 at the
// first visible one.
std::uint32_t visible_sample_points_cod4(ExplosionSightCod4& sight, const RadiusDamageParams& explosion,
                                         std::span<const math::Vec3> points, bool first_only);
// 0, 1/3, 2/3 or 1 by the visible points (at most 3 count); in
// all-or-nothing mode 1 when one is visible, else 0.
float explosion_visibility_cod4(ExplosionSightCod4& sight, const RadiusDamageParams& explosion,
                                std::span<const math::Vec3> points, bool all_or_nothing);

// The splash of a target at `target` seen with visibility `v`: none at or
// past the range or for v 0; the falloff damage times v, the direction to
// the target raised by 24.
SplashHitCod4 splash_falloff_cod4(const RadiusDamageParams& explosion, const math::Vec3& target, float v);

// The splash on a player: a client with a player state whose pm_type is below
// 4, inside the range, seen at its five sample points.
SplashHitCod4 radius_damage_step_a_cod4(const HostState& state, std::uint32_t client,
                                        const RadiusDamageParams& explosion, std::int32_t time,
                                        ExplosionSightCod4& sight);
// The splash on an entity box seen at its five outline points, all or nothing.
SplashHitCod4 radius_damage_step_b_cod4(const math::Vec3& origin, const math::Vec3& abs_mins,
                                        const math::Vec3& abs_maxs, const RadiusDamageParams& explosion,
                                        ExplosionSightCod4& sight);

// A radius damage candidate; `id` is the client index (kind 0) or the
// generation (kind 2).
inline constexpr std::uint32_t CANDIDATE_PLAYER_COD4 = 0;
inline constexpr std::uint32_t CANDIDATE_VEHICLE_COD4 = 1;
inline constexpr std::uint32_t CANDIDATE_ENTITY_COD4 = 2;
// The linked entities in origin ± range × √2 (clients, then damageable
// entities, in the area tree's order, the ignored entity left out), then the
// vehicles by entity number.
std::vector<RadiusTarget> gather_damage_candidates_cod4(const host::GameHost& host, const HostState& state,
                                                        const RadiusDamageParams& explosion, std::uint32_t ignored);

// The linked live entities in origin ± range × √2, in the area tree's
// order: the clients, and the others whose origins lie within
// (−32, −32, 0)..(32, 32, 56) about the explosion.
std::vector<RadiusTarget> entities_near_explosion(script::Level& level, const math::Vec3& origin, float range);

// Appends the shared radius builtin's request to the host's radius damage
// jobs as one job, its range at least 1 and its targets those
// `entities_near_explosion` finds; "none" or a weapon name the weapon table
// does not hold leaves the job without a weapon.
void make_radius_damage_request(script::Level& level, const damage::RadiusDamageRequest& request,
                                entity::EntityHandle attacker, std::optional<entity::EntityHandle> inflictor);

// The damage callback's nine arguments for a blast: inflictor, attacker,
// damage (scaled by `locNone` for a bullet weapon not of the turret class,
// at least 1), flags 5, means of death, weapon name ("none" when the weapon
// does not resolve), point, unit direction, "none".
std::vector<gsc::Value> radius_damage_weapon_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  const RadiusDamageJob& job, std::int32_t damage,
                                                  const math::Vec3& direction);

// Queues each notification on the entity, in order.
void radius_damage_step_c_cod4(host::GameHost& host, entity::EntityHandle entity,
                               std::vector<EntityNotification> notifications);

// Whether `means_of_death` is one of the space-separated words of `words`
// (exact, case-sensitive).
bool finish_player_damage_step_cod4(std::string_view means_of_death, std::string_view words);

// Queues "death" with `argument` on the entity; nothing for an empty
// reference.
void player_death_step_cod4(host::GameHost& host, std::optional<entity::EntityHandle> entity,
                            const gsc::Value& argument);

// What CoD4 combat computes for the radius damage jobs: the blast's sight
// and falloff on players (their callback's nine arguments) and entity
// boxes, their damage notifies and the delivery into the host's notify
// queue.
class CombatCod4Services : public Cod4Services {
public:
    std::optional<BlastHit> blast_hit_read(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const RadiusDamageJob& job,
                                           entity::EntityHandle target) override;
    std::vector<EntityNotification> entity_damage_notifications(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                entity::EntityHandle target,
                                                                const RadiusDamageJob& job,
                                                                const BlastHit& hit) override;
    bool weapon_class_is_6(host::GameHost& host, std::uint32_t weapon) override;
    bool client_in_use(host::GameHost& host, std::uint32_t client) override;
    // By the vehicle record's own damage filter, the weapon class test
    // standing for a heavy explosive.
    bool vehicle_unharmed(const HelicopterCod4& vehicle, std::string_view means_of_death, std::uint32_t flags,
                          bool weapon_class_6) override;
    std::optional<std::vector<gsc::Value>> player_damage_args(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                              const RadiusDamageJob& job,
                                                              std::uint32_t client) override;
    void deliver(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                 std::vector<EntityNotification> notifications) override;
};
Cod4Services& combat_cod4_services();

}  // namespace brov::game::cod4

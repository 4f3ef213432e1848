/*
 * Blows up missiles and spreads the results: a network event, splash damage to players, vehicles
 * and other entities, and the flash that scripts hear of. explode_missile_cod4 runs the whole
 * sequence for one missile and ends with its death. CombatMissileServicesCod4 leads missile code
 * to the same damage and flash routines. Events wait in the host state's explosion_events, each
 * with an entity slot of its own; one function below turns them into entity states and another
 * takes out those whose time is up. Script notifies are queued and do not run here.
 */
#include "game/cod4/explosion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/damage.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/missile.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/player_damage.h"
#include "game/cod4/script_entities.h"
#include "game/cod4/vehicle_damage.h"
#include "game/cod4/vehicle_models.h"
#include "game/cod4/view_geometry.h"
#include "game/combat/dir_to_byte.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using brov::cod4::WeaponMoveParamsCod4;

constexpr std::int32_t EXPLOSION_SMOKE_CLASS = 2;
constexpr std::int32_t EXPLOSION_FLASH_KIND = 2;
constexpr std::int32_t EXPLOSION_SMOKE_KIND = 5;
// How far below the blast the trace looks for ground, whose normal and surface go into the event.
constexpr float EXPLOSION_DOWN_REACH = 16.0f;
// Pi / 180 rounded to single precision and written out as a double. The full double value,
// 0.017453292519943295, could change the last bits of a cosine.
constexpr double EXPLOSION_DEG_TO_RAD = 0.01745329238474369;

// Only queues the notify with its arguments, so no script code runs in the middle of an explosion.
void explosion_notify(level::LevelState& state, entity::EntityHandle receiver, std::string event,
                      std::vector<gsc::Value> args) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

// Gives null for an index past the cache and for an entry without parameters, so callers must
// check. The pointer is borrowed from the cache entry.
const WeaponMoveParamsCod4* explosion_weapon(const HostState& cod4, std::uint32_t index) {
    if (index >= cod4.weapon_cache.entries.size()) return nullptr;
    return cod4.weapon_cache.entries[index].params.get();
}

// Records the visible explosion under a freshly spawned entity, apart from the missile, which dies
// at once while the event lives on for EXPLOSION_EVENT_LIFE_MS_COD4.
void push_explosion_event(script::Level& level, const MissileRecordCod4& m, const WeaponMoveParamsCod4& weapon,
                          const math::Vec3& position) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const std::int32_t now = state.level_clock.time;
    const math::Vec3 below{position[0], position[1], position[2] - EXPLOSION_DOWN_REACH};
    const std::optional<host::Cod4TraceResult> down =
        trace_world_cod4(cod4, position, {}, {}, below, EXPLOSION_DOWN_MASK_COD4);
    std::optional<entity::EntityHandle> slot;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        Result<entity::EntityHandle> made = state.table().spawn_entity(scratch.ctx);
        if (made) slot = *made;
    }
    // With no free slot only the event is lost; the caller goes on to damage and flash.
    if (!slot) return;
    const std::int32_t kind = weapon.i32(weapon_move_param_cod4("projExplosionType"));
    const bool smoke = kind == EXPLOSION_SMOKE_KIND;
    // A fraction of 1 means the trace ran its full length without touching anything.
    const bool hit = down && down->fraction < 1.0f;
    ExplosionEventCod4 e;
    e.smoke = smoke;
    e.free_time = wrap_time_cod4(now, EXPLOSION_EVENT_LIFE_MS_COD4);
    e.entity = *slot;
    e.weapon = m.weapon;
    e.position = position;
    e.event = explosion_event_number_cod4(kind);
    // The normal is packed into one event parameter. With no ground in reach it points straight
    // up.
    e.event_parm = combat::dir_to_byte(hit ? down->normal : math::Vec3{0.0f, 0.0f, 1.0f});
    // The surface type is the five bits from bit 20 up: flags of 0x00700000 give 7.
    e.surface = down ? (down->surface_flags >> 20) & 31u : 0;
    e.entity_flags = smoke ? SMOKE_EVENT_FLAGS_COD4 : EXPLOSION_FLAG_COD4;
    e.time = now;
    cod4.explosion_events.push_back(e);
}

// A vehicle seen whole or not at all over its model's bounds about its
// origin; the damage goes through the vehicle's own filter.
void splash_vehicle(script::Level& level, const RadiusDamageParams& explosion, entity::EntityHandle vehicle,
                    std::uint32_t inflictor, std::uint32_t attacker, std::uint32_t weapon,
                    std::string_view means_of_death) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Compares whole handles, so a vehicle that has left the list is passed over even if its
    // entity number is in use again.
    const auto record = std::find_if(cod4.vehicles.begin(), cod4.vehicles.end(),
                                     [&](const HelicopterCod4& v) { return v.entity == vehicle; });
    if (record == cod4.vehicles.end()) return;
    const std::optional<ModelBoundsCod4> bounds = lookup_model_bounds_cod4(cod4.model_bodies, record->model);
    if (!bounds) return;
    const math::Vec3& o = record->origin;
    // The model's bounds are only moved to the vehicle's origin. Its angles play no part, so the
    // box keeps to the world axes.
    const math::Vec3 mins{o[0] + bounds->mins[0], o[1] + bounds->mins[1], o[2] + bounds->mins[2]};
    const math::Vec3 maxs{o[0] + bounds->maxs[0], o[1] + bounds->maxs[1], o[2] + bounds->maxs[2]};
    LevelExplosionSightCod4 sight(cod4, vehicle.number, inflictor, EXPLOSION_SIGHT_MASK_COD4, &state.table());
    const SplashHitCod4 hit = radius_damage_step_b_cod4(o, mins, maxs, explosion, sight);
    if (!hit.hit || hit.damage == 0) return;
    const WeaponMoveParamsCod4* params = explosion_weapon(cod4, weapon);
    // A weapon without parameters still does its damage, with explosion kind 0.
    const std::int32_t kind = params != nullptr ? params->i32(weapon_move_param_cod4("projExplosionType")) : 0;
    // Copied out so that nothing below needs record, an iterator that a change to the vehicle list
    // could invalidate.
    const VehicleDamageFilterCod4 filter = record->damage_filter;
    // The 1 says that an attacker is given; damage_vehicle below passes 0 when there is no owner.
    damage_entity_level_cod4(level, vehicle, filter, 1, attacker, static_cast<std::uint32_t>(kind), hit.damage,
                             SPLASH_DAMAGE_FLAGS_COD4, means_of_death, explosion.origin, hit.direction);
}

}  // namespace

// Turns a cone angle into the cosine the radius damage takes: 60 gives about 0.5 and 90 about 0.
// From 180 up the result is -1, the lowest cosine there is. A NaN fails the comparison and gives
// -1 too.
float explosion_cone_cos_cod4(float angle) {
    return angle < 180.0f ? static_cast<float>(std::cos(static_cast<double>(angle) * EXPLOSION_DEG_TO_RAD)) : -1.0f;
}

// Kind 2, the flash, gives 48 and kind 5, the smoke, gives 49. The range is tested before the
// table is read, so -1 or 7 gives 49 as well.
std::uint32_t explosion_event_number_cod4(std::int32_t kind) {
    static constexpr std::uint32_t EVENTS[7] = {45, 46, 48, 49, 49, 49, 45};
    return kind >= 0 && kind <= 6 ? EVENTS[kind] : 49;
}

// Does nothing for a missile that is not in the records or whose weapon has no parameters; such a
// missile is not killed here either. Otherwise the order is: settle the position, notify, event,
// splash, flash, death.
void explode_missile_cod4(script::Level& level, entity::EntityHandle missile) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const std::optional<MissileRecordCod4> found = find_missile_cod4(cod4, missile);
    if (!found) return;
    const WeaponMoveParamsCod4* weapon = explosion_weapon(cod4, found->weapon);
    if (weapon == nullptr) return;
    // A working copy: the changes below are made to it and handed on through
    // write_entity_origin_cod4.
    MissileRecordCod4 m = *found;
    const std::int32_t now = state.level_clock.time;

    // A smoke grenade that rests on nothing does not go off yet. It gets a new fuse time and tries
    // again, until it has lived longer than the longest fuse; then it dies with no notify and no
    // event.
    if (weapon->i32(weapon_move_param_cod4("offhandClass")) == EXPLOSION_SMOKE_CLASS &&
        m.ground == world::ENTITY_NUM_NONE) {
        // Widened to 64 bits so that the difference of two level times cannot overflow.
        if (static_cast<std::int64_t>(now) - m.spawn_time > MISSILE_LONGEST_FUSE_MS_COD4) {
            return missile_death_cod4(level, missile);
        }
        m.fuse_time = SMOKE_RETRY_TIME_COD4;
        return write_entity_origin_cod4(level, m);
    }

    // The blast point comes from the trajectory at the current time, since the stored origin may
    // be from an earlier moment.
    const math::Vec3 position = missile_delta_cod4(net::evaluate_trajectory(m.pos, now));
    // A stationary trajectory without time or delta keeps the missile at the blast point whenever
    // it is evaluated again.
    m.pos = net::Trajectory{net::TrajectoryType::Stationary, 0, 0, position, {}};
    m.origin = position;
    m.flags |= EXPLOSION_FLAG_COD4;
    write_entity_origin_cod4(level, m);
    explosion_notify(state, missile, "explode", {gsc::Value::vector(position)});
    push_explosion_event(level, m, *weapon, position);

    // Splash needs both an inner damage and an owner of kind 1. A missile without such an owner
    // still makes its event and its flash.
    if (weapon->i32(weapon_move_param_cod4("explosionInnerDamage")) != 0 && m.owner_kind == 1) {
        RadiusDamageParams blast;
        blast.has_inflictor = true;
        blast.inflictor = missile;
        blast.origin = position;
        blast.max_damage = static_cast<float>(weapon->i32(weapon_move_param_cod4("explosionInnerDamage")));
        blast.min_damage = static_cast<float>(weapon->i32(weapon_move_param_cod4("explosionOuterDamage")));
        // A radius of 0 or less becomes 1, so the range is never zero or negative.
        blast.range = static_cast<float>(std::max(weapon->i32(weapon_move_param_cod4("explosionRadius")), 1));
        blast.cone_cos = explosion_cone_cos_cod4(weapon->f32(weapon_move_param_cod4("damageConeAngle")));
        // The first axis of the missile's angles is its forward direction, about which the damage
        // cone opens.
        blast.cone_axis = math::angles_deg_to_axis(m.angles[0], m.angles[1], m.angles[2])[0];
        missile_radius_step_cod4(level, blast, m.owner, m.weapon, "MOD_GRENADE_SPLASH");
    }
    if (weapon->i32(weapon_move_param_cod4("projExplosionType")) == EXPLOSION_FLASH_KIND) {
        flashbang_effect_cod4(level, position, static_cast<float>(weapon->i32(weapon_move_param_cod4("explosionRadius"))),
                              static_cast<float>(weapon->i32(weapon_move_param_cod4("explosionRadiusMin"))),
                              m.owner_kind, m.owner, m.owner_team);
    }
    // Death comes last because the splash names the missile as its inflictor and needs its handle
    // until then.
    missile_death_cod4(level, missile);
}

// Gathers the candidates around the blast and damages each by its kind: players through
// radius_damage_step_a_cod4, vehicles and other entities through radius_damage_step_b_cod4 with a
// box. A target that is not hit, or whose damage comes to 0, is skipped without any effect.
void missile_radius_step_cod4(script::Level& level, const RadiusDamageParams& explosion, std::uint32_t attacker,
                              std::uint32_t weapon, std::string_view means_of_death) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const std::int32_t now = state.level_clock.time;
    // The number stands in for the handle in gathering and sight; a blast without an inflictor
    // uses ENTITY_NUM_NONE.
    const std::uint32_t inflictor = explosion.has_inflictor ? explosion.inflictor.number : world::ENTITY_NUM_NONE;
    prepare_vehicle_models_cod4(cod4);
    for (const RadiusTarget& t : gather_damage_candidates_cod4(state, cod4, explosion, inflictor)) {
        if (t.kind == CANDIDATE_PLAYER_COD4) {
            LevelExplosionSightCod4 sight(cod4, t.first, inflictor, EXPLOSION_SIGHT_MASK_COD4, &state.table());
            const SplashHitCod4 hit = radius_damage_step_a_cod4(cod4, t.first, explosion, now, sight);
            if (!hit.hit || hit.damage == 0) continue;
            cod4.splash_damage.push_back({t.first, hit.damage});
            // The newest hit goes in first and the oldest then makes room, so the ring holds at
            // most SPLASH_RING_SIZE_COD4 entries and splash_drops counts those pushed out.
            if (cod4.splash_damage.size() > SPLASH_RING_SIZE_COD4) {
                cod4.splash_damage.pop_front();
                ++cod4.splash_drops;
            }
            PlayerHitCod4 damage;
            damage.victim = t.first;
            damage.attacker = attacker;
            if (explosion.has_inflictor) damage.inflictor = explosion.inflictor;
            damage.weapon = weapon;
            damage.damage = hit.damage;
            damage.damage_flags = SPLASH_DAMAGE_FLAGS_COD4;
            damage.means_of_death = std::string(means_of_death);
            damage.direction = hit.direction;
            damage.point = explosion.origin;
            damage_player_cod4(level, running_level_steps_cod4(), damage);
        } else if (t.kind == CANDIDATE_VEHICLE_COD4) {
            // For vehicles and entities the candidate's second value is the generation, which
            // completes the handle.
            splash_vehicle(level, explosion, {t.first, static_cast<std::uint32_t>(t.second)}, inflictor, attacker,
                           weapon, means_of_death);
        } else if (t.kind == CANDIDATE_ENTITY_COD4) {
            // The scratch context lives only while the bounds are read, and is gone before the
            // damage is applied.
            std::optional<DamageBoundsCod4> bounds;
            {
                gsc::vm::ThrowawayCtx scratch(level.vm);
                bounds = entity_damage_bounds_cod4(state, scratch.ctx, t.first, static_cast<std::uint32_t>(t.second));
            }
            // An entity that yields no bounds cannot be hit.
            if (!bounds) continue;
            LevelExplosionSightCod4 sight(cod4, t.first, inflictor, EXPLOSION_SIGHT_MASK_COD4, &state.table());
            const SplashHitCod4 hit =
                radius_damage_step_b_cod4(bounds->origin, bounds->mins, bounds->maxs, explosion, sight);
            if (!hit.hit || hit.damage == 0) continue;
            EntityDamageArgsCod4 args;
            args.damage = hit.damage;
            args.flags = SPLASH_DAMAGE_FLAGS_COD4;
            args.texts.means_of_death = std::string(means_of_death);
            args.direction = hit.direction;
            args.point = explosion.origin;
            apply_damage_cod4(level, {t.first, static_cast<std::uint32_t>(t.second)}, attacker, args);
        }
    }
}

// Gives the two strengths of a flash, by distance and by view. With radius 500 and inner radius
// 100, a distance of 300 gives 1 - 200 / 400 = 0.5, and up to 100 it gives 1. The distance must
// not exceed the outer radius: farther out the value turns negative, and with equal radii the
// division would be by zero.
FlashAmountsCod4 flashbang_amounts_cod4(float distance, float radius, float inner_radius, const math::Vec3& forward,
                                        const math::Vec3& eye, const math::Vec3& origin) {
    const float inner = std::max(inner_radius, 1.0f);
    const float outer = std::max(radius, inner);
    FlashAmountsCod4 out;
    out.distance = distance <= inner ? 1.0f : 1.0f - (distance - inner) / (outer - inner);
    const math::Vec3 d =
        unit_or_zero_cod4({origin[0] - eye[0], origin[1] - eye[1], origin[2] - eye[2]});
    // Maps the dot product from -1..1 to 0..1: 1 when looking straight at the flash, 0.5 side-on,
    // 0 when facing away. An eye exactly at the flash has a zero direction and gets 0.5.
    out.look = (forward[0] * d[0] + forward[1] * d[1] + forward[2] * d[2] + 1.0f) * 0.5f;
    return out;
}

// Does no damage: each player in range who sees the flash gets a "flashbang" notify with the
// distance strength, the look strength, the attacker and the owner's team.
void flashbang_effect_cod4(script::Level& level, const math::Vec3& origin, float radius, float inner_radius,
                           std::int32_t owner_kind, std::uint32_t owner, const std::string& owner_team) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    gsc::Value attacker;
    // The attacker is filled in only for an owner of kind 1 who still has a live client entity;
    // otherwise the value stays as constructed.
    if (owner_kind == 1) {
        if (const std::optional<entity::EntityHandle> h = host::live_client_handle(state, owner)) {
            attacker = gsc::Value::entity(h->ent_id());
        }
    }
    // The same clamping as in flashbang_amounts_cod4, so the range test below upholds what that
    // function needs of its distance.
    const float inner = std::max(inner_radius, 1.0f);
    const float outer = std::max(radius, inner);
    // Only the origin and range are set, as this record serves the visibility test and not a
    // damage step.
    RadiusDamageParams blast;
    blast.origin = origin;
    blast.range = outer;
    for (std::uint32_t i = 0; i < cod4.client_records.size(); ++i) {
        if (!cod4.client_records[i].player) continue;
        const std::optional<entity::EntityHandle> player = host::live_client_handle(state, i);
        if (!player) continue;
        const ViewFieldsCod4 view = view_fields_from_slots_cod4(cod4.client_records[i].player->ps);
        const math::Vec3 to{origin[0] - view.origin[0], origin[1] - view.origin[1], origin[2] - view.origin[2]};
        // Distance is measured from the view origin, while the look strength below starts from the
        // eye, which is higher by the current view height.
        const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        if (distance > outer) continue;
        LevelExplosionSightCod4 sight(cod4, i, world::ENTITY_NUM_NONE, FLASHBANG_SIGHT_MASK_COD4);
        const float seen = flashbang_radius_step_cod4(
            {view, state.level_clock.time, origin},
            [&](std::span<const math::Vec3> points) { return explosion_visibility_cod4(sight, blast, points, false); });
        // Written as a negation so that a NaN is skipped along with 0 and negative values.
        if (!(seen > 0.0f)) continue;
        const math::Vec3 forward = math::angles_deg_to_axis(view.viewangles[0], view.viewangles[1], view.viewangles[2])[0];
        const math::Vec3 eye{view.origin[0], view.origin[1], view.origin[2] + view.viewHeightCurrent};
        const FlashAmountsCod4 amounts = flashbang_amounts_cod4(distance, radius, inner_radius, forward, eye, origin);
        gsc::vm::ThrowawayCtx scratch(level.vm);
        explosion_notify(state, *player, "flashbang",
                         {gsc::Value::number(amounts.distance), gsc::Value::number(amounts.look), attacker,
                          gsc::Value::string(scratch.ctx.intern_exact(owner_team))});
    }
}

}  // namespace brov::game::cod4

namespace brov::game::cod4 {

// Looks for vehicle parts on the path and for nothing else; an empty result means that no part was
// hit.
std::optional<MissileTraceCod4> CombatMissileServicesCod4::entity_along(script::Level& level,
                                                                      const MissileRecordCod4&,
                                                                      const math::Vec3& start,
                                                                      const math::Vec3& end, std::uint32_t mask) {
    const std::optional<VehicleHitCod4> part =
        level_vehicle_part_cod4(level.state->table(), cod4_host_state(*level.state), start, end, 1.0f, {}, mask);
    if (!part) return std::nullopt;
    MissileTraceCod4 out;
    out.fraction = part->fraction;
    out.normal = part->normal;
    out.entity = part->entity;
    return out;
}

std::optional<entity::EntityHandle> CombatMissileServicesCod4::damageable(script::Level& level, std::uint32_t number) {
    return damageable_entity_cod4(*level.state, number);
}

// A direct hit: it passes 0 for the damage flags where splash_vehicle passes
// SPLASH_DAMAGE_FLAGS_COD4. A hit without an owner sends attacker kind 0 and number 0.
void CombatMissileServicesCod4::damage_vehicle(script::Level& level, const MissileVehicleHitCod4& hit) {
    const VehicleDamageFilterCod4 filter = level_vehicle_filter_cod4(cod4_host_state(*level.state), hit.vehicle);
    damage_entity_level_cod4(level, hit.vehicle, filter, hit.owner ? 1u : 0u, hit.owner.value_or(0),
                             static_cast<std::uint32_t>(hit.explosion_kind), hit.damage, 0, hit.means_of_death,
                             hit.point, hit.direction);
}

void CombatMissileServicesCod4::explode(script::Level& level, entity::EntityHandle missile) {
    explode_missile_cod4(level, missile);
}

// A missile whose weapon has no parameters passes without an impact check.
void CombatMissileServicesCod4::impact_check(script::Level& level, MissileRecordCod4& missile,
                                             const MissileTraceCod4& trace) {
    const WeaponMoveParamsCod4* weapon = explosion_weapon(cod4_host_state(*level.state), missile.weapon);
    if (weapon != nullptr) missile_impact_check_cod4(level, missile, trace, *weapon);
}

// Repacks the splash for the shared radius step. Unlike explode_missile_cod4, it gets the cone as
// a cosine already and does not ask what kind of owner there is.
void CombatMissileServicesCod4::radius_damage(script::Level& level, const MissileSplashCod4& splash) {
    RadiusDamageParams blast;
    blast.has_inflictor = true;
    blast.inflictor = splash.missile;
    blast.origin = splash.point;
    blast.max_damage = static_cast<float>(splash.inner_damage);
    blast.min_damage = static_cast<float>(splash.outer_damage);
    blast.range = std::max(splash.radius, 1.0f);
    blast.cone_cos = splash.cone_cos;
    blast.cone_axis = splash.direction;
    missile_radius_step_cod4(level, blast, splash.owner, splash.weapon, splash.means_of_death);
}

// Reads the team from the owner's "sessionteam" field at the time of the call, whereas
// explode_missile_cod4 passes the team kept in the missile's record. Without an owner or a value
// the team is empty text.
void CombatMissileServicesCod4::flashbang(script::Level& level, const math::Vec3& point, float radius,
                                          float radius_min, std::optional<std::uint32_t> owner,
                                          const std::string& /*means_of_death*/) {
    std::string team;
    if (owner) {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        team = host::client_field_text(*level.state, scratch.ctx, *owner, "sessionteam").value_or("");
    }
    flashbang_effect_cod4(level, point, radius, radius_min, owner ? 1 : 0, owner.value_or(0), team);
}

// Takes out the events whose time has come and returns their entities. It frees none of them, so
// the caller must release the slots. An event with free time 1500 is due at level time 1500, not
// only after it.
std::vector<entity::EntityHandle> expire_explosion_events_cod4(std::vector<ExplosionEventCod4>& events,
                                                               std::int32_t level_time) {
    std::vector<entity::EntityHandle> due;
    std::erase_if(events, [&](const ExplosionEventCod4& e) {
        if (e.free_time > level_time) return false;
        due.push_back(e.entity);
        return true;
    });
    return due;
}

// Builds one network state per missile whose entity is live and not hidden. The lookup uses number
// and generation, so a record left from a freed entity yields nothing even if its number is taken
// again.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> missile_entity_states_cod4(
    std::span<const MissileRecordCod4> missiles, const entity::EntityTable& table) {
    static constexpr std::array<std::string_view, 3> POS_BASE{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                              "lerp.pos.trBase[2]"};
    static constexpr std::array<std::string_view, 3> POS_DELTA{"lerp.pos.trDelta[0]", "lerp.pos.trDelta[1]",
                                                               "lerp.pos.trDelta[2]"};
    static constexpr std::array<std::string_view, 3> APOS_BASE{"lerp.apos.trBase[0]", "lerp.apos.trBase[1]",
                                                               "lerp.apos.trBase[2]"};
    static constexpr std::array<std::string_view, 3> APOS_DELTA{"lerp.apos.trDelta[0]", "lerp.apos.trDelta[1]",
                                                                "lerp.apos.trDelta[2]"};
    static constexpr std::array<std::string_view, 4> EVENTS{"events[0]", "events[1]", "events[2]", "events[3]"};
    static constexpr std::array<std::string_view, 4> PARMS{"eventParms[0]", "eventParms[1]", "eventParms[2]",
                                                           "eventParms[3]"};
    constexpr std::uint32_t MISSILE_KIND = 4;
    constexpr std::uint32_t FRAG_CLIENT_NUM = 64;
    // Floats travel as their bit patterns in the integer words; a numeric cast would cut off the
    // fraction.
    const auto word = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> out;
    for (const MissileRecordCod4& m : missiles) {
        const entity::GameEntity* e = table.get(m.entity.number, m.entity.generation);
        if (e == nullptr || e->hidden) continue;
        // Starts zeroed, so each word not set below goes out as 0.
        brov::cod4::EntityStateCod4 state{};
        state[0] = m.entity.number;
        state[1] = MISSILE_KIND;
        set_entity_word_cod4(state, "lerp.pos.trType", static_cast<std::uint32_t>(m.pos.trType));
        set_entity_word_cod4(state, "lerp.pos.trTime", static_cast<std::uint32_t>(m.pos.trTime));
        set_entity_word_cod4(state, "lerp.apos.trType", static_cast<std::uint32_t>(m.apos.trType));
        set_entity_word_cod4(state, "lerp.apos.trTime", static_cast<std::uint32_t>(m.apos.trTime));
        for (std::size_t i = 0; i < 3; ++i) {
            set_entity_word_cod4(state, POS_BASE[i], word(m.pos.trBase[i]));
            set_entity_word_cod4(state, POS_DELTA[i], word(m.pos.trDelta[i]));
            set_entity_word_cod4(state, APOS_BASE[i], word(m.apos.trBase[i]));
            set_entity_word_cod4(state, APOS_DELTA[i], word(m.apos.trDelta[i]));
        }
        set_entity_word_cod4(state, "lerp.u.missile.launchTime", static_cast<std::uint32_t>(m.launch_time));
        set_entity_word_cod4(state, "lerp.eFlags", m.flags);
        set_entity_word_cod4(state, "groundEntityNum", m.ground);
        set_entity_word_cod4(state, "surfType", m.surface);
        set_entity_word_cod4(state, "weapon", m.weapon);
        // Only frag missiles fill index and clientNum; for the others both words stay 0.
        if (m.frag) {
            set_entity_word_cod4(state, "index", m.weapon);
            set_entity_word_cod4(state, "clientNum", FRAG_CLIENT_NUM);
        }
        // The sequence number goes out with all four ring slots, since it tells which of them are
        // new.
        set_entity_word_cod4(state, "eventSequence", m.event_sequence);
        for (std::size_t i = 0; i < 4; ++i) {
            set_entity_word_cod4(state, EVENTS[i], static_cast<std::uint32_t>(m.events[i]));
            set_entity_word_cod4(state, PARMS[i], static_cast<std::uint32_t>(m.event_params[i]));
        }
        out.emplace_back(m.entity.number, state);
    }
    return out;
}

// Builds the states of the waiting explosion events, in the order of the list. Each one stands
// still at its position and carries exactly one event.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> explosion_event_states_cod4(
    std::span<const ExplosionEventCod4> events) {
    static constexpr std::array<std::string_view, 3> POSITION_NAMES{"lerp.pos.trBase[0]", "lerp.pos.trBase[1]",
                                                                    "lerp.pos.trBase[2]"};
    std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> out;
    out.reserve(events.size());
    for (const ExplosionEventCod4& e : events) {
        brov::cod4::EntityStateCod4 state{};
        state[0] = e.entity.number;
        state[1] = 0;
        for (std::size_t i = 0; i < POSITION_NAMES.size(); ++i) {
            set_entity_word_cod4(state, POSITION_NAMES[i], std::bit_cast<std::uint32_t>(e.position[i]));
        }
        set_entity_word_cod4(state, "lerp.eFlags", e.entity_flags);
        set_entity_word_cod4(state, "weapon", e.weapon);
        set_entity_word_cod4(state, "surfType", e.surface);
        // A sequence of 1 with the event in slot 0 reads as a ring into which one event has been
        // written.
        set_entity_word_cod4(state, "eventSequence", 1);
        set_entity_word_cod4(state, "events[0]", e.event);
        set_entity_word_cod4(state, "eventParms[0]", e.event_parm);
        // Smoke also sends its start and end times; for other explosions these words stay 0.
        if (e.smoke) {
            set_entity_word_cod4(state, "lerp.u.anonymous.data[0]", static_cast<std::uint32_t>(e.time));
            set_entity_word_cod4(state, "time2", static_cast<std::uint32_t>(e.free_time));
        }
        out.emplace_back(e.entity.number, state);
    }
    return out;
}

}  // namespace brov::game::cod4

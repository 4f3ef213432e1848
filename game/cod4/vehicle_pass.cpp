/*
 * Runs the CoD4 vehicles' share of a level frame on the vehicle list in HostState. A queued turret
 * shot finds its vehicle by handle, takes a muzzle from a tag or the vehicle's pose, bends the ray
 * by the weapon's spread and hands hit search, damage or rocket to the services. A think flies the
 * vehicle, snaps and traces its new position, steps the turret, writes the pose to the entity and
 * queues script notifies. Shots run first and so use the pose left by the previous think; dead
 * vehicles must go before the thinks, which write to entities.
 */
#include "game/cod4/vehicle_pass.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#include "base/text.h"
#include "cod4/bullet.h"
#include "cod4/skel.h"
#include "cod4/weapon_move_params.h"
#include "game/cod4/model_bodies.h"
#include "game/builtins/client.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/dropped_weapons.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/melee.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/missiles.h"
#include "game/cod4/vehicle.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/script/context.h"
#include "game/teams.h"
#include "math/game_random.h"
#include "math/math.h"
#include "math/quat.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;

// Single precision on purpose of the arithmetic below: the products with it are rounded to float
// before they are widened for the tangent.
constexpr float SPREAD_DEG_TO_RAD = 0.017453292f;

// Compares whole handles, so a reused entity number with another generation does not match. The
// pointer goes into the vehicles vector and holds only until an element is added or removed.
HelicopterCod4* find_vehicle(HostState& cod4, entity::EntityHandle handle) {
    for (HelicopterCod4& v : cod4.vehicles) {
        if (v.entity == handle) return &v;
    }
    return nullptr;
}

void queue_notify(level::LevelState& state, entity::EntityHandle receiver, std::string event,
                  std::vector<gsc::Value> args = {}) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

// The lookup takes the generation too: a vehicle whose entity is already freed raises no event on
// whatever now has its number.
void add_vehicle_event(level::LevelState& state, entity::EntityHandle vehicle, std::int32_t event) {
    if (entity::GameEntity* e = state.table().get(vehicle.number, vehicle.generation)) add_entity_event(*e, event, 0);
}

// The muzzle of a shot: the tag on the vehicle's model, else the vehicle.
MuzzleCod4 shot_muzzle(const HostState& cod4, const HelicopterCod4& v, const std::optional<std::string>& tag) {
    // No tag in the request and a tag the model lacks end the same way, with the vehicle's own
    // origin and angles, so a shot has a muzzle in either case.
    if (tag) {
        const EntityPose pose{v.origin, v.angles, v.model};
        if (const std::optional<TagTransform> t = entity_tag_world_transform(cod4.models, pose, *tag)) {
            const math::Vec3 a = math::quat_to_angles(t->rotation);
            return {t->position, math::angles_to_axis(a[0], a[1], a[2]), a};
        }
    }
    return {v.origin, math::angles_to_axis(v.angles[0], v.angles[1], v.angles[2]), v.angles};
}

// A tag rotation as the barrel aim reads it: the rows of its matrix.
math::Axis tag_rotation_rows(const math::Quat& q) {
    // The zero translation leaves a pure rotation; the nine values are then read three at a time
    // as forward, left and up rows.
    const brov::cod4::AxisMatrixCod4 m = brov::cod4::quat_to_matrix(brov::cod4::posed_bone_transform_cod4(q, {}));
    return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}};
}

// The angles of a world axis: those of its forward row, rolled to its left row.
math::Vec3 axis_angles(const math::Axis& axis) { return relative_pitch_to_point_cod4(axis[0], axis[1]); }

float distance_between(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Fires one ray of 8192 units. Null `params` read as zeros, which gives a shot with no spread, no
// damage and the pistol means of death.
void fire_bullet(script::Level& level, HostState& cod4, HelicopterCod4& v, const TurretFireRequestCod4& request,
                 const brov::cod4::WeaponMoveParamsCod4* params, VehiclePassServicesCod4& services) {
    level::LevelState& state = *level.state;
    const auto f32_of = [params](std::uint16_t offset) { return params != nullptr ? params->f32(offset) : 0.0f; };
    const auto i32_of = [params](std::uint16_t offset) { return params != nullptr ? params->i32(offset) : 0; };
    const MuzzleCod4 muzzle = shot_muzzle(cod4, v, request.tag);
    // The seed is read before the count goes up, so shots of one frame differ: at time 5000 with a
    // count of 7 the seeds are 5007 and 5008. The sum is unsigned so that it wraps instead of
    // overflowing.
    const auto seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.level_clock.time) + v.shot_count);
    const std::array<float, 2> offset = random_spread_offset_cod4(seed);
    ++v.shot_count;
    // The radius of the spread cone at the ray's far end: 3 degrees give tan(3°) · 8192, about 429
    // units, which scales the unit-disc offset.
    const float s =
        static_cast<float>(math::tan(static_cast<double>(f32_of(weapon_move_param_cod4("hipSpreadMax")) * SPREAD_DEG_TO_RAD))) *
        8192.0f;
    const math::Axis& axis = muzzle.axis;
    math::Vec3 end{};
    for (std::size_t i = 0; i < 3; ++i) {
        end[i] = muzzle.position[i] + 8192.0f * axis[0][i] + offset[0] * s * axis[1][i] + offset[1] * s * axis[2][i];
    }
    const std::optional<TurretBulletHitCod4> hit =
        services.bullet_hit(level, muzzle.position, end, TURRET_BULLET_MASK_COD4);
    // Raised before the hit is looked at, so a miss also shows as a shot.
    add_vehicle_event(state, v.entity, TURRET_FIRE_EVENT_COD4);
    // Only entity numbers below 64 go on to damage_player; a hit on the world or on another entity
    // ends here.
    if (!hit || hit->entity >= 64) return;
    PlayerHitCod4 damage;
    damage.victim = hit->entity;
    damage.attacker = v.attacker.value_or(NO_ATTACKER_COD4);
    damage.inflictor = v.entity;
    damage.weapon = request.weapon;
    // Falloff uses the distance to the hit point, not the length of the ray: a hit 20 units away
    // with ranges 10 and 30 lies half way, so 50 and 20 give 35.
    damage.damage = turret_bullet_damage_cod4(
        i32_of(weapon_move_param_cod4("damage")), i32_of(weapon_move_param_cod4("minDamage")),
        f32_of(weapon_move_param_cod4("maxDamageRange")), f32_of(weapon_move_param_cod4("minDamageRange")),
        distance_between(muzzle.position, hit->point));
    damage.means_of_death = i32_of(weapon_move_param_cod4("rifleBullet")) != 0 ? "MOD_RIFLE_BULLET" : "MOD_PISTOL_BULLET";
    // Taken from the whole ray, so a hit right at the muzzle still has a direction.
    damage.direction = unit_or_zero_cod4({end[0] - muzzle.position[0], end[1] - muzzle.position[1],
                                     end[2] - muzzle.position[2]});
    damage.point = hit->point;
    damage.hit_location = hit->hit_location;
    services.damage_player(level, damage);
}

void fire_projectile(script::Level& level, HostState& cod4, HelicopterCod4& v, const TurretFireRequestCod4& request,
                     const brov::cod4::WeaponMoveParamsCod4* params, VehiclePassServicesCod4& services) {
    const float spread = params != nullptr ? params->f32(weapon_move_param_cod4("adsSpread")) : 0.0f;
    const float k = static_cast<float>(math::tan(static_cast<double>(spread * SPREAD_DEG_TO_RAD))) * 16.0f;
    // Both draws come from the ring the flight step also uses, and they are made even with zero
    // spread. Adding, dropping or swapping a draw changes the random values of what follows.
    const auto u1 = static_cast<float>(math::random_next_lagged(cod4.random_ring));
    const auto u2 = static_cast<float>(math::random_next_lagged(cod4.random_ring));
    // 2^-31 brings a draw to a fraction: 2^30 becomes 0.5, a theta of 180 degrees.
    const float theta = u1 * 0x1p-31f * 360.0f * SPREAD_DEG_TO_RAD;
    const float rho = u2 * 0x1p-31f;
    // Sine goes sideways and cosine up here, the reverse of the bullet's offset.
    const float side = math::sinf(theta) * rho * k;
    const float lift = math::cosf(theta) * rho * k;
    const MuzzleCod4 muzzle = shot_muzzle(cod4, v, request.tag);
    math::Vec3 dir{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Not a unit vector: 16 units forward plus at most k sideways, so its length varies a
        // little with the spread.
        dir[i] = 16.0f * muzzle.axis[0][i] + side * muzzle.axis[1][i] + lift * muzzle.axis[2][i];
    }
    services.spawn_rocket(level, request, muzzle.position, dir);
    add_vehicle_event(*level.state, v.entity, TURRET_FIRE_EVENT_COD4);
}

void free_handle(level::LevelState& state, entity::EntityHandle h) {
    host::WorldRecordHooks hooks(state);
    entity::free_entity(state.table(), hooks, h.number, h.generation);
}

// Pulls a coordinate onto a whole number when it is within about 0.001 of it: 39.9995 becomes 40,
// 39.99 stays. NaN fails the comparison and comes back as it is.
float snap_to_whole(float c) {
    const double n = std::nearbyint(static_cast<double>(c));
    const double d = static_cast<double>(c) - n;
    return d * d < 1.0000001111620804e-6 ? static_cast<float>(n) : c;
}

// Both limits are on sums of squares, so about 0.03 units or degrees in all still counts as
// standing still: 0.03 on one axis gives 0.0009, 0.04 gives 0.0016 and is a change.
bool pose_unchanged(const math::Vec3& old_origin, const math::Vec3& old_angles, const HelicopterCod4& v) {
    double moved = 0.0;
    double turned = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = static_cast<double>(v.origin[i]) - static_cast<double>(old_origin[i]);
        moved += d * d;
        const double a = norm180_cod4(static_cast<double>(v.angles[i]) - static_cast<double>(old_angles[i]));
        turned += a * a;
    }
    return moved < 0.001 && turned < 0.001;
}

// The box of the vehicle's model radius against the world and the brush
// models; the normal of a world hit that stops it short.
std::optional<math::Vec3> world_collision(const HostState& cod4, const HelicopterCod4& v, const math::Vec3& from) {
    // The caller must have checked `trace_world`, which is dereferenced below.
    const float r = static_cast<float>(model_radius_of_table_cod4(cod4.model_bodies.models, v.model));
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4.brush_models);
    const host::Cod4TraceContext context{*cod4.trace_world, {}, models};
    const host::Cod4TraceResult t = host::cod4_trace(context, from, v.origin, {-r, -r, -r}, {r, r, r},
                                                     world::ENTITY_NUM_NONE, VEHICLE_COLLISION_MASK_COD4);
    // The brush models take part in the trace but are not reported: when one of them is the hit,
    // the result is none.
    if (t.fraction < 1.0f && t.entity == world::ENTITY_NUM_WORLD) return t.normal;
    return std::nullopt;
}

// Gives a world point for the turret, or none when there is no aim mode or the target entity is no
// longer live.
std::optional<math::Vec3> turret_target(script::Level& level, const HelicopterCod4& v) {
    if (v.firing_mode == TurretAimCod4::Entity) {
        const std::optional<math::Vec3> at =
            script::entity_origin_if_live(level, v.target_entity.number, v.target_entity.generation);
        if (!at) return std::nullopt;
        return math::Vec3{(*at)[0] + v.target_offset[0], (*at)[1] + v.target_offset[1],
                          (*at)[2] + v.target_offset[2]};
    }
    // In this mode `target_offset` is itself the world position, not an offset from anything.
    if (v.firing_mode == TurretAimCod4::Position) return v.target_offset;
    return std::nullopt;
}

void think_vehicle(script::Level& level, HostState& cod4, HelicopterCod4& v, VehiclePassServicesCod4& services) {
    level::LevelState& state = *level.state;
    const std::int32_t now = state.level_clock.time;
    // A set `skip_frame` wins over a think that is due: at 5200 it is cleared and the next think
    // put at 5250, without moving the vehicle. Otherwise an early frame changes nothing.
    if (now < v.next_think || v.skip_frame) {
        if (v.skip_frame) {
            v.skip_frame = false;
            v.next_think = now + VEHICLE_THINK_MS_COD4;
        }
        return;
    }
    // Counted from this frame, not from the time that was due: a think due at 5050 but run at 5066
    // puts the next at 5116, so late frames are not caught up.
    v.next_think = now + VEHICLE_THINK_MS_COD4;
    // Kept before the flight step overwrites the pose; the collision trace starts here and the
    // change test compares against it.
    const math::Vec3 old_origin = v.origin;
    const math::Vec3 old_angles = v.angles;
    v.previous_origin = old_origin;
    v.previous_angles = old_angles;
    // Looked up anew at each think to follow a moving entity. Without a look-at entity any point
    // left from before is cleared.
    if (v.look_at_entity) {
        v.look_at = script::entity_origin_if_live(level, v.look_at_entity->number, v.look_at_entity->generation);
    } else {
        v.look_at.reset();
    }
    // The names are held back until the entity has its new pose. A collision notify is queued at
    // once and so comes before them.
    std::vector<std::string> names = helicopter_goal_step_cod4(v, cod4.random_ring, helicopter_fly_to_point_cod4);
    // Must come before the trace, the change test and the write, which all take the snapped
    // position.
    for (float& c : v.origin) c = snap_to_whole(c);

    // Only `kind` 1 is tested, and only after a move. The hit is reported to scripts; the vehicle
    // keeps its new position.
    if (v.kind == 1 && v.origin != old_origin && cod4.trace_world) {
        if (const std::optional<math::Vec3> normal = world_collision(cod4, v, old_origin)) {
            queue_notify(state, v.entity, "script_vehicle_collision", {gsc::Value::vector(*normal)});
        }
    }

    // A vehicle that stayed put skips this whole block: its turret does not step, its countdown
    // does not fall and no turret name is told.
    if (!pose_unchanged(old_origin, old_angles, v)) {
        const std::optional<math::Vec3> target = turret_target(level, v);
        if (const std::optional<MuzzleCod4> muzzle = services.turret_muzzle(level, v)) {
            if (target) {
                std::vector<std::string> aim =
                    vehicle_turret_aim_step_cod4(v.turret, muzzle->position, muzzle->angles, *target);
                // The empty check must stand before `back()`. Aiming at a fixed position fails the
                // mode test and so ends in "turret_no_vis" even when on target.
                bool sees = !aim.empty() && aim.back() == "turret_on_target" &&
                            v.firing_mode == TurretAimCod4::Entity && cod4.trace_world;
                if (sees) {
                    // A line without extents to the target point. It counts as clear if it neither
                    // starts in solid nor stops early.
                    const host::Cod4TraceResult t =
                        cod4.trace_world->walkable_trace(muzzle->position, *target, {}, {}, TURRET_SIGHT_MASK_COD4);
                    sees = !t.start_solid && !(t.fraction < 1.0f);
                }
                // The aim step's names go first, so the visibility name is the last one told.
                for (std::string& n : aim) names.push_back(std::move(n));
                names.emplace_back(sees ? "turret_on_vistarget" : "turret_no_vis");
            } else if (v.countdown > 0) {
                // Reached with a turret muzzle but no target; the test above stops it at zero.
                --v.countdown;
            }
        }
    }

    script::write_origin_angles_closure(level.vm, state, v.entity, v.origin, v.angles);
    for (std::string& n : names) queue_notify(state, v.entity, std::move(n));
}

}  // namespace

// u2 is used as the radius itself, not its square root, so evenly spread draws crowd towards the
// middle of the disc.
std::array<float, 2> random_spread_offset_cod4(std::int32_t seed) {
    const float u1 = brov::cod4::ran1_random(seed);
    const float u2 = brov::cod4::ran1_random(seed);
    const float theta = u1 * 360.0f * SPREAD_DEG_TO_RAD;
    return {math::cosf(theta) * u2, math::sinf(theta) * u2};
}

std::int32_t turret_bullet_damage_cod4(std::int32_t damage, std::int32_t min_damage, float max_range,
                                       float min_range, float distance) {
    // Also keeps the blend from dividing by zero. Despite the names, `max_range` is the near end
    // of the falloff and `min_range` the far end.
    if (max_range == min_range || damage == min_damage) return damage;
    if (distance < max_range) return damage;
    if (distance >= min_range) return min_damage;
    // With 50, 20 and ranges 100 to 200, a distance of 125 gives t = 0.25 and 42.5, cut to 42. A
    // NaN distance fails both comparisons above, reaches this line and ends as 0.
    const double t = (static_cast<double>(distance) - max_range) / (static_cast<double>(min_range) - max_range);
    return builtins::saturating_i32(static_cast<double>(damage) * (1.0 - t) + static_cast<double>(min_damage) * t);
}

void LevelVehiclePassServicesCod4::damage_player(script::Level& level, const PlayerHitCod4& hit) {
    damage_player_cod4(level, running_level_steps_cod4(), hit);
}

std::optional<TurretBulletHitCod4> LevelVehiclePassServicesCod4::bullet_hit(script::Level& level,
                                                                            const math::Vec3& start,
                                                                            const math::Vec3& end,
                                                                            std::uint32_t mask) {
    const MeleeHitCod4 hit = melee_cod4(level, start, end, ENTITY_NONE_COD4, mask);
    if (hit.kind == MeleeHitKindCod4::None) return std::nullopt;
    TurretBulletHitCod4 out;
    // The search returns a fraction of the ray. The point is worked out in double and rounded to
    // float once.
    for (std::size_t i = 0; i < 3; ++i) {
        out.point[i] = static_cast<float>(static_cast<double>(start[i]) +
                                          static_cast<double>(hit.fraction) *
                                              (static_cast<double>(end[i]) - static_cast<double>(start[i])));
    }
    out.entity = hit.entity;
    out.hit_location = hit.hit_location;
    return out;
}

void LevelVehiclePassServicesCod4::spawn_rocket(script::Level& level, const TurretFireRequestCod4& request,
                                                const math::Vec3& muzzle, const math::Vec3& direction) {
    HostState& cod4 = cod4_host_state(*level.state);
    // The pass checks the index as well, but lets null params through, so both are tested before
    // the reference is formed.
    if (request.weapon >= cod4.weapon_cache.entries.size()) return;
    const brov::cod4::WeaponMoveParamsCod4* params = cod4.weapon_cache.entries[request.weapon].params.get();
    if (params == nullptr) return;
    RocketRequestCod4 rocket;
    rocket.has_target = request.has_target;
    rocket.target = request.target;
    rocket.target_offset = request.offset;
    rocket.start = muzzle;
    rocket.direction = direction;
    spawn_rocket_cod4(level, request.projectile, request.weapon, *params, rocket);
}

std::optional<MuzzleCod4> LevelVehiclePassServicesCod4::turret_muzzle(script::Level& level,
                                                                      const HelicopterCod4& vehicle) {
    const HostState& cod4 = cod4_host_state(*level.state);
    const EntityPose pose{vehicle.origin, vehicle.angles, vehicle.model};
    // The angles include the barrel's own rest rotation. Without a barrel the think neither aims
    // nor counts down.
    const std::optional<BarrelAim> barrel = turret_barrel_aim(cod4.models, pose, tag_rotation_rows, axis_angles);
    if (!barrel) return std::nullopt;
    const math::Vec3& a = barrel->angles;
    return MuzzleCod4{barrel->position, math::angles_to_axis(a[0], a[1], a[2]), a};
}

VehiclePassServicesCod4& default_vehicle_pass_services_cod4() {
    static LevelVehiclePassServicesCod4 services;
    return services;
}

void run_turret_fire_requests_cod4(script::Level& level, VehiclePassServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // Taking the list first leaves the queue empty, so a request queued while these are served
    // waits for the next pass.
    const std::vector<TurretFireRequestCod4> requests = std::exchange(cod4.turret_fire_requests, {});
    for (const TurretFireRequestCod4& request : requests) {
        // Entries behind the end mark are lost, since the whole list has already left the queue.
        if (request.end) break;
        const bool projectile = request.kind == TURRET_FIRE_PROJECTILE_COD4;
        HelicopterCod4* v = find_vehicle(cod4, request.vehicle);
        if (v == nullptr) {
            // The projectile entity was made in advance; with no vehicle to fire it, it is freed
            // here. A bullet request has nothing to free.
            if (projectile) free_handle(state, request.projectile);
            continue;
        }
        if (request.weapon >= cod4.weapon_cache.entries.size()) continue;
        const brov::cod4::WeaponMoveParamsCod4* params = cod4.weapon_cache.entries[request.weapon].params.get();
        const std::int32_t type = params != nullptr ? params->i32(weapon_move_param_cod4("weaponType")) : 0;
        if (projectile) {
            fire_projectile(level, cod4, *v, request, params, services);
        } else if (type != 2) {
            // Type 2 is kept out, so a bullet request for such a weapon does nothing.
            fire_bullet(level, cod4, *v, request, params, services);
        }
    }
}

void drop_stale_vehicles_cod4(script::Level& level) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const entity::EntityTable& table = state.table();
    // Removal changes the vector, so the search starts over each time until it finds nothing
    // stale.
    while (const std::optional<entity::EntityHandle> h =
               first_stale_record_handle(std::span<const HelicopterCod4>(cod4.vehicles), table)) {
        // `h` is a copy of the handle, so the span stays valid while the vector it came from is
        // edited.
        drop_vehicles_of(cod4.vehicles, std::span<const entity::EntityHandle>(&*h, 1));
    }
    while (const std::optional<entity::EntityHandle> h = first_stale_handle_in_table(cod4.entity_words, table)) {
        cod4.entity_words.erase(h->packed());
    }
    while (const std::optional<entity::EntityHandle> h = first_stale_handle_in_table(cod4.entity_sevens, table)) {
        cod4.entity_sevens.erase(h->packed());
    }
}

void run_vehicle_think_cod4(script::Level& level, VehiclePassServicesCod4& services) {
    HostState& cod4 = cod4_host_state(*level.state);
    // Handles, not pointers, are sorted, and each is looked up again before its think; one that is
    // no longer in the list is passed over.
    std::vector<entity::EntityHandle> order;
    order.reserve(cod4.vehicles.size());
    for (const HelicopterCod4& v : cod4.vehicles) order.push_back(v.entity);
    std::stable_sort(order.begin(), order.end(),
                     [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    for (const entity::EntityHandle h : order) {
        if (HelicopterCod4* v = find_vehicle(cod4, h)) think_vehicle(level, cod4, *v, services);
    }
}

void turret_and_vehicle_pass_cod4(script::Level& level, VehiclePassServicesCod4& services) {
    run_turret_fire_requests_cod4(level, services);
    drop_stale_vehicles_cod4(level);
    run_vehicle_think_cod4(level, services);
}

}  // namespace brov::game::cod4

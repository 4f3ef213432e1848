/*
 * Advances missiles by one server frame: a pass drops records whose entity is gone, serves queued
 * explosion requests, then steps the rest in order of entity number. A step computes the next
 * position on a working copy, traces the way there and ends in free flight or impact, and the fuse
 * is checked after the move. Tracing, damage and explosions go through a services interface. Those
 * calls may remove missile records, so code here looks a record up again by handle after them. An
 * exploded missile stays as a record in state 1 for a fixed wait before its entity is freed.
 */
#include "game/cod4/missile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "cod4/weapon_move_params.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/damage.h"
#include "game/cod4/explosion.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/missile_services.h"
#include "game/cod4/missiles.h"
#include "game/cod4/script_entities.h"
#include "game/cod4/view_geometry.h"
#include "game/combat/dir_to_byte.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/host/world_record_hooks.h"
#include "game/script/context.h"
#include "game/teams.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "math/x87_angle_steps.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::weapon_move_param_cod4;
using net::TrajectoryType;

// The weapon values the pass reads, zero for a weapon without parameters.
struct MissileWeaponCod4 {
    std::int32_t weaponType = 0;
    std::int32_t damage = 0;
    std::int32_t explosionRadius = 0;
    std::int32_t explosionRadiusMin = 0;
    std::int32_t explosionInnerDamage = 0;
    std::int32_t explosionOuterDamage = 0;
    float damageConeAngle = 0.0f;
    std::int32_t projectileSpeed = 0;
    // Distance the missile must fly before an impact can set it off. Zero or less means it is
    // armed from launch.
    std::int32_t projectileActivateDist = 0;
    // Picks the row of the event table in missile_explosion_event_cod4. Kind 2 also triggers the
    // flashbang call at the end of explode_at.
    std::int32_t projExplosionType = 0;
    // In settle, 1 sticks to any surface, while 2 and 3 stick only where the normal's z is above
    // 0.7. Other values do not stick.
    std::int32_t stickiness = 0;
    // In seconds, compared with the time since pos.trTime. Zero skips the motor's push and lets
    // guidance start at once.
    float timeToAccelerate = 0.0f;
    float projectileCurvature = 0.0f;
    std::int32_t guidedMissileType = 0;
    float maxSteeringAccel = 0.0f;
    float destabilizationRateTime = 0.0f;
    float destabilizationCurvatureMax = 0.0f;
    bool projImpactExplode = false;
    bool projExplosionEffectForceNormalUp = false;
    std::string name;
};

// Null parameters give the all-zero weapon, which deals no damage, has no activation distance and
// does not explode on impact, so callers need no null check of their own.
MissileWeaponCod4 missile_weapon(const brov::cod4::WeaponMoveParamsCod4* p) {
    MissileWeaponCod4 w;
    if (p == nullptr) return w;
    w.weaponType = p->i32(weapon_move_param_cod4("weaponType"));
    w.damage = p->i32(weapon_move_param_cod4("damage"));
    w.explosionRadius = p->i32(weapon_move_param_cod4("explosionRadius"));
    w.explosionRadiusMin = p->i32(weapon_move_param_cod4("explosionRadiusMin"));
    w.explosionInnerDamage = p->i32(weapon_move_param_cod4("explosionInnerDamage"));
    w.explosionOuterDamage = p->i32(weapon_move_param_cod4("explosionOuterDamage"));
    w.damageConeAngle = p->f32(weapon_move_param_cod4("damageConeAngle"));
    w.projectileSpeed = p->i32(weapon_move_param_cod4("projectileSpeed"));
    w.projectileActivateDist = p->i32(weapon_move_param_cod4("projectileActivateDist"));
    w.projExplosionType = p->i32(weapon_move_param_cod4("projExplosionType"));
    w.stickiness = p->i32(weapon_move_param_cod4("stickiness"));
    w.timeToAccelerate = p->f32(weapon_move_param_cod4("timeToAccelerate"));
    w.projectileCurvature = p->f32(weapon_move_param_cod4("projectileCurvature"));
    w.guidedMissileType = p->i32(weapon_move_param_cod4("guidedMissileType"));
    w.maxSteeringAccel = p->f32(weapon_move_param_cod4("maxSteeringAccel"));
    w.destabilizationRateTime = p->f32(weapon_move_param_cod4("destabilizationRateTime"));
    w.destabilizationCurvatureMax = p->f32(weapon_move_param_cod4("destabilizationCurvatureMax"));
    w.projImpactExplode = p->flag(weapon_move_param_cod4("projImpactExplode"));
    w.projExplosionEffectForceNormalUp = p->flag(weapon_move_param_cod4("projExplosionEffectForceNormalUp"));
    w.name = p->name;
    return w;
}

// The pointer goes into the cod4.missiles vector, so it must not be kept across anything that may
// add or erase records. Null means the missile has already been removed.
MissileRecordCod4* find_missile(HostState& cod4, entity::EntityHandle h) {
    for (MissileRecordCod4& m : cod4.missiles) {
        if (m.entity == h) return &m;
    }
    return nullptr;
}

void remove_missile(HostState& cod4, entity::EntityHandle h) {
    std::erase_if(cod4.missiles, [&](const MissileRecordCod4& m) { return m.entity == h; });
}

// Only appends to the pending list, so no script runs in the middle of a missile's step.
void queue_missile_notify(level::LevelState& state, entity::EntityHandle receiver, std::string event,
                          std::vector<gsc::Value> args = {}) {
    state.script.pending_notifies.push_back(host::PendingNotify{std::move(event), receiver, std::move(args)});
}

void add_missile_entity_event(level::LevelState& state, entity::EntityHandle h, std::int32_t event,
                              std::int32_t parm) {
    // The generation must match too, so an entity number that has since been reused does not
    // receive the event.
    if (entity::GameEntity* e = state.table().get(h.number, h.generation)) add_entity_event(*e, event, parm);
}

math::Vec3 add(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
math::Vec3 sub(const math::Vec3& a, const math::Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
math::Vec3 scale(const math::Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const math::Vec3& a, const math::Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const math::Vec3& a) { return std::sqrt(dot(a, a)); }
bool is_zero(const math::Vec3& a) { return a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f; }

MissileTraceCod4 trace_with_entities(script::Level& level, MissilePassServicesCod4& services,
                                     const MissileRecordCod4& m, const math::Vec3& start, const math::Vec3& end) {
    MissileTraceCod4 t = services.trace(level, m, start, end);
    // An entity hit replaces the world hit without a comparison of fractions here. The solid flags
    // described the world trace, so they are cleared along with it; all_solid later affects which
    // explosion event is chosen.
    if (std::optional<MissileTraceCod4> e = services.entity_along(level, m, start, end, MISSILE_HIT_MASK_COD4)) {
        t.fraction = e->fraction;
        t.normal = e->normal;
        t.surface_flags = e->surface_flags;
        t.entity = e->entity;
        t.start_solid = false;
        t.all_solid = false;
    }
    return t;
}

// The probe of a settling grenade from `end` + a·dir to `end` + b·dir.
math::Vec3 probe_point(const math::Vec3& dir, const math::Vec3& end, float s) {
    math::Vec3 out{};
    for (std::size_t k = 0; k < 3; ++k) out[k] = math::missile_param_component_cod4(dir, end, s, k);
    return out;
}

// The velocity at impact for the impact damage.
math::Vec3 impact_velocity(const net::Trajectory& pos, double t) {
    if (pos.trType == TrajectoryType::Linear) return pos.trDelta;
    if (pos.trType == TrajectoryType::Gravity) {
        // Gravity is 800 units per second squared. An upward speed of 100 becomes 100 - 800 * 0.5
        // = -300 after half a second.
        return {pos.trDelta[0], pos.trDelta[1], static_cast<float>(pos.trDelta[2] - 800.0 * t)};
    }
    // Other trajectory types report zero speed, which fails the 400 test in impact for weaponType
    // 1.
    return {};
}

// Where the missile would be at `now` without a motor.
math::Vec3 trajectory_point(const net::Trajectory& pos, double t) {
    math::Vec3 p = pos.trBase;
    if (pos.trType != TrajectoryType::Linear && pos.trType != TrajectoryType::Gravity) return p;
    for (std::size_t i = 0; i < 3; ++i) p[i] = static_cast<float>(pos.trBase[i] + t * pos.trDelta[i]);
    // 400 is half of the 800 used in impact_velocity, so the two must change together. After 0.5 s
    // the drop is 400 * 0.25 = 100 units.
    if (pos.trType == TrajectoryType::Gravity) p[2] = static_cast<float>(p[2] - 400.0 * t * t);
    return p;
}

// Holds the references and the clock value shared by all missiles of one pass. For each handle,
// run calls move and then fuse.
struct MissileStep {
    script::Level& level;
    HostState& cod4;
    MissilePassServicesCod4& services;
    std::int32_t now;

    void store(const MissileRecordCod4& w) { write_entity_origin_cod4(level, w); }

    // One motor step of 0.05 s. Velocity is changed first by thrust, curve and guidance, and only
    // then is the base advanced, so the new velocity already counts in this frame's position. The
    // caller takes pos.trBase as the destination to trace to.
    void drive_rocket(MissileRecordCod4& w, const MissileWeaponCod4& weapon, double t) {
        net::Trajectory& pos = w.pos;
        if (weapon.timeToAccelerate > 0.0f) {
            const math::Vec3 forward = math::angles_deg_to_axis(w.angles[0], w.angles[1], w.angles[2])[0];
            const float s = dot(forward, pos.trDelta);
            const auto speed = static_cast<float>(weapon.projectileSpeed);
            // Only the speed along the nose is regulated. With speed 1000 and timeToAccelerate 0.5
            // each step adds 1000 / 0.5 * 0.05 = 100. At or above the limit the push is zero or
            // negative and trims the excess: 1050 gets -50.
            const float push = s < speed ? speed / weapon.timeToAccelerate * 0.05f : speed - s;
            pos.trDelta = add(pos.trDelta, scale(forward, push));
        }
        if (weapon.projectileCurvature > 0.0f) pos.trDelta = add(pos.trDelta, scale(w.curve, 0.05f));
        const bool guided = weapon.guidedMissileType == GUIDED_SIDEWINDER || weapon.guidedMissileType == GUIDED_HELLFIRE;
        // Steering waits until the acceleration time has passed. If the target entity is no longer
        // live, the velocity stays as it is and the missile flies on unguided.
        if (t >= weapon.timeToAccelerate && guided && w.has_target) {
            if (const std::optional<math::Vec3> at =
                    script::entity_origin_if_live(level, w.target.number, w.target.generation)) {
                GuidedFlightCod4 flight{w.origin, pos.trDelta, w.climbed};
                guided_missile_steer_cod4(flight,
                                          {weapon.projectileSpeed, weapon.guidedMissileType, weapon.maxSteeringAccel},
                                          add(*at, w.target_offset));
                pos.trDelta = flight.velocity;
                w.climbed = flight.climbed;
            }
        }
        pos.trBase = add(pos.trBase, scale(pos.trDelta, 0.05f));
        // Turns the model to face the velocity after acceleration, but only when the angles are
        // not already run by another trajectory type.
        if (t >= weapon.timeToAccelerate && w.apos.trType == TrajectoryType::Interpolate) {
            const math::Vec3 angles = vector_to_angles_cod4(pos.trDelta);
            w.angles = angles;
            w.apos = net::Trajectory{TrajectoryType::Interpolate, 0, 0, angles, {}};
        }
    }

    // Free flight of a projectile: drift, then the attractors. Stores.
    void free_flight(MissileRecordCod4& w, const MissileWeaponCod4& weapon) {
        // A missile in the air rests on nothing, so a ground entity from an earlier rest is
        // cleared before any of the returns below.
        w.ground = world::ENTITY_NUM_NONE;
        if (weapon.weaponType != 2 || weapon.guidedMissileType != GUIDED_NONE ||
            (w.drift_flags & MISSILE_NEVER_DRIFTS_COD4) != 0) {
            return store(w);
        }
        // The interval is a float in milliseconds. Non-finite values count as 0 and the rest are
        // clamped before the cast, because converting an out-of-range float to an integer is
        // undefined. The bounds exceed 32 bits, hence the 64-bit comparison that follows.
        const auto interval = static_cast<std::int64_t>(std::isfinite(w.drift_interval) ? std::trunc(
                                  std::clamp(static_cast<double>(w.drift_interval), -4e9, 4e9)) : 0.0);
        if (static_cast<std::int64_t>(now) > static_cast<std::int64_t>(w.pos.trTime) + interval) {
            // The last argument is true only for the first drift, before MISSILE_DRIFTED_COD4 is
            // set.
            w.curve = rocket_destabilize_vector_cod4(cod4.random_ring, w.curve, weapon.destabilizationCurvatureMax,
                                                     (w.drift_flags & MISSILE_DRIFTED_COD4) == 0);
            // Restarts the drift interval, and with it the elapsed time that move derives from
            // trTime and drive_rocket compares with timeToAccelerate.
            w.pos.trTime = now;
            // Seconds to milliseconds: a rate time of 1.5 gives 1500, so after a drift at 1000 the
            // next one comes in the first pass later than 2500.
            w.drift_interval = weapon.destabilizationRateTime * 1000.0f;
            w.drift_flags |= MISSILE_DRIFTED_COD4;
        } else if ((w.drift_flags & MISSILE_DRIFTED_COD4) == 0) {
            return store(w);
        }
        // The curve acts as degrees per second over a 0.05 s step, so a component of 20 turns that
        // angle by 1 degree.
        const math::Vec3 angles = add(w.apos.trBase, scale(w.curve, 0.05f));
        w.apos = net::Trajectory{TrajectoryType::Interpolate, 0, 0, angles, {}};
        w.angles = angles;
        const auto speed = static_cast<float>(weapon.projectileSpeed);
        const math::Vec3 forward = math::angles_deg_to_axis(angles[0], angles[1], angles[2])[0];
        // With this type trajectory_point returns just the base, so from here on it is
        // drive_rocket that carries the missile forward.
        w.pos.trType = TrajectoryType::Interpolate;
        w.pos.trBase = w.origin;
        w.pos.trDelta = scale(forward, speed);
        const float v = length(w.pos.trDelta);
        // Guards the division below against a weapon with no projectile speed. Written as a
        // negation so that NaN also leaves here.
        if (!(v >= 0.00001f)) return store(w);
        const math::Vec3 d = scale(w.pos.trDelta, 1.0f / v);
        math::Vec3 sum{};
        for (AttractorSlot& slot : cod4.attractors) {
            if (slot.kind == ATTRACTOR_FREE) continue;
            math::Vec3 point = slot.origin;
            if (slot.kind == ATTRACTOR_ENTITY) {
                const std::optional<math::Vec3> at =
                    script::entity_origin_if_live(level, slot.entity.number, slot.entity.generation);
                if (!at) {
                    // The slot is shared by all missiles, so freeing it when its entity is gone
                    // also spares those stepped later.
                    slot.kind = ATTRACTOR_FREE;
                    continue;
                }
                point = *at;
            }
            if (const std::optional<math::Vec3> force =
                    missile_attractor_force(slot, sub(point, w.pos.trBase), d, speed)) {
                sum = add(sum, *force);
            }
        }
        if (is_zero(sum)) return store(w);
        // Attractors bend the path but do not change the speed, because the sum is normalised and
        // scaled again. At speed 1000 a sideways force of 2000 adds 2000 * 0.05 = 100, a turn of
        // about 5.7 degrees, and the length returns to 1000.
        const math::Vec3 u = unit_or_zero_cod4(add(w.pos.trDelta, scale(sum, 0.05f)));
        w.pos.trDelta = scale(u, speed);
        w.apos.trBase = vector_to_angles_cod4(u);
        store(w);
    }

    void run(entity::EntityHandle h) {
        level::LevelState& state = *level.state;
        MissileRecordCod4* record = find_missile(cod4, h);
        if (record == nullptr) return;
        // An exploded missile no longer moves or fuses. It only waits until more than
        // MISSILE_REMOVE_AFTER_MS_COD4 has passed, then its record and its entity go together.
        if (record->state == 1) {
            if (static_cast<std::int64_t>(now) - record->explosion_time <= MISSILE_REMOVE_AFTER_MS_COD4) return;
            remove_missile(cod4, h);
            host::WorldRecordHooks hooks(state);
            entity::free_entity(state.table(), hooks, h.number, h.generation);
            return;
        }
        // One that came to rest in an earlier frame without a timed
        // detonation goes off now, after its frame at rest.
        const bool rested = record->explode_next_frame;
        move(*record, h);
        fuse(h, rested);
    }

    void fuse(entity::EntityHandle h, bool rested) {
        // Looked up afresh because move may have removed the missile or put it into state 1, and
        // neither may explode again.
        const MissileRecordCod4* m = find_missile(cod4, h);
        if (m == nullptr || m->state != 0) return;
        // A fuse_time of 0 means no timer. With 3000 it goes off in the first pass whose time is
        // 3000 or later. The rest case needs the flag both before and after the move.
        if ((m->fuse_time > 0 && m->fuse_time <= now) || (rested && m->explode_next_frame)) {
            services.explode(level, h);
        }
    }

    void move(const MissileRecordCod4& record, entity::EntityHandle h) {
        // Works on a copy because services called further down may change the vector that the
        // reference points into. Changes reach the game only through store, so each path that
        // keeps them must end there.
        MissileRecordCod4 w = record;
        // An unknown weapon index skips the movement, but run still checks the fuse afterwards.
        if (w.weapon >= cod4.weapon_cache.entries.size()) return;
        const MissileWeaponCod4 weapon = missile_weapon(cod4.weapon_cache.entries[w.weapon].params.get());

        // A missile resting on something other than the world can lose its support. If neither the
        // world nor an entity lies within 1.635 units against rest_dir, it starts to fall. trTime
        // is set to now, so t is 0 in this step and the actual drop begins in the next frame.
        if (w.pos.trType == TrajectoryType::Stationary && w.ground != world::ENTITY_NUM_WORLD) {
            const math::Vec3 below = sub(w.origin, scale(w.rest_dir, 1.635f));
            const MissileTraceCod4 support = services.trace(level, w, w.origin, below);
            if (!(support.fraction < 1.0f) &&
                !services.entity_along(level, w, w.origin, below, MISSILE_HIT_MASK_COD4)) {
                w.pos = net::Trajectory{TrajectoryType::Gravity, now, 0, w.origin, {}};
            }
        }

        const double t = (static_cast<double>(now) - static_cast<double>(w.pos.trTime)) * 0.001;
        math::Vec3 next{};
        // The motor takes over strictly after motor_start, and Linear trajectories are not motor
        // driven. Everything else follows its trajectory formula.
        if (w.rocket && w.motor_start < now && w.pos.trType != TrajectoryType::Linear) {
            drive_rocket(w, weapon, t);
            next = w.pos.trBase;
        } else {
            next = trajectory_point(w.pos, t);
        }
        // Too small a movement to trace, as with a missile at rest. It is still stored, because
        // the trajectory may have changed above.
        if (length(sub(next, w.origin)) < 0.001f) return store(w);

        MissileTraceCod4 hit = trace_with_entities(level, services, w, w.origin, next);
        const math::Vec3 from = w.origin;
        math::Vec3 end{};
        for (std::size_t i = 0; i < 3; ++i) {
            end[i] = static_cast<float>(static_cast<double>(from[i]) +
                                        static_cast<double>(hit.fraction) *
                                            (static_cast<double>(next[i]) - static_cast<double>(from[i])));
        }
        w.origin = end;

        // Must come before the fraction test below: settle can replace a clear trace by a floor
        // hit just under the grenade, which then goes to impact.
        if (w.grenade) settle(w, weapon, hit, end);
        // Measured to the traced end rather than w.origin, so the height correction made by settle
        // does not count as distance flown.
        if (weapon.projectileActivateDist > 0) w.distance_flown += length(sub(end, from));

        if (!(hit.fraction < 1.0f)) {
            // Without a base velocity there is no flight to drift, and the ground entity is kept.
            // This includes a missile that has just lost its support and falls by gravity alone.
            if (is_zero(w.pos.trDelta)) return store(w);
            return free_flight(w, weapon);
        }
        impact(w, weapon, hit, h, from, t);
    }

    // Puts a grenade exactly on a nearby surface and replaces hit by the probe's result. When the
    // probe finds nothing, the position and the hit stay as they were.
    void settle(MissileRecordCod4& w, const MissileWeaponCod4& weapon, MissileTraceCod4& hit, const math::Vec3& end) {
        bool sticks = false;
        if (weapon.stickiness == 2 || weapon.stickiness == 3) sticks = hit.normal[2] > 0.7f;
        if (weapon.stickiness == 1) sticks = true;
        const bool blocked = hit.fraction < 1.0f;
        if (sticks) {
            if (!blocked) return;
            // The probe starts 0.135 in front of the surface and ends 1.5 behind it along the
            // normal, so it crosses the surface whatever its slope.
            const math::Vec3 start = probe_point(hit.normal, end, 0.135f);
            const math::Vec3 stop = probe_point(hit.normal, end, -1.5f);
            const MissileTraceCod4 probe = services.trace(level, w, start, stop);
            if (!(probe.fraction < 1.0f)) return;
            const math::Vec3 placed = stick_missile_cod4(start, stop, probe);
            w.origin = placed;
            w.pos.trBase = placed;
            hit = probe;
            return;
        }
        // A steep surface, more than about 45 degrees from level, is left as an ordinary hit. A
        // clear path goes on to the floor probe.
        if (blocked && !(hit.normal[2] > 0.7f)) return;
        const math::Vec3 start{end[0], end[1], end[2] + 0.135f};
        const math::Vec3 stop{end[0], end[1], end[2] - 1.5f};
        const MissileTraceCod4 probe = services.trace(level, w, start, stop);
        if (!(probe.fraction < 1.0f)) return;
        // Keeps the grenade 1.5 above the floor. With end z 10 and a floor at 9, the probe runs
        // from 10.135 to 8.5, probe_z is 9, the origin becomes 10.5 and moved is 0.5. The
        // trajectory base gets the same shift, so the next frame does not undo it.
        const float probe_z = start[2] + probe.fraction * (stop[2] - start[2]);
        const float moved = (probe_z + 1.5f) - w.origin[2];
        w.origin[2] = probe_z + 1.5f;
        w.pos.trBase[2] += moved;
        hit = probe;
    }

    void impact(MissileRecordCod4& w, const MissileWeaponCod4& weapon, const MissileTraceCod4& hit,
                entity::EntityHandle h, const math::Vec3& from, double t) {
        level::LevelState& state = *level.state;
        // The working copy is stored before anything else, since the lookups and services below
        // work on the record and not on w.
        store(w);
        // Such a surface swallows the missile: it dies without an explosion, an event or damage.
        if ((hit.surface_flags & MISSILE_VANISH_SURFACE_COD4) != 0) return missile_death_cod4(level, h);
        MissileRecordCod4* m = find_missile(cod4, h);
        if (m == nullptr) return;
        // Five bits from bit 20 hold the surface number, so flags of 0x700000 give 7.
        m->surface = (hit.surface_flags >> 20) & 0x1Fu;
        const bool armed = weapon.projectileActivateDist <= 0 ||
                           m->distance_flown >= static_cast<float>(weapon.projectileActivateDist);
        const bool explodes = weapon.projImpactExplode && armed;
        std::string mod = "MOD_IMPACT";
        std::string splash_mod;
        std::int32_t kind = weapon.projExplosionType;
        if (explodes) {
            mod = m->rocket ? "MOD_PROJECTILE" : "MOD_GRENADE";
            splash_mod = mod + "_SPLASH";
        } else if (!armed) {
            kind = MISSILE_DUD_KIND_COD4;
            // So far below zero that no later flight can reach the activation distance: once a
            // dud, the missile stays one.
            m->distance_flown = -1e10f;
        }
        const std::uint32_t e = hit.entity;
        const math::Vec3 v = impact_velocity(m->pos, t);
        // For weaponType 1 a direct hit hurts only above 400 units per second, so a slowly rolling
        // one does no impact damage. Other types hurt at any speed.
        const bool impact_hurts = weapon.damage != 0 && (weapon.weaponType != 1 || length(v) > 400.0f);
        // Owner and position are taken now, because the damage calls below may remove the record.
        const std::optional<std::uint32_t> owner = missile_owner_cod4(cod4, h);
        const math::Vec3 point = m->origin;

        // Entity numbers below 64 are clients. One that cannot take damage falls to the other
        // branch, where it is not hurt but still stops the missile.
        if (e < 64 && e < cod4.client_records.size() && services.client_takes_damage(level, e)) {
            if (owner && impact_hurts) {
                PlayerHitCod4 damage;
                damage.victim = e;
                damage.attacker = *owner;
                damage.inflictor = h;
                damage.weapon = m->weapon;
                damage.damage = weapon.damage;
                damage.means_of_death = mod;
                damage.direction = v;
                damage.point = point;
                services.damage_player(level, damage);
            }
            m = find_missile(cod4, h);
            if (m == nullptr) return;
            if (!explodes) {
                MissileTraceCod4 bounce = hit;
                // A hit on a player may carry no surface flags, so the bounce is given surface
                // number 7 in the bits that impact reads above.
                if (bounce.surface_flags == 0) bounce.surface_flags = 0x700000;
                services.impact_check(level, *m, bounce);
                if ((m = find_missile(cod4, h)) != nullptr) store(*m);
                return;
            }
        } else {
            if (e >= 64 && e != world::ENTITY_NUM_WORLD && e != world::ENTITY_NUM_NONE) {
                if (const std::optional<entity::EntityHandle> target = services.damageable(level, e)) {
                    if (impact_hurts) services.damage_entity(level, *target, owner, weapon.damage, mod, v, point);
                    m = find_missile(cod4, h);
                    if (m == nullptr) return;
                }
            }
            // Only grenades bounce here. Any other missile that does not explode goes on to
            // explode_at and ends there.
            if (m->grenade && !explodes) {
                services.impact_check(level, *m, hit);
                if ((m = find_missile(cod4, h)) == nullptr) return;
                // A grenade with an activation distance that has come to rest is retired: it sends
                // the rest event and enters state 1 without exploding, so the usual wait removes
                // it.
                if (weapon.projectileActivateDist > 0 && m->pos.trType == TrajectoryType::Stationary) {
                    add_missile_entity_event(state, h, MISSILE_REST_EVENT_COD4,
                                             static_cast<std::int32_t>(combat::dir_to_byte(hit.normal)));
                    m->state = 1;
                    m->explosion_time = now;
                }
                store(*m);
                return;
            }
        }
        explode_at(weapon, hit, h, from, explodes, kind, owner, mod, splash_mod, v);
    }

    // Ends the missile at its impact point. When explodes is false it still sends the event and
    // enters state 1, but returns before any splash or flash.
    void explode_at(const MissileWeaponCod4& weapon, const MissileTraceCod4& hit,
                    entity::EntityHandle h, const math::Vec3& from, bool explodes, std::int32_t kind,
                    std::optional<std::uint32_t> owner, const std::string& mod, const std::string& splash_mod,
                    const math::Vec3& velocity) {
        level::LevelState& state = *level.state;
        const std::uint32_t e = hit.entity;
        if (explodes && weapon.damage != 0) {
            // A struck vehicle takes direct damage here, before the splash. The impact branch has
            // already offered the same entity number to damageable.
            for (const HelicopterCod4& v : cod4.vehicles) {
                if (v.entity.number != e) continue;
                const MissileRecordCod4* struck = find_missile(cod4, h);
                if (struck == nullptr) return;
                services.damage_vehicle(level, MissileVehicleHitCod4{v.entity, owner, weapon.projExplosionType,
                                                                     weapon.damage, mod, velocity, struck->origin});
                break;
            }
        }
        MissileRecordCod4* found = find_missile(cod4, h);
        if (found == nullptr) return;
        MissileRecordCod4& record = *found;
        // A kind without an event is merely silent. The missile still ends and does its damage.
        if (const std::optional<std::int32_t> event = missile_explosion_event_cod4(kind, e, hit.all_solid)) {
            const math::Vec3 normal = weapon.projExplosionEffectForceNormalUp ? math::Vec3{0.0f, 0.0f, 1.0f} : hit.normal;
            add_missile_entity_event(state, h, *event, static_cast<std::int32_t>(combat::dir_to_byte(normal)));
        }
        // Position and weapon index are copied out because the record may be gone once
        // radius_damage has run.
        const math::Vec3 end = record.origin;
        // State 1 is stored before any splash is dealt, so the fuse check after this move finds
        // the missile already finished.
        record.state = 1;
        record.explosion_time = now;
        record.pos = net::Trajectory{TrajectoryType::Stationary, 0, 0, end, {}};
        // Sets bit 0x20 and flips bit 0x2 rather than clearing it: 0x2 becomes 0x20, but 0 becomes
        // 0x22. Running this twice would flip it back, so it must happen once per missile.
        record.flags = (record.flags | 0x20u) ^ 0x2u;
        const std::uint32_t weapon_index = record.weapon;
        store(record);
        queue_missile_notify(state, h, "death");
        if (!explodes) return;
        // Splash needs an owner to credit. Without one the radius damage and the script notify are
        // skipped, while a flashbang still goes off.
        if (weapon.explosionInnerDamage != 0 && owner) {
            MissileSplashCod4 splash;
            splash.point = end;
            splash.inner_damage = weapon.explosionInnerDamage;
            splash.outer_damage = weapon.explosionOuterDamage;
            splash.radius = static_cast<float>(std::max(weapon.explosionRadius, 1));
            // Compared as a cosine: 60 degrees gives 0.5 and 90 gives 0. From 180 up, -1 takes in
            // every direction, so there is no cone limit.
            splash.cone_cos = weapon.damageConeAngle < 180.0f
                                  ? static_cast<float>(std::cos(static_cast<double>(weapon.damageConeAngle) *
                                                                0.017453292519943295))
                                  : -1.0f;
            splash.direction = unit_or_zero_cod4(sub(end, from));
            splash.entity_hit = e;
            splash.missile = h;
            splash.owner = *owner;
            splash.weapon = weapon_index;
            splash.means_of_death = splash_mod;
            services.radius_damage(level, splash);
            if (const std::optional<entity::EntityHandle> client = host::live_client_handle(state, *owner)) {
                gsc::vm::ThrowawayCtx scratch(level.vm);
                queue_missile_notify(state, *client, "projectile_impact",
                                     projectile_impact_args_cod4(scratch.ctx, weapon.name, weapon.explosionRadius, end));
            }
        }
        if (kind == 2) {
            services.flashbang(level, end, static_cast<float>(weapon.explosionRadius),
                               static_cast<float>(weapon.explosionRadiusMin), owner, splash_mod);
        }
    }
};

}  // namespace

MissileTraceCod4 CombatMissileServicesCod4::trace(script::Level& level, const MissileRecordCod4& missile,
                                                  const math::Vec3& start, const math::Vec3& end) {
    const HostState& cod4 = cod4_host_state(*level.state);
    // Without a loaded trace world the result is a default one. Otherwise only the world and brush
    // models are traced; other entities come from entity_along.
    if (!cod4.trace_world) return {};
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4.brush_models);
    const host::Cod4TraceContext context{*cod4.trace_world, {}, models};
    const host::Cod4TraceResult r =
        host::cod4_trace(context, start, end, {}, {}, missile.entity.number, MISSILE_TRACE_MASK_COD4);
    return {r.fraction, r.normal, r.surface_flags, r.entity, r.start_solid, r.all_solid};
}

void CombatMissileServicesCod4::damage_player(script::Level& level, const PlayerHitCod4& hit) {
    damage_player_cod4(level, running_level_steps_cod4(), hit);
}

void CombatMissileServicesCod4::damage_entity(script::Level& level, entity::EntityHandle target,
                                              std::optional<std::uint32_t> owner, std::int32_t damage,
                                              const std::string& means_of_death, const math::Vec3& direction,
                                              const math::Vec3& point) {
    EntityDamageArgsCod4 args;
    args.damage = damage;
    args.texts.means_of_death = means_of_death;
    args.direction = direction;
    args.point = point;
    apply_damage_cod4(level, target, owner, args);
}

bool CombatMissileServicesCod4::client_takes_damage(script::Level& level, std::uint32_t client) {
    const level::LevelState& state = *level.state;
    const HostState& cod4 = cod4_host_state(*level.state);
    // Host records and level records are separate lists, so the index is checked against both. An
    // empty slot counts as not damageable.
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return false;
    return client < state.clients.records.size() && state.clients.records[client].can_be_damaged;
}

MissilePassServicesCod4& default_missile_pass_services_cod4() {
    // One instance shared by all callers, built on the first call and alive until the program
    // ends.
    static CombatMissileServicesCod4 services;
    return services;
}

std::optional<std::int32_t> missile_explosion_event_cod4(std::int32_t kind, std::uint32_t entity_hit, bool all_solid) {
    static constexpr std::int32_t NONE = -1;
    static constexpr std::int32_t TABLE[7][2] = {{45, 45}, {46, 47}, {48, 48}, {49, 50}, {52, 52}, {NONE, NONE}, {45, 45}};
    if (kind < 0 || kind > 6) return std::nullopt;
    // Column 0 is for a hit on a non-client while the trace was not entirely in solid, column 1
    // for the rest. Kind 1 gives 46 on entity 70 but 47 on client 3. Kind 5 and kinds outside 0 to
    // 6 give no event.
    const std::int32_t event = TABLE[kind][entity_hit >= 64 && !all_solid ? 0 : 1];
    if (event == NONE) return std::nullopt;
    return event;
}

math::Vec3 stick_missile_cod4(const math::Vec3& probe_start, const math::Vec3& probe_end,
                              const MissileTraceCod4& probe) {
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = math::missile_helper_b_cod4(probe.fraction, probe_start[i], probe_end[i]);
    }
    return out;
}

void missile_death_cod4(script::Level& level, entity::EntityHandle missile) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // With the record gone, the rest of the current step finds nothing and stops. The entity is
    // only listed for freeing, not freed here, while its death notify is pending.
    remove_missile(cod4, missile);
    queue_missile_notify(state, missile, "death");
    cod4.frame.entities_to_free.push_back(missile);
}

void missile_pass_cod4(script::Level& level, MissilePassServicesCod4& services) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    const entity::EntityTable& table = state.table();
    // Runs first, so that requests and steps do not act on records whose entity was deleted or
    // whose number was reused.
    std::erase_if(cod4.missiles, [&](const MissileRecordCod4& m) {
        const entity::GameEntity* e = table.get(m.entity.number, m.entity.generation);
        return e == nullptr || e->deleted != 0;
    });

    // The list is emptied before it is served, so requests raised by these explosions wait for the
    // next pass instead of disturbing this loop.
    const std::vector<ExplosionRequestCod4> requests = std::exchange(cod4.explosion_requests, {});
    for (const ExplosionRequestCod4& r : requests) {
        // An end entry stops the loop, and whatever followed it is dropped, because the list was
        // already emptied.
        if (r.end) break;
        if (MissileRecordCod4* m = find_missile(cod4, r.missile); m != nullptr) {
            if (r.owner) {
                // Bit 1 marks override_owner as valid, so the two are set together.
                m->owner_override |= 1u;
                m->override_owner = *r.owner;
            }
            // An owner kind of 2 leaves the recorded owner unchanged.
            if (r.owner_kind != 2) {
                m->owner_kind = r.owner_kind;
                m->owner = r.owner_client;
            }
        }
        services.explode(level, r.missile);
    }

    // Handles are copied because steps may erase records. One removed by an earlier step is
    // skipped by the lookup in run, and one added meanwhile waits for the next pass.
    std::vector<entity::EntityHandle> order;
    order.reserve(cod4.missiles.size());
    for (const MissileRecordCod4& m : cod4.missiles) order.push_back(m.entity);
    // The order decides which missile deals damage first, so it follows entity numbers and not the
    // order of the records.
    std::stable_sort(order.begin(), order.end(),
                     [](const entity::EntityHandle& a, const entity::EntityHandle& b) { return a.number < b.number; });
    MissileStep step{level, cod4, services, state.level_clock.time};
    for (const entity::EntityHandle h : order) step.run(h);
}

}  // namespace brov::game::cod4

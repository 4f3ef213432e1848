/*
 * Runs a vehicle's think: gathers occupants, script fields, cvars and the other vehicles into a
 * command and a world view, steps the physics, then applies damage, heat, firing, turret, sound
 * and links. `publish` is the bridge from the physics state to the record that the sounds, extras
 * and entity fields are taken from. Calls out of this code may change the registry, so the record
 * is looked up again through `registered` after them. Notifies and entity events are queued, not
 * run on the spot. Two entry points share the work: one for vehicles with a due time, one for
 * those flagged to think every frame.
 */
#include "game/vehicle/think.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "game/combat/temp_entities.h"
#include "game/entity/live_handle.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/teams.h"
#include "game/vehicle/die.h"
#include "game/vehicle/fire.h"
#include "game/vehicle/jolt.h"
#include "game/vehicle/physics.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/spawn.h"
#include "game/vehicle/turret_pose.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_trace.h"
#include "game/weapon/level_weapons.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using math::Vec3;

// Indexes into `seats`, whose entries are client numbers. Seat 0 is not the driver's, and the
// search for occupants of other vehicles starts at 1.
constexpr std::size_t DRIVER_SEAT = 1;
constexpr std::size_t GUNNER_SEAT = 2;
// Taken off once per think, not by measured time, so a cooldown of 200 is used up in four thinks
// however far apart they are.
constexpr std::int32_t COOLDOWN_STEP_MS = 50;
constexpr std::int32_t FLASH_STEP_MS = 50;
// Heat for each think with the horn sounding. Cooling of 0.01 comes off first, so the net gain is
// 0.03 after the first think, and about 33 thinks of horn bring the heat from 0 to 1. Falling back
// to 0.5 then takes about 50 quiet thinks.
constexpr float HORN_HEAT = 0.04f;
constexpr float JEEP_COOLING = 0.01f;

// An Int as it is, a Float truncated and saturated (NaN 0), anything else 0.
std::int32_t int_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    const std::optional<Value> v = script_field(host, ctx, h, name);
    if (!v) return 0;
    if (v->is_int()) return v->as_int();
    if (v->is_float()) return truncate_saturating(v->as_float());
    return 0;
}

// A missing field and one that is not a number both read as 0.
float float_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, std::string_view name) {
    const std::optional<Value> v = script_field(host, ctx, h, name);
    return v && v->is_number() ? v->as_f32() : 0.0f;
}

// Index 0 means no weapon, so slot 0 of the table is never returned. A missing table, an index
// past its end and an empty slot give null too; otherwise the pointer is into the table, which
// keeps ownership.
const weapon::WeaponDef* weapon_at(const host::GameHost& host, std::uint64_t index) {
    if (index == 0 || !host.assets.weapons) return nullptr;
    const weapon::WeaponTable& table = host.assets.weapons->slots;
    if (index >= table.size() || !table[index]) return nullptr;
    return &*table[index];
}

// The seat's client number is itself the index of the input row. Null stands alike for an empty
// seat, a client without a row and a row without presence, so callers need a single test. The
// pointer is into the caller's inputs and stays good when the vehicle record changes.
const DriveInputRow* row_of(const DriveInputs& inputs, const std::optional<std::uint64_t>& seat) {
    if (!seat || *seat >= inputs.size()) return nullptr;
    const DriveInputRow& row = inputs[*seat];
    return row.presence ? &row : nullptr;
}

// Compared exactly, without a tolerance, so the smallest change relinks the entity. A NaN
// component counts as different.
bool same(const Vec3& a, const Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Only appends to the queue. No script runs here, so a notify cannot change the vehicle in the
// middle of its think.
void notify(host::GameHost& host, EntityHandle receiver, std::string event, std::vector<Value> args = {}) {
    host.script.pending_notifies.push_back({std::move(event), receiver, std::move(args)});
}

bool occupies_any_vehicle(const VehicleWorld& world, std::uint64_t client) {
    for (const auto& [h, v] : world.vehicles) {
        for (std::size_t s = 1; s < SEAT_COUNT; ++s) {
            if (v.seats[s] == client) return true;
        }
    }
    return false;
}

// Copies the physics results into the record and its extras. It has to come after the last physics
// or turret change of a think and before `run_sounds`, which reads the new `forward_speed`.
void publish(Vehicle& v) {
    const PhysicsState& ps = v.physics;
    v.origin = ps.published.origin;
    v.angles = ps.published.angles;
    v.extras.angles2 = {ps.turret_pitch, ps.turret_yaw, ps.gunner_pitch};
    v.extras.origin2 = {static_cast<float>(ps.body_pitch_byte), ps.gunner_yaw,
                        static_cast<float>(ps.body_roll_byte)};
    v.extras.leanf = ps.wheel_steer;
    v.extras.time = ps.texture_scroll;
    v.extras.time2 = ps.suspension;
    v.speed = ps.speed;
    v.forward_speed = ps.published.local_velocity[0];
    v.velocity = ps.published.velocity;
    // Cleared with each publish, so the turret spin loop ends by itself; `run_sounds` sets it
    // again while the turret turns.
    v.extras.loopSound = 0;
}

void relink(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, Vehicle& v,
            VehicleThinkServices& services) {
    // Both values are taken before the first field write, so that writing "origin" cannot alter
    // the angles written after it.
    const Vec3 origin = v.origin;
    const Vec3 angles = v.angles;
    services.set_field(host, ctx, handle, "origin", Value::vector(origin));
    services.set_field(host, ctx, handle, "angles", Value::vector(angles));
    link_vehicle_collision(host, handle);
    link_vehicle_entity(host, ctx, handle);
}

// A missing record is an internal error and not a skip, so callers must know that the entity is a
// vehicle. Repeating the lookup after calls that may touch the registry avoids holding on to an
// old reference.
Vehicle& registered(host::GameHost& host, EntityHandle handle) {
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) internal_error("vehicle think of an entity not in the registry");
    return it->second;
}

enum class HeatChange : std::uint8_t { None, Overheated, Cooled };

// Heat of 1 overheats; 0.5 or less clears the flag again.
HeatChange overheat_transition(float heat, bool& overheated) {
    // Two thresholds keep the flag from flickering: heat 1.0 sets it, 0.7 on the way down leaves
    // it set, 0.5 clears it. A change is returned only in the think where it happens, so its event
    // is sent once.
    if (heat >= 1.0f && !overheated) {
        overheated = true;
        return HeatChange::Overheated;
    }
    if (overheated && heat <= 0.5f) {
        overheated = false;
        return HeatChange::Cooled;
    }
    return HeatChange::None;
}

// The result can dip under zero for one think: 0.005 at a rate of 0.01 gives -0.005, and the next
// call returns 0.
float cooled(float heat, float rate) { return heat > 0.0f ? heat - rate : 0.0f; }

// Collects what a think has to announce while the record is still being worked on. It is sent only
// after the vehicle has been relinked at its new place.
struct ThinkEvents {
    std::vector<std::pair<std::int32_t, std::int32_t>> stop_sounds;
    std::uint32_t overheats = 0;
    std::vector<std::string> fire_notifies;
    bool gunner_overheating = false;
};

// Sets the sound channels from the state just published. A channel without a sound entity is left
// alone, and one that is switched off keeps its old sounds and blend.
void run_sounds(Vehicle& v, const VehicleInfo& def, std::int32_t health, bool capturing, ThinkEvents& events) {
    const PhysicsState& ps = v.physics;
    const bool driver_seated = v.seats[DRIVER_SEAT].has_value();
    const bool engine_sound = v.flags[ENGINE_SOUND_FLAG] != 0;
    SoundChannel& idle = v.sound_channels[IDLE_CHANNEL];
    if (v.sound_entities[IDLE_CHANNEL]) {
        // Capturing silences the idle sound but is not asked about for the engine sound below.
        idle.on = (!capturing && driver_seated && health > 0 && engine_sound) ? 1 : 0;
        if (idle.on != 0) {
            idle.sound_a = def.sound_indexes[LOW_IDLE_SND];
            idle.sound_b = def.sound_indexes[HIGH_IDLE_SND];
            idle.blend = ps.idle_blend;
        }
    }
    SoundChannel& engine = v.sound_channels[ENGINE_CHANNEL];
    if (v.sound_entities[ENGINE_CHANNEL]) {
        if (health <= 0) {
            engine.on = 0;
        } else {
            const bool standing_empty = std::fabs(v.forward_speed) < 0.1f && !driver_seated;
            // A vehicle with an idle channel gets the engine sound only once its blend leaves 0.
            // One without an idle channel has to use the engine sound for standing too, unless it
            // stands empty: no driver and a speed under 0.1.
            engine.on = (engine_sound && (!v.sound_entities[IDLE_CHANNEL] || ps.engine_blend != 0.0f) &&
                         !standing_empty)
                            ? 1
                            : 0;
            if (engine.on != 0) {
                engine.sound_a = def.sound_indexes[LOW_ENGINE_SND];
                engine.sound_b = def.sound_indexes[HIGH_ENGINE_SND];
                engine.blend = ps.engine_blend;
            }
        }
    }
    if (health > 0) {
        // Turning is a loop carried in the extras for as long as it lasts, while stopping is a
        // single event. A sound index of 0 means that the definition has none.
        if (ps.turret_state == VehicleTurretState::Turning && def.sound_indexes[TURRET_SPIN_SND] != 0) {
            v.extras.loopSound = def.sound_indexes[TURRET_SPIN_SND];
        } else if (ps.turret_state == VehicleTurretState::Stopped && def.sound_indexes[TURRET_STOP_SND] != 0) {
            events.stop_sounds.push_back({EVENT_PLAY_SOUND, static_cast<std::int32_t>(def.sound_indexes[TURRET_STOP_SND])});
        }
    }
    struct Loop {
        std::size_t channel;
        bool named;
        // A reference into the fire state, so the countdown in the loop below lasts beyond this
        // call.
        std::int32_t& flash;
        std::uint32_t loop;
        std::uint32_t stop;
    };
    const Loop loops[2] = {
        {ALT_FIRE_CHANNEL, !def.turret_alt_weapon.empty(), v.fire.alt_flash, v.fire_sounds[0], v.fire_sounds[1]},
        {GUNNER_FIRE_CHANNEL, !def.turret_gunner_weapon.empty(), v.fire.gunner_flash, v.fire_sounds[2],
         v.fire_sounds[3]},
    };
    for (const Loop& l : loops) {
        if (!v.sound_entities[l.channel] || !l.named) continue;
        SoundChannel& ch = v.sound_channels[l.channel];
        // Flash time keeps the firing loop alive between shots. From 100 the loop plays in two
        // thinks, 100 to 50 and 50 to 0; the second also queues the stop sound, and the third
        // switches the channel off. With no health left the channel goes off at once, without a
        // stop sound.
        if (health > 0 && l.flash > 0) {
            ch.on = l.loop != 0 ? 1 : 0;
            ch.sound_a = l.loop;
            l.flash -= FLASH_STEP_MS;
            if (l.flash <= 0 && l.stop != 0) {
                events.stop_sounds.push_back({EVENT_PLAY_SOUND, static_cast<std::int32_t>(l.stop)});
            }
        } else {
            ch.on = 0;
        }
    }
}

}  // namespace

void LevelVehicleThinkServices::exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client) {
    // Get-out 0 unlinks at once, so no spot is searched and the box is unused.
    vehicle_exit_seat(host, ctx, client, false, Vec3{}, ExitBox{});
}

damage::NotifyList LevelVehicleThinkServices::collision_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                          EntityHandle vehicle, const Vec3& direction,
                                                          const Vec3& point, std::int32_t damage) {
    // One handle fills all three entity arguments: a collision names no other entity as the source
    // of the damage.
    return apply_vehicle_damage(host, ctx, vehicle, vehicle, vehicle, direction, point, damage, false, "MOD_COLLISION");
}

void LevelVehicleThinkServices::set_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                     std::string_view name, const Value& value) {
    set_vehicle_field(host, ctx, vehicle, name, value);
}

std::optional<AimTarget> LevelVehicleThinkServices::turret_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                             EntityHandle vehicle, float pitch, float yaw,
                                                             bool aiming) {
    // A status of None becomes an empty optional, so the think can set both the aim and the target
    // flag from the mere presence of a result.
    const AimTarget target = vehicle_turret_target(host, ctx, vehicle, pitch, yaw, aiming);
    if (target.status == AimStatus::None) return std::nullopt;
    return target;
}

void LevelVehicleThinkServices::physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def,
                                        const WorldView& view, const DriveCommand& cmd) {
    vehicle_physics_step(result, ps, def, view, cmd);
}

void LevelVehicleThinkServices::person_contact(host::GameHost& host, EntityHandle vehicle, const PersonContact& contact) {
    // Copied so that the vehicle's handle can be filled in, as the caller's contact is const. The
    // contact is only queued here; nothing happens to the person yet.
    PersonContact kept = contact;
    kept.vehicle = vehicle;
    host.vehicles.person_contacts.push_back(kept);
}

// The level's services do nothing with the state. The hook lets another implementation see the
// published physics after each step.
void LevelVehicleThinkServices::frame_state(host::GameHost&, const VehicleFrameState&) {}

VehicleThinkServices& default_vehicle_think_services() {
    // One instance for all callers, built at the first call and owned by this function.
    static LevelVehicleThinkServices services;
    return services;
}

// Lists the players on foot, whom the physics may touch. Clients in this vehicle or in another one
// are left out, as are slots without a live entity. A client number doubles as the entity number.
std::vector<FreePlayer> collect_free_players(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const Vehicle& self) {
    std::vector<FreePlayer> out;
    const std::size_t n = std::min<std::size_t>(host.clients.records.size(), host.clients.slot_limit);
    for (std::size_t c = 0; c < n; ++c) {
        if (!host.clients.records[c].in_use()) continue;
        // Compared as optionals, so an empty seat does not match client 0.
        if (std::find(self.seats.begin(), self.seats.end(), std::optional<std::uint64_t>(c)) != self.seats.end()) {
            continue;
        }
        if (occupies_any_vehicle(host.vehicles, c)) continue;
        const std::optional<EntityHandle> h = entity::live_handle_at(host.table(), static_cast<std::uint32_t>(c));
        if (!h) continue;
        const entity::GameEntity* e = host.table().get(h->number, h->generation);
        const std::optional<Value> origin = script_field(host, ctx, *h, "origin");
        FreePlayer p;
        p.number = static_cast<std::uint32_t>(c);
        p.origin = origin && origin->kind() == gsc::ValueKind::Vector ? origin->as_vector() : Vec3{};
        p.mins = e->mins;
        p.maxs = e->maxs;
        out.push_back(p);
    }
    return out;
}

// Takes place and velocity from the record, where `publish` and the pushes leave them, whereas
// `collect_other_vehicle_motion` reads the physics state directly. A nonzero jolt strength marks a
// body that is being jolted.
std::vector<VehicleBody> collect_other_vehicle_bodies(const VehicleWorld& world, EntityHandle self) {
    std::vector<VehicleBody> out;
    for (const auto& [h, v] : world.vehicles) {
        if (h == self) continue;
        out.push_back({h.number, v.origin, info_of(world, v).max_speed, v.velocity,
                       v.physics.jolt.strength != 0.0f});
    }
    return out;
}

std::vector<VehicleMotion> collect_other_vehicle_motion(const VehicleWorld& world, EntityHandle self) {
    std::vector<VehicleMotion> out;
    for (const auto& [h, v] : world.vehicles) {
        if (h == self) continue;
        out.push_back({h.number, v.physics.published.origin, v.physics.published.velocity,
                       vehicle_at_rest(v.physics.published)});
    }
    return out;
}

// One full think. The vehicle must be in the registry at the start, and again after each service
// call that is followed by a lookup. The first think with a collision world only settles the
// vehicle and returns; later ones run physics, damage, heat and fire, turret, publish, sounds,
// relink, then the queued events and pushes. The order matters: physics and turret write what
// `publish` copies, and the sounds read that copy.
void vehicle_think(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle, const DriveInputs& inputs,
                   VehicleThinkServices& services) {
    // Occupants who are no longer players in the game leave first.
    for (const std::uint64_t client : collect_vehicle_entity_numbers(registered(host, handle).seats)) {
        if (client >= host.clients.records.size() || !host.clients.records[client].in_use())
            services.exit_seat(host, ctx, client);
    }
    // Read after the exits above and not const, because collision damage further down can change
    // it.
    std::int32_t health = int_field(host, ctx, handle, "health");
    const bool capturing = int_field(host, ctx, handle, "capturing") != 0;
    const float close_speed = float_field(host, ctx, handle, "closespeed");
    const float harc = float_field(host, ctx, handle, "harc");
    const world::CollisionWorld* cw = host.geometry.collision_world;
    const Cvar* scroll = cvar_find(host.cvars(), "g_vehicleTexScrollScale");
    const float scroll_scale = scroll ? static_cast<float>(parse_float_lenient(scroll->value)) : 0.0f;
    const Cvar* horns = cvar_find(host.cvars(), "g_vehicleHorns");
    // Horns are on by default: only a cvar of exactly "0" turns them off, and a missing cvar
    // leaves them on.
    const bool horns_on = !(horns && horns->value == "0");

    Vehicle& v = registered(host, handle);
    const VehicleInfo& def = info_of(host.vehicles, v);
    Vec3 bounds = def.maxs;
    // The collision map's box replaces the definition's only when its model number exists in this
    // world; otherwise the definition's size stands.
    if (v.has_collmap != 0 && cw != nullptr && v.collmap_model < cw->submodels.size()) {
        bounds = cw->submodels[v.collmap_model].maxs;
    }
    // The three lists are taken before the step, so the physics works against one fixed picture of
    // the others. The vehicle itself and its own occupants are not in it.
    const std::vector<FreePlayer> players = collect_free_players(host, ctx, v);
    const std::vector<VehicleBody> bodies = collect_other_vehicle_bodies(host.vehicles, handle);
    const std::vector<VehicleMotion> motions = collect_other_vehicle_motion(host.vehicles, handle);

    // Saved before anything below writes the extras, so it holds what the last think left.
    v.prev_extras = v.extras;
    const DriveInputRow* driver = row_of(inputs, v.seats[DRIVER_SEAT]);
    const DriveInputRow* gunner = row_of(inputs, v.seats[GUNNER_SEAT]);
    DriveCommand cmd;
    if (gunner != nullptr) {
        cmd.gunner_present = 1;
        cmd.gunner_view = gunner->view;
    }
    if (driver != nullptr) {
        cmd.driver_buttons = driver->buttons;
        cmd.driver_view = driver->view;
        cmd.forward_move = driver->forward_move;
        cmd.right_move = driver->right_move;
        cmd.up_move = driver->up_move;
        cmd.driver_aiming = driver->aiming;
        cmd.driver_presence = 0;
    }
    const std::int32_t now = host.level_clock.time;
    cmd.level_time = now;
    cmd.health = health;
    cmd.close_speed = close_speed;
    cmd.harc = harc;
    cmd.bounds_maxs = bounds;
    cmd.tex_scroll_scale = scroll_scale;
    cmd.every_frame = v.flags[EVERY_FRAME_FLAG];
    cmd.capturing = capturing ? 1 : 0;
    cmd.has_collmap = v.has_collmap != 0 ? 1 : 0;
    cmd.horns_enabled = horns_on;
    // The flag as the previous think left it. The heat check comes later, so an overheat found
    // there reaches the physics and turret steps one think later.
    cmd.alt_overheated = v.fire.alt_overheated;

    WorldView view;
    view.entity_number = handle.number;
    view.pass = world::TracePass::of_entity(handle.number);
    view.world = cw;
    view.players = players;
    view.bodies = bodies;
    view.motions = motions;

    const Vec3 origin_before = v.origin;
    const Vec3 angles_before = v.angles;
    const bool four_wheel = is_type(def, VehicleType::FourWheel);
    StepResult result;
    // Without a collision world there is nothing to step against. The result stays at its
    // defaults, and heat, firing, turret and sounds still run.
    if (cw == nullptr) {
        v.flags[INITIALISED_FLAG] = 1;
    } else if (v.flags[INITIALISED_FLAG] == 0) {
        // The first think only puts the vehicle on the ground and shows it
        // there.
        if (four_wheel || is_type(def, VehicleType::Tank)) {
            settle_wheels(v.physics, def.type, def.suspension_travel, view, v.flags[EVERY_FRAME_FLAG] != 0);
        }
        // The previous pose is made equal to the settled one, so the drop from the spawn point to
        // the ground does not appear as motion.
        v.physics.published.prev_origin = v.physics.published.origin;
        v.physics.published.prev_angles = v.physics.published.angles;
        // Jolts queued before the vehicle has settled are dropped, not applied late.
        v.pending_jolts.clear();
        v.flags[INITIALISED_FLAG] = 1;
        publish(v);
        if (!same(v.origin, origin_before) || !same(v.angles, angles_before)) relink(host, ctx, handle, v, services);
        return;
    } else {
        // The queue is emptied before the jolts are applied, and that happens before the step, so
        // this step already moves with them.
        const std::vector<PendingJolt> jolts = std::exchange(v.pending_jolts, {});
        for (const PendingJolt& j : jolts) {
            // Points from the jolt to the vehicle, so it is pushed away: with the origin at (10,
            // 0, 0) and the jolt at (0, 0, 0) the direction is (1, 0, 0).
            const Vec3 d{v.origin[0] - j.point[0], v.origin[1] - j.point[1], v.origin[2] - j.point[2]};
            jolt_vehicle(v.physics, def, normalize_vec3_len(d), j.strength, j.speed_factor, j.accel_limit, now);
        }
        services.physics_step(result, v.physics, def, view, cmd);
    }
    services.frame_state(host, {v.physics.published, handle.number, now, v.physics.jolt});

    // Collision damage may kill the vehicle or move its occupants, so the
    // record is looked up again after it.
    const Cvar* damage_cvar = cvar_find(host.cvars(), "g_vehicleEnableCollisionDamage");
    const bool collision_damage = damage_cvar && parse_int_lenient(damage_cvar->value) != 0;
    bool damaged = false;
    for (const CollisionReport& r : result.collisions) {
        const Vec3 dir = normalize_vec3_len(r.contact_normal);
        // Reports whether the damage code returned any events, not whether health was lost. The
        // events are queued for the vehicle itself.
        const auto deliver = [&](std::int32_t amount) {
            damage::NotifyList list = services.collision_damage(host, ctx, handle, dir, r.contact_point, amount);
            for (damage::Notify& n : list) notify(host, handle, std::move(n.event), std::move(n.args));
            return !list.empty();
        };
        if (collision_damage && r.damages != 0) damaged |= deliver(r.damage);
        // A fatal collision is delivered even when the cvar turns collision damage off, and in
        // addition to ordinary damage from the same report. It counts as a kill only if the damage
        // code answered with events.
        if (r.fatal != 0) {
            const bool events = deliver(FATAL_COLLISION_DAMAGE);
            if (events) ++host.vehicles.collision_kills;
            damaged |= events;
        }
    }
    Vehicle& w = registered(host, handle);
    // Damage may have emptied seats, so health and both input rows are taken again. `cmd` is not
    // rebuilt: the turret step still gets the values from before the collision.
    if (damaged) {
        health = int_field(host, ctx, handle, "health");
        driver = row_of(inputs, w.seats[DRIVER_SEAT]);
        gunner = row_of(inputs, w.seats[GUNNER_SEAT]);
    }
    std::optional<EntityHandle> driver_entity;
    if (w.seats[DRIVER_SEAT]) {
        driver_entity = entity::live_handle_at(host.table(), static_cast<std::uint32_t>(*w.seats[DRIVER_SEAT]));
    }
    // The marker value leaves the flag of an earlier think in place.
    if (result.drive_state != DRIVE_STATE_UNCHANGED) w.flags[DRIVE_STATE_FLAG] = result.drive_state;

    ThinkEvents events;
    FireState& fire = w.fire;
    // Alt weapon heat.
    if (overheat_transition(fire.alt_heat, fire.alt_overheated) == HeatChange::Overheated && !four_wheel) {
        ++events.overheats;
    }
    const weapon::WeaponDef* alt = weapon_at(host, w.alt_weapon_index);
    if (alt != nullptr) {
        fire.alt_heat = cooled(fire.alt_heat, alt->cooldownRate);
    } else if (four_wheel) {
        fire.alt_heat = cooled(fire.alt_heat, JEEP_COOLING);
    }
    // Driver fire.
    if (driver != nullptr && !capturing && w.turret_weapon_index != 0) {
        w.extras.weapon = static_cast<std::uint32_t>(w.turret_weapon_index);
        if (w.seats[DRIVER_SEAT] && driver_entity) w.extras.otherEntityNum = driver_entity->number;
        // The think that brings the cooldown to 0 does not fire yet: from 100, two thinks count
        // down and the third may fire. The alt fire below subtracts first and tests afterwards, so
        // from 100 it may fire in the second.
        if (fire.turret_cooldown > 0) {
            fire.turret_cooldown -= COOLDOWN_STEP_MS;
        } else if ((driver->buttons & ATTACK_BUTTON) != 0) {
            events.fire_notifies.push_back("turret_fire");
        }
        fire.alt_cooldown -= COOLDOWN_STEP_MS;
        if ((driver->buttons & ALT_FIRE_BUTTON) != 0 && fire.alt_cooldown <= 0) {
            events.fire_notifies.push_back("turret_alt_fire");
        }
    }
    // Gunner heat; the seat mask field carries the overheat state at its
    // transitions, as the clients read it.
    switch (overheat_transition(fire.gunner_heat, fire.gunner_overheated)) {
        case HeatChange::Overheated:
            ++events.overheats;
            w.extras.animMovetype = 1;
            break;
        case HeatChange::Cooled: w.extras.animMovetype = 0; break;
        case HeatChange::None: break;
    }
    if (const weapon::WeaponDef* g = weapon_at(host, w.gunner_weapon_index)) {
        fire.gunner_heat = cooled(fire.gunner_heat, g->cooldownRate);
    }
    // Gunner fire.
    if (w.seats[GUNNER_SEAT] && fire.gunner_overheated != 0) {
        // Repeated in each think while a gunner sits at an overheated gun, unlike the overheat
        // event, which comes once.
        events.fire_notifies.push_back("overheating");
        events.gunner_overheating = true;
    }
    if (gunner != nullptr && gunner->presence == true) {
        // Counts down only while a gunner is present. Capturing, which blocks the driver's fire,
        // is not tested here.
        fire.gunner_cooldown -= COOLDOWN_STEP_MS;
        if ((gunner->buttons & ATTACK_BUTTON) != 0 && fire.gunner_cooldown <= 0) {
            events.fire_notifies.push_back("turret_gunner_fire");
        }
    }

    // Has to come before `publish`, or the clients would get the turret angles one think late.
    vehicle_turret_step(w.physics, def, cmd, result);
    // Horn heat shares the alt weapon's counter, so it is added only where there is no such
    // weapon. It lands after this think's check and can trip the flag in the next one.
    if (result.horn && four_wheel && alt == nullptr) fire.alt_heat += HORN_HEAT;
    publish(w);
    run_sounds(w, def, health, capturing, events);

    if (w.seats[GUNNER_SEAT]) {
        const std::uint32_t gunner_number = static_cast<std::uint32_t>(*w.seats[GUNNER_SEAT]);
        std::vector<std::uint32_t>& list = host.vehicles.overheated_gunners;
        // Removed first and then added again if still overheated, so a gunner is in the list at
        // most once and drops out after cooling.
        list.erase(std::remove(list.begin(), list.end(), gunner_number), list.end());
        if (events.gunner_overheating) list.push_back(gunner_number);
    }
    // The pose is compared as well as `moved`, because a change published without a reported move
    // must also reach the entity and the collision world.
    if (result.moved != 0 || !same(w.origin, origin_before) || !same(w.angles, angles_before)) {
        relink(host, ctx, handle, w, services);
    }
    services.set_field(host, ctx, handle, "speed", Value::number(registered(host, handle).physics.speed));

    if (entity::GameEntity* e = host.table().get(handle.number, handle.generation)) {
        // The alt weapon and the gunner's gun can overheat in the same think, which gives two
        // events.
        for (std::uint32_t i = 0; i < events.overheats; ++i) add_entity_event(*e, EVENT_OVERHEAT, 0);
        for (const auto& [event, parm] : events.stop_sounds) add_entity_event(*e, event, parm);
    }
    for (std::string& name : events.fire_notifies) notify(host, handle, std::move(name));
    const std::int32_t impact_sound = static_cast<std::int32_t>(def.sound_indexes[IMPACT_SND]);
    for (const CollisionReport& r : result.collisions) {
        // Scrape and impact are independent: a report may bring the notify, the sound, both or
        // neither.
        if (r.scrape != 0) {
            notify(host, handle, "vehicle_collision",
                   {Value::vector(r.scrape_position), Value::vector(r.contact_normal)});
        }
        if (r.impact_effect != 0) {
            combat::queue_point_event(host, ctx.atoms(), ctx.heap(), impact_sound, r.impact_position);
        }
    }
    for (const std::uint32_t touched : result.touched) {
        // The physics reports bare entity numbers, and damage may have freed an entity since, so
        // only live ones are told. The touched entity receives the notify and gets the vehicle as
        // its argument.
        if (const std::optional<EntityHandle> t = entity::live_handle_at(host.table(), touched)) {
            notify(host, *t, "trigger", {Value::entity({handle.number, handle.generation})});
        }
    }
    for (const PersonContact& c : result.person_contacts) services.person_contact(host, handle, c);
    for (const VehiclePush& p : result.pushes) {
        const std::optional<EntityHandle> other = entity::live_handle_at(host.table(), p.other);
        if (!other) continue;
        const auto it = host.vehicles.vehicles.find(*other);
        if (it == host.vehicles.vehicles.end()) continue;
        Vehicle& o = it->second;
        // The jolt is optional, but the velocity after it is set for each push, so it replaces
        // whatever the jolt left there.
        if (p.push != 0) jolt_vehicle(o.physics, info_of(host.vehicles, o), p.direction, p.strength, 0.0f,
                                      PUSH_ACCEL_LIMIT, now);
        o.physics.published.velocity = p.other_velocity;
        // Written to the record as well as to the physics state, because the two collectors read
        // different copies and a vehicle thinking later should see the same velocity in both.
        o.velocity = p.other_velocity;
    }

    // Looked up afresh after the services above. With a driver but no target the aim goes back to
    // its default and the flag to 0.
    Vehicle& x = registered(host, handle);
    if (x.turret_weapon_index != 0 && driver != nullptr && !capturing) {
        const std::optional<AimTarget> target =
            services.turret_target(host, ctx, handle, driver->view[0], driver->view[1], driver->aiming);
        x.aim = target.value_or(AimTarget{});
        x.flags[TURRET_TARGET_FLAG] = target ? 1 : 0;
    }
}

// For vehicles on a timer. False means that no think ran: no vehicle record, one that thinks every
// frame, or one not yet due.
bool think_vehicle_if_due(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle,
                          const DriveInputs& inputs, VehicleThinkServices& services) {
    const auto it = host.vehicles.vehicles.find(handle);
    if (it == host.vehicles.vehicles.end()) return false;
    if (it->second.flags[EVERY_FRAME_FLAG] != 0 || host.level_clock.time < it->second.next_think_time) return false;
    vehicle_think(host, ctx, handle, inputs, services);
    // Counted from now and not from the missed due time: a vehicle due at 1050 that runs at 1075
    // is next due one interval after 1075, so lost thinks are not made up.
    registered(host, handle).next_think_time = host.level_clock.time + THINK_INTERVAL_MS;
    return true;
}

void think_active_vehicles(host::GameHost& host, gsc::vm::ScriptCtx& ctx, const DriveInputs& inputs,
                           VehicleThinkServices& services) {
    // The handles are copied because a think may change the registry under a running loop. A
    // vehicle added meanwhile waits for the next call, and one that has gone is skipped by the
    // lookup below.
    std::vector<EntityHandle> handles;
    handles.reserve(host.vehicles.vehicles.size());
    for (const auto& [h, v] : host.vehicles.vehicles) handles.push_back(h);
    for (const EntityHandle h : handles) {
        const auto it = host.vehicles.vehicles.find(h);
        if (it == host.vehicles.vehicles.end() || it->second.flags[EVERY_FRAME_FLAG] == 0) continue;
        vehicle_think(host, ctx, h, inputs, services);
        // The due time is kept up although it is not used while the flag is set. If the flag is
        // cleared, the timed path takes over one interval after the last think.
        registered(host, h).next_think_time = host.level_clock.time + THINK_INTERVAL_MS;
    }
}

}  // namespace brov::game::vehicle

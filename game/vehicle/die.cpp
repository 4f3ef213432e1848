/*
 * Applies hits to vehicles and works through the deaths they cause. apply_vehicle_damage scales a
 * hit, lowers the health field and, when nothing is left, queues a pending death.
 * vehicle_damage_callback takes those deaths one at a time and calls vehicle_die, which hands back
 * one occupant callback at a time and is entered again after that callback has run. Progress
 * between the calls is kept in world.death_in_progress, above all in its seat cursor and
 * occupant_pending flag, so the death survives script running in between. Notifies raised while
 * occupants leave are collected in death_notifies and queued before the next callback.
 */
#include "game/vehicle/die.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "base/log.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/script/vehicle_damage_uo.h"
#include "game/vehicle/jolt.h"
#include "game/vehicle/records.h"
#include "game/vehicle/seat.h"
#include "game/vehicle/vehicle.h"
#include "math/x87.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;

constexpr std::string_view DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";
// Minus two in the unsigned type that the queued host operation takes, which is 4294967294.
constexpr std::uint32_t HOST_OP_VEHICLE_DAMAGE = static_cast<std::uint32_t>(-2);
constexpr std::int32_t LOWEST_HEALTH = -999;
constexpr std::int32_t MINIMUM_DAMAGE = 100;
constexpr std::int32_t DEATH_DAMAGE = 5;
constexpr std::int32_t CALLBACK_HEALTH_RAISE = 10;
constexpr float HEAVY_HIT = 200.0f;
constexpr ExitBox DEATH_EXIT_BOX{{-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}};

Value entity_value(EntityHandle h) { return Value::entity(h.ent_id()); }

// Health may be held as an integer or a float; a float is cut to a whole number, and a missing
// value or another kind counts as 0, so the next hit leaves it below 1.
std::int32_t health_of(const std::optional<Value>& v) {
    if (v && v->is_int()) return v->as_int();
    if (v && v->is_float()) return truncate_saturating(v->as_float());
    return 0;
}

// Drops the fraction and holds the result to the 32-bit range. The limits are tested on the
// double, since casting a value outside the range would be undefined; NaN gives 0.
std::int32_t saturate(double d) {
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

// Copies the damage flags and side scales into the script module's own struct, which
// vehicle_ignores_mod and vehicle_damage_scale take.
script::VehicleInfo damage_rules(const VehicleInfo& info) {
    script::VehicleInfo r;
    r.bullet_damage = info.bullet_damage;
    r.grenade_damage = info.grenade_damage;
    r.projectile_damage = info.projectile_damage;
    r.front_scale = info.dmg_scale_front;
    r.side_scale = info.dmg_scale_side;
    r.behind_scale = info.dmg_scale_behind;
    r.under_scale = info.dmg_scale_under;
    r.bullet_scale = info.dmg_scale_bullet;
    return r;
}

}  // namespace

void start_direct_jolt(Vehicle& v, const VehicleInfo& info, float a, float b, float scale, float strength,
                       std::int32_t now) {
    // The pair is made a unit vector so that only its direction counts: a 3 and b 4 give m 5, then
    // 0.6 and 0.8, and with scale 1 and a pitch limit of 10 the pitch is 6. A zero pair is left
    // alone to avoid dividing by zero, and gives no tilt.
    const float m = std::sqrt(a * a + b * b);
    if (m != 0.0f) {
        a = a / m;
        b = b / m;
    }
    PhysicsState& ps = v.physics;
    ps.jolt_start_time = now;
    ps.jolt.pitch = std::clamp(scale * info.max_body_pitch * a, -30.0f, 30.0f);
    ps.jolt.roll = std::clamp(scale * info.max_body_roll * b, -30.0f, 30.0f);
    ps.jolt.start_strength = strength;
    ps.jolt.strength = strength;
    // Phase and both limits are cleared so that nothing of an earlier jolt carries into this one.
    ps.jolt.phase = 0.0f;
    ps.jolt.speed_limit = 0.0f;
    ps.jolt.accel_limit = 0.0f;
}

namespace {

// An index without a name becomes "none", so the callback always gets a weapon string.
std::string weapon_name(const host::GameHost& host, std::uint32_t index) {
    const std::optional<std::string_view> name = wire::weapon_name_by_index(host.weapon_list, index);
    return name ? std::string(*name) : std::string("none");
}

}  // namespace

// The pointer refers into the level's weapon table, so it must not be kept beyond a change to that
// table.
const weapon::WeaponDef* weapon_def_of(const host::GameHost& host, std::uint64_t index) {
    if (!host.assets.weapons || index >= host.assets.weapons->slots.size()) return nullptr;
    return host.assets.weapons->slots[index] ? &*host.assets.weapons->slots[index] : nullptr;
}

std::uint32_t lookup_pair_index(const host::GameHost& host, std::optional<EntityHandle> attacker) {
    if (!attacker) return 0;
    // Vehicles are looked up first, so an attacking vehicle counts with its own weapon and not
    // with that of anyone seated in it.
    if (const auto it = host.vehicles.vehicles.find(*attacker); it != host.vehicles.vehicles.end())
        return it->second.extras.weapon;
    const entity::GameEntity* e = host.table().get(attacker->number, attacker->generation);
    if (e == nullptr || !e->is_client() || attacker->number >= host.clients.records.size()) return 0;
    return host.clients.records[attacker->number].weapon;
}

bool weapon_is_projectile(const host::GameHost& host, std::uint32_t weapon, bool or_grenade) {
    const weapon::WeaponDef* def = weapon_def_of(host, weapon);
    if (def == nullptr) return false;
    return def->weaponType == "projectile" || (or_grenade && def->weaponType == "grenade");
}

void set_vehicle_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle, std::string_view name,
                       const Value& value) {
    // The caller is not told of a refusal: apply_vehicle_damage goes on with the health it
    // computed even if the field did not take it.
    if (const std::optional<gsc::VmError> refused = fields::host_set_field_unchecked(
            host, ctx, vehicle.number, vehicle.generation, ctx.intern_exact(name), value)) {
        log::warn(VEHICLE_TARGET, "vehicle {}: {}: {}", vehicle.number, name, refused->text());
    }
}

damage::NotifyList apply_vehicle_damage(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle,
                                        std::optional<EntityHandle> inflictor, std::optional<EntityHandle> attacker,
                                        const math::Vec3& direction, const math::Vec3& point, std::int32_t damage,
                                        bool minimum_damage, std::string_view means_of_death) {
    VehicleWorld& world = host.vehicles;
    const auto it = world.vehicles.find(vehicle);
    if (it == world.vehicles.end() || !it->second.takes_damage) return {};
    const VehicleInfo& info = info_of(world, it->second);
    const script::VehicleInfo rules = damage_rules(info);
    if (script::vehicle_ignores_mod(rules, means_of_death)) return {};
    // With the flag set, 99 points are dropped and 100 go through; the test uses the damage before
    // scaling.
    if (damage < MINIMUM_DAMAGE && minimum_damage) return {};

    // A vehicle with a collision map is measured by that submodel's upper bounds; the definition's
    // bounds serve when there is no map, no collision world or the index is out of range.
    math::Vec3 maxs = info.maxs;
    if (it->second.has_collmap != 0 && host.geometry.collision_world != nullptr &&
        it->second.collmap_model < host.geometry.collision_world->submodels.size())
        maxs = host.geometry.collision_world->submodels[it->second.collmap_model].maxs;

    // Stays 0 unless the inflictor is a recorded missile. The first matching record settles it,
    // even when its weapon has no definition.
    float factor = 0.0f;
    if (inflictor) {
        for (const damage::MissileRecord& m : host.combat.missiles) {
            if (m.entity != *inflictor) continue;
            const weapon::WeaponDef* def = weapon_def_of(host, m.weapon);
            factor = def != nullptr ? def->vehiclescale : 0.0f;
            break;
        }
    }
    // The field reads above may not have moved the record.
    Vehicle& v = world.vehicles.at(vehicle);
    const float scale = script::vehicle_damage_scale(rules, v.physics.published.origin, v.physics.published.angles,
                                                     maxs, point, means_of_death, factor);
    // The product is formed in double and then saturated, so a large hit cannot overflow. 150
    // points at scale 0.5 give 75; 1 point at 0.5 gives 0, which the next line raises to 1, so a
    // hit that gets this far costs at least one point.
    const std::int32_t scaled = saturate(static_cast<double>(damage) * static_cast<double>(scale));
    const std::int32_t applied = scaled < 2 ? 1 : scaled;

    const std::int32_t health = health_of(script_field(host, ctx, vehicle, "health"));
    // The world entity stands in for a missing attacker or inflictor, so the notifies carry an
    // entity in both places.
    const EntityHandle world_entity = host.table().spawn_worldspawn(ctx);
    const EntityHandle by = attacker.value_or(world_entity);
    const EntityHandle through = inflictor.value_or(world_entity);
    // Subtracted in 64 bits, as health minus a very large hit could pass the 32-bit minimum.
    // Health 50 with 2000 applied gives -1950, which is held at -999.
    const std::int32_t left =
        static_cast<std::int32_t>(std::max<std::int64_t>(LOWEST_HEALTH, std::int64_t{health} - applied));
    set_vehicle_field(host, ctx, vehicle, "health", Value::integer(left));

    damage::NotifyList out;
    out.push_back({"damage",
                   {Value::integer(applied), entity_value(by), Value::vector(direction), Value::vector(point),
                    Value::string(ctx.intern_exact(means_of_death)), entity_value(through)}});
    Vehicle& hit = world.vehicles.at(vehicle);
    // A killing hit returns from here, so it neither jolts the vehicle nor reports to the driver;
    // the jolt is left to the end of vehicle_die. The record is marked dead only by the hit that
    // takes health from above 0 to below 1.
    if (left < 1) {
        out.push_back({"death", {entity_value(by)}});
        world.pending_deaths.push_back(PendingVehicleDeath{vehicle, by, direction});
        if (health > 0) hit.dead = true;
        return out;
    }
    const std::uint32_t weapon = lookup_pair_index(host, attacker);
    // Three separate reasons for a jolt: the attacker's weapon is a projectile or grenade, the hit
    // is explosive, or it scaled to more than 200 points without being a collision. Exactly 200 is
    // not enough.
    const bool jolt = weapon_is_projectile(host, weapon, true) || means_of_death == "MOD_EXPLOSIVE" ||
                      (static_cast<float>(scaled) > HEAVY_HIT && means_of_death != "MOD_COLLISION");
    if (jolt) {
        const math::Axis axis =
            math::angles_to_entity_axis(hit.physics.published.angles[0], hit.physics.published.angles[1],
                                        hit.physics.published.angles[2]);
        // The hit direction is projected onto the vehicle's first two axes, which makes the tilt
        // follow the vehicle's own heading instead of the world's.
        const float a = math::dot_xy_then_z(direction, axis[0]);
        const float b = -math::dot_xy_then_z(direction, axis[1]);
        start_direct_jolt(hit, info, a, b, 1.0f, 2.0f, host.level_clock.time);
    }
    const std::uint32_t driver = hit.extras.otherEntityNum;
    // A driver number outside the client records means there is no client to tell, so no report is
    // made.
    if (driver < host.clients.records.size()) {
        const math::Vec3 o = script_vector_field(host, ctx, vehicle, "origin");
        world.driver_damage_reports.push_back(DriverDamageReport{
            driver, 8, by != vehicle ? 1u : 0u, {o[0] - point[0], o[1] - point[1], o[2] - point[2]},
            static_cast<std::uint32_t>(applied)});
    }
    return out;
}

bool begin_vehicle_death(host::GameHost& host) {
    VehicleWorld& world = host.vehicles;
    if (world.death_in_progress || world.pending_deaths.empty()) return false;
    // Copied out before the pop, which destroys the queue's front entry.
    const PendingVehicleDeath d = world.pending_deaths.front();
    world.pending_deaths.pop_front();
    VehicleDeathInProgress current;
    current.vehicle = d.vehicle;
    current.attacker = d.attacker;
    current.direction = d.direction;
    world.death_in_progress = current;
    return true;
}

// Each turn of the loop either picks the next occupant or finishes with the one picked before;
// occupant_pending says which. A `break` ends the whole death, while `continue` goes on with it.
std::optional<DeathCallback> vehicle_die(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    VehicleWorld& world = host.vehicles;
    while (world.death_in_progress) {
        VehicleDeathInProgress& death = *world.death_in_progress;
        const auto it = world.vehicles.find(death.vehicle);
        if (!death.occupant_pending) {
            if (it == world.vehicles.end()) break;
            std::optional<std::uint64_t> occupant;
            // The cursor moves past a seat as soon as it is read and is kept in the death record,
            // so a later call resumes at the next seat.
            while (death.seat_cursor < SEAT_COUNT && !occupant) {
                occupant = it->second.seats[death.seat_cursor];
                death.seat_cursor += 1;
            }
            if (!occupant || *occupant >= host.clients.records.size()) break;
            const std::optional<EntityHandle> player =
                host.table().entity_handle_at(static_cast<std::uint32_t>(*occupant));
            if (!player) break;
            host::ClientGameState& record = host.clients.records[*occupant];
            death.occupant_pending = true;
            death.occupant = *occupant;
            // The true health is saved before the raise, because it is what the occupant gets
            // back. With health 60, the callback sees 70.
            death.saved_health = record.health;
            record.health += CALLBACK_HEALTH_RAISE;
            const auto [allowed, hurt] = occupant_damage(world, *occupant, death.attacker, DEATH_DAMAGE, false);
            // An occupant who cannot be hurt gets no callback; the loop turns at once with
            // occupant_pending set and takes the player out as if a callback had left the health
            // alone.
            if (record.can_be_damaged && !record.dead && allowed) {
                const std::string weapon = weapon_name(host, lookup_pair_index(host, death.attacker));
                return DeathCallback{
                    *player,
                    {entity_value(death.attacker), entity_value(death.attacker), Value::integer(hurt),
                     Value::integer(0), Value::string(ctx.intern_exact("MOD_EXPLOSIVE")),
                     Value::string(ctx.intern_exact(weapon)),
                     Value::vector(script_vector_field(host, ctx, *player, "origin")),
                     Value::vector({0.0f, 0.0f, 0.0f}), Value::string(ctx.intern_exact("none"))}};
            }
            continue;
        }
        // The occupant's callback has run: put its health back and take it out.
        const std::uint64_t client = death.occupant;
        const EntityHandle vehicle = death.vehicle;
        // Cleared before any `continue` below, so that those go on to the next seat instead of
        // handling this occupant again.
        death.occupant_pending = false;
        if (client >= host.clients.records.size()) continue;
        const std::int32_t current = host.clients.records[client].health;
        host.clients.records[client].health = death.saved_health;
        // Compares with the raised value: 60 raised to 70 and still 70 counts as untouched, while
        // 65 does not. Health is back at 60 in both cases; the result only decides how the player
        // leaves the seat.
        const bool untouched = current == death.saved_health + CALLBACK_HEALTH_RAISE;
        const std::optional<EntityHandle> player = host.table().entity_handle_at(static_cast<std::uint32_t>(client));
        const std::optional<std::pair<EntityHandle, std::size_t>> seat = seat_of_client(world, client);
        // The callback may have removed the player or moved them out of this vehicle; their health
        // is then restored, but they are not taken out or moved.
        if (!player || !seat || seat->first != vehicle) continue;
        const math::Vec3 origin = script_vector_field(host, ctx, *player, "origin");
        // Both lengths are noted so that what vehicle_exit_seat appends can be told apart from
        // entries already waiting.
        const std::size_t notifies_before = host.script.pending_notifies.size();
        const std::size_t links_before = world.seat_links.size();
        vehicle_exit_seat(host, ctx, client, untouched, origin, DEATH_EXIT_BOX);
        for (std::size_t i = notifies_before; i < host.script.pending_notifies.size(); ++i) {
            host::PendingNotify& n = host.script.pending_notifies[i];
            world.death_notifies.push_back(
                {std::move(n.event), n.receiver, std::vector<gsc::Value>(n.args.begin(), n.args.end())});
        }
        // Cuts off the moved entries so they are not sent twice; the minimum keeps the resize from
        // lengthening a queue that has become shorter.
        host.script.pending_notifies.resize(std::min(notifies_before, host.script.pending_notifies.size()));
        math::Vec3 position = origin;
        if (world.seat_links.size() > links_before) {
            const SeatLink& last = world.seat_links.back();
            // An exit spot is taken only from an unlink that was added by this exit and belongs to
            // this client; otherwise the player's origin from before the exit is used.
            if (last.kind == SeatLinkKind::Unlink && last.client == client && last.exit_spot) {
                position = *last.exit_spot;
                position[2] += 1.0f;
            }
        }
        // Writing the origin forgets the occupant's recorded position, so it
        // is recorded after.
        (void)fields::host_set_field_unchecked(host, ctx, player->number, player->generation,
                                               ctx.intern_exact("origin"),
                                               Value::vector({position[0], position[1], position[2] + 32.0f}));
        // The recorded position is 32 units below the origin just written: an exit spot at height
        // 100 gives a position at 101 and an origin at 133.
        world.occupant_positions[client] = position;
    }
    if (!world.death_in_progress) return std::nullopt;
    // Copied before the reset, since the vehicle, attacker and direction are still needed for the
    // last jolt. The reset is what lets begin_vehicle_death start the next death.
    const VehicleDeathInProgress finished = *world.death_in_progress;
    world.death_in_progress.reset();
    const auto it = world.vehicles.find(finished.vehicle);
    // The vehicle may have gone while callbacks ran, so it is looked up again; the wreck is jolted
    // only for an attacker whose weapon is a projectile or grenade.
    if (it != world.vehicles.end() && weapon_is_projectile(host, lookup_pair_index(host, finished.attacker), true)) {
        jolt_vehicle(it->second.physics, info_of(world, it->second), finished.direction, 1.0f, 0.0f, 0.0f,
                     host.level_clock.time);
    }
    return std::nullopt;
}

void vehicle_damage_callback(host::GameHost& host, gsc::vm::ScriptCtx& ctx) {
    VehicleWorld& world = host.vehicles;
    // Deaths that need no further callback are finished one after another in this loop. It ends
    // when none is left, or when a callback is queued, since the rest must wait for the script to
    // run.
    while (true) {
        if (!world.death_in_progress && !begin_vehicle_death(host)) return;
        std::optional<DeathCallback> call = vehicle_die(host, ctx);
        // The list is emptied by the exchange before it is walked, and its notifies go out ahead
        // of the next occupant's callback.
        for (VehicleDeathNotify& n : std::exchange(world.death_notifies, {}))
            ctx.queue_notify(gsc::Receiver::entity(n.receiver.ent_id()), ctx.intern_exact(n.event), std::move(n.args));
        if (call) {
            const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, DAMAGE_CALLBACK);
            // The host operation follows the callback and brings control back here with
            // occupant_pending still set, so vehicle_die resumes with that same occupant.
            ctx.queue_script_call_then_host_op(callback.file, callback.name,
                                               gsc::Receiver::entity(call->occupant.ent_id()), std::move(call->args),
                                               HOST_OP_VEHICLE_DAMAGE);
            return;
        }
    }
}

}  // namespace brov::game::vehicle

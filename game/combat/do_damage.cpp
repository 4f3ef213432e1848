/*
 * Applies one hit to an entity. It first works out the direction from the hit point to the target,
 * then takes one of two paths: a vehicle is damaged at once and its notifies are queued, while a
 * client that can be damaged gets a queued call of the script's damage callback. Any other target
 * is left unchanged. The player path changes no health here; it only hands the script the adjusted
 * damage.
 */
#include "game/combat/do_damage.h"

#include <cmath>
#include <string>
#include <vector>

#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/script/clients.h"
#include "game/vehicle/die.h"
#include "game/vehicle/vehicle.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::combat {
namespace {

using entity::EntityHandle;
using gsc::Value;

constexpr std::string_view DAMAGE_CALLBACK = "CodeCallback_PlayerDamage";

Value entity_or_undefined(const std::optional<EntityHandle>& h) { return h ? Value::entity(h->ent_id()) : Value(); }

// The client number of a live entity below 64 that has a client record.
std::optional<std::uint32_t> client_index_of(const host::GameHost& host, EntityHandle h) {
    // The check against records.size() lets the caller index the records with the result without
    // testing it again.
    if (h.number >= 64 || h.number >= host.clients.records.size()) return std::nullopt;
    const entity::GameEntity* e = host.table().get(h.number, h.generation);
    if (e == nullptr || !e->is_client()) return std::nullopt;
    return h.number;
}

}  // namespace

void do_damage_cod1(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle target,
                    std::optional<EntityHandle> inflictor, std::optional<EntityHandle> attacker,
                    const math::Vec3& point, std::int32_t damage, std::int32_t dflags,
                    std::string_view means_of_death) {
    const std::optional<std::uint32_t> client = client_index_of(host, target);
    math::Vec3 origin{};
    // A client listed in occupant_positions uses that position in place of its script origin.
    // Without a client the iterator is end(), so the empty optional is never dereferenced.
    const auto placed = client ? host.vehicles.occupant_positions.find(*client) : host.vehicles.occupant_positions.end();
    if (placed != host.vehicles.occupant_positions.end()) {
        origin = placed->second;
    } else {
        const std::optional<Value> o =
            fields::read_script_field(host, ctx, target.number, target.generation, ctx.intern_exact("origin"));
        // If the field is absent or not a vector, origin stays at zero and the direction is taken
        // from there.
        if (o && o->kind() == gsc::ValueKind::Vector) origin = o->as_vector();
    }
    const math::Vec3 d{origin[0] - point[0], origin[1] - point[1], origin[2] - point[2]};
    const float squared = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    const float r = 1.0f / std::sqrt(squared);
    // A difference of (3, 4, 0) gives squared 25, r 0.2 and direction (0.6, 0.8, 0). A zero
    // distance makes r infinite, an overflowing one makes it 0, and NaN fails too; each of these
    // leaves the zero vector.
    const math::Vec3 dir = std::isfinite(r) && r > 0.0f ? math::Vec3{d[0] * r, d[1] * r, d[2] * r} : math::Vec3{};

    if (!host.vehicles.vehicles.empty() && host.vehicles.vehicles.contains(target)) {
        const damage::NotifyList notifies =
            vehicle::apply_vehicle_damage(host, ctx, target, inflictor, attacker, dir, point, damage,
                                          (dflags & 1) != 0, means_of_death);
        // The notifies are queued before the death handling below, so they stay ahead of whatever
        // that queues.
        for (const damage::Notify& n : notifies)
            ctx.queue_notify(gsc::Receiver::entity(target.ent_id()), ctx.intern_exact(n.event), n.args);
        // One death is worked through at a time: a death already in progress
        // keeps going through its own host operation, and this one waits in
        // the queue behind the older ones.
        if (!host.vehicles.death_in_progress && !host.vehicles.pending_deaths.empty())
            vehicle::vehicle_damage_callback(host, ctx);
        return;
    }

    if (!client || !host.clients.records[*client].can_be_damaged) return;
    // Only bit 0 of dflags matters here: 32 passes false and 33 true. The script still receives
    // the whole value.
    const auto [allowed, hurt] = vehicle::occupant_damage(host.vehicles, *client, inflictor, damage, (dflags & 1) != 0);
    if (!allowed) return;
    const std::optional<std::string_view> weapon =
        wire::weapon_name_by_index(host.weapon_list, vehicle::lookup_pair_index(host, inflictor));
    // The script takes these by position, so the order is fixed. It gets hurt, not the damage
    // passed in, and an undefined direction when the hit point equals the origin. The hit location
    // is always "none", as this function is given no body part.
    std::vector<Value> args{entity_or_undefined(inflictor),
                            entity_or_undefined(attacker),
                            Value::integer(hurt),
                            Value::integer(dflags),
                            Value::string(ctx.intern_exact(means_of_death)),
                            Value::string(ctx.intern_exact(weapon.value_or("none"))),
                            Value::vector(point),
                            squared == 0.0f ? Value() : Value::vector(dir),
                            Value::string(ctx.intern_exact("none"))};
    const gsc::FuncRef callback = ctx.intern_func_ref(script::CALLBACK_FILE, DAMAGE_CALLBACK);
    ctx.queue_script_call(callback.file, callback.name, gsc::Receiver::entity(target.ent_id()), std::move(args));
}

}  // namespace brov::game::combat

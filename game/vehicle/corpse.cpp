/*
 * Moves a destroyed vehicle's record from the live map to the corpse map, and drops either kind of
 * record when its entity is freed. make_vehicle_corpse takes the record out through
 * remove_vehicle, saves a few script fields, renews the entity's generation and files the record
 * under the new handle. That order matters, because fields can be read through the old handle only
 * until its slot is reset. free_vehicle looks among the corpses first and falls back on
 * remove_vehicle for a live one. The maps, the slot table and the seat links are all shared state
 * in host.vehicles.
 */
#include "game/vehicle/corpse.h"

#include <array>

#include "base/internal_error.h"
#include "base/log.h"
#include "game/fields/read.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/spawn.h"
#include "game/vehicle/info.h"
#include "world/collision/entities.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;

// Carried across by hand, because renewing the entity gives it a fresh script struct in which
// these would be lost.
constexpr std::array<std::string_view, 3> CARRIED_FIELDS = {"vehicletype", "capturing", "vehicle_owner"};

// A refused write is logged and not returned, so the steps that follow it in make_vehicle_corpse
// still run.
void write_logged(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle h, gsc::Atom name,
                  const gsc::Value& value) {
    const std::optional<gsc::VmError> error =
        fields::write_script_field(host, ctx, h.number, h.generation, name, value);
    if (error) log::warn(VEHICLE_TARGET, "vehicle {}: {}: {}", h.number, ctx.atoms().text(name), error->text());
}

}  // namespace

std::optional<Vehicle> remove_vehicle(host::GameHost& host, EntityHandle handle) {
    VehicleWorld& world = host.vehicles;
    const auto it = world.vehicles.find(handle);
    if (it == world.vehicles.end()) return std::nullopt;
    // Moved out first because the erase destroys the map's entry; the slot, seats and sounds below
    // are read from this local record.
    Vehicle v = std::move(it->second);
    world.vehicles.erase(it);
    if (v.slot >= VEHICLE_SLOT_COUNT) internal_error("vehicle slot outside the 64 slots");
    world.slots[v.slot].reset();
    for (std::size_t seat = 0; seat < SEAT_COUNT; ++seat) {
        const std::optional<std::uint64_t> client = v.seats[seat];
        if (!client) continue;
        world.exited_in_place.insert(*client);
        world.use_records.erase(*client);
        SeatLink unlink;
        unlink.kind = SeatLinkKind::Unlink;
        unlink.client = *client;
        world.seat_links.push_back(unlink);
    }
    for (const std::optional<EntityHandle>& sound : v.sound_entities)
        if (sound) spawn_services(host).free_entity(host, *sound);
    return v;
}

std::optional<EntityHandle> renew_entity_identity(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                  EntityHandle handle) {
    if (handle.number >= world::ENTITY_NUM_WORLD) return std::nullopt;
    entity::EntityTable& table = host.table();
    const entity::GameEntity* old = table.get(handle.number, handle.generation);
    if (old == nullptr) return std::nullopt;
    // A full copy, since the reset below reuses the very slot that `old` points into.
    entity::GameEntity kept = *old;
    const EntityHandle renewed = table.reset_entity_slot(ctx, handle.number);
    entity::GameEntity* fresh = table.get(renewed.number, renewed.generation);
    if (fresh == nullptr) internal_error("renewed entity slot is not live");
    // The new struct goes into the copy before the copy is assigned back; otherwise the old struct
    // would return with its script fields under the new generation.
    kept.script_struct = fresh->script_struct;
    *fresh = std::move(kept);
    return renewed;
}

std::vector<std::pair<gsc::Atom, gsc::Value>> save_entity_fields(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                 EntityHandle handle,
                                                                 std::span<const std::string_view> names) {
    std::vector<std::pair<gsc::Atom, gsc::Value>> saved;
    for (std::string_view name : names) {
        const gsc::Atom atom = ctx.intern_exact(name);
        // A failed read is stored as Undefined, so the result has one entry per name, in the order
        // given.
        saved.emplace_back(atom, fields::read_script_field(host, ctx, handle.number, handle.generation, atom)
                                     .value_or(gsc::Value()));
    }
    return saved;
}

void make_vehicle_corpse(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle handle) {
    write_logged(host, ctx, handle, ctx.intern_exact("health"), gsc::Value::integer(0));
    std::optional<Vehicle> record = remove_vehicle(host, handle);
    if (!record) return;
    write_logged(host, ctx, handle, ctx.intern_exact("speed"), gsc::Value::number(0.0f));
    const gsc::Value corpse_class = gsc::Value::string(ctx.intern_exact("script_vehicle_corpse"));
    // Written straight into the cell; renew_entity_identity keeps the cells, so the classname
    // shows under the new handle too.
    if (entity::GameEntity* e = host.table().get(handle.number, handle.generation))
        e->cells.at(entity::CELL_CLASSNAME) = corpse_class;
    host.script.pending_notifies.push_back(host::PendingNotify{"death", handle, {}});
    // Read before the renewal, while the old generation still resolves.
    const auto saved = save_entity_fields(host, ctx, handle, CARRIED_FIELDS);
    const std::optional<EntityHandle> renewed = renew_entity_identity(host, ctx, handle);
    if (!renewed) return;
    for (const auto& [name, value] : saved)
        if (value.kind() != gsc::ValueKind::Undefined) write_logged(host, ctx, *renewed, name, value);
    // Keyed by the renewed handle, which is the one free_vehicle will be given when the corpse's
    // entity goes.
    host.vehicles.corpses.insert_or_assign(*renewed, std::move(*record));
}

void free_vehicle(host::GameHost& host, EntityHandle handle) {
    std::optional<Vehicle> record;
    const auto corpse = host.vehicles.corpses.find(handle);
    // A corpse gave up its slot, occupants and sounds when it was made, so only its record is left
    // to drop here.
    if (corpse != host.vehicles.corpses.end()) {
        record = std::move(corpse->second);
        host.vehicles.corpses.erase(corpse);
    } else {
        record = remove_vehicle(host, handle);
    }
    if (!record) return;
    if (host.geometry.collision_world != nullptr && record->has_collmap != 0)
        world::link_entity_model(*host.geometry.collision_world, handle.number, record->collmap_model, std::nullopt);
}

}  // namespace brov::game::vehicle

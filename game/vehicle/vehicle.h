#pragma once
// What the rest of the game asks of the UO vehicles: the level start's
// rebuild of the `VehicleWorld`, who drives a tank, how damage to a vehicle
// occupant is filtered, who sits in a vehicle, and the entity-state values
// of a vehicle or corpse for the snapshots. Only `vehicles` holds live
// vehicles; a corpse is drawn but found by no occupant query. Main thread
// only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "game/entity_states/entity_state_pass.h"
#include "game/vehicle/records.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

// The level start: on UO (protocol 22) with a file set, reads and registers
// the definitions and replaces the world by an empty one holding them,
// keeping `vehicle_skeletons`; the collision kill count goes back to 0.
// Anything else changes nothing.
void prepare_vehicle_spawns(host::GameHost& host);
// The same with the definitions already read; what the level start runs
// after reading them.
void rebuild_vehicle_world(VehicleWorld& world, SharedVehicleInfos infos);

// The definition of a vehicle; an index outside `infos` is an internal
// error.
const VehicleInfo& info_of(const VehicleWorld& world, const Vehicle& v);

// Whether the entity sits in seat 1 of a vehicle of type "tank".
bool drives_tank(const VehicleWorld& world, std::uint64_t entity);

// The filter of damage aimed at a vehicle occupant: (allowed, damage). An
// entity in no seat passes unchanged. With `reduce` (radius damage) an
// artillery occupant takes a fifth, any other a tenth and the rule goes on;
// a tank driver is hurt by a given inflictor only when it is the tank.
std::pair<bool, std::int32_t> occupant_damage(const VehicleWorld& world, std::uint64_t entity,
                                              std::optional<entity::EntityHandle> inflictor, std::int32_t damage,
                                              bool reduce);

// The client numbers of the taken seats, in seat order.
std::vector<std::uint64_t> collect_vehicle_entity_numbers(
    const std::array<std::optional<std::uint64_t>, SEAT_COUNT>& seats);

// Whether the client sits in seats 1 to 6 of a live vehicle or was taken out
// without an exit spot (the answer of `isinvehicle`).
bool client_in_vehicle(const VehicleWorld& world, std::uint64_t client);

// Writes a vehicle's (eType 268) or corpse's (269) values by field name;
// names the protocol's table lacks are skipped. Nothing for a handle in
// neither map.
void fill_vehicle_entity_state(const VehicleWorld& world, entity::EntityHandle handle, std::uint32_t model,
                               wire::NetfieldValues& values, const wire::WireProtocol& protocol);

// The entity-state pass's view of the vehicle maps of one world, which must
// outlive it.
class VehicleStateSources : public entity_states::EntityStateSources {
public:
    explicit VehicleStateSources(const VehicleWorld& world) : world_(world) {}
    bool has_vehicle_record(entity::EntityHandle handle) const override;
    // A seat here holds only its rider's client number, and a rider is sent
    // as the player he is; no seat keeps a state that would send him as a
    // seat occupant instead.
    std::optional<entity_states::SeatOccupancy> occupied_seat(entity::EntityHandle) const override {
        return std::nullopt;
    }
    void fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle handle, std::uint32_t model,
                                   wire::NetfieldValues& values, const wire::WireProtocol& protocol) const override;
    // The CoD1 family sends its own event numbers.
    wire::EventTranslation translate_event() const override { return nullptr; }

private:
    const VehicleWorld& world_;
};

// f truncated toward zero to i32, saturating; NaN gives 0.
std::int32_t truncate_saturating(float f);

// An entity's script field as the scripts read it; none when the entity is
// not alive.
std::optional<gsc::Value> script_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                       std::string_view name);
// A field's vector, or (0, 0, 0) when it holds none.
math::Vec3 script_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                               std::string_view name);

}  // namespace brov::game::vehicle

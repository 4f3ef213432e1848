/*
 * Answers who sits in which vehicle and what damage an occupant takes, and writes the fields a
 * vehicle or corpse sends. The occupant queries go through seat_of, which scans world.vehicles and
 * not the corpses. Type checks go through info_of, so a vehicle's info_index has to fit the
 * definition list. rebuild_vehicle_world therefore replaces that list together with the vehicles
 * that index it.
 */
#include "game/vehicle/vehicle.h"

#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/wire/entity_state.h"
#include "net/field_name.h"

namespace brov::game::vehicle {
namespace {

constexpr std::uint32_t VEHICLE_ETYPE = 268;
constexpr std::uint32_t CORPSE_ETYPE = 269;
constexpr std::uint32_t DRIVER_SEATED_FLAG = 0x200000;
// The floats 0.2 and 0.1 widened to double, a little above the decimals: 5 times the first is just
// over 1 and truncates to 1.
constexpr double ARTILLERY_RADIUS_FACTOR = 0.20000000298023224;
constexpr double OTHER_RADIUS_FACTOR = 0.10000000149011612;

// The vehicle of `vehicles` one of whose seats 1 to 6 holds the entity, with
// the seat.
std::optional<std::pair<VehicleMap::const_iterator, std::size_t>> seat_of(const VehicleWorld& world,
                                                                          std::uint64_t entity) {
    // Seat 0 is skipped, so an entity held only there is not found. The returned iterator points
    // into world.vehicles, so use it before that map changes.
    for (auto it = world.vehicles.begin(); it != world.vehicles.end(); ++it) {
        for (std::size_t seat = 1; seat < SEAT_COUNT; ++seat)
            if (it->second.seats[seat] == entity) return std::pair{it, seat};
    }
    return std::nullopt;
}

// Rounds toward zero, so 9 points at the 0.1 factor come to 0. The clamps come before the cast,
// which is undefined outside the range.
std::int32_t scaled_damage(std::int32_t damage, double factor) {
    const double d = static_cast<double>(damage) * factor;
    if (std::isnan(d)) return 0;
    const double t = std::trunc(d);
    if (t >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

}  // namespace

std::int32_t truncate_saturating(float f) {
    if (std::isnan(f)) return 0;
    const float t = std::trunc(f);
    // A float cannot hold 2147483647, so the upper test uses 2147483648; the lower limit is exact
    // and may reach the cast.
    if (t >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (t < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(t);
}

void rebuild_vehicle_world(VehicleWorld& world, SharedVehicleInfos infos) {
    VehicleWorld fresh;
    fresh.infos = std::move(infos);
    // The skeletons are the one part carried over, and they must leave the old world before it is
    // overwritten. The other members start at their defaults, since an old info_index would not
    // match the new list.
    fresh.vehicle_skeletons = std::move(world.vehicle_skeletons);
    world = std::move(fresh);
}

void prepare_vehicle_spawns(host::GameHost& host) {
    // Without map vehicles or a file set, the old world stays untouched.
    if (!host.rules().map_vehicles || host.assets.file_set == nullptr) return;
    VehicleInfoList infos = load_vehicle_infos(*host.assets.file_set);
    register_vehicle_sounds(infos, host.own.configstring_cursors, host.configstrings());
    rebuild_vehicle_world(host.vehicles, SharedVehicleInfos(infos.begin(), infos.end()));
}

const VehicleInfo& info_of(const VehicleWorld& world, const Vehicle& v) {
    // An index past the end or an empty slot is an internal error, since the reference below needs
    // a definition.
    if (v.info_index >= world.infos.size() || !world.infos[v.info_index])
        internal_error("vehicle definition index outside the list");
    return *world.infos[v.info_index];
}

bool drives_tank(const VehicleWorld& world, std::uint64_t entity) {
    const auto found = seat_of(world, entity);
    if (!found || found->second != 1) return false;
    return info_of(world, found->first->second).type == static_cast<std::uint32_t>(VehicleType::Tank);
}

std::pair<bool, std::int32_t> occupant_damage(const VehicleWorld& world, std::uint64_t entity,
                                              std::optional<entity::EntityHandle> inflictor, std::int32_t damage,
                                              bool reduce) {
    const auto found = seat_of(world, entity);
    if (!found) return {true, damage};
    const auto& [it, seat] = *found;
    const std::uint32_t type = info_of(world, it->second).type;
    // 50 points become 10 in artillery and 5 in other types.
    if (reduce) {
        if (type == static_cast<std::uint32_t>(VehicleType::Artillery))
            return {true, scaled_damage(damage, ARTILLERY_RADIUS_FACTOR)};
        damage = scaled_damage(damage, OTHER_RADIUS_FACTOR);
    }
    // The occupant of seat 1 in a tank gets false unless the inflictor is that very tank; the
    // damage is still returned. With no inflictor the result is true.
    if (seat == 1 && type == static_cast<std::uint32_t>(VehicleType::Tank) && inflictor)
        return {*inflictor == it->first, damage};
    return {true, damage};
}

std::vector<std::uint64_t> collect_vehicle_entity_numbers(
    const std::array<std::optional<std::uint64_t>, SEAT_COUNT>& seats) {
    std::vector<std::uint64_t> out;
    // Seat 0 is included here, unlike in seat_of, and the order follows the seats.
    for (const std::optional<std::uint64_t>& seat : seats)
        if (seat) out.push_back(*seat);
    return out;
}

bool client_in_vehicle(const VehicleWorld& world, std::uint64_t client) {
    return seat_of(world, client).has_value() || world.exited_in_place.contains(client);
}

void fill_vehicle_entity_state(const VehicleWorld& world, entity::EntityHandle handle, std::uint32_t model,
                               wire::NetfieldValues& values, const wire::WireProtocol& protocol) {
    bool corpse = false;
    auto it = world.vehicles.find(handle);
    // A handle in neither map leaves values untouched; world.vehicles is tried before the corpses.
    if (it == world.vehicles.end()) {
        it = world.corpses.find(handle);
        if (it == world.corpses.end()) return;
        corpse = true;
    }
    const Vehicle& v = it->second;
    const VehicleExtras& x = v.extras;
    const net::NetFieldTable table = protocol.entity;
    auto set = [&](std::string_view name, std::uint32_t word) { wire::set_state_field(values, table, name, word); };
    auto set_f32 = [&](std::string_view name, float f) { wire::set_state_f32(values, table, name, f); };
    auto set_i32 = [&](std::string_view name, std::int32_t i) { wire::set_state_i32(values, table, name, i); };
    set("eType", corpse ? CORPSE_ETYPE : VEHICLE_ETYPE);
    set("eFlags", x.driver_seated ? DRIVER_SEATED_FLAG : 0u);
    // A corpse writes no trajectory types, so values keeps what it held for them.
    if (!corpse) {
        set("pos.trType", 1);
        set("apos.trType", 1);
    }
    set("xmodel", model);
    if (v.has_collmap == 1) {
        set("index", v.collmap_model);
        set("solid", 0xFFFFFF);
    }
    set("surfType", info_of(world, v).type);
    set("weapon", x.weapon);
    set("attackerEntityNum", static_cast<std::uint32_t>(v.slot));
    set("otherEntityNum", x.otherEntityNum);
    set("animMovetype", x.animMovetype);
    // origin2[0] and origin2[2] go out as whole numbers, 12.9 as 12, while origin2[1] goes as a
    // float.
    set_i32("origin2[0]", truncate_saturating(x.origin2[0]));
    set_f32("origin2[1]", x.origin2[1]);
    set_i32("origin2[2]", truncate_saturating(x.origin2[2]));
    for (std::size_t i = 0; i < 3; ++i) set_f32(net::FieldName("angles2[{}]", i), x.angles2[i]);
    set_f32("leanf", x.leanf);
    set_i32("time", x.time);
    set_i32("time2", x.time2);
    set_f32("fTorsoPitch", x.fTorsoPitch);
    set_f32("fWaistPitch", x.fWaistPitch);
    set("iHeadIcon", x.iHeadIcon);
    set("iHeadIconTeam", x.iHeadIconTeam);
    set("loopSound", x.loopSound);
}

bool VehicleStateSources::has_vehicle_record(entity::EntityHandle handle) const {
    return world_.vehicles.contains(handle) || world_.corpses.contains(handle);
}

void VehicleStateSources::fill_vehicle_entity_state(const host::GameHost&, entity::EntityHandle handle,
                                                    std::uint32_t model, wire::NetfieldValues& values,
                                                    const wire::WireProtocol& protocol) const {
    // The qualifier is needed: inside the class the bare name finds this method and not the free
    // function.
    vehicle::fill_vehicle_entity_state(world_, handle, model, values, protocol);
}

std::optional<gsc::Value> script_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                       std::string_view name) {
    return fields::read_script_field(host, ctx, h.number, h.generation, ctx.intern_exact(name));
}

math::Vec3 script_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                               std::string_view name) {
    const std::optional<gsc::Value> v = script_field(host, ctx, h, name);
    // A missing field or another kind gives the zero vector, so callers cannot tell it from a
    // field set to zero.
    if (!v || v->kind() != gsc::ValueKind::Vector) return {};
    return v->as_vector();
}

}  // namespace brov::game::vehicle

/*
 * Connects the contact rules to a level's real state. check_level_vehicle_contact builds a
 * short-lived host around the level, runs the check on the player's move state and adds the
 * knock-back bit the check only reports. The host answers lookups from the level's vehicle map and
 * info list, and passes damage on to the script callbacks and hit events on as temp entities. Hit
 * times are kept in the level state, so they outlast the host.
 */
#include "game/cod1/vehicle_contact_level.h"

#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/builtins/client.h"
#include "game/cod1/frame.h"
#include "game/cod1/player_rules.h"
#include "game/entity/live_handle.h"
#include "game/host/game_host.h"
#include "game/script/damage.h"
#include "game/temp_entity/temp_entity.h"

namespace brov::game::cod1 {

namespace {

// The knock-back bit of the move's timed flags: friction is off while the
// push's pm_time runs.
constexpr std::uint32_t KNOCKBACK_FLAG = 0x200;
constexpr std::int32_t DRIVER_SEAT = 1;

// The generation is part of the key, so a handle kept from an earlier entity with the same number
// finds nothing.
const game::vehicle::Vehicle* vehicle_at(const game::level::LevelState& state, std::int32_t number,
                                         std::uint32_t generation) {
    const auto it = state.vehicles.vehicles.find(
        game::entity::EntityHandle{static_cast<std::uint32_t>(number), generation});
    return it == state.vehicles.vehicles.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<ContactVehicleCod1> LevelVehicleContactHost::vehicle_for_entity(std::uint32_t entity_num) {
    game::level::LevelState& state = *level_.state;
    if (state.vehicles.vehicles.empty()) return std::nullopt;
    // A trace yields only an entity number. It is first resolved to the live handle with its
    // current generation, because the map is keyed by both; a live entity that is no vehicle then
    // fails the map lookup.
    const std::optional<game::entity::EntityHandle> handle = game::entity::live_handle_at(state.table(), entity_num);
    if (!handle) return std::nullopt;
    const auto it = state.vehicles.vehicles.find(*handle);
    if (it == state.vehicles.vehicles.end()) return std::nullopt;
    return ContactVehicleCod1{static_cast<std::int32_t>(handle->number), handle->generation, it->second.origin,
                              it->second.velocity};
}

std::optional<VehicleDamageInfoCod1> LevelVehicleContactHost::vehicle_info(std::int32_t number,
                                                                           std::uint32_t generation) {
    const game::level::LevelState& state = *level_.state;
    const game::vehicle::Vehicle* v = vehicle_at(state, number, generation);
    if (v == nullptr) return std::nullopt;
    // Checks the index and the list entry before the dereference below. A bad index counts as a
    // broken level state, not as a missing vehicle, so it does not return none.
    if (v->info_index >= state.vehicles.infos.size() || !state.vehicles.infos[v->info_index])
        internal_error("a vehicle's info index is outside the level's list");
    const game::vehicle::VehicleInfo& info = *state.vehicles.infos[v->info_index];
    VehicleDamageInfoCod1 out;
    out.type = static_cast<std::uint8_t>(info.type);
    out.hit_person_event = static_cast<std::int32_t>(info.hit_person_sound);
    // An index without an item name becomes an empty string, which vehicle_crush_damage reports as
    // "none".
    out.weapon =
        game::builtins::item_name_by_index(state, static_cast<std::uint32_t>(v->turret_weapon_index)).value_or("");
    if (const std::optional<std::uint64_t>& driver = v->seats[DRIVER_SEAT])
        out.driver = static_cast<std::int32_t>(*driver);
    return out;
}

// Chooses between two script entries. Event damage may carry an attacker apart from the inflictor,
// such as a driver, or have no inflictor at all, as the suicide does. The direct callback names
// the vehicle in both roles and so cannot run without an inflictor.
void LevelVehicleContactHost::damage_player(const VehicleDamageCod1& damage) {
    std::optional<game::entity::EntityHandle> inflictor;
    if (damage.inflictor) {
        inflictor = game::entity::EntityHandle{static_cast<std::uint32_t>(*damage.inflictor),
                                               damage.inflictor_generation};
    }
    if (damage.from_event) {
        game::script::PlayerDamageEvent event;
        event.target = damage.client;
        if (damage.attacker)
            event.attacker = game::script::AttackerRef::entity_number(static_cast<std::uint64_t>(*damage.attacker));
        event.inflictor = inflictor;
        event.damage = damage.damage;
        event.means_of_death = damage.means_of_death;
        event.weapon = damage.weapon;
        event.hit_location = damage.hit_location;
        event.point = damage.point;
        game::script::player_damage_callback_from_event(level_, {event});
        return;
    }
    if (!inflictor) return;
    game::script::start_player_damage_callback_with_args(level_, damage.client, *inflictor, *inflictor, damage.damage,
                                                         0, damage.means_of_death, damage.weapon, damage.point,
                                                         std::nullopt);
}

// The push's value travels as the event's origin: the player's position, raised further the slower
// the push was.
void LevelVehicleContactHost::queue_hit_event(std::int32_t event, const math::Vec3& value) {
    game::temp_entity::TempEntityEvent e;
    e.event = event;
    e.origin = {value[0], value[1], value[2]};
    game::temp_entity::emit_temp_entity(level_.vm.atoms(), level_.vm.heap(), e, *level_.state);
}

// A client without a record reads 0 both before and after a crush, which
// apply_vehicle_contact_damage takes as unchanged health.
std::int32_t LevelVehicleContactHost::client_health(std::uint32_t client) {
    const game::host::ClientGameState* record = level_.state->client_record(client);
    return record != nullptr ? record->health : 0;
}

// Returns a reference into the level state, so the entry vehicle_hit_player writes is still there
// for the host of a later think.
VehicleHitTimes& LevelVehicleContactHost::last_hit_times() { return level_.state->vehicles.person_hit_times; }

std::optional<VehicleContactResult> check_level_vehicle_contact(LevelCod1& level, PlayerCod1& player,
                                                                const world::TraceContext& trace) {
    if (!level.state || level.state->vehicles.vehicles.empty()) return std::nullopt;
    LevelVehicleContactHost host(level);
    PlayerMoveState& ps = player.move.ps;
    const ContactPlayerCod1 who{player.vehicle_link.has_value(), player.session() == LifeState::Intermission,
                                player.move.dead};
    VehicleContactResult result = check_vehicle_contact(ps, who, trace, host);
    // The bit must be set together with the pm_time the response wrote into the same move state.
    // It is done here because the response only reports `knockback`.
    if (result.knockback) ps.timed_flags |= KNOCKBACK_FLAG;
    if (result.kind == VehicleContactKind::None) return std::nullopt;
    return result;
}

// A plain contact that merely moves the player or lets him walk out gives false, so a caller can
// skip the damage step for it.
bool vehicle_contact_hurts(const VehicleContactResult& result) {
    return result.kind != VehicleContactKind::None && (result.kind == VehicleContactKind::Push || result.crushed);
}

}  // namespace brov::game::cod1
